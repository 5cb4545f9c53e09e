// The control object: construction, the control tree, geometry, state,
// focus, content, drawing and hit testing (see control.h).
#include "toolkit/controls/control.h"

#include <cstring>
#include <vector>

#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/core/string.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/dialogs/tooltip.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/text/text.h"

namespace {

// Opaque white: transparency byte 0, red, green and blue 255.
constexpr Colour WHITE = 0xFFFFFF00u;

// Runs a list of the control: entry 0, 1, ..., re-reading the list after
// every call since a handler may append to it.
template <typename F, typename... A>
void run_list(Control *control, Handler *Control::*list, A... args) {
  // The count is read from the current list on each pass, so a handler appended during the run is
  // called in the same run.
  for (int i = 0;; i++) {
    Handler *entries = control->*list;
    if (i >= handlers_count(entries)) break;
    // Entries are stored as the generic Handler type and cast back to F. F must match the type the
    // list was registered with through control_on_name.
    reinterpret_cast<F>(entries[i])(control, args...);
  }
}

void run_plain(Control *control, Handler *Control::*list) { run_list<ControlHandler>(control, list); }

// A clear background gets no fill. It also does not by itself make the control a target for
// controls_hit.
int is_opaque(Control *control) { return !colour_is_clear(control->background); }

int window_shown(Window *window) { return window && (window->state & WINDOW_STATE_SHOWN); }

// A hidden control takes no part in the layout, so hiding or changing one needs no layout pass
// here.
void lay_out(Control *control) {
  if (control->window && (control->flags & CONTROL_SHOWN)) window_layout(control->window, 1);
}

// Asks for a repaint of the control's area through the native update
// region, so that whatever the control uncovers or newly covers is painted
// after the current event (never in the middle of a layout pass).
void invalidate_area(Control *control) {
  Window *window = control->window;
  if (!window_shown(window) || !window->platform || !window->platform->hwnd) return;
  RECT r{control->abs_x, control->abs_y, control->abs_x + control->width, control->abs_y + control->height};
  // FALSE asks for no background erase; the control is repainted over the area.
  InvalidateRect(window->platform->hwnd, &r, FALSE);
}

// 1 when ancestor is the control itself or one of its ancestors.
int is_within(Control *control, Control *ancestor) {
  for (Control *c = control; c; c = c->parent)
    if (c == ancestor) return 1;
  return 0;
}

// A window keeps no focus or pressed reference into a control that leaves
// the tree: the reference would outlive the control.
void forget_references(Window *window, Control *control) {
  // Clears the window's focus or pressed pointer when it is this control or any descendant of it.
  if (!window) return;
  if (window->focus && is_within(window->focus, control)) window->focus = nullptr;
  if (window->pressed && is_within(window->pressed, control)) window->pressed = nullptr;
}

// Inserts at index 0 of a list, shifting the entries back.
int list_insert_front(Control ***list, int *count, Control *control) {
  // Grows the array by one and shifts the old entries back. For example, [a, b] becomes [c, a, b].
  // When app_realloc fails, the list and count are left unchanged.
  Control **grown = static_cast<Control **>(app_realloc(*list, static_cast<int>((*count + 1) * sizeof(Control *))));
  if (!grown) return 0;
  memmove(grown + 1, grown, static_cast<size_t>(*count) * sizeof(Control *));
  grown[0] = control;
  *list = grown;
  (*count)++;
  return 1;
}

// The list a control sits in: its parent's children or its window's list.
int own_list(Control *control, Control ***list, int **count) {
  if (control->parent) {
    *list = control->parent->children;
    *count = &control->parent->child_count;
    return 1;
  }
  if (control->window) {
    *list = control->window->controls;
    *count = &control->window->control_count;
    return 1;
  }
  return 0;
}

// A top-level control that has a window but has been taken out of the window's list gives 0.
int in_window_list(Control *control) {
  Window *w = control->window;
  return w && !control->parent && list_index(w->controls, w->control_count, control) >= 0;
}

// A zero-filled control record at (x, y), shown, enabled and opaque white,
// not yet in any list; NULL when memory runs out.
Control *allocate_control(Window *window, int x, int y, int width, int height) {
  Control *c = static_cast<Control *>(app_calloc(sizeof(Control)));
  if (!c) return nullptr;
  c->x = x;
  c->y = y;
  c->width = width;
  c->height = height;
  c->flags = CONTROL_SHOWN | CONTROL_ENABLED;
  // Auto-size is chosen only when both width and height are -1.
  if (width == -1 && height == -1) c->flags |= CONTROL_AUTO_SIZE;
  c->background = WHITE;
  c->window = window;
  return c;
}

// Frees all twelve handler lists and leaves each one NULL.
void free_lists(Control *c) {
  Handler *Control::*lists[] = {&Control::resized,    &Control::redraw,     &Control::mouse_down, &Control::mouse_up,
                                &Control::mouse_drag, &Control::mouse_move, &Control::char_key,   &Control::special_key,
                                &Control::action,     &Control::changed,    &Control::focus,      &Control::destroy};
  for (auto list : lists) {
    handlers_free(c->*list);
    c->*list = nullptr;
  }
}

// Tells a control that it gained or lost the focus.
void tell_focus(Control *control) {
  // When the control has focus handlers, they run instead of the refresh. A kind with a focus
  // handler must therefore redraw its focus mark itself.
  if (control->focus)
    run_plain(control, &Control::focus);
  else
    control_refresh(control);
}

// Sets or clears a state bit; refreshes only when it changed.
void set_bit(Control *control, uint32_t bit, int on) {
  // Arming and disarming bypass this on purpose, since the armed bit is not drawn.
  uint32_t before = control->flags;
  if (on)
    control->flags |= bit;
  else
    control->flags &= ~bit;
  if (before != control->flags) control_refresh(control);
}

// The background is filled only when fill is set and the background is opaque. Colour and line
// width are reset before the redraw list, so every control's handlers start from black and a width
// of 1.
void draw_one(Control *control, Graphics *gc, int fill) {
  if (fill && is_opaque(control)) {
    gc_set_colour(gc, control->background);
    gc->fill(gc, 0, 0, control->width, control->height);
  }
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc_set_line_width(gc, 1);
  run_list<ControlRedrawHandler>(control, &Control::redraw, gc);
}

}  // namespace

