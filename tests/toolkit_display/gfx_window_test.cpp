// Drawing on toolkit windows under a real X server: the screen, captured
// with xwd, shows exactly what the same drawing gives in an image; copies
// inside one window; masked and XOR drawing; control contexts.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/toolkit_display.h"
#include "toolkit/controls/control.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/region.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/text/text.h"

namespace {

// The window's content as the X server has it, as an opaque 32-bit image;
// NULL when it cannot be read.
Image *capture(HWND hwnd) {
  XwdPicture picture = xwd_capture(reinterpret_cast<uintptr_t>(hwnd));
  if (picture.width == 0) return nullptr;
  Image *image = image_new(picture.width, picture.height, 32);
  for (int y = 0; y < picture.height; y++)
    for (int x = 0; x < picture.width; x++) {
      uint32_t v = picture.pixels[size_t(y) * picture.width + x];
      image->rows32[y][x] = colour_rgb(int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255);
    }
  return image;
}

std::string diff(Image *a, Image *b, int *count = nullptr) {
  if (a->width != b->width || a->height != b->height) return "sizes differ";
  std::string first;
  int n = 0;
  for (int y = 0; y < a->height; y++)
    for (int x = 0; x < a->width; x++)
      if (a->rows32[y][x] != b->rows32[y][x]) {
        if (first.empty()) {
          char t[96];
          snprintf(t, sizeof t, "pixel (%d, %d): %08x vs %08x", x, y, a->rows32[y][x], b->rows32[y][x]);
          first = t;
        }
        n++;
      }
  if (count) *count = n;
  return first;
}

constexpr int W = 220, H = 160;
Font *scene_font = nullptr;

// Every kind of drawing the toolkit does, through the slots only.
void draw_scene(Graphics *gc) {
  gc_set_colour(gc, colour_rgb(240, 240, 230));
  gc->fill(gc, 0, 0, W, H);
  gc_set_colour(gc, colour_rgb(200, 30, 30));
  gc_draw_rect(gc, 2, 2, 60, 40);
  gc_set_line_width(gc, 3);
  gc_draw_rect(gc, 70, 2, 50, 30);
  gc_draw_line(gc, 5, 150, 200, 60);
  gc_set_line_width(gc, 1);
  gc_set_colour(gc, colour_rgb(20, 160, 40));
  Point star[5] = {{160, 5}, {175, 50}, {135, 22}, {185, 22}, {145, 50}};
  gc_fill_polygon(gc, star, 5);
  Point tri[3] = {{10, 60}, {60, 60}, {10, 110}};
  gc_fill_polygon(gc, tri, 3);
  gc_draw_frame(gc, 70, 40, 50, 30, colour_rgb(255, 255, 255), colour_rgb(80, 80, 80));
  gc_set_colour(gc, colour_rgb(0, 0, 160));
  gc_draw_line(gc, 0, H - 1, W - 1, 0);
  gc_draw_line(gc, 100, 80, 130, 150);
  gc_draw_line(gc, 130, 80, 100, 150);
  Point poly[4] = {{140, 70}, {210, 90}, {200, 140}, {150, 120}};
  gc_draw_polygon(gc, poly, 4);
  gc_clip_rect(gc, 20, 120, 60, 30);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc_draw_line(gc, 0, 100, 120, 159);
  gc_set_font(gc, scene_font);
  gc->text(gc, 12, 126, "Quorv Flv", 9);
  gc_clip(gc, nullptr);
  gc_set_colour(gc, colour_argb(255, 0, 0, 0));  // fully transparent: nothing drawn anywhere
  gc->fill(gc, 0, 0, 30, 30);
}

struct Painted {
  static inline int paints = 0;
  static void redraw(Window *, Graphics *gc) {
    paints++;
    draw_scene(gc);
  }
};

class GfxWindow : public ToolkitDisplayTest {
 protected:
  GfxWindow() : ToolkitDisplayTest("gfx-window-test", {40, 40, W, H, "Graphics", 0}) {}
  Window *&w = window;
  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    scene_font = font_find(app, "serif", FONT_BOLD, 18);
    ASSERT_NE(scene_font, nullptr);
    Painted::paints = 0;
    window_on_redraw(w, Painted::redraw);
    window_show(w);
    app_process_events(app);
    ASSERT_GE(Painted::paints, 1);
  }
  void TearDown() override {
    if (scene_font) font_release(scene_font);
    scene_font = nullptr;
    ToolkitDisplayTest::TearDown();
  }
  Image *scene_image() {
    Image *image = image_new(W, H, 32);
    Graphics *gc = gc_on_image(image);
    draw_scene(gc);
    gc_free(gc);
    return image;
  }
};

}  // namespace

