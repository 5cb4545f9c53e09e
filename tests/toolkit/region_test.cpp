// Regions: worked examples, empty and negative sizes, and random regions
// combined by every set operation, compared pixel by pixel with a plain
// pixel set over their whole bounding area.
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"

namespace {

// The pixel set of the test area [LO, HI) x [LO, HI).
constexpr int LO = -12;
// The area runs from -12 to 51, 64 pixels a side, wide enough for every random rectangle.
constexpr int HI = 52;
constexpr int SIDE = HI - LO;

// A plain pixel set over the test area, indexed from LO so negative coordinates fit.
struct Pixels {
  std::vector<bool> on = std::vector<bool>(SIDE * SIDE, false);
  bool at(int x, int y) const { return on[(y - LO) * SIDE + (x - LO)]; }
  // A zero or negative width or height runs no loop, so such a rectangle adds nothing, as in a
  // region; coordinates outside the area would index out of range.
  void add(int x, int y, int w, int h) {
    for (int j = y; j < y + h; j++)
      for (int i = x; i < x + w; i++) on[(j - LO) * SIDE + (i - LO)] = true;
  }
};

// Rebuilds the covered pixels from the rectangle list alone, without using the region's own
// queries.
Pixels pixels_of(const Region *r) {
  Pixels p;
  for (int i = 0; i < r->count; i++) p.add(r->rects[i].x, r->rects[i].y, r->rects[i].w, r->rects[i].h);
  return p;
}

// Lists the rectangles for failure messages.
std::string describe(const Region *r) {
  std::string s = "{";
  for (int i = 0; i < r->count; i++) {
    const Rect &q = r->rects[i];
    s += " (" + std::to_string(q.x) + "," + std::to_string(q.y) + "," + std::to_string(q.w) + "," +
         std::to_string(q.h) + ")";
  }
  return s + " }";
}

// The band form every operation keeps, and exact bounds.
void expect_banded(const Region *r) {
  // Even an empty region keeps room for one rectangle.
  ASSERT_GE(r->capacity, 1);
  ASSERT_LE(r->count, r->capacity);
  int left = 0, right = 0;
  for (int i = 0; i < r->count; i++) {
    const Rect &q = r->rects[i];
    EXPECT_GT(q.w, 0) << describe(r);
    EXPECT_GT(q.h, 0) << describe(r);
    if (i > 0) {
      const Rect &p = r->rects[i - 1];
      if (p.y == q.y) {
        EXPECT_EQ(p.h, q.h) << "one band, one height " << describe(r);
        // Strictly less: two rectangles in one band that touch should have been merged, so an x +
        // w equal to the next x fails.
        EXPECT_LT(p.x + p.w, q.x) << "sorted, apart " << describe(r);
      } else {
        // A new band starts at or below the previous band's bottom, so bands never overlap.
        EXPECT_GE(q.y, p.y + p.h) << "bands in order " << describe(r);
      }
    }
    left = i == 0 ? q.x : std::min(left, q.x);
    right = i == 0 ? q.x + q.w : std::max(right, q.x + q.w);
  }
  // The bounds must be exactly the hull of the rectangles, and an empty region's bounds are all
  // zero.
  Rect want{0, 0, 0, 0};
  if (r->count > 0) {
    int top = r->rects[0].y;
    const Rect &last = r->rects[r->count - 1];
    want = Rect{left, top, right - left, last.y + last.h - top};
  }
  EXPECT_TRUE(r->bounds.x == want.x && r->bounds.y == want.y && r->bounds.w == want.w && r->bounds.h == want.h)
      << "bounds " << r->bounds.x << "," << r->bounds.y << "," << r->bounds.w << "," << r->bounds.h << " of "
      << describe(r);
}

// Requires the exact rectangle list, not just the same pixels, so it pins down the banded form.
void expect_rects(const Region *r, const std::vector<Rect> &want) {
  ASSERT_EQ(r->count, static_cast<int>(want.size())) << describe(r);
  for (size_t i = 0; i < want.size(); i++) {
    const Rect &q = r->rects[i];
    EXPECT_TRUE(q.x == want[i].x && q.y == want[i].y && q.w == want[i].w && q.h == want[i].h) << describe(r);
  }
}

// A region of up to six random rectangles inside the test area, some of
// them empty or with negative sizes.
Region *random_region(std::mt19937 &rng, Pixels *pixels) {
  // x and y run from LO + 2 to LO + 45 and w, h from -2 to 17, so every right or bottom edge stays
  // at or below LO + 62 = 50, inside the area.
  Region *r = region_new();
  int n = static_cast<int>(rng() % 7);
  for (int i = 0; i < n; i++) {
    int x = LO + 2 + static_cast<int>(rng() % 44), y = LO + 2 + static_cast<int>(rng() % 44);
    int w = static_cast<int>(rng() % 20) - 2, h = static_cast<int>(rng() % 20) - 2;
    // The region is its own output here, so building also exercises a union written into its first
    // operand.
    EXPECT_EQ(region_union_rect(r, x, y, w, h, r), 1);
    // Only positive sizes enter the pixel set, since empty or negative rectangles add nothing to
    // the region.
    if (w > 0 && h > 0) pixels->add(x, y, w, h);
  }
  return r;
}

}  // namespace

