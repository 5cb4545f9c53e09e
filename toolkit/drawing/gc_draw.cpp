// Drawing primitives built on the four slots of a Graphics: every pixel run
// is one fill, tiles are copies, polylines go through the line slot.
#include "toolkit/drawing/gc_draw.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"
#include "toolkit/images/image_scale.h"

// Fills, worked out in 64 bits: sizes that stay within RECT_FAR of 0 go
// to the slot as they are; larger ones are normalised and held to that
// range, which no surface reaches.
static int fill64(Graphics *gc, int64_t x, int64_t y, int64_t w, int64_t h) {
  auto near = [](int64_t v) { return v >= -RECT_FAR && v <= RECT_FAR; };
  if (near(x) && near(y) && near(x + w) && near(y + h)) return gc->fill(gc, int(x), int(y), int(w), int(h));
  Rect r = rect_from_edges(w < 0 ? x + w : x, h < 0 ? y + h : y, w < 0 ? x : x + w, h < 0 ? y : y + h);
  return gc->fill(gc, r.x, r.y, r.w, r.h);
}

int gc_draw_point(Graphics *gc, int x, int y) { return gc->fill(gc, x, y, 1, 1); }

int gc_draw_rect(Graphics *gc, int x0, int y0, int w0, int h0) {
  int64_t lw = gc->line_width, x = x0, y = y0, w = w0, h = h0;
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  if (2 * lw >= w || 2 * lw >= h) return fill64(gc, x, y, w, h);
  int ok = fill64(gc, x, y, w - lw, lw);
  ok &= fill64(gc, x, y + lw, lw, h - lw);
  ok &= fill64(gc, x + w - lw, y, lw, h - lw);
  ok &= fill64(gc, x + lw, y + h - lw, w - lw, lw);
  return ok;
}

int gc_draw_frame(Graphics *gc, int x0, int y0, int w0, int h0, Colour first, Colour second) {
  if (w0 == 0 || h0 == 0) return 1;
  int64_t x = x0, y = y0, w = w0, h = h0;
  // Negative sizes cover the pixels to the left or above, as for rectangles.
  if (w < 0) {
    x += w;
    w = -w;
  }
  if (h < 0) {
    y += h;
    h = -h;
  }
  // Rings past the middle would draw outside the frame: a huge line width
  // stops at the rings that fit.
  int64_t lw = gc->line_width, most = ((w < h ? w : h) + 1) / 2;
  if (lw > most) lw = most;
  // Ring i draws columns x + i and x + w - 1 - i and rows y + i and
  // y + h - 1 - i, so only the rings whose i puts one of them in the
  // visible bounds can show: four stretches of i, each no longer than the
  // bounds.
  Rect v = gc_visible_bounds(gc);
  int64_t vr = int64_t(v.x) + v.w, vb = int64_t(v.y) + v.h;
  std::pair<int64_t, int64_t> spans[4] = {
      {v.x - x, vr - x}, {x + w - vr, x + w - v.x}, {v.y - y, vb - y}, {y + h - vb, y + h - v.y}};
  for (auto &sp : spans) {
    sp.first = std::max<int64_t>(sp.first, 0);
    sp.second = std::min(sp.second, lw);
  }
  std::sort(spans, spans + 4);
  Colour saved = gc->colour;
  int ok = 1;
  for (int pass = 0; pass < 2; pass++) {
    gc_set_colour(gc, pass == 0 ? first : second);
    int64_t done = 0;  // rings below this are drawn
    for (auto &sp : spans) {
      for (int64_t i = std::max(sp.first, done); i < sp.second; i++) {
        if (pass == 0) {
          ok &= fill64(gc, x + i, y + i, w - 2 * i - 1, 1);
          ok &= fill64(gc, x + i, y + i + 1, 1, h - 2 * i - 2);
        } else {
          ok &= fill64(gc, x + w - i - 1, y + i, 1, h - 2 * i);
          ok &= fill64(gc, x + i, y + h - i - 1, w - 2 * i - 1, 1);
        }
      }
      done = std::max(done, sp.second);
    }
  }
  gc_set_colour(gc, saved);
  return ok;
}

