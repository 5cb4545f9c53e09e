// Off-screen native bitmaps: a colour part compatible with a window and an
// optional 1-bit transparency mask (bit 1 transparent, with black in the
// colour part underneath), and the conversions from and to images.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "toolkit/core/types.h"

struct App;
struct Window;
struct Image;
struct Palette;
struct Graphics;

struct BitmapPlatform {
  HBITMAP colour;
  HBITMAP mask;  // NULL when the bitmap is opaque
};

struct Bitmap {
  BitmapPlatform *platform;  // owned
  Window *window;            // window whose device context it is compatible with (may be NULL: the screen)
  Rect area;                 // {0, 0, w, h}; zeros for a size below 1
};

// A fully transparent bitmap (black colour part, white mask).
Bitmap *bitmap_new(Window *window, int w, int h);
// An opaque white bitmap without mask.
Bitmap *bitmap_new_plain(Window *window, int w, int h);
void bitmap_free(Bitmap *bitmap);
inline Rect bitmap_rect(Bitmap *bitmap) { return bitmap->area; }
// A 1-bit native mask of the image's transparent pixels; NULL for an image
// without any.
HBITMAP mask_from_image(App *app, Image *image);
void bitmap_put_rows8(Graphics *gc, int x, int y, int w, int h, Palette *palette, uint8_t **rows8);
void bitmap_put_rows32(Graphics *gc, int x, int y, int w, int h, Colour **rows32);
Bitmap *bitmap_from_image(Window *window, Image *image);
// A new opaque 32-bit image of the colour part, or NULL.
Image *bitmap_to_image(Bitmap *bitmap);

// Device context of the bitmap's window, or of the screen for a bitmap
// without window; release with bitmap_release_dc.
HDC bitmap_window_dc(Window *window);
void bitmap_release_dc(Window *window, HDC dc);
