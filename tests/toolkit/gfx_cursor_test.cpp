// Cursors: the App's shared standard cursors, fitting pictures to the
// native size, pixel classes, and window and override cursors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gfx_font_support.h"
#include "gfx_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/images/image.h"

TEST(GfxCursor, StandardKindsAreMadeOncePerApp) {
  TestApp app;
  Cursor *text = cursor_get(app, CURSOR_TEXT);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->platform->kind, CURSOR_TEXT);
  EXPECT_NE(text->platform->handle, nullptr);
  EXPECT_EQ(cursor_get(app, CURSOR_TEXT), text);
  EXPECT_EQ(app->cursor_count, 1);
  Cursor *arrow = cursor_get(app, CURSOR_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(app->cursor_count, 2);
  EXPECT_EQ(cursor_get(app, 16), nullptr);
  EXPECT_EQ(cursor_get(app, -1), nullptr);
  for (int kind = 0; kind < 16; kind++) EXPECT_NE(cursor_get(app, kind), nullptr) << kind;
  EXPECT_EQ(app->cursor_count, 16);
  int zoom = app_find_cursor(app, CURSOR_ZOOM);
  ASSERT_GE(zoom, 0);
  EXPECT_EQ(app->cursors[zoom]->platform->kind, CURSOR_ZOOM);
  cursor_free(text);
  EXPECT_EQ(app->cursor_count, 15);
  EXPECT_EQ(app_find_cursor(app, CURSOR_TEXT), -1);
  while (app->cursor_count > 0) cursor_free(app->cursors[app->cursor_count - 1]);
  EXPECT_EQ(app->cursors, nullptr);
}

TEST(GfxCursor, BuiltInPictures) {
  struct Case {
    int kind, size, hx, hy;
  } cases[] = {{CURSOR_NONE, 16, 7, 7},    {CURSOR_TEXT, 18, 8, 13},   {CURSOR_CROSS, 16, 7, 7},
               {CURSOR_HAND, 16, 8, 8},    {CURSOR_GRAB, 16, 8, 8},    {CURSOR_POINT, 16, 6, 0},
               {CURSOR_PENCIL, 16, 1, 15}, {CURSOR_LASSO, 18, 2, 16},  {CURSOR_DROPPER, 18, 1, 16},
               {CURSOR_ZOOM, 18, 6, 6},    {CURSOR_ZOOM_IN, 18, 6, 6}, {CURSOR_ZOOM_OUT, 18, 6, 6},
               {CURSOR_SIZE_WE, 16, 7, 7}, {CURSOR_SIZE_NS, 16, 7, 7}};
  for (auto &c : cases) {
    Point hot{-1, -1};
    Image *image = cursor_builtin_image(c.kind, &hot);
    ASSERT_NE(image, nullptr) << c.kind;
    EXPECT_EQ(image->depth, 8);
    EXPECT_EQ(image->width, c.size);
    EXPECT_EQ(image->height, c.size);
    EXPECT_EQ(hot.x, c.hx);
    EXPECT_EQ(hot.y, c.hy);
    ASSERT_EQ(image->cmap_size, 3);
    EXPECT_EQ(image->palette[0], 0x00000000u);
    EXPECT_EQ(image->palette[1], 0xFFFFFF00u);
    EXPECT_EQ(image->palette[2], 0xFFFFFFFFu);
    int black = 0;
    for (int y = 0; y < c.size; y++)
      for (int x = 0; x < c.size; x++) black += image->rows8[y][x] == 0;
    EXPECT_EQ(black == 0, c.kind == CURSOR_NONE) << c.kind;
  }
  EXPECT_EQ(cursor_builtin_image(CURSOR_ARROW, nullptr), nullptr);
  // The cross: a black cross through the centre of a 15 x 15 area, white
  // beside it.
  Image *cross = cursor_builtin_image(CURSOR_CROSS, nullptr);
  EXPECT_EQ(cross->rows8[0][7], 0);
  EXPECT_EQ(cross->rows8[7][0], 0);
  EXPECT_EQ(cross->rows8[7][14], 0);
  EXPECT_EQ(cross->rows8[3][6], 1);
  EXPECT_EQ(cross->rows8[3][3], 2);
  EXPECT_EQ(cross->rows8[15][15], 2);
}

