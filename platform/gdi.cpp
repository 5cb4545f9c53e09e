// GDI objects and device contexts: the handle table, stock objects, pens and
// brushes, DC state, and the DCs of windows (each window draws into its own
// surface, pushed to the screen when a DC is released or painting ends).
#include <strings.h>
#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/gdi_internal.h"
#include "platform/internal.h"
#include "platform/x11/x11.h"

// ---------------------------------------------------------------------------
// Handle table
// ---------------------------------------------------------------------------

namespace {

// The table owns every GDI object, DCs included. Erasing an entry deletes the object, and a
// GdiFont closes its face then.
std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> &objects() {
  static std::unordered_map<uintptr_t, std::unique_ptr<GdiObject>> table;
  return table;
}

// Handle values count up and are never reused; they start high enough not
// to look like small integers and stay below 2^31.
uintptr_t next_handle = 0x10000;

}  // namespace

// Takes ownership; a null object gives a null handle. Handles step by 4.
HGDIOBJ gdi_add(GdiObject *obj) {
  if (!obj) return nullptr;
  uintptr_t h = next_handle;
  next_handle += 4;
  objects()[h].reset(obj);
  return reinterpret_cast<HGDIOBJ>(h);
}

// Objects waiting on a deletion are hidden here. Their handles act dead for API calls, while
// gdi_get_any still finds them for the DCs that hold them.
GdiObject *gdi_get(const void *handle) {
  auto &t = objects();
  auto it = t.find(reinterpret_cast<uintptr_t>(handle));
  if (it == t.end() || it->second->delete_pending) return nullptr;
  return it->second.get();
}

GdiDc *gdi_dc(HDC hdc) { return gdi_get_as<GdiDc>(hdc, GdiKind::dc); }
GdiBitmap *gdi_bitmap(HGDIOBJ h) { return gdi_get_as<GdiBitmap>(h, GdiKind::bitmap); }
GdiRegion *gdi_region(HGDIOBJ h) { return gdi_get_as<GdiRegion>(h, GdiKind::region); }
GdiPalette *gdi_palette(HGDIOBJ h) { return gdi_get_as<GdiPalette>(h, GdiKind::palette); }

static void gdi_erase(const void *handle) { objects().erase(reinterpret_cast<uintptr_t>(handle)); }

// Unlike gdi_get, this also finds objects marked for deletion; release and clip paths need those.
GdiObject *gdi_get_any(const void *handle) {
  auto &t = objects();
  auto it = t.find(reinterpret_cast<uintptr_t>(handle));
  return it == t.end() ? nullptr : it->second.get();
}

// Counts one selection off. If DeleteObject was already called on this object and this was its
// last selection, the object is freed here. For example, a brush selected in two DCs and then
// deleted goes when the second DC lets it go. A bitmap also loses its owner, so another DC may
// select it.
void gdi_release_selected(HGDIOBJ h) {
  GdiObject *o = gdi_get_any(h);
  if (!o) return;
  if (o->selected > 0) o->selected--;
  if (o->kind == GdiKind::bitmap) static_cast<GdiBitmap *>(o)->owner = nullptr;
  if (o->selected == 0 && o->delete_pending) gdi_erase(h);
}

// Stock objects are counted too; DeleteObject never marks them pending, so they are never erased.
static void gdi_hold(HGDIOBJ h) {
  if (GdiObject *o = gdi_get_any(h)) o->selected++;
}

GdiFont::~GdiFont() { text_font_close(face); }

// ---------------------------------------------------------------------------
// Stock objects
// ---------------------------------------------------------------------------

