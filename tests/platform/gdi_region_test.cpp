// Regions, clipping by regions, ScrollDC's moved bits and update regions,
// and window surfaces driven through the window core's hooks.
#include <climits>

#include "platform/internal.h"
#include "tests/platform/gdi_helpers.h"

namespace {

bool same_area(HRGN rgn, const std::vector<RECT> &rects) {
  HRGN want = CreateRectRgn(0, 0, 0, 0);
  for (const RECT &r : rects) {
    HRGN one = CreateRectRgnIndirect(&r);
    CombineRgn(want, want, one, RGN_OR);
    DeleteObject(one);
  }
  bool eq = EqualRgn(rgn, want);
  DeleteObject(want);
  return eq;
}

}  // namespace

TEST(GdiRegion, CombineTable) {
  // Two overlapping squares: A = [0,10)x[0,10), B = [5,15)x[5,15).
  struct Case {
    int mode;
    int type;
    std::vector<RECT> area;
    int points_inside[4];  // (2,2) (7,7) (12,12) (12,2)
  };
  const Case cases[] = {
      {RGN_AND, SIMPLEREGION, {{5, 5, 10, 10}}, {0, 1, 0, 0}},
      {RGN_OR, COMPLEXREGION, {{0, 0, 10, 10}, {5, 5, 15, 15}}, {1, 1, 1, 0}},
      {RGN_XOR, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}, {10, 5, 15, 10}, {5, 10, 15, 15}}, {1, 0, 1, 0}},
      {RGN_DIFF, COMPLEXREGION, {{0, 0, 10, 5}, {0, 5, 5, 10}}, {1, 0, 0, 0}},
      {RGN_COPY, SIMPLEREGION, {{0, 0, 10, 10}}, {1, 1, 0, 0}},
  };
  const POINT probes[4] = {{2, 2}, {7, 7}, {12, 12}, {12, 2}};
  for (const Case &c : cases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), out = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(out, a, b, c.mode), c.type) << c.mode;
    EXPECT_TRUE(same_area(out, c.area)) << c.mode;
    for (int i = 0; i < 4; i++) EXPECT_EQ(PtInRegion(out, probes[i].x, probes[i].y), c.points_inside[i]) << c.mode;
    // The destination may be one of the sources.
    EXPECT_EQ(CombineRgn(a, a, b, c.mode), c.type);
    EXPECT_TRUE(EqualRgn(a, out)) << c.mode;
    DeleteObject(a);
    DeleteObject(b);
    DeleteObject(out);
  }
}

TEST(GdiRegion, ResultsAndQueries) {
  HRGN a = CreateRectRgn(10, 10, 0, 0);  // corners in any order
  RECT box;
  EXPECT_EQ(GetRgnBox(a, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.right, 10);
  HRGN b = CreateRectRgn(20, 20, 30, 30), out = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_AND), NULLREGION);
  EXPECT_EQ(GetRgnBox(out, &box), NULLREGION);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(GetRgnBox(out, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 30);
  // Subtracting a region from itself leaves nothing.
  EXPECT_EQ(CombineRgn(out, out, out, RGN_DIFF), NULLREGION);
  // Touching rectangles merge into one.
  HRGN left = CreateRectRgn(0, 0, 5, 5), right = CreateRectRgn(5, 0, 9, 5);
  EXPECT_EQ(CombineRgn(out, left, right, RGN_OR), SIMPLEREGION);
  HRGN top = CreateRectRgn(0, 5, 9, 8);
  EXPECT_EQ(CombineRgn(out, out, top, RGN_OR), SIMPLEREGION);
  EXPECT_TRUE(same_area(out, {{0, 0, 9, 8}}));

  RECT in{8, 7, 20, 20}, outside{9, 0, 20, 20};
  EXPECT_TRUE(RectInRegion(out, &in));
  EXPECT_FALSE(RectInRegion(out, &outside));
  EXPECT_EQ(OffsetRgn(out, 100, -100), SIMPLEREGION);
  EXPECT_TRUE(PtInRegion(out, 100, -100));
  EXPECT_FALSE(PtInRegion(out, 0, 0));
  EXPECT_TRUE(SetRectRgn(out, 3, 3, 3, 9));
  EXPECT_EQ(GetRgnBox(out, &box), NULLREGION);
  // Offsetting to the edge of the coordinate range stays sane.
  EXPECT_TRUE(SetRectRgn(out, 0, 0, 10, 10));
  EXPECT_NE(OffsetRgn(out, INT_MAX, INT_MAX), ERROR);
  EXPECT_EQ(GetRgnBox(out, &box), NULLREGION);

  EXPECT_EQ(CombineRgn(out, a, nullptr, RGN_OR), ERROR);
  EXPECT_EQ(CombineRgn(out, a, b, 99), ERROR);
  for (HRGN r : {a, b, out, left, right, top}) DeleteObject(r);
  EXPECT_EQ(CombineRgn(out, a, b, RGN_OR), ERROR);
  EXPECT_EQ(GetRgnBox(a, &box), ERROR);
  EXPECT_FALSE(PtInRegion(a, 1, 1));
}

