// GIF reader of the image loader (first image of a file, row by row, with
// the loader's callbacks) and the whole-file conversions of a loaded Gif
// tree into toolkit images.
#pragma once

#include <cstdio>

struct Loader;
struct Image;
struct Imagelist;
struct Gifimage;
struct Gifextension;
struct Gifscreen;
struct Gif;

// gifload_read is declared in loader.h with the other readers.
int gifload_byte(FILE *stream);
// Releases the Gif when given, phase -1, the message (when there is one),
// the error callback; returns -1.
int gifload_fail(Loader *loader, Gif *gif, const char *message);
// An 8-bit image taking over the gif image's rows, with the colour table it
// uses (transparent entry marked from a graphic control extension); NULL
// when there are no rows or no table.
Image *gifload_make_image(Gifimage *image, Gifextension *extension, Gifscreen *screen);
Image *gifload_first(const char *path);
// Every image of the file; an empty list for a file without images, NULL
// for one that cannot be loaded.
Imagelist *gifload_frames(const char *path);
