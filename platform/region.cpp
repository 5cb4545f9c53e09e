// GDI regions: y-x banded rectangle lists, the region functions of the
// Win32 interface, and the rectangle helpers the other GDI modules share.
#include <algorithm>

#include "platform/gdi_internal.h"

// ---------------------------------------------------------------------------
// Rectangles
// ---------------------------------------------------------------------------

static LONG clamp_long(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : LONG(v); }

bool rect_empty(const RECT &r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty overlap always comes back as the all-zero rectangle. Right and bottom are exclusive, so
// rectangles that only share an edge give an empty result.
RECT rect_intersect(const RECT &a, const RECT &b) {
  RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (rect_empty(r)) r = RECT{0, 0, 0, 0};
  return r;
}

// Empty rectangles count as nothing, so region_box can start from {0,0,0,0}. For example, a single
// rectangle {10,10,20,20} gives the box {10,10,20,20}, not one stretched to the origin.
RECT rect_union(const RECT &a, const RECT &b) {
  if (rect_empty(a)) return b;
  if (rect_empty(b)) return a;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

// The far edge is summed in 64 bits and each edge is then clamped to the 32-bit range. For
// example, x = INT32_MAX - 1 with w = 10 gives right = INT32_MAX.
RECT rect_from_size(int64_t x, int64_t y, int64_t w, int64_t h) {
  return RECT{clamp_long(x), clamp_long(y), clamp_long(x + w), clamp_long(y + h)};
}

// ---------------------------------------------------------------------------
// Region algebra
// ---------------------------------------------------------------------------

void region_clear(GdiRegionData &r) { r.rects.clear(); }

// An empty rectangle gives an empty list, so a region never stores an empty rectangle.
void region_set_rect(GdiRegionData &r, const RECT &rect) {
  r.rects.clear();
  if (!rect_empty(rect)) r.rects.push_back(rect);
}

// The type follows only from the rectangle count.
int region_type(const GdiRegionData &r) {
  return r.rects.empty() ? NULLREGION : r.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

RECT region_box(const GdiRegionData &r) {
  RECT box{0, 0, 0, 0};
  for (const RECT &x : r.rects) box = rect_union(box, x);
  return box;
}

namespace {

struct Span {
  LONG left, right;
};

// The spans a banded region covers in the band [top, bottom), which lies
// entirely inside or outside each of its rectangles.
void band_spans(const GdiRegionData &r, LONG top, LONG bottom, std::vector<Span> &out) {
  out.clear();
  for (const RECT &x : r.rects)
    if (x.top <= top && x.bottom >= bottom) out.push_back(Span{x.left, x.right});
}

// Any other op, such as RGN_COPY, yields false, so every span is dropped.
bool combine_op(bool a, bool b, int op) {
  switch (op) {
    case RGN_AND:
      return a && b;
    case RGN_OR:
      return a || b;
    case RGN_XOR:
      return a != b;
    case RGN_DIFF:
      return a && !b;
  }
  return false;
}

// Combines two sorted span lists into `out` (sorted, merged).
void combine_spans(const std::vector<Span> &a, const std::vector<Span> &b, int op, std::vector<Span> &out) {
  out.clear();
  std::vector<LONG> xs;
  for (const Span &s : a) xs.insert(xs.end(), {s.left, s.right});
  for (const Span &s : b) xs.insert(xs.end(), {s.left, s.right});
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  // ia and ib only move forward. This needs each list sorted and free of overlaps, so the current
  // interval is tested against one span per list. For example, with RGN_XOR, a = [0,10) and b =
  // [5,15) give the edges 0, 5, 10 and 15. [0,5) is only in a and is kept, [5,10) is in both and
  // is dropped, [10,15) is only in b and is kept.
  size_t ia = 0, ib = 0;
  for (size_t i = 0; i + 1 < xs.size(); i++) {
    LONG l = xs[i], r = xs[i + 1];
    while (ia < a.size() && a[ia].right <= l) ia++;
    while (ib < b.size() && b[ib].right <= l) ib++;
    bool in_a = ia < a.size() && a[ia].left <= l;
    bool in_b = ib < b.size() && b[ib].left <= l;
    if (!combine_op(in_a, in_b, op)) continue;
    // An interval that starts where the last kept one ended extends it, so touching pieces merge
    // into one span.
    if (!out.empty() && out.back().right == l)
      out.back().right = r;
    else
      out.push_back(Span{l, r});
  }
}

}  // namespace

// Cuts the plane into horizontal bands at every top and bottom edge of both inputs, combines the
// spans of each band, and emits one rectangle per span. out may be the same object as a or b,
// because the result is built in its own vector and moved in only after every band has been read.
void region_combine(GdiRegionData &out, const GdiRegionData &a, const GdiRegionData &b, int op) {
  std::vector<LONG> ys;
  for (const RECT &x : a.rects) ys.insert(ys.end(), {x.top, x.bottom});
  for (const RECT &x : b.rects) ys.insert(ys.end(), {x.top, x.bottom});
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  std::vector<RECT> result;
  std::vector<Span> sa, sb, spans, previous;
  size_t previous_start = 0;  // index of the last band's first rectangle
  LONG previous_bottom = 0;
  for (size_t i = 0; i + 1 < ys.size(); i++) {
    LONG top = ys[i], bottom = ys[i + 1];
    band_spans(a, top, bottom, sa);
    band_spans(b, top, bottom, sb);
    combine_spans(sa, sb, op, spans);
    // Bands with no spans add nothing. They also break merging, because previous_bottom then no
    // longer equals the next band's top.
    if (spans.empty()) continue;
    // A band that directly continues the previous one with identical spans is merged by lowering
    // the bottom of the previous band's rectangles. This keeps the list as compact as possible.
    bool same = previous_bottom == top && !previous.empty() && previous.size() == spans.size() &&
                std::equal(spans.begin(), spans.end(), previous.begin(),
                           [](const Span &p, const Span &q) { return p.left == q.left && p.right == q.right; });
    if (same) {
      for (size_t k = previous_start; k < result.size(); k++) result[k].bottom = bottom;
    } else {
      previous_start = result.size();
      for (const Span &s : spans) result.push_back(RECT{s.left, top, s.right, bottom});
      previous = spans;
    }
    previous_bottom = bottom;
  }
  out.rects = std::move(result);
}

// The rectangle passes through region_set_rect, so an empty rectangle clears r.
void region_intersect_rect(GdiRegionData &r, const RECT &rect) {
  GdiRegionData b;
  region_set_rect(b, rect);
  region_combine(r, r, b, RGN_AND);
}

// Edges are moved in 64 bits and clamped to the 32-bit range. A rectangle squashed to nothing at a
// limit is dropped.
void region_offset(GdiRegionData &r, int64_t dx, int64_t dy) {
  std::vector<RECT> moved;
  for (const RECT &x : r.rects) {
    RECT m{clamp_long(x.left + dx), clamp_long(x.top + dy), clamp_long(x.right + dx), clamp_long(x.bottom + dy)};
    if (!rect_empty(m)) moved.push_back(m);
  }
  // Clamping at the coordinate limits can squash rectangles together;
  // rebuilding through the union keeps the list banded.
  GdiRegionData tmp;
  tmp.rects = std::move(moved);
  // The rebuild through repeated unions only happens when some edge reached a limit. Otherwise a
  // plain shift keeps the bands and their order as they were.
  bool clamped = false;
  for (const RECT &x : tmp.rects)
    if (x.left == INT32_MIN || x.top == INT32_MIN || x.right == INT32_MAX || x.bottom == INT32_MAX) clamped = true;
  if (clamped) {
    GdiRegionData rebuilt;
    for (const RECT &x : tmp.rects) {
      GdiRegionData one;
      region_set_rect(one, x);
      region_combine(rebuilt, rebuilt, one, RGN_OR);
    }
    r = std::move(rebuilt);
  } else {
    r = std::move(tmp);
  }
}

// Checks the rectangles one by one. Right and bottom edges are exclusive.
bool region_contains(const GdiRegionData &r, int x, int y) {
  for (const RECT &rc : r.rects)
    if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Win32 region functions
// ---------------------------------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // The corners are ordered first, so (10, 0, 0, 10) gives {0,0,10,10}. A zero width or height
  // gives an empty region.
  auto *obj = new GdiRegion;
  region_set_rect(obj->region,
                  RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return gdi_add(obj);
}

HRGN CreateRectRgnIndirect(const RECT *rect) {
  if (!rect) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode) {
  GdiRegion *d = gdi_region(dest), *a = gdi_region(src1);
  if (!d || !a) return ERROR;
  // RGN_COPY never looks at src2, so a null src2 is accepted here.
  if (mode == RGN_COPY) {
    d->region = a->region;
    return region_type(d->region);
  }
  GdiRegion *b = gdi_region(src2);
  // Every other mode needs a valid src2 and must lie between RGN_AND and RGN_DIFF.
  if (!b || mode < RGN_AND || mode > RGN_DIFF) return ERROR;
  region_combine(d->region, a->region, b->region, mode);
  return region_type(d->region);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  GdiRegion *r = gdi_region(rgn);
  if (!r) return FALSE;
  region_set_rect(r->region,
                  RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)});
  return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  GdiRegion *r = gdi_region(rgn);
  if (!r) return ERROR;
  region_offset(r->region, dx, dy);
  return region_type(r->region);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  GdiRegion *r = gdi_region(rgn);
  return r && region_contains(r->region, x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT *rect) {
  GdiRegion *r = gdi_region(rgn);
  if (!r || !rect) return FALSE;
  // The corners are ordered like CreateRectRgn's. The result is TRUE if any rectangle overlaps by
  // at least one pixel.
  RECT n{std::min(rect->left, rect->right), std::min(rect->top, rect->bottom), std::max(rect->left, rect->right),
         std::max(rect->top, rect->bottom)};
  for (const RECT &x : r->region.rects)
    if (!rect_empty(rect_intersect(x, n))) return TRUE;
  return FALSE;
}

int GetRgnBox(HRGN rgn, LPRECT rect) {
  GdiRegion *r = gdi_region(rgn);
  if (!r || !rect) return ERROR;
  *rect = region_box(r->region);
  return region_type(r->region);
}

// Compares the rectangle lists entry by entry, so it depends on equal areas being stored as
// identical lists.
BOOL EqualRgn(HRGN a, HRGN b) {
  GdiRegion *ra = gdi_region(a), *rb = gdi_region(b);
  if (!ra || !rb) return FALSE;
  const auto &x = ra->region.rects, &y = rb->region.rects;
  if (x.size() != y.size()) return FALSE;
  for (size_t i = 0; i < x.size(); i++)
    if (x[i].left != y[i].left || x[i].top != y[i].top || x[i].right != y[i].right || x[i].bottom != y[i].bottom)
      return FALSE;
  return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN rgn) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc) return ERROR;
  // A null region removes the DC's own clip.
  if (!rgn) {
    dc->has_clip = false;
    region_clear(dc->clip);
    dc_clip_changed(dc);
  } else {
    GdiRegion *r = gdi_region(rgn);
    if (!r) return ERROR;
    dc->has_clip = true;
    // The region's rectangles are copied, so later changes to rgn do not reach the DC.
    dc->clip = r->region;
    dc_clip_changed(dc);
  }
  // Reports the type of the clip dc_clip gives back after the change, which need not be the type
  // of rgn itself.
  return region_type(dc_clip(dc));
}

int GetClipBox(HDC hdc, LPRECT rect) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc || !rect) return ERROR;
  // Measures the clip dc_clip returns, not just a region selected by SelectClipRgn.
  const GdiRegionData &effective = dc_clip(dc);
  *rect = region_box(effective);
  return region_type(effective);
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  // A null region invalidates the whole window.
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  GdiRegion *r = gdi_region(rgn);
  if (!r) return FALSE;
  BOOL ok = TRUE;
  // Invalidates rectangle by rectangle and keeps going after a failure. FALSE means at least one
  // call failed.
  for (const RECT &x : r->region.rects)
    if (!InvalidateRect(hwnd, &x, erase)) ok = FALSE;
  return ok;
}
