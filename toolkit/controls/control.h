// toolkit/controls: the Control record, its layout and key composition, and every control.

// The toolkit's one widget record. Every element inside a window is a
// Control whose behaviour comes from its twelve handler lists and from the
// record its kind keeps in `data`. Controls form trees: a window holds its
// top-level controls, each control its children (index 0 front-most).
//
// Behaviour comes only from handler lists; a kind's constructor makes a
// plain control and its initialiser appends the kind's handlers and keeps
// the kind's record in `data`. Positions, sizes and visible regions follow
// from the layout flags (layout.h).
#pragma once

#include <cstdint>

#include "toolkit/core/handler.h"
#include "toolkit/core/types.h"

struct Graphics;

struct Window;
struct Region;
struct Image;
struct Font;
struct Cursor;

// State bits of `flags`.
constexpr uint32_t CONTROL_SHOWN = 0x1;
constexpr uint32_t CONTROL_ENABLED = 0x2;
// Marked: a bit for the control's owner; set and cleared by control_mark
// and control_unmark, read by no drawing or event code.
constexpr uint32_t CONTROL_MARKED = 0x4;
// Pressed: drawn pushed in (a button while the held pointer is over it).
// Not the window's `pressed` control, which is the one holding the mouse.
constexpr uint32_t CONTROL_PRESSED = 0x8;
// Armed: a press began on the control and the release of the last button
// is awaited; never drawn. A button is armed and pressed while held over
// it, armed and not pressed while the pointer is held outside it.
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
  int x, y;           // corner relative to the parent (or the window's client area)
  int width, height;  // -1 by -1 at construction asks for auto-size
  Rect natural;       // natural size; x and y are a base added to the computed size
  int margin;         // inner margin on every side
  int spacing;        // gap kept after the control when docked or flowed
  int gap_right;      // x + width - parent width, for LAYOUT_RIGHT
  int gap_bottom;     // y + height - parent height, for LAYOUT_BOTTOM
  int abs_x, abs_y;   // corner in window client coordinates
  Window *window;
  Control *parent;  // NULL for a top-level control
  int child_count;
  Control **children;  // index 0 front-most; NULL when empty
  Colour background;   // bit 7 of the transparency byte set: transparent
  Colour foreground;
  uint32_t flags;
  Region *region;  // visible region in window client coordinates (owned)
  intptr_t user_data;
  char *text;  // owned UTF-8 copy, or NULL
  void *data;  // kind data
  int value;
  Image *image;    // not owned
  Font *font;      // not owned; NULL: the App's default font
  Cursor *cursor;  // not owned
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

// Handler signatures of the twelve lists; return values are not used.
// resized, action, changed, focus, destroy: the control.
typedef void (*ControlHandler)(Control *control);
// redraw: draws the control; the context's origin is the control's corner
// and its clip the control's visible region.
typedef void (*ControlRedrawHandler)(Control *control, Graphics *gc);
// mouse lists: button bits and the position relative to the control's corner.
// A handler that does not consume the event calls control_pass_event.
typedef void (*ControlMouseHandler)(Control *control, int buttons, int x, int y);
// char_key, special_key: a toolkit key code (event.h). A handler that does
// not consume the key calls control_pass_event.
typedef void (*ControlKeyHandler)(Control *control, int key);

// --- construction and destruction ----------------------------------------------

// A shown, enabled control at the front of the window's list (of the
// parent's children); width and height -1 ask for auto-size. NULL when
// memory runs out.
Control *control_new(Window *window, int x, int y, int width, int height);
Control *control_new_child(Control *parent, int x, int y, int width, int height);
// Destroys at once: destroy list, children back to front, detach, then
// everything the control owns. The window is laid out once at the end.
void control_free(Control *control);
// The deletion to use inside handlers: detaches the control now and frees it
// after the current event (at once while deferred deletions run).
void control_delete(Control *control);

// --- tree ---------------------------------------------------------------------
// 1 on success, 0 when the array cannot change.

// Inserts the control at the front of its parent's children (parent NULL:
// of the window's top-level list), taking it out of any list it was in;
// window_add_control (window.h) and control_add_child are its two forms.
int control_insert(Control *control, Window *window, Control *parent);
int control_add_child(Control *parent, Control *child);
void control_set_window(Window *window, Control *control);
// Removing clears the window's focus and pressed references when they are
// the control or lie inside it. A removed control has no parent. 0 when the
// control is not in the list.
// control_take_out is both forms: the parent's children, or (parent NULL)
// the window's top-level list; window_remove_control is in window.h.
int control_take_out(Control *control, Window *window, Control *parent);
int control_remove_child(Control *parent, Control *child);
int control_detach(Control *control);
int control_raise(Control *control);
int control_lower(Control *control);

// --- geometry -------------------------------------------------------------------

