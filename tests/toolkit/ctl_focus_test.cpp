// Tab traversal order, and keys delivered to the focus control, its
// parents and the window.
#include <string>
#include <vector>

#include "ctl_support.h"
#include "toolkit/core/event.h"

namespace {

// Window hidden: nothing is drawn when the focus moves.
class CtlFocus : public CtlWindowTest {
 protected:
  // Made in this order (so Tab walks them in this order):
  //   a (tab stop)
  //   box { b1 (tab stop), b2 (tab stop, disabled), b3 (tab stop) }
  //   c (tab stop, hidden)
  //   off (disabled) { f1 (tab stop) }
  //   e (tab stop)
  //   plain (no tab stop)
  Control *a, *box, *b1, *b2, *b3, *c, *off, *f1, *e, *plain;

  Control *stop(Control *control) {
    control->flags |= CONTROL_TAB_STOP;
    control->user_data = 0;
    return control;
  }

  void SetUp() override {
    CtlWindowTest::SetUp();
    a = stop(control_new(window, 0, 0, 10, 10));
    box = control_new(window, 0, 20, 100, 20);
    b1 = stop(control_new_child(box, 0, 0, 10, 10));
    b2 = stop(control_new_child(box, 20, 0, 10, 10));
    b3 = stop(control_new_child(box, 40, 0, 10, 10));
    c = stop(control_new(window, 0, 50, 10, 10));
    off = control_new(window, 0, 60, 50, 10);
    f1 = stop(control_new_child(off, 0, 0, 10, 10));
    e = stop(control_new(window, 0, 70, 10, 10));
    plain = control_new(window, 0, 80, 10, 10);
    control_disable(b2);
    control_hide(c);
    control_disable(off);
  }

  std::string name(Control *x) {
    const std::pair<Control *, const char *> names[] = {{a, "a"},   {box, "box"},    {b1, "b1"},   {b2, "b2"},
                                                        {b3, "b3"}, {c, "c"},        {off, "off"}, {f1, "f1"},
                                                        {e, "e"},   {plain, "plain"}};
    for (auto &n : names)
      if (n.first == x) return n.second;
    return x ? "?" : "none";
  }