// --- construction and destruction ---------------------------------------------------

Control *control_new(Window *window, int x, int y, int width, int height) {
  // The control is linked into the window list before it is returned. If the list cannot grow, the
  // record is freed and NULL comes back.
  if (!window) return nullptr;
  Control *c = allocate_control(window, x, y, width, height);
  if (!c) return nullptr;
  if (!window_add_control(window, c)) {
    app_free(c);
    return nullptr;
  }
  return c;
}

Control *control_new_child(Control *parent, int x, int y, int width, int height) {
  if (!parent) return nullptr;
  Control *c = allocate_control(parent->window, x, y, width, height);
  if (!c) return nullptr;
  if (!control_add_child(parent, c)) {
    app_free(c);
    return nullptr;
  }
  return c;
}

// The destroy handlers run while the subtree is still whole. Then the children are freed from the
// back. The index is checked again on each pass, because freeing a child detaches it and a handler
// may remove further children.
void control_free(Control *control) {
  if (!control) return;
  Window *window = control->window;
  if (window) {
    // A queued deletion of this control must not free it a second time.
    App *app = window->app;
    for (int i = 0; i < app->dead_control_count; i++)
      if (app->dead_controls[i] == control) app->dead_controls[i] = nullptr;
  }
  // One layout at the end instead of one per detached descendant, and no
  // resized handler of an ancestor runs while the subtree is half freed.
  int hold = window && !(window->state & WINDOW_STATE_LAYOUT);
  if (hold) window->state |= WINDOW_STATE_LAYOUT;
  run_plain(control, &Control::destroy);
  for (int i = control->child_count - 1; i >= 0; i--)
    if (i < control->child_count) control_free(control->children[i]);
  int detached = control_detach(control);
  if (hold) {
    window->state &= ~WINDOW_STATE_LAYOUT;
    // Only a control that was actually in a list triggers the single deferred layout.
    if (detached) window_layout(window, 1);
  }
  region_free(control->region);
  string_free(control->text);
  // Removes the control's entry from the App's tooltip, so the tooltip keeps no pointer to the
  // freed record.
  if (control->flags & TIP_MODES) control_set_tooltip(control, 0, nullptr);
  app_free(control->children);
  free_lists(control);
  app_free(control);
}

