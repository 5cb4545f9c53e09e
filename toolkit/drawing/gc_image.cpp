// Image drawing back end: fills, copies and glyphs painted in software into
// 8-bit and 32-bit images.
#include "toolkit/drawing/gc_image.h"

#include <cstring>
#include <vector>

#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_copy.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"
#include "toolkit/text/utf8.h"

Colour gc_image_blend(Colour d, Colour s, int a) {
  Colour out = Colour(((d & 0xFF) * uint32_t(a)) >> 8);
  for (int shift = 8; shift <= 24; shift += 8) {
    int dc = int((d >> shift) & 0xFF), sc = int((s >> shift) & 0xFF);
    // Division truncating towards zero, as C's does.
    int v = sc + (dc - sc) * a / 256;
    out |= Colour(v & 0xFF) << shift;
  }
  return out;
}

int gc_image_fill(Graphics *gc, int x, int y, int w, int h) {
  int a = colour_transparency(gc->colour);
  if (a == 255) return 1;
  Image *image = gc->image;
  if (!image || (image->depth != 8 && image->depth != 32)) return 1;
  Rect area = gc_fill_area(gc, x, y, w, h);
  for (const Rect &piece : gc_pieces(gc)) {
    Rect r = rect_intersect(area, rect_intersect(piece, image_rect(image)));
    if (r.w <= 0 || r.h <= 0) continue;
    for (int row = r.y; row < r.y + r.h; row++) {
      if (image->depth == 8) {
        std::memset(image->rows8[row] + r.x, int(gc->native & 0xFF), size_t(r.w));
        continue;
      }
      Colour *p = image->rows32[row] + r.x;
      if (a == 0) {
        for (int i = 0; i < r.w; i++) p[i] = gc->colour;
      } else {
        for (int i = 0; i < r.w; i++) p[i] = gc_image_blend(p[i], gc->colour, a);
      }
    }
  }
  return 1;
}

// Runs fn(dx, dy, sx, sy) over every pixel of r, in an order that never reads
// a source pixel the copy has already written when source and destination
// are the same image: rows bottom-up when oy < 0, pixels right to left when
// ox < 0.
template <class Fn>
static void each_pixel(const Rect &r, int ox, int oy, Fn fn) {
  for (int k = 0; k < r.h; k++) {
    int row = oy < 0 ? r.y + r.h - 1 - k : r.y + k;
    for (int i = 0; i < r.w; i++) {
      int col = ox < 0 ? r.x + r.w - 1 - i : r.x + i;
      fn(col, row, col + ox, row + oy);
    }
  }
}

// One copy between images: the destination rectangle, the clip pieces and
// the offset from a destination pixel to its source pixel.
struct ImageCopy {
  Image *dst, *src;
  std::vector<Rect> pieces;
  Rect dest;
  int ox, oy;
};

// The part of the destination rectangle inside piece and inside the image.
static Rect copy_area(const ImageCopy &job, const Rect &piece) {
  return rect_intersect(job.dest, rect_intersect(piece, image_rect(job.dst)));
}