// Change where the control sits in its parent: control_move takes only
// area's x and y, control_resize only its w and h, control_set_area all
// four. A hidden control only stores them. A shown one also has its old and
// new areas repainted after the current event (not at once), the window
// laid out again (full pass), and its resized list run, also after a move.
void control_move(Control *control, Rect area);
void control_resize(Control *control, Rect area);
void control_set_area(Control *control, Rect area);
Rect control_local_rect(Control *control);
// Stores a new size and runs the resized list; nothing when it is the same
// (the layout's way to size a control: no redraw, no layout).
void control_set_size(Control *control, int width, int height);
// Replaces the layout bits (8 to 15) and ORs the argument in; records the
// gaps to the parent's right and bottom edges for LAYOUT_RIGHT/BOTTOM.
void control_set_layout(Control *control, uint32_t flags);
void control_set_auto_size(Control *control, int on);
void control_set_margins(Control *control, int margin, int spacing);
// Computes the natural size from text and image; 1 when it differs from the
// current size.
int control_natural_size(Control *control);
int control_under_pointer(Control *control);

// --- visibility and state -------------------------------------------------------

int control_is_shown(Control *control);
void control_show(Control *control);
void control_hide(Control *control);
int control_is_enabled(Control *control);
void control_enable(Control *control);
void control_disable(Control *control);
// The state bits above: test (0 or 1); set or clear, redrawing the control
// at once (control_refresh) only when the bit changed. The armed bit is set
// and cleared without drawing.
int control_is_marked(Control *control);
void control_mark(Control *control);
void control_unmark(Control *control);
int control_is_pressed(Control *control);
void control_press(Control *control);
void control_release(Control *control);
int control_is_armed(Control *control);
void control_arm(Control *control);
void control_disarm(Control *control);
int control_has_focus(Control *control);
void control_set_focus(Control *control);
// Pressed for 150 ms, then released.
void control_flash(Control *control);
// Runs the action list of an enabled control.
void control_fire_action(Control *control);
// Hands the event being delivered on to the next ancestor (or the window).
void control_pass_event(Control *control);

// --- content --------------------------------------------------------------------

void control_set_text(Control *control, const char *text);
const char *control_text(Control *control);
void control_set_value(Control *control, int value);
int control_value(Control *control);
void control_set_image(Control *control, Image *image);
Image *control_image(Control *control);
void control_set_font(Control *control, Font *font);
Font *control_font(Control *control);
// Runs the changed list, then resizes an auto-size control or refreshes it.
void control_content_changed(Control *control);

void control_set_background(Control *control, Colour colour);
Colour control_background(Control *control);
void control_set_foreground(Control *control, Colour colour);
Colour control_foreground(Control *control);
void control_set_data(Control *control, intptr_t data);
intptr_t control_data(Control *control);
void control_set_cursor(Control *control, Cursor *cursor);
Cursor *control_cursor(Control *control);

// --- handler registration -------------------------------------------------------

void control_on_resized(Control *control, ControlHandler handler);
void control_on_redraw(Control *control, ControlRedrawHandler handler);
void control_on_mouse_down(Control *control, ControlMouseHandler handler);
void control_on_mouse_up(Control *control, ControlMouseHandler handler);
void control_on_mouse_drag(Control *control, ControlMouseHandler handler);
void control_on_mouse_move(Control *control, ControlMouseHandler handler);
void control_on_char_key(Control *control, ControlKeyHandler handler);
void control_on_special_key(Control *control, ControlKeyHandler handler);
void control_on_action(Control *control, ControlHandler handler);
void control_on_changed(Control *control, ControlHandler handler);
void control_on_focus(Control *control, ControlHandler handler);
void control_on_destroy(Control *control, ControlHandler handler);

// --- drawing and hit testing ------------------------------------------------------

// Draws the shown controls of a list back to front on gc (moved to each
// control in turn); fill non-zero fills opaque backgrounds first.
void controls_draw(Graphics *gc, int count, Control **controls, int fill);
// Immediate drawing outside a paint, for a shown control of a shown window:
// refresh fills the background first, redraw does not.
void control_refresh(Control *control);
void control_redraw(Control *control);
// Runs the redraw list clipped to a rectangle of the control.
void control_draw_area(Control *control, int x, int y, int width, int height);
// The front-most shown control under a point (window client coordinates)
// that has a mouse list or an opaque background; NULL for none.
Control *controls_hit(int count, Control **controls, int x, int y);

// --- keyboard focus traversal -------------------------------------------------------

// Moves the focus for a Tab press (KEY_SHIFT: forwards in the list, which is
// backwards in creation order; KEY_CTRL: leave the container first); 2.
int control_focus_next(Control *control, int key);
// The next control from index + step towards end (excluded) that is shown,
// enabled and a tab stop, searching inside shown, enabled containers.
Control *control_find_focusable(Control **controls, int index, int end, int step);
