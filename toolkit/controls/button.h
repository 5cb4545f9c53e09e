// Push button: a control with a 3-D frame and centred text that fires its
// action list when it is clicked (press and release inside it) or when
// Enter is typed while it has the keyboard focus. No kind data.
#pragma once

#include "toolkit/controls/control.h"

// A button in a window (inside a control); width and height -1 take the
// natural size of the text. action may be NULL. NULL when memory runs out.
Control *button_new(Window *window, int x, int y, int width, int height, const char *text, ControlHandler action);
Control *button_new_child(Control *parent, int x, int y, int width, int height, const char *text,
                          ControlHandler action);
// Makes a plain control a button (the area arguments are not used); the
// control, or NULL for NULL.
Control *button_init(Control *control, int x, int y, int width, int height, const char *text, ControlHandler action);

// The kind's handlers.
void button_redraw(Control *control, Graphics *gc);
void button_on_down(Control *control, int buttons, int x, int y);
void button_on_drag(Control *control, int buttons, int x, int y);
void button_on_up(Control *control, int buttons, int x, int y);
void button_on_char(Control *control, int key);