TEST_F(GfxWindow, PaintedWindowEqualsTheImageDrawing) {
  Image *want = scene_image();
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  int count = 0;
  EXPECT_EQ(diff(got, want, &count), "") << count << " pixels differ";
  image_free(got);
  // Drawing outside painting, on a window context, gives the same.
  Graphics *gc = gc_on_window(w);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc->fill(gc, 0, 0, W, H);
  draw_scene(gc);
  gc_free(gc);
  got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(diff(got, want, &count), "") << count << " pixels differ";
  image_free(got);
  image_free(want);
}

TEST_F(GfxWindow, ThinLinesInOneClipRectangleMatchTheImageLines) {
  // Width-1 slanted lines take the native path (one polyline); every other
  // line the fill path. Both give the image's pixels. (Where a rising line
  // passes exactly half-way between two pixels, the native line rounds up
  // along its own direction and the image line down the screen, so rising
  // lines here have an odd major extent: they have no such ties.)
  int segs[][4] = {{3, 3, 100, 40}, {100, 40, 3, 3}, {10, 100, 201, 5}, {50, 5, 60, 150}, {60, 5, 50, 150},
                   {0, 0, 7, 3},    {7, 0, 0, 3},    {0, 0, 2, 1},      {3, 0, 0, 1},     {0, 0, 1, 2}};
  for (auto &s : segs) {
    Graphics *gc = gc_on_window(w);
    gc_set_colour(gc, colour_rgb(255, 255, 255));
    gc->fill(gc, 0, 0, W, H);
    gc_set_colour(gc, colour_rgb(0, 0, 0));
    gc->line(gc, s[0], s[1], s[2], s[3]);
    gc_free(gc);
    Image *want = image_new(W, H, 32);
    gc = gc_on_image(want);
    gc_set_colour(gc, colour_rgb(255, 255, 255));
    gc->fill(gc, 0, 0, W, H);
    gc_set_colour(gc, colour_rgb(0, 0, 0));
    gc->line(gc, s[0], s[1], s[2], s[3]);
    gc_free(gc);
    Image *got = capture(w->platform->hwnd);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(diff(got, want), "") << s[0] << "," << s[1] << " - " << s[2] << "," << s[3];
    image_free(got);
    image_free(want);
  }
}

