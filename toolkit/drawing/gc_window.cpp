// Window drawing back end: the fill, copy, text and line slots of window,
// paint and control contexts, drawn with GDI on the window's device context.
#include "toolkit/drawing/gc_window.h"

#include <cstdlib>

#include "toolkit/core/rect.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/gc_copy.h"
#include "toolkit/drawing/gc_device.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/line.h"

// Paints each clip piece's share of the area with the brush selected in the DC through PatBlt. In
// xor mode PATINVERT combines brush and pixels by XOR, so filling the same area twice gives back
// the first pixels.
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

int gc_window_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h) {
  GcCopySource src;
  Rect r, dest;
  // When gc_copy_begin finds nothing to copy, the call still counts as drawn and returns 1.
  if (!gc_copy_begin(gc, x, y, source, sx, sy, w, h, gc->window, &src, &r, &dest)) return 1;
  HDC dc = gc->platform->hdc;
  bool same = src.dc == dc;
  // Pieces in an order that never reads what an earlier piece has written,
  // also when two contexts (a window's and one of its controls') share the
  // window's pixels.
  bool same_pixels = same || (gc->window && source->window == gc->window && !source->bitmap && !source->image);
  // When both contexts show the same pixels, the pieces are ordered by the destination's offset
  // from the source. For example, a copy 10 pixels to the right passes (10, 0).
  std::vector<Rect> pieces = same_pixels ? gc_pieces(gc, dest.x - r.x, dest.y - r.y) : gc_pieces(gc);
  // These map a clipped destination rectangle back to the source. With r.x = 100, dest.x = 110 and
  // c.x = 115, the source column is 105.
  auto source_x = [&](const Rect &c) { return r.x + c.x - dest.x; };
  auto source_y = [&](const Rect &c) { return r.y + c.y - dest.y; };
  int result = 1;
  // The destination is first ANDed with the mask, then ORed with the colour source. Where the mask
  // keeps the destination's bits and the source is zero, the destination shows through.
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
    // ScrollDC refills update with the part of each piece that could not be taken from the
    // surface. That part is invalidated at once, before the next piece overwrites the region, and
    // the window is painted once all pieces have moved.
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

int gc_window_text(Graphics *gc, int x, int y, const char *text, int length) {
  return gc_device_text(gc, x, y, text, length, nullptr);
}

int gc_window_line(Graphics *gc, int x1, int y1, int x2, int y2) {
  if (colour_is_clear(gc->colour)) return 1;
  // The differences are taken in 64 bits so that ends such as INT_MIN and INT_MAX cannot overflow.
  int64_t dx = std::llabs(int64_t(x2) - x1), dy = std::llabs(int64_t(y2) - y1), lw = gc->line_width;
  if (dx < lw || dy < lw) return gc_draw_line(gc, x1, y1, x2, y2);
  // Ends far outside every surface: the line is drawn by the fill slot,
  // which cuts it to the visible bounds before stepping.
  int64_t ex1 = int64_t(x1) + gc->origin_x, ey1 = int64_t(y1) + gc->origin_y;
  int64_t ex2 = int64_t(x2) + gc->origin_x, ey2 = int64_t(y2) + gc->origin_y;
  auto near = [](int64_t v) { return v >= -RECT_FAR && v <= RECT_FAR; };
  if (!near(ex1) || !near(ey1) || !near(ex2) || !near(ey2)) return gc_draw_line(gc, x1, y1, x2, y2);
  std::vector<Rect> pieces = gc_pieces(gc);
  // A wide line is drawn natively only if every piece holds the whole band at both ends. For
  // example, with lw = 3 and ey1 = 10 on a mostly horizontal line, rows 10 to 12 must lie in the
  // piece: r.y <= 10 and bottom >= 13.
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
  // The pen combines with the pixels by XOR until R2_COPYPEN is set back below.
  if (gc->xor_mode) SetROP2(dc, R2_XORPEN);
  auto inside = [](const Rect &r, int px, int py) {
    return px >= r.x && px < int64_t(r.x) + r.w && py >= r.y && py < int64_t(r.y) + r.h;
  };
  bool done = false;
  // If both ends lie in one piece, the whole segment lies in it, so one unclipped Polyline draws
  // it.
  if (lw == 1) {
    for (const Rect &r : pieces) {
      if (inside(r, x1, y1) && inside(r, x2, y2)) {
        // Polyline leaves out its last point. The extra point one pixel to the right makes the
        // segment end at (x2, y2) inclusive.
        POINT pts[3] = {{x1, y1}, {x2, y2}, {x2 + 1, y2}};
        Polyline(dc, pts, 3);
        done = true;
        break;
      }
    }
  }
  if (!done) {
    // Otherwise the line is drawn as lw parallel one-pixel lines, each cut to each piece by
    // line_clip. A mostly horizontal line steps rows (oy = 0, 1, 2 for lw = 3), while a mostly
    // vertical one steps columns.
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