  // The focus after each of n presses of key, starting at start.
  std::vector<std::string> walk(Control *start, int key, int n) {
    control_set_focus(start);
    std::vector<std::string> seen;
    for (int i = 0; i < n; i++) {
      EXPECT_EQ(window_dispatch_key(window, key, 2), 2);
      seen.push_back(name(window->focus));
    }
    return seen;
  }
};

using Names = std::vector<std::string>;

TEST_F(CtlFocus, TabWalksInOrderOfMaking) {
  EXPECT_EQ(walk(a, KEY_TAB, 5), (Names{"b1", "b3", "e", "a", "b1"}));
  EXPECT_EQ(walk(a, KEY_TAB | KEY_SHIFT, 5), (Names{"e", "b3", "b1", "a", "e"}));
  // Ctrl+Tab leaves the container at once.
  EXPECT_EQ(walk(b1, KEY_TAB | KEY_CTRL, 1), (Names{"e"}));
  EXPECT_EQ(walk(b1, KEY_TAB | KEY_CTRL | KEY_SHIFT, 1), (Names{"a"}));
  // The last control of a container goes on after the container.
  EXPECT_EQ(walk(b3, KEY_TAB, 1), (Names{"e"}));
}

TEST_F(CtlFocus, DisabledAndHiddenControlsAreNeverFocused) {
  control_enable(off);
  control_show(c);
  EXPECT_EQ(walk(b3, KEY_TAB, 3), (Names{"c", "f1", "e"}));
}

TEST_F(CtlFocus, OneFocusableControlKeepsTheFocus) {
  for (Control *x : {b1, b3, e}) x->flags &= ~CONTROL_TAB_STOP;
  EXPECT_EQ(walk(a, KEY_TAB, 2), (Names{"a", "a"}));
}

// --- key delivery --------------------------------------------------------------

std::vector<std::string> key_log;
int pass_keys = 0;  // handlers pass the key on while this is set

void log_control_key(Control *c, int key) {
  key_log.push_back((testing::Message() << "c" << c->user_data << ":" << key).GetString());
  if (pass_keys) control_pass_event(c);
}
void log_window_char(Window *, int key) { key_log.push_back("wc:" + std::to_string(key)); }
void log_window_special(Window *, int key) { key_log.push_back("ws:" + std::to_string(key)); }

TEST_F(CtlFocus, KeysClimbFromTheFocusControlToTheWindow) {
  box->user_data = 1;
  b1->user_data = 2;
  control_on_char_key(box, log_control_key);
  control_on_char_key(b1, log_control_key);
  control_on_special_key(box, log_control_key);
  window_on_char_key(window, log_window_char);
  window_on_special_key(window, log_window_special);
  control_set_focus(b1);

  key_log.clear();
  pass_keys = 0;
  EXPECT_EQ(window_send_char(window, 'x'), 1);
  EXPECT_EQ(key_log, (Names{"c2:120"}));

  key_log.clear();
  pass_keys = 1;
  EXPECT_EQ(window_send_char(window, 13), 1);  // Enter arrives as 10
  EXPECT_EQ(key_log, (Names{"c2:10", "c1:10", "wc:10"}));

  // b1 has no special-key list: skipped.
  key_log.clear();
  EXPECT_EQ(window_dispatch_key(window, KEY_LEFT | KEY_SHIFT, 2), 2);
  EXPECT_EQ(key_log,
            (Names{"c1:" + std::to_string(KEY_LEFT | KEY_SHIFT), "ws:" + std::to_string(KEY_LEFT | KEY_SHIFT)}));

  // A Tab character (the second half of a Tab press) never moves the focus.
  key_log.clear();
  pass_keys = 0;
  EXPECT_EQ(window_send_char(window, KEY_TAB), 1);
  EXPECT_EQ(window->focus, b1);
  EXPECT_EQ(key_log, (Names{"c2:9"}));
  EXPECT_EQ(window->pass_on, 0);
}

TEST_F(CtlFocus, TabWithoutATabStopFocusIsAnOrdinaryKey) {
  window_on_special_key(window, log_window_special);
  control_set_focus(plain);
  key_log.clear();
  EXPECT_EQ(window_dispatch_key(window, KEY_TAB, 2), 2);
  EXPECT_EQ(window->focus, plain);
  EXPECT_EQ(key_log, (Names{"ws:9"}));
}

TEST_F(CtlFocus, VirtualKeysBecomeToolkitKeys) {
  window_on_special_key(window, log_window_special);
  window_on_char_key(window, log_window_char);
  struct Case {
    int vk, shift, ctrl;
    int result;
    int delivered;  // 0: nothing reaches the special-key list
  } cases[] = {
      {'A', 0, 1, 2, KEY_CTRL | 'A'},              // Ctrl+a: 0x20000041
      {'A', 1, 1, 2, KEY_CTRL | KEY_SHIFT | 'A'},  // Ctrl+Shift+a: 0x30000041
      {VK_LEFT, 1, 0, 2, KEY_SHIFT | KEY_LEFT},    // 0x10002190
      {VK_RETURN, 0, 1, 2, KEY_CTRL | 13},         // Ctrl+Enter stays 0x2000000D
      {VK_F1 + 9, 0, 0, 2, 0x2775},                // F10
      {VK_DELETE, 0, 0, 2, KEY_DELETE},
      {'A', 1, 0, 0, 0},       // Shift+a: only as a character
      {VK_F12, 0, 0, 0, 0},    // unlisted without Ctrl
      {VK_SHIFT, 1, 0, 0, 0},  // modifiers alone
      {VK_LCONTROL, 0, 1, 0, 0},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.vk);
    key_log.clear();
    EXPECT_EQ(event_key_down(window, k.vk, k.shift, k.ctrl), k.result);
    if (k.delivered)
      EXPECT_EQ(key_log, (Names{"ws:" + std::to_string(k.delivered)}));
    else
      EXPECT_TRUE(key_log.empty());
  }
}

}  // namespace