// While the App is running its deferred deletions, or when the control has no window, the control
// is freed at once. Otherwise its area is invalidated while it is still placed, it is detached so
// it vanishes at once, and it is queued once. A duplicate request finds it in the queue and
// returns. The record stays readable until the queued deletions run.
void control_delete(Control *control) {
  if (!control) return;
  Window *window = control->window;
  if (!window || window->app->deleting) {
    control_free(control);
    return;
  }
  App *app = window->app;
  if (control->flags & CONTROL_SHOWN) invalidate_area(control);
  control_detach(control);
  for (int i = 0; i < app->dead_control_count; i++)
    if (app->dead_controls[i] == control) return;
  app_defer_control(app, control);
}

// --- tree ----------------------------------------------------------------------------

int control_insert(Control *control, Window *window, Control *parent) {
  // A control sits in one list only.
  if (control->parent || in_window_list(control)) control_detach(control);
  // Without a parent the control goes to the front of the window's own list. The caller must give
  // the parent's window when a parent is given.
  Control ***list = parent ? &parent->children : &window->controls;
  int *count = parent ? &parent->child_count : &window->control_count;
  if (!list_insert_front(list, count, control)) return 0;
  control->parent = parent;
  // Moving a control to another window moves its whole subtree.
  if (control->window != window) control_set_window(window, control);
  lay_out(control);
  return 1;
}

int control_add_child(Control *parent, Control *child) { return control_insert(child, parent->window, parent); }

void control_set_window(Window *window, Control *control) {
  control->window = window;
  for (int i = 0; i < control->child_count; i++) control_set_window(window, control->children[i]);
}

// Gives 0 when the control is not in that list. References are cleared before removal. The layout
// runs whether or not the control was shown.
int control_take_out(Control *control, Window *window, Control *parent) {
  Control ***list = parent ? &parent->children : &window->controls;
  int *count = parent ? &parent->child_count : &window->control_count;
  int i = list_index(*list, *count, control);
  if (i < 0) return 0;
  forget_references(window, control);
  list_remove_at(count, list, i);
  control->parent = nullptr;
  if (window) window_layout(window, 1);
  return 1;
}

int control_remove_child(Control *parent, Control *child) { return control_take_out(child, parent->window, parent); }

// A child leaves its parent's list; a top-level control leaves its window's list; a control in
// neither gives 0.
int control_detach(Control *control) {
  if (control->parent) return control_remove_child(control->parent, control);
  if (control->window) return window_remove_control(control->window, control);
  return 0;
}

// Shifts entries 0 to i-1 back by one, so the count and array stay the same. For example, raising
// c in [a, b, c] (i = 2) gives [c, a, b], and c becomes front-most.
int control_raise(Control *control) {
  Control **list;
  int *count;
  if (!own_list(control, &list, &count)) return 0;
  int i = list_index(list, *count, control);
  if (i < 0) return 0;
  memmove(list + 1, list, static_cast<size_t>(i) * sizeof(Control *));
  list[0] = control;
  lay_out(control);
  invalidate_area(control);
  return 1;
}

// Shifts the entries after i forward by one. For example, lowering a in [a, b, c] gives [b, c, a].
int control_lower(Control *control) {
  Control **list;
  int *count;
  if (!own_list(control, &list, &count)) return 0;
  int i = list_index(list, *count, control);
  if (i < 0) return 0;
  memmove(list + i, list + i + 1, static_cast<size_t>(*count - i - 1) * sizeof(Control *));
  list[*count - 1] = control;
  lay_out(control);
  invalidate_area(control);
  return 1;
}

// --- geometry --------------------------------------------------------------------------

namespace {

// Stores the new area; a shown control is laid out, its old and new areas
// repainted, and its resized list run.
void change_area(Control *control, Rect area, int position, int size) {
  // The old area is invalidated before the change and the new one after the layout, so both what
  // the control leaves and what it covers are repainted. A hidden control only stores the values.
  if (control->flags & CONTROL_SHOWN) invalidate_area(control);
  if (position) {
    control->x = area.x;
    control->y = area.y;
  }
  if (size) {
    control->width = area.w;
    control->height = area.h;
  }
  if (!(control->flags & CONTROL_SHOWN)) return;
  if (control->window) window_layout(control->window, 1);
  invalidate_area(control);
  run_plain(control, &Control::resized);
}

}  // namespace

