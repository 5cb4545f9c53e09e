// Label (see label.h).
#include "toolkit/controls/label.h"

#include <cstring>

#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"

// The area goes to control_new; label_init itself ignores it, so the label's place and size come
// from the control made here.
Control *label_new(Window *window, int x, int y, int width, int height, const char *text, int align) {
  return label_init(control_new(window, x, y, width, height), x, y, width, height, text, align);
}

Control *label_new_child(Control *parent, int x, int y, int width, int height, const char *text, int align) {
  return label_init(control_new_child(parent, x, y, width, height), x, y, width, height, text, align);
}

Control *label_init(Control *control, int, int, int, int, const char *text, int align) {
  if (!control) return nullptr;
  // Set before the changed handler joins: the first setting repaints
  // nothing behind the label.
  control_set_text(control, text);
  // The value holds the alignment flags that label_redraw hands to text_draw_in_rect.
  control_set_value(control, align);
  control_set_background(control, colour_argb(255, 255, 255, 255));
  control_on_redraw(control, label_redraw);
  control_on_changed(control, label_on_changed);
  control_show(control);
  return control;
}

void label_redraw(Control *control, Graphics *gc) {
  if (!control->text) return;
  // A disabled label draws in a fixed grey, whatever its foreground colour.
  gc_set_colour(gc, (control->flags & CONTROL_ENABLED) ? control->foreground : colour_rgb(128, 128, 128));
  if (control->font)
    gc_set_font(gc, control->font);
  else
    gc_default_font(gc);
  // Drawn from the control's own origin over its whole area, taking every byte of the text.
  text_draw_in_rect(gc, 0, 0, control->width, control->height, control->value, control->text,
                    static_cast<int>(strlen(control->text)));
}

void label_on_changed(Control *control) {
  // A label not yet in a window has nothing to repaint; the area is given in window coordinates.
  if (control->window)
    window_invalidate(control->window, control->abs_x, control->abs_y, control->width, control->height);
}
