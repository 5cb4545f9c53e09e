// Real X input (xdotool through XTEST) turned into WM_ messages: virtual
// keys and characters, mouse messages with their key flags and
// coordinates, capture, focus and activation.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform_display/helpers.h"
#include "support/test_support.h"

namespace {

constexpr int win_x = 100, win_y = 100;

class Input : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    w = make_window(WS_POPUP | WS_VISIBLE, win_x, win_y, 300, 200);
    ASSERT_NE(w, nullptr);
    settle();
    ASSERT_EQ(GetActiveWindow(), w);
    ASSERT_EQ(GetFocus(), w);
    message_log.clear();
  }
  void TearDown() override {
    xdotool("keyup shift ctrl alt");
    if (w) DestroyWindow(w);
    settle();
  }
  HWND w = nullptr;
};

bool is_modifier(WPARAM vk) { return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU; }

bool key_up_seen(WPARAM vk) {
  for (const Logged &l : message_log)
    if ((l.msg == WM_KEYUP || l.msg == WM_SYSKEYUP) && l.wparam == vk) return true;
  return false;
}

TEST_F(Input, KeysGiveVirtualKeysAndCharacters) {
  struct Case {
    const char *keys;  // xdotool key names
    UINT down;         // WM_KEYDOWN or WM_SYSKEYDOWN
    WPARAM vk;
    UINT char_msg;  // 0: no character
    WPARAM ch;
    bool shift;
  };
  const Case cases[] = {
      {"a", WM_KEYDOWN, 'A', WM_CHAR, 'a', false},
      {"shift+a", WM_KEYDOWN, 'A', WM_CHAR, 'A', true},
      {"shift+1", WM_KEYDOWN, '1', WM_CHAR, '!', true},
      {"Tab", WM_KEYDOWN, VK_TAB, WM_CHAR, 9, false},
      {"shift+Tab", WM_KEYDOWN, VK_TAB, WM_CHAR, 9, true},
      {"Return", WM_KEYDOWN, VK_RETURN, WM_CHAR, 13, false},
      {"Escape", WM_KEYDOWN, VK_ESCAPE, WM_CHAR, 27, false},
      {"BackSpace", WM_KEYDOWN, VK_BACK, WM_CHAR, 8, false},
      {"Delete", WM_KEYDOWN, VK_DELETE, 0, 0, false},
      {"Left", WM_KEYDOWN, VK_LEFT, 0, 0, false},
      {"F5", WM_KEYDOWN, VK_F1 + 4, 0, 0, false},
      {"F10", WM_KEYDOWN, VK_F10, 0, 0, false},
      {"ctrl+b", WM_KEYDOWN, 'B', WM_CHAR, 2, false},
      {"alt+x", WM_SYSKEYDOWN, 'X', WM_SYSCHAR, 'x', false},
      {"KP_Multiply", WM_KEYDOWN, VK_MULTIPLY, WM_CHAR, '*', false},
      {"KP_End", WM_KEYDOWN, VK_END, 0, 0, false},
      {"space", WM_KEYDOWN, VK_SPACE, WM_CHAR, ' ', false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    message_log.clear();
    ASSERT_TRUE(xdotool(std::string("key ") + c.keys));
    ASSERT_TRUE(pump_until([&] { return key_up_seen(c.vk); }, 5000));
    const Logged *down = nullptr, *ch = nullptr;
    for (const Logged &l : message_log) {
      if (!down && (l.msg == WM_KEYDOWN || l.msg == WM_SYSKEYDOWN) && !is_modifier(l.wparam)) down = &l;
      if (!ch && (l.msg == WM_CHAR || l.msg == WM_SYSCHAR)) ch = &l;
    }
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->hwnd, w);
    EXPECT_EQ(down->msg, c.down);
    EXPECT_EQ(down->wparam, c.vk);
    EXPECT_EQ(down->shift_state < 0, c.shift);
    if (c.char_msg) {
      ASSERT_NE(ch, nullptr);
      EXPECT_EQ(ch->msg, c.char_msg);
      EXPECT_EQ(ch->wparam, c.ch);
      EXPECT_GT(ch, down);
    } else {
      EXPECT_EQ(ch, nullptr);
    }
  }
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
}

