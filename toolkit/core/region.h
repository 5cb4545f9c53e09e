// Regions: sets of pixels stored as y-x banded rectangles. Rectangles come
// in bands (same y and height), bands sorted top to bottom without overlap,
// rectangles in a band sorted left to right without overlap; touching bands
// with identical rectangles are merged. Every set operation walks both
// operands band by band in one routine, and the output may be either input.
#pragma once

#include "toolkit/core/types.h"

struct Region {
  Rect bounds;   // smallest rectangle holding every rectangle; 0s when empty
  int capacity;  // rectangles the array can hold, at least 1
  int count;     // rectangles in use
  Rect *rects;   // owned
};

// Empty region; NULL when memory runs out.
Region *region_new();
// A region of one rectangle; a width or height of 0 or less gives an empty
// region.
Region *region_new_rect(int x, int y, int w, int h);
void region_free(Region *region);
// A new equal region, or NULL.
Region *region_dup(Region *region);
// 1, or 0 when the destination's array cannot grow (destination unchanged).
int region_copy(Region *destination, Region *source);
Rect region_bounds(Region *region);
void region_offset(Region *region, int dx, int dy);
void region_update_bounds(Region *region);

// Set operations: 1 on success, 0 when memory ran out (out is then
// incomplete). out may be a or b.
int region_union(Region *a, Region *b, Region *out);
// Rectangles with a width or height of 0 or less add nothing.
int region_union_rect(Region *region, int x, int y, int w, int h, Region *out);
int region_intersect(Region *a, Region *b, Region *out);
// Rectangles with a width or height of 0 or less give an empty out.
int region_intersect_rect(Region *region, int x, int y, int w, int h, Region *out);
// a minus b.
int region_subtract(Region *a, Region *b, Region *out);
// (a minus b) union (b minus a).
int region_xor(Region *a, Region *b, Region *out);

int region_is_empty(Region *region);
// Same count, bounds and rectangles in the same order.
int region_equal(Region *a, Region *b);
int region_contains_point(int x, int y, Region *region);
// 1 wholly inside, -1 partly, 0 not at all.
int region_rect_in(int x, int y, int w, int h, Region *region);
int region_contains_rect(int x, int y, int w, int h, Region *region);