TEST(GdiClip, DrawingStaysInsideTheClipRegion) {
  MemDc m(10, 10);
  m.fill(RGB(255, 255, 255));
  // An L-shaped clip: [0,4)x[0,10) plus [4,10)x[6,10).
  HRGN l1 = CreateRectRgn(0, 0, 4, 10), l2 = CreateRectRgn(4, 6, 10, 10);
  CombineRgn(l1, l1, l2, RGN_OR);
  EXPECT_EQ(SelectClipRgn(m.dc, l1), COMPLEXREGION);
  // The DC keeps a copy: changing or deleting the region changes nothing.
  SetRectRgn(l1, 0, 0, 1, 1);
  DeleteObject(l1);
  DeleteObject(l2);
  RECT box;
  EXPECT_EQ(GetClipBox(m.dc, &box), COMPLEXREGION);
  EXPECT_EQ(box.right, 10);
  EXPECT_EQ(box.bottom, 10);

  MemDc src(10, 10);
  src.fill(RGB(0, 0, 255));
  PatBlt(m.dc, 0, 0, 10, 10, BLACKNESS);
  POINT diag[2] = {{9, 0}, {0, 9}};
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  for (int step = 0; step < 3; step++) {
    m.fill(RGB(255, 255, 255));  // FillRect is clipped as well
    if (step == 0) PatBlt(m.dc, 0, 0, 10, 10, BLACKNESS);
    if (step == 1) BitBlt(m.dc, 0, 0, 10, 10, src.dc, 0, 0, SRCCOPY);
    HGDIOBJ old = SelectObject(m.dc, red);
    if (step == 2) Polyline(m.dc, diag, 2);
    SelectObject(m.dc, old);
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 10; x++) {
        bool inside = x < 4 || y >= 6;
        COLORREF c = m.at(x, y);
        if (!inside) {
          ASSERT_NE(c, RGB(0, 0, 0)) << step << " " << x << "," << y;
          ASSERT_NE(c, RGB(0, 0, 255)) << step << " " << x << "," << y;
          ASSERT_NE(c, RGB(255, 0, 0)) << step << " " << x << "," << y;
        } else if (step == 0) {
          ASSERT_EQ(c, RGB(0, 0, 0));
        } else if (step == 1) {
          ASSERT_EQ(c, RGB(0, 0, 255));
        }
      }
  }
  // Pixels outside the clip are not set.
  EXPECT_EQ(SetPixel(m.dc, 9, 0, RGB(1, 1, 1)), CLR_INVALID);
  EXPECT_EQ(m.at(9, 0), RGB(255, 255, 255));
  // The diagonal shows only inside (its end pixel (0, 9) is not drawn).
  EXPECT_EQ(m.at(1, 8), RGB(255, 0, 0));
  EXPECT_EQ(m.at(0, 9), RGB(255, 255, 255));
  EXPECT_EQ(m.at(5, 4), RGB(255, 255, 255));
  // Removing the clip region draws everywhere again.
  EXPECT_EQ(SelectClipRgn(m.dc, nullptr), SIMPLEREGION);
  PatBlt(m.dc, 0, 0, 10, 10, BLACKNESS);
  EXPECT_EQ(m.at(9, 0), RGB(0, 0, 0));
  DeleteObject(red);
}

