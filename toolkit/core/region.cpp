// Banded regions (see region.h). Every set operation is one band walk,
// region_operate, that hands each vertical stretch of the operands to a
// callback: a merge callback where both operands have a band, a copy
// callback (or none) where only one has. Every stored rectangle lies within
// RECT_FAR of 0 (rectangles coming in are cut to that range, which no surface
// reaches), so edges, sizes and bounds are sums that cannot overflow.
#include "toolkit/core/region.h"

#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"

namespace {

// Adds the rectangles of one band, or two facing bands, for rows y1 .. y2-1
// to out; 0 when out's array could not grow.
typedef int (*OverlapFn)(Region *out, const Rect *a, const Rect *a_end, const Rect *b, const Rect *b_end, int y1,
                         int y2);
typedef int (*NonOverlapFn)(Region *out, const Rect *r, const Rect *r_end, int y1, int y2);

int min_int(int a, int b) { return a < b ? a : b; }
int max_int(int a, int b) { return a > b ? a : b; }

// The part of {x, y, w, h} within RECT_FAR of 0; empty sizes stay empty.
Rect within_far(int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return Rect{x, y, 0, 0};
  return rect_from_edges(x, y, int64_t(x) + w, int64_t(y) + h);
}

bool bounds_overlap(const Rect &a, const Rect &b) {
  return !(a.x >= b.x + b.w || b.x >= a.x + a.w || a.y >= b.y + b.h || b.y >= a.y + a.h);
}

// Appends one rectangle, doubling the array when at most one slot is free.
int region_append(Region *out, int x, int y, int w, int h) {
  if (out->count >= out->capacity - 1) {
    int capacity = out->capacity * 2;
    if (capacity < 2) capacity = 2;
    Rect *grown = static_cast<Rect *>(app_realloc(out->rects, capacity * static_cast<int>(sizeof(Rect))));
    if (!grown) return 0;
    out->rects = grown;
    out->capacity = capacity;
  }
  out->rects[out->count++] = Rect{x, y, w, h};
  return 1;
}

const Rect *band_end(const Rect *r, const Rect *end) {
  const Rect *e = r;
  while (e < end && e->y == r->y) e++;
  return e;
}

}  // namespace

// Copies a band's rectangles, cut to rows y1 .. y2-1.
static int region_union_copy(Region *out, const Rect *r, const Rect *r_end, int y1, int y2) {
  for (; r < r_end; r++)
    if (!region_append(out, r->x, y1, r->w, y2 - y1)) return 0;
  return 1;
}

static int region_subtract_copy(Region *out, const Rect *r, const Rect *r_end, int y1, int y2) {
  return region_union_copy(out, r, r_end, y1, y2);
}

namespace {

// Adds r to the stretch, widening the last rectangle when they touch.
int union_take(Region *out, const Rect *r, int y1, int y2) {
  if (out->count > 0) {
    Rect &last = out->rects[out->count - 1];
    if (last.y == y1 && last.y + last.h == y2 && last.x + last.w >= r->x) {
      if (r->x + r->w > last.x + last.w) last.w = r->x + r->w - last.x;
      return 1;
    }
  }
  return region_append(out, r->x, y1, r->w, y2 - y1);
}

}  // namespace

static int region_union_merge(Region *out, const Rect *a, const Rect *a_end, const Rect *b, const Rect *b_end, int y1,
                              int y2) {
  while (a < a_end && b < b_end) {
    const Rect *r = a->x < b->x ? a++ : b++;
    if (!union_take(out, r, y1, y2)) return 0;
  }
  for (; a < a_end; a++)
    if (!union_take(out, a, y1, y2)) return 0;
  for (; b < b_end; b++)
    if (!union_take(out, b, y1, y2)) return 0;
  return 1;
}

static int region_intersect_merge(Region *out, const Rect *a, const Rect *a_end, const Rect *b, const Rect *b_end,
                                  int y1, int y2) {
  while (a < a_end && b < b_end) {
    int x1 = max_int(a->x, b->x);
    int x2 = min_int(a->x + a->w, b->x + b->w);
    if (x1 < x2 && !region_append(out, x1, y1, x2 - x1, y2 - y1)) return 0;
    int ar = a->x + a->w;
    int br = b->x + b->w;
    if (ar < br) {
      a++;
    } else if (br < ar) {
      b++;
    } else {
      a++;
      b++;
    }
  }
  return 1;
}

