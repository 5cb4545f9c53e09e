// Toolkit timers on a real display: they run from the native timer of the
// hidden timer window about every 55 ms; the native timer stops with the
// last toolkit timer; a wait step never spins on a window being painted.
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/toolkit_display.h"
#include "toolkit/core/app.h"
#include "toolkit/core/region.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"

namespace {

class ToolkitTimer : public ToolkitDisplayTest {
 protected:
  // The loop only waits for messages while a window is shown.
  ToolkitTimer() : ToolkitDisplayTest("toolkit-timer-test", {20, 20, 120, 80, "Timer test"}) {}
  Window *&shown = window;
  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    window_show(shown);
  }
};

int fast_runs = 0, slow_runs = 0;
void count_fast(Timer *) { fast_runs++; }
void count_slow(Timer *) { slow_runs++; }

TEST_F(ToolkitTimer, FiresAboutEvery55MsThroughTheTimerWindow) {
  fast_runs = slow_runs = 0;
  Timer *fast = timer_add(app, count_fast, 0);
  Timer *slow = timer_add(app, count_slow, 250);
  ASSERT_NE(fast, nullptr);
  ASSERT_NE(slow, nullptr);
  Window *tw = app->platform->timer_window;
  ASSERT_NE(tw, nullptr);
  EXPECT_EQ(app->platform->timer_running, 1);
  EXPECT_FALSE(IsWindowVisible(tw->platform->hwnd));
  char title[32] = "";
  GetWindowTextA(tw->platform->hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Timer Window");

  // Until the slow timer has run twice: one poll per native tick, so the
  // timer that is always due runs at least as often as the slow one and
  // never more often than the ticks that fit in the time it took.
  uint32_t start = app_ticks(app);
  ASSERT_TRUE(pump_until([] { return slow_runs >= 2; }));
  uint32_t took = app_ticks(app) - start;
  EXPECT_GE(fast_runs, slow_runs);
  EXPECT_LE(fast_runs, static_cast<int>(took / 55) + 3) << took << " ms";

  // The last timer gone, the native timer stops (it is no longer there to
  // kill); a new timer starts it again on the same hidden window.
  timer_remove(fast);
  EXPECT_EQ(app->platform->timer_running, 1);
  timer_remove(slow);
  EXPECT_EQ(app->platform->timer_running, 0);
  EXPECT_FALSE(KillTimer(tw->platform->hwnd, TIMER_ID));
  int before = fast_runs;
  settle();
  EXPECT_EQ(fast_runs, before);
  timer_add(app, count_fast, 0);
  EXPECT_EQ(app->platform->timer_running, 1);
  EXPECT_EQ(app->platform->timer_window, tw);
  EXPECT_TRUE(pump_until([&] { return fast_runs > before; }));
}

TEST_F(ToolkitTimer, WaitStepDoesNotSpinOnAWindowBeingPainted) {
  timer_add(app, count_fast, 1000);
  while (app_process_event(app)) {
  }
  // The window looks busy being painted while nothing is queued: the wait
  // step must come back instead of waiting for that paint forever.
  shown->update_region = region_new();
  alarm(20);
  EXPECT_EQ(app_event_pending(app), 1);
  EXPECT_EQ(app_wait_step(app), 0);
  alarm(0);
  region_free(shown->update_region);
  shown->update_region = nullptr;
}

TEST_F(ToolkitTimer, QuitEndsTheMainLoopWhileTimersExist) {
  // With the native timer, and with the loop polling by itself because the
  // native timer could not be set.
  for (int native : {1, 0}) {
    SCOPED_TRACE(native);
    Timer *timer = timer_add(app, count_fast, 1000);
    ASSERT_EQ(app->platform->timer_running, 1);
    if (!native) {
      KillTimer(app->platform->timer_window->platform->hwnd, 1);
      app->platform->timer_running = 0;
    }
    // The draining functions leave the quit queued for the loop.
    PostQuitMessage(0);
    app_process_events(app);
    EXPECT_EQ(app_process_event(app), 0);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    alarm(20);
    app_main_loop(app);
    alarm(0);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
    timer_remove(timer);
  }
}

}  // namespace
