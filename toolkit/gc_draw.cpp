// Drawing primitives built on the four slots of a Graphics: every pixel run
// is one fill, tiles are copies, polylines go through the line slot.
#include "toolkit/gc_draw.h"

#include <cstdlib>

#include "toolkit/graphics.h"
#include "toolkit/memory.h"
#include "toolkit/region.h"

int gc_draw_point(Graphics *gc, int x, int y) { return gc->fill(gc, x, y, 1, 1); }

// An outline lw pixels thick made of four fills that go round like a pinwheel, each one side minus
// lw long, so no pixel is painted twice: for w 10, h 6, lw 2 the pieces are top (0,0,8,2), left
// (0,2,2,4), right (8,0,2,4) and bottom (2,4,8,2).
int gc_draw_rect(Graphics *gc, int x, int y, int w, int h) {
  int lw = gc->line_width;
  // A negative size covers the pixels before the corner: x 10 with w -4 becomes x 6 with w 4.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  // When the sides meet or overlap no hole is left, so one fill paints the whole box.
  if (2 * lw >= w || 2 * lw >= h) return gc->fill(gc, x, y, w, h);
  int ok = gc->fill(gc, x, y, w - lw, lw);
  ok &= gc->fill(gc, x, y + lw, lw, h - lw);
  ok &= gc->fill(gc, x + w - lw, y, lw, h - lw);
  ok &= gc->fill(gc, x + lw, y + h - lw, w - lw, lw);
  return ok;
}

// Draws lw nested one-pixel rings, ring i inset by i: the first colour on the top and left, the
// second on the right and bottom, which between them take three corners, leaving the first colour
// only the top-left; the context's colour is put back afterwards.
int gc_draw_frame(Graphics *gc, int x, int y, int w, int h, Colour first, Colour second) {
  if (w == 0 || h == 0) return 1;
  // Negative sizes cover the pixels to the left or above, as for rectangles.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  int lw = gc->line_width;
  Colour saved = gc->colour;
  int ok = 1;
  gc_set_colour(gc, first);
  for (int i = 0; i < lw; i++) {
    ok &= gc->fill(gc, x + i, y + i, w - 2 * i - 1, 1);
    ok &= gc->fill(gc, x + i, y + i + 1, 1, h - 2 * i - 2);
  }
  gc_set_colour(gc, second);
  for (int i = 0; i < lw; i++) {
    ok &= gc->fill(gc, x + w - i - 1, y + i, 1, h - 2 * i);
    ok &= gc->fill(gc, x + i, y + h - i - 1, w - 2 * i - 1, 1);
  }
  gc_set_colour(gc, saved);
  return ok;
}

// Steps tile by tile from the top-left; the last column and row are cut to what is left, so w 10
// with tw 4 copies widths 4, 4 and 2, each from the same source corner (sx, sy).
int gc_tile(Graphics *gc, int x, int y, int w, int h, Graphics *source, int sx, int sy, int tw, int th) {
  // An empty tile covers nothing (and would never advance).
  if (tw < 1 || th < 1) return 1;
  int ok = 1;
  for (int ty = y; ty < y + h; ty += th) {
    int ch = ty + th > y + h ? y + h - ty : th;
    for (int tx = x; tx < x + w; tx += tw) {
      int cw = tx + tw > x + w ? x + w - tx : tw;
      ok &= gc->copy(gc, tx, ty, source, sx, sy, cw, ch);
    }
  }
  return ok;
}

// A null region draws nothing; otherwise there is one fill per rectangle.
int gc_fill_region(Graphics *gc, Region *region) {
  int ok = 1;
  if (!region) return 1;
  for (int i = 0; i < region->count; i++) {
    const Rect &r = region->rects[i];
    ok &= gc->fill(gc, r.x, r.y, r.w, r.h);
  }
  return ok;
}

