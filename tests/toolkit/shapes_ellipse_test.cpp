// Ellipses, arcs, pies and rounded rectangles drawn into images: the worked
// examples as fills, and the pixels against brute-force references (pixel
// centres inside the curve, with one pixel of slack at the boundary).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "toolkit/drawing/gc_ellipse.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace shapes {

struct Fill {
  int x, y, w, h;
  bool operator==(const Fill &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
  bool operator<(const Fill &o) const { return std::tie(y, x, w, h) < std::tie(o.y, o.x, o.w, o.h); }
};
std::ostream &operator<<(std::ostream &o, const Fill &f) {
  return o << "(" << f.x << ", " << f.y << ", " << f.w << ", " << f.h << ")";
}

// A white image with a context whose fills are recorded and drawn in black.
// Shapes are drawn at an offset so that pixels outside their box show.
struct Canvas {
  static inline std::vector<Fill> *log = nullptr;
  static inline bool fail_fills = false;
  int w, h;
  Image *image;
  Graphics *gc;
  std::vector<Fill> fills;
  static int record(Graphics *gc, int x, int y, int w, int h) {
    if (log) log->push_back({x, y, w, h});
    if (fail_fills) return 0;
    return gc_image_fill(gc, x, y, w, h);
  }
  Canvas(int w_, int h_, int line_width = 1) : w(w_), h(h_) {
    image = image_new(w, h, 32);
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) image->rows32[y][x] = colour_rgb(255, 255, 255);
    gc = gc_on_image(image);
    gc->fill = record;
    gc_set_colour(gc, colour_rgb(0, 0, 0));
    gc_set_line_width(gc, line_width);
    log = &fills;
    fail_fills = false;
  }
  ~Canvas() {
    log = nullptr;
    gc_free(gc);
    image_free(image);
  }
  bool ink(int x, int y) const {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    return image->rows32[y][x] == colour_rgb(0, 0, 0);
  }
  int ink_count() const {
    int n = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) n += ink(x, y);
    return n;
  }
  // The runs of ink of one row as "a-b" pieces.
  std::string row(int y) const {
    std::string s;
    for (int x = 0; x < w; x++) {
      if (!ink(x, y) || ink(x - 1, y)) continue;
      int e = x;
      while (ink(e + 1, y)) e++;
      if (!s.empty()) s += " ";
      s += e == x ? std::to_string(x) : std::to_string(x) + "-" + std::to_string(e);
    }
    return s;
  }
};

// Signed distance estimate of the pixel centre (px, py) from the ellipse of
// the box (x, y, w, h) shrunk by inset: negative inside.
static double ellipse_distance(double px, double py, double x, double y, double w, double h, double inset = 0) {
  double a = w / 2 - inset, b = h / 2 - inset;
  if (a <= 0 || b <= 0) return 1e9;
  double u = px - (x + w / 2), v = py - (y + h / 2);
  double g = u * u / (a * a) + v * v / (b * b) - 1;
  double gx = 2 * u / (a * a), gy = 2 * v / (b * b);
  double n = std::sqrt(gx * gx + gy * gy);
  if (n < 1e-9) return -1e9;
  return g / n;
}

// Angle of the pixel centre around the centre of the box, 0-360, y up.
static double pixel_angle(double px, double py, double cx, double cy) {
  double a = std::atan2(-(py - cy), px - cx) * 180 / M_PI;
  return a < 0 ? a + 360 : a;
}

// Distance of the pixel centre from the ray at the angle (degrees).
static double ray_distance(double px, double py, double cx, double cy, double angle) {
  double r = angle * M_PI / 180, dx = std::cos(r), dy = -std::sin(r);
  double u = px - cx, v = py - cy;
  double along = u * dx + v * dy;
  if (along < 0) return std::hypot(u, v);
  return std::fabs(u * dy - v * dx);
}

static bool in_sector(double angle, int start, int end) {
  double s = start, e = end;
  if (s <= e) return angle >= s && angle <= e;
  return angle >= s || angle <= e;
}

// ---------------------------------------------------------------------------