int gc_tile(Graphics *gc, int x, int y, int w, int h, Graphics *source, int sx, int sy, int tw, int th) {
  // An empty tile covers nothing (and would never advance).
  if (tw < 1 || th < 1) return 1;
  // Only the tiles that reach the visible bounds are copied, so the cost
  // follows what is drawn, not the size of the area.
  Rect v = gc_visible_bounds(gc);
  int64_t right = int64_t(x) + w, bottom = int64_t(y) + h;
  int64_t last_x = right < int64_t(v.x) + v.w ? right : int64_t(v.x) + v.w;
  int64_t last_y = bottom < int64_t(v.y) + v.h ? bottom : int64_t(v.y) + v.h;
  int64_t first_x = x, first_y = y;
  if (v.x > first_x) first_x += (v.x - first_x) / tw * tw;
  if (v.y > first_y) first_y += (v.y - first_y) / th * th;
  int ok = 1;
  for (int64_t ty = first_y; ty < last_y; ty += th) {
    int64_t ch = ty + th > bottom ? bottom - ty : th;
    for (int64_t tx = first_x; tx < last_x; tx += tw) {
      int64_t cw = tx + tw > right ? right - tx : tw;
      ok &= gc->copy(gc, int(tx), int(ty), source, sx, sy, int(cw), int(ch));
    }
  }
  return ok;
}

int gc_fill_region(Graphics *gc, Region *region) {
  int ok = 1;
  if (!region) return 1;
  for (int i = 0; i < region->count; i++) {
    const Rect &r = region->rects[i];
    ok &= gc->fill(gc, r.x, r.y, r.w, r.h);
  }
  return ok;
}

// The run-slice line of a segment whose major extent is d_major (at least
// the minor extent d_minor, which is at least 1): run k (0 .. d_minor) of
// the segment covers the major offsets P(k) up to P(k + 1). The first and
// last runs are half runs; the middle ones take q = d_major / d_minor
// pixels, plus one where the error term of the stepping form goes positive,
// which after i steps has happened ceil((e0 + 2 r i) / (2 d_minor)) times.
// Working it out directly lets a line start at its first visible run.
struct LineRuns {
  int64_t q, r, first, last, e0, d_minor;
};

static LineRuns line_runs(int64_t d_major, int64_t d_minor) {
  LineRuns L;
  L.d_minor = d_minor;
  L.q = d_major / d_minor;
  L.r = d_major % d_minor;
  L.last = L.q / 2 + 1;
  L.first = L.last;
  if (L.r == 0 && L.q % 2 == 0) L.first = L.q / 2;
  L.e0 = L.r - 2 * d_minor + (L.q % 2 ? d_minor : 0);
  return L;
}

// Offset of the start of run k, for 0 <= k <= d_minor + 1.
static int64_t run_start(const LineRuns &L, int64_t k) {
  if (k == 0) return 0;
  if (k == L.d_minor + 1) return run_start(L, L.d_minor) + L.last;
  int64_t i = k - 1;
  __int128 v = __int128(L.e0) + __int128(2 * L.r) * i;
  __int128 d = 2 * L.d_minor;
  __int128 extra = v > 0 ? (v + d - 1) / d : 0;
  return L.first + i * L.q + int64_t(extra);
}

// Narrows [*lo, *hi] to the runs k that meet the offsets between a and b
// (exclusive): P(k + 1) > a and P(k) < b. P grows with k, so both ends are
// found by bisection.
static void runs_meeting(const LineRuns &L, int64_t a, int64_t b, int64_t *lo, int64_t *hi) {
  int64_t l = *lo, h = *hi + 1;  // first k with P(k + 1) > a
  while (l < h) {
    int64_t m = l + (h - l) / 2;
    if (run_start(L, m + 1) > a)
      h = m;
    else
      l = m + 1;
  }
  int64_t first = l;
  l = *lo - 1;
  h = *hi;  // last k with P(k) < b
  while (l < h) {
    int64_t m = h - (h - l) / 2;
    if (run_start(L, m) < b)
      l = m;
    else
      h = m - 1;
  }
  *lo = first;
  *hi = l;
}

