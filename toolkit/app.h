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
  HINSTANCE instance;   // module instance used for window classes and cursors
  Window *timer_window; // hidden window that owns the native timer, or NULL
  int timer_running;    // 1 while the native timer runs
  int shared_classes;   // live windows that use the App's shared window class
};

struct App {
  AppPlatform *platform; // owned
  int gui;               // 1 when windows can be opened; 0: dialogs use the console
  Rect screen;           // 0, 0, screen width and height in pixels
  Rect screen_mm;        // 0, 0, screen width and height in millimetres
  char *program_path;    // owned: absolute path of the program file, '/' separators
  int16_t has_resources; // 1 when the program file carries a resource archive
  int16_t select_paste;  // read by the text entry; always 0

  int window_count;
  Window **windows; // every window, in creation order
  int visible_count; // shown windows; the loops stop fetching messages at 0
  int modal_count;
  Window **modal; // modal stack, most recent last
  int font_count;
  Font **fonts; // font cache
  int timer_count;
  Timer **timers; // running timers
  int cursor_count;
  Cursor **cursors; // cursors made so far
  int compose_key; // pending first key of a two-key composition, 0 when none

  Hash *texts;       // owned: the text dictionary (app_text.h)
  char *open_folder; // owned or NULL: folder remembered by the open-file selector
  Rect open_area;    // window area remembered by the open-file selector
  char *save_folder; // owned or NULL: folder remembered by the save-file selector
  Rect save_area;    // window area remembered by the save-file selector

  int deleting; // 1 while deferred deletions run
  int dead_window_count;
  Window **dead_windows; // windows waiting for deletion
  int dead_control_count;
  Control **dead_controls; // controls waiting for deletion
  Tooltip *tooltip;        // owned or NULL: made on first use
};
