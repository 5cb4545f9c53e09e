// Controls on screen: painting back to front clipped to the visible
// regions, immediate refreshes that stay inside them, and the push button
// and label driven through real input.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/toolkit_display.h"
#include "toolkit/controls/button.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/label.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"

namespace {

constexpr int WX = 150, WY = 150;

class CtlDraw : public ToolkitDisplayTest {
 protected:
  CtlDraw() : ToolkitDisplayTest("ctl-draw-test", {WX, WY, 300, 200, "Controls drawn"}) {}

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    wake_the_loop();
  }
  // The pixel as the window's surface holds it, as r,g,b text.
  std::string pixel(int x, int y) { return rgb_of(window, x, y); }
  std::string at(int x, int y) { return std::to_string(WX + x) + " " + std::to_string(WY + y); }
  void loop_until(const int &counter, int value) {
    uint32_t start = app_ticks(app);
    while (counter < value && app_ticks(app) - start < 10000) app_loop_step(app);
    settle();
  }
};

Control *box(Window *w, Control *parent, int x, int y, int width, int height, Colour colour) {
  Control *c = parent ? control_new_child(parent, x, y, width, height) : control_new(w, x, y, width, height);
  c->background = colour;
  return c;
}

TEST_F(CtlDraw, PaintAndRefreshStayInsideTheVisibleRegions) {
  Colour red = colour_rgb(255, 0, 0), blue = colour_rgb(0, 0, 255), green = colour_rgb(0, 255, 0);
  Control *a = box(window, nullptr, 10, 10, 100, 60, red);
  box(window, a, 5, 5, 20, 20, green);
  Control *b = box(window, nullptr, 50, 30, 100, 60, blue);
  window_show(window);
  settle();
  EXPECT_EQ(pixel(12, 12), "255,0,0");
  EXPECT_EQ(pixel(20, 20), "0,255,0");
  EXPECT_EQ(pixel(60, 40), "0,0,255");  // b lies in front of a
  EXPECT_EQ(pixel(149, 89), "0,0,255");
  EXPECT_EQ(pixel(5, 5), "255,255,255");

  // Refreshing the control behind fills only what can be seen of it.
  a->background = colour_rgb(255, 255, 0);
  control_refresh(a);
  EXPECT_EQ(pixel(12, 12), "255,255,0");
  EXPECT_EQ(pixel(20, 20), "0,255,0");
  EXPECT_EQ(pixel(60, 40), "0,0,255");

  // Hiding the front control uncovers the one behind it.
  control_hide(b);
  settle();
  EXPECT_EQ(pixel(60, 40), "255,255,0");
  EXPECT_EQ(pixel(140, 80), "255,255,255");
  // Turning it transparent lets the one behind show through it.
  control_show(b);
  control_set_background(b, colour_argb(255, 0, 0, 255));
  settle();
  EXPECT_EQ(pixel(60, 40), "255,255,0");
}

int actions = 0;
void count_action(Control *) { actions++; }
int window_chars = 0, last_window_char = 0;
void on_window_char(Window *, int key) {
  window_chars++;
  last_window_char = key;
}

