// The App record: the root of the toolkit. Nothing of the toolkit exists
// before an App has been made, and every window, timer, cursor, font and
// dialog reaches the platform through it. There is one App per process.
//
// Lists are a count followed by an array that grows and shrinks one entry at
// a time with app_realloc; an emptied list frees its array and holds NULL.
// The record is allocated zero-filled, so every list starts empty.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "toolkit/hash.h"
#include "toolkit/types.h"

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

  Hash *texts;        // owned: the text dictionary (app_text.h)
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
// Sorts one fetched message for app_wait_mouse: 1 mouse event, 0 stop
// waiting, -1 go on waiting.
int event_filter_mouse(App *app, MSG *msg, int *buttons, Point *point);
// Nothing to flush on this platform.
void app_flush();
// Runs a command line; 1 when the program started.
int app_run_program(App *app, const char *command);
void app_beep(App *app);

// --- window list and modal stack ---------------------------------------------

// 1, or 0 when the list cannot grow.
int app_add_window(App *app, Window *window);
// Removes the window's first entry keeping the order; 1 also when absent.
int app_remove_window(App *app, Window *window);
int app_push_modal(App *app, Window *window);
int app_pop_modal(App *app, Window *window);
// window_hide on every window, last first.
void app_hide_windows(App *app);
// window_delete on every window, last first.
void app_delete_windows(App *app);
// The session ends: hides every window and removes every timer of the
// window's App. NULL is allowed.
void event_end_session(Window *window);