// The inputs overlap in (5,5)-(10,10), so the union falls into three bands: the top of a, a middle
// band from 0 to 15 where both lie, and the bottom of b.
TEST(Region, WorkedExamples) {
  Region *a = region_new_rect(0, 0, 10, 10);
  Region *out = region_new();
  struct Case {
    const char *what;
    Region *b;
    int (*op)(Region *, Region *, Region *);
    std::vector<Rect> want;
  } cases[] = {
      {"union side by side", region_new_rect(10, 0, 10, 10), region_union, {{0, 0, 20, 10}}},
      {"union one above the other", region_new_rect(0, 10, 10, 10), region_union, {{0, 0, 10, 20}}},
      {"union overlapping",
       region_new_rect(5, 5, 10, 10),
       region_union,
       {{0, 0, 10, 5}, {0, 5, 15, 5}, {5, 10, 10, 5}}},
      {"intersection", region_new_rect(5, 5, 10, 10), region_intersect, {{5, 5, 5, 5}}},
      {"difference", region_new_rect(5, 5, 10, 10), region_subtract, {{0, 0, 10, 5}, {0, 5, 5, 5}}},
      {"xor of equal regions", region_new_rect(0, 0, 10, 10), region_xor, {}},
      {"xor of disjoint regions", region_new_rect(20, 0, 5, 10), region_xor, {{0, 0, 10, 10}, {20, 0, 5, 10}}},
      {"difference, no overlap", region_new_rect(10, 10, 5, 5), region_subtract, {{0, 0, 10, 10}}},
      {"intersection, only an edge", region_new_rect(10, 0, 5, 5), region_intersect, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each operation returns 1 on success; out is reused, so each result must replace the one
    // before.
    EXPECT_EQ(c.op(a, c.b, out), 1);
    expect_rects(out, c.want);
    expect_banded(out);
    region_free(c.b);
  }
  // An empty result keeps an array of one rectangle.
  Region *b = region_new_rect(0, 0, 10, 10);
  // The union adds a second rectangle, the intersection trims to (0,0,5,5), and subtracting a
  // removes the rest; the empty result must report a capacity of 1.
  region_union_rect(b, 20, 20, 5, 5, b);
  region_intersect_rect(b, 0, 0, 5, 5, b);
  region_subtract(b, a, b);
  EXPECT_TRUE(region_is_empty(b));
  EXPECT_EQ(b->capacity, 1);
  region_free(b);
  region_free(a);
  region_free(out);
}

TEST(Region, RectangleFormsEmptyAndNegativeSizes) {
  Region *r = region_new_rect(0, 0, 10, 10);
  // (-5,0,5,10) touches (0,0,10,10) at x 0, so the two merge into one rectangle 15 wide.
  EXPECT_EQ(region_union_rect(r, -5, 0, 5, 10, r), 1);
  expect_rects(r, {{-5, 0, 15, 10}});
  expect_banded(r);

  Region *empty = region_new_rect(20, 0, -5, 10);
  EXPECT_TRUE(region_is_empty(empty)) << "a negative width covers nothing";
  expect_banded(empty);
  region_free(empty);

  struct Case {
    const char *what;
    int (*op)(Region *, int, int, int, int, Region *);
    int x, y, w, h;
    std::vector<Rect> want;
  } cases[] = {
      {"union, zero width", region_union_rect, 3, 3, 0, 5, {{-5, 0, 15, 10}}},
      {"union, negative width", region_union_rect, 20, 0, -5, 10, {{-5, 0, 15, 10}}},
      {"union, negative height", region_union_rect, 0, 20, 5, -5, {{-5, 0, 15, 10}}},
      {"intersection, zero width", region_intersect_rect, 0, 0, 0, 10, {}},
      {"intersection, negative height", region_intersect_rect, 0, 5, 5, -3, {}},
      {"intersection", region_intersect_rect, 8, -2, 10, 5, {{8, 0, 2, 3}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A separate output that holds something else beforehand.
    Region *out = region_new_rect(100, 100, 3, 3);
    // Zero and negative rectangles leave a union unchanged and make an intersection empty; the old
    // contents of out must not survive in either.
    EXPECT_EQ(c.op(r, c.x, c.y, c.w, c.h, out), 1);
    expect_rects(out, c.want);
    expect_banded(out);
    region_free(out);
  }

  // region_rect_in answers 1 for a rectangle wholly covered, -1 for one partly covered and 0 for
  // none; an empty or negative rectangle counts as outside.
  struct In {
    int x, y, w, h, want;
  } ins[] = {{-3, 2, 3, 3, 1}, {5, 5, 10, 10, -1}, {20, 20, 5, 5, 0}, {0, 0, 0, 5, 0}, {6, 6, -2, -2, 0}};
  for (const In &c : ins) {
    EXPECT_EQ(region_rect_in(c.x, c.y, c.w, c.h, r), c.want) << c.x << "," << c.y << "," << c.w << "," << c.h;
    EXPECT_EQ(region_contains_rect(c.x, c.y, c.w, c.h, r), c.want == 1);
  }
  // The right edge is exclusive: x 10 is outside a region ending at 10, while the left edge -5 is
  // inside.
  EXPECT_EQ(region_contains_point(10, 5, r), 0);
  EXPECT_EQ(region_contains_point(9, 5, r), 1);
  EXPECT_EQ(region_contains_point(-5, 0, r), 1);
  region_free(r);
}

TEST(Region, CopyDupOffsetEqual) {
  Region *a = region_new_rect(0, 0, 10, 10);
  region_union_rect(a, 5, 5, 10, 10, a);
  Region *b = region_dup(a);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(region_equal(a, b));
  // Offsetting moves the bounds too: they start at 0,0, so (3,-4) moves them to 3,-4.
  region_offset(b, 3, -4);
  EXPECT_FALSE(region_equal(a, b));
  EXPECT_EQ(b->bounds.x, 3);
  EXPECT_EQ(b->bounds.y, -4);
  expect_banded(b);
  region_offset(b, -3, 4);
  EXPECT_TRUE(region_equal(a, b));

  Region *small = region_new();
  EXPECT_EQ(region_copy(small, a), 1);
  EXPECT_TRUE(region_equal(small, a));
  // Copying a region onto itself must still succeed.
  EXPECT_EQ(region_copy(a, a), 1);

  Region *e1 = region_new(), *e2 = region_new();
  // An empty region stays equal to another empty one after an offset, its bounds remaining all
  // zero.
  region_offset(e1, 5, 5);
  EXPECT_TRUE(region_equal(e1, e2));
  expect_banded(e1);
  for (Region *r : {a, b, small, e1, e2}) region_free(r);
}

TEST(Region, RandomOperationsMatchAPixelSet) {
  // A fixed seed gives the same regions on every run, so a failure trace can be reproduced.
  std::mt19937 rng(2024);
  struct Op {
    const char *name;
    int (*run)(Region *, Region *, Region *);
    bool (*pixel)(bool, bool);
  } ops[] = {
      {"union", region_union, [](bool a, bool b) { return a || b; }},
      {"intersection", region_intersect, [](bool a, bool b) { return a && b; }},
      {"difference", region_subtract, [](bool a, bool b) { return a && !b; }},
      {"xor", region_xor, [](bool a, bool b) { return a != b; }},
  };
  for (int round = 0; round < 400; round++) {
    Pixels pa, pb;
    Region *a = random_region(rng, &pa);
    Region *b = random_region(rng, &pb);
    {
      SCOPED_TRACE("built by union_rect");
      // Checked first, so a later failure points at the operation and not at the inputs.
      expect_banded(a);
      for (int y = LO; y < HI; y++)
        for (int x = LO; x < HI; x++) ASSERT_EQ(region_contains_point(x, y, a), pa.at(x, y)) << x << "," << y;
    }
    for (const Op &op : ops) {
      // Into a separate output, into the first operand and into the second.
      for (int where = 0; where < 3; where++) {
        SCOPED_TRACE(testing::Message() << op.name << " round " << round << " output " << where << " a " << describe(a)
                                        << " b " << describe(b));
        Region *ca = region_dup(a), *cb = region_dup(b);
        // With where 1 or 2 the output is one of the operands, so the result is written over an
        // input while that input is read; the copies keep a and b whole for the next operation.
        Region *out = where == 0 ? region_new() : where == 1 ? ca : cb;
        ASSERT_EQ(op.run(ca, cb, out), 1);
        expect_banded(out);
        Pixels got = pixels_of(out);
        for (int y = LO; y < HI; y++)
          for (int x = LO; x < HI; x++) ASSERT_EQ(got.at(x, y), op.pixel(pa.at(x, y), pb.at(x, y))) << x << "," << y;
        // When out is ca or cb, freeing that copy frees it, so only a separate output is freed
        // here.
        if (where == 0) region_free(out);
        region_free(ca);
        region_free(cb);
      }
    }
    // Rectangle tests against the pixel set of a.
    for (int k = 0; k < 10; k++) {
      // x reaches at most LO + 49 and w 15, so x + w is at most LO + 64 = HI and every probed
      // pixel lies in the area.
      int x = LO + static_cast<int>(rng() % 50), y = LO + static_cast<int>(rng() % 50);
      int w = 1 + static_cast<int>(rng() % 15), h = 1 + static_cast<int>(rng() % 15);
      int in = 0, out = 0;
      for (int j = y; j < y + h; j++)
        for (int i = x; i < x + w; i++) (pa.at(i, j) ? in : out)++;
      // The expected answer is 0 with no pixel covered, 1 with all covered, and -1 when mixed.
      int want = in == 0 ? 0 : out == 0 ? 1 : -1;
      ASSERT_EQ(region_rect_in(x, y, w, h, a), want)
          << "rect " << x << "," << y << "," << w << "," << h << " in " << describe(a);
    }
    region_free(a);
    region_free(b);
  }
}

// Regions hold rectangles within RECT_FAR of 0, which no surface reaches:
// what lies beyond is cut off, and every operation on rectangles near the
// ends of the int range stays free of signed overflow.
TEST(Region, ExtremeCoordinates) {
  const int M = INT_MAX, N = INT_MIN, F = RECT_FAR;
  // Starting five short of INT_MAX puts the whole rectangle beyond RECT_FAR, so nothing is kept.
  Region *beyond = region_new_rect(M - 5, M - 5, 100, 100);
  EXPECT_EQ(beyond->count, 0);
  // The far side is cut at RECT_FAR, leaving the 5 by 5 part starting at F - 5.
  Region *far = region_new_rect(F - 5, F - 5, M, M);
  ASSERT_EQ(far->count, 1);
  EXPECT_EQ(far->rects[0].w, 5);
  EXPECT_EQ(far->rects[0].h, 5);
  EXPECT_TRUE(region_contains_point(F - 1, F - 1, far));
  EXPECT_FALSE(region_contains_point(M, M, far));
  EXPECT_FALSE(region_contains_point(N, N, far));
  // INT_MIN plus INT_MAX ends at -1; the left edge is raised to -RECT_FAR.
  Region *wide = region_new_rect(N, N, M, M);
  ASSERT_EQ(wide->count, 1);
  EXPECT_EQ(wide->rects[0].x, -F);
  EXPECT_EQ(wide->rects[0].x + wide->rects[0].w, -1);
  Region *out = region_new();
  struct Op {
    const char *what;
    int (*fn)(Region *, Region *, Region *);
    int count;  // rectangles in the result of (far, wide)
  } ops[] = {{"union", region_union, 2},
             {"intersect", region_intersect, 0},
             {"subtract", region_subtract, 1},
             {"xor", region_xor, 2}};
  // Both argument orders run and must return 1; the counts hold for (far, wide).
  for (const Op &op : ops) {
    SCOPED_TRACE(op.what);
    EXPECT_EQ(op.fn(far, wide, out), 1);
    EXPECT_EQ(out->count, op.count);
    EXPECT_EQ(op.fn(wide, far, out), 1);
  }
  // The union spans from -RECT_FAR to RECT_FAR, a width of 2 * RECT_FAR.
  EXPECT_EQ(region_union(far, wide, out), 1);
  EXPECT_EQ(region_bounds(out).x, -F);
  EXPECT_EQ(region_bounds(out).w, 2 * F);
  // out becomes wide plus the quarter from 0 up to RECT_FAR; a rectangle from INT_MIN, cut at
  // -RECT_FAR, then lies wholly in wide.
  EXPECT_EQ(region_union_rect(wide, 0, 0, M, M, out), 1);
  EXPECT_EQ(region_contains_rect(N, N, M, M, out), 1);
  EXPECT_EQ(region_rect_in(-10, -10, M, M, out), -1);  // the off-diagonal quarters are missing
  EXPECT_EQ(region_rect_in(5, 5, M, M, out), 1);
  // Starting at INT_MAX - 3, beyond RECT_FAR, the rectangle keeps no pixel and counts as outside.
  EXPECT_EQ(region_rect_in(M - 3, M - 3, M, M, out), 0);
  // Only the part from F - 3 up to RECT_FAR remains, a width of 3.
  EXPECT_EQ(region_intersect_rect(out, F - 3, F - 3, M, M, out), 1);
  ASSERT_EQ(out->count, 1);
  EXPECT_EQ(out->rects[0].w, 3);
  // Offsets past the range cut what goes beyond and drop what leaves.
  Region *moved = region_new_rect(-10, 0, 20, 1);
  // -10 + F - 5 = F - 15; the right end at F + 5 is cut to F, leaving a width of 15.
  region_offset(moved, F - 5, 0);
  ASSERT_EQ(moved->count, 1);
  EXPECT_EQ(moved->rects[0].x, F - 15);
  EXPECT_EQ(moved->rects[0].w, 15);
  // Moving by INT_MIN twice pushes every rectangle out of range, so the region ends empty with
  // zero bounds.
  region_offset(moved, N, N);
  region_offset(moved, N, 0);
  EXPECT_EQ(moved->count, 0);
  EXPECT_EQ(region_bounds(moved).w, 0);
  for (Region *r : {beyond, far, wide, out, moved}) region_free(r);
}