int gc_draw_line(Graphics *gc, int x1, int y1, int x2, int y2) {
  int64_t lw = gc->line_width;
  int64_t dx = int64_t(x2) - x1, step = 1;
  if (dx < 0) {
    dx = -dx;
    step = -1;
  }
  int64_t dy = int64_t(y2) - y1;
  int64_t xs = x1, ys = y1, other_x = x2;
  if (dy < 0) {
    xs = x2;
    ys = y2;
    other_x = x1;
    step = -step;
    dy = -dy;
  }
  if (dx == 0) return fill64(gc, xs, ys, lw, dy + 1);
  if (dy == 0) return fill64(gc, xs < other_x ? xs : other_x, ys, dx + 1, lw);
  // Only the runs that can reach the visible bounds are drawn: rows of a
  // shallow line, columns of a steep one. The thickness grows down or right.
  Rect v = gc_visible_bounds(gc);
  int64_t grow = lw > 1 ? lw - 1 : 0;
  int ok = 1;
  if (dx == dy) {
    int64_t k0 = int64_t(v.y) - ys, k1 = int64_t(v.y) + v.h - 1 - ys;
    if (step > 0) {
      k0 = std::max(k0, int64_t(v.x) - grow - xs);
      k1 = std::min(k1, int64_t(v.x) + v.w - 1 - xs);
    } else {
      k0 = std::max(k0, xs - (int64_t(v.x) + v.w - 1));
      k1 = std::min(k1, xs - int64_t(v.x) + grow);
    }
    for (int64_t k = std::max<int64_t>(k0, 0); k <= std::min(k1, dx); k++)
      ok &= fill64(gc, xs + k * step, ys + k, lw, 1);
    return ok;
  }
  if (dx < dy) {
    // Steep: run k is column xs + k * step, rows ys + P(k) up to ys + P(k + 1).
    LineRuns L = line_runs(dy, dx);
    int64_t k0, k1;
    if (step > 0) {
      k0 = int64_t(v.x) - grow - xs;
      k1 = int64_t(v.x) + v.w - 1 - xs;
    } else {
      k0 = xs - (int64_t(v.x) + v.w - 1);
      k1 = xs - int64_t(v.x) + grow;
    }
    k0 = std::max<int64_t>(k0, 0);
    k1 = std::min(k1, dx);
    runs_meeting(L, int64_t(v.y) - ys, int64_t(v.y) + v.h - ys, &k0, &k1);
    for (int64_t k = k0; k <= k1; k++) {
      int64_t a = run_start(L, k), b = run_start(L, k + 1);
      ok &= fill64(gc, xs + k * step, ys + a, lw, b - a);
    }
    return ok;
  }
  // Shallow: run k is row ys + k; right of xs when step is +1, left of
  // xs + 1 when it is -1.
  LineRuns L = line_runs(dx, dy);
  if (step < 0) xs += 1;
  int64_t k0 = std::max<int64_t>(int64_t(v.y) - grow - ys, 0), k1 = std::min(int64_t(v.y) + v.h - 1 - ys, dy);
  if (step > 0)
    runs_meeting(L, int64_t(v.x) - xs, int64_t(v.x) + v.w - xs, &k0, &k1);
  else
    runs_meeting(L, xs - (int64_t(v.x) + v.w), xs - int64_t(v.x), &k0, &k1);
  for (int64_t k = k0; k <= k1; k++) {
    int64_t a = run_start(L, k), b = run_start(L, k + 1);
    if (step > 0)
      ok &= fill64(gc, xs + a, ys + k, b - a, lw);
    else
      ok &= fill64(gc, xs - b, ys + k, b - a, lw);
  }
  return ok;
}

