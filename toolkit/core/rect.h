// Rectangles and points: pure value functions, no allocation, no failure.
// The point_* helpers are declared here because a point is only ever made
// and tested against rectangles; they are defined in point.cpp.
#pragma once

#include "toolkit/core/types.h"

Rect rect_make(int x, int y, int w, int h);
// inner's size centred in outer (inner.x and inner.y are not used); an odd
// difference leaves the extra pixel right or below.
Rect rect_centre(Rect inner, Rect outer);
// Shrinks by n on every side (grows for a negative n); no clamping.
Rect rect_inset(Rect r, int n);
// 1 when a lies within b, edges may coincide.
int rect_inside(Rect a, Rect b);
// 1 when a and b share at least one pixel (touching edges do not).
int rect_overlap(Rect a, Rect b);
int rect_equal(Rect a, Rect b);
// The common part, or (0, 0, 0, 0) when there is none.
Rect rect_intersect(Rect a, Rect b);
// Negative sizes turned positive, covering the same pixels.
Rect rect_normalise(Rect r);

// Helpers for sums near the ends of the int range. rect_clamp saturates a
// 64-bit value to an int. rect_from_edges makes the Rect of the pixels from left
// up to right and from top up to bottom (exclusive), with every edge held
// within RECT_FAR of 0: no surface reaches that far, and sums of two such
// coordinates cannot overflow.
constexpr int RECT_FAR = (1 << 30) - 1;
int rect_clamp(int64_t v);
Rect rect_from_edges(int64_t left, int64_t top, int64_t right, int64_t bottom);

Point point_make(int x, int y);
int point_equal(Point p, Point q);
int point_in_rect(Point p, Rect r);
