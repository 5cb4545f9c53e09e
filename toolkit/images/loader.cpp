// The Loader record's life and what every image reader shares with it: the
// size limit, the row tables and the step callbacks. Calls no reader.
#include "toolkit/images/loader.h"

#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/drawing/palette.h"

static int64_t max_pixels = LOADER_MAX_PIXELS;

int64_t loader_max_pixels() { return max_pixels; }

void loader_set_max_pixels(int64_t pixels) {
  max_pixels = pixels > 0 && pixels < LOADER_MAX_PIXELS ? pixels : LOADER_MAX_PIXELS;
}

int loader_size_ok(int width, int height) {
  if (width < 1 || height < 1 || width > LOADER_MAX_SIDE || height > LOADER_MAX_SIDE) return 0;
  return int64_t(width) * height <= max_pixels ? 1 : 0;
}

Loader *loader_new() { return static_cast<Loader *>(app_calloc(int(sizeof(Loader)))); }

static void free_rows(void **rows, int height) {
  if (!rows) return;
  for (int y = 0; y < height; y++) app_free(rows[y]);
  app_free(rows);
}

void loader_free(Loader *loader) {
  if (!loader) return;
  free_rows(reinterpret_cast<void **>(loader->rows8), loader->height);
  free_rows(reinterpret_cast<void **>(loader->rows32), loader->height);
  palette_free(loader->palette_out);
  app_free(loader);
}

int loader_alloc_rows(Loader *loader) {
  if (!loader_size_ok(loader->width, loader->height)) return 0;
  int bytes = loader->width * (loader->depth == 8 ? 1 : 4);
  void **rows = static_cast<void **>(app_calloc(int(sizeof(void *)) * loader->height));
  if (!rows) return 0;
  if (loader->depth == 8)
    loader->rows8 = reinterpret_cast<uint8_t **>(rows);
  else
    loader->rows32 = reinterpret_cast<Colour **>(rows);
  // Rows are zeroed: a reader that stops early leaves defined pixels.
  for (int y = 0; y < loader->height; y++)
    if (!(rows[y] = app_calloc(bytes))) return 0;
  return 1;
}

int loader_call(Loader *loader, LoaderStepFn fn) { return !fn || fn(loader) ? 1 : 0; }
