// The image loader: reads an image file of any supported kind (PNG, JPEG,
// GIF, the toolkit's image text format) into an Image, choosing the reader
// by the file's first three bytes. The PNG, JPEG and GIF readers share the
// Loader record: the request, optional callbacks to follow and stop the
// read, and the result. Also Imagelist, a counted list of images.
//
// Files, bottom to top: loader.cpp (the record and the helpers every reader
// uses; it calls no reader), the readers, loader_run.cpp (the choice of
// reader), image_load.cpp (by path or stream); imagelist.cpp.
#pragma once

#include <cstdint>
#include <cstdio>

#include "toolkit/core/types.h"
#include "toolkit/images/image.h"

struct Image;
struct Palette;
struct Loader;

// Callbacks; a NULL callback is skipped and counts as a non-zero answer.
typedef void (*LoaderMessageFn)(Loader *loader, const char *text);  // a reader's error text
typedef void (*LoaderErrorFn)(Loader *loader);                      // the read failed
typedef int (*LoaderStepFn)(Loader *loader);                        // 0 stops the read

struct Loader {
  const char *path;     // caller's; NULL when a stream is given
  FILE *file;           // the open stream
  Palette *palette_in;  // borrowed; imposed palette for 8-bit results, or NULL
  int32_t max_colours;  // most colours of an 8-bit result (0 or less: 256)
  int32_t depth;        // wanted depth, normalised to 8 or 32
  LoaderMessageFn message;
  LoaderErrorFn error;
  LoaderStepFn header;      // width and height are known
  LoaderStepFn start;       // the palette is known, before the first row
  LoaderStepFn progress;    // after each row
  LoaderStepFn row;         // after each row, after progress
  LoaderStepFn done;        // after the last row; 0 makes the read fail
  int32_t phase;            // 1 header, 2 header accepted, 3 rows, 0 finished, -1 failed
  int32_t signature_bytes;  // signature bytes consumed before the reader started
  int32_t pass;
  int32_t passes;
  int32_t row_index;  // row just delivered
  int32_t next_row;   // first row below the band the delivered row covers
  int32_t row_step;   // height of that band
  int32_t width;
  int32_t height;
  uint8_t **rows8;       // owned until the image takes them
  Colour **rows32;       // owned until the image takes them
  Palette *palette_out;  // owned; result palette of an 8-bit read
};

struct Imagelist {
  int32_t count;
  Image **images;  // owned, and so are the images
};

// Largest side and pixel count any reader accepts: a file's header can
// claim sizes whose rows could not be allocated; such files fail instead.
constexpr int LOADER_MAX_SIDE = 16384;
constexpr int LOADER_MAX_PIXELS = 1 << 24;
// The pixel count in force: LOADER_MAX_PIXELS unless lowered. Only the
// fuzz campaigns lower it, so that headers claiming huge pictures cost
// them nothing; a value of 0 or less, or above LOADER_MAX_PIXELS, restores
// LOADER_MAX_PIXELS (the limit can never be raised).
int64_t loader_max_pixels();
void loader_set_max_pixels(int64_t pixels);
// 1 when width x height is a size the readers accept (both at least 1).
int loader_size_ok(int width, int height);

Image *image_load(const char *path, int depth);
// Reads from the stream's current position; the stream stays open.
Image *image_load_stream(FILE *stream, int depth);

Loader *loader_new();
// Releases rows still held, the result palette and the record.
void loader_free(Loader *loader);
Image *loader_run(Loader *loader);
// Allocates the row table for the loader's depth (rows zeroed); 0 when the
// size is refused.
int loader_alloc_rows(Loader *loader);
// Calls an optional step callback: 1 when it is NULL or answers non-zero.
int loader_call(Loader *loader, LoaderStepFn fn);

Imagelist *imagelist_new();
void imagelist_append(Imagelist *list, Image *image);
void imagelist_free(Imagelist *list);

// The readers, each 0 on success and -1 on failure.
int pngload_read(Loader *loader);
int jpegload_read(Loader *loader);
int gifload_read(Loader *loader);
