// The drop-down choice and its pop-up menu driven through real input
// (xdotool): a click opens the menu, a click on an item picks it and runs
// the action, Escape and a click outside cancel, the arrow keys and Enter
// choose, separators cannot be clicked, and deleting the choice while its
// menu runs is safe. Input during a menu is sent from a timer, since the
// menu's loop runs inside the click that opened it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "support/toolkit_display.h"
#include "toolkit/controls/choice.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/popup.h"
#include "toolkit/core/app.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"

namespace {

constexpr int WX = 120, WY = 120;
const char *const ITEMS[] = {"Alpha", "Beta", "Gamma", "-", "Delta", nullptr};

// One step of input: sent when ready() holds (or at once without it).
struct Step {
  std::function<bool()> ready;
  std::function<void()> act;
};
std::deque<Step> script_;
std::vector<std::string> log_;
App *app_ = nullptr;

void on_action(Control *c) { log_.push_back("action " + std::to_string(control_value(c))); }

uint32_t script_start_ = 0;

// Runs the next step when it is ready. A script stuck for five seconds is
// dropped and a menu left open is closed, so that a failing test ends.
void script_tick(Timer *) {
  if (script_.empty()) return;
  if (app_ticks(app_) - script_start_ > 5000) {
    log_.push_back("script timed out");
    script_.clear();
    for (int i = 0; i < app_->window_count; i++)
      if (app_->windows[i]->flags & WINDOW_POPUP) window_hide(app_->windows[i]);
    return;
  }
  Step step = script_.front();
  if (step.ready && !step.ready()) return;
  script_.pop_front();
  step.act();
}

// The shown pop-up window, or NULL.
Window *open_popup() {
  for (int i = 0; i < app_->window_count; i++) {
    Window *w = app_->windows[i];
    if ((w->flags & WINDOW_POPUP) && (w->state & WINDOW_STATE_SHOWN) && window_data(w)) return w;
  }
  return nullptr;
}

// A step's ready(): a menu is open with item h highlighted (the pointer
// motion or key before has been handled).
std::function<bool()> highlight_is(int h) {
  return [h] {
    Window *p = open_popup();
    return p && reinterpret_cast<Popup *>(window_data(p))->highlighted == h;
  };
}

void xdo(const std::string &args) {
  int rc = system(("xdotool " + args).c_str());
  if (rc != 0) log_.push_back("xdotool failed: " + args);
}

class ChoicePopup : public ToolkitDisplayTest {
 protected:
  ChoicePopup() : ToolkitDisplayTest("choice-popup-test", {WX, WY, 400, 300, "Choices"}) {}

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    app_ = app;
    log_.clear();
    script_.clear();
    timer_add(app_, script_tick, 0);
  }
  void TearDown() override {
    script_.clear();
    ToolkitDisplayTest::TearDown();
    app_ = nullptr;
  }
  void show() {
    window_show(window);
    settle();
  }
  static std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }
  // Screen point in the middle of item i of the shown pop-up.
  static std::string item_point(int i) {
    Window *p = open_popup();
    Popup *record = reinterpret_cast<Popup *>(window_data(p));
    Rect box = popup_measure(record->items, window_client_rect(p), i, font_size(record->font));
    return at(p->x + box.x + box.w / 2, p->y + box.y + box.h / 2);
  }
  // Adds a step that waits for the menu to be open.
  void when_open(std::function<void()> act) {
    script_.push_back(Step{[] { return open_popup() != nullptr; }, act});
  }
  // Runs the loop until the script is done and no menu is open (or five
  // seconds pass).
  void play() {
    uint32_t start = script_start_ = app_ticks(app_);
    while ((!script_.empty() || open_popup()) && app_ticks(app_) - start < 5000) app_loop_step(app_);
    settle();
    EXPECT_TRUE(script_.empty());
    EXPECT_EQ(open_popup(), nullptr);
  }
  std::string pixel(Window *w, int x, int y) { return rgb_of(w, x, y); }
  // Clicks the middle of a choice in another window.
  void click_choice_in(Window *w, Control *c) {
    script_.push_front(Step{nullptr, [w, c] {
                              xdo("mousemove " + at(w->x + c->abs_x + c->width / 2, w->y + c->abs_y + c->height / 2) +
                                  " click 1");
                            }});
  }
  // Clicks the middle of the choice: the menu opens inside that click.
  void click_choice(Control *c) {
    script_.push_front(Step{
        nullptr,
        [c] { xdo("mousemove " + at(WX + c->abs_x + c->width / 2, WY + c->abs_y + c->height / 2) + " click 1"); }});
  }
};

using Log = std::vector<std::string>;

