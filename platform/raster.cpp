// The software rasteriser: surfaces, the ternary raster-operation kernel
// behind PatBlt and BitBlt, device-independent bitmaps in and out, ScrollDC,
// lines with Win32's end-pixel rule, and pixel access. Every operation is
// clipped to the DC's clip and the surface before a pixel is touched.
#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "platform/gdi_internal.h"

// ---------------------------------------------------------------------------
// Surfaces
// ---------------------------------------------------------------------------

bool surface_init(GdiSurface &s, int width, int height, int bits, uint32_t fill) {
  if (width <= 0 || height <= 0 || (bits != 1 && bits != 32)) return false;
  if (int64_t(width) * height > SURFACE_MAX_PIXELS) return false;
  try {
    s.pixels.assign(size_t(width) * size_t(height), fill);
  } catch (const std::bad_alloc &) {
    return false;
  }
  s.width = width;
  s.height = height;
  s.bits = bits;
  return true;
}

bool surface_resize(GdiSurface &s, int width, int height, uint32_t fill) {
  GdiSurface n;
  if (!surface_init(n, width, height, s.bits, fill)) return false;
  int w = std::min(width, s.width), h = std::min(height, s.height);
  for (int y = 0; y < h; y++) std::memcpy(&n.pixels[size_t(y) * width], &s.pixels[size_t(y) * s.width], size_t(w) * 4);
  s = std::move(n);
  return true;
}

// ---------------------------------------------------------------------------
// Raster-operation kernel
// ---------------------------------------------------------------------------

// Bit k of a ternary code is the result for pattern (k >> 2) & 1, source
// (k >> 1) & 1 and destination k & 1.
bool rop_uses_source(uint8_t rop) { return ((rop >> 2) & 0x33) != (rop & 0x33); }
bool rop_uses_pattern(uint8_t rop) { return ((rop >> 4) & 0x0F) != (rop & 0x0F); }

uint8_t rop2_to_rop3(int rop2) {
  // A binary mix mode's truth table (code − 1) has bit (pen << 1 | dest).
  unsigned table = unsigned(rop2 - 1) & 15;
  uint8_t rop = 0;
  for (int k = 0; k < 8; k++) {
    int p = (k >> 2) & 1, d = k & 1;
    if (table >> (p << 1 | d) & 1) rop |= uint8_t(1u << k);
  }
  return rop;
}

static inline uint32_t rop_eval(uint8_t rop, uint32_t p, uint32_t s, uint32_t d) {
  uint32_t r = 0;
  for (int k = 0; k < 8; k++)
    if (rop >> k & 1) r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
  return r & GDI_WHITE;
}

void raster_apply(GdiSurface &dst, const RECT &area, const uint32_t *src, int src_stride, uint32_t pattern,
                  uint8_t rop) {
  RECT a = rect_intersect(area, RECT{0, 0, dst.width, dst.height});
  if (rect_empty(a)) return;
  // Keep the source aligned with the part of the area that survived.
  if (src) src += int64_t(a.top - area.top) * src_stride + (a.left - area.left);
  int w = a.right - a.left;
  for (LONG y = a.top; y < a.bottom; y++) {
    uint32_t *d = &dst.pixels[size_t(y) * dst.width + a.left];
    const uint32_t *s = src ? src + int64_t(y - a.top) * src_stride : nullptr;
    switch (rop) {
      case 0x00:
        std::fill(d, d + w, 0u);
        break;
      case 0xFF:
        std::fill(d, d + w, GDI_WHITE);
        break;
      case 0xF0:
        std::fill(d, d + w, pattern & GDI_WHITE);
        break;
      case 0xCC:
        std::memcpy(d, s, size_t(w) * 4);
        break;
      case 0x55:
        for (int i = 0; i < w; i++) d[i] = ~d[i] & GDI_WHITE;
        break;
      case 0x5A:
        for (int i = 0; i < w; i++) d[i] = (d[i] ^ pattern) & GDI_WHITE;
        break;
      case 0x88:
        for (int i = 0; i < w; i++) d[i] &= s[i];
        break;
      case 0xEE:
        for (int i = 0; i < w; i++) d[i] = (d[i] | s[i]) & GDI_WHITE;
        break;
      case 0x66:
        for (int i = 0; i < w; i++) d[i] = (d[i] ^ s[i]) & GDI_WHITE;
        break;
      default:
        for (int i = 0; i < w; i++) d[i] = rop_eval(rop, pattern, s ? s[i] : 0, d[i]);
        break;
    }
  }
}

