// Drawing slots of bitmap contexts: GDI on the bitmap's colour part, with
// the transparency mask kept in step (what is painted becomes opaque). The
// line slot of bitmap contexts is gc_draw_line (gc_draw.h).
#pragma once

struct Graphics;

// The slots installed by gc_on_bitmap; gc must be a bitmap context (its
// bitmap and memory DC set). Each returns 1 when it drew or had nothing to
// draw (a clear colour, an empty or clipped-out area), 0 when a native
// resource could not be made. Coordinates and negative sizes as for every
// slot (graphics.h).
// Fills with the brush; the mask becomes opaque under the fill, and is
// dropped when an unclipped fill covers the whole bitmap.
int gc_bitmap_fill(Graphics *gc, int x, int y, int w, int h);
// Copies from any context (window, bitmap, image); the source's transparent
// pixels keep the destination, and the destination's mask takes the
// source's opacity. Inside one bitmap, overlapping copies work.
int gc_bitmap_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
// Draws text in the context's font (the App's default when none); glyph
// pixels become opaque in the mask.
int gc_bitmap_text(Graphics *gc, int x, int y, const char *text, int length);
