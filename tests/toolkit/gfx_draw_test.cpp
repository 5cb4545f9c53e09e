// Drawing primitives: the slot calls they make for the worked examples, and
// their pixels against references drawn by brute force.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <random>

#include "gfx_support.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/div.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/gc_ellipse.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/gc_window.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/line.h"

using Call = Recorder::Call;

// An image context whose fill and copy slots are recorded.
struct Recording {
  ImageHolder image;
  Graphics *gc;
  Recording(int w = 64, int h = 64) : image(w, h, 32) {
    fill_image(image, colour_rgb(255, 255, 255));
    gc = gc_on_image(image);
    Recorder::gc_image_fill_slot = gc_image_fill;
    gc->fill = Recorder::fill;
    gc->copy = Recorder::copy;
    Recorder::calls().clear();
  }
  ~Recording() { gc_free(gc); }
  std::vector<Call> calls() const { return Recorder::calls(); }
};

static std::vector<Call> fills(std::initializer_list<std::array<int, 4>> list) {
  std::vector<Call> out;
  for (auto &f : list) out.push_back({'f', f[0], f[1], f[2], f[3]});
  return out;
}

TEST(GfxPrimitives, RectangleOutlines) {
  {
    Recording r;
    gc_draw_rect(r.gc, 0, 0, 10, 6);
    EXPECT_EQ(r.calls(), fills({{0, 0, 9, 1}, {0, 1, 1, 5}, {9, 0, 1, 5}, {1, 5, 9, 1}}));
  }
  {
    Recording r;
    gc_set_line_width(r.gc, 3);
    gc_draw_rect(r.gc, 0, 0, 10, 6);
    EXPECT_EQ(r.calls(), fills({{0, 0, 10, 6}}));
  }
  {
    Recording r, s;
    gc_draw_rect(r.gc, 10, 10, -4, -4);
    gc_draw_rect(s.gc, 6, 6, 4, 4);
    EXPECT_EQ(image_diff(r.image, s.image), "");
  }
  {
    // Each outline pixel is filled exactly once: with a half-transparent
    // colour every pixel of the ring blends once.
    Recording r(20, 20);
    gc_set_line_width(r.gc, 2);
    gc_set_colour(r.gc, colour_argb(128, 0, 0, 0));
    gc_draw_rect(r.gc, 2, 3, 12, 10);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) {
        bool in = x >= 2 && x < 14 && y >= 3 && y < 13;
        bool inner = x >= 4 && x < 12 && y >= 5 && y < 11;
        Colour want = in && !inner ? colour_argb(0, 127, 127, 127) : colour_rgb(255, 255, 255);
        ASSERT_EQ(r.image->rows32[y][x], want) << x << "," << y;
      }
  }
}

TEST(GfxPrimitives, FramesRingsAndCorners) {
  Recording r;
  EXPECT_EQ(gc_draw_frame(r.gc, 0, 0, 0, 5, colour_rgb(1, 1, 1), colour_rgb(2, 2, 2)), 1);
  EXPECT_TRUE(r.calls().empty());
  Colour a = colour_rgb(10, 0, 0), b = colour_rgb(0, 0, 10), ground = colour_rgb(255, 255, 255);
  gc_set_colour(r.gc, colour_rgb(7, 7, 7));
  gc_set_line_width(r.gc, 2);
  gc_draw_frame(r.gc, 1, 1, 8, 6, a, b);
  EXPECT_EQ(r.gc->colour, colour_rgb(7, 7, 7));
  auto at = [&](int x, int y) { return r.image->rows32[y][x]; };
  for (int ring = 0; ring < 2; ring++) {
    int x0 = 1 + ring, y0 = 1 + ring, x1 = 8 - ring, y1 = 6 - ring;
    EXPECT_EQ(at(x0, y0), a);  // top-left corner: first colour
    EXPECT_EQ(at(x1, y0), b);  // the other three: second colour
    EXPECT_EQ(at(x0, y1), b);
    EXPECT_EQ(at(x1, y1), b);
    EXPECT_EQ(at(x0 + 1, y0), a);
    EXPECT_EQ(at(x1, y0 + 1), b);
  }
  EXPECT_EQ(at(3, 3), ground);
  // A negative size frames the same pixels as its normalised rectangle.
  Recording p, q;
  gc_draw_frame(p.gc, 9, 7, -8, -6, a, b);
  gc_draw_frame(q.gc, 1, 1, 8, 6, a, b);
  EXPECT_EQ(image_diff(p.image, q.image), "");
}

