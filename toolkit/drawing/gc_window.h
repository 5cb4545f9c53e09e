// Drawing slots of window, paint and control contexts (GDI on the window's
// device context). The copy helpers they share with the bitmap back end
// are in gc_copy.h, the text in gc_device.h, the line clipper in line.h.
#pragma once

#include "platform/win32.h"
#include "toolkit/core/types.h"

struct Graphics;

// The slots installed by gc_on_paint, gc_on_window and gc_on_control; gc
// must be a window context (its window set; its DC may be NULL, then
// nothing is drawn). Each returns 1 when it drew or had nothing to draw (a
// clear colour, an empty or clipped-out area), 0 when a native resource
// could not be made. Coordinates and negative sizes as for every slot
// (graphics.h). The pixels reach the screen when the DC is released.
int gc_window_fill(Graphics *gc, int x, int y, int w, int h);
// Copies from any context (window, bitmap, image); transparent source
// pixels keep the destination. A copy inside the window scrolls its pixels;
// what the scroll could not take from the surface is invalidated and
// painted at once.
int gc_window_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
int gc_window_text(Graphics *gc, int x, int y, const char *text, int length);
// Draws with the native pen where it gives the same pixels, else through
// gc_draw_line; both ends included.
int gc_window_line(Graphics *gc, int x1, int y1, int x2, int y2);