void control_move(Control *control, Rect area) { change_area(control, area, 1, 0); }
void control_resize(Control *control, Rect area) { change_area(control, area, 0, 1); }
void control_set_area(Control *control, Rect area) { change_area(control, area, 1, 1); }

// The layout gives a control its size through here.
void control_set_size(Control *control, int width, int height) {
  // Unlike control_resize, this starts no layout and no repaint. It only stores the size and runs
  // the resized list, and it does nothing when the size is unchanged.
  if (control->width == width && control->height == height) return;
  control->width = width;
  control->height = height;
  run_plain(control, &Control::resized);
}

Rect control_local_rect(Control *control) { return Rect{0, 0, control->width, control->height}; }

// Nothing is stored when the control has neither a parent nor a window. Otherwise bits 8 to 15 are
// replaced and the other flags kept.
void control_set_layout(Control *control, uint32_t flags) {
  int parent_w, parent_h;
  if (control->parent) {
    parent_w = control->parent->width;
    parent_h = control->parent->height;
  } else if (control->window) {
    parent_w = control->window->w;
    parent_h = control->window->h;
  } else {
    return;
  }
  control->flags = (control->flags & ~0xFF00u) | flags;
  // Gaps are measured from the parent's size now. For example, x 300 and width 80 in a parent 400
  // wide give gap_right -20.
  if (flags & LAYOUT_RIGHT) control->gap_right = control->x + control->width - parent_w;
  if (flags & LAYOUT_BOTTOM) control->gap_bottom = control->y + control->height - parent_h;
  lay_out(control);
}

// Turning auto-size off keeps the current size.
void control_set_auto_size(Control *control, int on) {
  if (!on) {
    control->flags &= ~CONTROL_AUTO_SIZE;
    return;
  }
  control->flags |= CONTROL_AUTO_SIZE;
  if (control_natural_size(control)) lay_out(control);
}

void control_set_margins(Control *control, int margin, int spacing) {
  control->margin = margin;
  control->spacing = spacing;
  if (control->flags & CONTROL_AUTO_SIZE) control_natural_size(control);
  lay_out(control);
}

// Starts from the base in natural.x and natural.y plus the margin on both sides. Text adds 16
// across, its unwrapped extent at a 9999-pixel limit, and half the font size down; an image adds
// its own size. For example, margin 2, base 0, text 40 by 12 and font size 12 give 60 by 22.
int control_natural_size(Control *control) {
  if (!control->text && !control->image) return 0;
  int w = control->natural.x + 2 * control->margin;
  int h = control->natural.y + 2 * control->margin;
  if (control->text) {
    Font *font = control->font;
    if (!font) font = font_default_borrowed(control->window ? control->window->app : nullptr);
    int length = static_cast<int>(strlen(control->text));
    w += 16;
    if (font) {
      w += text_wrapped_width(font, 9999, control->text, length);
      h += text_wrapped_height(font, 9999, control->text, length) + font_size(font) / 2;
    }
  }
  if (control->image) {
    w += control->image->width;
    h += control->image->height;
  }
  control->natural.w = w;
  control->natural.h = h;
  // The result lands in natural.w and natural.h. It gives 1 only when it differs from the current
  // size, which callers use to decide on a resize or layout.
  return (w != control->width || h != control->height) ? 1 : 0;
}

// Adds the x and y of each control up the parent chain to the window's position, then compares the
// result with the pointer position.
int control_under_pointer(Control *control) {
  if (!control->window) return 0;
  int x = control->window->x, y = control->window->y;
  for (Control *c = control; c; c = c->parent) {
    x += c->x;
    y += c->y;
  }
  return point_in_rect(pointer_position(), Rect{x, y, control->width, control->height});
}

// --- visibility and state -------------------------------------------------------------

int control_is_shown(Control *control) { return (control->flags & CONTROL_SHOWN) ? 1 : 0; }