TEST(GfxPrimitives, LinesWorkedExamples) {
  struct Case {
    int lw, x1, y1, x2, y2;
    std::vector<Call> want;
  } cases[] = {
      {2, 0, 0, 0, 5, fills({{0, 0, 2, 6}})},
      {2, 5, 3, 0, 3, fills({{0, 3, 6, 2}})},
      {1, 0, 0, 3, 3, fills({{0, 0, 1, 1}, {1, 1, 1, 1}, {2, 2, 1, 1}, {3, 3, 1, 1}})},
      {1, 0, 0, 10, 2, fills({{0, 0, 3, 1}, {3, 1, 5, 1}, {8, 2, 3, 1}})},
      {1, 10, 0, 0, 2, fills({{8, 0, 3, 1}, {3, 1, 5, 1}, {0, 2, 3, 1}})},
  };
  for (auto &c : cases) {
    Recording r;
    gc_set_line_width(r.gc, c.lw);
    gc_draw_line(r.gc, c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(r.calls(), c.want) << c.x1 << "," << c.y1 << " - " << c.x2 << "," << c.y2;
  }
  Recording up, down;
  gc_draw_line(up.gc, 0, 5, 3, 0);
  gc_draw_line(down.gc, 3, 0, 0, 5);
  EXPECT_EQ(image_diff(up.image, down.image), "");
}

// Brute force: a width-1 line has one pixel per major step, the minor
// coordinate the nearest to the exact line measured from its upper end,
// halves going down (to the larger y). Worked out in 128 bits and only for
// the steps inside the w x h image, so that ends anywhere in the int range
// can be checked.
static std::vector<uint8_t> reference_line(int w, int h, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  std::vector<uint8_t> on(size_t(w * h), 0);
  if (y2 < y1 || (y2 == y1 && x2 < x1)) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int64_t dx = x2 - x1, dy = y2 - y1, sx = dx < 0 ? -1 : 1, adx = dx < 0 ? -dx : dx;
  auto set = [&](int64_t x, int64_t y) {
    if (x >= 0 && y >= 0 && x < w && y < h) on[size_t(y * w + x)] = 1;
  };
  if (adx >= dy) {
    int64_t k0 = sx > 0 ? -x1 : x1 - (w - 1), k1 = sx > 0 ? w - 1 - x1 : x1;
    for (int64_t k = std::max<int64_t>(k0, 0); k <= std::min(k1, adx); k++)
      set(x1 + sx * k, y1 + (adx ? int64_t((__int128(2) * k * dy + adx) / (2 * __int128(adx))) : 0));
  } else {
    for (int64_t k = std::max<int64_t>(-y1, 0); k <= std::min<int64_t>(h - 1 - y1, dy); k++)
      set(x1 + sx * int64_t((__int128(2) * k * adx + dy) / (2 * __int128(dy))), y1 + k);
  }
  return on;
}

// Ends inside the image, and ends a little outside it (the line is cut to
// the image before it is stepped): the same pixels as the brute force.
TEST(GfxPrimitives, LinesMatchABruteForceRasteriser) {
  std::mt19937 rng(11);
  int mismatches = 0;
  for (int t = 0; t < 800; t++) {
    int span = t % 2 ? 200 : 40, shift = t % 2 ? 80 : 0;
    int x1 = int(rng() % span) - shift, y1 = int(rng() % span) - shift, x2 = int(rng() % span) - shift,
        y2 = int(rng() % span) - shift;
    Recording r(40, 40);
    gc_draw_line(r.gc, x1, y1, x2, y2);
    ImageHolder want(image_from_mask(40, 40, reference_line(40, 40, x1, y1, x2, y2), colour_rgb(0, 0, 0),
                                     colour_rgb(255, 255, 255)));
    std::string d = image_diff(r.image, want);
    if (!d.empty() && mismatches++ < 5) ADD_FAILURE() << x1 << "," << y1 << " - " << x2 << "," << y2 << ": " << d;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GfxPrimitives, ThickLinesGrowDownOrRight) {
  // Shallow lines thicken downward, steep ones to the right: the same as
  // the width-1 line drawn lw times, shifted.
  int segs[][4] = {{0, 0, 20, 7}, {20, 0, 0, 7}, {3, 1, 9, 25}, {9, 1, 3, 25}};
  for (auto &s : segs) {
    Recording thick(40, 40), thin(40, 40);
    gc_set_line_width(thick.gc, 3);
    gc_draw_line(thick.gc, s[0], s[1], s[2], s[3]);
    bool shallow = std::abs(s[2] - s[0]) > std::abs(s[3] - s[1]);
    for (int i = 0; i < 3; i++)
      gc_draw_line(thin.gc, s[0] + (shallow ? 0 : i), s[1] + (shallow ? i : 0), s[2] + (shallow ? 0 : i),
                   s[3] + (shallow ? i : 0));
    EXPECT_EQ(image_diff(thick.image, thin.image), "") << s[0] << "," << s[1];
  }
}

TEST(GfxPrimitives, PolylineAndPolygonUseTheLineSlot) {
  Recording r;
  static std::vector<std::array<int, 4>> lines;
  lines.clear();
  r.gc->line = [](Graphics *, int x1, int y1, int x2, int y2) {
    lines.push_back({x1, y1, x2, y2});
    return 1;
  };
  Point pts[3] = {{0, 0}, {5, 0}, {5, 5}};
  gc_draw_polygon(r.gc, pts, 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], (std::array<int, 4>{5, 5, 0, 0}));
  lines.clear();
  gc_draw_polygon(r.gc, pts, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], (std::array<int, 4>{0, 0, 0, 0}));
  lines.clear();
  EXPECT_EQ(gc_draw_polygon(r.gc, pts, 0), 1);
  EXPECT_TRUE(lines.empty());
}

