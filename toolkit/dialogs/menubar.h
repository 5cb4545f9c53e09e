// Menu bar and pull-down menus: a 24-pixel strip along the top of a
// window's client area showing the titles of its menus. Pressing a title
// runs a modal menu loop inside the bar's mouse-down handler that draws the
// pull-down boxes straight onto the window and puts back what was under
// them; the chosen item's action runs after the boxes are gone. Items with
// a Ctrl shortcut are also chosen from the keyboard (menubar_shortcut,
// called by the key delivery).
#pragma once

#include <cstdint>

#include "toolkit/core/types.h"

struct Window;
struct Control;
struct Font;
struct Graphics;
struct Region;
struct Menu;
struct Menuitem;

// Runs when its item is chosen, from the mouse or its shortcut.
typedef void (*MenuAction)(Menuitem *item);

constexpr int MENUBAR_HEIGHT = 24;
constexpr uint32_t MENUBAR_RIGHT_TO_LEFT = 0x80;  // titles laid out from the right edge
constexpr uint32_t MENUITEM_ENABLED = 2;
constexpr uint32_t MENUITEM_CHECKED = 4;

struct Menubar {
  Control *control;
  Font *font;      // not owned: "menufont" at 16, else the default font
  uint32_t flags;  // title alignment flags for text_draw_in_rect (97 at creation)
  int menu_count;
  Menu **menus;    // in title order
  Font *own_font;  // the reference taken at creation, released with the bar
};

struct Menu {
  Menubar *menubar;  // NULL once the bar is gone
  char *label;       // owned
  int item_count;
  Menuitem **items;
  int current;    // item highlighted when the box last closed
  Font *font;     // title font, NULL: the bar's
  Colour colour;  // title colour in the bar
};

struct Menuitem {
  Menu *menu;
  char *label;        // owned or NULL; "-" makes a separator
  int key;            // KEY_CTRL with the key code (and KEY_SHIFT), 0 for none
  uint32_t flags;     // MENUITEM_ENABLED, MENUITEM_CHECKED
  Menu *submenu;      // owned: the submenu this item opens, or NULL
  MenuAction action;  // NULL: nothing runs
  intptr_t data;
  Font *font;     // NULL: inherited
  Colour colour;  // text colour when enabled and not highlighted
};

// --- construction and removal ------------------------------------------------

// The bar across the top of window, which grows 24 pixels taller; NULL on
// failure.
Menubar *menubar_new(Window *window);
// Deletes the bar's control (deferred); the record goes with it and the
// window forgets it. Its menus stay until menu_free.
void menubar_delete(Menubar *bar);
Menu *menu_new(Menubar *bar, const char *label);
// key: a key code, with KEY_SHIFT when wanted; 0 for no shortcut.
Menuitem *menu_add_item(Menu *menu, const char *label, int key, MenuAction action);
Menu *menu_add_submenu(Menu *menu, const char *label);
void menubar_remove_menu(Menubar *bar, Menu *menu);
void menuitem_free(Menuitem *item);
void menu_free(Menu *menu);

// --- accessors ------------------------------------------------------------------

void menuitem_check(Menuitem *item);
void menuitem_uncheck(Menuitem *item);
int menuitem_is_checked(Menuitem *item);
void menuitem_enable(Menuitem *item);
void menuitem_disable(Menuitem *item);
int menuitem_is_enabled(Menuitem *item);
void menuitem_set_data(Menuitem *item, intptr_t data);
intptr_t menuitem_data(Menuitem *item);
void menuitem_set_colour(Menuitem *item, Colour colour);
Colour menuitem_colour(Menuitem *item);
void menuitem_set_font(Menuitem *item, Font *font);
Font *menuitem_font(Menuitem *item);
void menu_set_colour(Menu *menu, Colour colour);
Colour menu_colour(Menu *menu);
void menu_set_font(Menu *menu, Font *font);
Font *menu_font(Menu *menu);
void menubar_set_font(Menubar *bar, Font *font);
Font *menubar_font(Menubar *bar);
uint32_t menubar_flags(Menubar *bar);

// Inherited values: the label ("-" without one), the fonts in use.
const char *menuitem_label(Menuitem *item);
Font *menuitem_font_in_use(Menuitem *item);
Font *menu_font_in_use(Menu *menu);
int menuitem_is_separator(Menuitem *item);
int menuitem_height(Menuitem *item);

// --- keys -----------------------------------------------------------------------

// Name of a shortcut key ("Page Up", "F5", ...), NULL for a key written as
// its own character. Shift and Ctrl bits are ignored.
const char *key_name(int key);
// "Ctrl+", "Shift+" when set, then the key's name or character, into buf;
// returns buf (empty for key 0).
char *menu_shortcut_text(int key, char buf[32]);
// Runs the action of the enabled item whose shortcut is key; 1 when one ran.
int menubar_shortcut(Menubar *bar, int key);
int menu_find_shortcut(Menu *menu, int key);

// --- geometry (bar coordinates for titles, window coordinates for boxes) --------

Rect menubar_title_rect(Menubar *bar, int i);
int menubar_title_at(Menubar *bar, int x, int y);
// The box of menu opened at p, kept inside area; *shortcut_width receives
// the shortcut column's width.
Rect menu_box(Menu *menu, Point p, Rect area, int *shortcut_width);
Rect menu_item_rect(Menu *menu, Rect box, int i);
int menu_item_y(Menu *menu, Rect box, int i);
int menu_item_at(Menu *menu, Rect box, int x, int y);

// --- drawing and the menu loop ----------------------------------------------------

void menubar_draw(Control *control, Graphics *gc);
int menubar_draw_title(Graphics *gc, Menu *menu, int x, int y, int w, int h, uint32_t flags, int highlighted);
void menu_draw_box(Graphics *gc, Menu *menu, Rect box, int shortcut_width);
int menuitem_draw(Graphics *gc, Rect box, Menuitem *item, Rect r, int shortcut_width, int highlighted);
void menubar_on_mouse_down(Control *control, int buttons, int x, int y);
void menubar_on_destroy(Control *control);
Menuitem *menu_pull_down(Window *window, Graphics *gc, Rect area, Menu *menu, Rect title, Region *region, int mask,
                         int *buttons, Point *p, int *phase);