// Applies an operation over `area` (device coordinates), clipped to the DC.
// `src` covers `area` row by row with `src_stride` words per row.
static void dc_apply(GdiDc *dc, const RECT &area, const uint32_t *src, int src_stride, uint32_t pattern, uint8_t rop) {
  GdiSurface *s = dc_surface(dc);
  if (!s || rect_empty(area)) return;
  const GdiRegionData &clip = dc_clip(dc);
  for (const RECT &c : clip.rects) {
    RECT r = rect_intersect(c, area);
    if (rect_empty(r)) continue;
    const uint32_t *sp = src ? src + int64_t(r.top - area.top) * src_stride + (r.left - area.left) : nullptr;
    raster_apply(*s, r, sp, src_stride, pattern, rop);
    dc_touch(dc, r);
  }
}

// The DC's brush as a pattern pixel; false for a hollow brush.
static bool dc_brush_pixel(GdiDc *dc, HBRUSH brush, uint32_t *pixel) {
  // A brush deleted while selected still draws for the DC that holds it.
  GdiObject *o = brush == dc->brush ? gdi_get_any(brush) : gdi_get(brush);
  auto *b = o && o->kind == GdiKind::brush ? static_cast<GdiBrush *>(o) : nullptr;
  if (!b || b->style == BS_NULL) return false;
  *pixel = dc_pixel(dc, b->colour);
  return true;
}

static RECT normalised(int64_t x, int64_t y, int64_t w, int64_t h) {
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  return rect_from_size(x, y, w, h);
}

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  GdiDc *dc = gdi_dc(hdc);
  uint8_t code = uint8_t(rop >> 16);
  if (!dc || rop_uses_source(code)) return FALSE;
  uint32_t pattern = 0;
  if (rop_uses_pattern(code) && !dc_brush_pixel(dc, dc->brush, &pattern)) return TRUE;  // hollow brush
  dc_apply(dc, normalised(x, y, w, h), nullptr, 0, pattern, code);
  return TRUE;
}

namespace {

// Converts one source pixel to the destination's depth: colour to mono
// gives white where the source equals the source DC's background colour;
// mono to colour gives the destination's text colour for 0 and its
// background colour for 1.
struct DepthConversion {
  int src_bits, dst_bits;
  uint32_t src_bk;          // source background, as a source pixel
  uint32_t dst_fg, dst_bk;  // destination text and background colours
  uint32_t operator()(uint32_t s) const {
    if (src_bits == dst_bits) return s;
    if (dst_bits == 1) return s == src_bk ? GDI_WHITE : 0;
    return s ? dst_bk : dst_fg;
  }
};

}  // namespace