TEST(ShapesEllipse, WorkedExamplesAsFills) {
  struct Case {
    int w, h;
    std::vector<Fill> fills;
  };
  const Case cases[] = {
      {5, 5, {{1, 0, 3, 1}, {1, 4, 3, 1}, {0, 1, 5, 3}}},
      {8, 8, {{3, 0, 2, 1}, {3, 7, 2, 1}, {1, 1, 6, 2}, {1, 5, 6, 2}, {0, 3, 8, 2}}},
  };
  for (const Case &c : cases) {
    Canvas cv(16, 16);
    EXPECT_EQ(gc_fill_ellipse(cv.gc, 0, 0, c.w, c.h), 1);
    std::vector<Fill> got = cv.fills, want = c.fills;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << c.w << " x " << c.h;
  }
  // The 8 x 8 rows have widths 2, 6, 6, 8, 8, 6, 6, 2.
  Canvas cv(16, 16);
  gc_fill_ellipse(cv.gc, 0, 0, 8, 8);
  const char *rows[] = {"3-4", "1-6", "1-6", "0-7", "0-7", "1-6", "1-6", "3-4"};
  for (int y = 0; y < 8; y++) EXPECT_EQ(cv.row(y), rows[y]) << "row " << y;
}

TEST(ShapesEllipse, OutlineOfNineByNine) {
  Canvas cv(16, 16);
  EXPECT_EQ(gc_draw_ellipse(cv.gc, 0, 0, 9, 9), 1);
  const char *rows[] = {"3-5", "1-2 6-7", "1 7", "0 8", "0 8", "0 8", "1 7", "1-2 6-7", "3-5"};
  for (int y = 0; y < 9; y++) EXPECT_EQ(cv.row(y), rows[y]) << "row " << y;
  EXPECT_EQ(cv.row(9), "");
}

TEST(ShapesEllipse, ThinAndEmptyBoxesAreRectangles) {
  struct Case {
    int w, h;
  };
  const Case cases[] = {{0, 0}, {0, 7}, {7, 0}, {1, 1}, {2, 2}, {2, 9}, {9, 2}, {1, 30}, {30, 1}};
  for (const Case &c : cases)
    for (int outline = 0; outline < 2; outline++) {
      Canvas cv(48, 48);
      int r = outline ? gc_draw_ellipse(cv.gc, 5, 6, c.w, c.h) : gc_fill_ellipse(cv.gc, 5, 6, c.w, c.h);
      EXPECT_EQ(r, 1);
      EXPECT_EQ(cv.ink_count(), c.w * c.h) << c.w << " x " << c.h;
      for (int y = 6; y < 6 + c.h; y++)
        for (int x = 5; x < 5 + c.w; x++) ASSERT_TRUE(cv.ink(x, y));
    }
}

// Filled ellipses of many sizes: every pixel whose centre is clearly inside
// is ink, every one clearly outside is not, and the shape is mirror
// symmetric both ways.
TEST(ShapesEllipse, FilledMatchesBruteForce) {
  std::vector<std::array<int, 2>> sizes;
  for (int w = 3; w <= 24; w++)
    for (int h = 3; h <= 24; h += 3) sizes.push_back({w, h});
  for (auto s : {std::array<int, 2>{100, 7}, {7, 100}, {150, 150}, {151, 60}, {40, 3}, {3, 40}, {255, 254}})
    sizes.push_back(s);
  for (auto [w, h] : sizes) {
    Canvas cv(w + 8, h + 8);
    ASSERT_EQ(gc_fill_ellipse(cv.gc, 4, 4, w, h), 1);
    int bad = 0;
    for (int y = 0; y < cv.h && bad < 3; y++)
      for (int x = 0; x < cv.w && bad < 3; x++) {
        double d = ellipse_distance(x + 0.5, y + 0.5, 4, 4, w, h);
        bool inside_box = x >= 4 && y >= 4 && x < 4 + w && y < 4 + h;
        if (cv.ink(x, y) && !inside_box) {
          ADD_FAILURE() << w << "x" << h << ": ink outside the box at " << x << "," << y;
          bad++;
        } else if (d < -1.0 && !cv.ink(x, y)) {
          ADD_FAILURE() << w << "x" << h << ": hole at " << x << "," << y;
          bad++;
        } else if (d > 1.0 && cv.ink(x, y)) {
          ADD_FAILURE() << w << "x" << h << ": ink outside at " << x << "," << y;
          bad++;
        }
        int mx = 2 * 4 + w - 1 - x, my = 2 * 4 + h - 1 - y;
        if (inside_box && (cv.ink(x, y) != cv.ink(mx, y) || cv.ink(x, y) != cv.ink(x, my))) {
          ADD_FAILURE() << w << "x" << h << ": not symmetric at " << x << "," << y;
          bad++;
        }
      }
    // The ellipse touches all four sides of its box.
    EXPECT_NE(cv.row(4), "") << w << "x" << h;
    EXPECT_NE(cv.row(3 + h), "") << w << "x" << h;
    EXPECT_TRUE(cv.ink(4, 4 + h / 2) && cv.ink(3 + w, 4 + h / 2)) << w << "x" << h;
  }
}