TEST_F(CtlDraw, ButtonPressCycleAndEnter) {
  actions = 0;
  window_chars = 0;
  Control *button = button_new(window, 20, 20, -1, -1, "Convert", count_action);
  ASSERT_NE(button, nullptr);
  window_on_char_key(window, on_window_char);
  Font *font = font_default_borrowed(app);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(button->width, text_wrapped_width(font, 9999, "Convert", 7) + 16);
  EXPECT_EQ(button->height, text_wrapped_height(font, 9999, "Convert", 7) + font_size(font) / 2);
  window_show(window);
  settle();
  int mid_y = button->height / 2;
  EXPECT_EQ(pixel(20, 20), "0,0,0");                // outline
  EXPECT_EQ(pixel(21, 21), "255,255,255");          // frame, light side
  EXPECT_EQ(pixel(23, 20 + mid_y), "224,224,224");  // face

  // Press, leave the button, release outside: no action, popped out.
  run("mousemove " + at(25, 25) + " mousedown 1");
  uint32_t start = app_ticks(app);
  while (!control_is_pressed(button) && app_ticks(app) - start < 5000) app_loop_step(app);
  EXPECT_TRUE(control_is_pressed(button));
  EXPECT_TRUE(control_is_armed(button));
  EXPECT_EQ(pixel(21, 21), "128,128,128");  // drawn pushed in
  run("mousemove " + at(250, 150));
  start = app_ticks(app);
  while (control_is_pressed(button) && app_ticks(app) - start < 5000) app_loop_step(app);
  EXPECT_FALSE(control_is_pressed(button));
  EXPECT_TRUE(control_is_armed(button));
  run("mouseup 1");
  start = app_ticks(app);
  while (control_is_armed(button) && app_ticks(app) - start < 5000) app_loop_step(app);
  settle();
  EXPECT_FALSE(control_is_armed(button));
  EXPECT_EQ(actions, 0);

  run("mousemove " + at(25, 25) + " click 1");
  loop_until(actions, 1);
  EXPECT_EQ(actions, 1);
  EXPECT_FALSE(control_is_pressed(button));

  // Enter on the focused button; Esc goes on to the window.
  control_set_focus(button);
  EXPECT_EQ(pixel(21, 21), "0,0,0");        // focus mark inside the outline
  EXPECT_EQ(pixel(22, 22), "255,255,255");  // the frame moves inwards
  run("key Return");
  loop_until(actions, 2);
  EXPECT_EQ(actions, 2);
  run("key Escape");
  loop_until(window_chars, 1);
  EXPECT_EQ(last_window_char, KEY_ESCAPE);

  // Disabled: grey outline, no action.
  control_disable(button);
  EXPECT_EQ(pixel(20, 20), "128,128,128");
  run("click 1");
  run("key Return");
  settle();  // both have been handled
  EXPECT_EQ(actions, 2);
}

// A native resize lays the controls out again: anchors follow the edges.
TEST_F(CtlDraw, AnchoredControlsFollowAWindowResize) {
  Control *corner = box(window, nullptr, 250, 150, 40, 40, colour_rgb(0, 0, 255));
  control_set_layout(corner, LAYOUT_RIGHT | LAYOUT_BOTTOM);
  Control *bar = box(window, nullptr, 10, 10, 280, 20, colour_rgb(255, 0, 0));
  control_set_layout(bar, LAYOUT_LEFT | LAYOUT_RIGHT);
  window_show(window);
  settle();
  window_resize(window, 0, 0, 400, 250);
  settle();
  EXPECT_EQ(window->w, 400);
  EXPECT_EQ(corner->x, 350);
  EXPECT_EQ(corner->y, 200);
  EXPECT_EQ(bar->width, 380);
  EXPECT_EQ(pixel(360, 210), "0,0,255");
  EXPECT_EQ(pixel(385, 15), "255,0,0");
  EXPECT_EQ(pixel(260, 160), "255,255,255");
}

TEST_F(CtlDraw, LabelChangeLeavesNoTraceOfTheOldText) {
  Control *label = label_new(window, 10, 100, 250, 30, "WWWWWWWWWWWWWWWWWWWW", ALIGN_LEFT | VALIGN_CENTRE);
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(colour_is_clear(label->background));
  window_show(window);
  settle();
  auto dark_pixels = [&](int from_x) {
    int n = 0;
    for (int y = 100; y < 130; y++)
      for (int x = from_x; x < 260; x++)
        if (pixel(x, y) != "255,255,255") n++;
    return n;
  };
  EXPECT_GT(dark_pixels(60), 0);
  control_set_text(label, "i");
  EXPECT_EQ(dark_pixels(60), 0);
  EXPECT_GT(dark_pixels(10), 0);
  // A transparent label is not a hit target.
  EXPECT_EQ(window_hit_control(window, 20, 110), nullptr);
}

}  // namespace