BOOL BitBlt(HDC hdc, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  uint8_t code = uint8_t(rop >> 16);
  if (!rop_uses_source(code)) return PatBlt(hdc, x, y, w, h, rop);
  GdiDc *dc = gdi_dc(hdc), *sdc = gdi_dc(src);
  if (!dc || !sdc) return FALSE;
  GdiSurface *ds = dc_surface(dc), *ss = dc_surface(sdc);
  if (!ds || !ss) return FALSE;
  if (w <= 0 || h <= 0) return TRUE;
  uint32_t pattern = 0;
  if (rop_uses_pattern(code) && !dc_brush_pixel(dc, dc->brush, &pattern)) pattern = 0;

  // Source rectangle cut to the source surface, destination cut to the
  // destination surface, each cut carried over to the other side.
  int64_t x0 = x, y0 = y, sx0 = sx, sy0 = sy, x1 = int64_t(x) + w, sx1 = int64_t(sx) + w;
  int64_t y1 = int64_t(y) + h;
  auto cut = [](int64_t &a0, int64_t &a1, int64_t &b0, int64_t lo, int64_t hi) {
    // Cuts [a0, a1) to [lo, hi), moving b0 along.
    if (a0 < lo) {
      b0 += lo - a0;
      a0 = lo;
    }
    if (a1 > hi) a1 = hi;
  };
  int64_t sx_end = sx1, sy_end = int64_t(sy) + h;
  cut(sx0, sx_end, x0, 0, ss->width);
  cut(sy0, sy_end, y0, 0, ss->height);
  x1 = x0 + (sx_end - sx0);
  y1 = y0 + (sy_end - sy0);
  cut(x0, x1, sx0, 0, ds->width);
  cut(y0, y1, sy0, 0, ds->height);
  if (x0 >= x1 || y0 >= y1) return TRUE;
  int cw = int(x1 - x0), ch = int(y1 - y0);

  DepthConversion conv{ss->bits, ds->bits, 0, 0, 0};
  if (ss->bits == 32) conv.src_bk = dc_rgb(sdc, sdc->bk_colour);
  conv.dst_fg = dc_rgb(dc, dc->text_colour);
  conv.dst_bk = dc_rgb(dc, dc->bk_colour);

  // A private copy of the source also makes overlapping copies within one
  // surface come out right.
  std::vector<uint32_t> tmp;
  try {
    tmp.resize(size_t(cw) * size_t(ch));
  } catch (const std::bad_alloc &) {
    return FALSE;
  }
  for (int j = 0; j < ch; j++) {
    const uint32_t *sp = &ss->pixels[size_t(sy0 + j) * ss->width + size_t(sx0)];
    uint32_t *tp = &tmp[size_t(j) * cw];
    for (int i = 0; i < cw; i++) tp[i] = conv(sp[i]);
  }
  dc_apply(dc, RECT{LONG(x0), LONG(y0), LONG(x1), LONG(y1)}, tmp.data(), cw, pattern, code);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Rectangles and regions with a brush
// ---------------------------------------------------------------------------

int FillRect(HDC hdc, const RECT *rect, HBRUSH brush) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc || !rect) return 0;
  uint32_t pattern;
  if (!dc_brush_pixel(dc, brush, &pattern)) return gdi_get(brush) ? 1 : 0;
  dc_apply(dc, *rect, nullptr, 0, pattern, 0xF0);
  return 1;
}

// ---------------------------------------------------------------------------
// Pixels
// ---------------------------------------------------------------------------

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
  GdiDc *dc = gdi_dc(hdc);
  GdiSurface *s = dc_surface(dc);
  if (!s) return CLR_INVALID;
  if (!region_contains(dc_clip(dc), x, y)) return CLR_INVALID;
  uint32_t p = dc_pixel(dc, colour);
  s->pixels[size_t(y) * s->width + x] = p;
  dc_touch(dc, RECT{x, y, x + 1, y + 1});
  return pixel_to_colorref(p);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  GdiDc *dc = gdi_dc(hdc);
  GdiSurface *s = dc_surface(dc);
  if (!s || x < 0 || y < 0 || x >= s->width || y >= s->height) return CLR_INVALID;
  return pixel_to_colorref(s->pixels[size_t(y) * s->width + x]);
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// Draws the pixels of the segment a-b except b itself. The pixel at each
// step of the major axis is the one nearest to the exact line, halves
// rounding up, counted from the end with the smaller major coordinate, so
// a segment gives the same pixels in both directions.
static void draw_segment(GdiSurface &s, const GdiRegionData &clip, const RECT &box, POINT a, POINT b, uint32_t pen,
                         uint8_t rop, RECT *touched) {
  if (a.x == b.x && a.y == b.y) return;
  int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
  bool x_major = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
  // Major and minor coordinates of both ends.
  int64_t am = x_major ? a.x : a.y, an = x_major ? a.y : a.x;
  int64_t bm = x_major ? b.x : b.y, bn = x_major ? b.y : b.x;
  int64_t end_major = bm;  // the excluded pixel
  if (am > bm) {
    std::swap(am, bm);
    std::swap(an, bn);
  }
  bool negated = bn < an;
  int64_t y0 = negated ? -an : an;
  int64_t dmajor = bm - am, dminor = (negated ? -bn : bn) - y0;
  // Only the major range inside the clip box needs walking.
  int64_t lo = std::max<int64_t>(am, x_major ? box.left : box.top);
  int64_t hi = std::min<int64_t>(bm, (x_major ? box.right : box.bottom) - 1);
  for (int64_t m = lo; m <= hi; m++) {
    if (m == end_major) continue;
    __int128 num = __int128(dmajor) + __int128(2) * (m - am) * dminor;
    __int128 den = __int128(2) * dmajor;
    int64_t q = int64_t(num / den);  // num >= 0: truncation is the floor
    int64_t v = q + y0;
    int64_t n = negated ? -v : v;
    int64_t px = x_major ? m : n, py = x_major ? n : m;
    if (px < box.left || px >= box.right || py < box.top || py >= box.bottom) continue;
    if (!region_contains(clip, int(px), int(py))) continue;
    uint32_t &d = s.pixels[size_t(py) * s.width + size_t(px)];
    d = rop_eval(rop, pen, 0, d);
    *touched = rect_union(*touched, RECT{LONG(px), LONG(py), LONG(px + 1), LONG(py + 1)});
  }
}