// Count of 8-connected components of ink, and whether the pixels outside the
// ink reachable from the border reach the given point (4-connected).
static int ink_components(const Canvas &cv) {
  std::vector<int> seen(size_t(cv.w * cv.h), 0);
  int n = 0;
  for (int y = 0; y < cv.h; y++)
    for (int x = 0; x < cv.w; x++) {
      if (!cv.ink(x, y) || seen[size_t(y * cv.w + x)]) continue;
      n++;
      std::vector<std::array<int, 2>> stack{{x, y}};
      seen[size_t(y * cv.w + x)] = 1;
      while (!stack.empty()) {
        auto [px, py] = stack.back();
        stack.pop_back();
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++) {
            int qx = px + dx, qy = py + dy;
            if (!cv.ink(qx, qy) || seen[size_t(qy * cv.w + qx)]) continue;
            seen[size_t(qy * cv.w + qx)] = 1;
            stack.push_back({qx, qy});
          }
      }
    }
  return n;
}
static bool outside_reaches(const Canvas &cv, int tx, int ty) {
  std::vector<int> seen(size_t(cv.w * cv.h), 0);
  std::vector<std::array<int, 2>> stack{{0, 0}};
  seen[0] = 1;
  while (!stack.empty()) {
    auto [px, py] = stack.back();
    stack.pop_back();
    if (px == tx && py == ty) return true;
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (auto &s : steps) {
      int qx = px + s[0], qy = py + s[1];
      if (qx < 0 || qy < 0 || qx >= cv.w || qy >= cv.h || cv.ink(qx, qy) || seen[size_t(qy * cv.w + qx)]) continue;
      seen[size_t(qy * cv.w + qx)] = 1;
      stack.push_back({qx, qy});
    }
  }
  return false;
}

// Outlines: a closed ring inside the box, lw thick, with no ink clearly
// outside the outer curve or clearly inside the inner one.
TEST(ShapesEllipse, OutlineIsAClosedRingOfTheLineWidth) {
  struct Case {
    int w, h, lw;
  };
  std::vector<Case> cases;
  for (int lw = 1; lw <= 3; lw++)
    for (auto s : {std::array<int, 2>{9, 9},
                   {10, 10},
                   {12, 7},
                   {7, 12},
                   {20, 20},
                   {21, 14},
                   {40, 9},
                   {9, 40},
                   {64, 64},
                   {101, 50},
                   {15, 6}})
      cases.push_back({s[0], s[1], lw});
  for (const Case &c : cases) {
    Canvas cv(c.w + 8, c.h + 8, c.lw);
    ASSERT_EQ(gc_draw_ellipse(cv.gc, 4, 4, c.w, c.h), 1);
    int bad = 0;
    for (int y = 0; y < cv.h && bad < 3; y++)
      for (int x = 0; x < cv.w && bad < 3; x++) {
        double outer = ellipse_distance(x + 0.5, y + 0.5, 4, 4, c.w, c.h);
        double inner = ellipse_distance(x + 0.5, y + 0.5, 4, 4, c.w, c.h, c.lw);
        bool inside_box = x >= 4 && y >= 4 && x < 4 + c.w && y < 4 + c.h;
        if (cv.ink(x, y) && (!inside_box || outer > 1.0 || inner < -2.0)) {
          ADD_FAILURE() << c.w << "x" << c.h << " lw " << c.lw << ": stray ink at " << x << "," << y;
          bad++;
        }
        if (!cv.ink(x, y) && outer < -1.0 && inner > 1.0) {
          ADD_FAILURE() << c.w << "x" << c.h << " lw " << c.lw << ": gap at " << x << "," << y;
          bad++;
        }
      }
    EXPECT_EQ(ink_components(cv), 1) << c.w << "x" << c.h << " lw " << c.lw;
    EXPECT_FALSE(outside_reaches(cv, 4 + c.w / 2, 4 + c.h / 2)) << c.w << "x" << c.h << " lw " << c.lw;
  }
}