TEST_F(Input, KeyDownPostedBackTranslatesOnce) {
  // A key-down taken from the queue and posted back untranslated, as a
  // nested loop does, gives its character once, when it is translated.
  ASSERT_TRUE(xdotool("key q"));
  MSG m;
  bool reposted = false;
  ASSERT_TRUE(pump_until(
      [&] {
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
          if (m.message == WM_KEYDOWN && !reposted) {
            reposted = true;
            PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
            continue;
          }
          TranslateMessage(&m);
          DispatchMessageA(&m);
        }
        return key_up_seen('Q');
      },
      5000));
  settle();
  auto chars = logged(WM_CHAR);
  ASSERT_EQ(chars.size(), 1u);
  EXPECT_EQ(chars[0].wparam, static_cast<WPARAM>('q'));
}

TEST_F(Input, MouseMessagesCarryKeysAndClientCoordinates) {
  struct Case {
    const char *name;
    const char *actions;  // after moving to the point
    int x, y;
    std::vector<UINT> buttons;  // the button messages in order
    WPARAM down_keys;
  };
  const Case cases[] = {
      {"left click", "click 1", 10, 20, {WM_LBUTTONDOWN, WM_LBUTTONUP}, MK_LBUTTON},
      {"right click", "click 3", 30, 40, {WM_RBUTTONDOWN, WM_RBUTTONUP}, MK_RBUTTON},
      {"middle click", "click 2", 5, 6, {WM_MBUTTONDOWN, WM_MBUTTONUP}, MK_MBUTTON},
      {"shift click",
       "keydown shift click 1 keyup shift",
       250,
       150,
       {WM_LBUTTONDOWN, WM_LBUTTONUP},
       MK_LBUTTON | MK_SHIFT},
      {"double click",
       "click --repeat 2 --delay 80 1",
       60,
       70,
       {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP},
       MK_LBUTTON},
  };
  // No case's first press pairs with the previous case's last one into a
  // double click: each differs from it by its button or lies farther away
  // than a double click may move.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    message_log.clear();
    ASSERT_TRUE(
        xdotool("mousemove " + std::to_string(win_x + c.x) + " " + std::to_string(win_y + c.y) + " " + c.actions));
    size_t want = c.buttons.size();
    std::vector<Logged> buttons;
    auto collect = [&] {
      buttons.clear();
      for (const Logged &l : message_log)
        if (l.msg >= WM_LBUTTONDOWN && l.msg <= WM_MBUTTONDBLCLK) buttons.push_back(l);
      return buttons.size() >= want;
    };
    ASSERT_TRUE(pump_until(collect, 5000));
    std::vector<UINT> got;
    for (const Logged &l : buttons) got.push_back(l.msg);
    EXPECT_EQ(got, c.buttons);
    // X reports the state before the event: the pressed button is in the
    // press's flags, the released one is not in the release's.
    EXPECT_EQ(buttons[0].wparam, c.down_keys);
    EXPECT_EQ(buttons[1].wparam, c.down_keys & ~static_cast<WPARAM>(MK_LBUTTON | MK_RBUTTON | MK_MBUTTON));
    for (const Logged &l : buttons) {
      EXPECT_EQ(l.hwnd, w);
      EXPECT_EQ(GET_X_LPARAM(l.lparam), c.x);
      EXPECT_EQ(GET_Y_LPARAM(l.lparam), c.y);
    }
    auto moves = logged(WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(GET_X_LPARAM(moves.back().lparam), c.x);
  }
}

TEST_F(Input, CaptureKeepsMessagesComingWithNegativeCoordinates) {
  HWND child = make_window(WS_CHILD | WS_VISIBLE, 50, 40, 100, 100, w);
  ASSERT_NE(child, nullptr);
  settle();
  EXPECT_EQ(SetCapture(child), nullptr);
  EXPECT_EQ(GetCapture(), child);
  message_log.clear();
  // Left of and above the child (and of its window).
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(win_x - 30) + " " + std::to_string(win_y - 20)));
  auto moved_out = [&] {
    for (const Logged &l : message_log)
      if (l.msg == WM_MOUSEMOVE && GET_X_LPARAM(l.lparam) < 0) return true;
    return false;
  };
  ASSERT_TRUE(pump_until(moved_out, 5000));
  const Logged *move = nullptr;
  for (const Logged &l : message_log)
    if (l.msg == WM_MOUSEMOVE && GET_X_LPARAM(l.lparam) < 0) move = &l;
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(move->hwnd, child);
  EXPECT_EQ(GET_X_LPARAM(move->lparam), -30 - 50);
  EXPECT_EQ(GET_Y_LPARAM(move->lparam), -20 - 40);
  POINT p;
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, win_x - 30);
  EXPECT_EQ(WindowFromPoint(POINT{win_x + 60, win_y + 50}), child);
  EXPECT_EQ(WindowFromPoint(POINT{win_x + 10, win_y + 10}), w);
  message_log.clear();
  EXPECT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  auto changed = logged(WM_CAPTURECHANGED);
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed[0].hwnd, child);
}