// Brute force even-odd fill: on row y, each edge crossing the row
// (upper end <= y < lower end) gives x rounded up; pairs of sorted
// crossings fill from the left up to, not including, the right.
static std::vector<uint8_t> reference_polygon(int w, int h, const std::vector<Point> &p) {
  std::vector<uint8_t> on(size_t(w * h), 0);
  int n = int(p.size());
  for (int y = 0; y < h; y++) {
    std::vector<int> xs;
    for (int i = 0; i < n; i++) {
      Point a = p[size_t(i)], b = p[size_t((i + 1) % n)];
      if (a.y > b.y) std::swap(a, b);
      if (!(a.y <= y && y < b.y)) continue;
      long num = long(a.x) * (b.y - a.y) + long(y - a.y) * (b.x - a.x), den = b.y - a.y;
      long q = num / den;
      if (num % den != 0 && num > 0) q++;
      xs.push_back(int(q));
    }
    std::sort(xs.begin(), xs.end());
    for (size_t k = 0; k + 1 < xs.size(); k += 2)
      for (int x = xs[k]; x < xs[k + 1]; x++)
        if (x >= 0 && x < w) on[size_t(y * w + x)] = 1;
  }
  return on;
}

TEST(GfxPrimitives, PolygonWorkedExamples) {
  Colour black = colour_rgb(0, 0, 0), white = colour_rgb(255, 255, 255);
  std::vector<Point> tri = {{0, 0}, {10, 0}, {0, 10}};
  for (int reversed = 0; reversed < 2; reversed++) {
    std::vector<Point> p = tri;
    if (reversed) std::reverse(p.begin(), p.end());
    Recording r(16, 16);
    EXPECT_EQ(gc_fill_polygon(r.gc, p.data(), 3), 1);
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 16; x++)
        ASSERT_EQ(r.image->rows32[y][x], y < 10 && x <= 9 - y ? black : white) << x << "," << y;
  }
  // A five-pointed star drawn as one self-crossing outline leaves its inner
  // pentagon empty.
  std::vector<Point> star;
  for (int k = 0; k < 5; k++) {
    double a = -M_PI / 2 + k * 4 * M_PI / 5;
    star.push_back({int(std::lround(30 + 28 * std::cos(a))), int(std::lround(30 + 28 * std::sin(a)))});
  }
  Recording s(60, 60);
  gc_fill_polygon(s.gc, star.data(), 5);
  EXPECT_EQ(s.image->rows32[30][30], white);  // the centre stays empty
  EXPECT_EQ(s.image->rows32[10][30], black);  // the top point is filled
  ImageHolder want(image_from_mask(60, 60, reference_polygon(60, 60, star), black, white));
  EXPECT_EQ(image_diff(s.image, want), "");
  // Degenerate polygons draw nothing.
  Recording d;
  Point flat[4] = {{0, 5}, {10, 5}, {20, 5}, {3, 5}};
  EXPECT_EQ(gc_fill_polygon(d.gc, flat, 4), 1);
  EXPECT_EQ(gc_fill_polygon(d.gc, flat, 2), 1);
  for (auto &c : d.calls()) EXPECT_TRUE(c.w == 0 || c.h == 0) << c;
}