static int region_subtract_merge(Region *out, const Rect *m, const Rect *m_end, const Rect *s, const Rect *s_end,
                                 int y1, int y2) {
  int x1 = m->x;
  while (m < m_end && s < s_end) {
    int m_right = m->x + m->w;
    if (s->x + s->w <= x1) {
      s++;  // subtrahend wholly to the left
    } else if (s->x <= x1 || s->x < m_right) {
      // The part of the minuend left of the subtrahend stays.
      if (s->x > x1 && !region_append(out, x1, y1, s->x - x1, y2 - y1)) return 0;
      x1 = s->x + s->w;
      if (x1 >= m_right) {
        if (++m < m_end) x1 = m->x;
      } else {
        s++;
      }
    } else {
      // The subtrahend starts past this minuend: what is left of it stays.
      if (m_right > x1 && !region_append(out, x1, y1, m_right - x1, y2 - y1)) return 0;
      if (++m < m_end) x1 = m->x;
    }
  }
  while (m < m_end) {
    if (!region_append(out, x1, y1, m->x + m->w - x1, y2 - y1)) return 0;
    if (++m < m_end) x1 = m->x;
  }
  return 1;
}

// Merges the band just appended at cur_start into the band before it when
// they touch and have the same rectangles; returns where the next call's
// previous band starts.
static int region_coalesce(Region *out, int prev_start, int cur_start) {
  Rect *r = out->rects;
  int end = out->count;
  int n = 0;
  int after = cur_start;
  while (after < end && r[after].y == r[cur_start].y) {
    after++;
    n++;
  }
  int candidate = cur_start;
  if (after < end) {
    // More than one band was added: the next previous band is the last one.
    candidate = end - 1;
    while (candidate > cur_start && r[candidate - 1].y == r[candidate].y) candidate--;
  }
  if (n == 0 || n != cur_start - prev_start) return candidate;
  if (r[prev_start].y + r[prev_start].h != r[cur_start].y) return candidate;
  for (int k = 0; k < n; k++)
    if (r[prev_start + k].x != r[cur_start + k].x || r[prev_start + k].w != r[cur_start + k].w) return candidate;
  int bottom = r[cur_start].y + r[cur_start].h;
  for (int k = 0; k < n; k++) r[prev_start + k].h = bottom - r[prev_start + k].y;
  memmove(r + cur_start, r + after, static_cast<size_t>(end - after) * sizeof(Rect));
  out->count -= n;
  return after == end ? prev_start : candidate - n;
}

static int region_operate(Region *out, Region *a, Region *b, OverlapFn overlap, NonOverlapFn non_overlap_a,
                          NonOverlapFn non_overlap_b) {
  // Keep the inputs: out may be either of them and gets a fresh array.
  const Rect *ar = a->rects;
  const Rect *a_end = ar + a->count;
  const Rect *br = b->rects;
  const Rect *b_end = br + b->count;
  int ybot = min_int(a->bounds.y, b->bounds.y);
  Rect *old = out->rects;

  int capacity = 2 * max_int(a->count, b->count);
  Rect *fresh = static_cast<Rect *>(app_alloc(capacity * static_cast<int>(sizeof(Rect))));
  if (!fresh) {
    out->count = 0;  // the old array stays, now empty
    return 0;
  }
  out->rects = fresh;
  out->capacity = capacity;
  out->count = 0;

  int ok = 1;
  int prev_band = 0;
  int cur_band = 0;
  while (ok && ar < a_end && br < b_end) {
    const Rect *a_band_end = band_end(ar, a_end);
    const Rect *b_band_end = band_end(br, b_end);
    int a_top = ar->y, a_bottom = ar->y + ar->h;
    int b_top = br->y, b_bottom = br->y + br->h;
    int ytop;

    cur_band = out->count;
    if (a_top < b_top) {
      int top = max_int(a_top, ybot);
      int bot = min_int(a_bottom, b_top);
      if (top != bot && non_overlap_a) ok = non_overlap_a(out, ar, a_band_end, top, bot);
      ytop = b_top;
    } else if (b_top < a_top) {
      int top = max_int(b_top, ybot);
      int bot = min_int(b_bottom, a_top);
      if (top != bot && non_overlap_b) ok = non_overlap_b(out, br, b_band_end, top, bot);
      ytop = a_top;
    } else {
      ytop = a_top;
    }
    if (!ok) break;
    if (out->count != cur_band) prev_band = region_coalesce(out, prev_band, cur_band);

    ybot = min_int(a_bottom, b_bottom);
    cur_band = out->count;
    if (ybot > ytop) ok = overlap(out, ar, a_band_end, br, b_band_end, ytop, ybot);
    if (!ok) break;
    if (out->count != cur_band) prev_band = region_coalesce(out, prev_band, cur_band);

    if (a_bottom == ybot) ar = a_band_end;
    if (b_bottom == ybot) br = b_band_end;
  }

  if (ok) {
    cur_band = out->count;
    if (ar < a_end) {
      if (non_overlap_a)
        for (; ok && ar < a_end; ar = band_end(ar, a_end))
          ok = non_overlap_a(out, ar, band_end(ar, a_end), max_int(ar->y, ybot), ar->y + ar->h);
    } else if (br < b_end && non_overlap_b) {
      for (; ok && br < b_end; br = band_end(br, b_end))
        ok = non_overlap_b(out, br, band_end(br, b_end), max_int(br->y, ybot), br->y + br->h);
    }
    if (ok && out->count != cur_band) region_coalesce(out, prev_band, cur_band);
  }

  if (ok && out->count < out->capacity / 2) {
    int size = out->count > 0 ? out->count : 1;
    Rect *smaller = static_cast<Rect *>(app_realloc(out->rects, size * static_cast<int>(sizeof(Rect))));
    if (smaller) {
      out->rects = smaller;
      out->capacity = size;
    }
  }
  app_free(old);
  return ok;
}