TEST_F(ChoicePopup, ClickOpensTheMenuAndAClickOnAnItemPicksIt) {
  Control *choice = choice_new(window, 40, 40, 160, 24, ITEMS, on_action);
  ASSERT_NE(choice, nullptr);
  show();
  EXPECT_EQ(control_value(choice), 0);
  std::string highlight_seen;
  int top = 0;
  click_choice(choice);
  when_open([&] {
    Window *p = open_popup();
    Popup *record = reinterpret_cast<Popup *>(window_data(p));
    // The current item's text is centred on the choice's bottom edge.
    Rect box = popup_measure(record->items, window_client_rect(p), 0, font_size(record->font));
    top = p->y + box.y + 1 + font_size(record->font) / 2;
    xdo("mousemove " + item_point(2));
  });
  when_open([&] {
    Window *p = open_popup();
    Popup *record = reinterpret_cast<Popup *>(window_data(p));
    if (record->highlighted != 2) return;
    Rect box = popup_measure(record->items, window_client_rect(p), 2, font_size(record->font));
    highlight_seen = pixel(p, box.x + box.w - 3, box.y + 2);
    xdo("click 1");
  });
  // The second step waits for the highlight to follow the pointer.
  script_.back().ready = highlight_is(2);
  play();
  EXPECT_EQ(highlight_seen, "193,210,238");
  EXPECT_NEAR(top, WY + 40 + 24, 1);
  EXPECT_EQ(control_value(choice), 2);
  EXPECT_EQ(log_, (Log{"action 2"}));
  // The choice shows its face again where the menu was.
  EXPECT_EQ(pixel(window, 40 + 160 - 20, 40 + 5), "224,224,224");
}

TEST_F(ChoicePopup, EscapeAndAClickOutsideCancel) {
  Control *choice = choice_new(window, 40, 40, 160, 24, ITEMS, on_action);
  control_set_value(choice, 1);
  show();
  // Escape cancels with an item under the pointer.
  click_choice(choice);
  when_open([] { xdo("mousemove " + item_point(2)); });
  script_.push_back(Step{highlight_is(2), [] { xdo("key Escape"); }});
  play();
  EXPECT_EQ(control_value(choice), 1);
  EXPECT_EQ(log_, Log{});

  click_choice(choice);
  when_open([] { xdo("mousemove " + item_point(4)); });
  script_.push_back(Step{highlight_is(4), [] { xdo("mousemove " + at(WX + 350, WY + 250) + " click 1"); }});
  play();
  EXPECT_EQ(control_value(choice), 1);
  EXPECT_EQ(log_, Log{});

  // A click on the bare desktop, outside every window of the program.
  uint32_t clicked = 0;
  click_choice(choice);
  when_open([] { xdo("mousemove " + item_point(4)); });
  script_.push_back(Step{highlight_is(4), [&clicked] {
                           clicked = app_ticks(app_);
                           xdo("mousemove 1000 740 click 1");
                         }});
  script_.push_back(Step{[&clicked] { return !open_popup() || app_ticks(app_) - clicked > 2000; },
                         [] {
                           if (Window *p = open_popup()) {
                             log_.push_back("menu still open");
                             window_hide(p);
                           }
                         }});
  play();
  EXPECT_EQ(control_value(choice), 1);
  EXPECT_EQ(log_, Log{});
}

// A press held until the menu is open: its release goes to the menu,
// which holds the pointer. A press on an item chooses the item under it,
// with or without a motion before it. Later clicks on the window reach the
// control under the pointer, not the choice that opened the menu.
TEST_F(ChoicePopup, AHeldOpeningPressLeavesLaterClicksToTheirControls) {
  Control *first = choice_new(window, 40, 40, 160, 24, ITEMS, on_action);
  Control *second = choice_new(window, 40, 160, 160, 24, ITEMS, on_action);
  show();
  script_.push_back(Step{
      nullptr, [first] { xdo("mousemove " + at(WX + first->abs_x + 80, WY + first->abs_y + 12) + " mousedown 1"); }});
  when_open([] { xdo("mouseup 1"); });
  // A press on item 2 with no motion over the menu before it.
  when_open([] {
    Window *p = open_popup();
    Popup *record = reinterpret_cast<Popup *>(window_data(p));
    Rect box = popup_measure(record->items, window_client_rect(p), 2, font_size(record->font));
    PostMessageA(p->platform->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(box.x + box.w / 2, box.y + box.h / 2));
  });
  script_.push_back(
      Step{[] { return open_popup() == nullptr; },
           [second] { xdo("mousemove " + at(WX + second->abs_x + 80, WY + second->abs_y + 12) + " click 1"); }});
  int top = 0;
  when_open([&top] {
    Window *p = open_popup();
    Popup *record = reinterpret_cast<Popup *>(window_data(p));
    Rect box = popup_measure(record->items, window_client_rect(p), 0, font_size(record->font));
    top = p->y + box.y + 1 + font_size(record->font) / 2;
    xdo("key Escape");
  });
  play();
  EXPECT_EQ(control_value(first), 2);
  EXPECT_EQ(control_value(second), 0);
  EXPECT_EQ(log_, (Log{"action 2"}));
  // The second menu opened under the second choice.
  EXPECT_NEAR(top, WY + second->abs_y + second->height, 1);
}

