// A toolkit window record without a native window, for testing controls,
// layout and delivery without a display: the record is what the control
// code reads (size, state, lists, App); nothing is drawn, since drawing
// needs a shown window with a native handle.
#pragma once

#include <gtest/gtest.h>

#include "toolkit/controls/control.h"
#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/region.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"

class CtlWindowTest : public ::testing::Test {
 protected:
  App *app = nullptr;
  Window *window = nullptr;

  void SetUp() override {
    char name[] = "ctl-test";
    char *argv[] = {name, nullptr};
    app = app_new(1, argv);
    ASSERT_NE(app, nullptr);
    window = make_window(200, 100, 0);
  }

  void TearDown() override {
    app_run_deferred(app);
    free_window(window);
    app_delete(app);
  }

  Window *make_window(int w, int h, int shown) {
    Window *win = static_cast<Window *>(app_calloc(sizeof(Window)));
    win->platform = static_cast<WindowPlatform *>(app_calloc(sizeof(WindowPlatform)));
    win->app = app;
    win->w = w;
    win->h = h;
    win->state = shown ? WINDOW_STATE_SHOWN : 0;
    return win;
  }

  void free_window(Window *win) {
    while (win->control_count > 0) control_free(win->controls[0]);
    Handler **lists[] = {&win->close,    &win->moved,      &win->resized,    &win->redraw,   &win->mouse_down,
                         &win->mouse_up, &win->mouse_drag, &win->mouse_move, &win->char_key, &win->special_key};
    for (Handler **list : lists) handlers_free(*list);
    region_free(win->visible_region);
    app_free(win->controls);
    app_free(win->platform);
    app_free(win);
  }
};

inline Rect area_of(const Control *c) { return Rect{c->x, c->y, c->width, c->height}; }

#define EXPECT_RECT(r, ex, ey, ew, eh) \
  do {                                 \
    EXPECT_EQ((r).x, ex);              \
    EXPECT_EQ((r).y, ey);              \
    EXPECT_EQ((r).w, ew);              \
    EXPECT_EQ((r).h, eh);              \
  } while (0)
