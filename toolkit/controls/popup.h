// Pop-up menu: a small list of text items in a borderless window of its
// own, placed over a point of another window. The user picks an item with
// the mouse or the keys; the function that opened the menu runs a nested
// loop and returns the index. Item lists are NULL-terminated arrays of
// UTF-8 strings; the item "-" (one minus sign) is a separator line.
#pragma once

#include "toolkit/core/types.h"

struct Window;
struct Font;
struct Graphics;

// The pop-up window's user data while the menu runs.
struct Popup {
  const char *const *items;  // the caller's array (not copied)
  int count;
  int highlighted;  // -1 for none; the menu's result
  Font *font;       // not owned
};

// Opens a menu over window so that item current lies at (x, y) (client
// coordinates), runs until it closes and returns the chosen index; -1 when
// nothing, or the item highlighted at the start, was chosen. A current at
// or beyond the item count counts as 0, -1 means none. buttons is not used.
// While it runs the menu holds the pointer: a press anywhere outside it,
// the bare desktop and other programs' windows included, closes it with no
// choice and goes no further.
int popup_menu(Window *window, Font *font, const char *const *items, int current, int buttons, int x, int y);
// popup_menu with no current item; a NULL font is "menufont" at 16 pixels,
// else the App's default font.
int popup_menu_at(Window *window, Font *font, const char *const *items, int buttons, int x, int y);
// Shows the pop-up and steps the loop until it is hidden; the highlighted
// index, or -1 when it equals start.
int popup_run(Window *popup, int start);

// --- geometry ----------------------------------------------------------------
// s is the font's pixel size: a text item is s + 1 high, a separator 6.

int popup_count(const char *const *items);
int popup_item_height(const char *item, int s);
// The menu's rectangle (client coordinates of the window it opens over):
// the items' box grown by 4, placed so that item current's text is centred
// on (x, y). widest and total are the largest item width and the sum of
// the item heights.
Rect popup_area(int widest, int total, int current, int s, int x, int y);
// The box of item index in area (its band grown by 1); (0, 0, 0, 0) for an
// index outside the list.
Rect popup_measure(const char *const *items, Rect area, int index, int s);
// The item under (x, y), separators included; -1 outside the items.
int popup_hit(const char *const *items, Rect area, int x, int y, int s);

// --- drawing and events ---------------------------------------------------------

// Draws one item in its box; returns the item's height.
int popup_draw_item(Graphics *gc, Rect area, const char *text, Rect box, Font *font, int highlighted);
// Redraws item old plain and item new highlighted (each when >= 0).
void popup_highlight(Window *popup, Font *font, Rect area, const char *const *items, int old_index, int new_index);
void popup_redraw(Window *popup, Graphics *gc);
void popup_on_move(Window *popup, int buttons, int x, int y);
void popup_on_down(Window *popup, int buttons, int x, int y);
void popup_on_char(Window *popup, int key);
// Runs when the pop-up loses the activation: closes it choosing nothing.
void popup_on_close(Window *popup);
void popup_on_key(Window *popup, int key);
