// Event dispatch of toolkit windows: the message table that the native
// window procedure (window_procedure, window.h) hands every message of a
// window record to, and the delivery of close, move, resize, paint, mouse
// and key events into the window's handler lists. The key delivery entries
// window_dispatch_key, window_send_char and window_compose live here too:
// they are the top of the event layer (they reach the menus, the focus walk
// and the controls), which window.cpp must not call.
//
// Controls: a mouse or key event is first offered to the controls (the
// control under the pointer, or the focus control, then up through their
// parents); what no control consumes reaches the window's own lists. The
// control side of that walk is event_offer_mouse / event_offer_key below.
#pragma once

#include "platform/win32.h"
#include "toolkit/core/window.h"

// Mouse button bits.
constexpr int MOUSE_LEFT = 1;
constexpr int MOUSE_MIDDLE = 2;  // middle button, or left with Shift
constexpr int MOUSE_RIGHT = 4;   // right button, or left with Ctrl

// Toolkit key codes: characters are their code points; special keys below,
// with modifier bits.
constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 10;
constexpr int KEY_ESCAPE = 27;
constexpr int KEY_LEFT = 0x2190;
constexpr int KEY_UP = 0x2191;
constexpr int KEY_RIGHT = 0x2192;
constexpr int KEY_DOWN = 0x2193;
constexpr int KEY_INSERT = 0x21AF;
constexpr int KEY_PAGE_UP = 0x21DE;
constexpr int KEY_PAGE_DOWN = 0x21DF;
constexpr int KEY_HOME = 0x21F1;
constexpr int KEY_END = 0x21F2;
constexpr int KEY_DELETE = 0x2326;
constexpr int KEY_F1 = 0x276C;  // F1 + n for F(n+1), up to F10
constexpr int KEY_SHIFT = 0x10000000;
constexpr int KEY_CTRL = 0x20000000;

// One message of a window with a record, as the table of the window
// procedure says; its result is the procedure's. app_init_platform
// registers it with window_set_message_handler.
LRESULT event_message(Window *window, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Button bits from a mouse message's key flags (MK_*).
int event_mouse_buttons(int key_flags);
// Deliver a press, release or motion (drag with buttons held, else move);
// x and y in client coordinates.
void event_mouse_down(Window *window, int buttons, int x, int y);
void event_mouse_up(Window *window, int buttons, int x, int y);
void event_mouse_move(Window *window, int buttons, int x, int y);
// Runs the close list; a window without close handlers is hidden, a native
// window without record is hidden natively.
void event_close(HWND hwnd, Window *window);
void event_moved(Window *window);
void event_resized(Window *window);
// Paints: background, the redraw list, then the controls.
void event_paint(HWND hwnd, Window *window);

// Translates a key-down and delivers it; its result, 0 for modifiers alone.
int event_key_down(Window *window, int virtual_key, int shift, int ctrl);
// Delivers a key: kind 1 character, 2 special. 1 when a character key was
// consumed, 2 when a special key was, else 0.
int window_dispatch_key(Window *window, int key, int kind);
// Delivers a character key (a Tab character never moves the focus); 1 when
// consumed.
int window_send_char(Window *window, int key);
// Offers a typed key to the two-key composition (compose.h); starts is 1
// for Alt+key. 1 when the key was taken (it became the pending key, or
// completed a pair whose character was delivered), 0 when it is to be
// delivered as itself.
int window_compose(Window *window, int key, int starts);

// --- the controls' part of delivery ---------------------------------------------
// Offer an event to the controls before the window's own lists; 1 when a
// control consumed it.

// which: the window's list the event would reach (mouse_down, mouse_up,
// mouse_drag or mouse_move); the matching control lists are walked from the
// pressed control or the control under the pointer up through its parents.
// A press makes each control with a mouse_down list the window's pressed
// control; a release with no button left clears it.
int event_offer_mouse(Window *window, Handler *Window::*which, int buttons, int x, int y);
// kind 1 (char_key) or 2 (special_key): the walk from the focus control up
// through its parents.
int event_offer_key(Window *window, int key, int kind);
// Draws the controls of a window being painted.
void event_draw_controls(Window *window, Graphics *gc);

// --- the App's side -----------------------------------------------------------

// Sorts one fetched message for app_wait_mouse: 1 mouse event, 0 stop
// waiting, -1 go on waiting.
int event_filter_mouse(App *app, MSG *msg, int *buttons, Point *point);
// The session ends: hides every window and removes every timer of the
// window's App. NULL is allowed.
void event_end_session(Window *window);
