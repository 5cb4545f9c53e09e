// Window drawing back end: the fill, copy, text and line slots of window,
// paint and control contexts, drawn with GDI on the window's device context,
// and the integer line clipper that keeps the pixels of a whole segment.
#include "toolkit/gc_window.h"

#include <cstdlib>

#include "toolkit/bitmap.h"
#include "toolkit/font.h"
#include "toolkit/gc_draw.h"
#include "toolkit/graphics.h"
#include "toolkit/image.h"
#include "toolkit/memory.h"
#include "toolkit/rect.h"
#include "toolkit/region.h"
#include "toolkit/utf8.h"
#include "toolkit/window.h"

// Ternary raster operations that have no Win32 name.
constexpr DWORD ROP_XOR_COPY = 0x00960169;      // D xor S xor P
constexpr DWORD ROP_CLEAR_MASKED = 0x00220326;  // D and not S
constexpr DWORD ROP_GLYPH = 0x00B8074A;         // P where S is 0, D where S is 1
constexpr DWORD ROP_GLYPH_XOR = 0x009A0709;     // D xor P where S is 0, D where S is 1

int gc_window_fill(Graphics *gc, int x, int y, int w, int h) {
  if (colour_is_clear(gc->colour)) return 1;
  DWORD rop = gc->xor_mode ? PATINVERT : PATCOPY;
  Rect area = gc_fill_area(gc, x, y, w, h);
  for (const Rect &piece : gc_pieces(gc)) {
    Rect r = rect_intersect(area, piece);
    if (r.w > 0 && r.h > 0) PatBlt(gc->platform->hdc, r.x, r.y, r.w, r.h, rop);
  }
  return 1;
}

// An image whose rows point into `image` at the part r (which lies inside
// it): no pixel is copied. Freed with image_view_free.
static Image *image_view(Image *image, Rect r) {
  Image *view = static_cast<Image *>(app_calloc(int(sizeof(Image))));
  if (!view) return nullptr;
  *view = Image{image->depth, r.w, r.h, image->cmap_size, image->palette, nullptr, nullptr};
  if (r.h == 0) return view;
  if (image->depth == 8)
    view->rows8 = static_cast<uint8_t **>(app_alloc(int(sizeof(uint8_t *)) * r.h));
  else
    view->rows32 = static_cast<Colour **>(app_alloc(int(sizeof(Colour *)) * r.h));
  if (!view->rows8 && !view->rows32) {
    app_free(view);
    return nullptr;
  }
  for (int k = 0; k < r.h; k++) {
    if (image->depth == 8)
      view->rows8[k] = image->rows8[r.y + k] + r.x;
    else
      view->rows32[k] = image->rows32[r.y + k] + r.x;
  }
  return view;
}

static void image_view_free(Image *view) {
  if (!view) return;
  app_free(view->rows8);
  app_free(view->rows32);
  app_free(view);
}

int gc_copy_source_open(Graphics *gc, Graphics *source, Window *window, Rect need, GcCopySource *out) {
  *out = GcCopySource{};
  if (source->image) {
    Rect piece = rect_intersect(need, image_rect(source->image));
    out->x0 = piece.x;
    out->y0 = piece.y;
    out->rect = piece;
    if (piece.w <= 0 || piece.h <= 0) return 1;  // nothing to read: no dc
    Image *view = image_view(source->image, piece);
    out->temp = view ? bitmap_from_image(window, view) : nullptr;
    image_view_free(view);
    if (!out->temp) return 0;
    out->temp_gc = gc_on_bitmap(out->temp);
    if (!out->temp_gc) {
      bitmap_free(out->temp);
      out->temp = nullptr;
      return 0;
    }
    out->dc = out->temp_gc->platform->hdc;
    out->mask = out->temp->platform->mask;
  } else if (source->bitmap) {
    out->dc = source->platform->hdc;
    out->mask = source->bitmap->platform->mask;
    out->rect = bitmap_rect(source->bitmap);
  } else {
    out->dc = source->platform->hdc;
    out->mask = nullptr;
    out->rect = source->window ? window_client_rect(source->window) : source->area;
  }
  (void)gc;
  return 1;
}

