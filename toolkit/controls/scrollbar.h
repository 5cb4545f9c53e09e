// Scroll bar: a control with an arrow button at each end, a track between
// them and a thumb whose position shows a value between 0 and a maximum.
// The arrows step by one line, clicks on the track beside the thumb by one
// page, the thumb can be dragged, and the arrow and page keys step too;
// holding a button on an arrow or on the track repeats the step every
// 100 ms. Every change the user makes runs the action list.
//
// A bar whose width is at most its height is vertical, any other one
// horizontal; the orientation follows the current size.
#pragma once

#include <cstdint>

#include "toolkit/controls/control.h"

struct Timer;

// The kind record, in the control's data.
struct Scrollbar {
  Control *control;
  int32_t line_step;    // step of an arrow press, an arrow key and a line repeat (1)
  int32_t page;         // step of a track click and a page key; the visible part
  int32_t maximum;      // largest value
  int32_t state;        // SCROLLBAR_* below
  int32_t grab_x;       // pointer's distance from the thumb's left edge when a drag began
  int32_t grab_y;       // the same from the thumb's top edge
  Timer *repeat_timer;  // running repeat timer, or NULL
};

// What the pressed mouse button is doing.
constexpr int SCROLLBAR_IDLE = 0;
constexpr int SCROLLBAR_LINE_BACK = 1;
constexpr int SCROLLBAR_LINE_FORWARD = 2;
constexpr int SCROLLBAR_THUMB_DRAG = 3;
constexpr int SCROLLBAR_PAGE_BACK = 4;
constexpr int SCROLLBAR_PAGE_FORWARD = 5;

// A bar in a window (inside a control) with value 0; action may be NULL.
// NULL when memory runs out.
Control *scrollbar_new(Window *window, int x, int y, int w, int h, int maximum, int page, ControlHandler action);
Control *scrollbar_new_child(Control *parent, int x, int y, int w, int h, int maximum, int page, ControlHandler action);
// Makes a plain control a scroll bar (the area arguments are not used);
// the control, or NULL for NULL or when memory runs out. A negative
// maximum or page counts as 0.
Control *scrollbar_init(Control *control, int x, int y, int w, int h, int maximum, int page, ControlHandler action);
// Sets value (clamped to 0..maximum), maximum and page without running the
// action; redraws a shown bar when any of them changed.
void scrollbar_set(Control *control, int value, int maximum, int page);
// The user's change of the value: repaints the thumb's difference and runs
// the action; nothing when the value is the same.
void scrollbar_move_to(Control *control, int value);

// --- geometry (the bar's own coordinates) ---------------------------------------

int scrollbar_is_vertical(Control *control);
// The areas that react to the arrows: the first and last 14 pixels along
// the bar (halves of a bar shorter than 28).
void scrollbar_arrow_boxes(Control *control, Rect *back, Rect *forward);
// The thumb; (0, 0, 0, 0) for a disabled bar, a bar of 41 pixels or less,
// or a bar with neither page nor maximum.
Rect scrollbar_thumb(Control *control);
// The track before and after the thumb; empty without a thumb.
void scrollbar_page_areas(Control *control, Rect *back, Rect *forward);
// The value a thumb drag to (x, y) gives, before clamping; the current value
// when the bar has no room to drag in.
int scrollbar_drag_value(Control *control, int x, int y);

// --- drawing and events -------------------------------------------------------------

void scrollbar_draw(Control *control, Graphics *gc);
void scrollbar_draw_thumb(Graphics *gc, Rect rect);
// direction: 1 left, 2 right, 5 up, 6 down.
void scrollbar_draw_arrow(Graphics *gc, Rect box, int direction, int pressed);
void scrollbar_draw_arrows(Control *control);
void scrollbar_on_special_key(Control *control, int key);
void scrollbar_on_mouse_down(Control *control, int buttons, int x, int y);
void scrollbar_on_mouse_drag(Control *control, int buttons, int x, int y);
// Also the mouse_move handler: motion without buttons ends a press whose
// release was not seen.
void scrollbar_on_mouse_up(Control *control, int buttons, int x, int y);
void scrollbar_on_repeat(Timer *timer);
void scrollbar_on_destroy(Control *control);