// The pictures themselves: no two kinds look alike, and the three
// magnifiers differ only by their sign: the minus is a black bar along the
// hot spot's row, the plus adds a black bar along its column.
TEST(GfxCursor, BuiltInPicturesShowTheirKinds) {
  auto picture = [](int kind) {
    std::vector<std::string> rows;
    Image *image = cursor_builtin_image(kind, nullptr);
    for (int y = 0; image && y < image->height; y++) {
      std::string row;
      for (int x = 0; x < image->width; x++) row += "#o."[image->rows8[y][x] < 3 ? image->rows8[y][x] : 2];
      rows.push_back(row);
    }
    return rows;
  };
  std::vector<int> kinds;
  for (int kind = 0; kind < 16; kind++)
    if (kind != CURSOR_ARROW && kind != CURSOR_WAIT) kinds.push_back(kind);
  for (size_t i = 0; i < kinds.size(); i++)
    for (size_t j = i + 1; j < kinds.size(); j++)
      EXPECT_NE(picture(kinds[i]), picture(kinds[j])) << "kinds " << kinds[i] << " and " << kinds[j];

  struct Pixel {
    int x, y;
  };
  // Where b differs from a; every such pixel is white in a and black in b.
  auto added_black = [](const std::vector<std::string> &a, const std::vector<std::string> &b) {
    std::vector<Pixel> added;
    for (size_t y = 0; y < a.size(); y++)
      for (size_t x = 0; x < a[y].size(); x++)
        if (a[y][x] != b[y][x]) {
          EXPECT_EQ(a[y][x], 'o') << x << "," << y;
          EXPECT_EQ(b[y][x], '#') << x << "," << y;
          added.push_back(Pixel{int(x), int(y)});
        }
    return added;
  };
  Point hot{};
  ASSERT_NE(cursor_builtin_image(CURSOR_ZOOM, &hot), nullptr);
  std::vector<std::string> zoom = picture(CURSOR_ZOOM), zoom_out = picture(CURSOR_ZOOM_OUT),
                           zoom_in = picture(CURSOR_ZOOM_IN);
  EXPECT_EQ(zoom[hot.y][hot.x], 'o') << "the plain lens is clear at its centre";
  std::vector<Pixel> minus = added_black(zoom, zoom_out);
  EXPECT_GE(minus.size(), 3u) << "the minus bar";
  for (Pixel p : minus) {
    EXPECT_EQ(p.y, hot.y);
    EXPECT_LE(std::abs(p.x - hot.x), 3);
  }
  std::vector<Pixel> plus = added_black(zoom_out, zoom_in);
  EXPECT_GE(plus.size(), 2u) << "the plus bar";
  for (Pixel p : plus) {
    EXPECT_EQ(p.x, hot.x);
    EXPECT_LE(std::abs(p.y - hot.y), 3);
  }
}

TEST(GfxCursor, FittingToTheNativeSize) {
  // The 16 x 16 cross in a 32 x 32 cursor: top-left quarter, hot spot kept.
  Image *cross = cursor_builtin_image(CURSOR_CROSS, nullptr);
  Point hot{7, 7};
  ImageHolder fitted(cursor_fit_image(cross, &hot, 32, 32));
  EXPECT_EQ(hot.x, 7);
  EXPECT_EQ(hot.y, 7);
  EXPECT_EQ(fitted->depth, 32);
  EXPECT_EQ(fitted->rows32[0][7], 0x00000000u);
  EXPECT_EQ(fitted->rows32[20][20], 0xFFFFFFFFu);
  // A 40 x 40 image is cropped by 4 on each side.
  ImageHolder big(40, 40, 32);
  fill_image(big, colour_rgb(0, 0, 0));
  big->rows32[4][4] = colour_rgb(255, 255, 255);
  Point hot2{20, 20};
  ImageHolder cropped(cursor_fit_image(big, &hot2, 32, 32));
  EXPECT_EQ(hot2.x, 16);
  EXPECT_EQ(hot2.y, 16);
  EXPECT_EQ(cropped->rows32[0][0], colour_rgb(255, 255, 255));
  // An image of exactly the size is used as it is.
  ImageHolder exact(32, 32, 32);
  Point hot3{1, 2};
  EXPECT_EQ(cursor_fit_image(exact, &hot3, 32, 32), exact.image);
}

TEST(GfxCursor, PixelClasses) {
  struct Case {
    Colour c;
    int cls;
  } cases[] = {
      {colour_rgb(200, 210, 0), CURSOR_PIXEL_WHITE},
      {colour_rgb(207, 207, 207), CURSOR_PIXEL_BLACK},
      {colour_argb(128, 255, 255, 255), CURSOR_PIXEL_SCREEN},
      {colour_argb(127, 255, 255, 255), CURSOR_PIXEL_WHITE},
      {colour_rgb(0, 0, 208), CURSOR_PIXEL_WHITE},
  };
  for (auto &c : cases) EXPECT_EQ(cursor_pixel_class(c.c), c.cls) << std::hex << c.c;
  Image *cross = cursor_builtin_image(CURSOR_CROSS, nullptr);
  EXPECT_EQ(cursor_image_pixel_class(cross, 7, 0), CURSOR_PIXEL_BLACK);
  EXPECT_EQ(cursor_image_pixel_class(cross, 6, 3), CURSOR_PIXEL_WHITE);
  EXPECT_EQ(cursor_image_pixel_class(cross, 0, 0), CURSOR_PIXEL_SCREEN);
}

TEST(GfxCursor, OverrideAndRestore) {
  TestApp app;
  WindowPlatform platform{};
  Window window{};
  window.platform = &platform;  // no native window: only the records change
  window.app = app;
  Cursor *own = cursor_get(app, CURSOR_CROSS), *first = cursor_get(app, CURSOR_WAIT),
         *second = cursor_get(app, CURSOR_HAND);
  window_set_cursor(&window, nullptr);
  EXPECT_EQ(window.cursor, cursor_get(app, CURSOR_ARROW));
  window_set_cursor(&window, own);
  EXPECT_EQ(window.cursor, own);
  window_override_cursor(&window, first);
  window_override_cursor(&window, second);
  EXPECT_EQ(window.cursor, second);
  EXPECT_TRUE(window.flags & WINDOW_CURSOR_OVERRIDE);
  window_override_cursor(&window, nullptr);  // one restore brings back the window's own
  EXPECT_EQ(window.cursor, own);
  EXPECT_FALSE(window.flags & WINDOW_CURSOR_OVERRIDE);
  window_override_cursor(&window, nullptr);  // without an override: nothing changes
  EXPECT_EQ(window.cursor, own);
  // Setting the own cursor during an override keeps the override shown.
  window_override_cursor(&window, first);
  window_set_cursor(&window, second);
  EXPECT_TRUE(window.flags & WINDOW_CURSOR_OVERRIDE);
  while (app->cursor_count > 0) cursor_free(app->cursors[app->cursor_count - 1]);
}