int gc_draw_polyline(Graphics *gc, const Point *points, int count) {
  int ok = 1;
  for (int i = 0; i + 1 < count; i++) ok &= gc->line(gc, points[i].x, points[i].y, points[i + 1].x, points[i + 1].y);
  return ok;
}

int gc_draw_polygon(Graphics *gc, const Point *points, int count) {
  if (count < 1) return 1;
  int ok = gc_draw_polyline(gc, points, count);
  ok &= gc->line(gc, points[count - 1].x, points[count - 1].y, points[0].x, points[0].y);
  return ok;
}

// The sign of a - b, without forming the difference.
static int sign_of_difference(int a, int b) { return a > b ? 1 : a < b ? -1 : 0; }

int polygon_is_monotone(const Point *points, int count) {
  if (count <= 3) return 1;
  int previous = sign_of_difference(points[count - 1].y, points[0].y);
  int i = 0;
  while (previous == 0 && i < count - 1) {
    previous = sign_of_difference(points[i].y, points[i + 1].y);
    i++;
  }
  if (i == count - 1) return 1;
  int reversals = 0;
  for (; i <= count - 2; i++) {
    int s = sign_of_difference(points[i].y, points[i + 1].y);
    if (s != 0 && s != previous) {
      if (++reversals > 2) return 0;
      previous = s;
    }
  }
  return 1;
}

Span *polygon_scan_edge(int x1, int y1, int x2, int y2, int set_start, int skip_first, Span *cursor) {
  // Worked out in 64 bits: the stored x always lies between x1 and x2.
  int64_t height = int64_t(y2) - y1;
  if (height <= 0) return cursor;
  int64_t direction = x2 > x1 ? 1 : -1;
  int64_t width = x2 > x1 ? int64_t(x2) - x1 : int64_t(x1) - x2;
  int64_t lines = height - (skip_first ? 1 : 0);
  int64_t x = x1;
  auto store = [&](int64_t v) {
    if (set_start)
      cursor->x_start = int(v);
    else
      cursor->x_end = int(v);
    cursor++;
  };
  if (width == 0) {
    for (int64_t k = 0; k < lines; k++) store(x1);
    return cursor;
  }
  if (width == height) {
    if (skip_first) x += direction;
    for (int64_t k = 0; k < lines; k++) {
      store(x);
      x += direction;
    }
    return cursor;
  }
  int64_t error = x2 >= x1 ? 0 : 1 - height;
  if (height > width) {
    auto advance = [&]() {
      error += width;
      if (error > 0) {
        x += direction;
        error -= height;
      }
    };
    if (skip_first) advance();
    for (int64_t k = 0; k < lines; k++) {
      store(x);
      advance();
    }
    return cursor;
  }
  int64_t whole = (width / height) * direction, rest = width % height;
  auto advance = [&]() {
    x += whole;
    error += rest;
    if (error > 0) {
      x += direction;
      error -= height;
    }
  };
  if (skip_first) advance();
  for (int64_t k = 0; k < lines; k++) {
    store(x);
    advance();
  }
  return cursor;
}

int polygon_fits(const Point *points, int count) {
  if (count > POLYGON_MAX_POINTS) return 0;
  if (count < 1) return 1;
  int64_t left = points[0].x, right = left, top = points[0].y, bottom = top;
  for (int i = 1; i < count; i++) {
    left = std::min<int64_t>(left, points[i].x);
    right = std::max<int64_t>(right, points[i].x);
    top = std::min<int64_t>(top, points[i].y);
    bottom = std::max<int64_t>(bottom, points[i].y);
  }
  return bottom - top <= POLYGON_MAX_LINES && right - left <= POLYGON_MAX_WIDTH;
}