// The pen of a DC as a pixel; false for a null pen.
static bool dc_pen_pixel(GdiDc *dc, uint32_t *pixel) {
  GdiObject *o = gdi_get_any(dc->pen);
  auto *p = o && o->kind == GdiKind::pen ? static_cast<GdiPen *>(o) : nullptr;
  if (!p || p->style == PS_NULL) return false;
  *pixel = dc_pixel(dc, p->colour);
  return true;
}

static BOOL draw_lines(GdiDc *dc, const POINT *points, int count) {
  GdiSurface *s = dc_surface(dc);
  uint32_t pen;
  if (!s || !dc_pen_pixel(dc, &pen)) return TRUE;
  const GdiRegionData &clip = dc_clip(dc);
  RECT box = region_box(clip), touched{0, 0, 0, 0};
  uint8_t rop = rop2_to_rop3(dc->rop2);
  for (int i = 0; i + 1 < count; i++) draw_segment(*s, clip, box, points[i], points[i + 1], pen, rop, &touched);
  dc_touch(dc, touched);
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT *points, int count) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc || !points || count < 2) return FALSE;
  return draw_lines(dc, points, count);
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->position;
  dc->position = POINT{x, y};
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc) return FALSE;
  POINT pts[2] = {dc->position, POINT{x, y}};
  draw_lines(dc, pts, 2);
  dc->position = pts[1];
  return TRUE;
}

// ---------------------------------------------------------------------------
// ScrollDC
// ---------------------------------------------------------------------------

