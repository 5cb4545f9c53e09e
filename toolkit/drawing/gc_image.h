// Drawing slots of image contexts: software drawing straight into the rows
// of an 8-bit or 32-bit Image, blending by the transparency byte on 32-bit
// images. The line slot of image contexts is gc_draw_line (gc_draw.h).
#pragma once

#include "toolkit/core/types.h"

struct Graphics;
struct Image;

// The 32-bit blend of a colour (its red, green, blue) into a pixel with the
// weight a (0 gives the colour, opaque).
Colour gc_image_blend(Colour pixel, Colour colour, int a);
int gc_image_fill(Graphics *gc, int x, int y, int w, int h);
int gc_image_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
// Paints the w x h piece at (gx, gy) of a glyph image at (x, y) in the
// context's colour; the piece is cut to the glyph image.
int gc_image_glyph(Graphics *gc, int x, int y, Image *glyphs, int gx, int gy, int w, int h);
int gc_image_text(Graphics *gc, int x, int y, const char *text, int length);