void gc_copy_source_close(GcCopySource *s) {
  if (s->temp_gc) gc_free(s->temp_gc);
  if (s->temp) bitmap_free(s->temp);
  *s = GcCopySource{};
}

void gc_copy_geometry(Graphics *gc, int *x, int *y, Graphics *source, int *sx, int *sy, int *w, int *h) {
  // Worked out in 64 bits and saturated: positions past the ends of the
  // int range lie on no surface anyway.
  *x = rect_clamp(int64_t(*x) + gc->origin_x);
  *y = rect_clamp(int64_t(*y) + gc->origin_y);
  int64_t qx = int64_t(*sx) + source->origin_x, qy = int64_t(*sy) + source->origin_y;
  if (*w < 0) {
    qx += *w;
    *w = rect_clamp(-int64_t(*w));
  }
  if (*h < 0) {
    qy += *h;
    *h = rect_clamp(-int64_t(*h));
  }
  *sx = rect_clamp(qx);
  *sy = rect_clamp(qy);
}

HDC gc_memory_dc_with(HDC like, HBITMAP bitmap, HGDIOBJ *previous) {
  HDC dc = CreateCompatibleDC(like);
  if (!dc) return nullptr;
  *previous = SelectObject(dc, bitmap);
  if (!*previous) {
    // The bitmap could not be selected (a bitmap is in one DC at a time).
    DeleteDC(dc);
    return nullptr;
  }
  return dc;
}

void gc_memory_dc_free(HDC dc, HGDIOBJ previous) {
  if (!dc) return;
  if (previous) SelectObject(dc, previous);
  DeleteDC(dc);
}

int gc_window_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h) {
  gc_copy_geometry(gc, &x, &y, source, &sx, &sy, &w, &h);
  GcCopySource src;
  if (!gc_copy_source_open(gc, source, gc->window, Rect{sx, sy, w, h}, &src)) return 1;
  Rect r = rect_intersect(src.rect, Rect{sx, sy, w, h});
  if (r.w <= 0 || r.h <= 0) {
    gc_copy_source_close(&src);
    return 1;
  }
  Rect dest = gc_copy_dest(x, y, sx, sy, &r);
  // From here on r is in the coordinates of the source's device context.
  r.x -= src.x0;
  r.y -= src.y0;
  HDC dc = gc->platform->hdc;
  bool same = src.dc == dc;
  // Pieces in an order that never reads what an earlier piece has written,
  // also when two contexts (a window's and one of its controls') share the
  // window's pixels.
  bool same_pixels = same || (gc->window && source->window == gc->window && !source->bitmap && !source->image);
  std::vector<Rect> pieces = same_pixels ? gc_pieces(gc, dest.x - r.x, dest.y - r.y) : gc_pieces(gc);
  auto source_x = [&](const Rect &c) { return r.x + c.x - dest.x; };
  auto source_y = [&](const Rect &c) { return r.y + c.y - dest.y; };
  int result = 1;
  if (src.mask && !gc->xor_mode) {
    HGDIOBJ prev = nullptr;
    HDC mask_dc = gc_memory_dc_with(dc, src.mask, &prev);
    if (!mask_dc) {
      result = 0;
    } else {
      for (const Rect &piece : pieces) {
        Rect c = rect_intersect(dest, piece);
        if (c.w <= 0 || c.h <= 0) continue;
        BitBlt(dc, c.x, c.y, c.w, c.h, mask_dc, source_x(c), source_y(c), SRCAND);
        BitBlt(dc, c.x, c.y, c.w, c.h, src.dc, source_x(c), source_y(c), SRCPAINT);
      }
      gc_memory_dc_free(mask_dc, prev);
    }
  } else if (!src.mask && !gc->xor_mode && same && gc->window) {
    HRGN update = CreateRectRgn(0, 0, 0, 0);
    for (const Rect &piece : pieces) {
      Rect c = rect_intersect(dest, piece);
      if (c.w <= 0 || c.h <= 0) continue;
      int qx = source_x(c), qy = source_y(c);
      RECT scroll{qx, qy, qx + c.w, qy + c.h};
      ScrollDC(dc, c.x - qx, c.y - qy, &scroll, nullptr, update, nullptr);
      InvalidateRgn(gc->window->platform->hwnd, update, FALSE);
    }
    UpdateWindow(gc->window->platform->hwnd);
    DeleteObject(update);
  } else if (!src.mask && gc->xor_mode) {
    gc_copy_opaque_xor(gc, dc, src, r, dest, pieces, nullptr);
  } else if (src.mask && gc->xor_mode) {
    result = gc_copy_masked_xor(gc, dc, &src, r, dest, pieces, nullptr);
  } else {
    for (const Rect &piece : pieces) {
      Rect c = rect_intersect(dest, piece);
      if (c.w <= 0 || c.h <= 0) continue;
      BitBlt(dc, c.x, c.y, c.w, c.h, src.dc, source_x(c), source_y(c), SRCCOPY);
    }
  }
  gc_copy_source_close(&src);
  return result;
}