// Draws the line as axis-aligned runs, one fill per run, each lw thick across the line. For a
// steep line (0,0)-(2,6), q is 3 rows per column and the first and last columns share one run, so
// the columns get 2, 3 and 2 rows, dy + 1 in all.
int gc_draw_line(Graphics *gc, int x1, int y1, int x2, int y2) {
  int lw = gc->line_width;
  int dx = x2 - x1, step = 1;
  if (dx < 0) {
    dx = -dx;
    step = -1;
  }
  int dy = y2 - y1;
  int xs = x1, ys = y1;
  int other_x = x2;
  // The ends are swapped so that y only grows; step then gives the x direction seen from the upper
  // end.
  if (dy < 0) {
    xs = x2;
    ys = y2;
    other_x = x1;
    step = -step;
    dy = -dy;
  }
  if (dx == 0) return gc->fill(gc, xs, ys, lw, dy + 1);
  if (dy == 0) return gc->fill(gc, xs < other_x ? xs : other_x, ys, dx + 1, lw);
  int ok = 1;
  if (dx == dy) {
    for (int k = 0; k <= dx; k++) ok &= gc->fill(gc, xs + k * step, ys + k, lw, 1);
    return ok;
  }
  if (dx < dy) {
    int q = dy / dx, r = dy % dx;
    int up = 2 * r, down = 2 * dx, error = r - 2 * dx;
    int last = q / 2 + 1, first = last;
    // With no remainder and an even q the two half runs would add up to one row too many, so the
    // first loses one: (0,0)-(2,4) gives 1, 2 and 2 rows.
    if (up == 0 && q % 2 == 0) first = q / 2;
    if (q % 2) error += dx;
    ok &= gc->fill(gc, xs, ys, lw, first);
    int x = xs + step, y = ys + first;
    // Each of the dx - 1 middle columns takes q rows, or q + 1 when the error passes zero.
    for (int k = 0; k < dx - 1; k++) {
      int run = q;
      error += up;
      if (error > 0) {
        run++;
        error -= down;
      }
      ok &= gc->fill(gc, x, y, lw, run);
      x += step;
      y += run;
    }
    ok &= gc->fill(gc, x, y, lw, last);
    return ok;
  }
  // For a leftward shallow line x is kept one past the right end of the next run and each run is
  // placed to its left, so the first run ends on the starting pixel.
  if (step < 0) xs += 1;
  int q = dx / dy, r = dx % dy;
  int up = 2 * r, down = 2 * dy, error = r - 2 * dy;
  int last = q / 2 + 1, first = last;
  if (up == 0 && q % 2 == 0) first = q / 2;
  if (q % 2) error += dy;
  int x;
  if (step > 0) {
    ok &= gc->fill(gc, xs, ys, first, lw);
    x = xs + first;
  } else {
    x = xs - first;
    ok &= gc->fill(gc, x, ys, first, lw);
  }
  int y = ys + 1;
  for (int k = 0; k < dy - 1; k++) {
    int run = q;
    error += up;
    if (error > 0) {
      run++;
      error -= down;
    }
    if (step > 0) {
      ok &= gc->fill(gc, x, y, run, lw);
      x += run;
    } else {
      x -= run;
      ok &= gc->fill(gc, x, y, run, lw);
    }
    y++;
  }
  if (step < 0) x -= last;
  ok &= gc->fill(gc, x, y, last, lw);
  return ok;
}