namespace {

// Slots are indexed by the stock object constants; indices left unfilled stay null, so
// GetStockObject returns null for them.
struct Stock {
  HGDIOBJ objects[DEFAULT_GUI_FONT + 1] = {};
  HBITMAP default_bitmap = nullptr;  // the 1x1 mono bitmap of a new memory DC
};

// A stock brush or pen (GdiBrush or GdiPen).
template <typename Tool>
HGDIOBJ stock_tool(COLORREF c, UINT style) {
  auto *t = new Tool;
  t->stock = true;
  t->colour = c;
  t->style = style;
  return gdi_add(t);
}

HGDIOBJ stock_font(int height, int weight) {
  auto *f = new GdiFont;
  f->stock = true;
  f->logfont.lfHeight = height;
  f->logfont.lfWeight = weight;
  std::strcpy(f->logfont.lfFaceName, "DejaVu Sans");
  f->face = text_font_open(f->logfont);
  return gdi_add(f);
}

Stock &stock() {
  // Built once on the first call, as a function-local static. Every object in it is flagged stock.
  static Stock s = [] {
    Stock st;
    st.objects[WHITE_BRUSH] = stock_tool<GdiBrush>(RGB(255, 255, 255), BS_SOLID);
    st.objects[LTGRAY_BRUSH] = stock_tool<GdiBrush>(RGB(192, 192, 192), BS_SOLID);
    st.objects[GRAY_BRUSH] = stock_tool<GdiBrush>(RGB(128, 128, 128), BS_SOLID);
    st.objects[DKGRAY_BRUSH] = stock_tool<GdiBrush>(RGB(64, 64, 64), BS_SOLID);
    st.objects[BLACK_BRUSH] = stock_tool<GdiBrush>(RGB(0, 0, 0), BS_SOLID);
    st.objects[NULL_BRUSH] = stock_tool<GdiBrush>(0, BS_NULL);
    st.objects[WHITE_PEN] = stock_tool<GdiPen>(RGB(255, 255, 255), PS_SOLID);
    st.objects[BLACK_PEN] = stock_tool<GdiPen>(RGB(0, 0, 0), PS_SOLID);
    st.objects[NULL_PEN] = stock_tool<GdiPen>(0, PS_NULL);
    // The system font is a bold 16-pixel cell, the GUI font a normal
    // 8-point (11-pixel character) one, as on a 96 dpi Windows desktop.
    st.objects[SYSTEM_FONT] = stock_font(16, FW_BOLD);
    st.objects[DEFAULT_GUI_FONT] = stock_font(-11, FW_NORMAL);
    auto *pal = new GdiPalette;
    pal->stock = true;
    int n = 0;
    const PALETTEENTRY *e = palette_default_entries(&n);
    pal->entries.assign(e, e + n);
    st.objects[DEFAULT_PALETTE] = gdi_add(pal);
    auto *bm = new GdiBitmap;
    bm->stock = true;
    surface_init(bm->surface, 1, 1, 1, 0);
    st.default_bitmap = gdi_add(bm);
    return st;
  }();
  return s;
}

}  // namespace

// Indices outside 0 to DEFAULT_GUI_FONT give null.
HGDIOBJ GetStockObject(int index) {
  if (index < 0 || index > DEFAULT_GUI_FONT) return nullptr;
  return stock().objects[index];
}

// ---------------------------------------------------------------------------
// Pens and brushes
// ---------------------------------------------------------------------------

HBRUSH CreateSolidBrush(COLORREF colour) {
  auto *b = new GdiBrush;
  b->colour = colour;
  return gdi_add(b);
}

HPEN CreatePen(int style, int width, COLORREF colour) {
  // Widths below 1, zero included, become 1.
  if (style != PS_SOLID && style != PS_NULL) style = PS_SOLID;  // other dashes draw solid
  auto *p = new GdiPen;
  p->style = UINT(style);
  p->width = width < 1 ? 1 : width;
  p->colour = colour;
  return gdi_add(p);
}

// ---------------------------------------------------------------------------
// Device contexts
// ---------------------------------------------------------------------------

static GdiDc *dc_new(DcType type, HWND hwnd) {
  // A new DC holds a white brush, a black pen, the system font and the default palette. Each gains
  // one selection. The caller adds the DC to the table.
  auto *dc = new GdiDc;
  dc->type = type;
  dc->hwnd = hwnd;
  Stock &st = stock();
  dc->brush = st.objects[WHITE_BRUSH];
  dc->pen = st.objects[BLACK_PEN];
  dc->font = st.objects[SYSTEM_FONT];
  dc->palette = st.objects[DEFAULT_PALETTE];
  for (HGDIOBJ h : {dc->brush, dc->pen, dc->font, dc->palette}) gdi_hold(h);
  return dc;
}