TEST(ShapesEllipse, EdgePoints) {
  struct Case {
    int x, y, w, h, angle;
    Point want;
  };
  const Case cases[] = {
      {0, 0, 100, 100, 60, {78, 0}},
      {0, 0, 100, 100, 10, {100, 41}},
      {0, 0, 100, 100, 200, {0, 68}},
      {0, 0, 100, 100, 0, {100, 50}},
      {0, 0, 100, 100, 45, {100, 0}},
      {0, 0, 100, 100, 90, {50, 0}},
      {0, 0, 100, 100, 135, {0, 0}},
      {0, 0, 100, 100, 180, {0, 50}},
      {0, 0, 100, 100, 225, {0, 100}},
      {0, 0, 100, 100, 270, {50, 100}},
      {0, 0, 100, 100, 315, {100, 100}},
      {10, 20, 100, 100, 60, {88, 20}},
      {0, 0, 100, 100, 420, {78, 0}},
      {0, 0, 100, 100, -300, {78, 0}},
      // A rectangle that is not square keeps the true angle on the diagonals.
      {0, 0, 200, 100, 45, {200, -50}},
      {0, 0, 200, 100, 225, {0, 150}},
  };
  for (const Case &c : cases) {
    Point p = arc_edge_point(c.x, c.y, c.w, c.h, c.angle);
    EXPECT_EQ(p.x, c.want.x) << c.angle;
    EXPECT_EQ(p.y, c.want.y) << c.angle;
  }
  // A zero-sized box gives its own corner for every angle, without dividing
  // by zero.
  for (int angle = 0; angle < 360; angle += 15) {
    Point p = arc_edge_point(7, 9, 0, 0, angle);
    EXPECT_EQ(p.x, 7) << angle;
    EXPECT_EQ(p.y, 9) << angle;
  }
}

TEST(ShapesEllipse, PieQuartersAndTurns) {
  // The upper-right quarter of a 15 x 15 pie: rows 0 to 7 from column 7 to
  // the ellipse's right edge.
  Canvas whole(24, 24);
  gc_fill_ellipse(whole.gc, 0, 0, 15, 15);
  Canvas quarter(24, 24);
  EXPECT_EQ(gc_fill_arc(quarter.gc, 0, 0, 15, 15, 0, 90), 1);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++) EXPECT_EQ(quarter.ink(x, y), whole.ink(x, y) && y <= 7 && x >= 7) << x << "," << y;
  // The other three quarters: exactly the rest of the ellipse.
  Canvas rest(24, 24);
  EXPECT_EQ(gc_fill_arc(rest.gc, 0, 0, 15, 15, 90, 0), 1);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++) EXPECT_EQ(rest.ink(x, y), whole.ink(x, y) && !quarter.ink(x, y)) << x << "," << y;
  // -90 to 0: the lower-right quarter.
  Canvas lower(24, 24);
  EXPECT_EQ(gc_fill_arc(lower.gc, 0, 0, 15, 15, -90, 0), 1);
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 24; x++)
      if (lower.ink(x, y)) {
        EXPECT_TRUE(whole.ink(x, y) && x >= 7 && y >= 7) << x << "," << y;
      }
  EXPECT_TRUE(lower.ink(12, 12));
  EXPECT_FALSE(lower.ink(3, 12));
  EXPECT_FALSE(lower.ink(12, 3));

  struct Turn {
    int start, end;
    bool whole;
  };
  const Turn turns[] = {{30, 30, false},
                        {0, 0, false},
                        {30, 390, true},
                        {0, 360, true},
                        {390, 30, true},
                        {-720, 0, true},
                        {INT32_MAX, INT32_MIN, true},
                        {INT32_MIN, INT32_MIN, false}};
  for (const Turn &t : turns)
    for (int outline = 0; outline < 2; outline++) {
      Canvas cv(24, 24), ref(24, 24);
      int r =
          outline ? gc_draw_arc(cv.gc, 0, 0, 15, 15, t.start, t.end) : gc_fill_arc(cv.gc, 0, 0, 15, 15, t.start, t.end);
      EXPECT_EQ(r, 1);
      if (outline)
        gc_draw_ellipse(ref.gc, 0, 0, 15, 15);
      else
        gc_fill_ellipse(ref.gc, 0, 0, 15, 15);
      EXPECT_EQ(cv.ink_count(), t.whole ? ref.ink_count() : 0) << t.start << " " << t.end << " outline " << outline;
    }
}

