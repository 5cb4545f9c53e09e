// Toolkit windows: a Window is one top-level native window with its own
// window class (or the App's shared class), a client area given in screen
// coordinates, and ten handler lists through which it reacts to events.
// Native messages reach the record through window_procedure, which hands
// them to the event layer's table (event_message, event.h) registered by
// app_new: this module sits below the event layer and never calls it.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "toolkit/core/app.h"
#include "toolkit/core/handler.h"
#include "toolkit/core/types.h"

struct Region;
struct Palette;
struct Menubar;
struct Control;
struct Cursor;
struct Graphics;
struct Image;

// Window flags.
constexpr uint32_t WINDOW_CAPTION = 0x20;                 // title bar and dialog frame
constexpr uint32_t WINDOW_SYSTEM_MENU = 0x40;             // system menu (with a caption only)
constexpr uint32_t WINDOW_RESIZABLE = 0x80;               // sizing frame
constexpr uint32_t WINDOW_MAXIMISE = 0x100;               // maximise box (with a caption only)
constexpr uint32_t WINDOW_MINIMISE = 0x200;               // minimise box (with a caption only)
constexpr uint32_t WINDOW_MODAL = 0x1000;                 // on the modal stack while shown
constexpr uint32_t WINDOW_TOPMOST = 0x2000;               // stays above other windows
constexpr uint32_t WINDOW_CENTRE = 0x4000;                // centred at creation; not kept
constexpr uint32_t WINDOW_POPUP = 0x8000;                 // borderless, owned by the active window
constexpr uint32_t WINDOW_SHARED_CLASS = 0x10000;         // the App's one shared class
constexpr uint32_t WINDOW_CURSOR_OVERRIDE = 0x80000000u;  // an override cursor is shown

// state bits
constexpr uint32_t WINDOW_STATE_SHOWN = 0x1;
constexpr uint32_t WINDOW_STATE_LAYOUT = 0x4;

// Handler signatures of the ten lists; return values are not used.
// close, moved, resized: the window.
typedef void (*WindowHandler)(Window *window);
// redraw: paints after the background fill and before the controls.
typedef void (*WindowRedrawHandler)(Window *window, Graphics *gc);
// mouse lists: buttons (1 left, 2 middle, 4 right) and client coordinates.
typedef void (*WindowMouseHandler)(Window *window, int buttons, int x, int y);
// char_key, special_key: a toolkit key code.
typedef void (*WindowKeyHandler)(Window *window, int key);

struct WindowPlatform {
  HWND hwnd;          // native window
  HPALETTE hpalette;  // native palette made from the window's Palette, or NULL
  HICON icon;         // native icon made by window_set_icon, or NULL
};

struct Window {
  WindowPlatform *platform;  // owned
  intptr_t user_data;        // free for the window's owner
  App *app;
  char *title;             // owned copy
  uint32_t flags;          // normalised window flags
  int x, y;                // client area's corner in screen coordinates
  int w, h;                // client area's size
  Palette *palette;        // owned colour table, or NULL
  Colour background;       // opaque white at creation
  uint32_t state;          // WINDOW_STATE_*
  Region *update_region;   // the area being painted, only during painting
  Region *visible_region;  // client area the controls leave visible (owned)
  Menubar *menubar;
  int control_count;
  Control **controls;    // top-level controls, index 0 front-most
  Control *pressed;      // control holding the mouse between press and release
  Control *focus;        // control with the keyboard focus
  int pass_on;           // set by a handler that hands an event on
  Cursor *cursor;        // cursor shown over the window
  Cursor *saved_cursor;  // own cursor while an override cursor is shown
  Handler *close;
  Handler *moved;
  Handler *resized;
  Handler *redraw;
  Handler *mouse_down;
  Handler *mouse_up;
  Handler *mouse_drag;
  Handler *mouse_move;
  Handler *char_key;
  Handler *special_key;
};

// A new hidden window whose client area is w x h at (x, y) on the screen;
// NULL when memory runs out or the native window cannot be made.
Window *window_new(App *app, int x, int y, int w, int h, const char *title, uint32_t flags);
// Outside a deferred-deletion run: leaves the App's list, is hidden and
// queued, and is destroyed after the current event. Inside one: destroyed
// at once with its controls, native window, class and everything it owns.
void window_delete(Window *window);
void window_move(Window *window, int x, int y);
// Makes the client area w x h; x and y are not used.
void window_resize(Window *window, int x, int y, int w, int h);
// Shown windows only: invalidates (with erase) and paints at once.
void window_invalidate(Window *window, int x, int y, int w, int h);
void window_refresh(Window *window);
// Shown windows with a redraw list: runs it at once on a window context.
void window_redraw(Window *window);
// Runs the window's redraw list on gc.
void window_run_redraw(Window *window, Graphics *gc);
void window_show(Window *window);
void window_hide(Window *window);
void window_set_title(Window *window, const char *title);
const char *window_title(Window *window);
inline Rect window_client_rect(Window *window) { return Rect{0, 0, window->w, window->h}; }
void window_set_background(Window *window, Colour colour);
Colour window_background(Window *window);
void window_set_data(Window *window, intptr_t data);
intptr_t window_data(Window *window);