// Releases the five slots; bitmap is null except in memory DCs. The release may free objects whose
// deletion was pending, and erasing the handle deletes the DC itself.
static void dc_free(HDC hdc, GdiDc *dc) {
  for (HGDIOBJ h : {dc->brush, dc->pen, dc->font, dc->palette, dc->bitmap})
    if (h) gdi_release_selected(h);
  gdi_erase(hdc);
}

// A null hdc is allowed; a non-null one must be a live DC. The stock 1 x 1 monochrome bitmap makes
// the new DC monochrome until a bitmap is selected.
HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !gdi_dc(hdc)) return nullptr;
  GdiDc *dc = dc_new(DcType::memory, nullptr);
  HDC h = static_cast<HDC>(static_cast<void *>(gdi_add(dc)));
  dc->bitmap = stock().default_bitmap;
  gdi_hold(dc->bitmap);
  return h;
}

// Only "DISPLAY" is accepted, in any case. The info DC has no surface.
HDC CreateICA(LPCSTR driver, LPCSTR, LPCSTR, const void *) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return nullptr;
  return static_cast<HDC>(static_cast<void *>(gdi_add(dc_new(DcType::info, nullptr))));
}

BOOL DeleteDC(HDC hdc) {
  GdiDc *dc = gdi_dc(hdc);
  // Memory, info and screen DCs are freed here.
  if (!dc || dc->type == DcType::window) return FALSE;  // window DCs go through ReleaseDC
  dc_free(hdc, dc);
  return TRUE;
}

static void screen_size(int *w, int *h);

int GetDeviceCaps(HDC hdc, int index) {
  if (!gdi_dc(hdc)) return 0;
  int w, h;
  screen_size(&w, &h);
  switch (index) {
    case HORZRES:
      return w;
    case VERTRES:
      return h;
    // Millimetres at 96 dots per inch, rounded.
    case HORZSIZE:
      // Example: a 1024-pixel width gives (1024 * 254 + 480) / 960 = 271 mm.
      return (w * 254 + 480) / 960;
    case VERTSIZE:
      return (h * 254 + 480) / 960;
    case BITSPIXEL:
      return 32;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return 96;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHDIB;
    case NUMCOLORS:
      // -1 reports more than 256 colours, in the Win32 way.
      return -1;
    case SIZEPALETTE:
      return 0;
  }
  return 0;
}

// For a brush, pen, font or bitmap, returns the handle it replaced. A region gives SelectClipRgn's
// result cast to a handle, and a palette goes through SelectPalette. Handles whose deletion is
// pending are refused.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ obj) {
  GdiDc *dc = gdi_dc(hdc);
  GdiObject *o = gdi_get(obj);
  if (!dc || !o) return nullptr;
  HGDIOBJ *slot = nullptr;
  switch (o->kind) {
    case GdiKind::brush:
      slot = &dc->brush;
      break;
    case GdiKind::pen:
      slot = &dc->pen;
      break;
    case GdiKind::font:
      slot = &dc->font;
      break;
    case GdiKind::bitmap: {
      auto *bm = static_cast<GdiBitmap *>(o);
      if (dc->type != DcType::memory) return nullptr;
      // A bitmap other than a stock one sits in one memory DC at a time. The stock default bitmap
      // is shared by every fresh memory DC.
      if (!bm->stock && bm->owner && bm->owner != hdc) return nullptr;  // one DC at a time
      // Selecting the bitmap already in place changes no counts.
      if (dc->bitmap == obj) return obj;
      HGDIOBJ old = dc->bitmap;
      if (!bm->stock) bm->owner = hdc;
      gdi_hold(obj);
      dc->bitmap = obj;
      // The new bitmap is held before the old one is released, which may free the old one if its
      // deletion is pending.
      if (old) gdi_release_selected(old);
      // The clip region stays; the surface bounds change with the bitmap.
      return old;
    }
    case GdiKind::region: {
      // Selecting a region sets the clip region to a copy of it.
      int r = SelectClipRgn(hdc, obj);
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    case GdiKind::palette:
      return SelectPalette(hdc, obj, FALSE);
    case GdiKind::dc:
      return nullptr;
  }
  if (!slot) return nullptr;
  HGDIOBJ old = *slot;
  // Reselecting the same object leaves the counts balanced.
  if (old == obj) return old;
  gdi_hold(obj);
  *slot = obj;
  if (old) gdi_release_selected(old);
  return old;
}

