// The scroll bar and the toolkit list box driven through real input
// (xdotool): the thumb follows a drag, the track pages, a held arrow
// repeats until the release; the list box selects with clicks and arrow
// keys, scrolls by its bars, and what its block copy leaves on screen is
// what a full repaint draws.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/toolkit_display.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/listbox.h"
#include "toolkit/controls/scrollbar.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/graphics.h"

namespace {

constexpr int WX = 100, WY = 100;

int actions_ = 0;
void count_action(Control *) { actions_++; }

class ChoiceScroll : public ToolkitDisplayTest {
 protected:
  ChoiceScroll() : ToolkitDisplayTest("choice-scroll-test", {WX, WY, 500, 300, "Scrolling"}) {}

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    actions_ = 0;
    wake_the_loop();
  }
  void show() {
    window_show(window);
    settle();
  }
  // Screen position of a point of a control.
  static std::string at(Control *c, int x, int y) {
    return std::to_string(WX + c->abs_x + x) + " " + std::to_string(WY + c->abs_y + y);
  }
  // Runs the loop until done() holds or ten seconds pass, then settles.
  template <typename F>
  void until(F done) {
    pump_until(done);
    settle();
  }
  std::string pixel(int x, int y) { return rgb_of(window, x, y); }
  // Every pixel of a rectangle of the window's surface.
  std::vector<COLORREF> grab(Rect r) {
    std::vector<COLORREF> out;
    HDC dc = GetDC(window->platform->hwnd);
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) out.push_back(GetPixel(dc, x, y));
    ReleaseDC(window->platform->hwnd, dc);
    return out;
  }
};

TEST_F(ChoiceScroll, ThumbFollowsADragAndTheTrackPages) {
  // 16 x 200, page 25, maximum 100: track 172, thumb 34, free track 138.
  Control *bar = scrollbar_new(window, 20, 20, 16, 200, 100, 25, count_action);
  show();
  Rect thumb = scrollbar_thumb(bar);
  EXPECT_EQ(thumb.y, 14);
  EXPECT_EQ(thumb.h, 34);
  EXPECT_EQ(pixel(20 + 8, 20 + 30), "224,224,224");   // thumb face
  EXPECT_EQ(pixel(20 + 8, 20 + 150), "192,192,192");  // track

  run("mousemove " + at(bar, 8, 20) + " mousedown 1 mousemove " + at(bar, 8, 20 + 69) + " mouseup 1");
  until([&] { return window->pressed == nullptr && control_value(bar) != 0 && GetCapture() == nullptr; });
  EXPECT_EQ(control_value(bar), 69 * 100 / 139);
  EXPECT_GE(actions_, 1);
  thumb = scrollbar_thumb(bar);
  EXPECT_EQ(thumb.y, 14 + 138 * 49 / 100);
  // Only the thumb's difference was repainted: the face moved with it.
  EXPECT_EQ(pixel(20 + 8, 20 + thumb.y + thumb.h / 2), "224,224,224");
  EXPECT_EQ(pixel(20 + 8, 20 + 30), "192,192,192");

  // A click on the track before the thumb pages back, after it forward.
  actions_ = 0;
  run("mousemove " + at(bar, 8, 30) + " click 1");
  until([&] { return control_value(bar) == 24; });
  EXPECT_EQ(control_value(bar), 24);
  run("mousemove " + at(bar, 8, 150) + " click 1");
  until([&] { return control_value(bar) == 49; });
  EXPECT_EQ(control_value(bar), 49);
  EXPECT_EQ(actions_, 2);
}

int fence_fired = 0;
void fence_fire(Timer *) { fence_fired++; }

TEST_F(ChoiceScroll, HeldArrowRepeatsUntilTheRelease) {
  Control *bar = scrollbar_new(window, 20, 20, 200, 16, 1000, 100, count_action);  // horizontal
  Scrollbar *sb = static_cast<Scrollbar *>(bar->data);
  show();
  run("mousemove " + at(bar, 200 - 7, 8) + " mousedown 1");
  // The messages are handled one by one without a timer poll of their own
  // until the press has been: the value right after it is the press's own
  // step, however slowly this machine runs.
  uint32_t start = app_ticks(app);
  while (control_value(bar) == 0 && app_ticks(app) - start < 10000) {
    POINT p;
    GetCursorPos(&p);  // a round trip: the press is queued after it
    while (control_value(bar) == 0 && app_process_event(app)) {
    }
  }
  EXPECT_EQ(control_value(bar), 1);  // the first step at once
  EXPECT_EQ(sb->state, SCROLLBAR_LINE_FORWARD);
  EXPECT_NE(sb->repeat_timer, nullptr);
  settle();
  // The held arrow is drawn pressed: its frame's top left turns grey.
  EXPECT_EQ(pixel(20 + 185, 20 + 1), "128,128,128");
  // Held, the arrow goes on stepping (at the repeat timer's pace, which a
  // loaded machine may slow down).
  EXPECT_TRUE(pump_until([&] { return control_value(bar) >= 4; }));
  EXPECT_GE(control_value(bar), 4);
  run("mouseup 1");
  until([&] { return sb->repeat_timer == nullptr; });
  int released = control_value(bar);
  // A timer started now with three repeat intervals fires after any repeat
  // still going would have stepped: then the value must be where it was.
  fence_fired = 0;
  Timer *fence = timer_add(app, fence_fire, 300);
  ASSERT_NE(fence, nullptr);
  EXPECT_TRUE(pump_until([] { return fence_fired > 0; }));
  timer_remove(fence);
  EXPECT_EQ(control_value(bar), released);  // the release stopped the repeat
  EXPECT_EQ(pixel(20 + 185, 20 + 1), "255,255,255");
  EXPECT_EQ(actions_, released);
}