void window_on_close(Window *window, WindowHandler handler);
void window_on_moved(Window *window, WindowHandler handler);
void window_on_resized(Window *window, WindowHandler handler);
void window_on_redraw(Window *window, WindowRedrawHandler handler);
void window_on_mouse_down(Window *window, WindowMouseHandler handler);
void window_on_mouse_up(Window *window, WindowMouseHandler handler);
void window_on_mouse_drag(Window *window, WindowMouseHandler handler);
void window_on_mouse_move(Window *window, WindowMouseHandler handler);
void window_on_char_key(Window *window, WindowKeyHandler handler);
void window_on_special_key(Window *window, WindowKeyHandler handler);

// The window's icon, made from an image fitted to the icon size; NULL
// restores the system application icon. The icon belongs to the window's
// class, so all windows of the shared class show the same one.
void window_set_icon(Window *window, Image *image);
// A copy of palette becomes the window's colour table (NULL removes it).
void window_set_palette(Window *window, Palette *palette);
Palette *window_palette(Window *window);
// Realises the native palette on the window; the number of entries that
// changed (0 without a palette).
int window_realize_palette(Window *window);

// The toolkit window under the mouse pointer, or NULL.
Window *window_under_pointer();
// The toolkit window behind a native handle, or NULL.
Window *window_from_handle(HWND hwnd);

// Flags without WINDOW_CENTRE; without WINDOW_CAPTION also without 0x340.
uint32_t window_normalise_flags(uint32_t flags);
// The native frame for a client area with these flags.
Rect window_frame_rect(App *app, int x, int y, int w, int h, uint32_t flags);
DWORD window_native_style(uint32_t flags);
DWORD window_native_ex_style(uint32_t flags);
// Writes "QuorvInc %p" of the window (or of the App when window is NULL)
// into buffer, which holds at least WINDOW_CLASS_NAME_SIZE bytes.
constexpr int WINDOW_CLASS_NAME_SIZE = 64;
void window_class_name(App *app, Window *window, char *buffer);
// 1 on success.
int window_register_class(App *app, const char *class_name);
int window_unregister_class(App *app, const char *class_name);
void window_icon_size(App *app, int *width, int *height, int *depth);

// WS_EX_NOPARENTNOTIFY, which the platform header does not list.
constexpr DWORD WINDOW_EX_NOPARENTNOTIFY = 0x00000004;

// --- native messages ------------------------------------------------------------

// The native window procedure of every toolkit window class: finds the
// record and hands the message to the registered handler, counting itself
// as a running handler; without a record (or handler) DefWindowProcA.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// One message of a window with a record; returns the procedure's result.
typedef LRESULT (*WindowMessageHandler)(Window *window, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
// Sets the handler of every toolkit window's messages (one per process).
void window_set_message_handler(WindowMessageHandler handler);
// Refreshes x, y, w, h from the native client area (shown, not minimised).
void window_read_area(Window *window);
// 1 when a modal window other than this one is on top of the modal stack.
int window_is_blocked(Window *window);

// --- cursors (cursor.h) --------------------------------------------------------------

// The window's own cursor; NULL gives the arrow.
void window_set_cursor(Window *window, Cursor *cursor);
// Shows cursor over the window in place of its own until called with NULL,
// which restores the window's cursor.
void window_override_cursor(Window *window, Cursor *cursor);

// --- controls (control.h) ------------------------------------------------------------

// 1 on success, 0 when the array cannot change. Adding puts the control at
// the front of the top-level list; removing clears the window's focus and
// pressed references when they are the control or lie inside it, and is 0
// when the control is not in the list.
int window_add_control(Window *window, Control *control);
int window_remove_control(Window *window, Control *control);
// The pressed control whenever there is one, else the hit test.
Control *window_hit_control(Window *window, int x, int y);

// Recomputes the controls' placement (full non-zero) and the visible
// regions (layout module). Without controls the whole client area is the
// visible region.
void window_layout(Window *window, int full);