static void copy_32_to_32(const ImageCopy &job) {
  for (const Rect &piece : job.pieces) {
    Rect c = copy_area(job, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    each_pixel(c, job.ox, job.oy, [&](int dx, int dy, int qx, int qy) {
      Colour s = job.src->rows32[qy][qx];
      int a = colour_transparency(s);
      Colour &d = job.dst->rows32[dy][dx];
      d = a == 0 ? s : gc_image_blend(d, s, a);
    });
  }
}

static void copy_8_to_32(const ImageCopy &job) {
  Image *src = job.src;
  for (const Rect &piece : job.pieces) {
    Rect c = copy_area(job, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    each_pixel(c, 0, 0, [&](int dx, int dy, int, int) {
      int index = src->rows8[dy + job.oy][dx + job.ox];
      if (index >= src->cmap_size) return;  // no such entry: nothing to draw
      Colour s = src->palette[index];
      int a = colour_transparency(s);
      Colour &d = job.dst->rows32[dy][dx];
      d = a == 0 ? s : gc_image_blend(d, s, a);
    });
  }
}

static void copy_32_to_8(const ImageCopy &job, Palette *dst_palette) {
  for (const Rect &piece : job.pieces) {
    Rect c = copy_area(job, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    for (int row = c.y; row < c.y + c.h; row++)
      palette_map(dst_palette, job.dst->rows8[row] + c.x, c.w, job.src->rows32[row + job.oy] + c.x + job.ox);
  }
}

// Within one opaque 8-bit image the indices move as they are, rows taken in
// the order that never reads a row already overwritten.
static void move_8_within(const ImageCopy &job) {
  for (const Rect &piece : job.pieces) {
    Rect c = copy_area(job, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    for (int k = 0; k < c.h; k++) {
      int row = job.oy < 0 ? c.y + c.h - 1 - k : c.y + k;
      std::memmove(job.dst->rows8[row] + c.x, job.src->rows8[row + job.oy] + c.x + job.ox, size_t(c.w));
    }
  }
}

static void copy_8_to_8(const ImageCopy &job, Palette *dst_palette) {
  Image *src = job.src;
  uint8_t table[256];
  int n = src->cmap_size > 256 ? 256 : src->cmap_size;
  if (n > 0) palette_map(dst_palette, table, n, src->palette);
  for (const Rect &piece : job.pieces) {
    Rect c = copy_area(job, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    each_pixel(c, job.ox, job.oy, [&](int dx, int dy, int qx, int qy) {
      int index = src->rows8[qy][qx];
      if (index >= n || (src->palette[index] & 0x80)) return;
      job.dst->rows8[dy][dx] = table[index];
    });
  }
}

int gc_image_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h) {
  gc_copy_geometry(gc, &x, &y, source, &sx, &sy, &w, &h);
  Image *dst = gc->image, *src = source->image;
  if (!dst || !src) return 0;
  Rect r = rect_intersect(Rect{sx, sy, w, h}, image_rect(src));
  if (r.w <= 0 || r.h <= 0) return 1;
  Rect dest = gc_copy_dest(x, y, sx, sy, &r);
  if (r.w <= 0 || r.h <= 0) return 1;
  int ox = r.x - dest.x, oy = r.y - dest.y;
  bool same = dst == src;
  ImageCopy job{dst, src, same ? gc_pieces(gc, -ox, -oy) : gc_pieces(gc), dest, ox, oy};

  if (src->depth == 32 && dst->depth == 32) {
    copy_32_to_32(job);
    return 1;
  }
  if (src->depth == 8 && dst->depth == 32) {
    copy_8_to_32(job);
    return 1;
  }
  // Indices written into an 8-bit image must lie in its palette: without a
  // palette there is nothing to map to.
  if (dst->depth == 8 && dst->cmap_size < 1) return 0;
  Palette dst_palette{dst->cmap_size, dst->palette};
  if (src->depth == 32 && dst->depth == 8) {
    copy_32_to_8(job, &dst_palette);
    return 1;
  }
  if (src->depth == 8 && dst->depth == 8) {
    if (same && !image_has_transparency(dst))
      move_8_within(job);
    else
      copy_8_to_8(job, &dst_palette);
    return 1;
  }
  return 0;
}

// First palette index with the given transparency byte, or count.
static int first_with_transparency(Image *image, int t) {
  for (int i = 0; i < image->cmap_size; i++)
    if (colour_transparency(image->palette[i]) == t) return i;
  return image->cmap_size;
}

// What painting glyphs into one image needs: the colour to paint, the
// glyph sheet's fully covered and empty entries, and for an 8-bit
// destination its palette, the sheet's palette mapped into it and a row of
// scratch indices.
struct GlyphPaint {
  Image *dst, *glyphs;
  int ox, oy;
  Colour c;
  uint8_t native;
  int full, empty;
  Palette dst_palette;
  uint8_t table[256];
  uint8_t *scratch;
};

// Fills in paint for the given images; false when memory runs out.
static bool glyph_paint_open(GlyphPaint *p, Graphics *gc, Image *glyphs, int ox, int oy) {
  Image *dst = gc->image;
  p->dst = dst;
  p->glyphs = glyphs;
  p->ox = ox;
  p->oy = oy;
  p->c = gc->colour;
  p->native = uint8_t(gc->native & 0xFF);
  p->full = p->empty = 0;
  if (glyphs->depth == 8) {
    p->full = first_with_transparency(glyphs, 0);
    p->empty = first_with_transparency(glyphs, 255);
  }
  p->dst_palette = Palette{dst->cmap_size, dst->palette};
  if (glyphs->depth == 8 && dst->depth == 8 && glyphs->cmap_size > 0)
    palette_map(&p->dst_palette, p->table, glyphs->cmap_size > 256 ? 256 : glyphs->cmap_size, glyphs->palette);
  p->scratch = nullptr;
  if (glyphs->depth == 32 && dst->depth == 8) {
    p->scratch = static_cast<uint8_t *>(app_alloc(dst->width > 0 ? dst->width : 1));
    if (!p->scratch) return false;
  }
  return true;
}

// Paints the columns x .. x + w - 1 of one destination row.
static void glyph_row(GlyphPaint *p, int row, int x, int w) {
  Image *dst = p->dst, *glyphs = p->glyphs;
  int grow = row + p->oy, ox = p->ox;
  if (glyphs->depth == 32 && dst->depth == 32) {
    for (int col = x; col < x + w; col++) {
      Colour g = glyphs->rows32[grow][col + ox];
      int t = colour_transparency(g);
      Colour &d = dst->rows32[row][col];
      if (t == 0)
        d = p->c;
      else if (t != 255)
        d = gc_image_blend(d, g, t);
    }
  } else if (glyphs->depth == 8 && dst->depth == 32) {
    for (int col = x; col < x + w; col++) {
      int index = glyphs->rows8[grow][col + ox];
      Colour &d = dst->rows32[row][col];
      if (index == p->full)
        d = p->c;
      else if (index != p->empty && index < glyphs->cmap_size)
        d = gc_image_blend(d, glyphs->palette[index], colour_transparency(glyphs->palette[index]));
    }
  } else if (glyphs->depth == 32 && dst->depth == 8) {
    palette_map(&p->dst_palette, p->scratch, w, glyphs->rows32[grow] + x + ox);
    for (int col = x; col < x + w; col++) {
      int t = colour_transparency(glyphs->rows32[grow][col + ox]);
      if (t == 0)
        dst->rows8[row][col] = p->native;
      else if (t != 255)
        dst->rows8[row][col] = p->scratch[col - x];
    }
  } else {
    for (int col = x; col < x + w; col++) {
      int index = glyphs->rows8[grow][col + ox];
      if (index == p->full)
        dst->rows8[row][col] = p->native;
      else if (index != p->empty && index < glyphs->cmap_size && index < 256 && !(glyphs->palette[index] & 0x80))
        dst->rows8[row][col] = p->table[index];
    }
  }
}

int gc_image_glyph(Graphics *gc, int x0, int y0, Image *glyphs, int gx, int gy, int w, int h) {
  Image *dst = gc->image;
  if (!dst || !glyphs) return 0;
  int64_t x64 = int64_t(x0) + gc->origin_x, y64 = int64_t(y0) + gc->origin_y;
  if (x64 < -RECT_FAR || x64 > RECT_FAR || y64 < -RECT_FAR || y64 > RECT_FAR) return 1;  // on no surface
  int x = int(x64), y = int(y64);
  // The piece is cut to the glyph image: an advance width wider than its
  // cell must not read outside the sheet.
  Rect piece = rect_intersect(Rect{gx, gy, w, h}, image_rect(glyphs));
  if (piece.w <= 0 || piece.h <= 0) return 1;
  x += piece.x - gx;
  y += piece.y - gy;
  Rect dest{x, y, piece.w, piece.h};
  if (dst->depth == 8 && dst->cmap_size < 1) return 0;
  if (!((glyphs->depth == 8 || glyphs->depth == 32) && (dst->depth == 8 || dst->depth == 32))) return 0;
  GlyphPaint paint;
  if (!glyph_paint_open(&paint, gc, glyphs, piece.x - x, piece.y - y)) return 0;
  for (const Rect &clip : gc_pieces(gc)) {
    Rect r = rect_intersect(dest, rect_intersect(clip, image_rect(dst)));
    if (r.w <= 0 || r.h <= 0) continue;
    for (int row = r.y; row < r.y + r.h; row++) glyph_row(&paint, row, r.x, r.w);
  }
  app_free(paint.scratch);
  return 1;
}

// Bounds of what the slots may draw on, in device coordinates.
static Rect clip_bounds(Graphics *gc) { return gc->clip ? region_bounds(gc->clip) : gc->area; }

int gc_image_text(Graphics *gc, int x0, int y0, const char *text, int length) {
  if (colour_transparency(gc->colour) == 255) return 1;
  // Text starting beyond RECT_FAR cannot reach any surface; nearer, the
  // glyph positions stay far from the ends of the int range.
  int64_t x64 = int64_t(x0) + gc->origin_x, y64 = int64_t(y0) + gc->origin_y;
  if (x64 < -RECT_FAR || x64 > RECT_FAR || y64 < -RECT_FAR || y64 > RECT_FAR) return 1;
  int x = int(x64), y = int(y64);
  // The context's font field is left alone; the default font is borrowed.
  Font *font = gc->font ? gc->font : font_default_borrowed(gc->app);
  if (!font) return 0;
  int size = font_size(font);
  bool rtl = (gc->text_style & TEXT_RTL) != 0;
  Rect b = clip_bounds(gc);
  if (int64_t(y) + size <= b.y || int64_t(b.y) + b.h <= y || (!rtl && int64_t(b.x) + b.w <= x) || (rtl && b.x >= x))
    return 1;
  const char *p = text;
  const char *end = text + (length > 0 ? length : 0);
  while (p < end) {
    uint32_t cp;
    uint32_t *out = &cp;
    int status = utf8_decode(&p, end, &out, &cp + 1);
    if (status & UTF8_TRUNCATED) break;
    int advance = -1;
    Sheet *sheet = font_glyph(font, cp, &advance);
    if (!sheet || advance < 0 || !sheet->image) {
      if (rtl) x -= 6;
      gc_draw_rect(gc, x - gc->origin_x + 1, y - gc->origin_y + 1, 4, size - 2);
      if (!rtl) x += 6;
      continue;
    }
    Image *glyphs = sheet->image;
    int cw = glyphs->width / 32, ch = glyphs->height / 8;
    int cx = int(cp & 31) * cw, cy = int((cp >> 5) & 7) * ch;
    if (rtl) x -= advance;
    if (ch > size)
      gc_image_glyph(gc, x - (cw - advance) / 2 - gc->origin_x, y - (ch - size) / 2 - gc->origin_y, glyphs, cx, cy, cw,
                     ch);
    else
      gc_image_glyph(gc, x - gc->origin_x, y - gc->origin_y, glyphs, cx, cy, advance, ch);
    if (!rtl) x += advance;
  }
  return 1;
}
