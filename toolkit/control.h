// The toolkit's one widget record. Every element inside a window is a
// Control whose behaviour comes from its twelve handler lists and from the
// record its kind keeps in `data`. Controls form trees: a window holds its
// top-level controls, each control its children (index 0 front-most).
//
// This header holds the record and its flag bits; the control functions
// are declared here as they are built.
#pragma once

#include <cstdint>

#include "toolkit/handler.h"
#include "toolkit/types.h"

struct Window;
struct Region;
struct Image;
struct Font;
struct Cursor;

// State bits of `flags`.
constexpr uint32_t CONTROL_SHOWN = 0x1;
constexpr uint32_t CONTROL_ENABLED = 0x2;
constexpr uint32_t CONTROL_MARKED = 0x4;
constexpr uint32_t CONTROL_PRESSED = 0x8;
constexpr uint32_t CONTROL_ARMED = 0x10;
// Layout bits (bits 8 to 15).
constexpr uint32_t LAYOUT_LEFT = 0x100;
constexpr uint32_t LAYOUT_TOP = 0x200;
constexpr uint32_t LAYOUT_RIGHT = 0x400;
constexpr uint32_t LAYOUT_BOTTOM = 0x800;
constexpr uint32_t LAYOUT_FILL = 0xF00;
constexpr uint32_t LAYOUT_DOCK = 0x1000;
constexpr uint32_t LAYOUT_FLOW_ROWS = 0x2000;
constexpr uint32_t LAYOUT_FLOW_COLUMNS = 0x4000;
constexpr uint32_t CONTROL_AUTO_SIZE = 0x10000;
constexpr uint32_t CONTROL_TAB_STOP = 0x20000;
constexpr uint32_t CONTROL_OWN_LAYOUT = 0x40000;
// Tooltip modes kept by the tooltip code: a copied tip text, or a function
// that returns the tip.
constexpr uint32_t CONTROL_TIP_TEXT = 0x1000000;
constexpr uint32_t CONTROL_TIP_FUNCTION = 0x2000000;

struct Control {
  int x, y;          // corner relative to the parent (or the window's client area)
  int width, height; // -1 by -1 at construction asks for auto-size
  Rect natural;      // natural size; x and y are a base added to the computed size
  int margin;        // inner margin on every side
  int spacing;       // gap kept after the control when docked or flowed
  int gap_right;     // x + width - parent width, for LAYOUT_RIGHT
  int gap_bottom;    // y + height - parent height, for LAYOUT_BOTTOM
  int abs_x, abs_y;  // corner in window client coordinates
  Window *window;
  Control *parent;   // NULL for a top-level control
  int child_count;
  Control **children; // index 0 front-most; NULL when empty
  Colour background;  // bit 7 of the transparency byte set: transparent
  Colour foreground;
  uint32_t flags;
  Region *region;     // visible region in window client coordinates (owned)
  intptr_t user_data;
  char *text;         // owned UTF-8 copy, or NULL
  void *data;         // kind data
  int value;
  Image *image;       // not owned
  Font *font;         // not owned; NULL: the App's default font
  Cursor *cursor;     // not owned
  Handler *resized;
  Handler *redraw;
  Handler *mouse_down;
  Handler *mouse_up;
  Handler *mouse_drag;
  Handler *mouse_move;
  Handler *char_key;
  Handler *special_key;
  Handler *action;
  Handler *changed;
  Handler *focus;
  Handler *destroy;
};
