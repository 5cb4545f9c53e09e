// Push button (see button.h).
#include "toolkit/controls/button.h"

#include <cstring>

#include "toolkit/core/event.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"

namespace {

// Every handler of the kind returns at once on this test, so a disabled button ignores mouse and
// key input and draws its caption and frame in grey.
int enabled(Control *control) { return (control->flags & CONTROL_ENABLED) != 0; }

// Tests against the rectangle from 0, 0 to width by height, so x and y must be relative to the
// button's own corner.
int inside(Control *control, int x, int y) { return point_in_rect(Point{x, y}, control_local_rect(control)); }

}  // namespace

Control *button_new(Window *window, int x, int y, int width, int height, const char *text, ControlHandler action) {
  return button_init(control_new(window, x, y, width, height), x, y, width, height, text, action);
}

Control *button_new_child(Control *parent, int x, int y, int width, int height, const char *text,
                          ControlHandler action) {
  return button_init(control_new_child(parent, x, y, width, height), x, y, width, height, text, action);
}

// The text is set before the handlers are added. control_set_text goes through
// control_content_changed, so a button made with width and height -1 (auto-size) is resized to its
// natural size here.
Control *button_init(Control *control, int, int, int, int, const char *text, ControlHandler action) {
  if (!control) return nullptr;
  control_set_text(control, text);
  control_on_redraw(control, button_redraw);
  control_on_mouse_down(control, button_on_down);
  control_on_mouse_drag(control, button_on_drag);
  control_on_mouse_up(control, button_on_up);
  control_on_char_key(control, button_on_char);
  if (action) control_on_action(control, action);
  control_set_background(control, colour_face());
  control_show(control);
  return control;
}

// The caption is drawn first and the frame over it, so text that reaches the border is covered.
// The caption box is inset by 3 and moves one pixel right and down while pressed: an 80 by 24
// button draws into 3, 3, 74, 18, or 4, 4, 74, 18 when pressed.
void button_redraw(Control *control, Graphics *gc) {
  Rect r = control_local_rect(control);
  Colour colour = enabled(control) ? control->foreground : colour_rgb(128, 128, 128);
  Rect box = rect_inset(r, 3);
  if (control->flags & CONTROL_PRESSED) {
    box.x++;
    box.y++;
  }
  if (control->font)
    gc_set_font(gc, control->font);
  else
    gc_default_font(gc);
  gc_set_colour(gc, colour);
  // A button without a caption still gets its frame.
  if (control->text)
    text_draw_in_rect(gc, box.x, box.y, box.w, box.h, ALIGN_CENTRE | VALIGN_CENTRE, control->text,
                      static_cast<int>(strlen(control->text)));
  gc_set_colour(gc, colour);
  gc_draw_rect(gc, r.x, r.y, r.w, r.h);
  r = rect_inset(r, 1);
  // With the focus, a black rectangle sits inside the outer one and the 3-D frame moves in one
  // more pixel.
  if (control_has_focus(control)) {
    gc_set_colour(gc, colour_rgb(0, 0, 0));
    gc_draw_rect(gc, r.x, r.y, r.w, r.h);
    r = rect_inset(r, 1);
  }
  Colour white = colour_rgb(255, 255, 255), grey = colour_rgb(128, 128, 128);
  // Pressed swaps the light and dark edges, so the frame looks sunken.
  if (control->flags & CONTROL_PRESSED)
    gc_draw_frame(gc, r.x, r.y, r.w, r.h, grey, white);
  else
    gc_draw_frame(gc, r.x, r.y, r.w, r.h, white, grey);
}

// Arming records that the press began on this button. The drag and up handlers act only on an
// armed button, so a press that starts elsewhere and ends here fires nothing.
void button_on_down(Control *control, int, int, int) {
  if (!enabled(control)) return;
  control_arm(control);
  control_press(control);
}

void button_on_drag(Control *control, int buttons, int x, int y) {
  if (!enabled(control) || !control_is_armed(control)) return;
  // Pops out while the pointer is outside, back in when it returns.
  if (buttons && inside(control, x, y))
    control_press(control);
  else
    control_release(control);
}

// The action fires only once every mouse button is up and the pointer is inside. A release outside
// still disarms and pops the button out, but runs no action.
void button_on_up(Control *control, int buttons, int x, int y) {
  if (!enabled(control) || !control_is_armed(control) || buttons != 0) return;
  control_disarm(control);
  control_release(control);
  if (inside(control, x, y)) control_fire_action(control);
}

// Enter counts with or without Shift or Ctrl. The flash shows the button pressed for about 150 ms
// before the action runs. Any other key is marked to pass on to the window.
void button_on_char(Control *control, int key) {
  if (!enabled(control)) return;
  if ((key & ~(KEY_SHIFT | KEY_CTRL)) == KEY_ENTER) {
    control_flash(control);
    control_fire_action(control);
    return;
  }
  control_pass_event(control);
}