TEST(GfxPrimitives, PolygonsMatchABruteForceEvenOddFill) {
  std::mt19937 rng(5);
  int mismatches = 0;
  for (int t = 0; t < 300; t++) {
    int n = 3 + int(rng() % 6);
    std::vector<Point> p;
    for (int i = 0; i < n; i++) p.push_back({int(rng() % 40) - 2, int(rng() % 40) - 2});
    Recording r(40, 40);
    gc_fill_polygon(r.gc, p.data(), n);
    ImageHolder want(
        image_from_mask(40, 40, reference_polygon(40, 40, p), colour_rgb(0, 0, 0), colour_rgb(255, 255, 255)));
    std::string d = image_diff(r.image, want);
    if (!d.empty() && mismatches++ < 3) {
      testing::Message pts;
      for (auto &q : p) pts << "(" << q.x << "," << q.y << ")";
      ADD_FAILURE() << pts << " monotone " << polygon_is_monotone(p.data(), n) << ": " << d;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GfxPrimitives, TilesAndRegions) {
  Recording r;
  ImageHolder src(4, 4, 32);
  Graphics *s = gc_on_image(src);
  EXPECT_EQ(gc_tile(r.gc, 0, 0, 10, 10, s, 0, 0, 4, 4), 1);
  EXPECT_EQ(r.calls(), (std::vector<Call>{{'c', 0, 0, 4, 4},
                                          {'c', 4, 0, 4, 4},
                                          {'c', 8, 0, 2, 4},
                                          {'c', 0, 4, 4, 4},
                                          {'c', 4, 4, 4, 4},
                                          {'c', 8, 4, 2, 4},
                                          {'c', 0, 8, 4, 2},
                                          {'c', 4, 8, 4, 2},
                                          {'c', 8, 8, 2, 2}}));
  Recorder::calls().clear();
  // An empty tile draws nothing (and does not loop for ever).
  EXPECT_EQ(gc_tile(r.gc, 0, 0, 10, 10, s, 0, 0, 0, 4), 1);
  EXPECT_EQ(gc_tile(r.gc, 0, 0, 10, 10, s, 0, 0, 4, -1), 1);
  EXPECT_TRUE(r.calls().empty());
  gc_free(s);
  Region *region = region_new_rect(1, 1, 3, 3);
  region_union_rect(region, 10, 10, 2, 2, region);
  EXPECT_EQ(gc_fill_region(r.gc, region), 1);
  EXPECT_EQ(r.calls().size(), size_t(region->count));
  region_free(region);
  Region *empty = region_new();
  Recorder::calls().clear();
  EXPECT_EQ(gc_fill_region(r.gc, empty), 1);
  EXPECT_TRUE(r.calls().empty());
  region_free(empty);
  Recorder::calls().clear();
  EXPECT_EQ(gc_draw_point(r.gc, 3, 4), 1);
  EXPECT_EQ(r.calls(), fills({{3, 4, 1, 1}}));
}

// Lines are cut to what the target shows before they are stepped: segments
// with ends far outside (up to the ends of the int range) draw the right
// pixels with a number of fills that follows the rows or columns shown.
TEST(GfxPrimitives, FarLinesAreClippedBeforeStepping) {
  const int M = INT_MAX, N = INT_MIN, G = 1000000000;
  const int segments[][4] = {{-G, -G, G, G},   {N, N, M, M},           {M, N, N, M},           {-G, 20, G, 30},
                             {10, -G, 30, G},  {G, -7, -G, 50},        {-5000, 3, 7000, 60},   {N, 5, M, 6},
                             {3, N, 4, M},     {-G, -G / 3, G, G / 3}, {-G / 3, G, G / 3, -G}, {M, M, M - 40, M - 10},
                             {N, 0, N + 1, 39}};
  for (auto &s : segments) {
    Recording r(40, 40);
    EXPECT_EQ(gc_draw_line(r.gc, s[0], s[1], s[2], s[3]), 1);
    ImageHolder want(image_from_mask(40, 40, reference_line(40, 40, s[0], s[1], s[2], s[3]), colour_rgb(0, 0, 0),
                                     colour_rgb(255, 255, 255)));
    EXPECT_EQ(image_diff(r.image, want), "") << s[0] << "," << s[1] << " - " << s[2] << "," << s[3];
    EXPECT_LE(r.calls().size(), 41u) << s[0] << "," << s[1] << " - " << s[2] << "," << s[3];
  }
}

// Shapes, rectangles, frames, tiles and text at the ends of the int range
// draw what lies inside the target without a signed overflow (the sanitiser
// stops the run on one), and a polygon too large for the span table is
// refused instead of overrunning it.
TEST(GfxPrimitives, ExtremeValuesDoNotOverflow) {
  const int M = INT_MAX, N = INT_MIN;
  const int rects[][4] = {{N, N, M, M},   {M, M, N, N},  {N, N, -1, -1}, {M - 3, M - 3, M, M},
                          {-5, -5, M, M}, {M, 0, N, 10}, {0, 0, N, N},   {N + 1, N + 1, N, N}};
  for (int lw : {1, 3, M}) {
    for (auto &q : rects) {
      Recording r(16, 16);
      gc_set_line_width(r.gc, lw);
      gc_set_colour(r.gc, colour_rgb(0, 0, 0));
      EXPECT_EQ(gc_draw_rect(r.gc, q[0], q[1], q[2], q[3]), 1);
      EXPECT_EQ(gc_draw_frame(r.gc, q[0], q[1], q[2], q[3], colour_rgb(1, 1, 1), colour_rgb(2, 2, 2)), 1);
      EXPECT_EQ(gc_draw_line(r.gc, q[0], q[1], q[2], q[3]), 1);
      EXPECT_EQ(gc_draw_point(r.gc, q[0], q[1]), 1);
      // Ellipses may refuse boxes this large; the sanitiser checks that
      // turning a negative size round does not overflow.
      for (int (*shape)(Graphics *, int, int, int, int) :
           {gc_fill_ellipse, gc_draw_ellipse, gc_draw_round_rect, gc_fill_round_rect})
        shape(r.gc, q[0], q[1], q[2], q[3]);
      gc_fill_arc(r.gc, q[0], q[1], q[2], q[3], N, M);
      gc_draw_arc(r.gc, q[0], q[1], q[2], q[3], 45, M);
      r.gc->origin_x = q[2];
      r.gc->origin_y = q[3];
      EXPECT_EQ(r.gc->fill(r.gc, q[0], q[1], q[2], q[3]), 1);
      r.gc->origin_x = r.gc->origin_y = 0;
    }
  }
  // A rectangle covering the whole int range fills the whole image.
  Recording all(8, 8);
  gc_set_line_width(all.gc, 1);
  EXPECT_EQ(gc_draw_rect(all.gc, N, N, M, M), 1);
  EXPECT_EQ(gc_draw_rect(all.gc, -4, -4, M, M), 1);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(all.image->rows32[y][x], colour_rgb(255, 255, 255)) << x << "," << y;
  gc_set_line_width(all.gc, M);
  EXPECT_EQ(gc_draw_rect(all.gc, -4, -4, M, M), 1);
  EXPECT_EQ(all.image->rows32[7][7], colour_rgb(0, 0, 0));

  // Polygons: the triangle whose span table once took 8 bytes for half a
  // billion lines, and others past the limits, are refused; a tall one
  // within them is drawn.
  const std::vector<std::vector<Point>> refused = {
      {{0, 0}, {10, 536870913}, {0, 536870913}},
      {{N, N}, {M, N}, {M, M}},
      {{N, 0}, {M, 5}, {0, 9}},
      {{0, 0}, {10, POLYGON_MAX_LINES + 1}, {20, 0}, {30, 5}, {40, 0}},
  };
  for (const auto &p : refused) {
    Recording r(16, 16);
    EXPECT_EQ(gc_fill_polygon(r.gc, p.data(), int(p.size())), 0);
    EXPECT_TRUE(r.calls().empty());
  }
  Recording tall(16, 16);
  Point tri[3] = {{0, -(1 << 19)}, {40, 1 << 19}, {-40, 1 << 19}};
  EXPECT_EQ(gc_fill_polygon(tall.gc, tri, 3), 1);
  EXPECT_EQ(tall.image->rows32[8][0], colour_rgb(0, 0, 0));
  Point star[5] = {{0, -1000000}, {600000, 800000}, {-950000, -300000}, {950000, -300000}, {-600000, 800000}};
  EXPECT_EQ(gc_fill_polygon(tall.gc, star, 5), 1);
  EXPECT_EQ(polygon_is_monotone(refused[1].data(), 3), 1);

  // Tiles of a huge area copy only those that reach the image.
  Recording tiles(16, 16);
  ImageHolder src(4, 4, 32);
  Graphics *s = gc_on_image(src);
  EXPECT_EQ(gc_tile(tiles.gc, N, N, M, M, s, 0, 0, 3, 3), 1);
  EXPECT_EQ(gc_tile(tiles.gc, -5, -5, M, M, s, 0, 0, 4, 4), 1);
  EXPECT_LE(tiles.calls().size(), size_t(2 * 6 * 6));
  EXPECT_EQ(gc_image_copy(tiles.gc, M, M, s, N, N, N, N), 1);
  EXPECT_EQ(gc_image_copy(tiles.gc, N, N, s, M, M, M, M), 1);
  s->origin_x = s->origin_y = M;
  EXPECT_EQ(gc_image_copy(tiles.gc, 0, 0, s, N, N, 4, 4), 1);
  gc_free(s);
}

TEST(GfxPrimitives, TransparentColourDrawsNothingAndSucceeds) {
  ImageHolder a(10, 10, 32);
  fill_image(a, colour_rgb(1, 2, 3));
  Graphics *gc = gc_on_image(a);
  gc_set_colour(gc, colour_argb(255, 0, 0, 0));
  Point pts[3] = {{0, 0}, {9, 0}, {0, 9}};
  EXPECT_EQ(gc_fill_polygon(gc, pts, 3), 1);
  EXPECT_EQ(gc_draw_rect(gc, 0, 0, 10, 10), 1);
  EXPECT_EQ(gc_draw_line(gc, 0, 0, 9, 4), 1);
  gc_free(gc);
  ImageHolder b(10, 10, 32);
  fill_image(b, colour_rgb(1, 2, 3));
  EXPECT_EQ(image_diff(a, b), "");
}

// --- Line clipping -----------------------------------------------------------

TEST(GfxLineClip, WorkedExamples) {
  struct Case {
    Point p1, p2;
    Rect r;
    int result;
    Point q1, q2;
  } cases[] = {
      {{-5, 0}, {5, 20}, {0, 0, 100, 100}, 1, {0, 9}, {5, 20}}, {{0, 0}, {20, 4}, {5, 0, 10, 10}, 1, {5, 1}, {14, 3}},
      {{-20, 0}, {-10, 5}, {0, 0, 10, 10}, 0, {}, {}},          {{3, 3}, {3, 3}, {0, 0, 10, 10}, 1, {3, 3}, {3, 3}},
      {{10, 3}, {10, 3}, {0, 0, 10, 10}, 0, {10, 3}, {10, 3}},
  };
  for (auto &c : cases) {
    Point a = c.p1, b = c.p2;
    EXPECT_EQ(line_clip(c.r.x, c.r.y, c.r.w, c.r.h, &a, &b), c.result);
    if (c.result) {
      EXPECT_EQ(a.x, c.q1.x);
      EXPECT_EQ(a.y, c.q1.y);
      EXPECT_EQ(b.x, c.q2.x);
      EXPECT_EQ(b.y, c.q2.y);
    }
  }
  EXPECT_EQ(div_floor(-7, 2), -4);
  EXPECT_EQ(div_floor(7, -2), -4);
  EXPECT_EQ(div_ceil(-7, 2), -3);
  EXPECT_EQ(div_ceil(7, 2), 4);
  EXPECT_EQ(div_floor(5, 0), 5);
}

// The clipped piece holds exactly the pixels of the whole segment that lie
// in the rectangle (the segment's pixels by the same rule as line_y_at).
TEST(GfxLineClip, KeepsThePixelsOfTheWholeSegment) {
  std::mt19937 rng(3);
  for (int t = 0; t < 500; t++) {
    Point p1{int(rng() % 60) - 10, int(rng() % 60) - 10}, p2{int(rng() % 60) - 10, int(rng() % 60) - 10};
    Rect r{5, 7, 30, 25};
    Point a = p1, b = p2;
    LineRaster L;
    Point s1 = p1, s2 = p2;
    line_setup(&s1, &s2, &L);
    auto pixel_at = [&](int m) {
      int n = line_y_at(m, &L);
      return L.x_major ? Point{m, n} : Point{n, m};
    };
    int lo = L.x0, hi = L.x0 + L.dmajor;
    std::vector<int> inside;
    for (int m = lo; m <= hi; m++) {
      Point q = pixel_at(m);
      if (q.x >= r.x && q.x < r.x + r.w && q.y >= r.y && q.y < r.y + r.h) inside.push_back(m);
    }
    int got = line_clip(r.x, r.y, r.w, r.h, &a, &b);
    if (p1.x == p2.x && p1.y == p2.y) continue;
    ASSERT_EQ(got, inside.empty() ? 0 : 1) << p1.x << "," << p1.y << " " << p2.x << "," << p2.y;
    if (!got) continue;
    Point first = pixel_at(inside.front()), last = pixel_at(inside.back());
    bool same = (a.x == first.x && a.y == first.y && b.x == last.x && b.y == last.y) ||
                (b.x == first.x && b.y == first.y && a.x == last.x && a.y == last.y);
    EXPECT_TRUE(same) << p1.x << "," << p1.y << " " << p2.x << "," << p2.y << " -> " << a.x << "," << a.y << " " << b.x
                      << "," << b.y;
  }
}

TEST(GfxLineClip, FarCoordinatesDoNotOverflow) {
  // The products of the clipper pass 32 bits for segments this long (65535
  // is what an unsigned reading of a drag to -1 gives).
  Point a{-70000, -32000}, b{70000, 33000};
  ASSERT_EQ(line_clip(0, 0, 1024, 768, &a, &b), 1);
  // Exact y at x is -32000 + (x + 70000) * 65000 / 140000, halves going up.
  auto y_at = [](int64_t x) {
    int64_t num = (x + 70000) * 65000 * 2 + 140000;
    return -32000 + num / (2 * 140000);
  };
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 500);
  int64_t last = 0;
  while (y_at(last + 1) <= 767) last++;
  EXPECT_EQ(b.x, last);
  EXPECT_EQ(b.y, 767);
}