TEST_F(GfxWindow, LinesCutByClipRectanglesKeepTheirPixels) {
  // A clip of two bands: the slanted lines are clipped per rectangle and
  // must show exactly the pixels of the whole line inside the clip.
  Region *clip = region_new_rect(0, 0, W, 50);
  region_union_rect(clip, 30, 50, 100, 60, clip);
  Graphics *gc = gc_on_window(w);
  gc_set_colour(gc, colour_rgb(255, 255, 255));
  gc->fill(gc, 0, 0, W, H);
  gc_clip(gc, clip);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc->line(gc, 0, 0, 170, 130);
  gc->line(gc, 200, 3, 10, 140);
  gc->line(gc, 40, 0, 90, 159);
  gc_free(gc);
  Image *want = image_new(W, H, 32);
  gc = gc_on_image(want);
  gc_set_colour(gc, colour_rgb(255, 255, 255));
  gc->fill(gc, 0, 0, W, H);
  gc_clip(gc, clip);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc->line(gc, 0, 0, 170, 130);
  gc->line(gc, 200, 3, 10, 140);
  gc->line(gc, 40, 0, 90, 159);
  gc_free(gc);
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  // Each clipped piece is drawn between end points on the whole line, so
  // its pixels stay within one step of the whole line's, and no pixel is
  // lost where the line passes from one clip rectangle to the next.
  Colour black = colour_rgb(0, 0, 0);
  auto near = [](Image *im, int x, int y, Colour c) {
    for (int dy = -1; dy <= 1; dy++)
      for (int dx = -1; dx <= 1; dx++) {
        int px = x + dx, py = y + dy;
        if (px >= 0 && py >= 0 && px < im->width && py < im->height && im->rows32[py][px] == c) return true;
      }
    return false;
  };
  int ink = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      bool in_clip = region_contains_point(x, y, clip);
      if (got->rows32[y][x] == black) {
        ink++;
        ASSERT_TRUE(in_clip) << x << "," << y;
        ASSERT_TRUE(near(want, x, y, black)) << x << "," << y;
      }
      if (want->rows32[y][x] == black) {
        ASSERT_TRUE(near(got, x, y, black)) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 200);
  image_free(got);
  image_free(want);
  region_free(clip);
}

// A pattern with a distinct colour per pixel.
Colour pattern(int x, int y) { return colour_rgb(x, y, (x * 7 + y * 13) & 255); }
void draw_pattern(Window *, Graphics *gc) {
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      gc_set_colour(gc, pattern(x, y));
      gc->fill(gc, x, y, 1, 1);
    }
}

TEST_F(GfxWindow, CopyInsideTheWindowDownwardsOverSeveralClipPieces) {
  window_on_redraw(w, draw_pattern);
  window_refresh(w);
  app_process_events(app);
  // Two bands of clip, copied 5 rows down: the lower piece must read its
  // source before the upper piece overwrites it.
  Region *clip = region_new_rect(10, 10, 100, 30);
  region_union_rect(clip, 20, 40, 90, 30, clip);
  ASSERT_EQ(clip->count, 2);
  Graphics *gc = gc_on_window(w);
  gc_clip(gc, clip);
  EXPECT_EQ(gc->copy(gc, 10, 15, gc, 10, 10, 100, 60), 1);
  gc_free(gc);
  app_process_events(app);
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  // Inside the clip, rows 40 to 69 come from rows 35 to 64 of the original
  // pattern (not from rows the upper piece had already moved). Rows 15 to
  // 39 come from 10 to 34 or were repainted: the uncovered rows 10 to 14
  // and 35 to 39 are invalidated, and painting repaints the bounding box of
  // what is invalid. Outside the clip nothing moves.
  for (int y = 15; y < 70; y++)
    for (int x = 10; x < 110; x++) {
      Colour c = got->rows32[y][x];
      if (!region_contains_point(x, y, clip)) {
        ASSERT_EQ(c, pattern(x, y)) << x << "," << y;
        continue;
      }
      if (y < 40 && c == pattern(x, y)) continue;
      ASSERT_EQ(c, pattern(x, y - 5)) << x << "," << y;
    }
  EXPECT_EQ(got->rows32[80][50], pattern(50, 80));
  image_free(got);
  region_free(clip);
}