BOOL DeleteObject(HGDIOBJ obj) {
  GdiObject *o = gdi_get(obj);
  // DCs are not deleted here; a second DeleteObject on a pending handle fails because gdi_get no
  // longer finds it.
  if (!o || o->kind == GdiKind::dc) return FALSE;
  if (o->stock) return TRUE;  // stock objects live for the process
  if (o->selected > 0) {
    // Still selected in a DC: the DC keeps using it; it goes when the DC
    // lets it go. The handle is dead from now on.
    o->delete_pending = true;
    return TRUE;
  }
  gdi_erase(obj);
  return TRUE;
}

// With a null out, returns the size needed; a buffer smaller than that gives 0 and nothing is
// written.
int GetObjectA(HGDIOBJ obj, int size, LPVOID out) {
  GdiObject *o = gdi_get(obj);
  if (!o) return 0;
  auto give = [&](const void *data, int n) {
    if (!out) return n;
    if (size < n) return 0;
    std::memcpy(out, data, size_t(n));
    return n;
  };
  switch (o->kind) {
    case GdiKind::bitmap: {
      const GdiSurface &s = static_cast<GdiBitmap *>(o)->surface;
      BITMAP bm{};
      bm.bmWidth = s.width;
      bm.bmHeight = s.height;
      // Rows are rounded up to 16-bit words. For example, width 10 gives 2 bytes at 1 bit and 40
      // bytes at 32 bits.
      bm.bmWidthBytes = ((s.width * s.bits + 15) / 16) * 2;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = WORD(s.bits);
      return give(&bm, sizeof bm);
    }
    case GdiKind::brush: {
      auto *b = static_cast<GdiBrush *>(o);
      LOGBRUSH lb{b->style, b->colour, 0};
      return give(&lb, sizeof lb);
    }
    case GdiKind::pen: {
      auto *p = static_cast<GdiPen *>(o);
      // The pen width goes in the x member of lopnWidth.
      LOGPEN lp{p->style, POINT{p->width, 0}, p->colour};
      return give(&lp, sizeof lp);
    }
    case GdiKind::font:
      return give(&static_cast<GdiFont *>(o)->logfont, sizeof(LOGFONTA));
    case GdiKind::palette: {
      WORD n = WORD(static_cast<GdiPalette *>(o)->entries.size());
      // A palette reports its entry count as a WORD.
      return give(&n, sizeof n);
    }
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// DC state
// ---------------------------------------------------------------------------

namespace {

// Replaces one field of a DC's state: the old value, or `invalid` when hdc
// is no DC or the value is out of its range.
template <typename T>
T dc_state_set(HDC hdc, T GdiDc::*field, T value, bool valid, T invalid) {
  // For example, SetBkMode(hdc, 5) returns 0 and leaves the mode unchanged.
  GdiDc *dc = gdi_dc(hdc);
  if (!dc || !valid) return invalid;
  T old = dc->*field;
  dc->*field = value;
  return old;
}

}  // namespace

COLORREF SetTextColor(HDC hdc, COLORREF colour) {
  return dc_state_set(hdc, &GdiDc::text_colour, colour, true, COLORREF(CLR_INVALID));
}

COLORREF SetBkColor(HDC hdc, COLORREF colour) {
  return dc_state_set(hdc, &GdiDc::bk_colour, colour, true, COLORREF(CLR_INVALID));
}

int SetBkMode(HDC hdc, int mode) {
  return dc_state_set(hdc, &GdiDc::bk_mode, mode, mode == TRANSPARENT || mode == OPAQUE, 0);
}

int SetROP2(HDC hdc, int rop2) {
  return dc_state_set(hdc, &GdiDc::rop2, rop2, rop2 >= R2_BLACK && rop2 <= R2_WHITE, 0);
}

// Any flag value is accepted.
UINT SetTextAlign(HDC hdc, UINT align) { return dc_state_set(hdc, &GdiDc::text_align, align, true, UINT(GDI_ERROR)); }

// ---------------------------------------------------------------------------
// Colours
// ---------------------------------------------------------------------------

uint32_t rgb_to_mono(uint32_t rgb) {
  // The nearer of black and white, by squared distance.
  int64_t r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
  // Ties go to black. For example, grey (128,128,128) is 49152 from black and 48387 from white, so
  // it becomes white.
  int64_t to_black = r * r + g * g + b * b;
  int64_t to_white = (255 - r) * (255 - r) + (255 - g) * (255 - g) + (255 - b) * (255 - b);
  return to_white < to_black ? GDI_WHITE : 0;
}

// Turns a 0x00RRGGBB pixel into COLORREF byte order.
COLORREF pixel_to_colorref(uint32_t rgb) { return RGB((rgb >> 16) & 255, (rgb >> 8) & 255, rgb & 255); }

uint32_t dc_rgb(GdiDc *dc, COLORREF colour) {
  // A top byte of 0x01 marks a palette index. The low 16 bits index the DC's palette, or the
  // default entries when it has none. An index past the end falls back to entry 0, so index 300
  // into 20 entries gives entry 0.
  if ((colour >> 24) == 0x01) {
    int n = 0;
    const PALETTEENTRY *e = palette_default_entries(&n);
    if (GdiObject *o = dc ? gdi_get_any(dc->palette) : nullptr) {
      auto *pal = static_cast<GdiPalette *>(o);
      if (o->kind == GdiKind::palette && !pal->entries.empty()) {
        e = pal->entries.data();
        n = int(pal->entries.size());
      }
    }
    unsigned i = colour & 0xFFFF;
    if (i >= unsigned(n)) i = 0;
    return uint32_t(e[i].peRed) << 16 | uint32_t(e[i].peGreen) << 8 | e[i].peBlue;
  }
  return uint32_t(GetRValue(colour)) << 16 | uint32_t(GetGValue(colour)) << 8 | GetBValue(colour);
}

// On a 1-bit surface, every colour becomes black or white.
uint32_t dc_pixel(GdiDc *dc, COLORREF colour) {
  uint32_t rgb = dc_rgb(dc, colour);
  GdiSurface *s = dc_surface(dc);
  return s && s->bits == 1 ? rgb_to_mono(rgb) : rgb;
}

// ---------------------------------------------------------------------------
// Window surfaces and window DCs
// ---------------------------------------------------------------------------

namespace {

// The dirty rectangle is the union of areas drawn since the last present.
struct WindowSurface {
  GdiSurface surface;
  RECT dirty{0, 0, 0, 0};
};

// Entries are keyed by HWND value and created by platform_window_surface_resized.
std::unordered_map<uintptr_t, WindowSurface> &window_surfaces() {
  static std::unordered_map<uintptr_t, WindowSurface> table;
  return table;
}

WindowSurface *find_window_surface(HWND hwnd) {
  auto &t = window_surfaces();
  auto it = t.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == t.end() ? nullptr : &it->second;
}

}  // namespace

GdiSurface *window_surface(HWND hwnd) {
  WindowSurface *ws = find_window_surface(hwnd);
  return ws ? &ws->surface : nullptr;
}

// Info and screen DCs have no surface, and neither does a memory DC whose bitmap is gone.
GdiSurface *dc_surface(GdiDc *dc) {
  if (!dc) return nullptr;
  switch (dc->type) {
    case DcType::memory: {
      GdiObject *o = gdi_get_any(dc->bitmap);
      return o && o->kind == GdiKind::bitmap ? &static_cast<GdiBitmap *>(o)->surface : nullptr;
    }
    case DcType::window:
      return window_surface(dc->hwnd);
    default:
      return nullptr;
  }
}

// The clip is the surface rectangle narrowed by the system clip, then by the DC's clip. It is
// rebuilt when invalidated or when the surface size changes, as after a new bitmap or a resize.
// The returned reference lasts until the next rebuild.
const GdiRegionData &dc_clip(GdiDc *dc) {
  GdiSurface *s = dc_surface(dc);
  int w = s ? s->width : 0, h = s ? s->height : 0;
  if (dc->clip_cache_valid && dc->clip_cache_width == w && dc->clip_cache_height == h) return dc->clip_cache;
  GdiRegionData &out = dc->clip_cache;
  region_set_rect(out, RECT{0, 0, w, h});
  if (dc->has_system_clip) region_combine(out, out, dc->system_clip, RGN_AND);
  if (dc->has_clip) region_combine(out, out, dc->clip, RGN_AND);
  dc->clip_cache_valid = true;
  dc->clip_cache_width = w;
  dc->clip_cache_height = h;
  return out;
}

void dc_clip_changed(GdiDc *dc) { dc->clip_cache_valid = false; }

void dc_touch(GdiDc *dc, const RECT &area) {
  // Only window DCs track dirty areas; empty areas are ignored.
  if (dc->type != DcType::window || rect_empty(area)) return;
  if (WindowSurface *ws = find_window_surface(dc->hwnd)) ws->dirty = rect_union(ws->dirty, area);
}

// GetDC(NULL) hands out a screen DC without a surface: good for measuring
// text and making compatible DCs, drawing into it does nothing.
HDC GetDC(HWND hwnd) {
  if (!hwnd) return static_cast<HDC>(static_cast<void *>(gdi_add(dc_new(DcType::screen, nullptr))));
  // A window gets no DC before its surface entry exists.
  if (!find_window_surface(hwnd)) return nullptr;
  return static_cast<HDC>(static_cast<void *>(gdi_add(dc_new(DcType::window, hwnd))));
}

int ReleaseDC(HWND hwnd, HDC hdc) {
  GdiDc *dc = gdi_dc(hdc);
  // The DC must belong to hwnd; a screen DC pairs with a null hwnd.
  if (!dc || (dc->type != DcType::window && dc->type != DcType::screen) || dc->hwnd != hwnd) return 0;
  // Dirty pixels reach the screen before the DC goes.
  if (dc->type == DcType::window) window_surface_present(hwnd);
  dc_free(hdc, dc);
  return 1;
}

// Screen size for the device capabilities; a fixed 1024x768 when no display
// is open (memory DCs without a display still answer).
static void screen_size(int *w, int *h) {
  *w = 1024;
  *h = 768;
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  if (sw > 0 && sh > 0) {
    *w = sw;
    *h = sh;
  }
}

// ---------------------------------------------------------------------------
// Presenting surfaces, and the window core's hooks
// ---------------------------------------------------------------------------

static void present_area(HWND hwnd, WindowSurface &ws, RECT area) {
  // The area is clamped to the surface, and nothing happens without an X connection. Rows are read
  // with the surface width as stride.
  area = rect_intersect(area, RECT{0, 0, ws.surface.width, ws.surface.height});
  if (rect_empty(area) || !x11_is_open()) return;
  const GdiSurface &s = ws.surface;
  x11_put_image(uint32_t(reinterpret_cast<uintptr_t>(hwnd)), area.left, area.top, area.right - area.left,
                area.bottom - area.top, &s.pixels[size_t(area.top) * s.width + area.left], s.width);
}

void window_surface_present(HWND hwnd) {
  WindowSurface *ws = find_window_surface(hwnd);
  if (!ws || rect_empty(ws->dirty)) return;
  RECT dirty = ws->dirty;
  // Dirty is cleared before presenting, so the next drawing starts a fresh area.
  ws->dirty = RECT{0, 0, 0, 0};
  present_area(hwnd, *ws, dirty);
}

HDC platform_paint_dc_begin(HWND hwnd, const RECT *update) {
  if (!find_window_surface(hwnd)) return nullptr;
  GdiDc *dc = dc_new(DcType::window, hwnd);
  dc->has_system_clip = true;
  // A null update leaves an empty system clip, so nothing drawn through this DC shows.
  region_set_rect(dc->system_clip, update ? *update : RECT{0, 0, 0, 0});
  dc_clip_changed(dc);
  return static_cast<HDC>(static_cast<void *>(gdi_add(dc)));
}

void platform_paint_dc_end(HWND hwnd, HDC hdc) {
  GdiDc *dc = gdi_dc(hdc);
  // Presents even when hdc is not a live DC.
  window_surface_present(hwnd);
  if (dc && dc->type == DcType::window && dc->hwnd == hwnd) dc_free(hdc, dc);
}

void platform_window_surface_resized(HWND hwnd, int w, int h) {
  WindowSurface &ws = window_surfaces()[reinterpret_cast<uintptr_t>(hwnd)];
  // A missing entry is created here. A zero size, or a failed resize, leaves an empty surface.
  if (w <= 0 || h <= 0 || !surface_resize(ws.surface, w, h, GDI_WHITE)) {
    // No client area (or none that fits in memory): nothing to draw on.
    ws.surface = GdiSurface{};
  }
  // Dirty is clipped to the new bounds.
  ws.dirty = rect_intersect(ws.dirty, RECT{0, 0, ws.surface.width, ws.surface.height});
}

void platform_window_destroyed(HWND hwnd) {
  window_surfaces().erase(reinterpret_cast<uintptr_t>(hwnd));
  cursor_window_gone(hwnd);
  // DCs of the window die with it; a later ReleaseDC simply fails.
  std::vector<uintptr_t> dead;
  // Handles are collected first, because dc_free erases from the table being walked.
  for (auto &[h, o] : objects())
    if (o->kind == GdiKind::dc && static_cast<GdiDc *>(o.get())->hwnd == hwnd) dead.push_back(h);
  for (uintptr_t h : dead) {
    auto hdc = reinterpret_cast<HDC>(h);
    dc_free(hdc, static_cast<GdiDc *>(gdi_get_any(hdc)));
  }
}

void platform_flush_surfaces(void) {
  for (auto &[h, ws] : window_surfaces())
    if (!rect_empty(ws.dirty)) window_surface_present(reinterpret_cast<HWND>(h));
  // Cursors and icons are refreshed after every flush.
  cursor_refresh_windows();
}

// Resends pixels already drawn, without a repaint; a null rect means the whole surface.
BOOL platform_window_expose(HWND hwnd, const RECT *rect) {
  WindowSurface *ws = find_window_surface(hwnd);
  if (!ws || ws->surface.pixels.empty()) return FALSE;
  present_area(hwnd, *ws, rect ? *rect : RECT{0, 0, ws->surface.width, ws->surface.height});
  return TRUE;
}

// The system colours a class background may name as (HBRUSH)(index + 1).
static bool system_colour(uintptr_t index, COLORREF *out) {
  // The index is the handle value minus 1. For example, (HBRUSH)(COLOR_WINDOW + 1) = 6 gives index
  // 5, which is white.
  static const COLORREF colours[] = {
      RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
      RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
      RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
      RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225)};
  if (index >= sizeof colours / sizeof colours[0]) return false;
  *out = colours[index];
  return true;
}

BOOL platform_erase_background(HWND hwnd, HDC hdc, HBRUSH brush) {
  GdiDc *dc = gdi_dc(hdc);
  GdiSurface *s = dc_surface(dc);
  if (!s || dc->hwnd != hwnd || !brush) return FALSE;
  RECT all{0, 0, s->width, s->height};
  // A live brush handle fills directly. Any other value is read as a system colour index and
  // filled through a temporary brush, which is deleted afterwards.
  if (gdi_get(brush)) return FillRect(hdc, &all, brush) != 0;
  COLORREF c;
  if (!system_colour(reinterpret_cast<uintptr_t>(brush) - 1, &c)) return FALSE;
  HBRUSH b = CreateSolidBrush(c);
  FillRect(hdc, &all, b);
  DeleteObject(b);
  return TRUE;
}
