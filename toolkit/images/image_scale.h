// Image scaling in software, effect colours derived from pixels, and the
// drawing of an image (or an area of it) into any graphics context through
// the context's copy slot.
#pragma once

#include <cstdint>

#include "toolkit/core/types.h"
#include "toolkit/drawing/colour.h"

struct Graphics;
struct Image;
struct Palette;

// Scalers: the area (sx, sy, sw, sh) of src into the area (dx, dy, dw, dh)
// of dst. Destination pixels outside dst are skipped; samples outside src
// read as transparent white (the transparent index for 8 bits).
void image_scale_indexed(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
void image_scale_nearest(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
void image_scale_box(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
void image_scale_mixed(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh);
// A new image of dst's size and the source's depth holding the src area of
// image scaled; NULL for a depth other than 8 or 32.
Image *image_scale(Image *image, Rect dst, Rect src);

// Drawing, in gc_draw_image.cpp; the rows functions are in gc_draw.cpp.
// Draws the src area of the image into (x, y, w, h), scaling when w or h
// differs from the image's size. Each returns the copy slot's result.
int gc_draw_image(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src);
int gc_draw_image_mono(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src);
int gc_draw_image_grey(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src);
int gc_draw_image_dark(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src);
int gc_draw_image_light(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src);
// h rows of w palette indices (or Colour words), drawn unscaled; the rows
// and the palette stay the caller's.
int gc_draw_index_rows(Graphics *gc, int x, int y, int w, int h, Palette *palette, uint8_t **rows);
int gc_draw_colour_rows(Graphics *gc, int x, int y, int w, int h, Colour **rows);
