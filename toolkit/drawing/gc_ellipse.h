// Ellipses, elliptical arcs, pies and rounded rectangles inside a bounding
// rectangle, drawn only through the fill slot of a Graphics with its colour
// and line width. Angles are whole degrees, 0 pointing right and 90 up; an
// arc runs counter-clockwise from its start angle to its end angle. Each
// drawing function returns 1 when every fill returned 1, else 0.
#pragma once

#include "toolkit/core/types.h"

struct Graphics;

// Largest width or height drawn; larger shapes draw nothing and give 0, so
// that the integer tracing cannot overflow.
constexpr int ELLIPSE_MAX_SIDE = 1 << 20;

int gc_fill_ellipse(Graphics *gc, int x, int y, int w, int h);
// The outline, line-width pixels thick, inside the rectangle.
int gc_draw_ellipse(Graphics *gc, int x, int y, int w, int h);
// The pie (sector) from start to end.
int gc_fill_arc(Graphics *gc, int x, int y, int w, int h, int start, int end);
// The outline's arc from start to end.
int gc_draw_arc(Graphics *gc, int x, int y, int w, int h, int start, int end);
int gc_draw_round_rect(Graphics *gc, int x, int y, int w, int h);
int gc_fill_round_rect(Graphics *gc, int x, int y, int w, int h);
// The point where the ray at the angle from the rectangle's centre meets
// the line of the side it points to.
Point arc_edge_point(int x, int y, int w, int h, int angle);
// Fills the part of the span (columns x to x + w, rows y to y + h - 1) that
// lies in the sector between the rays from the centre through the start and
// end edge points; start and end are angles in 0-359.
int gc_fill_arc_span(Graphics *gc, int x, int y, int w, int h, Point centre, Point start_point, Point end_point,
                     int start, int end);