int gc_fill_span_list(Graphics *gc, const SpanList *list) {
  int ok = 1;
  // Lines outside the visible bounds draw nothing and are passed over.
  Rect v = gc_visible_bounds(gc);
  int64_t from = std::max<int64_t>(0, int64_t(v.y) - list->first_y);
  int64_t to = std::min<int64_t>(list->lines, int64_t(v.y) + v.h - list->first_y);
  for (int64_t k = from; k < to; k++) {
    const Span &s = list->spans[k];
    ok &= gc->fill(gc, s.x_start, int(list->first_y + k), s.x_end - s.x_start, 1);
  }
  return ok;
}

int gc_fill_monotone_polygon(Graphics *gc, const Point *points, int count) {
  if (count <= 0) return 1;
  if (!polygon_fits(points, count)) return 0;
  int top = 0, bottom = 0;
  for (int i = 1; i < count; i++) {
    if (points[i].y < points[top].y)
      top = i;
    else if (points[i].y > points[bottom].y)
      bottom = i;
  }
  int lines = points[bottom].y - points[top].y;
  if (lines <= 0) return 1;
  // At most POLYGON_MAX_LINES spans: the size fits in the allocator's int.
  Span *spans = static_cast<Span *>(app_alloc(int(int64_t(sizeof(Span)) * lines)));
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

PolygonEdge *polygon_build_edge_table(const Point *points, int count, PolygonEdge *records) {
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
  }
  // Sorted by start y, then x; among equal keys a later edge goes first, as
  // when each edge is linked in front of the first one not before it.
  std::vector<PolygonEdge *> order(static_cast<size_t>(used));
  for (int i = 0; i < used; i++) order[size_t(i)] = &records[i];
  std::sort(order.begin(), order.end(), [](const PolygonEdge *p, const PolygonEdge *q) {
    if (p->start_y != q->start_y) return p->start_y < q->start_y;
    if (p->x != q->x) return p->x < q->x;
    return p > q;
  });
  PolygonEdge *table = nullptr;
  for (int i = used - 1; i >= 0; i--) {
    order[size_t(i)]->next = table;
    table = order[size_t(i)];
  }
  return table;
}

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

int gc_fill_active_spans(Graphics *gc, PolygonEdge *active, int y) {
  for (PolygonEdge *e = active; e && e->next; e = e->next->next)
    if (!gc->fill(gc, e->x, y, e->next->x - e->x, 1)) return 0;
  return 1;
}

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
  if (!polygon_fits(points, count)) return 0;
  if (polygon_is_monotone(points, count)) return gc_fill_monotone_polygon(gc, points, count);
  // At most POLYGON_MAX_POINTS records: the size fits in the allocator's int.
  PolygonEdge *records = static_cast<PolygonEdge *>(app_calloc(int(int64_t(sizeof(PolygonEdge)) * count)));
  if (!records) return 0;
  PolygonEdge *table = polygon_build_edge_table(points, count, records);
  PolygonEdge *active = nullptr;
  int y = table ? table->start_y : 0;
  // Scan lines outside the visible bounds are stepped but not filled.
  Rect v = gc_visible_bounds(gc);
  while (table || active) {
    active_edges_add(&table, &active, y);
    bool shown = y >= v.y && int64_t(y) < int64_t(v.y) + v.h;
    if (shown && !gc_fill_active_spans(gc, active, y)) {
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

// The rows are wrapped in a record on the stack: nothing is allocated, so
// there is no fallback path to take.
int gc_draw_index_rows(Graphics *gc, int x, int y, int w, int h, Palette *palette, uint8_t **rows) {
  Image record{};
  record.depth = 8;
  record.width = w;
  record.height = h;
  record.cmap_size = palette ? palette->count : 0;
  record.palette = palette ? palette->colours : nullptr;
  record.rows8 = rows;
  return gc_draw_image(gc, x, y, w, h, &record, Rect{0, 0, w, h});
}

int gc_draw_colour_rows(Graphics *gc, int x, int y, int w, int h, Colour **rows) {
  Image record{};
  record.depth = 32;
  record.width = w;
  record.height = h;
  record.rows32 = rows;
  return gc_draw_image(gc, x, y, w, h, &record, Rect{0, 0, w, h});
}