TEST_F(ChoiceScroll, ListBoxSelectsWithClicksAndKeys) {
  std::vector<std::string> text;
  std::vector<const char *> items;
  for (int i = 0; i < 30; i++) text.push_back("Row " + std::to_string(i));
  for (auto &t : text) items.push_back(t.c_str());
  items.push_back(nullptr);
  Control *list = listbox_new(window, 250, 20, 200, 150, items.data(), count_action);
  show();
  Listbox *lb = listbox_of(list);
  int ih = listbox_row_height(lb);
  listbox_reset(list);
  settle();
  Control *inner = lb->inner;
  // Row 2 by a click: drawn inverted.
  run("mousemove " + at(inner, 100, 4 + 2 * ih + ih / 2) + " click 1");
  until([&] { return actions_ == 1; });
  EXPECT_EQ(listbox_selection(list), 2);
  EXPECT_TRUE(control_has_focus(list));
  EXPECT_EQ(pixel(inner->abs_x + inner->width - 10, inner->abs_y + 4 + 2 * ih + 1), "0,0,0");
  EXPECT_EQ(pixel(inner->abs_x + inner->width - 10, inner->abs_y + 4 + 1 * ih + 1), "255,255,255");

  // Down three times, then a page: the selection scrolls into view.
  run("key Down Down Down");
  until([&] { return actions_ == 4; });
  EXPECT_EQ(listbox_selection(list), 5);
  run("key Next");
  until([&] { return actions_ == 5; });
  EXPECT_EQ(listbox_selection(list), 5 + lb->rows);
  EXPECT_EQ(lb->first, 5 + lb->rows - (lb->rows - 1));
  EXPECT_EQ(control_value(lb->vbar), lb->first);
  // The selected row is the last visible one, inverted.
  int row = listbox_selection(list) - lb->first;
  EXPECT_EQ(pixel(inner->abs_x + inner->width - 10, inner->abs_y + 4 + row * ih + 1), "0,0,0");
  run("key Up");
  until([&] { return actions_ == 6; });
  EXPECT_EQ(listbox_selection(list), 4 + lb->rows);
}

TEST_F(ChoiceScroll, ListBoxBarsScrollLikeAFullRepaint) {
  std::vector<std::string> text;
  std::vector<const char *> items;
  for (int i = 0; i < 40; i++) text.push_back("Entry number " + std::to_string(i) + std::string(i % 7, '#'));
  text.push_back(std::string(60, 'M'));  // wider than the view
  for (auto &t : text) items.push_back(t.c_str());
  items.push_back(nullptr);
  Control *list = listbox_new(window, 250, 20, 200, 150, items.data(), count_action);
  show();
  Listbox *lb = listbox_of(list);
  listbox_reset(list);
  settle();
  Control *inner = lb->inner;
  Rect area{inner->abs_x, inner->abs_y, inner->width, inner->height};
  auto matches_full_repaint = [&](const char *what) {
    std::vector<COLORREF> scrolled = grab(area);
    control_refresh(inner);
    settle();
    EXPECT_TRUE(scrolled == grab(area)) << what;
  };

  // The vertical bar's forward arrow: one row, moved by a block copy.
  Control *vbar = lb->vbar;
  run("mousemove " + at(vbar, 8, vbar->height - 5) + " click 1");
  until([&] { return lb->first == 1; });
  EXPECT_EQ(lb->first, 1);
  matches_full_repaint("one row down");
  // A track click after the thumb: a whole page, redrawn in full.
  run("mousemove " + at(vbar, 8, vbar->height - 20) + " click 1");
  until([&] { return lb->first > 1; });
  EXPECT_EQ(lb->first, 1 + lb->rows);
  matches_full_repaint("a page down");
  run("mousemove " + at(vbar, 8, 5) + " click 1");
  until([&] { return lb->first == lb->rows; });
  matches_full_repaint("one row up");

  // The horizontal bar: pixels sideways.
  Control *hbar = lb->hbar;
  run("mousemove " + at(hbar, hbar->width - 5, 8) + " click 1");
  until([&] { return lb->offset == 1; });
  EXPECT_EQ(lb->offset, 1);
  matches_full_repaint("one pixel right");
  run("mousemove " + at(inner, 50, 40) + " click 1 key End");
  until([&] { return lb->offset == lb->max_offset; });
  EXPECT_EQ(lb->offset, lb->max_offset);
  matches_full_repaint("to the end");
  EXPECT_EQ(actions_, 1);  // only the click on the rows
}

TEST_F(ChoiceScroll, DraggingBelowTheListScrollsIt) {
  std::vector<std::string> text;
  std::vector<const char *> items;
  for (int i = 0; i < 30; i++) text.push_back("Line " + std::to_string(i));
  for (auto &t : text) items.push_back(t.c_str());
  items.push_back(nullptr);
  Control *list = listbox_new(window, 250, 20, 200, 150, items.data(), count_action);
  show();
  Listbox *lb = listbox_of(list);
  listbox_reset(list);
  settle();
  Control *inner = lb->inner;
  run("mousemove " + at(inner, 50, 10) + " mousedown 1");
  until([&] { return listbox_selection(list) == 0; });
  // Each motion below the rows scrolls one row.
  for (int i = 1; i <= 3; i++) {
    run("mousemove " + at(inner, 50, inner->height + 20 + i));
    until([&] { return lb->first == i; });
    EXPECT_EQ(lb->first, i);
    EXPECT_EQ(listbox_selection(list), lb->first + lb->rows - 1);
  }
  run("mouseup 1");
  until([&] { return actions_ == 1; });
  EXPECT_EQ(actions_, 1);
  EXPECT_EQ(control_value(lb->vbar), 3);
}

}  // namespace
