// toolkit/core: the App, windows and their event loop, timers, handler lists, memory, strings and regions.

// The App record: the root of the toolkit. Nothing of the toolkit exists
// before an App has been made, and every window, timer, cursor, font and
// dialog reaches the platform through it. There is one App per process.
//
// Lists are a count followed by an array that grows and shrinks one entry at
// a time with app_realloc; an emptied list frees its array and holds NULL.
// The record is allocated zero-filled, so every list starts empty.
//
// Layers: this header is the record and its list functions, which every
// module below the loop uses (they are inline over list.h, so that a window
// or a control adding itself to a list does not call into app.cpp). app.cpp
// holds the top: creation and release, the loop, the timer poll and the
// deferred deletions, which call down into windows, controls and timers.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "toolkit/core/hash.h"
#include "toolkit/core/list.h"
#include "toolkit/core/types.h"
#include "toolkit/drawing/cursor.h"

struct Window;
struct Font;
struct Timer;
struct Cursor;
struct Control;
struct Tooltip;

// The App's native state.
struct AppPlatform {
  HINSTANCE instance;    // module instance used for window classes and cursors
  Window *timer_window;  // hidden window that owns the native timer, or NULL
  int timer_running;     // 1 while the native timer runs
  int shared_classes;    // live windows that use the App's shared window class
};

struct App {
  AppPlatform *platform;  // owned
  int gui;                // 1 when windows can be opened; 0: dialogs use the console
  Rect screen;            // 0, 0, screen width and height in pixels
  Rect screen_mm;         // 0, 0, screen width and height in millimetres
  char *program_path;     // owned: absolute path of the program file, '/' separators
  int16_t has_resources;  // 1 when the program file carries a resource archive
  int16_t select_paste;   // read by the text entry; always 0

  int window_count;
  Window **windows;   // every window, in creation order
  int visible_count;  // shown windows; the loops stop fetching messages at 0
  int modal_count;
  Window **modal;  // modal stack, most recent last
  int font_count;
  Font **fonts;  // font cache
  int timer_count;
  Timer **timers;  // running timers
  int cursor_count;
  Cursor **cursors;  // cursors made so far
  int compose_key;   // pending first key of a two-key composition, 0 when none

  Hash *texts;        // owned: the text dictionary (below)
  char *open_folder;  // owned or NULL: folder remembered by the open-file selector
  Rect open_area;     // window area remembered by the open-file selector
  char *save_folder;  // owned or NULL: folder remembered by the save-file selector
  Rect save_area;     // window area remembered by the save-file selector

  int deleting;  // 1 while deferred deletions run
  int dead_window_count;
  Window **dead_windows;  // windows waiting for deletion
  int dead_control_count;
  Control **dead_controls;  // controls waiting for deletion
  Tooltip *tooltip;         // owned or NULL: made on first use

  // Toolkit handlers and timer callbacks running at the moment (the window
  // procedure and the timer poll count themselves in). Deferred deletions
  // wait while it is above 0, so that a modal loop stepped inside a handler
  // never frees a record that an outer handler still runs on.
  int dispatch_depth;
};

// --- the App ---------------------------------------------------------------

// A new App for the program started as argv[0]; NULL when memory runs out.
App *app_new(int argc, char **argv);
// Fills the text dictionary and the platform fields; instance NULL (no
// display) leaves gui at 0.
void app_init_platform(App *app, HINSTANCE instance);
// app_shutdown, then frees the platform part and the record. NULL is allowed.
void app_delete(App *app);
// Releases every window (native window and class), control, cursor, font
// and timer the App holds, and its strings and texts.
void app_shutdown(App *app);

// --- the loop --------------------------------------------------------------

