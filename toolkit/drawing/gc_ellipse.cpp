// Ellipses, arcs, pies and rounded rectangles. The upper-left quarter of the
// ellipse is traced with an integer midpoint method and mirrored; arcs and
// pies cut each horizontal span to the sector between two rays.
#include "toolkit/drawing/gc_ellipse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "toolkit/core/rect.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"

namespace {

enum class Step { x, y, diagonal };

// Midpoint tracer of the upper-left quarter, from (0, b) down to y = 0.
// 64-bit terms: with sides up to ELLIPSE_MAX_SIDE no term overflows.
struct Tracer {
  int64_t a2, b2, t1, t2, d, dx, dy, ay, bx;
  int x, y;
  Tracer(int a, int b) {
    a2 = int64_t(a) * a;
    b2 = int64_t(b) * b;
    t1 = (3 * a2) / 4 + 1;
    t2 = (3 * b2) / 4 + 1;
    d = b2 + a2 - 2 * a2 * b;
    dx = 3 * b2;
    dy = (3 - 2 * int64_t(b)) * a2;
    ay = a2 * b;
    bx = 0;
    x = 0;
    y = b;
  }
  Step step() {
    if (ay + d < t1) {
      d += dx;
      dx += 2 * b2;
      x++;
      bx += b2;
      return Step::x;
    }
    if (d - bx < t2) {
      d += dx + dy;
      dx += 2 * b2;
      dy += 2 * a2;
      x++;
      bx += b2;
      y--;
      ay -= a2;
      return Step::diagonal;
    }
    d += dy;
    dy += 2 * a2;
    y--;
    ay -= a2;
    return Step::y;
  }
};

// Negative sizes cover the pixels to the left or above, as for rectangles.
// Near the ends of the int range the box is cut to what an int holds.
void normalise(int &x, int &y, int &w, int &h) {
  Rect r = rect_normalise(Rect{x, y, w, h});
  x = r.x;
  y = r.y;
  w = r.w;
  h = r.h;
}

// Boxes beyond the tracer's range, or whose far corner is past the integer
// range, are refused.
bool too_large(int x, int y, int w, int h) {
  return w > ELLIPSE_MAX_SIDE || h > ELLIPSE_MAX_SIDE || int64_t(x) + w > INT32_MAX || int64_t(y) + h > INT32_MAX;
}

// The two angles of an arc: 1 for the whole ellipse, 0 for nothing, 2 for a
// sector with both angles brought into 0-359.
int arc_angles(int &start, int &end) {
  int64_t s = start, e = end;
  if (e >= s + 360 || e <= s - 360) return 1;
  start = int(((s % 360) + 360) % 360);
  end = int(((e % 360) + 360) % 360);
  return start == end ? 0 : 2;
}

// A fill target for the ring walk: either plain fills or fills cut to a
// sector.
struct Filler {
  Graphics *gc;
  bool sector;
  Point centre, start_point, end_point;
  int start, end;
  int fill(int x, int y, int w, int h) const {
    if (!sector) return gc->fill(gc, x, y, w, h);
    int ok = 1;
    for (int row = 0; row < h; row++)
      ok &= gc_fill_arc_span(gc, x, y + row, w, 1, centre, start_point, end_point, start, end);
    return ok;
  }
};

// Fills the ellipse outline, lw pixels thick inside the box, through f:
// the ring between the outer and the inner ellipse, span by span. Shared
// by ellipses and arcs.
int fill_ring(const Filler &f, int x, int y, int w, int h, int lw) {
  if (w < 3 || h < 3) return f.fill(x, y, w, h);
  if (lw < 1) lw = 1;
  int a = w / 2, b = h / 2;
  Tracer outer(a, b);
  Tracer inner(std::max(a - lw, 0), std::max(b - lw, 0));
  int prev_left = x + a, prev_top = y, ix = 0;
  int left = x + a, width = w & 1, top = y, bottom = y + h - 1;
  int ok = 1;
  while (outer.y > 0) {
    if (inner.y == outer.y) {
      int before = inner.x;
      while (inner.y == outer.y && inner.y > 0) {
        before = inner.x;
        inner.step();
      }
      ix = before;
    }
    int ring = std::max({outer.x - ix, prev_left - left, lw});
    Step s = outer.step();
    bool widen = s != Step::y;
    if (s != Step::x) {
      if (width == 0) {
        left -= 1;
        width = 2;
        widen = false;
      }
      if (left < x) {
        width -= x - left;
        left = x;
      }
      if (width > w) width = w;
      int sl = left, sw = width;
      if (top == bottom - 1) {
        sl = x;
        sw = w;
      }
      if (top < y + lw || sw - ring <= ring) {
        ok &= f.fill(sl, top, sw, 1);
        ok &= f.fill(sl, bottom, sw, 1);
        prev_top = top;
        prev_left = sl;
      } else if (top + 1 < bottom) {
        ok &= f.fill(sl, top, ring, 1);
        ok &= f.fill(sl + sw - ring, top, ring, 1);
        ok &= f.fill(sl, bottom, ring, 1);
        ok &= f.fill(sl + sw - ring, bottom, ring, 1);
        prev_top = top;
        prev_left = sl;
      }
      top++;
      bottom--;
    }
    if (widen) {
      left--;
      width += 2;
    }
  }
  if (outer.x <= a && prev_top < bottom) {
    int ring = lw;
    if (x + lw != prev_left) ring = std::max(prev_left - x, lw);
    int rows = top + 1 - bottom;
    if (2 * ring < w) {
      ok &= f.fill(x, bottom, ring, rows);
      ok &= f.fill(x + w - ring, bottom, ring, rows);
    } else {
      ok &= f.fill(x, bottom, w, rows);
    }
  }
  return ok;
}

}  // namespace

