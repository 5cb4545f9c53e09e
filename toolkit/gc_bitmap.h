// Drawing slots of bitmap contexts: GDI on the bitmap's colour part, with
// the transparency mask kept in step (what is painted becomes opaque). The
// line slot of bitmap contexts is gc_draw_line (gc_draw.h).
#pragma once

struct Graphics;

int gc_bitmap_fill(Graphics *gc, int x, int y, int w, int h);
int gc_bitmap_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
int gc_bitmap_text(Graphics *gc, int x, int y, const char *text, int length);
