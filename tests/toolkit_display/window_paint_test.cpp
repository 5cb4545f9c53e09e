// Painting, icons and colour tables of toolkit windows: the paint event
// fills the background and runs the redraw list; window_redraw draws at
// once; icons are fitted to the icon size and replace each other; a window
// keeps its own copy of a colour table.
#include <gtest/gtest.h>

#include "support/toolkit_display.h"
#include "toolkit/core/app.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"

namespace {

class WindowPaint : public ToolkitDisplayTest {
 protected:
  WindowPaint() : ToolkitDisplayTest("window-paint-test", {60, 60, 200, 120, "Paint"}) {}
  Window *&w = window;
  COLORREF pixel(int x, int y) { return pixel_of(w, x, y); }
};

int redraws = 0;
Graphics *redraw_gc = nullptr;
void draw_red_corner(Window *, Graphics *gc) {
  redraws++;
  redraw_gc = gc;
  gc_set_colour(gc, colour_rgb(255, 0, 0));
  gc->fill(gc, 0, 0, 10, 10);
}

TEST_F(WindowPaint, PaintFillsBackgroundThenRunsRedrawList) {
  redraws = 0;
  window_on_redraw(w, draw_red_corner);
  window_set_background(w, colour_rgb(10, 20, 30));  // hidden: nothing painted
  EXPECT_EQ(redraws, 0);
  window_show(w);  // shows and paints at once
  app_process_events(app);
  EXPECT_GE(redraws, 1);
  EXPECT_NE(redraw_gc, nullptr);
  EXPECT_EQ(pixel(3, 3), RGB(255, 0, 0));
  EXPECT_EQ(pixel(50, 50), RGB(10, 20, 30));
  EXPECT_EQ(w->update_region, nullptr);  // only while painting

  int before = redraws;
  window_set_background(w, colour_rgb(200, 100, 0));
  EXPECT_GT(redraws, before);
  EXPECT_EQ(pixel(50, 50), RGB(200, 100, 0));

  // window_redraw runs the list at once, without the background.
  before = redraws;
  window_redraw(w);
  EXPECT_EQ(redraws, before + 1);

  window_hide(w);
  before = redraws;
  window_redraw(w);
  window_refresh(w);
  EXPECT_EQ(redraws, before);
}

Image *solid_image(int width, int height, Colour c) {
  Image *image = image_new(width, height, 32);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) image->rows32[y][x] = c;
  return image;
}

TEST_F(WindowPaint, ImageFitScalesLargerAndCentresSmaller) {
  Image *exact = solid_image(32, 32, colour_rgb(1, 2, 3));
  EXPECT_EQ(image_fit(exact, 32, 32), exact);

  Image *large = solid_image(48, 48, colour_rgb(0, 0, 255));
  Image *scaled = image_fit(large, 32, 32);
  ASSERT_NE(scaled, nullptr);
  EXPECT_NE(scaled, large);
  EXPECT_EQ(scaled->width, 32);
  EXPECT_EQ(scaled->height, 32);
  EXPECT_EQ(scaled->rows32[31][31], colour_rgb(0, 0, 255));

  Image *small = solid_image(16, 16, colour_rgb(0, 255, 0));
  small->rows32[0][0] = colour_rgb(9, 9, 9);
  Image *centred = image_fit(small, 32, 32);
  ASSERT_NE(centred, nullptr);
  EXPECT_EQ(centred->depth, 32);
  EXPECT_EQ(centred->rows32[8][8], colour_rgb(9, 9, 9));
  EXPECT_EQ(centred->rows32[23][23], colour_rgb(0, 255, 0));
  EXPECT_EQ(centred->rows32[0][0], colour_argb(255, 255, 255, 255));
  EXPECT_EQ(centred->rows32[24][24], colour_argb(255, 255, 255, 255));

  // An 8-bit source is read through its palette.
  Image *indexed = image_new(2, 2, 8);
  Colour pal[2] = {colour_rgb(255, 0, 0), colour_rgb(0, 0, 0)};
  image_set_palette(indexed, 2, pal);
  indexed->rows8[0][0] = 0;
  indexed->rows8[0][1] = indexed->rows8[1][0] = indexed->rows8[1][1] = 1;
  Image *from8 = image_fit(indexed, 4, 4);
  ASSERT_NE(from8, nullptr);
  EXPECT_EQ(from8->rows32[1][1], colour_rgb(255, 0, 0));
  EXPECT_EQ(from8->rows32[2][2], colour_rgb(0, 0, 0));

  for (Image *i : {exact, large, scaled, small, centred, indexed, from8}) image_free(i);
}

TEST_F(WindowPaint, IconReplacesTheOldOneAndNullRestoresTheSystemIcon) {
  HWND hwnd = w->platform->hwnd;
  Image *first = solid_image(64, 64, colour_rgb(255, 0, 0));
  Image *second = solid_image(16, 16, colour_rgb(0, 0, 255));
  window_set_icon(w, first);
  HICON icon1 = w->platform->icon;
  ASSERT_NE(icon1, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON)), icon1);
  window_set_icon(w, second);
  HICON icon2 = w->platform->icon;
  ASSERT_NE(icon2, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON)), icon2);
  EXPECT_FALSE(DestroyIcon(icon1));  // already destroyed by the second icon
  window_set_icon(w, nullptr);
  EXPECT_EQ(w->platform->icon, nullptr);
  EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrA(hwnd, GCLP_HICON)), LoadIconA(nullptr, IDI_APPLICATION));
  EXPECT_FALSE(DestroyIcon(icon2));
  window_set_icon(w, first);  // left for window_delete to release
  image_free(first);
  image_free(second);
}

TEST_F(WindowPaint, PaletteIsCopiedAndRemoved) {
  Colour colours[3] = {colour_rgb(255, 0, 0), colour_rgb(0, 128, 0), colour_rgb(1, 2, 3)};
  Palette *mine = palette_new(3, colours);
  window_show(w);
  window_set_palette(w, mine);
  Palette *kept = window_palette(w);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, mine);
  EXPECT_EQ(kept->count, 3);
  ASSERT_NE(w->platform->hpalette, nullptr);
  PALETTEENTRY entries[3] = {};
  ASSERT_EQ(GetPaletteEntries(w->platform->hpalette, 0, 3, entries), 3u);
  EXPECT_EQ(entries[1].peGreen, 128);
  EXPECT_EQ(entries[2].peBlue, 3);
  EXPECT_EQ(entries[0].peFlags, PC_NOCOLLAPSE);
  palette_free(mine);
  // On a true-colour display realising maps no entry: nothing changed, so
  // the window is not invalidated either.
  app_process_events(app);
  ValidateRect(w->platform->hwnd, nullptr);
  EXPECT_EQ(window_realize_palette(w), 0);
  EXPECT_FALSE(GetUpdateRect(w->platform->hwnd, nullptr, FALSE));
  window_set_palette(w, nullptr);
  EXPECT_EQ(window_palette(w), nullptr);
  EXPECT_EQ(w->platform->hpalette, nullptr);
  EXPECT_EQ(window_realize_palette(w), 0);
  window_set_palette(w, kept = palette_new(2, colours));  // left for window_delete
  palette_free(kept);
}

}  // namespace
