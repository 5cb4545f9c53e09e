// Tooltip entries and box placement without a display: setting, replacing
// and removing tips (owned texts are freed, functions are not copied), a
// freed control gives back its tip, and the box is kept inside the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/toolkit/ctl_support.h"
#include "toolkit/core/timer.h"
#include "toolkit/dialogs/tooltip.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/text/text.h"

namespace {

const char *tip_function(Control *, Graphics *, Rect *, void **) { return "from function"; }
const void *as_tip(TipFunction f) { return reinterpret_cast<const void *>(f); }

class DlgTooltip : public CtlWindowTest {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    CtlWindowTest::SetUp();
  }
  Control *make() { return control_new(window, 0, 0, 10, 10); }
  const char *tip_text(Control *c) {
    int i = tooltip_find(app->tooltip, c);
    return i < 0 ? "<none>" : static_cast<const char *>(app->tooltip->tips[i]);
  }
};

TEST_F(DlgTooltip, EntriesFollowTheControls) {
  Control *a = make(), *b = make(), *c = make();
  char text[] = "first";
  ASSERT_EQ(control_set_tooltip(a, TIP_TEXT, text), 1);
  ASSERT_NE(app->tooltip, nullptr);
  text[0] = 'F';  // the tooltip keeps its own copy
  EXPECT_STREQ(tip_text(a), "first");
  EXPECT_EQ(a->flags & (TIP_TEXT | TIP_FUNCTION), TIP_TEXT);
  ASSERT_EQ(control_set_tooltip(b, TIP_FUNCTION, as_tip(tip_function)), 1);
  ASSERT_EQ(control_set_tooltip(c, TIP_TEXT, "third"), 1);
  EXPECT_EQ(app->tooltip->count, 3);

  // Removing the first moves the last into its place.
  ASSERT_EQ(control_set_tooltip(a, 0, nullptr), 1);
  EXPECT_EQ(app->tooltip->count, 2);
  EXPECT_EQ(app->tooltip->tip_controls[0], c);
  EXPECT_EQ(app->tooltip->tip_controls[1], b);
  EXPECT_EQ(a->flags & (TIP_TEXT | TIP_FUNCTION), 0u);
  EXPECT_EQ(tooltip_find(app->tooltip, a), -1);

  // Replacing a text frees the old copy (the sanitizer would see a leak);
  // switching to a function stores the pointer itself.
  ASSERT_EQ(control_set_tooltip(c, TIP_TEXT, "third again"), 1);
  EXPECT_STREQ(tip_text(c), "third again");
  ASSERT_EQ(control_set_tooltip(c, TIP_FUNCTION, as_tip(tip_function)), 1);
  EXPECT_EQ(app->tooltip->tips[tooltip_find(app->tooltip, c)], as_tip(tip_function));
  // And back to a text: the function is not freed, the text is copied.
  ASSERT_EQ(control_set_tooltip(c, TIP_TEXT, "fourth"), 1);
  EXPECT_STREQ(tip_text(c), "fourth");

  // A mode without a tip: the control shows its own text, no entry.
  ASSERT_EQ(control_set_tooltip(c, TIP_TEXT, nullptr), 1);
  EXPECT_EQ(tooltip_find(app->tooltip, c), -1);
  EXPECT_EQ(c->flags & TIP_TEXT, TIP_TEXT);
  // A mode that is neither is refused and changes nothing.
  EXPECT_EQ(control_set_tooltip(a, 0x4000000, "x"), 0);
  EXPECT_EQ(a->flags & (TIP_TEXT | TIP_FUNCTION), 0u);

  // Freeing a control gives its tip back.
  ASSERT_EQ(control_set_tooltip(a, TIP_TEXT, "again"), 1);
  app->tooltip->control = a;  // the timer was waiting for it
  control_free(a);
  EXPECT_EQ(app->tooltip->count, 1);
  EXPECT_EQ(app->tooltip->control, nullptr);
  control_free(b);
  EXPECT_EQ(app->tooltip->count, 0);
  EXPECT_EQ(app->tooltip->tips, nullptr);
}

TEST_F(DlgTooltip, TimerRemovedBehindItsBackIsNotReused) {
  Control *a = make();
  ASSERT_EQ(control_set_tooltip(a, TIP_TEXT, "tip"), 1);
  tooltip_on_enter(a);
  ASSERT_NE(app->tooltip->timer, nullptr);
  EXPECT_EQ(app->tooltip->control, a);
  EXPECT_EQ(app->tooltip->window, window);
  // The session ends: every timer goes. The next motion starts a new one
  // instead of restarting the freed timer.
  app_remove_timers(app);
  tooltip_on_enter(a);
  ASSERT_EQ(app->timer_count, 1);
  EXPECT_EQ(app->tooltip->timer, app->timers[0]);
}

TEST(DlgTooltipDraw, BoxStaysInsideTheWindow) {
  char name[] = "tooltip-draw";
  char *argv[] = {name, nullptr};
  unsetenv("DISPLAY");
  App *app = app_new(1, argv);
  Font *font = font_default_borrowed(app);
  if (!font) GTEST_SKIP() << "no font";
  Image *image = image_new(400, 300, 32);
  ASSERT_NE(image, nullptr);
  for (int y = 0; y < 300; y++)
    for (int x = 0; x < 400; x++) image->rows32[y][x] = colour_rgb(10, 20, 30);
  Graphics *gc = gc_on_image(image);
  ASSERT_NE(gc, nullptr);
  gc_set_font(gc, font);
  const char *text = "Convert";
  int tw = text_wrapped_width(font, 9999, text, 7) + 16;
  int th = text_wrapped_height(font, 9999, text, 7) + font_size(font) / 2;

  struct Case {
    int px, py, w, h;
    Rect want;
  } cases[] = {
      {20, 30, 400, 300, Rect{20, 46, tw, th}},                // below the pointer
      {395, 290, 400, 300, Rect{400 - tw, 300 - th, tw, th}},  // pushed back inside
      {5, 5, tw - 1, 300, Rect{0, 21, tw - 1, th}},            // wider than the window
      {5, 5, 400, th, Rect{5, 0, tw, th}},                     // exactly as tall: whole height
  };
  for (const Case &c : cases) {
    Rect box{c.px, c.py + 16, c.w, c.h};
    tooltip_draw(gc, font, &box, text);
    EXPECT_EQ(box.x, c.want.x);
    EXPECT_EQ(box.y, c.want.y);
    EXPECT_EQ(box.w, c.want.w);
    EXPECT_EQ(box.h, c.want.h);
  }
  // The first box: black outline, yellow inside, untouched outside.
  EXPECT_EQ(image->rows32[46][20], colour_rgb(0, 0, 0));
  EXPECT_EQ(image->rows32[47][21], colour_rgb(255, 255, 0));
  EXPECT_EQ(image->rows32[45][20], colour_rgb(10, 20, 30));
  EXPECT_EQ(image->rows32[46][19], colour_rgb(10, 20, 30));
  gc_free(gc);
  image_free(image);
  app_delete(app);
}

}  // namespace