// Pies against brute force: a pixel well inside the ellipse and well away
// from both rays is ink exactly when its angle lies in the sector; nothing
// is drawn outside the filled ellipse.
TEST(ShapesEllipse, PiesMatchBruteForce) {
  const int angles[][2] = {{0, 90},   {90, 180},  {30, 60},   {60, 30},  {200, 340}, {340, 200},
                           {10, 350}, {100, 260}, {260, 100}, {45, 225}, {135, 315}, {300, 45}};
  const int sizes[][2] = {{40, 40}, {41, 27}, {60, 20}, {15, 15}, {20, 60}};
  for (auto &s : sizes)
    for (auto &a : angles) {
      int w = s[0], h = s[1];
      Canvas cv(w + 8, h + 8), whole(w + 8, h + 8);
      ASSERT_EQ(gc_fill_arc(cv.gc, 4, 4, w, h, a[0], a[1]), 1);
      gc_fill_ellipse(whole.gc, 4, 4, w, h);
      double cx = 4 + w / 2, cy = 4 + h / 2;
      int bad = 0;
      for (int y = 0; y < cv.h && bad < 3; y++)
        for (int x = 0; x < cv.w && bad < 3; x++) {
          double px = x + 0.5, py = y + 0.5;
          if (cv.ink(x, y) && !whole.ink(x, y)) {
            ADD_FAILURE() << w << "x" << h << " " << a[0] << "-" << a[1] << ": outside the ellipse at " << x << ","
                          << y;
            bad++;
            continue;
          }
          if (!whole.ink(x, y)) continue;
          if (ray_distance(px, py, cx, cy, a[0]) < 1.5 || ray_distance(px, py, cx, cy, a[1]) < 1.5) continue;
          bool want = in_sector(pixel_angle(px, py, cx, cy), a[0], a[1]);
          if (cv.ink(x, y) != want) {
            ADD_FAILURE() << w << "x" << h << " " << a[0] << "-" << a[1] << ": pixel " << x << "," << y << " ink "
                          << cv.ink(x, y);
            bad++;
          }
        }
    }
}

// Arcs are the outline cut to the sector.
TEST(ShapesEllipse, ArcsAreTheOutlineInTheSector) {
  const int angles[][2] = {{0, 90}, {30, 200}, {200, 30}, {270, 360}, {100, 80}};
  for (int lw = 1; lw <= 2; lw++)
    for (auto &a : angles) {
      int w = 41, h = 31;
      Canvas cv(w + 8, h + 8, lw), ring(w + 8, h + 8, lw);
      ASSERT_EQ(gc_draw_arc(cv.gc, 4, 4, w, h, a[0], a[1]), 1);
      gc_draw_ellipse(ring.gc, 4, 4, w, h);
      double cx = 4 + w / 2, cy = 4 + h / 2;
      int inked = 0;
      for (int y = 0; y < cv.h; y++)
        for (int x = 0; x < cv.w; x++) {
          double px = x + 0.5, py = y + 0.5;
          if (cv.ink(x, y)) {
            inked++;
            EXPECT_TRUE(ring.ink(x, y)) << a[0] << "-" << a[1] << " at " << x << "," << y;
          }
          if (!ring.ink(x, y)) continue;
          if (ray_distance(px, py, cx, cy, a[0]) < 1.5 || ray_distance(px, py, cx, cy, a[1]) < 1.5) continue;
          EXPECT_EQ(cv.ink(x, y), in_sector(pixel_angle(px, py, cx, cy), a[0], a[1]))
              << a[0] << "-" << a[1] << " lw " << lw << " at " << x << "," << y;
        }
      EXPECT_GT(inked, 0);
    }
}

