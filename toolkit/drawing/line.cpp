// The integer line clipper of the window back end's line slot: a segment
// cut to a rectangle keeps exactly the pixels the whole segment has there.
// All in 64-bit intermediates so that long segments (and the far
// coordinates of captured drags) cannot overflow.
#include "toolkit/drawing/line.h"

#include <cstdint>
#include <cstdlib>

#include "toolkit/drawing/div.h"

static int64_t y_at(int64_t m, const LineRaster *L) {
  int64_t v = div_floor64(int64_t(L->dmajor) + 2 * (m - L->x0) * int64_t(L->dminor), 2 * int64_t(L->dmajor)) + L->y0;
  return L->minor_negated ? -v : v;
}

int line_y_at(int major, const LineRaster *raster) { return div_saturate(y_at(major, raster)); }

int line_x_at(int minor, const LineRaster *L) {
  int64_t k = L->minor_negated ? -int64_t(minor) : minor;
  int64_t m = div_ceil64(2 * int64_t(L->dmajor) * (k - L->y0) - L->dminor, 2 * int64_t(L->dminor)) + L->x0;
  if (L->dminor != 0)
    while (y_at(m - 1, L) == minor) m--;
  return div_saturate(m);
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