BOOL ScrollDC(HDC hdc, int dx, int dy, const RECT *scroll, const RECT *clip_rect, HRGN update_rgn, LPRECT update_rect) {
  GdiDc *dc = gdi_dc(hdc);
  GdiSurface *s = dc_surface(dc);
  if (!s) return FALSE;
  GdiRegion *out = nullptr;
  if (update_rgn && !(out = gdi_region(update_rgn))) return FALSE;
  RECT bounds{0, 0, s->width, s->height};
  RECT sr = scroll ? normalised(scroll->left, scroll->top, int64_t(scroll->right) - scroll->left,
                                int64_t(scroll->bottom) - scroll->top)
                   : bounds;
  // The area that may change: the DC's clip, cut to the clip rectangle.
  GdiRegionData c = dc_clip(dc);
  if (clip_rect)
    region_intersect_rect(c, normalised(clip_rect->left, clip_rect->top, int64_t(clip_rect->right) - clip_rect->left,
                                        int64_t(clip_rect->bottom) - clip_rect->top));
  // Visible source, where it lands, and what is left to repaint: the
  // visible part of the scrolled area and of its destination that received
  // no valid pixels.
  GdiRegionData visible = c, dest, moved_area, update;
  region_intersect_rect(visible, sr);
  dest = visible;
  region_offset(dest, dx, dy);
  region_combine(dest, dest, c, RGN_AND);
  moved_area.rects.clear();
  region_set_rect(moved_area, rect_from_size(int64_t(sr.left) + dx, int64_t(sr.top) + dy, int64_t(sr.right) - sr.left,
                                             int64_t(sr.bottom) - sr.top));
  region_combine(moved_area, moved_area, c, RGN_AND);
  region_combine(update, visible, moved_area, RGN_OR);
  region_combine(update, update, dest, RGN_DIFF);

  if (!dest.rects.empty()) {
    // Snapshot the source box, then move each destination piece.
    RECT vb = region_box(visible);
    int bw = vb.right - vb.left, bh = vb.bottom - vb.top;
    std::vector<uint32_t> snap;
    try {
      snap.resize(size_t(bw) * size_t(bh));
    } catch (const std::bad_alloc &) {
      return FALSE;
    }
    for (int j = 0; j < bh; j++)
      std::memcpy(&snap[size_t(j) * bw], &s->pixels[size_t(vb.top + j) * s->width + vb.left], size_t(bw) * 4);
    for (const RECT &r : dest.rects) {
      for (LONG y = r.top; y < r.bottom; y++) {
        int64_t sy = int64_t(y) - dy - vb.top, sx = int64_t(r.left) - dx - vb.left;
        std::memcpy(&s->pixels[size_t(y) * s->width + r.left], &snap[size_t(sy) * bw + size_t(sx)],
                    size_t(r.right - r.left) * 4);
      }
      dc_touch(dc, r);
    }
  }
  if (out) out->region = update;
  if (update_rect) *update_rect = region_box(update);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Device-independent bitmaps
// ---------------------------------------------------------------------------

namespace {

struct DibFormat {
  int width, height;  // height > 0
  bool top_down;
  int bits;
  int64_t stride;
  const RGBQUAD *colours;
  int colour_count;
  uint32_t masks[3];  // BI_BITFIELDS
  bool bitfields;
};

// Reads and checks a DIB header for reading pixels from it.
bool dib_format(const BITMAPINFO *info, DibFormat *f) {
  const BITMAPINFOHEADER &h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biPlanes != 1) return false;
  if (h.biWidth <= 0 || h.biHeight == 0 || h.biHeight == INT32_MIN) return false;
  f->width = h.biWidth;
  f->height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
  f->top_down = h.biHeight < 0;
  f->bits = h.biBitCount;
  if (int64_t(f->width) * f->height > SURFACE_MAX_PIXELS * 4) return false;
  f->bitfields = false;
  const BYTE *after = reinterpret_cast<const BYTE *>(info) + h.biSize;
  if (h.biCompression == BI_BITFIELDS) {
    if (f->bits != 32) return false;
    std::memcpy(f->masks, after, sizeof f->masks);
    f->bitfields = true;
  } else if (h.biCompression != BI_RGB) {
    return false;
  }
  if (f->bits != 1 && f->bits != 4 && f->bits != 8 && f->bits != 24 && f->bits != 32) return false;
  f->colour_count = 0;
  f->colours = reinterpret_cast<const RGBQUAD *>(after);
  if (f->bits <= 8) {
    int max = 1 << f->bits;
    f->colour_count = h.biClrUsed && int64_t(h.biClrUsed) < max ? int(h.biClrUsed) : max;
  }
  f->stride = ((int64_t(f->width) * f->bits + 31) / 32) * 4;
  return true;
}

uint32_t mask_channel(uint32_t v, uint32_t mask) {
  if (!mask) return 0;
  int shift = __builtin_ctz(mask);
  uint32_t m = mask >> shift, c = (v & mask) >> shift;
  int width = 32 - __builtin_clz(m);
  if (width >= 8) return c >> (width - 8);
  return m ? (c * 255 + m / 2) / m : 0;  // widen short fields
}

// Pixel at column x of a DIB row, as 0x00RRGGBB.
uint32_t dib_pixel(const DibFormat &f, const BYTE *row, int x) {
  auto table = [&](unsigned i) -> uint32_t {
    if (i >= unsigned(f.colour_count)) return 0;
    const RGBQUAD &q = f.colours[i];
    return uint32_t(q.rgbRed) << 16 | uint32_t(q.rgbGreen) << 8 | q.rgbBlue;
  };
  switch (f.bits) {
    case 1:
      return table((row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4:
      return table((row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8:
      return table(row[x]);
    case 24: {
      const BYTE *p = row + size_t(x) * 3;
      return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    default: {
      uint32_t v;
      std::memcpy(&v, row + size_t(x) * 4, 4);
      if (!f.bitfields) return v & GDI_WHITE;
      return mask_channel(v, f.masks[0]) << 16 | mask_channel(v, f.masks[1]) << 8 | mask_channel(v, f.masks[2]);
    }
  }
}

}  // namespace

int StretchDIBits(HDC hdc, int x, int y, int w, int h, int sx, int sy, int sw, int sh, const void *bits,
                  const BITMAPINFO *info, UINT usage, DWORD rop) {
  GdiDc *dc = gdi_dc(hdc);
  GdiSurface *s = dc_surface(dc);
  DibFormat f;
  if (!s || !bits || !info || usage != DIB_RGB_COLORS || !dib_format(info, &f)) return 0;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return 0;
  uint8_t code = uint8_t(rop >> 16);
  uint32_t pattern = 0;
  if (rop_uses_pattern(code) && !dc_brush_pixel(dc, dc->brush, &pattern)) pattern = 0;

  // The source rectangle's top row, counted from the top of the image: a
  // bottom-up image measures sy from its bottom row.
  int64_t src_top = f.top_down ? int64_t(sy) : int64_t(f.height) - sy - sh;
  RECT area = rect_intersect(rect_from_size(x, y, w, h), RECT{0, 0, s->width, s->height});
  if (rect_empty(area)) return sh;
  // Destination columns and rows map to source ones (nearest below); only
  // those whose source lies inside the image are drawn. The mapping grows
  // with the destination, so the drawable ones form one range.
  auto src_col = [&](int64_t dxp) { return int64_t(sx) + (dxp - x) * sw / w; };
  auto src_row = [&](int64_t dyp) { return src_top + (dyp - y) * sh / h; };
  int64_t c0 = area.left, c1 = area.right, r0 = area.top, r1 = area.bottom;
  while (c0 < c1 && src_col(c0) < 0) c0++;
  while (c1 > c0 && src_col(c1 - 1) >= f.width) c1--;
  while (r0 < r1 && src_row(r0) < 0) r0++;
  while (r1 > r0 && src_row(r1 - 1) >= f.height) r1--;
  if (c0 >= c1 || r0 >= r1) return sh;
  int cw = int(c1 - c0), ch = int(r1 - r0);
  std::vector<uint32_t> tmp;
  try {
    tmp.resize(size_t(cw) * size_t(ch));
  } catch (const std::bad_alloc &) {
    return 0;
  }
  const BYTE *base = static_cast<const BYTE *>(bits);
  for (int j = 0; j < ch; j++) {
    int64_t row = src_row(r0 + j);
    int64_t mem_row = f.top_down ? row : f.height - 1 - row;
    const BYTE *rp = base + mem_row * f.stride;
    uint32_t *tp = &tmp[size_t(j) * cw];
    for (int i = 0; i < cw; i++) {
      uint32_t p = dib_pixel(f, rp, int(src_col(c0 + i)));
      tp[i] = s->bits == 1 ? rgb_to_mono(p) : p;
    }
  }
  dc_apply(dc, RECT{LONG(c0), LONG(r0), LONG(c1), LONG(r1)}, tmp.data(), cw, pattern, code);
  return sh;
}

// Fills the header with the bitmap's own format, for a caller that asks
// what to allocate.
static void dib_query_format(BITMAPINFOHEADER &h, const GdiSurface &s) {
  h.biWidth = s.width;
  h.biHeight = s.height;
  h.biPlanes = 1;
  h.biBitCount = WORD(s.bits);
  h.biCompression = BI_RGB;
  h.biSizeImage = DWORD(((int64_t(s.width) * s.bits + 31) / 32) * 4 * s.height);
  h.biClrUsed = 0;
  h.biClrImportant = 0;
}

// An 8-bit image takes the DC's palette as its colour table; each pixel
// becomes the index of the nearest entry, remembered per colour.
struct DibIndexer {
  std::vector<RGBQUAD> table;
  std::unordered_map<uint32_t, BYTE> nearest;
};

static std::vector<RGBQUAD> dib_palette_table(GdiDc *dc) {
  int n = 0;
  const PALETTEENTRY *e = palette_default_entries(&n);
  GdiObject *o = gdi_get_any(dc->palette);
  if (o && o->kind == GdiKind::palette && !static_cast<GdiPalette *>(o)->entries.empty()) {
    e = static_cast<GdiPalette *>(o)->entries.data();
    n = std::min<int>(256, int(static_cast<GdiPalette *>(o)->entries.size()));
  }
  std::vector<RGBQUAD> table;
  for (int i = 0; i < n; i++) table.push_back(RGBQUAD{e[i].peBlue, e[i].peGreen, e[i].peRed, 0});
  return table;
}

static BYTE dib_nearest_index(DibIndexer &x, uint32_t p) {
  auto it = x.nearest.find(p);
  if (it != x.nearest.end()) return it->second;
  int r = int(p >> 16) & 255, g = int(p >> 8) & 255, b = int(p) & 255;
  int64_t best_d = INT64_MAX;
  BYTE best = 0;
  for (size_t i = 0; i < x.table.size(); i++) {
    int64_t dr = r - x.table[i].rgbRed, dg = g - x.table[i].rgbGreen, db = b - x.table[i].rgbBlue;
    int64_t d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = BYTE(i);
    }
  }
  x.nearest.emplace(p, best);
  return best;
}

// Writes what follows the header: the colour table of a 1- or 8-bit image,
// or the channel masks of a 32-bit one with bit fields.
static void dib_write_colour_info(BITMAPINFO *info, int out_bits, bool bitfields, DibIndexer &x, GdiDc *dc) {
  BITMAPINFOHEADER &h = info->bmiHeader;
  BYTE *after = reinterpret_cast<BYTE *>(info) + h.biSize;
  if (out_bits == 8) {
    x.table = dib_palette_table(dc);
    std::memcpy(after, x.table.data(), x.table.size() * sizeof(RGBQUAD));
    h.biClrUsed = DWORD(x.table.size());
  }
  if (out_bits == 1) {
    RGBQUAD mono[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
    std::memcpy(after, mono, sizeof mono);
  } else if (bitfields) {
    const uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
    std::memcpy(after, masks, sizeof masks);
  }
}

// One scan line of the surface in the caller's format; dst holds a whole
// padded line.
static void dib_write_row(BYTE *dst, int64_t stride, const uint32_t *src, const GdiSurface &s, int out_bits,
                          DibIndexer &x) {
  std::memset(dst, 0, size_t(stride));
  for (int i = 0; i < s.width; i++) {
    uint32_t p = src[i];
    switch (out_bits) {
      case 1:
        if (s.bits == 1 ? p != 0 : rgb_to_mono(p) != 0) dst[i >> 3] |= BYTE(0x80 >> (i & 7));
        break;
      case 8:
        dst[i] = dib_nearest_index(x, p);
        break;
      case 24:
        dst[i * 3] = BYTE(p);
        dst[i * 3 + 1] = BYTE(p >> 8);
        dst[i * 3 + 2] = BYTE(p >> 16);
        break;
      default: {
        uint32_t v = p & GDI_WHITE;
        std::memcpy(dst + size_t(i) * 4, &v, 4);
      }
    }
  }
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO *info, UINT usage) {
  GdiDc *dc = gdi_dc(hdc);
  GdiBitmap *bm = gdi_bitmap(bitmap);
  if (!dc || !bm || !info || usage != DIB_RGB_COLORS) return 0;
  BITMAPINFOHEADER &h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  const GdiSurface &s = bm->surface;
  if (!bits && h.biBitCount == 0) {
    dib_query_format(h, s);
    return s.height;
  }
  int out_bits = h.biBitCount;
  if (out_bits != 1 && out_bits != 8 && out_bits != 24 && out_bits != 32) return 0;
  bool bitfields = h.biCompression == BI_BITFIELDS;
  if (h.biCompression != BI_RGB && !(bitfields && out_bits == 32)) return 0;
  if (h.biWidth != s.width || h.biHeight == INT32_MIN || (h.biHeight < 0 ? -h.biHeight : h.biHeight) != s.height)
    return 0;
  bool top_down = h.biHeight < 0;
  int64_t stride = ((int64_t(s.width) * out_bits + 31) / 32) * 4;
  h.biPlanes = 1;
  h.biSizeImage = DWORD(stride * s.height);
  DibIndexer indexer;
  dib_write_colour_info(info, out_bits, bitfields, indexer, dc);
  if (!bits) return s.height;
  if (start >= UINT(s.height)) return 0;
  UINT n = std::min<UINT>(lines, UINT(s.height) - start);
  BYTE *out = static_cast<BYTE *>(bits);
  for (UINT k = 0; k < n; k++) {
    // Scan line 0 is the bottom row of a bottom-up image.
    UINT line = start + k;
    int row = top_down ? int(line) : s.height - 1 - int(line);
    dib_write_row(out + int64_t(k) * stride, stride, &s.pixels[size_t(row) * s.width], s, out_bits, indexer);
  }
  return int(n);
}
