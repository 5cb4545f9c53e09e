// The fixture of the toolkit's display tests: an App on the test display
// (the test skips without one) and, when the test names one, a window of
// its own, not yet shown. Its waits never sleep a fixed time: settle() is a
// fence after which every event the X server made before it has been
// handled, and pump_until() waits for the event a test expects.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "support/test_support.h"
#include "toolkit/core/app.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"

// The window a test's SetUp makes: where its client area lies, its title
// and its flags. No title: no window.
struct DisplayWindowSpec {
  int x = 0, y = 0, w = 0, h = 0;
  const char *title = nullptr;
  uint32_t flags = 0x260;
};

class ToolkitDisplayTest : public ::testing::Test {
 protected:
  explicit ToolkitDisplayTest(const char *program, DisplayWindowSpec spec = DisplayWindowSpec())
      : program_(program), spec_(spec) {}

  App *app = nullptr;
  Window *window = nullptr;

  void SetUp() override {
    std::string name = program_;
    char *argv[] = {name.data(), nullptr};
    app = app_new(1, argv);
    ASSERT_NE(app, nullptr);
    if (!app->gui) GTEST_SKIP() << "no display";
    if (spec_.title) {
      window = window_new(app, spec_.x, spec_.y, spec_.w, spec_.h, spec_.title, spec_.flags);
      ASSERT_NE(window, nullptr);
    }
  }
  void TearDown() override {
    // A button a failed test left held would disturb the next test.
    if (app && app->gui) (void)system("xdotool mouseup 1 >/dev/null 2>&1");
    if (app) app_delete(app);
    app = nullptr;
    window = nullptr;
  }
  // SetUp went through: there is a display and the window asked for.
  bool ready() const { return app && app->gui && !IsSkipped() && !HasFatalFailure(); }

  // A timer that does nothing but wake the loop while it waits for input.
  void wake_the_loop() {
    timer_add(
        app, [](Timer *) {}, 0);
  }

  // The fence: a round trip to the X server (the pointer query waits for
  // its reply, which comes after every event the server had made for this
  // client), then everything queued is handled, with what that handling
  // queued in turn. Input that xdotool sent before has been seen after it.
  void settle() {
    POINT p;
    GetCursorPos(&p);
    app_process_events(app);
    app_process_events(app);
  }
  // Steps the loop until done() holds or ms pass; done()'s last answer.
  bool pump_until(const std::function<bool()> &done, uint32_t ms = 10000) {
    uint32_t start = app_ticks(app);
    while (!done() && app_ticks(app) - start < ms) app_loop_step(app);
    return done();
  }
  // Steps the loop until the process has ended (it may talk to this
  // program's windows meanwhile), then settles. False when it outlived ms
  // and was killed.
  bool pump_until_ended(pid_t pid, uint32_t ms = 20000) {
    bool ended = false;
    pump_until(
        [&] {
          int status = 0;
          if (!ended) ended = waitpid(pid, &status, WNOHANG) == pid;
          return ended;
        },
        ms);
    if (!ended) process_wait(pid, 0);
    settle();
    return ended;
  }
  // Runs xdotool and waits for it: its input has reached the server.
  void run(const std::string &args) { ASSERT_EQ(system(("xdotool " + args).c_str()), 0) << args; }
  // Starts xdotool without waiting, for input to a loop that runs inside
  // a handler (a menu's); its pid for pump_until_ended.
  pid_t input(const std::string &args) {
    ProcessSpec spec;
    spec.argv = {"/bin/sh", "-c", "xdotool " + args + " >/dev/null 2>&1"};
    return process_start(spec);
  }
  // The pixel of a window's surface as GetPixel gives it.
  static COLORREF pixel_of(Window *w, int x, int y) {
    HDC dc = GetDC(w->platform->hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(w->platform->hwnd, dc);
    return c;
  }
  // The same as "r,g,b" text.
  static std::string rgb_of(Window *w, int x, int y) {
    COLORREF c = pixel_of(w, x, y);
    return std::to_string(c & 255) + "," + std::to_string((c >> 8) & 255) + "," + std::to_string((c >> 16) & 255);
  }

 private:
  const char *program_;
  DisplayWindowSpec spec_;
};