void gc_copy_opaque_xor(Graphics *gc, HDC dc, const GcCopySource &src, Rect r, Rect dest,
                        const std::vector<Rect> &pieces, HDC dest_mask_dc) {
  Colour xc = gc->platform->xor_colour;
  HBRUSH brush = CreateSolidBrush(PALETTERGB(colour_red(xc), colour_green(xc), colour_blue(xc)));
  HGDIOBJ old = SelectObject(dc, brush);
  for (const Rect &piece : pieces) {
    Rect c = rect_intersect(dest, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    BitBlt(dc, c.x, c.y, c.w, c.h, src.dc, r.x + c.x - dest.x, r.y + c.y - dest.y, ROP_XOR_COPY);
    if (dest_mask_dc) PatBlt(dest_mask_dc, c.x, c.y, c.w, c.h, BLACKNESS);
  }
  SelectObject(dc, old);
  DeleteObject(brush);
}

int gc_copy_masked_xor(Graphics *gc, HDC dc, GcCopySource *src, Rect r, Rect dest, const std::vector<Rect> &pieces,
                       HDC dest_mask_dc) {
  HGDIOBJ mask_prev = nullptr;
  HDC mask_dc = gc_memory_dc_with(dc, src->mask, &mask_prev);
  if (!mask_dc) return 0;
  HBITMAP temp = CreateCompatibleBitmap(dc, r.w, r.h);
  HGDIOBJ temp_prev = nullptr;
  HDC temp_dc = gc_memory_dc_with(dc, temp, &temp_prev);
  if (!temp_dc) {
    gc_memory_dc_free(mask_dc, mask_prev);
    DeleteObject(temp);
    return 0;
  }
  Colour xc = gc->platform->xor_colour;
  HBRUSH brush = CreateSolidBrush(PALETTERGB(colour_red(xc), colour_green(xc), colour_blue(xc)));
  HGDIOBJ brush_prev = SelectObject(temp_dc, brush);
  for (const Rect &piece : pieces) {
    Rect c = rect_intersect(dest, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    int qx = r.x + c.x - dest.x, qy = r.y + c.y - dest.y;
    BitBlt(temp_dc, 0, 0, c.w, c.h, dc, c.x, c.y, SRCCOPY);
    BitBlt(temp_dc, 0, 0, c.w, c.h, src->dc, qx, qy, ROP_XOR_COPY);
    BitBlt(temp_dc, 0, 0, c.w, c.h, mask_dc, qx, qy, ROP_CLEAR_MASKED);
    BitBlt(dc, c.x, c.y, c.w, c.h, mask_dc, qx, qy, SRCAND);
    BitBlt(dc, c.x, c.y, c.w, c.h, temp_dc, 0, 0, SRCPAINT);
    if (dest_mask_dc) BitBlt(dest_mask_dc, c.x, c.y, c.w, c.h, mask_dc, qx, qy, SRCAND);
  }
  SelectObject(temp_dc, brush_prev);
  DeleteObject(brush);
  gc_memory_dc_free(temp_dc, temp_prev);
  DeleteObject(temp);
  gc_memory_dc_free(mask_dc, mask_prev);
  return 1;
}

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

int gc_window_text(Graphics *gc, int x, int y, const char *text, int length) {
  return gc_device_text(gc, x, y, text, length, nullptr);
}

int gc_window_line(Graphics *gc, int x1, int y1, int x2, int y2) {
  if (colour_is_clear(gc->colour)) return 1;
  int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1), lw = gc->line_width;
  if (dx < lw || dy < lw) return gc_draw_line(gc, x1, y1, x2, y2);
  // Ends far outside every surface: the line is drawn by the fill slot,
  // which cuts it to the visible bounds before stepping.
  int64_t ex1 = int64_t(x1) + gc->origin_x, ey1 = int64_t(y1) + gc->origin_y;
  int64_t ex2 = int64_t(x2) + gc->origin_x, ey2 = int64_t(y2) + gc->origin_y;
  auto near = [](int64_t v) { return v >= -RECT_FAR && v <= RECT_FAR; };
  if (!near(ex1) || !near(ey1) || !near(ex2) || !near(ey2)) return gc_draw_line(gc, x1, y1, x2, y2);
  std::vector<Rect> pieces = gc_pieces(gc);
  if (lw > 1) {
    for (const Rect &r : pieces) {
      bool ok;
      int64_t bottom = int64_t(r.y) + r.h, right = int64_t(r.x) + r.w;
      if (dx > dy)
        ok = r.y <= ey1 && ey1 + lw <= bottom && r.y <= ey2 && ey2 + lw <= bottom;
      else
        ok = r.x <= ex1 && ex1 + lw <= right && r.x <= ex2 && ex2 + lw <= right;
      if (!ok) return gc_draw_line(gc, x1, y1, x2, y2);
    }
  }
  x1 = int(ex1);
  x2 = int(ex2);
  y1 = int(ey1);
  y2 = int(ey2);
  HDC dc = gc->platform->hdc;
  if (gc->xor_mode) SetROP2(dc, R2_XORPEN);
  auto inside = [](const Rect &r, int px, int py) {
    return px >= r.x && px < int64_t(r.x) + r.w && py >= r.y && py < int64_t(r.y) + r.h;
  };
  bool done = false;
  if (lw == 1) {
    for (const Rect &r : pieces) {
      if (inside(r, x1, y1) && inside(r, x2, y2)) {
        POINT pts[3] = {{x1, y1}, {x2, y2}, {x2 + 1, y2}};
        Polyline(dc, pts, 3);
        done = true;
        break;
      }
    }
  }
  if (!done) {
    for (int i = 0; i < lw; i++) {
      int ox = dx > dy ? 0 : i, oy = dx > dy ? i : 0;
      for (const Rect &r : pieces) {
        Point p{x1 + ox, y1 + oy}, q{x2 + ox, y2 + oy};
        if (!line_clip(r.x, r.y, r.w, r.h, &p, &q)) continue;
        POINT pts[3] = {{p.x, p.y}, {q.x, q.y}, {q.x + 1, q.y}};
        Polyline(dc, pts, 3);
      }
    }
  }
  if (gc->xor_mode) SetROP2(dc, R2_COPYPEN);
  return 1;
}

// Line clipping, all in 64-bit intermediates so that long segments (and the
// far coordinates of captured drags) cannot overflow.
static int64_t floor64(int64_t a, int64_t b) {
  if (b == 0) return a;
  if (b < 0) {
    a = -a;
    b = -b;
  }
  return a >= 0 ? a / b : -((b - a - 1) / b);
}

static int64_t ceil64(int64_t a, int64_t b) {
  if (b == 0) return a;
  if (b < 0) {
    a = -a;
    b = -b;
  }
  return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

static int clamp_int(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int(v); }

int div_floor(int a, int b) { return clamp_int(floor64(a, b)); }
int div_ceil(int a, int b) { return clamp_int(ceil64(a, b)); }

static int64_t y_at(int64_t m, const LineRaster *L) {
  int64_t v = floor64(int64_t(L->dmajor) + 2 * (m - L->x0) * int64_t(L->dminor), 2 * int64_t(L->dmajor)) + L->y0;
  return L->minor_negated ? -v : v;
}

int line_y_at(int major, const LineRaster *raster) { return clamp_int(y_at(major, raster)); }

int line_x_at(int minor, const LineRaster *L) {
  int64_t k = L->minor_negated ? -int64_t(minor) : minor;
  int64_t m = ceil64(2 * int64_t(L->dmajor) * (k - L->y0) - L->dminor, 2 * int64_t(L->dminor)) + L->x0;
  if (L->dminor != 0)
    while (y_at(m - 1, L) == minor) m--;
  return clamp_int(m);
}

void line_setup(Point *p1, Point *p2, LineRaster *L) {
  Point a = *p1, b = *p2;
  L->x_major = 1;
  L->minor_negated = 0;
  int dx = b.x - a.x, dy = b.y - a.y;
  if (abs(dy) > abs(dx)) {
    L->x_major = 0;
    a = Point{a.y, a.x};
    b = Point{b.y, b.x};
    int t = dx;
    dx = dy;
    dy = t;
  }
  if (dx < 0) {
    Point t = a;
    a = b;
    b = t;
    dx = -dx;
    dy = -dy;
  }
  if (dy < 0) {
    L->minor_negated = 1;
    a.y = -a.y;
    dy = -dy;
  }
  L->x0 = a.x;
  L->y0 = a.y;
  L->dminor = dy;
  L->dmajor = dx;
  if (p1->x > p2->x) {
    Point t = *p1;
    *p1 = *p2;
    *p2 = t;
  }
}

int line_outcode(Point p, Rect r) {
  int code = 0;
  if (p.x < r.x)
    code |= 1;
  else if (int64_t(p.x) >= int64_t(r.x) + r.w)
    code |= 2;
  if (p.y < r.y)
    code |= 4;
  else if (int64_t(p.y) >= int64_t(r.y) + r.h)
    code |= 8;
  return code;
}

int line_clip(int x, int y, int w, int h, Point *p1, Point *p2) {
  if (p1->x == p2->x && p1->y == p2->y)
    return p1->x >= x && int64_t(p1->x) < int64_t(x) + w && p1->y >= y && int64_t(p1->y) < int64_t(y) + h;
  LineRaster L;
  line_setup(p1, p2, &L);
  Rect r{x, y, w, h};
  if (!L.x_major) {
    *p1 = Point{p1->y, p1->x};
    *p2 = Point{p2->y, p2->x};
    r = Rect{y, x, h, w};
  }
  int c1 = line_outcode(*p1, r), c2 = line_outcode(*p2, r);
  int result = 1, exchanged = 0, passes = 0;
  for (;;) {
    if ((c1 | c2) == 0) break;
    if (c1 & c2) {
      result = 0;
      break;
    }
    if (++passes > 10) {
      result = 0;
      break;
    }
    if (c1 == 0) {
      Point t = *p1;
      *p1 = *p2;
      *p2 = t;
      exchanged ^= 1;
      c1 = c2;
      c2 = 0;
    }
    if (c1 & 1) {
      p1->x = r.x;
      p1->y = line_y_at(r.x, &L);
    } else if (c1 & 2) {
      p1->x = r.x + r.w - 1;
      p1->y = line_y_at(p1->x, &L);
    } else {
      // On a minor edge the point takes the first pixel of the segment's run
      // in that row when it is the near end, and the last one when it is the
      // far end, so that no pixel of the run inside the rectangle is lost.
      int n = (c1 & 4) ? r.y : r.y + r.h - 1;
      p1->y = n;
      if (p1->x > p2->x)
        p1->x = line_x_at(n + (L.minor_negated ? -1 : 1), &L) - 1;
      else
        p1->x = line_x_at(n, &L);
    }
    c1 = line_outcode(*p1, r);
  }
  if (!L.x_major) {
    *p1 = Point{p1->y, p1->x};
    *p2 = Point{p2->y, p2->x};
  }
  if (exchanged) {
    Point t = *p1;
    *p1 = *p2;
    *p2 = t;
  }
  return result;
}