// Thin boxes: the pie is the rectangle cut to the sector row by row, so the
// lower half of a narrow box stays empty for an upper sector.
TEST(ShapesEllipse, ThinPiesAreCutRowByRow) {
  for (int outline = 0; outline < 2; outline++) {
    Canvas cv(16, 40);
    int r = outline ? gc_draw_arc(cv.gc, 4, 4, 2, 30, 0, 180) : gc_fill_arc(cv.gc, 4, 4, 2, 30, 0, 180);
    EXPECT_EQ(r, 1);
    EXPECT_NE(cv.row(4), "");
    for (int y = 4 + 16; y < 40; y++) EXPECT_EQ(cv.row(y), "") << "row " << y;
  }
}

TEST(ShapesEllipse, RoundRectangles) {
  // 30 x 12: r = 4, corner arcs in 8 x 8 squares.
  Canvas cv(40, 20);
  EXPECT_EQ(gc_draw_round_rect(cv.gc, 2, 2, 30, 12), 1);
  EXPECT_EQ(cv.row(2), "5-28");   // top side, joined by the top rows of the corner arcs
  EXPECT_EQ(cv.row(13), "5-28");  // bottom side
  for (int y = 2 + 4 + 1; y <= 2 + 12 - 4; y++) EXPECT_EQ(cv.row(y), "2 31") << "row " << y;
  EXPECT_FALSE(cv.ink(2, 2));
  EXPECT_EQ(ink_components(cv), 1);
  EXPECT_FALSE(outside_reaches(cv, 17, 8));
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++)
      if (cv.ink(x, y)) {
        ASSERT_TRUE(x >= 2 && x < 32 && y >= 2 && y < 14) << x << "," << y;
      }

  // Filled: every row of the box, symmetric, corners cut, nothing outside.
  const int sizes[][2] = {{30, 12}, {12, 30}, {20, 20}, {9, 9}, {31, 13}, {3, 3}, {5, 40}};
  for (auto &s : sizes) {
    int w = s[0], h = s[1];
    Canvas f(w + 8, h + 8);
    EXPECT_EQ(gc_fill_round_rect(f.gc, 4, 4, w, h), 1);
    int r = std::min(w, h) / 3;
    for (int y = 0; y < f.h; y++)
      for (int x = 0; x < f.w; x++) {
        bool inside_box = x >= 4 && y >= 4 && x < 4 + w && y < 4 + h;
        if (!inside_box) {
          ASSERT_FALSE(f.ink(x, y)) << w << "x" << h << " at " << x << "," << y;
          continue;
        }
        int mx = 2 * 4 + w - 1 - x, my = 2 * 4 + h - 1 - y;
        ASSERT_EQ(f.ink(x, y), f.ink(mx, y)) << w << "x" << h << " at " << x << "," << y;
        ASSERT_EQ(f.ink(x, y), f.ink(x, my)) << w << "x" << h << " at " << x << "," << y;
        // Pixels away from the corner squares are always ink.
        bool corner = (x < 4 + r || x >= 4 + w - r) && (y < 4 + r || y >= 4 + h - r);
        if (!corner) {
          ASSERT_TRUE(f.ink(x, y)) << w << "x" << h << " at " << x << "," << y;
        }
      }
    if (r >= 2) {
      EXPECT_FALSE(f.ink(4, 4)) << w << "x" << h;
    }
  }
  // Without a corner radius both are plain rectangles inside the box.
  Canvas thin(20, 20);
  EXPECT_EQ(gc_fill_round_rect(thin.gc, 4, 4, 10, 2), 1);
  EXPECT_EQ(thin.ink_count(), 20);
  Canvas thin2(20, 20);
  EXPECT_EQ(gc_draw_round_rect(thin2.gc, 4, 4, 2, 10), 1);
  EXPECT_EQ(thin2.ink_count(), 20);
  EXPECT_EQ(thin2.row(14), "");
}