TEST_F(GfxWindow, MaskedImagesAndXor) {
  // An image with transparent pixels copied onto the window keeps the
  // window under them.
  Image *img = image_new(20, 10, 32);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++) img->rows32[y][x] = (x + y) % 3 == 0 ? 0xFFFFFFFFu : colour_rgb(x * 10, 0, y * 20);
  Graphics *gc = gc_on_window(w);
  gc_set_colour(gc, colour_rgb(90, 90, 90));
  gc->fill(gc, 0, 0, W, H);
  Graphics *src = gc_on_image(img);
  EXPECT_EQ(gc->copy(gc, 30, 40, src, 0, 0, 20, 10), 1);
  gc_free(src);
  // XOR: a fill in the drawing colour over the xor colour gives the drawing
  // colour; twice gives the ground back.
  gc_set_colour(gc, colour_rgb(200, 10, 100));
  gc_xor_on(gc, colour_rgb(90, 90, 90));
  gc->fill(gc, 100, 100, 20, 20);
  gc->fill(gc, 110, 100, 20, 20);
  gc_xor_off(gc);
  gc_free(gc);
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++)
      EXPECT_EQ(got->rows32[40 + y][30 + x], (x + y) % 3 == 0 ? colour_rgb(90, 90, 90) : img->rows32[y][x])
          << x << "," << y;
  EXPECT_EQ(got->rows32[105][105], colour_rgb(200, 10, 100));
  EXPECT_EQ(got->rows32[105][115], colour_rgb(90, 90, 90));
  EXPECT_EQ(got->rows32[105][125], colour_rgb(200, 10, 100));
  image_free(got);
  image_free(img);
}

TEST_F(GfxWindow, ControlContextsDrawInControlCoordinatesInsideTheControl) {
  Control control{};
  control.x = control.abs_x = 100;
  control.y = control.abs_y = 50;
  control.width = 40;
  control.height = 30;
  control.window = w;
  control.flags = CONTROL_SHOWN | CONTROL_ENABLED;
  Graphics *gc = gc_on_control(&control);
  ASSERT_NE(gc, nullptr);
  EXPECT_EQ(gc->origin_x, 100);
  EXPECT_EQ(gc->area.w, 40);
  Rect b = region_bounds(gc->clip);
  EXPECT_EQ(b.x, 100);
  EXPECT_EQ(b.y, 50);
  EXPECT_EQ(b.w, 40);
  EXPECT_EQ(b.h, 30);
  // A region {0, 0, 10, 10} in control coordinates clips to {100, 50, 10, 10}.
  gc_clip_rect(gc, 0, 0, 10, 10);
  b = region_bounds(gc->clip);
  EXPECT_EQ(b.x, 100);
  EXPECT_EQ(b.w, 10);
  gc_clip(gc, nullptr);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc->fill(gc, -20, -20, 200, 200);  // cut to the control
  gc_set_colour(gc, colour_rgb(255, 255, 0));
  text_draw_in_rect(gc, 0, 0, 40, 30, ALIGN_CENTRE | VALIGN_CENTRE, "Ab", 2);
  gc_free(gc);
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->rows32[50][100], colour_rgb(0, 0, 0));
  EXPECT_EQ(got->rows32[79][139], colour_rgb(0, 0, 0));
  EXPECT_NE(got->rows32[49][100], colour_rgb(0, 0, 0));
  EXPECT_NE(got->rows32[50][140], colour_rgb(0, 0, 0));
  int yellow = 0;
  for (int y = 50; y < 80; y++)
    for (int x = 100; x < 140; x++) yellow += got->rows32[y][x] == colour_rgb(255, 255, 0);
  EXPECT_GT(yellow, 10);  // the default font's text, centred in the control
  image_free(got);
}

TEST_F(GfxWindow, BitmapsCompatibleWithTheWindow) {
  // A copy from the window onto a fresh (fully transparent) bitmap makes the
  // copied area opaque; the bitmap then goes back onto the window with its
  // mask: the transparent part keeps what the window shows.
  Graphics *gc = gc_on_window(w);
  gc_set_colour(gc, colour_rgb(10, 200, 10));
  gc->fill(gc, 0, 0, W, H);
  gc_set_colour(gc, colour_rgb(200, 10, 10));
  gc->fill(gc, 0, 0, 10, 10);
  Bitmap *bitmap = bitmap_new(w, 20, 10);
  ASSERT_NE(bitmap, nullptr);
  Graphics *bg = gc_on_bitmap(bitmap);
  EXPECT_EQ(bg->copy(bg, 0, 0, gc, 0, 0, 10, 10), 1);
  gc_free(bg);
  ASSERT_NE(bitmap->platform->mask, nullptr);
  gc_set_colour(gc, colour_rgb(0, 0, 250));
  gc->fill(gc, 0, 0, W, H);
  bg = gc_on_bitmap(bitmap);
  EXPECT_EQ(gc->copy(gc, 50, 60, bg, 0, 0, 20, 10), 1);
  gc_free(bg);
  gc_free(gc);
  bitmap_free(bitmap);
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  for (int x = 0; x < 20; x++)
    EXPECT_EQ(got->rows32[65][50 + x], x < 10 ? colour_rgb(200, 10, 10) : colour_rgb(0, 0, 250)) << x;
  image_free(got);
}

