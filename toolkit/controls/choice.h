// Drop-down choice: a control that shows one item of a fixed list with a
// down-pointing triangle and, when clicked, opens a pop-up menu of all
// items under itself. Its data is the caller's NULL-terminated item array
// (kept by pointer: it must stay valid and hold at least one item while
// the choice exists) and its value the index of the shown item.
#pragma once

#include "toolkit/controls/control.h"

// A choice in a window (inside a control) showing item 0; action (may be
// NULL) runs when the user picks another item. NULL when memory runs out.
Control *choice_new(Window *window, int x, int y, int width, int height, const char *const *items,
                    ControlHandler action);
Control *choice_new_child(Control *parent, int x, int y, int width, int height, const char *const *items,
                          ControlHandler action);
// Makes a plain control a choice (the area arguments are not used); the
// control, or NULL for NULL. The shown item is read with control_value and
// set with control_set_value, which does not run the action. A value
// outside the list shows no text.
Control *choice_init(Control *control, int x, int y, int width, int height, const char *const *items,
                     ControlHandler action);

// The kind's handlers.
void choice_redraw(Control *control, Graphics *gc);
void choice_on_down(Control *control, int buttons, int x, int y);