Region *region_new() {
  Region *region = static_cast<Region *>(app_calloc(sizeof(Region)));
  if (!region) return nullptr;
  region->rects = static_cast<Rect *>(app_calloc(sizeof(Rect)));
  if (!region->rects) {
    app_free(region);
    return nullptr;
  }
  region->capacity = 1;
  return region;
}

Region *region_new_rect(int x, int y, int w, int h) {
  Region *region = region_new();
  Rect r = within_far(x, y, w, h);
  if (!region || r.w <= 0 || r.h <= 0) return region;  // an empty rectangle gives an empty region
  region->rects[0] = r;
  region->count = 1;
  region->bounds = region->rects[0];
  return region;
}

void region_free(Region *region) {
  if (!region) return;
  app_free(region->rects);
  app_free(region);
}

int region_copy(Region *destination, Region *source) {
  if (destination == source) return 1;
  if (destination->capacity < source->count) {
    Rect *grown = static_cast<Rect *>(app_realloc(destination->rects, source->count * static_cast<int>(sizeof(Rect))));
    if (!grown) return 0;
    destination->rects = grown;
    destination->capacity = source->count;
  }
  destination->count = source->count;
  destination->bounds = source->bounds;
  if (source->count > 0) memcpy(destination->rects, source->rects, static_cast<size_t>(source->count) * sizeof(Rect));
  return 1;
}

Region *region_dup(Region *region) {
  Region *copy = region_new();
  if (copy && !region_copy(copy, region)) {
    region_free(copy);
    return nullptr;
  }
  return copy;
}

Rect region_bounds(Region *region) { return region->bounds; }

void region_offset(Region *region, int dx, int dy) {
  if (region->count == 0) return;  // an empty region keeps its zero bounds
  const Rect &b = region->bounds;
  if (int64_t(b.x) + dx >= -RECT_FAR && int64_t(b.x) + b.w + dx <= RECT_FAR && int64_t(b.y) + dy >= -RECT_FAR &&
      int64_t(b.y) + b.h + dy <= RECT_FAR) {
    for (int i = 0; i < region->count; i++) {
      region->rects[i].x += dx;
      region->rects[i].y += dy;
    }
    region->bounds.x += dx;
    region->bounds.y += dy;
    return;
  }
  // Moved past the range regions hold: what goes beyond is cut off, and
  // rectangles pushed out altogether are dropped.
  int kept = 0;
  for (int i = 0; i < region->count; i++) {
    const Rect &r = region->rects[i];
    int64_t left = int64_t(r.x) + dx, top = int64_t(r.y) + dy;
    Rect moved = rect_from_edges(left, top, left + r.w, top + r.h);
    if (moved.w > 0 && moved.h > 0) region->rects[kept++] = moved;
  }
  region->count = kept;
  region_update_bounds(region);
}

void region_update_bounds(Region *region) {
  if (region->count == 0) {
    region->bounds = Rect{0, 0, 0, 0};
    return;
  }
  const Rect *r = region->rects;
  int top = r[0].y;
  int bottom = r[region->count - 1].y + r[region->count - 1].h;
  int left = r[0].x;
  int right = r[0].x + r[0].w;
  for (int i = 1; i < region->count; i++) {
    left = min_int(left, r[i].x);
    right = max_int(right, r[i].x + r[i].w);
  }
  region->bounds = Rect{left, top, right - left, bottom - top};
}

int region_union(Region *a, Region *b, Region *out) {
  if (a == b || a->count == 0) return out == b ? 1 : region_copy(out, b);
  if (b->count == 0) return region_copy(out, a);
  const Rect ab = a->bounds;
  const Rect bb = b->bounds;
  if (a->count == 1 && ab.x <= bb.x && ab.y <= bb.y && ab.x + ab.w >= bb.x + bb.w && ab.y + ab.h >= bb.y + bb.h)
    return region_copy(out, a);
  if (b->count == 1 && bb.x <= ab.x && bb.y <= ab.y && bb.x + bb.w >= ab.x + ab.w && bb.y + bb.h >= ab.y + ab.h)
    return region_copy(out, b);
  int ok = region_operate(out, a, b, region_union_merge, region_union_copy, region_union_copy);
  if (!ok) {
    region_update_bounds(out);
    return 0;
  }
  int left = min_int(ab.x, bb.x);
  int top = min_int(ab.y, bb.y);
  int right = max_int(ab.x + ab.w, bb.x + bb.w);
  int bottom = max_int(ab.y + ab.h, bb.y + bb.h);
  out->bounds = Rect{left, top, right - left, bottom - top};
  return 1;
}