TEST_F(GfxWindow, CopyBetweenTwoContextsOfOneWindow) {
  window_on_redraw(w, draw_pattern);
  window_refresh(w);
  app_process_events(app);
  // Two contexts on one window have two device contexts but share the
  // pixels: the pieces still go bottom-up for a downward copy.
  Region *clip = region_new_rect(10, 10, 100, 30);
  region_union_rect(clip, 20, 40, 90, 30, clip);
  Graphics *gc = gc_on_window(w);
  Graphics *source = gc_on_window(w);
  gc_clip(gc, clip);
  EXPECT_EQ(gc->copy(gc, 10, 15, source, 10, 10, 100, 60), 1);
  gc_free(source);
  gc_free(gc);
  Image *got = capture(w->platform->hwnd);
  ASSERT_NE(got, nullptr);
  for (int y = 15; y < 70; y++)
    for (int x = 10; x < 110; x++)
      ASSERT_EQ(got->rows32[y][x], region_contains_point(x, y, clip) ? pattern(x, y - 5) : pattern(x, y))
          << x << "," << y;
  image_free(got);
  region_free(clip);
}

TEST_F(GfxWindow, CursorsOfAWindow) {
  Cursor *arrow = cursor_get(app, CURSOR_ARROW);
  ASSERT_NE(arrow, nullptr);
  EXPECT_EQ(w->cursor, arrow);  // every window starts with the arrow
  Cursor *cross = cursor_get(app, CURSOR_CROSS), *zoom = cursor_get(app, CURSOR_ZOOM_IN);
  ASSERT_NE(cross->platform->handle, nullptr);
  window_set_cursor(w, cross);
  EXPECT_EQ(HCURSOR(GetClassLongPtrA(w->platform->hwnd, GCLP_HCURSOR)), cross->platform->handle);
  window_override_cursor(w, zoom);
  EXPECT_EQ(GetCursor(), zoom->platform->handle);
  EXPECT_EQ(GetClassLongPtrA(w->platform->hwnd, GCLP_HCURSOR), 0u);  // no class cursor while overridden
  window_override_cursor(w, nullptr);
  EXPECT_EQ(GetCursor(), cross->platform->handle);
  EXPECT_EQ(HCURSOR(GetClassLongPtrA(w->platform->hwnd, GCLP_HCURSOR)), cross->platform->handle);
  // A cursor from any image: the App keeps it until it is freed.
  Image *image = image_new(40, 40, 32);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) image->rows32[y][x] = (x + y) % 2 ? 0xFFFFFFFFu : colour_rgb(255, 255, 255);
  int count = app->cursor_count;
  Cursor *made = cursor_from_image(app, image, 20, 20);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->platform->kind, -1);
  EXPECT_NE(made->platform->handle, nullptr);
  EXPECT_EQ(app->cursor_count, count + 1);
  cursor_free(made);
  EXPECT_EQ(app->cursor_count, count);
  image_free(image);
  Point p = pointer_position();
  pointer_move(app, 300, 200);
  Point q = pointer_position();
  EXPECT_EQ(q.x, 300);
  EXPECT_EQ(q.y, 200);
  pointer_move(app, p.x, p.y);
}
