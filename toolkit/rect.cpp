// Rectangles and points (see rect.h). The point helpers share this module
// because they exist only to be combined with rectangles.
#include "toolkit/rect.h"

Rect rect_make(int x, int y, int w, int h) { return Rect{x, y, w, h}; }

// Integer division truncates, so an odd leftover goes to the right or bottom. For example, a 10x4
// inner in {0,0,31,10} lands at x 10, y 3.
Rect rect_centre(Rect inner, Rect outer) {
  return Rect{outer.x + (outer.w - inner.w) / 2, outer.y + (outer.h - inner.h) / 2, inner.w, inner.h};
}

Rect rect_inset(Rect r, int n) { return Rect{r.x + n, r.y + n, r.w - 2 * n, r.h - 2 * n}; }

// Shared edges still count as inside.
int rect_inside(Rect a, Rect b) {
  return a.x >= b.x && a.y >= b.y && a.x + a.w <= b.x + b.w && a.y + a.h <= b.y + b.h;
}

// Edges are half-open, so rectangles that only touch, or have zero size, do not overlap.
int rect_overlap(Rect a, Rect b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

int rect_equal(Rect a, Rect b) { return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h; }

// For example, {0,0,10,10} and {5,5,10,10} give {5,5,5,5}.
Rect rect_intersect(Rect a, Rect b) {
  if (!rect_overlap(a, b)) return Rect{0, 0, 0, 0};
  Rect r = a;
  if (a.x < b.x) {
    r.w = a.w - (b.x - a.x);
    r.x = b.x;
  }
  if (a.y < b.y) {
    r.h = a.h - (b.y - a.y);
    r.y = b.y;
  }
  if (r.x + r.w > b.x + b.w) r.w = b.x + b.w - r.x;
  if (r.y + r.h > b.y + b.h) r.h = b.y + b.h - r.y;
  return r;
}

// For example, {10,0,-4,3} becomes {6,0,4,3}.
Rect rect_normalise(Rect r) {
  if (r.w < 0) {
    r.x += r.w;
    r.w = -r.w;
  }
  if (r.h < 0) {
    r.y += r.h;
    r.h = -r.h;
  }
  return r;
}

Point point_make(int x, int y) { return Point{x, y}; }

int point_equal(Point p, Point q) { return p.x == q.x && p.y == q.y; }

// The right and bottom edges are excluded.
int point_in_rect(Point p, Rect r) {
  return r.x <= p.x && p.x < r.x + r.w && r.y <= p.y && p.y < r.y + r.h;
}