TEST_F(ChoicePopup, KeysMoveTheHighlightAndEnterChooses) {
  Control *choice = choice_new(window, 40, 40, 160, 24, ITEMS, on_action);
  show();
  std::vector<int> seen;
  auto highlighted = [] { return reinterpret_cast<Popup *>(window_data(open_popup()))->highlighted; };
  click_choice(choice);
  // The pointer on the menu's margin: no highlight. Up then highlights the
  // last item, Down wraps to the first, Down again the second.
  when_open([] { xdo("mousemove " + at(open_popup()->x + 1, open_popup()->y + 1)); });
  script_.push_back(Step{highlight_is(-1), [&] {
                           seen.push_back(highlighted());
                           xdo("key Up");
                         }});
  script_.push_back(Step{highlight_is(4), [&] {
                           seen.push_back(highlighted());
                           xdo("key Down");
                         }});
  script_.push_back(Step{highlight_is(0), [&] {
                           seen.push_back(highlighted());
                           xdo("key Down key Return");
                         }});
  play();
  EXPECT_EQ(seen, (std::vector<int>{-1, 4, 0}));
  EXPECT_EQ(control_value(choice), 1);
  EXPECT_EQ(log_, (Log{"action 1"}));

  // Enter on the item that was current when the menu opened changes
  // nothing and runs no action.
  log_.clear();
  click_choice(choice);
  when_open([] { xdo("mousemove " + item_point(1)); });
  script_.push_back(Step{highlight_is(1), [] { xdo("key Return"); }});
  play();
  EXPECT_EQ(control_value(choice), 1);
  EXPECT_EQ(log_, Log{});
}

TEST_F(ChoicePopup, SeparatorsCannotBeClickedButKeysReachThem) {
  show();
  script_.push_back(
      Step{[] { return open_popup() != nullptr; }, [] { xdo("mousemove " + item_point(3) + " click 1"); }});
  // The separator under the pointer (the click on it would have closed
  // the menu with 3 if it chose it): pick Delta.
  script_.push_back(Step{highlight_is(3), [] { xdo("mousemove " + item_point(4) + " click 1"); }});
  script_start_ = app_ticks(app_);
  int result = popup_menu(window, nullptr, ITEMS, 0, 1, 100, 100);
  EXPECT_EQ(result, 4);
  EXPECT_TRUE(script_.empty());

  // The arrow keys stop on the separator and Enter returns it.
  script_.push_back(
      Step{[] { return open_popup() != nullptr; },
           [] { xdo("mousemove " + at(open_popup()->x + 1, open_popup()->y + 1) + " key Up key Up key Return"); }});
  script_start_ = app_ticks(app_);
  result = popup_menu_at(window, nullptr, ITEMS, 1, 100, 100);
  EXPECT_EQ(result, 3);
  settle();
  EXPECT_EQ(open_popup(), nullptr);
}

void delete_choice_tick(Timer *timer) {
  Control *c = reinterpret_cast<Control *>(timer->data);
  if (!c || !open_popup()) return;
  log_.push_back("deleting");
  control_delete(c);
  timer->data = 0;
}

TEST_F(ChoicePopup, DeletingTheChoiceWhileItsMenuRunsIsSafe) {
  Control *choice = choice_new(window, 40, 40, 160, 24, ITEMS, on_action);
  show();
  Timer *killer = timer_add(app_, delete_choice_tick, 0);
  killer->data = reinterpret_cast<intptr_t>(choice);
  click_choice(choice);
  script_.push_back(
      Step{[] { return open_popup() && log_.size() == 1; }, [] { xdo("mousemove " + item_point(2) + " click 1"); }});
  play();
  timer_remove(killer);
  // Picked after the choice was deleted: no action on the dead control.
  EXPECT_EQ(log_, Log{"deleting"});
  EXPECT_EQ(window->control_count, 0);
}

void delete_window_tick(Timer *timer) {
  Window *w = reinterpret_cast<Window *>(timer->data);
  if (!w || !open_popup()) return;
  log_.push_back("deleting window");
  window_delete(w);
  timer->data = 0;
}