// The layout runs before the area is invalidated, so the repaint covers where the control now
// lies.
void control_show(Control *control) {
  if (control->flags & CONTROL_SHOWN) return;
  control->flags |= CONTROL_SHOWN;
  if (control->window) window_layout(control->window, 1);
  invalidate_area(control);
}

void control_hide(Control *control) {
  if (!(control->flags & CONTROL_SHOWN)) return;
  control->flags &= ~CONTROL_SHOWN;
  if (control->window) window_layout(control->window, 1);
  invalidate_area(control);
}

int control_is_enabled(Control *control) { return (control->flags & CONTROL_ENABLED) ? 1 : 0; }
void control_enable(Control *control) { set_bit(control, CONTROL_ENABLED, 1); }
void control_disable(Control *control) { set_bit(control, CONTROL_ENABLED, 0); }
int control_is_marked(Control *control) { return (control->flags & CONTROL_MARKED) ? 1 : 0; }
void control_mark(Control *control) { set_bit(control, CONTROL_MARKED, 1); }
void control_unmark(Control *control) { set_bit(control, CONTROL_MARKED, 0); }
int control_is_pressed(Control *control) { return (control->flags & CONTROL_PRESSED) ? 1 : 0; }
void control_press(Control *control) { set_bit(control, CONTROL_PRESSED, 1); }
void control_release(Control *control) { set_bit(control, CONTROL_PRESSED, 0); }
int control_is_armed(Control *control) { return (control->flags & CONTROL_ARMED) ? 1 : 0; }
// Arming changes nothing on screen, so there is no refresh.
void control_arm(Control *control) { control->flags |= CONTROL_ARMED; }
void control_disarm(Control *control) { control->flags &= ~CONTROL_ARMED; }

int control_has_focus(Control *control) { return control->window && control->window->focus == control ? 1 : 0; }

// window->focus changes before either control is told, so the previous control already reports no
// focus when it redraws.
void control_set_focus(Control *control) {
  Window *window = control->window;
  if (!window || window->focus == control) return;
  Control *previous = window->focus;
  window->focus = control;
  if (previous) tell_focus(previous);
  tell_focus(control);
}

// Both steps redraw at once, with a 150 ms sleep between them that blocks the caller.
void control_flash(Control *control) {
  control_press(control);
  app_sleep(control->window ? control->window->app : nullptr, 150);
  control_release(control);
}

// A disabled control runs no action, whatever calls this.
void control_fire_action(Control *control) {
  if (control->flags & CONTROL_ENABLED) run_plain(control, &Control::action);
}

// Only sets the window's pass_on flag. Whatever reads that flag decides where the event goes.
void control_pass_event(Control *control) {
  if (control->window) control->window->pass_on = 1;
}

// --- content -----------------------------------------------------------------------------

void control_set_text(Control *control, const char *text) {
  // Copy first: the new text may be the old copy or a part of it.
  char *copy = string_copy(text);
  string_free(control->text);
  control->text = copy;
  control_content_changed(control);
}

const char *control_text(Control *control) { return control->text; }

// Runs the changed list and repaints, but never the action list.
void control_set_value(Control *control, int value) {
  control->value = value;
  control_content_changed(control);
}

int control_value(Control *control) { return control->value; }

void control_set_image(Control *control, Image *image) {
  control->image = image;
  control_content_changed(control);
}

Image *control_image(Control *control) { return control->image; }

void control_set_font(Control *control, Font *font) {
  control->font = font;
  control_content_changed(control);
}

Font *control_font(Control *control) { return control->font; }

// The changed handlers run first. An auto-sized control whose natural size differs is then resized
// (its size only: natural.x and natural.y are not used as a position). The repaint goes to the
// first ancestor that is not auto-sized, or to the whole window when every ancestor is.
void control_content_changed(Control *control) {
  run_plain(control, &Control::changed);
  if ((control->flags & CONTROL_AUTO_SIZE) && control_natural_size(control)) {
    control_resize(control, control->natural);
    Control *ancestor = control->parent;
    while (ancestor && (ancestor->flags & CONTROL_AUTO_SIZE)) ancestor = ancestor->parent;
    if (ancestor)
      control_refresh(ancestor);
    else if (control->window)
      window_refresh(control->window);
    return;
  }
  control_refresh(control);
}

