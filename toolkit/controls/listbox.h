// List box: a scrollable single-selection list of text items, built from
// four controls sharing one Listbox record: the list box itself (the outer
// control: transparent, holds the selection in its value, the font, the
// keys and the action list), an inner control that draws the rows and
// takes the mouse, and a vertical and a horizontal scroll bar along the
// right and bottom edges. The list box keeps its own copy of the items.
//
// Every function takes the outer or the inner control.
#pragma once

#include "toolkit/controls/control.h"

struct Listbox {
  int count;       // number of items
  char **items;    // own NULL-terminated deep copy (NULL when empty)
  int offset;      // horizontal scroll in pixels, 0..max_offset
  int first;       // first visible item, 0..max_first
  int previous;    // the selection at the last press or key
  int max_first;   // max(count - rows, 0): the vertical bar's maximum
  int rows;        // whole rows that fit: the vertical bar's page
  int max_offset;  // max(widest item - view_width, 0): the horizontal bar's maximum
  int view_width;  // visible width of the rows: the horizontal bar's page
  Control *outer;
  Control *vbar;
  Control *hbar;
  Control *inner;
};

// A list box in a window (inside a control) with a copy of items (may be
// NULL); action runs at every release of a press on the rows and every
// arrow or page key that moves the selection. NULL when memory runs out.
Control *listbox_new(Window *window, int x, int y, int width, int height, const char *const *items,
                     ControlHandler action);
Control *listbox_new_child(Control *parent, int x, int y, int width, int height, const char *const *items,
                           ControlHandler action);
// Makes a plain control a list box of width x height; the control, or NULL
// for NULL or when memory runs out.
Control *listbox_init(Control *control, int x, int y, int width, int height, const char *const *items,
                      ControlHandler action);
// Replaces the items by a copy (NULL: empty); a selection beyond the new
// list moves to its last item (-1 when empty).
void listbox_set_items(Control *control, const char *const *items);
// Back to the top, no selection, no horizontal scroll.
void listbox_reset(Control *control);
// Sets the selection (clamped; negative: none) without scrolling and
// without the action.
void listbox_select(Control *control, int index);
// The selected index, -1 for none (also control_value of the list box).
int listbox_selection(Control *control);
// The record behind either control; NULL for another control.
Listbox *listbox_of(Control *control);

// --- arithmetic and drawing -----------------------------------------------------

// Row height: the font's pixel size + 1.
int listbox_row_height(Listbox *lb);
// Bar ranges after a size or item change (the outer resized handler).
void listbox_on_resized(Control *control);
// Scrolls the selection into view, sets both bars and redraws the rows.
void listbox_update_bars(Control *control);
// Draws the rows and the border; clip_rows keeps the rows inside the
// border.
void listbox_draw_items(Control *inner, Graphics *gc, int clip_rows);
void listbox_redraw(Control *inner, Graphics *gc);

// --- handlers ---------------------------------------------------------------------

void listbox_on_vscroll(Control *bar);
void listbox_on_hscroll(Control *bar);
void listbox_on_down(Control *inner, int buttons, int x, int y);
void listbox_on_drag(Control *inner, int buttons, int x, int y);
void listbox_on_up(Control *inner, int buttons, int x, int y);
void listbox_on_key(Control *outer, int key);
void listbox_on_focus(Control *outer);
void listbox_on_destroy(Control *outer);