// Consecutive points are joined through the line slot; fewer than two points draw nothing, and a
// shared point is drawn by both segments that meet there.
int gc_draw_polyline(Graphics *gc, const Point *points, int count) {
  int ok = 1;
  for (int i = 0; i + 1 < count; i++) ok &= gc->line(gc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  return ok;
}

int gc_draw_polygon(Graphics *gc, const Point *points, int count) {
  // A single point gives one line from the point to itself.
  if (count < 1) return 1;
  int ok = gc_draw_polyline(gc, points, count);
  ok &= gc->line(gc, points[count - 1].x, points[count - 1].y, points[0].x, points[0].y);
  return ok;
}

static int sign(int v) { return v > 0 ? 1 : v < 0 ? -1 : 0; }

// True when the y direction of the edges changes at most twice round the polygon, one way down and
// one way up. The starting direction comes from the closing edge, or else the first edge that is
// not flat, so the wrap is counted; three or fewer points, or only flat edges, give true.
int polygon_is_monotone(const Point *points, int count) {
  if (count <= 3) return 1;
  int previous = sign(points[count - 1].y - points[0].y);
  int i = 0;
  while (previous == 0 && i < count - 1) {
    previous = sign(points[i].y - points[i + 1].y);
    i++;
  }
  if (i == count - 1) return 1;
  int reversals = 0;
  for (; i <= count - 2; i++) {
    int s = sign(points[i].y - points[i + 1].y);
    if (s != 0 && s != previous) {
      if (++reversals > 2) return 0;
      previous = s;
    }
  }
  return 1;
}

// Writes one x per scan line of the edge, y1 included and y2 not, into x_start or x_end of
// consecutive spans and returns the span after the last one written; skip_first leaves out the row
// at y1, and an edge that does not go down writes nothing.
Span *polygon_scan_edge(int x1, int y1, int x2, int y2, int set_start, int skip_first, Span *cursor) {
  int height = y2 - y1;
  if (height <= 0) return cursor;
  int direction = x2 > x1 ? 1 : -1;
  int width = abs(x2 - x1);
  int lines = height - (skip_first ? 1 : 0);
  int x = x1;
  auto store = [&](int v) {
    if (set_start)
      cursor->x_start = v;
    else
      cursor->x_end = v;
    cursor++;
  };
  if (width == 0) {
    for (int k = 0; k < lines; k++) store(x1);
    return cursor;
  }
  if (width == height) {
    if (skip_first) x += direction;
    for (int k = 0; k < lines; k++) {
      store(x);
      x += direction;
    }
    return cursor;
  }
  // Rightward edges start the error at 0 and leftward ones at 1 - height. For (0,0)-(2,4) the
  // stored x are 0, 1, 1 and 2: the error gains 2 per row and x moves on when the error passes 0.
  int error = x2 >= x1 ? 0 : 1 - height;
  if (height > width) {
    auto advance = [&]() {
      error += width;
      if (error > 0) {
        x += direction;
        error -= height;
      }
    };
    if (skip_first) advance();
    for (int k = 0; k < lines; k++) {
      store(x);
      advance();
    }
    return cursor;
  }
  // A shallow edge moves width / height pixels every row, and one more when the remainder carried
  // in the error passes zero.
  int whole = (width / height) * direction, rest = width % height;
  auto advance = [&]() {
    x += whole;
    error += rest;
    if (error > 0) {
      x += direction;
      error -= height;
    }
  };
  if (skip_first) advance();
  for (int k = 0; k < lines; k++) {
    store(x);
    advance();
  }
  return cursor;
}

// Row k lies at first_y + k, from x_start up to but not including x_end.
int gc_fill_span_list(Graphics *gc, const SpanList *list) {
  int ok = 1;
  for (int k = 0; k < list->lines; k++) {
    const Span &s = list->spans[k];
    ok &= gc->fill(gc, s.x_start, list->first_y + k, s.x_end - s.x_start, 1);
  }
  return ok;
}

// Fills from the highest to the lowest vertex, the lowest row left out. Pass 0 walks the vertices
// backwards from the top writing x_start, and pass 1 walks them forwards writing x_end, so each
// row's span lies between the two chains.
int gc_fill_monotone_polygon(Graphics *gc, const Point *points, int count) {
  if (count == 0) return 1;
  int top = 0, bottom = 0;
  // Ties keep the first vertex found; a polygon with no height fills nothing.
  for (int i = 1; i < count; i++) {
    if (points[i].y < points[top].y)
      top = i;
    else if (points[i].y > points[bottom].y)
      bottom = i;
  }
  int lines = points[bottom].y - points[top].y;
  if (lines <= 0) return 1;
  Span *spans = static_cast<Span *>(app_alloc(int(sizeof(Span)) * lines));
  if (!spans) return 0;
  for (int k = 0; k < lines; k++) spans[k] = Span{0, 0};
  // Each chain is monotone in y, so its edges add up to exactly `lines`
  // spans; an edge that would pass the end is not scanned.
  for (int pass = 0; pass < 2; pass++) {
    Span *cursor = spans;
    int i = top;
    int guard = count;
    while (i != bottom && guard-- > 0) {
      int j = pass == 0 ? (i == 0 ? count - 1 : i - 1) : (i == count - 1 ? 0 : i + 1);
      int height = points[j].y - points[i].y;
      if (height > 0 && cursor + height <= spans + lines)
        cursor = polygon_scan_edge(points[i].x, points[i].y, points[j].x, points[j].y, pass == 0, 0, cursor);
      i = j;
    }
  }
  SpanList list{points[top].y, lines, spans};
  int ok = gc_fill_span_list(gc, &list);
  app_free(spans);
  return ok;
}

// Makes one record per edge that is not horizontal, the edge from the previous vertex to each
// vertex, turned to run downwards and linked into a list sorted by start_y then x; records needs
// count slots. A steep edge has whole_step 0 and moves one pixel whenever its error passes zero.
PolygonEdge *polygon_build_edge_table(const Point *points, int count, PolygonEdge *records) {
  PolygonEdge *table = nullptr;
  int used = 0;
  for (int i = 0; i < count; i++) {
    Point a = points[i], b = points[i == 0 ? count - 1 : i - 1];
    if (a.y > b.y) {
      Point t = a;
      a = b;
      b = t;
    }
    int height = b.y - a.y;
    if (height == 0) continue;
    PolygonEdge *e = &records[used++];
    int width = abs(b.x - a.x);
    e->direction = b.x - a.x > 0 ? 1 : -1;
    e->x = a.x;
    e->start_y = a.y;
    e->lines_left = height;
    e->error_down = height;
    e->error = b.x >= a.x ? 0 : 1 - height;
    if (height >= width) {
      e->whole_step = 0;
      e->error_up = width;
    } else {
      e->whole_step = (width / height) * e->direction;
      e->error_up = width % height;
    }
    PolygonEdge **link = &table;
    // The new edge goes in before the first linked edge that is not less than it, so it goes ahead
    // of an equal one.
    while (*link && !((*link)->start_y > e->start_y || ((*link)->start_y == e->start_y && (*link)->x >= e->x)))
      link = &(*link)->next;
    e->next = *link;
    *link = e;
  }
  return table;
}

// Moves the table's edges that start at row y into the active list in x order; they come in rising
// x, so each search goes on from the edge inserted last.
void active_edges_add(PolygonEdge **table, PolygonEdge **active, int y) {
  PolygonEdge **link = active;
  while (*table && (*table)->start_y == y) {
    PolygonEdge *e = *table;
    *table = e->next;
    while (*link && (*link)->x < e->x) link = &(*link)->next;
    e->next = *link;
    *link = e;
    link = &e->next;
  }
}

// Fills between the first and second active edges, the third and fourth, and so on; a lone edge at
// the end fills nothing, and a failed fill stops at once with 0.
int gc_fill_active_spans(Graphics *gc, PolygonEdge *active, int y) {
  for (PolygonEdge *e = active; e && e->next; e = e->next->next)
    if (!gc->fill(gc, e->x, y, e->next->x - e->x, 1)) return 0;
  return 1;
}

// Each edge counts down its rows and is unlinked after its last one, which leaves the bottom row
// out as in the monotone path; the other edges step to the next row's x.
void active_edges_advance(PolygonEdge **active) {
  PolygonEdge **link = active;
  while (*link) {
    PolygonEdge *e = *link;
    if (--e->lines_left == 0) {
      *link = e->next;
      continue;
    }
    e->x += e->whole_step;
    e->error += e->error_up;
    if (e->error > 0) {
      e->x += e->direction;
      e->error -= e->error_down;
    }
    link = &e->next;
  }
}

// Edges may cross while stepping, so neighbours are swapped until a pass makes no swap, which puts
// the active list back in x order.
void active_edges_sort(PolygonEdge **active) {
  bool swapped = true;
  while (swapped) {
    swapped = false;
    PolygonEdge **link = active;
    while (*link && (*link)->next) {
      PolygonEdge *a = *link, *b = a->next;
      if (a->x > b->x) {
        a->next = b->next;
        b->next = a;
        *link = b;
        swapped = true;
      }
      link = &(*link)->next;
    }
  }
}

int gc_fill_polygon(Graphics *gc, const Point *points, int count) {
  if (polygon_is_monotone(points, count)) return gc_fill_monotone_polygon(gc, points, count);
  // Zeroed records, one slot per edge, released together at the end.
  PolygonEdge *records = static_cast<PolygonEdge *>(app_calloc(int(sizeof(PolygonEdge)) * count));
  if (!records) return 0;
  PolygonEdge *table = polygon_build_edge_table(points, count, records);
  PolygonEdge *active = nullptr;
  // Rows run from the first edge's start until both lists are empty; with no edges nothing is
  // drawn.
  int y = table ? table->start_y : 0;
  while (table || active) {
    active_edges_add(&table, &active, y);
    if (!gc_fill_active_spans(gc, active, y)) {
      app_free(records);
      return 0;
    }
    active_edges_advance(&active);
    active_edges_sort(&active);
    y++;
  }
  app_free(records);
  return 1;
}
