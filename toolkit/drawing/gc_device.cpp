// Text on a device context for the window and bitmap back ends.
#include "toolkit/drawing/gc_device.h"

#include <cstdint>

#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/text/utf8.h"

// Ternary raster operations that have no Win32 name.
constexpr DWORD ROP_GLYPH = 0x00B8074A;      // P where S is 0, D where S is 1
constexpr DWORD ROP_GLYPH_XOR = 0x009A0709;  // D xor P where S is 0, D where S is 1

static Rect clip_bounds(Graphics *gc) {
  if (!gc->clip) return gc->area;
  return region_bounds(gc->clip);
}

// The sheet's 1-bit glyph bitmap, made on first use for fonts without App.
static HBITMAP sheet_bitmap(Sheet *sheet) {
  if (!sheet->platform) return nullptr;
  if (!sheet->platform->mask) sheet->platform->mask = mask_from_image(nullptr, sheet->image);
  return sheet->platform->mask;
}

// True when text at (x, y) in device pixels, size pixels high, can reach
// the clip bounds: right-to-left text runs leftwards from x.
static bool text_reaches_clip(Graphics *gc, int x, int y, int size) {
  bool rtl = (gc->text_style & TEXT_RTL) != 0;
  Rect b = clip_bounds(gc);
  return !(int64_t(y) + size <= b.y || int64_t(b.y) + b.h <= y || (!rtl && int64_t(b.x) + b.w <= x) ||
           (rtl && b.x >= x));
}

// The clip of a native-font text: the context's pieces inside a box twice
// the text's extent around it, room enough for overhanging glyphs.
static HRGN native_text_clip(Graphics *gc, int x, int y, int tw, int size) {
  HRGN clip = CreateRectRgn(x, y, x, y);
  Rect box{x - tw / 2, y - size / 2, 2 * tw, 2 * size};
  for (const Rect &piece : gc_pieces(gc)) {
    Rect c = rect_intersect(piece, box);
    if (c.w <= 0 || c.h <= 0) continue;
    HRGN one = CreateRectRgn(c.x, c.y, c.x + c.w, c.y + c.h);
    CombineRgn(clip, clip, one, RGN_OR);
    DeleteObject(one);
  }
  return clip;
}

// XOR text: the glyphs are drawn black on white into a scratch bitmap of
// the text's extent, which then XORs the brush colour where they are black.
static void native_text_xor(HDC dc, HFONT font, int x, int y, int tw, int size, const char *text, int length) {
  HBITMAP temp = CreateCompatibleBitmap(dc, tw, size);
  HGDIOBJ temp_prev = nullptr;
  HDC temp_dc = gc_memory_dc_with(dc, temp, &temp_prev);
  if (temp_dc) {
    HGDIOBJ temp_font = SelectObject(temp_dc, font);
    PatBlt(temp_dc, 0, 0, tw, size, WHITENESS);
    SetBkMode(temp_dc, TRANSPARENT);
    TextOutA(temp_dc, 0, 0, text, length);
    BitBlt(dc, x, y, tw, size, temp_dc, 0, 0, ROP_GLYPH_XOR);
    SelectObject(temp_dc, temp_font);
    gc_memory_dc_free(temp_dc, temp_prev);
  }
  DeleteObject(temp);
}

// Marks the text's pixels in a bitmap's mask (black where drawn), under the
// same clip as the text itself.
static void native_text_mask(HDC mask_dc, HFONT font, HRGN clip, int x, int y, const char *text, int length) {
  HGDIOBJ mask_font = SelectObject(mask_dc, font);
  SelectClipRgn(mask_dc, clip);
  int old_mode = SetBkMode(mask_dc, TRANSPARENT);
  COLORREF old_colour = SetTextColor(mask_dc, RGB(0, 0, 0));
  TextOutA(mask_dc, x, y, text, length);
  SetTextColor(mask_dc, old_colour);
  SetBkMode(mask_dc, old_mode);
  SelectClipRgn(mask_dc, nullptr);
  SelectObject(mask_dc, mask_font);
}

// Text in a native font, drawn by the layer at (x, y) in device pixels. The
// layer's ANSI code page is UTF-8: the text goes to the A calls as is.
static void native_text(Graphics *gc, Font *font, int x, int y, const char *text, int length, HDC mask_dc) {
  HDC dc = gc->platform->hdc;
  HFONT handle = font->platform->handle;
  int size = font_size(font);
  HGDIOBJ old_font = SelectObject(dc, handle);
  SIZE extent{0, 0};
  GetTextExtentPoint32A(dc, text, length, &extent);
  int tw = extent.cx;
  HRGN clip = native_text_clip(gc, x, y, tw, size);
  SelectClipRgn(dc, clip);
  if (!gc->xor_mode) {
    COLORREF old = SetTextColor(dc, gc->native);
    TextOutA(dc, x, y, text, length);
    SetTextColor(dc, old);
  } else if (tw > 0 && size > 0) {
    native_text_xor(dc, handle, x, y, tw, size, text, length);
  }
  if (mask_dc) native_text_mask(mask_dc, handle, clip, x, y, text, length);
  DeleteObject(clip);
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, old_font);
}

// The memory context that the glyph sheets are selected into, one at a
// time and only once a glyph is visible; the bitmap it came with goes back
// at the end.
struct GlyphSource {
  HDC dc = nullptr;
  HGDIOBJ first_bitmap = nullptr;
  HBITMAP selected = nullptr;
};