// Repeats app_loop_step until it returns 0.
void app_main_loop(App *app);
// One step: 1 to go on, 0 when no window is shown or a quit message came.
int app_loop_step(App *app);
// The timer part of a step; 1 when it did the step's work itself.
int app_wait_step(App *app);
// 1 when an event waits (a window being painted counts), else 0.
int app_event_pending(App *app);
// Handles at most one pending message without waiting; 1 when it did. A
// quit stays queued for the loop that ends on it.
int app_process_event(App *app);
// Polls timers, handles every pending message up to a quit, which stays
// queued, and runs deferred deletions; 1 when a window is shown.
int app_process_events(App *app);
// Waits for the next mouse event of a toolkit window: 1 with buttons and
// position (client coordinates of that window), 0 otherwise. A key ends
// the wait and is used up (it closes the open menu); a quit ends it and
// stays queued.
int app_wait_mouse(App *app, int *buttons, Point *point);
// Nothing to flush on this platform.
inline void app_flush() {}
// Runs a command line; 1 when the program started.
int app_run_program(App *app, const char *command);
void app_beep(App *app);

// --- window list and modal stack ---------------------------------------------

// 1, or 0 when the list cannot grow.
inline int app_add_window(App *app, Window *window) { return list_append(&app->window_count, &app->windows, window); }
// Removes the window's first entry keeping the order; 1 also when absent.
inline int app_remove_window(App *app, Window *window) {
  return list_remove(&app->window_count, &app->windows, window);
}
inline int app_push_modal(App *app, Window *window) { return list_append(&app->modal_count, &app->modal, window); }
inline int app_pop_modal(App *app, Window *window) { return list_remove(&app->modal_count, &app->modal, window); }
// window_hide on every window, last first.
void app_hide_windows(App *app);
// window_delete on every window, last first.
void app_delete_windows(App *app);

// --- time, timers and deferred deletion (timer.h) ------------------------------

// Sleeps ms milliseconds (no messages are served); returns ms.
inline int app_sleep(App *, int ms) {
  if (ms > 0) Sleep(static_cast<DWORD>(ms));
  return ms;
}
// Milliseconds since the system started, wrapping at 2^32.
inline uint32_t app_ticks(App *) { return GetTickCount(); }
// Runs every timer whose interval has passed (the walk is timer_poll).
void app_poll_timers(App *app);
// Removes every timer.
void app_remove_timers(App *app);
// Queue a window or control for deletion; 1, or 0 when the queue cannot
// grow (the record is then neither queued nor freed).
inline int app_defer_window(App *app, Window *window) {
  return list_append(&app->dead_window_count, &app->dead_windows, window);
}
inline int app_defer_control(App *app, Control *control) {
  return list_append(&app->dead_control_count, &app->dead_controls, control);
}
// Deletes every queued control, then every queued window. Does nothing
// while a handler or timer callback runs (the outermost step runs it).
void app_run_deferred(App *app);

// --- the cursor list (cursor.h) ------------------------------------------------

// 1, or 0 when the list cannot grow.
inline int app_add_cursor(App *app, Cursor *cursor) { return list_append(&app->cursor_count, &app->cursors, cursor); }
// Index of the App's cursor of that kind, -1 when none was made yet.
inline int app_find_cursor(App *app, int kind) {
  for (int i = 0; i < app->cursor_count; i++)
    if (app->cursors[i]->platform->kind == kind) return i;
  return -1;
}
inline void app_remove_cursor(App *app, Cursor *cursor) { list_remove(&app->cursor_count, &app->cursors, cursor); }

// --- the text dictionary ---------------------------------------------------------
// The user-visible texts of the dialogs and the file selector, kept under
// fixed keys so that an application can replace a text by setting another
// value for its key.

// Makes app->texts and fills it with the 20 default texts; 0 when memory
// runs out.
int app_init_texts(App *app);
// Sets the text shown for key (its bytes up to the NUL). Neither string is
// copied: both must outlive the App. Returns the dictionary entry.
Pair *app_set_text(App *app, const char *key, const char *text);
// The text shown for key, or NULL when the key is absent.
const char *app_text(App *app, const char *key);
