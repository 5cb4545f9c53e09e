// Internal declarations shared by the GDI modules of the platform layer:
// surfaces, regions, the object table, device contexts, the raster kernel
// and the font engine. Nothing outside platform/ includes this header.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

// ---------------------------------------------------------------------------
// Surfaces: 32-bit XRGB pixels (0x00RRGGBB). A 1-bit surface keeps one word
// per pixel too, 0 (black) or 0x00FFFFFF (white), so that one raster kernel
// serves both depths; `bits` tells what the surface stands for.
// ---------------------------------------------------------------------------

constexpr uint32_t GDI_WHITE = 0x00FFFFFF;

struct GdiSurface {
  int width = 0;
  int height = 0;
  int bits = 32;  // 32 or 1
  std::vector<uint32_t> pixels;
};

// Largest surface the layer makes, in pixels: bigger requests fail.
constexpr int64_t SURFACE_MAX_PIXELS = int64_t(1) << 27;

// Sizes the surface (pixels filled with `fill`); false when the size is not
// positive, too large or memory runs out.
bool surface_init(GdiSurface &s, int width, int height, int bits, uint32_t fill);
// Resizes keeping the overlapping top-left area; new area gets `fill`.
bool surface_resize(GdiSurface &s, int width, int height, uint32_t fill);

// ---------------------------------------------------------------------------
// Rectangles with 64-bit arithmetic, so that huge coordinates cannot
// overflow while a rectangle is clipped.
// ---------------------------------------------------------------------------

bool rect_empty(const RECT &r);
RECT rect_intersect(const RECT &a, const RECT &b);
RECT rect_union(const RECT &a, const RECT &b);
// {x, y, x + w, y + h} with the right and bottom edges clamped to LONG.
RECT rect_from_size(int64_t x, int64_t y, int64_t w, int64_t h);

// ---------------------------------------------------------------------------
// Regions: y-x banded lists of non-overlapping rectangles, sorted by top
// then left; bands with equal spans that touch are merged, so that equal
// areas have equal lists.
// ---------------------------------------------------------------------------

struct GdiRegionData {
  std::vector<RECT> rects;
};

void region_set_rect(GdiRegionData &r, const RECT &rect);
void region_clear(GdiRegionData &r);
// NULLREGION, SIMPLEREGION or COMPLEXREGION.
int region_type(const GdiRegionData &r);
RECT region_box(const GdiRegionData &r);
// out = a (op) b with RGN_AND/OR/XOR/DIFF; out may be a or b.
void region_combine(GdiRegionData &out, const GdiRegionData &a, const GdiRegionData &b, int op);
void region_intersect_rect(GdiRegionData &r, const RECT &rect);
void region_offset(GdiRegionData &r, int64_t dx, int64_t dy);
bool region_contains(const GdiRegionData &r, int x, int y);

// ---------------------------------------------------------------------------
// The object table. Every GDI object and DC has a handle value that is never
// reused, so a deleted or foreign handle is simply not found.
// ---------------------------------------------------------------------------

enum class GdiKind { brush, pen, bitmap, palette, region, font, dc };

struct GdiObject {
  GdiKind kind;
  bool stock = false;
  int selected = 0;             // DCs that have this object selected
  bool delete_pending = false;  // deleted while selected: freed on release
  explicit GdiObject(GdiKind k) : kind(k) {}
  virtual ~GdiObject() = default;
};

struct GdiBrush : GdiObject {
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  GdiBrush() : GdiObject(GdiKind::brush) {}
};

struct GdiPen : GdiObject {
  UINT style = PS_SOLID;
  int width = 1;
  COLORREF colour = 0;
  GdiPen() : GdiObject(GdiKind::pen) {}
};

struct GdiBitmap : GdiObject {
  GdiSurface surface;
  HDC owner = nullptr;  // the memory DC it is selected into
  GdiBitmap() : GdiObject(GdiKind::bitmap) {}
};

struct GdiPalette : GdiObject {
  std::vector<PALETTEENTRY> entries;
  GdiPalette() : GdiObject(GdiKind::palette) {}
};

struct GdiRegion : GdiObject {
  GdiRegionData region;
  GdiRegion() : GdiObject(GdiKind::region) {}
};

struct GdiFontFace;
struct GdiFont : GdiObject {
  LOGFONTA logfont{};
  GdiFontFace *face = nullptr;  // owned; made by text_font_open
  GdiFont() : GdiObject(GdiKind::font) {}
  ~GdiFont() override;
};

enum class DcType { memory, window, screen, info };

struct GdiDc : GdiObject {
  DcType type = DcType::memory;
  HWND hwnd = nullptr;
  HBITMAP bitmap = nullptr;  // memory DCs
  HBRUSH brush = nullptr;
  HPEN pen = nullptr;
  HFONT font = nullptr;
  HPALETTE palette = nullptr;
  COLORREF text_colour = 0;
  COLORREF bk_colour = 0x00FFFFFF;
  int bk_mode = OPAQUE;
  int rop2 = R2_COPYPEN;
  UINT text_align = TA_LEFT | TA_TOP;
  POINT position{0, 0};  // MoveToEx/LineTo
  bool has_clip = false;
  GdiRegionData clip;  // SelectClipRgn, device coordinates
  bool has_system_clip = false;
  GdiRegionData system_clip;  // the update region while painting
  // The effective clip, kept until a region or the surface size changes.
  bool clip_cache_valid = false;
  int clip_cache_width = 0, clip_cache_height = 0;
  GdiRegionData clip_cache;
  GdiDc() : GdiObject(GdiKind::dc) {}
};

