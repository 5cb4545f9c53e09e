// The integer line clipper of the window back end's line slot.
#pragma once

#include "toolkit/core/types.h"

// A segment in normalised form: it runs along its major axis with a minor
// slope between 0 and 1.
struct LineRaster {
  int x0;                 // major coordinate of the start point
  int y0;                 // minor coordinate of the start point (negated when minor_negated)
  unsigned char x_major;  // 1: runs along x; 0: x and y swap roles
  unsigned char minor_negated;
  int dminor;
  int dmajor;
};

void line_setup(Point *p1, Point *p2, LineRaster *raster);
int line_y_at(int major, const LineRaster *raster);
int line_x_at(int minor, const LineRaster *raster);
int line_outcode(Point p, Rect rect);
// Cuts the segment to the rectangle keeping the pixels of the whole
// segment; 1 when a piece is visible (p1, p2 then hold it).
int line_clip(int x, int y, int w, int h, Point *p1, Point *p2);
