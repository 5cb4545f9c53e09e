// Timers from the hidden timer window (see timer.h).
#include "toolkit/core/timer.h"

#include "toolkit/core/list.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"

namespace {

constexpr UINT TIMER_PERIOD_MS = 55;

// The timers whose callbacks run, innermost first: a callback may run a
// nested poll (a modal loop), and a timer removed in there may be one whose
// callback an outer poll is still running. A running timer that is removed
// is only marked; the last poll running it frees it when its callback
// returns, so a callback may still read its timer after removing it, and no
// poll touches it afterwards.
struct RunningTimer {
  Timer *timer;
  int removed;
  RunningTimer *outer;
};
RunningTimer *running_timers = nullptr;

// The position of every poll in the timer list, innermost first: removing
// an entry before it moves it back by one, so that no timer is skipped. A
// nested poll of the same App runs every timer the outer one has still to
// visit (its tick is later), so the outer poll ends after that callback
// instead of running them a second time.
struct PollPosition {
  App *app;
  int next;
  int superseded;
  PollPosition *outer;
};
PollPosition *polls = nullptr;

int is_running(Timer *timer) {
  for (RunningTimer *r = running_timers; r; r = r->outer)
    if (r->timer == timer) return 1;
  return 0;
}

}  // namespace

Timer *timer_add(App *app, TimerCallback callback, uint32_t interval) {
  Timer *timer = static_cast<Timer *>(app_calloc(sizeof(Timer)));
  if (!timer) return nullptr;
  timer->app = app;
  timer->callback = callback;
  timer->interval = interval;
  timer->last_tick = app_ticks(app);
  if (!list_append(&app->timer_count, &app->timers, timer)) {
    app_free(timer);
    return nullptr;
  }

  AppPlatform *platform = app->platform;
  if (!platform->timer_window) platform->timer_window = window_new(app, 0, 0, 0, 0, "Timer Window", 0);
  if (!platform->timer_running && platform->timer_window &&
      SetTimer(platform->timer_window->platform->hwnd, TIMER_ID, TIMER_PERIOD_MS, nullptr))
    platform->timer_running = 1;
  return timer;
}

void timer_remove(Timer *timer) {
  if (!timer) return;
  App *app = timer->app;
  int i = list_index(app->timers, app->timer_count, timer);
  if (i >= 0) {
    for (PollPosition *p = polls; p; p = p->outer)
      if (p->app == app && i < p->next) p->next--;
    list_remove_at(&app->timer_count, &app->timers, i);
  }
  AppPlatform *platform = app->platform;
  if (app->timer_count == 0 && platform->timer_running) {
    if (platform->timer_window) KillTimer(platform->timer_window->platform->hwnd, TIMER_ID);
    platform->timer_running = 0;
  }
  int running = 0;
  for (RunningTimer *r = running_timers; r; r = r->outer) {
    if (r->timer != timer) continue;
    r->removed = 1;
    running = 1;
  }
  if (!running) app_free(timer);
}

void timer_restart(Timer *timer, uint32_t interval) {
  timer->interval = interval;
  timer->last_tick = app_ticks(timer->app);
}

void timer_poll(App *app) {
  uint32_t now = app_ticks(app);
  // Callbacks count as handlers: a modal loop run from one must not free
  // records deleted by the code around it.
  app->dispatch_depth++;
  for (PollPosition *p = polls; p; p = p->outer)
    if (p->app == app) p->superseded = 1;
  PollPosition position{app, 0, 0, polls};
  polls = &position;
  while (position.next < app->timer_count) {
    Timer *timer = app->timers[position.next++];
    // A timer started or restarted by a callback of this poll has a tick
    // later than now: it is not due, though now - last_tick wraps around.
    uint32_t ahead = timer->last_tick - now;
    if (ahead != 0 && ahead < 0x80000000u) continue;
    if (static_cast<uint32_t>(now - timer->last_tick) < timer->interval) continue;
    RunningTimer running{timer, 0, running_timers};
    running_timers = &running;
    timer->callback(timer);
    running_timers = running.outer;
    if (!running.removed)
      timer->last_tick = now;
    else if (!is_running(timer))
      app_free(timer);
    if (position.superseded) break;
  }
  polls = position.outer;
  app->dispatch_depth--;
}
