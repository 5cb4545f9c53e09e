// Real input through the X server (xdotool) reaching toolkit controls: the
// control under the pointer, the pressed control during a drag that leaves
// the window, bubbling to the window's lists, a control deleted during its
// own event, keys to the focus control, Tab traversal and composition.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/toolkit_display.h"
#include "toolkit/controls/control.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/graphics.h"

namespace {

constexpr int WX = 200, WY = 200;  // client area's corner on the screen

std::vector<std::string> log_;
int pass_on_ = 0;  // control handlers hand events on while set

std::string tag(Control *c) { return std::to_string(c->user_data); }
std::string xy(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }

void on_down(Control *c, int b, int x, int y) {
  log_.push_back("down " + tag(c) + " " + std::to_string(b) + " " + xy(x, y));
  if (pass_on_) control_pass_event(c);
}
void on_drag(Control *c, int, int x, int y) { log_.push_back("drag " + tag(c) + " " + xy(x, y)); }
void on_up(Control *c, int b, int x, int y) {
  log_.push_back("up " + tag(c) + " " + std::to_string(b) + " " + xy(x, y));
  if (pass_on_) control_pass_event(c);
}
void on_window_down(Window *, int b, int x, int y) { log_.push_back("down w " + std::to_string(b) + " " + xy(x, y)); }
void on_window_up(Window *, int b, int x, int y) { log_.push_back("up w " + std::to_string(b) + " " + xy(x, y)); }
void on_char(Control *c, int key) { log_.push_back("char " + tag(c) + " " + std::to_string(key)); }
void on_special(Control *c, int key) { log_.push_back("special " + tag(c) + " " + std::to_string(key)); }
void on_window_char(Window *, int key) { log_.push_back("char w " + std::to_string(key)); }
void on_focus(Control *c) { log_.push_back((control_has_focus(c) ? "gain " : "lose ") + tag(c)); }
void on_destroy(Control *c) { log_.push_back("destroy " + tag(c)); }
void delete_on_down(Control *c, int, int, int) {
  log_.push_back("delete " + tag(c));
  control_delete(c);
}
void delete_on_char(Control *c, int key) {
  log_.push_back("delete " + tag(c) + " " + std::to_string(key));
  control_delete(c);
}

class CtlInput : public ToolkitDisplayTest {
 protected:
  CtlInput() : ToolkitDisplayTest("ctl-input-test", {WX, WY, 300, 200, "Controls"}) {}

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    log_.clear();
    pass_on_ = 0;
    wake_the_loop();
  }

  Control *make(Control *parent, int id, int x, int y, int w, int h) {
    Control *c = parent ? control_new_child(parent, x, y, w, h) : control_new(window, x, y, w, h);
    c->user_data = id;
    return c;
  }
  void show() {
    window_show(window);
    settle();
  }
  // Runs the loop until the log holds n entries (or five seconds pass), then
  // serves what is left.
  void await(size_t n) {
    uint32_t start = app_ticks(app);
    while (log_.size() < n && app_ticks(app) - start < 10000) app_loop_step(app);
    settle();
  }
};

using Log = std::vector<std::string>;

TEST_F(CtlInput, ClicksReachTheControlUnderThePointer) {
  Control *left = make(nullptr, 1, 10, 10, 100, 100);
  Control *right = make(nullptr, 2, 150, 10, 100, 100);
  // A transparent control without mouse lists over the right one: the
  // pointer goes through it.
  Control *glass = make(nullptr, 3, 140, 0, 160, 200);
  glass->background = colour_argb(255, 255, 255, 255);
  Control *inner = make(right, 4, 50, 50, 20, 20);
  for (Control *c : {left, right, inner}) control_on_mouse_down(c, on_down);
  window_on_mouse_down(window, on_window_down);
  show();

  run("mousemove " + std::to_string(WX + 30) + " " + std::to_string(WY + 40) + " click 1");
  await(1);
  run("mousemove " + std::to_string(WX + 160) + " " + std::to_string(WY + 20) + " click 3");
  await(2);
  run("mousemove " + std::to_string(WX + 205) + " " + std::to_string(WY + 65) + " click 2");
  await(3);
  run("mousemove " + std::to_string(WX + 280) + " " + std::to_string(WY + 180) + " click 1");
  await(4);
  EXPECT_EQ(log_, (Log{"down 1 1 20,30", "down 2 4 10,10", "down 4 2 5,5", "down w 1 280,180"}));
  EXPECT_EQ(window->pressed, nullptr);
}

