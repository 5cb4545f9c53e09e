// Rectangles and points: each function against a table of cases, edges and
// empty or negative sizes included.
#include <gtest/gtest.h>

#include <climits>

#include "toolkit/core/rect.h"

namespace {

// A short builder so each table row fits on one line.
Rect R(int x, int y, int w, int h) { return rect_make(x, y, w, h); }

// Prints both rectangles on failure, since rect_equal returns only a flag.
void expect_rect(Rect got, Rect want) {
  EXPECT_TRUE(rect_equal(got, want)) << "got {" << got.x << ", " << got.y << ", " << got.w << ", " << got.h
                                     << "}, want {" << want.x << ", " << want.y << ", " << want.w << ", " << want.h
                                     << "}";
}

}  // namespace

// Edges are half-open, so rectangles that only touch share no pixel; overlap is checked in both
// orders, while inside is checked one way only.
TEST(Rect, IntersectOverlapInside) {
  struct Case {
    Rect a, b;
    Rect common;
    int overlap, a_inside_b;
  } cases[] = {
      {R(0, 0, 10, 10), R(10, 0, 10, 10), R(0, 0, 0, 0), 0, 0},   // shared edge only
      {R(0, 0, 10, 10), R(9, 9, 10, 10), R(9, 9, 1, 1), 1, 0},    // one pixel
      {R(0, 0, 10, 10), R(5, -5, 10, 10), R(5, 0, 5, 5), 1, 0},   // from above right
      {R(2, 3, 4, 5), R(0, 0, 10, 10), R(2, 3, 4, 5), 1, 1},      // inner rectangle unchanged
      {R(0, 0, 10, 10), R(2, 3, 4, 5), R(2, 3, 4, 5), 1, 0},      // outer against inner
      {R(0, 0, 10, 10), R(0, 0, 10, 10), R(0, 0, 10, 10), 1, 1},  // itself
      {R(0, 0, 10, 10), R(30, 30, 5, 5), R(0, 0, 0, 0), 0, 0},    // far apart
      {R(-8, -8, 4, 4), R(-6, -7, 10, 2), R(-6, -7, 2, 2), 1, 0},
      {R(0, 0, 0, 10), R(0, 0, 10, 10), R(0, 0, 0, 0), 0, 1},  // zero width covers nothing
      // Negative sizes pass through unchanged: the drawing slots normalise
      // them later, so clipping must not drop them.
      {R(5, 5, -3, 4), R(0, 0, 10, 10), R(5, 5, -3, 4), 1, 1},
      {R(0, 0, 10, 10), R(5, 5, 4, -2), R(5, 5, 4, -2), 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "a {" << c.a.x << "," << c.a.y << "," << c.a.w << "," << c.a.h << "} b {"
                                    << c.b.x << "," << c.b.y << "," << c.b.w << "," << c.b.h << "}");
    expect_rect(rect_intersect(c.a, c.b), c.common);
    EXPECT_EQ(rect_overlap(c.a, c.b), c.overlap);
    EXPECT_EQ(rect_overlap(c.b, c.a), c.overlap);
    // A zero-width rectangle counts as inside one it lies in, yet overlaps nothing.
    EXPECT_EQ(rect_inside(c.a, c.b), c.a_inside_b);
  }
}

// A point is in when x lies in [r.x, r.x + w) and y likewise, so x 10 is outside a width-10
// rectangle; zero and negative sizes contain no point, since they are not normalised here.
TEST(Rect, PointInRect) {
  struct Case {
    Point p;
    Rect r;
    int in;
  } cases[] = {
      {point_make(0, 0), R(0, 0, 10, 10), 1},  {point_make(9, 9), R(0, 0, 10, 10), 1},
      {point_make(10, 5), R(0, 0, 10, 10), 0}, {point_make(5, 10), R(0, 0, 10, 10), 0},
      {point_make(-1, 5), R(0, 0, 10, 10), 0}, {point_make(0, 0), R(0, 0, 0, 10), 0},
      {point_make(0, 0), R(0, 0, 10, 0), 0},   {point_make(-3, -3), R(-5, -5, 3, 3), 1},
      {point_make(2, 2), R(5, 5, -5, -5), 0},
  };
  for (const Case &c : cases) EXPECT_EQ(point_in_rect(c.p, c.r), c.in) << c.p.x << "," << c.p.y;
  EXPECT_TRUE(point_equal(point_make(3, -4), point_make(3, -4)));
  EXPECT_FALSE(point_equal(point_make(3, -4), point_make(-4, 3)));
}

