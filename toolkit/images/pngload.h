// PNG reader of the image loader, on libpng: 32-bit results arrive from
// libpng directly as Colour words; 8-bit results get a palette (imposed,
// the file's own, a grey ramp or a colour cube) and each decoded row is
// mapped to palette indices. The display gamma comes from "SCREEN_GAMMA".
#pragma once

#include <cstdint>

#include "toolkit/core/types.h"

struct Palette;

// Row-mapping parameters, filled by the palette builders.
struct Rowmap {
  int32_t width;
  int32_t height;
  int32_t row_bytes;
  int32_t cube_levels;   // 0 without a cube
  int32_t cube_entries;  // cube_levels cubed
  int32_t grey_entries;
  int32_t first_grey;
  int32_t below_ramp;  // index of greys below the ramp (always 0)
  int32_t last_index;  // grey palette: last ramp index; cube: last cube index
  int32_t has_transparent;
  int32_t transparent_index;
  Colour transparent_colour;
  Palette *palette;  // becomes the loader's result palette
};

typedef void (*PngRowMapper)(Rowmap *map, const uint8_t *src, uint8_t *dst);

// pngload_read is declared in loader.h with the other readers.
// Entries of a palette for a bit depth: 2, 4, 16, else 256.
int pngload_palette_size(int bit_depth);
Palette *pngload_grey_palette(int n, int with_transparent, Rowmap *map);
Palette *pngload_cube_palette(int n, int with_transparent, Rowmap *map);
// The display gamma: "SCREEN_GAMMA" when it holds a usable value, else 2.2.
double pngload_screen_gamma();

void pngload_row_copy(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_grey(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_grey_alpha(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_rgb(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_rgba(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_grey_map(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_grey_alpha_map(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_rgb_map(Rowmap *map, const uint8_t *src, uint8_t *dst);
void pngload_row_rgba_map(Rowmap *map, const uint8_t *src, uint8_t *dst);