// Registers a new object and returns its handle.
HGDIOBJ gdi_add(GdiObject *obj);
// The live object behind a handle, or nullptr (also for deleted ones and
// for a kind other than the one asked for).
GdiObject *gdi_get(const void *handle);
template <class T>
T *gdi_get_as(const void *handle, GdiKind kind) {
  GdiObject *o = gdi_get(handle);
  return o && o->kind == kind ? static_cast<T *>(o) : nullptr;
}
// The object behind a handle even when its delete is pending because a DC
// still holds it: for looking up what a DC has selected.
GdiObject *gdi_get_any(const void *handle);
GdiDc *gdi_dc(HDC hdc);
GdiBitmap *gdi_bitmap(HGDIOBJ h);
GdiRegion *gdi_region(HGDIOBJ h);
GdiPalette *gdi_palette(HGDIOBJ h);
// Deletes an object that no DC holds any more (used for bitmaps whose
// pending delete completes when their DC goes).
void gdi_release_selected(HGDIOBJ h);

// The surface a DC draws into (the selected bitmap's, or the window's), or
// nullptr when it has none.
GdiSurface *dc_surface(GdiDc *dc);
// The DC's effective clip: surface bounds, system clip and clip region.
// Valid until the next call that changes the DC's regions.
const GdiRegionData &dc_clip(GdiDc *dc);
// Forgets the effective clip after the DC's regions changed.
void dc_clip_changed(GdiDc *dc);
// Records that the DC changed an area of its surface (window DCs remember
// it, to push it to the screen later).
void dc_touch(GdiDc *dc, const RECT &area);
// A COLORREF as a pixel of the DC's surface: XRGB for 32-bit surfaces,
// the nearer of black and white for 1-bit ones.
uint32_t dc_pixel(GdiDc *dc, COLORREF colour);
// A COLORREF resolved to 0x00RRGGBB (PALETTEINDEX through the DC's palette).
uint32_t dc_rgb(GdiDc *dc, COLORREF colour);
uint32_t rgb_to_mono(uint32_t rgb);
COLORREF pixel_to_colorref(uint32_t rgb);

// ---------------------------------------------------------------------------
// Window surfaces (one per window, the size of its client area)
// ---------------------------------------------------------------------------

GdiSurface *window_surface(HWND hwnd);
// Pushes the window's changed area to the screen.
void window_surface_present(HWND hwnd);

// ---------------------------------------------------------------------------
// The raster kernel
// ---------------------------------------------------------------------------

// Applies the ternary raster operation whose truth table is `rop` to the
// rectangle `area` of `dst` (already clipped to it). `src` holds the
// source pixels, already converted to the destination's depth, for the
// pixel at area.left/top (`src_stride` words per row), or is nullptr when
// the operation does not read the source. `pattern` is the solid brush
// pixel.
void raster_apply(GdiSurface &dst, const RECT &area, const uint32_t *src, int src_stride, uint32_t pattern,
                  uint8_t rop);
// True when the raster operation reads the source or the pattern.
bool rop_uses_source(uint8_t rop);
bool rop_uses_pattern(uint8_t rop);
// The ternary code that applies a binary (ROP2) mix mode to the pen.
uint8_t rop2_to_rop3(int rop2);

// ---------------------------------------------------------------------------
// Palettes
// ---------------------------------------------------------------------------

// The default palette's entry count and entries (20 system colours).
const PALETTEENTRY *palette_default_entries(int *count);

// ---------------------------------------------------------------------------
// Fonts (FreeType and fontconfig)
// ---------------------------------------------------------------------------

struct GdiFontMetrics {
  int height;  // cell height: ascent + descent
  int ascent;
  int descent;
  int internal_leading;
  int ave_width;
  int max_width;
  int weight;
  bool italic;
  BYTE pitch_and_family;
};

// Opens the face that matches the logical font; nullptr when no font is
// installed at all.
GdiFontFace *text_font_open(const LOGFONTA &lf);
void text_font_close(GdiFontFace *face);
// Width in pixels of UTF-8 text: the sum of the glyphs' whole-pixel advances.
int64_t text_width(GdiFontFace *face, const char *text, int bytes);
// Draws the glyphs of UTF-8 text with the top-left corner of the cell at
// (x, y) into `dst`, clipped to `clip`, setting glyph pixels to `pixel`;
// gives the box of the glyph pixels it reached (empty when none).
RECT text_draw(GdiFontFace *face, GdiSurface &dst, const GdiRegionData &clip, int64_t x, int64_t y, const char *text,
               int bytes, uint32_t pixel);

// ---------------------------------------------------------------------------
// Cursors, icons and the clipboard's X connection
// ---------------------------------------------------------------------------

// Opens the engine's own X connection (platform/x11/present.h) once and
// registers it with the layer's waits; false without a display.
bool gdi_x_ready(void);
// Shows class cursors and class icons that changed on the windows' X
// windows (called before every wait).
void cursor_refresh_windows(void);
// Forgets what a destroyed window showed.
void cursor_window_gone(HWND hwnd);