// ScrollDC moves the bits and reports what was left uncovered.
TEST(GdiScroll, MovedBitsAndUpdateRegions) {
  struct Case {
    const char *what;
    int dx, dy;
    bool has_scroll, has_clip;
    RECT scroll, clip;
    std::vector<RECT> update;
  };
  const Case cases[] = {
      {"down inside clip", 0, 5, true, true, {0, 0, 20, 20}, {0, 0, 20, 20}, {{0, 0, 20, 5}}},
      {"up, whole DC", 0, -3, false, false, {}, {}, {{0, 17, 20, 20}}},
      {"left and up", -4, -2, true, true, {0, 0, 20, 20}, {0, 0, 20, 20}, {{0, 18, 20, 20}, {16, 0, 20, 18}}},
      {"piece moved right, no clip", 5, 0, true, false, {0, 0, 10, 10}, {}, {{0, 0, 5, 10}}},
      {"shift past the whole area", 30, 0, true, true, {2, 2, 12, 12}, {2, 2, 12, 12}, {{2, 2, 12, 12}}},
      {"no shift", 0, 0, true, true, {0, 0, 20, 20}, {0, 0, 20, 20}, {}},
  };
  for (const Case &c : cases) {
    MemDc m(20, 20);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) SetPixel(m.dc, x, y, RGB(x, y, 7));
    HRGN upd = CreateRectRgn(0, 0, 0, 0);
    RECT upd_rect{-1, -1, -1, -1};
    ASSERT_TRUE(
        ScrollDC(m.dc, c.dx, c.dy, c.has_scroll ? &c.scroll : nullptr, c.has_clip ? &c.clip : nullptr, upd, &upd_rect))
        << c.what;
    EXPECT_TRUE(same_area(upd, c.update)) << c.what;
    RECT box;
    GetRgnBox(upd, &box);
    EXPECT_EQ(upd_rect.left, box.left) << c.what;
    EXPECT_EQ(upd_rect.bottom, box.bottom) << c.what;
    // Every pixel that is neither updated nor outside the changing area
    // holds the pixel from (x - dx, y - dy).
    RECT sr = c.has_scroll ? c.scroll : RECT{0, 0, 20, 20};
    RECT area = c.has_clip ? c.clip : RECT{0, 0, 20, 20};
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 20; x++) {
        int sx = x - c.dx, sy = y - c.dy;
        bool dest = x >= area.left && x < area.right && y >= area.top && y < area.bottom && sx >= sr.left &&
                    sx < sr.right && sy >= sr.top && sy < sr.bottom && sx >= area.left && sx < area.right &&
                    sy >= area.top && sy < area.bottom;
        if (dest) {
          ASSERT_EQ(m.at(x, y), RGB(sx, sy, 7)) << c.what << " " << x << "," << y;
          ASSERT_FALSE(PtInRegion(upd, x, y)) << c.what;
        } else if (!PtInRegion(upd, x, y)) {
          ASSERT_EQ(m.at(x, y), RGB(x, y, 7)) << c.what << " untouched " << x << "," << y;
        }
      }
    DeleteObject(upd);
  }
}

TEST(GdiScroll, RespectsTheClipRegionAndBadInput) {
  MemDc m(10, 10);
  m.fill(RGB(1, 1, 1));
  SetPixel(m.dc, 0, 0, RGB(9, 9, 9));
  HRGN clip = CreateRectRgn(0, 0, 10, 5);
  SelectClipRgn(m.dc, clip);
  HRGN upd = CreateRectRgn(0, 0, 0, 0);
  ASSERT_TRUE(ScrollDC(m.dc, 0, 3, nullptr, nullptr, upd, nullptr));
  // The moved bits stop at the clip region; below it nothing changes.
  EXPECT_EQ(m.at(0, 3), RGB(9, 9, 9));
  EXPECT_TRUE(same_area(upd, {{0, 0, 10, 3}}));
  SelectClipRgn(m.dc, nullptr);
  EXPECT_TRUE(ScrollDC(m.dc, INT_MAX, INT_MIN, nullptr, nullptr, upd, nullptr));
  EXPECT_TRUE(same_area(upd, {{0, 0, 10, 10}}));
  RECT huge{INT_MIN, INT_MIN, INT_MAX, INT_MAX};
  EXPECT_TRUE(ScrollDC(m.dc, 1, 1, &huge, &huge, nullptr, nullptr));
  DeleteObject(clip);
  EXPECT_FALSE(ScrollDC(m.dc, 1, 1, nullptr, nullptr, clip, nullptr));  // deleted region
  DeleteObject(upd);
}