int region_union_rect(Region *region, int x, int y, int w, int h, Region *out) {
  Rect r = within_far(x, y, w, h);
  if (r.w <= 0 || r.h <= 0) return region_copy(out, region);  // adds no pixel
  Region single{r, 1, 1, &r};
  return region_union(&single, region, out);
}

int region_intersect(Region *a, Region *b, Region *out) {
  int ok = 1;
  if (a->count == 0 || b->count == 0 || !bounds_overlap(a->bounds, b->bounds))
    out->count = 0;
  else
    ok = region_operate(out, a, b, region_intersect_merge, nullptr, nullptr);
  region_update_bounds(out);
  return ok;
}

int region_intersect_rect(Region *region, int x, int y, int w, int h, Region *out) {
  Rect r = within_far(x, y, w, h);
  if (r.w <= 0 || r.h <= 0) {
    out->count = 0;
    out->bounds = Rect{0, 0, 0, 0};
    return 1;
  }
  Region single{r, 1, 1, &r};
  return region_intersect(&single, region, out);
}

int region_subtract(Region *a, Region *b, Region *out) {
  if (a->count == 0 || b->count == 0 || !bounds_overlap(a->bounds, b->bounds)) return region_copy(out, a);
  int ok = region_operate(out, a, b, region_subtract_merge, region_subtract_copy, nullptr);
  region_update_bounds(out);
  return ok;
}

int region_xor(Region *a, Region *b, Region *out) {
  Region *t1 = region_new();
  Region *t2 = region_new();
  int ok = 0;
  if (t1 && t2) {
    ok = region_subtract(a, b, t1);
    ok = region_subtract(b, a, t2) && ok;
    ok = region_union(t1, t2, out) && ok;
  }
  region_free(t1);
  region_free(t2);
  return ok;
}

int region_is_empty(Region *region) { return region->count == 0; }

int region_equal(Region *a, Region *b) {
  if (a->count != b->count) return 0;
  if (a->count == 0) return 1;
  const Rect &p = a->bounds;
  const Rect &q = b->bounds;
  if (p.x != q.x || p.y != q.y || p.w != q.w || p.h != q.h) return 0;
  for (int i = 0; i < a->count; i++) {
    const Rect &r = a->rects[i];
    const Rect &s = b->rects[i];
    if (r.x != s.x || r.y != s.y || r.w != s.w || r.h != s.h) return 0;
  }
  return 1;
}

int region_contains_point(int x, int y, Region *region) {
  const Rect &b = region->bounds;
  if (region->count == 0 || x < b.x || y < b.y || x >= b.x + b.w || y >= b.y + b.h) return 0;
  for (int i = 0; i < region->count; i++) {
    const Rect &r = region->rects[i];
    if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return 1;
  }
  return 0;
}

int region_rect_in(int x, int y, int w, int h, Region *region) {
  Rect fitted = within_far(x, y, w, h);
  x = fitted.x;
  y = fitted.y;
  w = fitted.w;
  h = fitted.h;
  // A rectangle that covers no pixel has none inside the region.
  if (w <= 0 || h <= 0) return 0;
  if (region->count == 0 || !bounds_overlap(region->bounds, Rect{x, y, w, h})) return 0;
  int part_in = 0;
  int part_out = 0;
  int rx = x;
  int ry = y;
  for (int i = 0; i < region->count; i++) {
    const Rect &b = region->rects[i];
    if (b.y + b.h <= ry) continue;  // above the scan line
    if (b.y > ry) {
      part_out = 1;  // rows above this band are missing
      if (part_in || b.y >= y + h) break;
      ry = b.y;
    }
    if (b.x + b.w <= rx) continue;  // left of the rectangle
    if (b.x > rx) {
      part_out = 1;  // columns left of this box are missing
      if (part_in) break;
    }
    if (b.x < x + w) {
      part_in = 1;
      if (part_out) break;
    }
    if (b.x + b.w >= x + w) {
      ry = b.y + b.h;  // this band covers the rest of the row
      if (ry >= y + h) break;
    } else {
      break;  // boxes in a band do not touch, so this row has a gap
    }
  }
  if (!part_in) return 0;
  return ry >= y + h ? 1 : -1;
}

int region_contains_rect(int x, int y, int w, int h, Region *region) { return region_rect_in(x, y, w, h, region) == 1; }
