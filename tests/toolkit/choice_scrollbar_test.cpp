// Scroll bar arithmetic without a display: orientation, arrow boxes, thumb
// and page areas, clamping by scrollbar_set, what a press does where, the
// repeat up to an end, keys, thumb drags, and a bar destroyed mid-press.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "ctl_support.h"
#include "toolkit/controls/scrollbar.h"
#include "toolkit/core/event.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace {

int actions_ = 0;
void count_action(Control *) { actions_++; }

std::string str(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

class ScrollbarTest : public CtlWindowTest {
 protected:
  void SetUp() override {
    CtlWindowTest::SetUp();
    window->w = 400;
    window->h = 400;
    actions_ = 0;
  }
  Control *make(int w, int h, int maximum, int page) {
    return scrollbar_new(window, 0, 0, w, h, maximum, page, count_action);
  }
  static Scrollbar *sb(Control *c) { return static_cast<Scrollbar *>(c->data); }
};

TEST_F(ScrollbarTest, OrientationFollowsTheShape) {
  struct Case {
    int w, h, vertical;
  } cases[] = {{20, 100, 1}, {100, 100, 1}, {101, 100, 0}, {16, 15, 0}};
  for (const Case &c : cases) {
    Control *bar = make(c.w, c.h, 100, 25);
    EXPECT_EQ(scrollbar_is_vertical(bar), c.vertical) << c.w << "x" << c.h;
    control_free(bar);
  }
}

TEST_F(ScrollbarTest, ArrowsThumbAndPageAreas) {
  struct Case {
    int w, h, maximum, page, value, enabled;
    const char *back, *forward, *thumb, *page_back, *page_forward;
  } cases[] = {
      {16, 100, 100, 25, 0, 1, "0,0,16,14", "0,86,16,14", "0,14,16,14", "0,14,16,0", "0,28,16,58"},
      {16, 100, 100, 25, 100, 1, "0,0,16,14", "0,86,16,14", "0,72,16,14", "0,14,16,58", "0,86,16,0"},
      {16, 100, 100, 25, 50, 1, "0,0,16,14", "0,86,16,14", "0,43,16,14", "0,14,16,29", "0,57,16,29"},
      // Horizontal: L = 172, t = 172 x 50 / 200 = 43, offset 129 x 75 / 150.
      {200, 16, 150, 50, 75, 1, "0,0,14,16", "186,0,14,16", "78,0,43,16", "14,0,64,16", "121,0,65,16"},
      // 41 pixels: no thumb; 42: the shortest thumb fills the track.
      {16, 41, 100, 25, 0, 1, "0,0,16,14", "0,27,16,14", "0,0,0,0", "0,0,0,0", "0,0,0,0"},
      {16, 42, 100, 25, 0, 1, "0,0,16,14", "0,28,16,14", "0,14,16,14", "0,14,16,0", "0,28,16,0"},
      // Short bars split into two arrow boxes.
      {16, 20, 100, 25, 0, 1, "0,0,16,10", "0,10,16,10", "0,0,0,0", "0,0,0,0", "0,0,0,0"},
      {16, 27, 100, 25, 0, 1, "0,0,16,13", "0,13,16,14", "0,0,0,0", "0,0,0,0", "0,0,0,0"},
      // Disabled: arrows stay, no thumb.
      {16, 100, 100, 25, 50, 0, "0,0,16,14", "0,86,16,14", "0,0,0,0", "0,0,0,0", "0,0,0,0"},
      // Neither page nor maximum: no thumb instead of a division by zero.
      {16, 100, 0, 0, 0, 1, "0,0,16,14", "0,86,16,14", "0,0,0,0", "0,0,0,0", "0,0,0,0"},
      // Nothing to scroll: the thumb fills the track.
      {16, 100, 0, 10, 0, 1, "0,0,16,14", "0,86,16,14", "0,14,16,72", "0,14,16,0", "0,86,16,0"},
      // Sums and products beyond 32 bits.
      {16, 100, 2000000000, 2000000000, 1000000000, 1, "0,0,16,14", "0,86,16,14", "0,32,16,36", "0,14,16,18",
       "0,68,16,18"},
  };
  for (const Case &c : cases) {
    Control *bar = make(c.w, c.h, c.maximum, c.page);
    scrollbar_set(bar, c.value, c.maximum, c.page);
    if (!c.enabled) control_disable(bar);
    Rect back, forward, page_back, page_forward;
    scrollbar_arrow_boxes(bar, &back, &forward);
    scrollbar_page_areas(bar, &page_back, &page_forward);
    std::string label = std::to_string(c.w) + "x" + std::to_string(c.h) + " value " + std::to_string(c.value);
    EXPECT_EQ(str(back), c.back) << label;
    EXPECT_EQ(str(forward), c.forward) << label;
    EXPECT_EQ(str(scrollbar_thumb(bar)), c.thumb) << label;
    EXPECT_EQ(str(page_back), c.page_back) << label;
    EXPECT_EQ(str(page_forward), c.page_forward) << label;
    control_free(bar);
  }
}

TEST_F(ScrollbarTest, SetClampsAndNeverRunsTheAction) {
  struct Case {
    int value, maximum, page;
    int want_value, want_maximum, want_page;
  } cases[] = {
      {-5, 100, 25, 0, 100, 25}, {150, 100, 25, 100, 100, 25}, {40, 100, 25, 40, 100, 25},
      {40, -10, 25, 0, 0, 25},   {40, 100, -3, 40, 100, 0},    {INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
  };
  for (const Case &c : cases) {
    Control *bar = make(16, 100, 100, 25);
    scrollbar_set(bar, c.value, c.maximum, c.page);
    EXPECT_EQ(control_value(bar), c.want_value) << c.value << " " << c.maximum;
    EXPECT_EQ(sb(bar)->maximum, c.want_maximum);
    EXPECT_EQ(sb(bar)->page, c.want_page);
    control_free(bar);
  }
  EXPECT_EQ(actions_, 0);
  Control *negative = make(16, 100, -7, -1);
  EXPECT_EQ(sb(negative)->maximum, 0);
  EXPECT_EQ(sb(negative)->page, 0);
}

TEST_F(ScrollbarTest, PressesStepByLineOrPageAndStartTheRepeat) {
  struct Case {
    int start, buttons, x, y;
    int value, state, repeating;
  } cases[] = {
      {50, MOUSE_LEFT, 8, 5, 49, SCROLLBAR_LINE_BACK, 1},
      {50, MOUSE_LEFT, 8, 95, 51, SCROLLBAR_LINE_FORWARD, 1},
      {50, MOUSE_RIGHT, 8, 95, 49, SCROLLBAR_LINE_BACK, 1},  // right (or Ctrl+left) steps the other way
      {50, MOUSE_RIGHT, 8, 5, 51, SCROLLBAR_LINE_FORWARD, 1},
      {50, MOUSE_MIDDLE, 8, 5, 50, SCROLLBAR_IDLE, 0},  // middle only grabs the thumb
      {50, MOUSE_MIDDLE, 8, 50, 50, SCROLLBAR_THUMB_DRAG, 0},
      {50, MOUSE_LEFT, 8, 20, 25, SCROLLBAR_PAGE_BACK, 1},
      {50, MOUSE_LEFT, 8, 80, 75, SCROLLBAR_PAGE_FORWARD, 1},
      {50, MOUSE_RIGHT, 8, 80, 25, SCROLLBAR_PAGE_BACK, 1},
      {50, MOUSE_RIGHT, 8, 20, 75, SCROLLBAR_PAGE_FORWARD, 1},
      {90, MOUSE_LEFT, 8, 80, 100, SCROLLBAR_PAGE_FORWARD, 1},  // clamped to the maximum
      {0, MOUSE_LEFT, 8, 5, 0, SCROLLBAR_LINE_BACK, 1},         // at the end: nothing yet, the repeat stops it
  };
  for (const Case &c : cases) {
    Control *bar = make(16, 100, 100, 25);
    scrollbar_set(bar, c.start, 100, 25);
    actions_ = 0;
    scrollbar_on_mouse_down(bar, c.buttons, c.x, c.y);
    std::string label = std::to_string(c.buttons) + " at " + std::to_string(c.x) + "," + std::to_string(c.y);
    EXPECT_EQ(control_value(bar), c.value) << label;
    EXPECT_EQ(sb(bar)->state, c.state) << label;
    EXPECT_EQ(sb(bar)->repeat_timer != nullptr, c.repeating != 0) << label;
    EXPECT_EQ(actions_, c.value != c.start ? 1 : 0) << label;
    // The release ends the press and its repeat.
    scrollbar_on_mouse_up(bar, 0, c.x, c.y);
    EXPECT_EQ(sb(bar)->state, SCROLLBAR_IDLE);
    EXPECT_EQ(sb(bar)->repeat_timer, nullptr);
    control_free(bar);
  }
  EXPECT_EQ(app->timer_count, 0);
}

TEST_F(ScrollbarTest, RepeatStopsOnlyWhenItWouldPassAnEnd) {
  Control *bar = make(16, 100, 100, 25);
  scrollbar_set(bar, 50, 100, 25);
  scrollbar_on_mouse_down(bar, MOUSE_LEFT, 8, 80);  // page forward: 75
  ASSERT_NE(sb(bar)->repeat_timer, nullptr);
  Timer *timer = sb(bar)->repeat_timer;
  scrollbar_on_repeat(timer);  // lands exactly on 100: keeps running
  EXPECT_EQ(control_value(bar), 100);
  EXPECT_EQ(sb(bar)->repeat_timer, timer);
  scrollbar_on_repeat(timer);  // would pass the end: stops
  EXPECT_EQ(control_value(bar), 100);
  EXPECT_EQ(sb(bar)->repeat_timer, nullptr);
  EXPECT_EQ(sb(bar)->state, SCROLLBAR_IDLE);
  EXPECT_EQ(actions_, 2);
  EXPECT_EQ(app->timer_count, 0);

  // A disabled bar's repeat waits without stepping.
  scrollbar_set(bar, 10, 100, 25);
  scrollbar_on_mouse_down(bar, MOUSE_LEFT, 8, 5);
  EXPECT_EQ(control_value(bar), 9);
  control_disable(bar);
  scrollbar_on_repeat(sb(bar)->repeat_timer);
  EXPECT_EQ(control_value(bar), 9);
  ASSERT_NE(sb(bar)->repeat_timer, nullptr);
  // Motion without buttons ends a press whose release was lost.
  scrollbar_on_mouse_up(bar, 0, 300, 300);
  EXPECT_EQ(sb(bar)->repeat_timer, nullptr);
}

TEST_F(ScrollbarTest, KeysStepClampAndPassOnTheRest) {
  struct Case {
    int start, key, value, actions, passed;
  } cases[] = {
      {90, KEY_PAGE_DOWN, 100, 1, 0},
      {100, KEY_PAGE_DOWN, 100, 0, 0},
      {10, KEY_PAGE_UP, 0, 1, 0},
      {10, KEY_UP, 9, 1, 0},
      {10, KEY_LEFT, 9, 1, 0},
      {10, KEY_DOWN, 11, 1, 0},
      {10, KEY_RIGHT, 11, 1, 0},
      {0, KEY_UP, 0, 0, 0},
      {10, KEY_DOWN | KEY_SHIFT, 10, 0, 1},
      {10, KEY_PAGE_UP | KEY_CTRL, 10, 0, 1},
      {10, KEY_HOME, 10, 0, 1},
  };
  for (const Case &c : cases) {
    Control *bar = make(16, 100, 100, 25);
    scrollbar_set(bar, c.start, 100, 25);
    actions_ = 0;
    window->pass_on = 0;
    scrollbar_on_special_key(bar, c.key);
    EXPECT_EQ(control_value(bar), c.value) << std::hex << c.key;
    EXPECT_EQ(actions_, c.actions) << std::hex << c.key;
    EXPECT_EQ(window->pass_on, c.passed) << std::hex << c.key;
    control_free(bar);
  }
  // A disabled bar swallows keys and presses.
  Control *bar = make(16, 100, 100, 25);
  scrollbar_set(bar, 10, 100, 25);
  control_disable(bar);
  window->pass_on = 0;
  scrollbar_on_special_key(bar, KEY_DOWN);
  scrollbar_on_special_key(bar, KEY_HOME);
  scrollbar_on_mouse_down(bar, MOUSE_LEFT, 8, 95);
  EXPECT_EQ(control_value(bar), 10);
  EXPECT_EQ(window->pass_on, 0);
  EXPECT_EQ(sb(bar)->repeat_timer, nullptr);
}

TEST_F(ScrollbarTest, ThumbDragMapsPixelsToValues) {
  // 16 x 100, page 25, maximum 100: L - t = 58; the press at y 20 grabs the
  // thumb 6 pixels below its top.
  struct Case {
    int dy, value;
  } cases[] = {{0, 0}, {29, 49}, {58, 98}, {59, 100}, {80, 100}, {-50, 0}};
  for (const Case &c : cases) {
    Control *bar = make(16, 100, 100, 25);
    scrollbar_on_mouse_down(bar, MOUSE_LEFT, 8, 20);
    ASSERT_EQ(sb(bar)->state, SCROLLBAR_THUMB_DRAG);
    EXPECT_EQ(sb(bar)->grab_y, 6);
    scrollbar_on_mouse_drag(bar, MOUSE_LEFT, 8, 20 + c.dy);
    EXPECT_EQ(control_value(bar), c.value) << c.dy;
    control_free(bar);
  }
  // Horizontal drags use x; a bar made too short mid-drag keeps its value.
  Control *bar = make(200, 16, 150, 50);
  scrollbar_on_mouse_down(bar, MOUSE_LEFT, 20, 8);
  scrollbar_on_mouse_drag(bar, MOUSE_LEFT, 20 + 65, 8);  // 65 x 150 / 130
  EXPECT_EQ(control_value(bar), 75);
  bar->width = 40;
  scrollbar_on_mouse_drag(bar, MOUSE_LEFT, 0, 8);
  EXPECT_EQ(control_value(bar), 75);
}

TEST_F(ScrollbarTest, DestroyedDuringAPressStopsItsRepeat) {
  Control *bar = make(16, 100, 100, 25);
  scrollbar_on_mouse_down(bar, MOUSE_LEFT, 8, 95);
  ASSERT_EQ(app->timer_count, 1);
  control_free(bar);
  EXPECT_EQ(app->timer_count, 0);

  // Deleted from a handler: detached now, freed after the event. A repeat
  // tick in between stops instead of stepping the detached bar.
  bar = make(16, 100, 100, 25);
  scrollbar_on_mouse_down(bar, MOUSE_LEFT, 8, 95);
  actions_ = 0;
  control_delete(bar);
  ASSERT_EQ(app->timer_count, 1);
  scrollbar_on_repeat(app->timers[0]);
  EXPECT_EQ(app->timer_count, 0);
  EXPECT_EQ(control_value(bar), 1);
  EXPECT_EQ(actions_, 0);
  app_run_deferred(app);
}

std::string rgb(Image *image, int x, int y) {
  Colour c = image->rows32[y][x];
  return std::to_string(colour_red(c)) + "," + std::to_string(colour_green(c)) + "," + std::to_string(colour_blue(c));
}

TEST_F(ScrollbarTest, DrawsOutlineTrackThumbAndArrows) {
  Control *bar = make(16, 100, 100, 25);
  scrollbar_set(bar, 50, 100, 25);  // thumb (0, 43, 16, 14)
  Image *image = image_new(16, 100, 32);
  Graphics *gc = gc_on_image(image);
  gc_set_line_width(gc, 1);
  scrollbar_draw(bar, gc);
  struct Probe {
    int x, y;
    const char *rgb;
  } probes[] = {
      {0, 35, "0,0,0"},       {1, 35, "128,128,128"}, {14, 35, "255,255,255"},
      {15, 35, "0,0,0"},                               // outline, sunken frame
      {8, 35, "192,192,192"}, {8, 70, "192,192,192"},  // track
      {8, 43, "0,0,0"},       {8, 44, "255,255,255"}, {8, 50, "224,224,224"},
      {8, 55, "128,128,128"},  // thumb
      {0, 0, "0,0,0"},        {1, 1, "255,255,255"},  {3, 3, "224,224,224"},
      {7, 6, "0,0,0"},                                                          // up arrow
      {1, 85, "255,255,255"}, {7, 92, "0,0,0"},       {14, 98, "128,128,128"},  // down arrow
  };
  for (const Probe &p : probes) EXPECT_EQ(rgb(image, p.x, p.y), p.rgb) << p.x << "," << p.y;
  // Pressed: the frame turns sunken and the triangle moves by one pixel.
  static_cast<Scrollbar *>(bar->data)->state = SCROLLBAR_LINE_BACK;
  scrollbar_draw(bar, gc);
  EXPECT_EQ(rgb(image, 1, 1), "128,128,128");
  EXPECT_EQ(rgb(image, 14, 14), "255,255,255");
  gc_free(gc);
  image_free(image);
}

}  // namespace
