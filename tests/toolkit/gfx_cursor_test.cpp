// Cursors: the App's shared standard cursors, fitting pictures to the
// native size, pixel classes, and window and override cursors.
#include <gtest/gtest.h>

#include "gfx_font_support.h"
#include "gfx_support.h"
#include "toolkit/cursor.h"
#include "toolkit/image.h"
#include "toolkit/memory.h"
#include "toolkit/window.h"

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