// The window core creates surfaces and paint DCs through its hooks; without
// a display nothing is pushed, but the drawing rules hold.
TEST(GdiWindowSurface, HooksGiveClippedPaintDcsAndWindowDcs) {
  HWND hwnd = reinterpret_cast<HWND>(uintptr_t(0x7000001));
  EXPECT_EQ(GetDC(hwnd), nullptr);  // no surface yet
  platform_window_surface_resized(hwnd, 30, 20);
  HDC dc = GetDC(hwnd);
  ASSERT_NE(dc, nullptr);
  PatBlt(dc, 0, 0, 30, 20, BLACKNESS);
  EXPECT_EQ(GetPixel(dc, 29, 19), RGB(0, 0, 0));
  EXPECT_EQ(ReleaseDC(hwnd, dc), 1);
  EXPECT_EQ(ReleaseDC(hwnd, dc), 0);

  RECT update{5, 5, 10, 8};
  HDC paint = platform_paint_dc_begin(hwnd, &update);
  ASSERT_NE(paint, nullptr);
  RECT box;
  EXPECT_EQ(GetClipBox(paint, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.bottom, 8);
  PatBlt(paint, 0, 0, 30, 20, WHITENESS);
  EXPECT_TRUE(platform_erase_background(hwnd, paint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))));
  EXPECT_EQ(GetPixel(paint, 5, 5), RGB(128, 128, 128));
  EXPECT_EQ(GetPixel(paint, 4, 5), RGB(0, 0, 0));
  // SelectClipRgn narrows the paint DC further, within the update area.
  HRGN narrow = CreateRectRgn(0, 0, 6, 20);
  EXPECT_EQ(SelectClipRgn(paint, narrow), SIMPLEREGION);
  PatBlt(paint, 0, 0, 30, 20, WHITENESS);
  EXPECT_EQ(GetPixel(paint, 5, 6), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(paint, 6, 6), RGB(128, 128, 128));
  DeleteObject(narrow);
  platform_paint_dc_end(hwnd, paint);

  // Growing keeps the pixels, the new area starts white.
  platform_window_surface_resized(hwnd, 40, 25);
  dc = GetDC(hwnd);
  EXPECT_EQ(GetPixel(dc, 5, 6), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  EXPECT_EQ(GetPixel(dc, 35, 22), RGB(255, 255, 255));
  // A window without client area draws nothing and does not fail.
  platform_window_surface_resized(hwnd, 0, 0);
  EXPECT_TRUE(PatBlt(dc, 0, 0, 10, 10, BLACKNESS));
  EXPECT_EQ(GetPixel(dc, 0, 0), CLR_INVALID);
  // Destroying the window ends its DCs.
  platform_window_destroyed(hwnd);
  EXPECT_FALSE(PatBlt(dc, 0, 0, 10, 10, BLACKNESS));
  EXPECT_EQ(ReleaseDC(hwnd, dc), 0);
  EXPECT_EQ(GetDC(hwnd), nullptr);
  platform_flush_surfaces();
}

// Random rectangle sets combined every way agree point by point with a
// plain pixel grid, and equal areas give equal regions however they were
// built (the banded form is canonical).
TEST(GdiRegion, RandomCombinationsMatchAPixelGrid) {
  const int N = 24;
  unsigned seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % unsigned(n));
  };
  auto random_region = [&](std::vector<bool> &grid) {
    HRGN r = CreateRectRgn(0, 0, 0, 0);
    grid.assign(N * N, false);
    for (int k = 0, n = 1 + next(5); k < n; k++) {
      int l = next(N), t = next(N), rr = l + next(N - l + 1), b = t + next(N - t + 1);
      HRGN one = CreateRectRgn(l, t, rr, b);
      CombineRgn(r, r, one, RGN_OR);
      DeleteObject(one);
      for (int y = t; y < b; y++)
        for (int x = l; x < rr; x++) grid[y * N + x] = true;
    }
    return r;
  };
  for (int round = 0; round < 200; round++) {
    std::vector<bool> ga, gb;
    HRGN a = random_region(ga), b = random_region(gb), out = CreateRectRgn(0, 0, 0, 0);
    for (int mode : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF}) {
      int type = CombineRgn(out, a, b, mode);
      int inside = 0;
      for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
          bool pa = ga[y * N + x], pb = gb[y * N + x];
          bool want = mode == RGN_AND ? pa && pb : mode == RGN_OR ? pa || pb : mode == RGN_XOR ? pa != pb : pa && !pb;
          ASSERT_EQ(PtInRegion(out, x, y) != 0, want)
              << "round " << round << " mode " << mode << " at " << x << "," << y;
          inside += want;
        }
      EXPECT_EQ(type == NULLREGION, inside == 0);
    }
    // (A - B) | (A & B) is A again, in the same form.
    HRGN diff = CreateRectRgn(0, 0, 0, 0), both = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(diff, a, b, RGN_DIFF);
    CombineRgn(both, a, b, RGN_AND);
    CombineRgn(out, diff, both, RGN_OR);
    EXPECT_TRUE(EqualRgn(out, a)) << "round " << round;
    for (HRGN r : {a, b, out, diff, both}) DeleteObject(r);
  }
}