void control_set_background(Control *control, Colour colour) {
  // Opacity decides hit testing and which controls cover others, so a change between clear and
  // opaque reruns the window layout before the refresh.
  int opacity_changed = colour_is_clear(control->background) != colour_is_clear(colour);
  control->background = colour;
  if (!(control->flags & CONTROL_SHOWN)) return;
  if (opacity_changed && control->window) {
    window_layout(control->window, 0);
    // Becoming transparent uncovers what lies behind.
    if (colour_is_clear(colour)) invalidate_area(control);
  }
  control_refresh(control);
}

Colour control_background(Control *control) { return control->background; }

void control_set_foreground(Control *control, Colour colour) {
  control->foreground = colour;
  control_refresh(control);
}

Colour control_foreground(Control *control) { return control->foreground; }
void control_set_data(Control *control, intptr_t data) { control->user_data = data; }
intptr_t control_data(Control *control) { return control->user_data; }

void control_set_cursor(Control *control, Cursor *cursor) {
  control->cursor = cursor;
  // The window cursor changes now only when the pointer is already over the control.
  if (control_under_pointer(control)) window_override_cursor(control->window, cursor);
}

Cursor *control_cursor(Control *control) { return control->cursor; }

// Mode 0 clears the tip. Otherwise the mode is cut to the tip bits and must be exactly one of
// them. The App's tooltip record is made on first use. The control's mode bits change only when
// the tooltip call succeeds.
int control_set_tooltip(Control *control, uint32_t mode, const void *tip) {
  if (!control) return 0;
  App *app = control->window ? control->window->app : nullptr;
  uint32_t old = control->flags & TIP_MODES;
  if (mode == 0) {
    if (old && app && app->tooltip) tooltip_remove(app->tooltip, control);
    control->flags &= ~TIP_MODES;
    return 1;
  }
  mode &= TIP_MODES;
  if (mode != TIP_TEXT && mode != TIP_FUNCTION) return 0;
  if (!app) return 0;
  if (!app->tooltip) {
    app->tooltip = static_cast<Tooltip *>(app_calloc(sizeof(Tooltip)));
    if (!app->tooltip) return 0;
    app->tooltip->app = app;
  }
  Tooltip *tooltip = app->tooltip;
  int ok = 1;
  if (old) {
    if (tip)
      ok = tooltip_set(tooltip, control, mode, tip);
    else
      tooltip_remove(tooltip, control);
  } else if (tip) {
    ok = tooltip_add(tooltip, control, mode, tip);
  }
  if (!ok) return 0;
  control->flags = (control->flags & ~TIP_MODES) | mode;
  return 1;
}

// --- handler registration ---------------------------------------------------------------

#define CONTROL_ON(name, type)                                        \
  void control_on_##name(Control *control, type handler) {            \
    handlers_add(&control->name, reinterpret_cast<Handler>(handler)); \
  }
// Each line defines control_on_name, which appends the handler to the matching list.
CONTROL_ON(resized, ControlHandler)
CONTROL_ON(redraw, ControlRedrawHandler)
CONTROL_ON(mouse_down, ControlMouseHandler)
CONTROL_ON(mouse_up, ControlMouseHandler)
CONTROL_ON(mouse_drag, ControlMouseHandler)
CONTROL_ON(mouse_move, ControlMouseHandler)
CONTROL_ON(char_key, ControlKeyHandler)
CONTROL_ON(special_key, ControlKeyHandler)
CONTROL_ON(action, ControlHandler)
CONTROL_ON(changed, ControlHandler)
CONTROL_ON(focus, ControlHandler)
CONTROL_ON(destroy, ControlHandler)
#undef CONTROL_ON

// --- drawing and hit testing ----------------------------------------------------------------

void controls_draw(Graphics *gc, int count, Control **list, int fill) {
  // A redraw handler may change the list (deleting a control): walk a copy.
  std::vector<Control *> controls(list, list + count);
  // Walks from the last index to index 0, so the front-most control is painted last and ends on
  // top. Children are painted after their parent, each with its origin at its window-relative
  // corner and its clip reset.
  for (int i = count - 1; i >= 0; i--) {
    Control *c = controls[i];
    if (!(c->flags & CONTROL_SHOWN)) continue;
    gc->control = c;
    gc->origin_x = c->abs_x;
    gc->origin_y = c->abs_y;
    gc->area = Rect{0, 0, c->width, c->height};
    gc_clip(gc, nullptr);
    draw_one(c, gc, fill);
    controls_draw(gc, c->child_count, c->children, fill);
  }
}