TEST(ShapesEllipse, DegenerateAndHugeBoxes) {
  // Negative sizes cover the pixels to the left and above, as rectangles do.
  Canvas pos(40, 40), neg(40, 40);
  gc_fill_ellipse(pos.gc, 5, 6, 20, 14);
  gc_fill_ellipse(neg.gc, 25, 20, -20, -14);
  EXPECT_GT(pos.ink_count(), 0);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) {
      ASSERT_EQ(pos.ink(x, y), neg.ink(x, y)) << x << "," << y;
    }

  // Every function draws nothing for an empty box and succeeds.
  Canvas cv(20, 20);
  EXPECT_EQ(gc_fill_arc(cv.gc, 5, 5, 0, 0, 10, 100), 1);
  EXPECT_EQ(gc_draw_arc(cv.gc, 5, 5, 10, 0, 10, 100), 1);
  EXPECT_EQ(gc_fill_arc(cv.gc, 5, 5, 0, 10, 10, 100), 1);
  EXPECT_EQ(gc_draw_round_rect(cv.gc, 5, 5, 0, 0), 1);
  EXPECT_EQ(gc_fill_round_rect(cv.gc, 5, 5, 0, 0), 1);
  EXPECT_EQ(cv.ink_count(), 0);

  // Boxes too large to trace refuse at once (no overflow, no endless walk).
  EXPECT_EQ(gc_fill_ellipse(cv.gc, 0, 0, INT32_MAX, 100), 0);
  EXPECT_EQ(gc_draw_ellipse(cv.gc, 0, 0, 100, INT32_MAX), 0);
  EXPECT_EQ(gc_fill_arc(cv.gc, 0, 0, INT32_MAX, INT32_MAX, 0, 90), 0);
  EXPECT_EQ(gc_draw_arc(cv.gc, -5, -5, 1 << 24, 10, 0, 90), 0);
  EXPECT_EQ(gc_fill_ellipse(cv.gc, INT32_MAX - 10, 0, 100, 100), 0);
  EXPECT_EQ(gc_draw_round_rect(cv.gc, 0, INT32_MAX - 10, 100, 100), 0);
  EXPECT_EQ(cv.ink_count(), 0);
  // A span cut by rays through points far outside the box stays in the box.
  EXPECT_EQ(gc_fill_arc_span(cv.gc, 2, 15, 10, 1, Point{7, 10}, Point{INT32_MAX, INT32_MIN + 11},
                             Point{INT32_MIN, INT32_MAX}, 10, 200),
            1);
  for (int x = 0; x < 20; x++) {
    if (cv.ink(x, 15)) {
      EXPECT_TRUE(x >= 2 && x < 12) << x;
    }
  }

  // A large ellipse still in range, mostly off the image: clipped fills
  // only, and its left edge crosses the image.
  Canvas big(20, 20);
  EXPECT_EQ(gc_fill_ellipse(big.gc, 0, -100000, 400000, 200000), 1);
  EXPECT_TRUE(big.ink(0, 0));
  EXPECT_EQ(gc_draw_ellipse(big.gc, 0, -100000, 400000, 200000), 1);
}

TEST(ShapesEllipse, FailedFillsAreReported) {
  Canvas cv(40, 40);
  Canvas::fail_fills = true;
  EXPECT_EQ(gc_fill_ellipse(cv.gc, 0, 0, 20, 20), 0);
  EXPECT_EQ(gc_draw_ellipse(cv.gc, 0, 0, 20, 20), 0);
  EXPECT_EQ(gc_fill_arc(cv.gc, 0, 0, 20, 20, 10, 200), 0);
  EXPECT_EQ(gc_draw_arc(cv.gc, 0, 0, 20, 20, 10, 200), 0);
  EXPECT_EQ(gc_draw_round_rect(cv.gc, 0, 0, 20, 20), 0);
  EXPECT_EQ(gc_fill_round_rect(cv.gc, 0, 0, 20, 20), 0);
  Canvas::fail_fills = false;
}

}  // namespace shapes
