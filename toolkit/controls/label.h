// Label: a transparent control that draws its text wrapped into its area
// with the alignment flags of text_draw_in_rect (text.h) kept as its value.
// The application changes the text with control_set_text and the alignment
// with control_set_value. No kind data.
#pragma once

#include "toolkit/controls/control.h"

Control *label_new(Window *window, int x, int y, int width, int height, const char *text, int align);
Control *label_new_child(Control *parent, int x, int y, int width, int height, const char *text, int align);
// Makes a plain control a label (the area arguments are not used); the
// control, or NULL for NULL.
Control *label_init(Control *control, int x, int y, int width, int height, const char *text, int align);

void label_redraw(Control *control, Graphics *gc);
// Repaints the window behind the label at once, so no trace of an old text
// stays.
void label_on_changed(Control *control);
