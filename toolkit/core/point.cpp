// Points (declared in rect.h, beside the rectangles they are tested against).
#include "toolkit/core/rect.h"

#include <cstdint>

Point point_make(int x, int y) { return Point{x, y}; }

int point_equal(Point p, Point q) { return p.x == q.x && p.y == q.y; }

int point_in_rect(Point p, Rect r) {
  return r.x <= p.x && p.x < int64_t(r.x) + r.w && r.y <= p.y && p.y < int64_t(r.y) + r.h;
}