int gc_fill_ellipse(Graphics *gc, int x, int y, int w, int h) {
  normalise(x, y, w, h);
  if (too_large(x, y, w, h)) return 0;
  if (w < 3 || h < 3) return gc->fill(gc, x, y, w, h);
  int a = w / 2, b = h / 2;
  Tracer t(a, b);
  int left = x + a, width = w & 1, top = y, bottom = y + h - 1, run = 1;
  int ok = 1;
  while (t.y > 0) {
    Step s = t.step();
    if (s == Step::y) {
      run++;
      bottom--;
      continue;
    }
    if (s == Step::diagonal) {
      if (width == 0) {
        run++;
      } else {
        if (top + run < bottom) {
          ok &= gc->fill(gc, left, top, width, run);
          ok &= gc->fill(gc, left, bottom, width, run);
        }
        top += run;
        run = 1;
      }
      bottom--;
    }
    left--;
    width += 2;
  }
  if (top < bottom)
    ok &= gc->fill(gc, x, top, w, bottom + run - top);
  else if (t.x <= a)
    ok &= gc->fill(gc, x, bottom, w, top + run - bottom);
  return ok;
}

int gc_draw_ellipse(Graphics *gc, int x, int y, int w, int h) {
  normalise(x, y, w, h);
  if (too_large(x, y, w, h)) return 0;
  Filler f{gc, false, {}, {}, {}, 0, 0};
  return fill_ring(f, x, y, w, h, gc->line_width);
}