TEST_F(CtlInput, DragOutsideTheWindowKeepsThePressedControl) {
  Control *knob = make(nullptr, 1, 10, 10, 50, 50);
  Control *other = make(nullptr, 2, 100, 10, 50, 50);
  for (Control *c : {knob, other}) {
    control_on_mouse_down(c, on_down);
    control_on_mouse_drag(c, on_drag);
    control_on_mouse_up(c, on_up);
  }
  window_on_mouse_up(window, on_window_up);
  show();

  run("mousemove " + std::to_string(WX + 20) + " " + std::to_string(WY + 20) + " mousedown 1");
  await(1);
  EXPECT_EQ(window->pressed, knob);
  // Over the other control, then left of and above the window, then far
  // right and below it: every motion goes to the knob.
  run("mousemove " + std::to_string(WX + 110) + " " + std::to_string(WY + 20));
  await(2);
  run("mousemove " + std::to_string(WX - 50) + " " + std::to_string(WY - 30));
  await(3);
  run("mousemove " + std::to_string(WX + 500) + " " + std::to_string(WY + 400) + " mouseup 1");
  await(5);
  ASSERT_GE(log_.size(), 5u);
  EXPECT_EQ(log_.front(), "down 1 1 10,10");
  EXPECT_EQ(log_[1], "drag 1 100,10");
  EXPECT_EQ(log_[2], "drag 1 -60,-40");
  EXPECT_EQ(log_.back(), "up 1 0 490,390");
  for (const std::string &entry : log_) EXPECT_EQ(entry.find(" 2 "), std::string::npos) << entry;
  EXPECT_EQ(window->pressed, nullptr);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(CtlInput, UnconsumedEventsBubbleToTheWindowLists) {
  Control *outer = make(nullptr, 1, 20, 20, 200, 150);
  Control *middle = make(outer, 2, 10, 10, 100, 100);
  Control *inner = make(middle, 3, 10, 10, 50, 50);
  control_on_mouse_down(outer, on_down);
  control_on_mouse_up(outer, on_up);
  control_on_mouse_down(inner, on_down);
  control_on_mouse_up(inner, on_up);
  window_on_mouse_down(window, on_window_down);
  window_on_mouse_up(window, on_window_up);
  show();
  pass_on_ = 1;
  run("mousemove " + std::to_string(WX + 45) + " " + std::to_string(WY + 47) + " click 1");
  await(5);
  // middle has no lists and is skipped; outer hands it on to the window.
  // The last control that had a mouse_down list holds the pointer until the
  // release, so the release starts there.
  EXPECT_EQ(log_, (Log{"down 3 1 5,7", "down 1 1 25,27", "down w 1 45,47", "up 1 0 25,27", "up w 0 45,47"}));
  EXPECT_EQ(window->pressed, nullptr);
}

TEST_F(CtlInput, ControlDeletedDuringItsOwnEvents) {
  Control *back = make(nullptr, 1, 0, 0, 300, 200);
  Control *doomed = make(nullptr, 2, 50, 50, 40, 40);
  control_on_mouse_down(back, on_down);
  control_on_mouse_down(doomed, delete_on_down);
  control_on_destroy(doomed, on_destroy);
  Control *focused = make(nullptr, 3, 200, 50, 40, 40);
  control_on_char_key(focused, delete_on_char);
  control_on_destroy(focused, on_destroy);
  window_on_char_key(window, on_window_char);
  show();
  control_set_focus(focused);

  run("mousemove " + std::to_string(WX + 60) + " " + std::to_string(WY + 60) + " click 1");
  await(2);
  EXPECT_EQ(log_, (Log{"delete 2", "destroy 2"}));
  EXPECT_EQ(window->pressed, nullptr);
  EXPECT_EQ(window->control_count, 2);
  // The same spot now reaches the control behind.
  run("click 1");
  await(3);
  EXPECT_EQ(log_.back(), "down 1 1 60,60");

  log_.clear();
  run("type x");
  await(2);
  // The focus control deletes itself on x and is freed after the key; y
  // then finds no focus and reaches the window's list.
  EXPECT_EQ(log_, (Log{"delete 3 120", "destroy 3"}));
  run("type y");
  await(3);
  EXPECT_EQ(log_.back(), "char w 121");
  EXPECT_EQ(window->focus, nullptr);
}

Window *modal_ = nullptr;
void open_modal(Control *c, int, int, int) {
  log_.push_back("modal " + tag(c));
  window_show(modal_);
}

// A press whose handler opens a modal window: the release arrives while the
// window is blocked and still ends the capture, so later clicks reach the
// control under the pointer again.
TEST_F(CtlInput, ReleaseUnderAModalWindowEndsThePress) {
  Control *opener = make(nullptr, 1, 10, 10, 50, 50);
  Control *other = make(nullptr, 2, 100, 10, 50, 50);
  control_on_mouse_down(opener, open_modal);
  control_on_mouse_down(other, on_down);
  modal_ = window_new(app, 600, 500, 100, 80, "Modal", 0x260 | WINDOW_MODAL);
  ASSERT_NE(modal_, nullptr);
  show();
  run("mousemove " + std::to_string(WX + 20) + " " + std::to_string(WY + 20) + " click 1");
  await(1);  // then settled: the release has been handled too
  EXPECT_TRUE(window_is_blocked(window));
  EXPECT_EQ(window->pressed, nullptr);
  window_hide(modal_);
  run("mousemove " + std::to_string(WX + 110) + " " + std::to_string(WY + 20) + " click 1");
  await(2);
  EXPECT_EQ(log_, (Log{"modal 1", "down 2 1 10,10"}));
}

TEST_F(CtlInput, KeysGoToTheFocusControlAndTabMovesTheFocus) {
  Control *first = make(nullptr, 1, 10, 10, 50, 30);
  Control *second = make(nullptr, 2, 70, 10, 50, 30);
  Control *label = make(nullptr, 3, 130, 10, 50, 30);  // no tab stop
  Control *third = make(nullptr, 4, 190, 10, 50, 30);
  for (Control *c : {first, second, label, third}) {
    if (c != label) c->flags |= CONTROL_TAB_STOP;
    control_on_char_key(c, on_char);
    control_on_special_key(c, on_special);
    control_on_focus(c, on_focus);
  }
  show();
  control_set_focus(first);
  log_.clear();

  run("type ab");
  await(2);
  run("key Tab");
  await(5);
  run("key Tab");
  await(8);
  run("key shift+Tab");
  await(11);
  run("key Return ctrl+a Left");
  await(14);
  EXPECT_EQ(log_,
            (Log{"char 1 97", "char 1 98",
                 // Tab: the focus moves, then the character 9 reaches the new focus.
                 "lose 1", "gain 2", "char 2 9", "lose 2", "gain 4", "char 4 9", "lose 4", "gain 2", "char 2 9",
                 // Enter as 10; Ctrl+a only as a special key.
                 "char 2 10", "special 2 " + std::to_string(KEY_CTRL | 'A'), "special 2 " + std::to_string(KEY_LEFT)}));
  // Tab on the last control wraps to the first.
  control_set_focus(third);
  run("key Tab");
  await(log_.size() + 2);
  EXPECT_EQ(window->focus, first);
}

TEST_F(CtlInput, AltStartsATwoKeyComposition) {
  Control *entry = make(nullptr, 1, 10, 10, 100, 30);
  control_on_char_key(entry, on_char);
  show();
  control_set_focus(entry);
  run("key alt+quotedbl e");
  await(1);
  run("key alt+asciicircum o");
  await(2);
  // No row for the pair: the second key arrives as itself.
  run("key alt+quotedbl q");
  await(3);
  EXPECT_EQ(log_, (Log{"char 1 235", "char 1 244", "char 1 113"}));
  EXPECT_EQ(app->compose_key, 0);
}

}  // namespace
