// Drawing primitives made only of the four slots of a Graphics: points,
// rectangles, 3-D frames, tiles, regions, thick lines, polylines, polygons
// and the even-odd polygon fill. Each returns 1 when every slot call it
// made returned 1, else 0.
#pragma once

#include "toolkit/core/types.h"

struct Graphics;
struct Region;

int gc_draw_point(Graphics *gc, int x, int y);
int gc_draw_rect(Graphics *gc, int x, int y, int w, int h);
int gc_draw_frame(Graphics *gc, int x, int y, int w, int h, Colour first, Colour second);
int gc_tile(Graphics *gc, int x, int y, int w, int h, Graphics *source, int sx, int sy, int tw, int th);
int gc_fill_region(Graphics *gc, Region *region);
int gc_draw_line(Graphics *gc, int x1, int y1, int x2, int y2);
int gc_draw_polyline(Graphics *gc, const Point *points, int count);
int gc_draw_polygon(Graphics *gc, const Point *points, int count);
int gc_fill_polygon(Graphics *gc, const Point *points, int count);

// Steps of the polygon fill.
struct Span {
  int x_start;
  int x_end;
};
struct SpanList {
  int first_y;
  int lines;
  Span *spans;
};
struct PolygonEdge {
  PolygonEdge *next;
  int x;
  int start_y;
  int whole_step;
  int direction;
  int error;
  int error_up;
  int error_down;
  int lines_left;
};
// Polygons the fill refuses (result 0, nothing drawn): more points, more
// scan lines from top to bottom, or more columns from left to right than
// these. No surface is that large, the span and edge tables stay within
// memory, and the edge arithmetic stays within an int.
constexpr int POLYGON_MAX_POINTS = 1 << 22;
constexpr int POLYGON_MAX_LINES = 1 << 22;
constexpr int POLYGON_MAX_WIDTH = 1 << 30;
// 1 when the polygon is within the limits above.
int polygon_fits(const Point *points, int count);
int polygon_is_monotone(const Point *points, int count);
int gc_fill_monotone_polygon(Graphics *gc, const Point *points, int count);
// Stores the edge's x per line into x_start (set_start) or x_end of
// successive spans; returns the cursor after the last span written.
Span *polygon_scan_edge(int x1, int y1, int x2, int y2, int set_start, int skip_first, Span *cursor);
int gc_fill_span_list(Graphics *gc, const SpanList *list);
PolygonEdge *polygon_build_edge_table(const Point *points, int count, PolygonEdge *records);
void active_edges_add(PolygonEdge **table, PolygonEdge **active, int y);
int gc_fill_active_spans(Graphics *gc, PolygonEdge *active, int y);
void active_edges_advance(PolygonEdge **active);
void active_edges_sort(PolygonEdge **active);
