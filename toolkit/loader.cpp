// Image loader: reader choice by signature, the shared Loader record, and
// image lists.
#include "toolkit/loader.h"

#include <cstring>

#include "toolkit/file.h"
#include "toolkit/image.h"
#include "toolkit/image_text.h"
#include "toolkit/memory.h"
#include "toolkit/palette.h"

static int64_t max_pixels = LOADER_MAX_PIXELS;

int64_t loader_max_pixels() { return max_pixels; }

void loader_set_max_pixels(int64_t pixels) {
  // Clamps the request: 1000 stays 1000, while 0, a negative value or anything at or above
  // LOADER_MAX_PIXELS gives LOADER_MAX_PIXELS, so the limit can only be lowered.
  max_pixels = pixels > 0 && pixels < LOADER_MAX_PIXELS ? pixels : LOADER_MAX_PIXELS;
}

int loader_size_ok(int width, int height) {
  if (width < 1 || height < 1 || width > LOADER_MAX_SIDE || height > LOADER_MAX_SIDE) return 0;
  // The product is taken in 64 bits, so 16384 x 16384 = 268435456 is refused against the default
  // limit of 16777216 pixels even though each side passes.
  return int64_t(width) * height <= max_pixels ? 1 : 0;
}

// Copies the path so the loader holds its own string; loader_free does not release path, which is
// why the copy is freed here after the run.
static Image *load(const char *path, FILE *stream, int depth) {
  Loader *loader = loader_new();
  if (!loader) return nullptr;
  char *copy = nullptr;
  if (path) {
    size_t n = std::strlen(path);
    copy = static_cast<char *>(app_alloc(int(n) + 1));
    if (!copy) {
      loader_free(loader);
      return nullptr;
    }
    std::memcpy(copy, path, n + 1);
  }
  loader->path = copy;
  loader->file = stream;
  loader->depth = depth;
  // When a path is given, loader_run opens and closes the file itself; a stream passed by the
  // caller stays open.
  Image *image = loader_run(loader);
  app_free(copy);
  loader_free(loader);
  return image;
}

Image *image_load(const char *path, int depth) { return path ? load(path, nullptr, depth) : nullptr; }

Image *image_load_stream(FILE *stream, int depth) { return stream ? load(nullptr, stream, depth) : nullptr; }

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

// The row table is stored in the loader before its rows are filled, so a failure partway leaves
// loader_free the rows made so far.
int loader_alloc_rows(Loader *loader) {
  if (!loader_size_ok(loader->width, loader->height)) return 0;
  // Bytes per row: one index per pixel at depth 8, one four-byte Colour otherwise; for example, a
  // width of 100 at depth 32 gives 400.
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

int image_file_kind(FILE *stream) {
  static const uint8_t signatures[4][3] = {
      {0x89, 0x50, 0x4E}, {0xFF, 0xD8, 0xFF}, {0x47, 0x49, 0x46}, {0x2F, 0x2A, 0x20}};
  uint8_t bytes[3];
  // fread may return fewer than three bytes on a short stream; got counts what was actually
  // consumed.
  size_t got = std::fread(bytes, 1, 3, stream);
  // Back by what was read, not by three: a short stream (for example an
  // archive member near its end) must not be left before its start.
  if (got > 0) std::fseek(stream, -long(got), SEEK_CUR);
  if (got < 3) return -1;
  for (int kind = 0; kind < 4; kind++)
    if (std::memcmp(bytes, signatures[kind], 3) == 0) return kind + 1;
  return -1;
}

Image *loader_run(Loader *loader) {
  if (!loader) return nullptr;
  // Any requested depth up to 8 (including 0 or negative) becomes 8, and anything above becomes
  // 32; for example, 24 gives 32.
  loader->depth = loader->depth <= 8 ? 8 : 32;
  FILE *opened = nullptr;
  if (loader->path) {
    opened = file_open(loader->path, "rb");
    loader->file = opened;
  }
  if (!loader->file) return nullptr;
  int kind = image_file_kind(loader->file);
  // Zero because image_file_kind has already put the signature bytes back.
  loader->signature_bytes = 0;
  int result = -1;
  Image *text = nullptr;
  switch (kind) {
    case IMAGE_PNG:
      result = pngload_read(loader);
      break;
    case IMAGE_JPEG:
      result = jpegload_read(loader);
      break;
    case IMAGE_GIF:
      result = gifload_read(loader);
      break;
    case IMAGE_TEXT:
      text = image_text_read(loader->file);
      break;
    default:
      break;
  }
  if (opened) file_close(opened);
  loader->file = nullptr;
  // The text reader's image, or null when it failed, is returned as is; an unknown kind leaves
  // result at -1 and text null.
  if (kind == IMAGE_TEXT || result != 0) return text;

  Image *image = static_cast<Image *>(app_calloc(int(sizeof(Image))));
  if (!image) return nullptr;
  image->depth = loader->depth;
  image->width = loader->width;
  image->height = loader->height;
  // The rows move to the image and are cleared in the loader so that loader_free does not release
  // them.
  image->rows8 = loader->depth == 8 ? loader->rows8 : nullptr;
  image->rows32 = loader->depth == 32 ? loader->rows32 : nullptr;
  if (loader->depth == 8)
    loader->rows8 = nullptr;
  else
    loader->rows32 = nullptr;
  if (loader->palette_out) {
    image->cmap_size = loader->palette_out->count;
    // The image takes the colour array; the emptied palette record alone is freed.
    image->palette = loader->palette_out->colours;
    loader->palette_out->colours = nullptr;
    palette_free(loader->palette_out);
    loader->palette_out = nullptr;
  }
  // Every index of an 8-bit image lies in its palette, whatever the file
  // held: one past the palette reads as its first entry.
  if (image->depth == 8) {
    // An 8-bit image with rows but no palette entries cannot be given valid indices, so it fails.
    if (image->cmap_size < 1 && image->height > 0) {
      image_free(image);
      return nullptr;
    }
    for (int y = 0; y < image->height; y++)
      for (int x = 0; x < image->width; x++)
        if (image->rows8[y][x] >= image->cmap_size) image->rows8[y][x] = 0;
  }
  return image;
}

Imagelist *imagelist_new() { return static_cast<Imagelist *>(app_calloc(int(sizeof(Imagelist)))); }

void imagelist_append(Imagelist *list, Image *image) {
  if (!list) return;
  // Grows the array by one pointer each time (count 3 gives 4); if growth fails, the image is not
  // added and stays the caller's.
  Image **grown = static_cast<Image **>(app_realloc(list->images, int(sizeof(Image *)) * (list->count + 1)));
  if (!grown) return;
  list->images = grown;
  list->images[list->count++] = image;
}

void imagelist_free(Imagelist *list) {
  if (!list) return;
  for (int i = 0; i < list->count; i++) image_free(list->images[i]);
  app_free(list->images);
  app_free(list);
}
