// The message queue: Win32 order, filters, timers, quit.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <utility>

#include "platform/x11/x11.h"
#include "platform_display/helpers.h"

namespace {

void drain() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message != WM_QUIT) DispatchMessageA(&m);
}

class Queue : public testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_DISPLAY();
    drain();
    message_log.clear();
  }
};

TEST_F(Queue, SentBeforePostedBeforeInputBeforePaintBeforeTimerThenQuit) {
  HWND w = make_window(WS_POPUP | WS_VISIBLE, 50, 50, 100, 80);
  ASSERT_NE(w, nullptr);
  settle();
  ASSERT_EQ(GetActiveWindow(), w);

  // Everything is waiting before the first GetMessageA: a due timer, an
  // update area, a key press and release, a posted message and a message
  // sent by another process. The timer comes first: looking at the queue
  // serves sent messages, so it is watched until due before the sender
  // starts.
  ASSERT_NE(SetTimer(w, 7, 10, nullptr), 0u);
  MSG m;
  while (!PeekMessageA(&m, w, WM_TIMER, WM_TIMER, PM_NOREMOVE)) WaitMessage();
  message_log.clear();
  Child sender =
      child_start({self_path(), std::to_string(reinterpret_cast<uintptr_t>(w)), std::to_string(WM_USER + 2), "5", "6"},
                  {"ZANTOR_CHILD_ROLE=send"});
  ASSERT_EQ(child_line(&sender, child_line_ms), "sending");
  // Wait until the request has reached this process's X connection: after
  // the fence above nothing else comes to it.
  pollfd xfd{x11_fd(), POLLIN, 0};
  ASSERT_EQ(poll(&xfd, 1, 10000), 1);
  InvalidateRect(w, nullptr, FALSE);
  ASSERT_TRUE(xdotool("key a"));
  PostMessageA(w, WM_USER + 1, 0, 0);

  std::vector<UINT> returned;
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
    returned.push_back(m.message);
    if (i == 0) {
      // The sent message was handled inside the first GetMessageA, before
      // anything was returned, and it is never returned itself.
      ASSERT_FALSE(message_log.empty());
      EXPECT_EQ(message_log[0].msg, static_cast<UINT>(WM_USER + 2));
      EXPECT_EQ(message_log[0].wparam, 5u);
      EXPECT_EQ(message_log[0].lparam, 6);
    }
    DispatchMessageA(&m);
  }
  EXPECT_EQ(returned, (std::vector<UINT>{WM_USER + 1, WM_KEYDOWN, WM_KEYUP, WM_PAINT, WM_TIMER}));
  EXPECT_EQ(child_line(&sender, child_line_ms, true), "result 0");
  EXPECT_EQ(child_wait(&sender), 0);

  // The quit message comes after the messages posted before it.
  KillTimer(w, 7);
  PostQuitMessage(3);
  PostMessageA(w, WM_USER + 3, 0, 0);
  EXPECT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 3));
  EXPECT_FALSE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  DestroyWindow(w);
}