TEST_F(Input, FocusRoutesKeysToTheFocusWindow) {
  HWND child = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, w);
  ASSERT_NE(child, nullptr);
  message_log.clear();
  EXPECT_EQ(SetFocus(child), w);
  using V = std::vector<std::pair<HWND, UINT>>;
  V focus;
  for (const Logged &l : message_log)
    if (l.msg == WM_KILLFOCUS || l.msg == WM_SETFOCUS) focus.emplace_back(l.hwnd, l.msg);
  EXPECT_EQ(focus, (V{{w, WM_KILLFOCUS}, {child, WM_SETFOCUS}}));
  EXPECT_EQ(logged(WM_KILLFOCUS)[0].wparam, reinterpret_cast<WPARAM>(child));
  EXPECT_EQ(logged(WM_SETFOCUS)[0].wparam, reinterpret_cast<WPARAM>(w));
  message_log.clear();
  ASSERT_TRUE(xdotool("key z"));
  ASSERT_TRUE(pump_until([] { return key_up_seen('Z'); }, 5000));
  auto downs = logged(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 1u);
  EXPECT_EQ(downs[0].hwnd, child);
  // Disabling the focus window takes the focus away.
  EnableWindow(child, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, ActivationMessagesNameTheOtherWindow) {
  HWND other = make_window(WS_POPUP, win_x + 320, win_y, 100, 100);
  ASSERT_NE(other, nullptr);
  message_log.clear();
  ShowWindow(other, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), other);
  EXPECT_EQ(GetFocus(), other);
  auto acts = logged(WM_ACTIVATE);
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[0].hwnd, w);
  EXPECT_EQ(LOWORD(acts[0].wparam), WA_INACTIVE);
  EXPECT_EQ(acts[0].lparam, reinterpret_cast<LPARAM>(other));
  EXPECT_EQ(acts[1].hwnd, other);
  EXPECT_EQ(LOWORD(acts[1].wparam), WA_ACTIVE);
  EXPECT_EQ(acts[1].lparam, reinterpret_cast<LPARAM>(w));

  // A click into the inactive window activates it.
  settle();
  message_log.clear();
  ASSERT_TRUE(xdotool("mousemove " + std::to_string(win_x + 5) + " " + std::to_string(win_y + 5) + " click 1"));
  ASSERT_TRUE(pump_until([] { return !logged(WM_LBUTTONUP).empty(); }, 5000));
  EXPECT_EQ(GetActiveWindow(), w);
  acts = logged(WM_ACTIVATE);
  ASSERT_EQ(acts.size(), 2u);
  EXPECT_EQ(acts[1].hwnd, w);
  EXPECT_EQ(LOWORD(acts[1].wparam), WA_CLICKACTIVE);
  EXPECT_EQ(acts[1].lparam, reinterpret_cast<LPARAM>(other));

  // Hiding the active window hands activation back.
  ShowWindow(other, SW_SHOW);
  EXPECT_EQ(GetActiveWindow(), other);
  ShowWindow(other, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), w);
  DestroyWindow(other);
}

}  // namespace