TEST_F(ChoicePopup, DeletingTheWindowWhileTheMenuRunsIsSafe) {
  Control *choice = choice_new(window, 40, 40, 160, 24, ITEMS, on_action);
  show();
  Timer *killer = timer_add(app_, delete_window_tick, 0);
  killer->data = reinterpret_cast<intptr_t>(window);
  click_choice(choice);
  script_.push_back(
      Step{[] { return open_popup() && log_.size() == 1; }, [] { xdo("mousemove " + item_point(2) + " click 1"); }});
  play();
  timer_remove(killer);
  EXPECT_EQ(log_, Log{"deleting window"});
  // The window and its choice are freed once the menu has returned.
  settle();
  for (int i = 0; i < app_->window_count; i++) EXPECT_NE(app_->windows[i], window);
  window = nullptr;
}

TEST_F(ChoicePopup, MenuStaysOnTheScreen) {
  show();
  Rect seen{0, 0, 0, 0};
  script_.push_back(Step{[] { return open_popup() != nullptr; },
                         [&seen] {
                           Window *p = open_popup();
                           seen = Rect{p->x, p->y, p->w, p->h};
                           xdo("key Escape");
                         }});
  script_start_ = app_ticks(app_);
  // Current item 4 centred on a point near the screen's bottom right corner.
  int result = popup_menu(window, nullptr, ITEMS, 4, 1, app_->screen.w - WX - 5, app_->screen.h - WY - 3);
  EXPECT_EQ(result, -1);
  EXPECT_GT(seen.w, 0);
  EXPECT_LE(seen.x + seen.w, app_->screen.w);
  EXPECT_LE(seen.y + seen.h, app_->screen.h);
  EXPECT_GE(seen.x, 0);
  EXPECT_GE(seen.y, 0);
}

TEST_F(ChoicePopup, OpensUnderItsControlInACentredDialog) {
  show();
  // Asked for at 40,40, the dialog is centred on the screen instead.
  Window *dialog = window_new(app_, 40, 40, 300, 150, "Centred", 0x1060 | WINDOW_CENTRE);
  ASSERT_NE(dialog, nullptr);
  Control *choice = choice_new(dialog, 20, 20, 160, 24, ITEMS, on_action);
  window_show(dialog);
  settle();
  POINT corner{0, 0};
  ClientToScreen(dialog->platform->hwnd, &corner);
  ASSERT_NE(corner.x, 40);
  Rect seen{0, 0, 0, 0};
  script_.push_back(
      Step{nullptr,
           [&] { xdo("mousemove " + at(corner.x + choice->abs_x + 20, corner.y + choice->abs_y + 12) + " click 1"); }});
  when_open([&seen] {
    Window *p = open_popup();
    Popup *record = reinterpret_cast<Popup *>(window_data(p));
    // The current item's text is centred on the choice's bottom edge.
    Rect box = popup_measure(record->items, window_client_rect(p), 0, font_size(record->font));
    seen = Rect{p->x + box.x, p->y + box.y + 1 + font_size(record->font) / 2, 0, 0};
    xdo("key Escape");
  });
  play();
  EXPECT_NEAR(seen.y, corner.y + choice->abs_y + choice->height, 1);
  EXPECT_GE(seen.x, corner.x + choice->abs_x - 8);
  EXPECT_LE(seen.x, corner.x + choice->abs_x + choice->width);
}

TEST_F(ChoicePopup, WorksInsideAModalDialog) {
  show();
  // A modal window blocks every other window, the menu's too unless the
  // menu takes the top of the modal stack while it runs.
  Window *dialog = window_new(app_, WX + 50, WY + 50, 300, 150, "Dialog", 0x1060);
  ASSERT_NE(dialog, nullptr);
  Control *choice = choice_new(dialog, 20, 20, 160, 24, ITEMS, on_action);
  window_show(dialog);
  settle();
  ASSERT_EQ(app_->modal_count, 1);
  script_.push_back(Step{
      nullptr,
      [choice] { xdo("mousemove " + at(WX + 50 + choice->abs_x + 20, WY + 50 + choice->abs_y + 12) + " click 1"); }});
  when_open([] { xdo("mousemove " + item_point(4) + " click 1"); });
  play();
  EXPECT_EQ(control_value(choice), 4);
  EXPECT_EQ(log_, (Log{"action 4"}));
  EXPECT_EQ(app_->modal_count, 1);
  EXPECT_EQ(app_->modal[0], dialog);

  click_choice_in(dialog, choice);
  when_open([] { xdo("key Escape"); });
  play();
  EXPECT_EQ(control_value(choice), 4);
  EXPECT_EQ(log_, (Log{"action 4"}));
  EXPECT_EQ(app_->modal_count, 1);
}

}  // namespace
