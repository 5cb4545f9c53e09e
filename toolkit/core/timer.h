// Toolkit timers and deferred deletion.
//
// Timers run on the GUI thread from one native timer (id 1, every 55 ms) on
// a hidden "Timer Window"; the loop sleeps and polls by itself when the
// native timer cannot be set. A timer runs at the first poll at or after its
// interval, at most once per poll.
//
// Windows and controls deleted while an event is handled are only queued;
// the queue is emptied after the event (app_run_deferred), so no handler
// ever runs on a freed record. The App's side (the poll entry, the queues
// and their run) is in app.h and app.cpp.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "toolkit/core/app.h"

struct Timer;
// Runs when the interval has passed; it may remove its own timer, change
// its interval or start other timers.
typedef void (*TimerCallback)(Timer *timer);

struct Timer {
  App *app;
  uint32_t interval;   // ms between two runs; the owner may change it any time
  uint32_t last_tick;  // tick of the last run (of the start before the first)
  TimerCallback callback;
  intptr_t data;  // free for the owner
};

// Starts a timer; NULL when memory runs out.
Timer *timer_add(App *app, TimerCallback callback, uint32_t interval);
// Stops and frees the timer (the timer window stays). A timer whose
// callback is running is freed when the callback returns, so the callback
// may still read it.
void timer_remove(Timer *timer);
// Sets the interval; the next run comes a full interval from now.
void timer_restart(Timer *timer, uint32_t interval);
// The id of the hidden timer window's one native timer, whose WM_TIMER
// runs app_poll_timers.
constexpr UINT_PTR TIMER_ID = 1;
// Runs every timer of the App whose interval has passed (app_poll_timers,
// app.h, is the App's entry to it).
void timer_poll(App *app);
