// toolkit/images: in-memory pictures, their scaling and effects, and the readers of image files.

// The toolkit's in-memory picture: 8 bits per pixel (palette indices) or 32
// bits per pixel (one Colour word per pixel), each row a block of its own.
// Also the conversions between the two depths: exact or colour-cube
// reduction to 8 bits, expansion to 32 bits, and palette compaction by use.
#pragma once

#include <cstdint>
#include <cstdio>

#include "toolkit/core/types.h"

struct Image {
  int32_t depth;  // 8 or 32
  int32_t width;
  int32_t height;
  int32_t cmap_size;  // palette entries, 0 when there is none
  Colour *palette;    // owned; NULL when cmap_size is 0
  uint8_t **rows8;    // owned; depth 8 only
  Colour **rows32;    // owned; depth 32 only
};

// Uninitialised pixels, no palette; NULL for a depth other than 8 or 32 or
// a size below 0.
Image *image_new(int width, int height, int depth);
Image *image_copy(Image *image);
void image_free(Image *image);
Rect image_rect(Image *image);
// The image's own palette may be passed in.
void image_set_palette(Image *image, int count, const Colour *colours);
int image_has_transparency(Image *image);
// A 32-bit image with an exact palette; NULL above 256 distinct colours.
Image *image_reduce_exact(Image *image);
// A 32-bit image on the fixed 256-colour palette (cube, greys, transparent).
Image *image_reduce_cube(Image *image);
// An 8-bit copy (copy, exact or cube).
Image *image_reduce(Image *image);
// An 8-bit image as 32 bits; an index past the palette reads as transparent
// white.
Image *image_expand(Image *image);
void image_compact_palette(Image *image);
// The palette index nearest to the colour; 0 without a palette.
int image_nearest_index(Image *image, Colour colour);

// Pixel reading: transparent white outside the image; 8-bit pixels through
// their palette (an index past the palette reads as transparent white).
Colour image_pixel(Image *image, int x, int y);
Colour image_pixel_mono(Image *image, int x, int y);
Colour image_pixel_grey(Image *image, int x, int y);
// The first entry of palette_image's palette equal to the mono or grey form
// of the pixel; the last entry when none is.
int image_index_mono(Image *image, Image *palette_image, int x, int y);
int image_index_grey(Image *image, Image *palette_image, int x, int y);
// An image of exactly width x height: the image itself when it has that
// size, scaled down when it is wider or taller, else centred on a
// transparent white 32-bit image. Free the result when it is not image.
Image *image_fit(Image *image, int width, int height);

// Kinds of image file, told by their first three bytes.
constexpr int IMAGE_PNG = 1;
constexpr int IMAGE_JPEG = 2;
constexpr int IMAGE_GIF = 3;
constexpr int IMAGE_TEXT = 4;
// Reads three bytes and moves back by the bytes read; -1 when no signature
// matches or fewer than three bytes could be read.
int image_file_kind(FILE *stream);