TEST_F(Queue, FiltersByWindowAndRange) {
  HWND a = make_window(WS_POPUP, 0, 0, 50, 50);
  HWND b = make_window(WS_POPUP, 0, 0, 50, 50);
  HWND ac = make_window(WS_CHILD, 0, 0, 10, 10, a);
  ASSERT_TRUE(a && b && ac);
  drain();
  HWND thread_only = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
  struct Case {
    const char *name;
    HWND filter;
    UINT min, max;
    std::vector<std::pair<HWND, UINT>> expected;
  };
  const std::vector<Case> cases = {
      {"everything",
       nullptr,
       0,
       0,
       {{a, WM_USER + 1}, {b, WM_USER + 2}, {ac, WM_USER + 3}, {nullptr, WM_USER + 4}, {a, WM_APP + 1}}},
      {"window and its children", a, 0, 0, {{a, WM_USER + 1}, {ac, WM_USER + 3}, {a, WM_APP + 1}}},
      {"child only", ac, 0, 0, {{ac, WM_USER + 3}}},
      {"thread messages", thread_only, 0, 0, {{nullptr, WM_USER + 4}}},
      {"range", nullptr, WM_USER + 2, WM_USER + 3, {{b, WM_USER + 2}, {ac, WM_USER + 3}}},
      {"window and range", a, WM_APP, WM_APP + 10, {{a, WM_APP + 1}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PostMessageA(a, WM_USER + 1, 0, 0);
    PostMessageA(b, WM_USER + 2, 0, 0);
    PostMessageA(ac, WM_USER + 3, 0, 0);
    PostMessageA(nullptr, WM_USER + 4, 0, 0);
    PostMessageA(a, WM_APP + 1, 0, 0);
    MSG m;
    // Looking without removing shows the same message again.
    if (PeekMessageA(&m, c.filter, c.min, c.max, PM_NOREMOVE)) {
      MSG again;
      ASSERT_TRUE(PeekMessageA(&again, c.filter, c.min, c.max, PM_NOREMOVE));
      EXPECT_EQ(again.message, m.message);
    }
    std::vector<std::pair<HWND, UINT>> got;
    while (PeekMessageA(&m, c.filter, c.min, c.max, PM_REMOVE)) got.emplace_back(m.hwnd, m.message);
    EXPECT_EQ(got, c.expected);
    drain();
  }
  DestroyWindow(a);
  DestroyWindow(b);
  EXPECT_FALSE(IsWindow(ac));
}

int timer_proc_calls = 0;
void CALLBACK count_timer(HWND, UINT msg, UINT_PTR, DWORD) {
  if (msg == WM_TIMER) timer_proc_calls++;
}

// Sets a 40 ms timer without a window and waits for the next WM_TIMER:
// "the fence" when it is that one, else which timer came first.
std::string first_timer_after_a_fence() {
  UINT_PTR fence = SetTimer(nullptr, 0, 40, nullptr);
  MSG m;
  if (!fence || !GetMessageA(&m, nullptr, WM_TIMER, WM_TIMER)) return "no timer";
  KillTimer(nullptr, fence);
  if (!m.hwnd && m.wParam == fence) return "the fence";
  return "timer " + std::to_string(m.wParam) + " of window " + std::to_string(reinterpret_cast<uintptr_t>(m.hwnd));
}

TEST_F(Queue, TimersFireCoalesceAndStop) {
  HWND w = make_window(WS_POPUP, 0, 0, 50, 50);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(SetTimer(w, 5, 20, nullptr), 5u);
  // Many periods pass unserved: one WM_TIMER is waiting, not ten. The
  // wait is the point: nothing but time is to pass, with no call into the
  // queue meanwhile.
  Sleep(220);
  MSG m;
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.hwnd, w);
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  // GetMessageA waits for the next period.
  ASSERT_TRUE(GetMessageA(&m, w, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 5u);

  // A timer without a window gets its own id and calls its procedure.
  UINT_PTR id = SetTimer(nullptr, 0, 10, reinterpret_cast<void *>(count_timer));
  ASSERT_NE(id, 0u);
  timer_proc_calls = 0;
  ASSERT_TRUE(pump_until([] { return timer_proc_calls >= 2; }, 5000));
  EXPECT_TRUE(KillTimer(nullptr, id));
  EXPECT_FALSE(KillTimer(nullptr, id));

  // Killed timers send nothing more; a timer of a destroyed window goes
  // with it. Each time a timer without a window set now is the fence: due
  // after the gone one would have been, it is the first WM_TIMER only when
  // that one is gone.
  EXPECT_TRUE(KillTimer(w, 5));
  EXPECT_EQ(first_timer_after_a_fence(), "the fence");
  ASSERT_NE(SetTimer(w, 6, 10, nullptr), 0u);
  DestroyWindow(w);
  EXPECT_EQ(first_timer_after_a_fence(), "the fence");
  EXPECT_EQ(SetTimer(w, 6, 10, nullptr), 0u);
}

TEST_F(Queue, TranslateMessageMakesNoCharacterForKeysWithoutOne) {
  HWND w = make_window(WS_POPUP, 0, 0, 50, 50);
  ASSERT_NE(w, nullptr);
  // A key-down made by the program, without a scan code.
  struct Case {
    UINT vk;
    bool shift;
    WPARAM ch;  // 0: none
  };
  const Case cases[] = {{'A', false, 'a'},     {VK_RETURN, false, 13}, {VK_TAB, false, 9},
                        {VK_DELETE, false, 0}, {VK_LEFT, false, 0},    {'7', false, '7'}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.vk);
    drain();
    MSG key{};
    key.hwnd = w;
    key.message = WM_KEYDOWN;
    key.wParam = c.vk;
    key.lParam = 1;
    EXPECT_EQ(TranslateMessage(&key), c.ch != 0);
    MSG m;
    if (c.ch) {
      ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
      EXPECT_EQ(m.message, static_cast<UINT>(WM_CHAR));
      EXPECT_EQ(m.wParam, c.ch);
    }
    EXPECT_FALSE(PeekMessageA(&m, w, WM_CHAR, WM_CHAR, PM_REMOVE));
  }
  DestroyWindow(w);
}

}  // namespace

#include <unistd.h>

#include "platform/internal.h"

namespace {

void on_pipe_ready(int fd, void *data) {
  char c;
  if (read(fd, &c, 1) == 1) PostMessageA(nullptr, WM_USER + 50, static_cast<WPARAM>(c), reinterpret_cast<LPARAM>(data));
}

TEST_F(Queue, WaitWakesForRegisteredDescriptors) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  int tag = 0;
  ASSERT_TRUE(platform_wait_fd_add(fds[0], on_pipe_ready, &tag));
  // A guard timer ends the wait if the descriptor is not watched.
  UINT_PTR guard = SetTimer(nullptr, 0, 3000, nullptr);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  MSG m;
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 50));
  EXPECT_EQ(m.wParam, static_cast<WPARAM>('x'));
  EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&tag));
  platform_wait_fd_remove(fds[0]);
  KillTimer(nullptr, guard);
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
