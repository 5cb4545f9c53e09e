// Drawing slots of window, paint and control contexts (GDI on the window's
// device context). The copy helpers they share with the bitmap back end
// are in gc_copy.h, the text in gc_device.h, the line clipper in line.h.
#pragma once

#include "platform/win32.h"
#include "toolkit/types.h"

struct Graphics;

int gc_window_fill(Graphics *gc, int x, int y, int w, int h);
int gc_window_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
int gc_window_text(Graphics *gc, int x, int y, const char *text, int length);
int gc_window_line(Graphics *gc, int x1, int y1, int x2, int y2);