namespace {

TEST_F(Input, WindowClosedFromOutsideIsDestroyedTheWin32Way) {
  HWND child = make_window(WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, w);
  ASSERT_NE(child, nullptr);
  settle();
  message_log.clear();
  ASSERT_TRUE(xdotool("windowclose " + std::to_string(reinterpret_cast<uintptr_t>(w))));
  ASSERT_TRUE(pump_until([&] { return !IsWindow(w); }, 5000));
  auto destroys = logged(WM_DESTROY);
  ASSERT_EQ(destroys.size(), 2u);
  EXPECT_EQ(destroys[0].hwnd, w);
  EXPECT_EQ(destroys[1].hwnd, child);
  EXPECT_FALSE(IsWindow(child));
  w = nullptr;
}

// The pointer is the X server's, as every client sees it: moved here, it
// has moved for another client too as soon as SetCursorPos returns; moved
// by another client, GetCursorPos finds it there.
TEST_F(Input, CursorPositionIsTheScreenPointer) {
  xcb_connection_t *other = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(other));
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  auto seen_by_other = [&] {
    POINT p{-1, -1};
    if (xcb_query_pointer_reply_t *r = xcb_query_pointer_reply(other, xcb_query_pointer(other, root), nullptr)) {
      p = POINT{r->root_x, r->root_y};
      free(r);
    }
    return p;
  };
  // Many rounds: a move merely sent off may reach the server after the
  // other client's question, now and then.
  const POINT points[] = {{10, 10}, {win_x + 7, win_y + 9}, {1000, 700}};
  int missed = 0;
  for (int round = 0; round < 40; round++) {
    for (const POINT &p : points) {
      SCOPED_TRACE(std::to_string(p.x) + "," + std::to_string(p.y));
      ASSERT_TRUE(SetCursorPos(p.x, p.y));
      POINT o = seen_by_other();
      missed += o.x != p.x || o.y != p.y;
      POINT q{};
      ASSERT_TRUE(GetCursorPos(&q));
      ASSERT_EQ(q.x, p.x);
      ASSERT_EQ(q.y, p.y);
    }
  }
  EXPECT_EQ(missed, 0) << "moves another client did not see yet";
  const POINT moves[] = {{20, 30}, {700, 500}};
  for (const POINT &p : moves) {
    SCOPED_TRACE("moved by another client to " + std::to_string(p.x) + "," + std::to_string(p.y));
    xcb_warp_pointer(other, XCB_NONE, root, 0, 0, 0, 0, static_cast<int16_t>(p.x), static_cast<int16_t>(p.y));
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // round trip: the move is done
    POINT q{};
    ASSERT_TRUE(GetCursorPos(&q));
    EXPECT_EQ(q.x, p.x);
    EXPECT_EQ(q.y, p.y);
  }
  xcb_disconnect(other);
}

}  // namespace

namespace {

TEST_F(Input, TopmostAndOwnedWindowsStayAbove) {
  // Three windows over one point: a topmost one, an owned pop-up and its
  // owner. Activating and raising the others never covers the first two.
  const POINT at{win_x + 20, win_y + 20};
  HWND owner = make_window(WS_POPUP | WS_VISIBLE, win_x, win_y, 100, 100);
  HWND owned = CreateWindowExA(0, recorder_class(), "owned", WS_POPUP | WS_VISIBLE, win_x + 10, win_y + 10, 50, 50,
                               owner, nullptr, nullptr, nullptr);
  ASSERT_TRUE(owner && owned);
  settle();
  SetActiveWindow(owner);
  EXPECT_EQ(WindowFromPoint(at), owned);
  SetActiveWindow(w);
  EXPECT_EQ(WindowFromPoint(at), w);

  ASSERT_TRUE(SetWindowPos(owner, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  EXPECT_TRUE(GetWindowLongPtrA(owner, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(WindowFromPoint(at), owned);
  SetActiveWindow(w);
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(at), owned);

  ASSERT_TRUE(SetWindowPos(owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE));
  SetWindowPos(w, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(WindowFromPoint(at), w);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owned));
}

TEST_F(Input, ScreenMetricsComeFromTheDisplay) {
  int width = 0, height = 0;
  ASSERT_EQ(sscanf(command_output("xdotool getdisplaygeometry").c_str(), "%d %d", &width, &height), 2);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), width);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), height);
}

}  // namespace

namespace {

TEST_F(Input, ActivationFollowsTheInputFocusMovedByAnotherProgram) {
  // A visible receiver in another process takes the input focus when it
  // shows itself: this process's window is no longer active.
  Child other = child_start({test_receiver_path(), "--visible", "--timeout-ms", "20000"});
  std::string handle = child_line(&other, child_line_ms);
  ASSERT_FALSE(handle.empty());
  ASSERT_TRUE(pump_until([] { return GetActiveWindow() == nullptr; }, 5000));
  auto acts = logged(WM_ACTIVATE);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(acts[0].hwnd, w);
  EXPECT_EQ(LOWORD(acts[0].wparam), WA_INACTIVE);
  EXPECT_EQ(GetFocus(), nullptr);

  // The focus given back from outside activates the window again.
  message_log.clear();
  ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(reinterpret_cast<uintptr_t>(w))));
  ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == w; }, 5000));
  acts = logged(WM_ACTIVATE);
  ASSERT_EQ(acts.size(), 1u);
  EXPECT_EQ(LOWORD(acts[0].wparam), WA_ACTIVE);
  EXPECT_EQ(GetFocus(), w);
  child_kill(&other);
}

}  // namespace