static void glyph_source_select(GlyphSource *source, HBITMAP bits) {
  if (source->selected == bits) return;
  HGDIOBJ prev = SelectObject(source->dc, bits);
  if (!source->first_bitmap) source->first_bitmap = prev;
  source->selected = bits;
}

// A character the font has no glyph for: an outlined box, drawn through the
// fill slot at (x, y) in device pixels.
static void missing_glyph_box(Graphics *gc, int x, int y, int size, HDC mask_dc) {
  // The fill slot keeps a bitmap's mask itself: the mask is let go of
  // meanwhile.
  HBITMAP spare = mask_dc ? CreateBitmap(1, 1, 1, 1, nullptr) : nullptr;
  HGDIOBJ held = spare ? SelectObject(mask_dc, spare) : nullptr;
  gc_draw_rect(gc, x - gc->origin_x + 1, y - gc->origin_y + 1, 4, size - 2);
  if (held) SelectObject(mask_dc, held);
  if (spare) DeleteObject(spare);
}

// Copies the glyph of cp from its sheet (bits is the sheet as a 1-bit
// bitmap) to (x, y) in device pixels, a glyph taller than the font centred
// on the text line.
static void glyph_draw(Graphics *gc, GlyphSource *source, Image *glyphs, HBITMAP bits, uint32_t cp, int x, int y,
                       int advance, int size, HDC mask_dc) {
  DWORD rop = gc->xor_mode ? ROP_GLYPH_XOR : ROP_GLYPH;
  int cw = glyphs->width / 32, ch = glyphs->height / 8;
  int cx = int(cp & 31) * cw, cy = int((cp >> 5) & 7) * ch;
  Rect dest = ch > size ? Rect{x - (cw - advance) / 2, y - (ch - size) / 2, cw, ch} : Rect{x, y, advance, ch};
  // The piece read from the sheet stays inside the sheet.
  Rect cell = rect_intersect(Rect{cx, cy, dest.w, dest.h}, image_rect(glyphs));
  dest = Rect{dest.x + cell.x - cx, dest.y + cell.y - cy, cell.w, cell.h};
  for (const Rect &piece : gc_pieces(gc)) {
    Rect c = rect_intersect(dest, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    glyph_source_select(source, bits);
    int qx = cell.x + c.x - dest.x, qy = cell.y + c.y - dest.y;
    BitBlt(gc->platform->hdc, c.x, c.y, c.w, c.h, source->dc, qx, qy, rop);
    if (mask_dc) BitBlt(mask_dc, c.x, c.y, c.w, c.h, source->dc, qx, qy, SRCAND);
  }
}

// Text in a font of glyph sheets, one character after another from (x, y)
// in device pixels; right-to-left text steps leftwards.
static void glyph_text(Graphics *gc, Font *font, int x, int y, const char *text, int length, HDC mask_dc) {
  bool rtl = (gc->text_style & TEXT_RTL) != 0;
  int size = font_size(font);
  GlyphSource source;
  source.dc = CreateCompatibleDC(gc->platform->hdc);
  const char *p = text;
  const char *end = text + length;
  while (source.dc && p < end) {
    uint32_t cp;
    uint32_t *out = &cp;
    if (utf8_decode(&p, end, &out, &cp + 1) & UTF8_TRUNCATED) break;
    int advance = -1;
    Sheet *sheet = font_glyph(font, cp, &advance);
    HBITMAP bits = sheet && sheet->image ? sheet_bitmap(sheet) : nullptr;
    bool missing = !sheet || advance < 0 || !bits;
    if (missing) advance = 6;
    if (rtl) x -= advance;
    if (missing)
      missing_glyph_box(gc, x, y, size, mask_dc);
    else
      glyph_draw(gc, &source, sheet->image, bits, cp, x, y, advance, size, mask_dc);
    if (!rtl) x += advance;
  }
  if (source.dc) gc_memory_dc_free(source.dc, source.first_bitmap);
}

int gc_device_text(Graphics *gc, int x0, int y0, const char *text, int length, void *mask_handle) {
  if (colour_is_clear(gc->colour)) return 1;
  // Text starting beyond RECT_FAR cannot reach any surface; nearer, the
  // glyph positions stay far from the ends of the int range.
  int64_t x64 = int64_t(x0) + gc->origin_x, y64 = int64_t(y0) + gc->origin_y;
  if (x64 < -RECT_FAR || x64 > RECT_FAR || y64 < -RECT_FAR || y64 > RECT_FAR) return 1;
  int x = int(x64), y = int(y64);
  Font *font = gc->font;
  if (!font) {
    // The context keeps the default font it fetched; it is borrowed, so
    // nothing is released at the end.
    font = font_default_borrowed(gc->app);
    if (!font) return 0;
    gc_set_font(gc, font);
  }
  if (length < 0) length = 0;
  if (!gc->platform->hdc || !text_reaches_clip(gc, x, y, font_size(font))) return 1;
  HDC mask_dc = static_cast<HDC>(mask_handle);
  if ((font->style & FONT_NATIVE) && font->platform->handle)
    native_text(gc, font, x, y, text, length, mask_dc);
  else
    glyph_text(gc, font, x, y, text, length, mask_dc);
  return 1;
}