namespace {

// Paints at once rather than through the native update region. Refresh fills opaque backgrounds;
// redraw leaves the pixels under the handlers as they are.
void draw_now(Control *control, int fill) {
  if (!(control->flags & CONTROL_SHOWN) || !window_shown(control->window)) return;
  Graphics *gc = gc_on_control(control);
  if (!gc) return;
  draw_one(control, gc, fill);
  controls_draw(gc, control->child_count, control->children, fill);
  gc_free(gc);
}

}  // namespace

void control_refresh(Control *control) { draw_now(control, 1); }
void control_redraw(Control *control) { draw_now(control, 0); }

// Runs only this control's own redraw list under the clip, with no background fill and no
// children.
void control_draw_area(Control *control, int x, int y, int width, int height) {
  Graphics *gc = gc_on_control(control);
  if (!gc) return;
  gc_clip_rect(gc, x, y, width, height);
  run_list<ControlRedrawHandler>(control, &Control::redraw, gc);
  gc_free(gc);
}

// Searches front to back, and a hit child wins over its parent. A control with no mouse handlers
// and a clear background lets the point through to the controls behind it.
Control *controls_hit(int count, Control **controls, int x, int y) {
  for (int i = 0; i < count; i++) {
    Control *c = controls[i];
    if (!(c->flags & CONTROL_SHOWN)) continue;
    if (!point_in_rect(Point{x, y}, Rect{c->abs_x, c->abs_y, c->width, c->height})) continue;
    if (c->child_count > 0)
      if (Control *inner = controls_hit(c->child_count, c->children, x, y)) return inner;
    if (c->mouse_down || c->mouse_up || c->mouse_drag || c->mouse_move || is_opaque(c)) return c;
  }
  return nullptr;
}

// --- keyboard focus traversal -----------------------------------------------------------------

Control *control_find_focusable(Control **controls, int index, int end, int step) {
  // Starts one step past index and stops before end. Hidden or disabled controls are skipped along
  // with their subtrees. A container without a tab stop is searched inside in the same direction.
  for (int j = index + step; j != end; j += step) {
    Control *c = controls[j];
    if (!(c->flags & CONTROL_SHOWN) || !(c->flags & CONTROL_ENABLED)) continue;
    if (c->flags & CONTROL_TAB_STOP) return c;
    if (c->child_count > 0) {
      int start = step > 0 ? -1 : c->child_count;
      int stop = step > 0 ? c->child_count : -1;
      if (Control *inner = control_find_focusable(c->children, start, stop, step)) return inner;
    }
  }
  return nullptr;
}

// Always returns 2. Ctrl starts one level out, from the parent. When a level holds nothing
// further, the search climbs to the parent's level; only the window's list wraps. For example,
// with the window list [c, b, a] (a made first) and the focus on a at index 2, Tab finds b at
// index 1.
int control_focus_next(Control *control, int key) {
  Window *window = control->window;
  if (!window) return 2;
  // New controls go to the front (index 0), so Tab walks towards index 0
  // (the order of making) and Shift+Tab away from it.
  int step = (key & KEY_SHIFT) ? 1 : -1;
  Control *current = control, *parent = control->parent;
  if ((key & KEY_CTRL) && parent) {
    current = parent;
    parent = parent->parent;
  }
  for (;;) {
    Control **list = parent ? parent->children : window->controls;
    int count = parent ? parent->child_count : window->control_count;
    int i = list_index(list, count, current);
    if (i < 0) return 2;
    if (Control *found = control_find_focusable(list, i, step > 0 ? count : -1, step)) {
      control_set_focus(found);
      return 2;
    }
    if (!parent) {
      // Wrap around: from the far end up to and including current itself.
      if (Control *found = control_find_focusable(list, step > 0 ? -1 : count, i + step, step))
        control_set_focus(found);
      return 2;
    }
    current = parent;
    parent = parent->parent;
  }
}