// Centring halves the difference and rounds toward zero: (10 - 3) / 2 = 3 and (10 - 13) / 2 = -1;
// insetting past half the size leaves negative sizes unclamped, and normalising moves x or y to
// the far edge, as 10 - 4 = 6.
TEST(Rect, CentreInsetNormaliseEqual) {
  struct Case {
    const char *what;
    Rect got, want;
  } cases[] = {
      {"centre, odd difference", rect_centre(R(99, 99, 3, 3), R(0, 0, 10, 10)), R(3, 3, 3, 3)},
      {"centre, larger inner", rect_centre(R(0, 0, 13, 4), R(0, 0, 10, 10)), R(-1, 3, 13, 4)},
      {"centre, offset outer", rect_centre(R(0, 0, 2, 2), R(10, 20, 6, 4)), R(12, 21, 2, 2)},
      {"inset", rect_inset(R(0, 0, 10, 10), 2), R(2, 2, 6, 6)},
      {"inset, negative", rect_inset(R(0, 0, 10, 10), -3), R(-3, -3, 16, 16)},
      {"inset past half", rect_inset(R(0, 0, 10, 10), 6), R(6, 6, -2, -2)},
      {"normalise", rect_normalise(R(10, 10, -4, 5)), R(6, 10, 4, 5)},
      {"normalise both", rect_normalise(R(0, 0, -2, -3)), R(-2, -3, 2, 3)},
      {"normalise, already", rect_normalise(R(1, 2, 3, 4)), R(1, 2, 3, 4)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_rect(c.got, c.want);
  }
  EXPECT_FALSE(rect_equal(R(0, 0, 0, 5), R(3, 3, 0, 7))) << "fields, not covered pixels";
}

// Near the ends of the int range the functions saturate instead of
// overflowing (the sanitiser ends the run on a signed overflow), and
// comparisons see the true edges.
TEST(Rect, ExtremeValuesSaturate) {
  // Edges are worked out beyond the int range and then held at its ends: in the far right case the
  // width is (M + 5) - (M - 2) = 7, though M + 5 does not fit in an int, and normalising width
  // INT_MIN gives x INT_MIN with width INT_MAX.
  const int M = INT_MAX, N = INT_MIN;
  struct Case {
    const char *what;
    Rect got, want;
  } cases[] = {
      {"intersect far right", rect_intersect(R(M - 5, 0, 10, 10), R(M - 2, 0, M, 10)), R(M - 2, 0, 7, 10)},
      {"intersect whole range", rect_intersect(R(N, N, M, M), R(-10, -10, 20, 20)), R(-10, -10, 9, 9)},
      {"intersect far left", rect_intersect(R(N, 0, 5, 5), R(N, 0, M, 5)), R(N, 0, 5, 5)},
      {"normalise INT_MIN sizes", rect_normalise(R(0, 0, N, N)), R(N, N, M, M)},
      {"normalise past INT_MIN", rect_normalise(R(N + 3, 0, -10, 1)), R(N, 0, 3, 1)},
      {"centre huge outer", rect_centre(R(0, 0, N, 4), R(M, 0, M, 10)), R(M, 3, N, 4)},
      {"inset huge", rect_inset(R(M, N, M, 10), M), R(M, -1, -M, N)},
      {"inset negative huge", rect_inset(R(N, 0, M, 1), N), R(N, N, M, M)},
      {"edges held", rect_from_edges(-int64_t(M) * 3, 0, int64_t(M) * 3, 2), R(-RECT_FAR, 0, 2 * RECT_FAR, 2)},
  };
  // rect_from_edges holds 64-bit edges to within RECT_FAR of 0, so three times INT_MAX either way
  // gives x -RECT_FAR and width 2 * RECT_FAR.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    expect_rect(c.got, c.want);
  }
  // Comparisons use the true edges: a width-10 rectangle starting at INT_MIN lies nowhere near one
  // that starts close to INT_MAX, so no wrapped sum can make them meet.
  EXPECT_TRUE(rect_overlap(R(M - 1, 0, 10, 1), R(M - 1, 0, 1, 1)));
  EXPECT_FALSE(rect_overlap(R(N, 0, 10, 1), R(M - 5, 0, 10, 1)));
  EXPECT_TRUE(rect_inside(R(M - 1, M - 1, 1, 1), R(0, 0, M, M)));
  EXPECT_FALSE(rect_inside(R(N, 0, 1, 1), R(M - 1, 0, M, 1)));
  EXPECT_TRUE(point_in_rect(point_make(M - 1, 0), R(M - 10, 0, M, 1)));
  EXPECT_FALSE(point_in_rect(point_make(N, 0), R(M - 10, 0, M, 1)));
  // rect_clamp brings a 64-bit value into the int range; one past either end lands on that end.
  EXPECT_EQ(rect_clamp(int64_t(M) + 1), M);
  EXPECT_EQ(rect_clamp(int64_t(N) - 1), N);
}
