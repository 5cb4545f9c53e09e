// The modal loop of dialogs and menus (see window_run.h).
#include "toolkit/core/window_run.h"

void window_run_modal(Window *window) {
  window_show(window);
  window_run_shown(window);
}

void window_run_shown(Window *window) {
  App *app = window->app;
  while (window->state & WINDOW_STATE_SHOWN) {
    if (!app_loop_step(app)) {
      // A quit message ends the dialog, unanswered; the outer loop must
      // still see it, so it goes back on the queue. The window leaves the
      // modal stack with the hide.
      if (window->state & WINDOW_STATE_SHOWN) {
        PostQuitMessage(0);
        window_hide(window);
      }
      break;
    }
  }
}