Point arc_edge_point(int x, int y, int w, int h, int angle) {
  angle = ((angle % 360) + 360) % 360;
  int64_t cx = int64_t(x) + w / 2, cy = int64_t(y) + h / 2;
  int64_t right = int64_t(x) + w, lower = int64_t(y) + h;
  double t = std::tan(angle * 2 * 3.14159265359 / 360.0);
  int64_t px, py;
  // The diagonals are given exactly (tan would be off by a rounding); they
  // follow the same side lines as their neighbours, so that a rectangle
  // that is not square keeps the true angle.
  switch (angle) {
    case 0:
      px = right;
      py = cy;
      break;
    case 90:
      px = cx;
      py = y;
      break;
    case 180:
      px = x;
      py = cy;
      break;
    case 270:
      px = cx;
      py = lower;
      break;
    case 45:
      px = right;
      py = cy - w / 2;
      break;
    case 135:
      px = x;
      py = cy - w / 2;
      break;
    case 225:
      px = x;
      py = cy + w / 2;
      break;
    case 315:
      px = right;
      py = cy + w / 2;
      break;
    default:
      // Whole coordinates are computed in double and truncated.
      if (angle > 45 && angle < 135) {
        px = int64_t(double(cx) + (h / t) * 0.5);
        py = y;
      } else if (angle > 135 && angle < 225) {
        px = x;
        py = int64_t(double(cy) + w * t * 0.5);
      } else if (angle > 225 && angle < 315) {
        px = int64_t(double(cx) - (h / t) * 0.5);
        py = lower;
      } else {
        px = right;
        py = int64_t(double(cy) - w * t * 0.5);
      }
  }
  auto clamp = [](int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Point{clamp(px), clamp(py)};
}

// Where the ray from the centre through p crosses row y, clamped to lo-hi
// (128-bit product: the points may lie far outside the box).
static int crossing(int64_t y, Point c, Point p, int lo, int hi) {
  __int128 v;
  if (p.y == c.y)
    v = p.x;
  else
    v = c.x + __int128(y - c.y) * (int64_t(p.x) - c.x) / (int64_t(p.y) - c.y);
  if (v < lo) return lo;
  if (v > hi) return hi;
  return int(v);
}

// Where the sector's side through the edge point p meets row y: the ray's
// crossing, unless p lies between the centre's row and row y (the ray
// turns away before reaching the row). Then the side is the point's own
// column when the angle lies in the row's half of the ellipse (below the
// centre 180-359, at or above it 0-180), and otherwise it does not bound
// the span: *open is set and the result is unused.
static int side_column(int y, bool below, Point centre, Point p, int angle, int lo, int hi, bool *open) {
  *open = false;
  bool turns_away = below ? p.y < y : y < p.y;
  if (!turns_away) return crossing(y, centre, p, lo, hi);
  if (below ? angle >= 180 : angle <= 180) return std::clamp(p.x, lo, hi);
  *open = true;
  return 0;
}

int gc_fill_arc_span(Graphics *gc, int x, int y, int w, int h, Point centre, Point start_point, Point end_point,
                     int start, int end) {
  int lo = x, hi = int(std::min<int64_t>(int64_t(x) + w, INT32_MAX));
  // Below the centre the sector runs left to right, at or above it right to
  // left: the upper half is worked out mirrored (columns negated), so that
  // both halves take the same steps.
  bool below = centre.y < y;
  int64_t m = below ? 1 : -1;
  int64_t first = below ? lo : -int64_t(hi), last = below ? hi : -int64_t(lo);
  bool start_open, end_open;
  int64_t xs = m * side_column(y, below, centre, start_point, start, lo, hi, &start_open);
  int64_t xe = m * side_column(y, below, centre, end_point, end, lo, hi, &end_open);
  if (start_open) xs = first;
  if (end_open) xe = last;
  int pieces = 1;
  int64_t p1a = first, p1b = first, p2a = first, p2b = first;
  if (start_open && end_open) {
    if (start > end) p1a = first, p1b = last;
  } else if (start_open) {
    p1a = first, p1b = xe;
  } else if (end_open) {
    p1a = xs, p1b = last;
  } else if (start <= end) {
    p1a = xs, p1b = xe;
  } else {
    pieces = 2, p1a = first, p1b = xe, p2a = xs, p2b = last;
  }
  if (!below) {
    // Back to columns; the two pieces of the upper half are filled left
    // piece first, as the lower half's are.
    int64_t a1 = -p1b, b1 = -p1a, a2 = -p2b, b2 = -p2a;
    if (pieces == 2)
      p1a = a2, p1b = b2, p2a = a1, p2b = b1;
    else
      p1a = a1, p1b = b1;
  }
  // Empty pieces are skipped: a reversed piece would fill backwards.
  if (p1b > p1a && !gc->fill(gc, int(p1a), y, int(p1b - p1a), h)) return 0;
  if (pieces == 2 && p2b > p2a) return gc->fill(gc, int(p2a), y, int(p2b - p2a), h);
  return 1;
}

// Shared set-up of arcs and pies: 1 whole ellipse, 0 nothing, 2 sector.
static int arc_filler(Graphics *gc, int x, int y, int w, int h, int &start, int &end, Filler &f) {
  int kind = arc_angles(start, end);
  f = Filler{
      gc,    true, Point{x + w / 2, y + h / 2}, arc_edge_point(x, y, w, h, start), arc_edge_point(x, y, w, h, end),
      start, end};
  return kind;
}

int gc_fill_arc(Graphics *gc, int x, int y, int w, int h, int start, int end) {
  normalise(x, y, w, h);
  if (too_large(x, y, w, h)) return 0;
  Filler f;
  int kind = arc_filler(gc, x, y, w, h, start, end, f);
  if (kind == 1) return gc_fill_ellipse(gc, x, y, w, h);
  if (kind == 0 || w == 0 || h == 0) return 1;
  // A thin shape is its rectangle, cut to the sector row by row.
  if (w < 3 || h < 3) return f.fill(x, y, w, h);
  int a = w / 2, b = h / 2;
  Tracer t(a, b);
  int left = x + a, width = w & 1, top = y, bottom = y + h - 1;
  int ok = 1;
  while (t.y > 0) {
    Step s = t.step();
    bool widen = s != Step::y;
    if (s != Step::x) {
      if (width == 0) {
        left -= 1;
        width = 2;
        widen = false;
      }
      if (left < x) {
        width -= x - left;
        left = x;
      }
      if (width > w) width = w;
      if (width > 0 && top + 1 < bottom) {
        ok &= f.fill(left, top, width, 1);
        ok &= f.fill(left, bottom, width, 1);
      }
      top++;
      bottom--;
    }
    if (widen) {
      left--;
      width += 2;
    }
  }
  if (top < bottom)
    ok &= f.fill(x, top, w, bottom - top + 1);
  else if (t.x <= a)
    ok &= f.fill(x, bottom, w, top - bottom + 1);
  return ok;
}

int gc_draw_arc(Graphics *gc, int x, int y, int w, int h, int start, int end) {
  normalise(x, y, w, h);
  if (too_large(x, y, w, h)) return 0;
  Filler f;
  int kind = arc_filler(gc, x, y, w, h, start, end, f);
  if (kind == 1) return gc_draw_ellipse(gc, x, y, w, h);
  if (kind == 0 || w == 0 || h == 0) return 1;
  return fill_ring(f, x, y, w, h, gc->line_width);
}

int gc_draw_round_rect(Graphics *gc, int x, int y, int w, int h) {
  normalise(x, y, w, h);
  if (too_large(x, y, w, h)) return 0;
  int r = std::min(w, h) / 3, d = 2 * r;
  // Without a corner radius the sides would run one row past the bottom.
  if (r == 0) return gc_draw_rect(gc, x, y, w, h);
  int lw = gc->line_width;
  int ok = gc_draw_arc(gc, x, y, d, d, 90, 180);
  ok &= gc->fill(gc, x, y + r + 1, lw, h - 2 * r);
  ok &= gc_draw_arc(gc, x, y + h - d, d, d, 180, 270);
  ok &= gc->fill(gc, x + r, y + h - lw, w - 2 * r, lw);
  ok &= gc_draw_arc(gc, x + w - d, y + h - d, d, d, 270, 360);
  ok &= gc->fill(gc, x + w - lw, y + r + 1, lw, h - 2 * r);
  ok &= gc_draw_arc(gc, x + w - d, y, d, d, 0, 90);
  ok &= gc->fill(gc, x + r, y, w - 2 * r, lw);
  return ok;
}

int gc_fill_round_rect(Graphics *gc, int x, int y, int w, int h) {
  normalise(x, y, w, h);
  if (too_large(x, y, w, h)) return 0;
  int r = std::min(w, h) / 3, d = 2 * r;
  // Without a corner radius the bottom strip would get a negative height.
  if (r == 0) return gc->fill(gc, x, y, w, h);
  int ok = gc->fill(gc, x, y + r + 1, w, h - 2 * r);
  ok &= gc->fill(gc, x + r, y, w - 2 * r, r + 1);
  ok &= gc->fill(gc, x + r, y + h - r + 1, w - 2 * r, r - 1);
  ok &= gc_fill_arc(gc, x, y, d, d, 90, 180);
  ok &= gc_fill_arc(gc, x, y + h - d, d, d, 180, 270);
  ok &= gc_fill_arc(gc, x + w - d, y + h - d, d, d, 270, 360);
  ok &= gc_fill_arc(gc, x + w - d, y, d, d, 0, 90);
  return ok;
}
