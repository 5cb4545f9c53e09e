// The toolkit's image text format: a fragment of program source holding a
// banner comment, four header comments (depth, width, height, cmap_size),
// for 8-bit images a palette array of Colour initialisers, then the pixels.
#pragma once

#include <cstdio>

#include "toolkit/core/types.h"

struct Image;

// Reads the format from the stream's current position (no line-end
// translation); NULL on any failure. The depth is the one the file declares.
Image *image_text_read(FILE *stream);
// Opens the path as a text file (CR LF line ends read as LF) and reads it.
Image *image_text_load(const char *path);
// The next free-form number: everything up to a decimal digit is skipped,
// "0x" starts a hexadecimal number; 0 at the end of the file.
int image_text_number(FILE *stream);
// Four numbers (transparency, red, green, blue), each taken modulo 256.
Colour image_text_colour(FILE *stream);
