// Drop-down choice (see choice.h).
#include "toolkit/controls/choice.h"

#include <cstring>

#include "toolkit/controls/popup.h"
#include "toolkit/core/app.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"

namespace {

// The choice whose menu is open: a click on it while the menu runs closes
// the menu (the click deactivates it) and must not open it again.
Control *open_choice = nullptr;

const char *const *items_of(Control *control) { return static_cast<const char *const *>(control->data); }

// The shown item, or NULL when the value lies outside the list.
const char *shown_item(Control *control) {
  int value = control->value;
  if (value < 0) return nullptr;
  int count = popup_count(items_of(control));
  return value < count ? items_of(control)[value] : nullptr;
}

// 1 while the control is still part of a window that still exists: the
// menu's loop may have deleted either (their records live on until the
// deferred deletions run).
int still_attached(Control *control) {
  Control *c = control;
  while (c->parent) {
    Control *parent = c->parent;
    int found = 0;
    for (int i = 0; i < parent->child_count && !found; i++) found = parent->children[i] == c;
    if (!found) return 0;
    c = parent;
  }
  Window *window = c->window;
  if (!window) return 0;
  int found = 0;
  for (int i = 0; i < window->control_count && !found; i++) found = window->controls[i] == c;
  if (!found) return 0;
  App *app = window->app;
  for (int i = 0; i < app->window_count; i++)
    if (app->windows[i] == window) return 1;
  return 0;
}

}  // namespace

Control *choice_new(Window *window, int x, int y, int width, int height, const char *const *items,
                    ControlHandler action) {
  return choice_init(control_new(window, x, y, width, height), x, y, width, height, items, action);
}

Control *choice_new_child(Control *parent, int x, int y, int width, int height, const char *const *items,
                          ControlHandler action) {
  return choice_init(control_new_child(parent, x, y, width, height), x, y, width, height, items, action);
}

Control *choice_init(Control *control, int, int, int, int, const char *const *items, ControlHandler action) {
  if (!control) return nullptr;
  control->data = const_cast<char **>(items);
  control->value = 0;
  control_on_redraw(control, choice_redraw);
  control_on_mouse_down(control, choice_on_down);
  if (action) control_on_action(control, action);
  control_set_background(control, colour_face());
  control_show(control);
  return control;
}

void choice_redraw(Control *control, Graphics *gc) {
  Rect r = control_local_rect(control);
  Colour colour = control_is_enabled(control) ? control->foreground : colour_rgb(128, 128, 128);
  Colour black = colour_rgb(0, 0, 0), white = colour_rgb(255, 255, 255), grey = colour_rgb(128, 128, 128);
  int pressed = control_is_pressed(control);

  Rect box = rect_inset(r, 3);
  if (pressed) {
    box.x++;
    box.y++;
  }
  if (control->font)
    gc_set_font(gc, control->font);
  else
    gc_default_font(gc);
  gc_set_colour(gc, colour);
  if (const char *text = shown_item(control))
    text_draw_in_rect(gc, box.x, box.y, box.w, box.h, ALIGN_LEFT | VALIGN_CENTRE, text, static_cast<int>(strlen(text)));

  // The arrow's area, cleared of any text that reached into it.
  gc_set_colour(gc, control->background);
  gc->fill(gc, r.x + r.w - 15, r.y + 3, 11, r.h - 6);
  Point p1{r.x + r.w - 5, r.y + r.h / 2 - 2};
  Point p2{p1.x - 7, p1.y};
  Point p3{p2.x + 3, p2.y + 4};
  Point triangle[3] = {p1, p2, p3};
  gc_set_colour(gc, black);
  gc_fill_polygon(gc, triangle, 3);

  gc_draw_rect(gc, r.x, r.y, r.w, r.h);
  r = rect_inset(r, 1);
  if (control_has_focus(control)) {
    gc_draw_rect(gc, r.x, r.y, r.w, r.h);
    r = rect_inset(r, 1);
  }
  if (pressed)
    gc_draw_frame(gc, r.x, r.y, r.w, r.h, grey, white);
  else
    gc_draw_frame(gc, r.x, r.y, r.w, r.h, white, grey);
}

void choice_on_down(Control *control, int buttons, int, int) {
  if (!control_is_enabled(control) || !control->window || control == open_choice) return;
  Window *window = control->window;
  Font *font = control->font ? control->font : font_default_borrowed(window->app);
  // A value outside the list opens the menu with no current item.
  int current = shown_item(control) ? control->value : -1;
  Control *outer = open_choice;
  open_choice = control;
  int v = popup_menu(window, font, items_of(control), current, buttons, control->abs_x + control->width / 2,
                     control->abs_y + control->height);
  open_choice = outer;
  if (v < 0 || !still_attached(control)) return;
  control_set_value(control, v);
  control_refresh(control);
  control_fire_action(control);
}
