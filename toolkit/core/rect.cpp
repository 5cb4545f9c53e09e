// Rectangles and points (see rect.h). The point helpers share this module
// because they exist only to be combined with rectangles. Edges are worked
// out in 64 bits, so rectangles near the ends of the int range compare and
// clip correctly instead of overflowing.
#include "toolkit/core/rect.h"

#include <climits>

int rect_clamp(int64_t v) { return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v); }

static int64_t right_of(Rect r) { return int64_t(r.x) + r.w; }
static int64_t bottom_of(Rect r) { return int64_t(r.y) + r.h; }

Rect rect_from_edges(int64_t left, int64_t top, int64_t right, int64_t bottom) {
  auto hold = [](int64_t v) { return v > RECT_FAR ? RECT_FAR : v < -RECT_FAR ? -RECT_FAR : v; };
  left = hold(left);
  top = hold(top);
  right = hold(right);
  bottom = hold(bottom);
  return Rect{int(left), int(top), int(right - left), int(bottom - top)};
}

Rect rect_make(int x, int y, int w, int h) { return Rect{x, y, w, h}; }

Rect rect_centre(Rect inner, Rect outer) {
  int64_t x = outer.x + (int64_t(outer.w) - inner.w) / 2;
  int64_t y = outer.y + (int64_t(outer.h) - inner.h) / 2;
  return Rect{rect_clamp(x), rect_clamp(y), inner.w, inner.h};
}

Rect rect_inset(Rect r, int n) {
  return Rect{rect_clamp(int64_t(r.x) + n), rect_clamp(int64_t(r.y) + n), rect_clamp(r.w - 2 * int64_t(n)),
              rect_clamp(r.h - 2 * int64_t(n))};
}

int rect_inside(Rect a, Rect b) {
  return a.x >= b.x && a.y >= b.y && right_of(a) <= right_of(b) && bottom_of(a) <= bottom_of(b);
}

int rect_overlap(Rect a, Rect b) {
  return a.x < right_of(b) && b.x < right_of(a) && a.y < bottom_of(b) && b.y < bottom_of(a);
}

int rect_equal(Rect a, Rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

Rect rect_intersect(Rect a, Rect b) {
  if (!rect_overlap(a, b)) return Rect{0, 0, 0, 0};
  // The common part is never wider or taller than either rectangle, so its
  // sizes fit in an int.
  int64_t left = a.x > b.x ? a.x : b.x, top = a.y > b.y ? a.y : b.y;
  int64_t right = right_of(a) < right_of(b) ? right_of(a) : right_of(b);
  int64_t bottom = bottom_of(a) < bottom_of(b) ? bottom_of(a) : bottom_of(b);
  return Rect{int(left), int(top), int(right - left), int(bottom - top)};
}

Rect rect_normalise(Rect r) {
  // A size that cannot be turned round or an origin that would pass INT_MIN
  // is cut to what an int holds.
  if (r.w < 0) {
    int64_t left = int64_t(r.x) + r.w;
    if (left < INT_MIN) left = INT_MIN;
    r.w = rect_clamp(int64_t(r.x) - left);
    r.x = int(left);
  }
  if (r.h < 0) {
    int64_t top = int64_t(r.y) + r.h;
    if (top < INT_MIN) top = INT_MIN;
    r.h = rect_clamp(int64_t(r.y) - top);
    r.y = int(top);
  }
  return r;
}
