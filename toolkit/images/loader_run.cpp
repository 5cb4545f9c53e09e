// The image loader's reader choice: the file's first bytes pick the PNG,
// JPEG, GIF or image text reader, and the rows the reader left in the
// Loader become the Image.
#include <cstdio>

#include "toolkit/core/memory.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/files/file.h"
#include "toolkit/images/image.h"
#include "toolkit/images/image_text.h"
#include "toolkit/images/loader.h"

Image *loader_run(Loader *loader) {
  if (!loader) return nullptr;
  loader->depth = loader->depth <= 8 ? 8 : 32;
  FILE *opened = nullptr;
  if (loader->path) {
    opened = file_open(loader->path, "rb");
    loader->file = opened;
  }
  if (!loader->file) return nullptr;
  int kind = image_file_kind(loader->file);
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
  if (kind == IMAGE_TEXT || result != 0) return text;

  Image *image = static_cast<Image *>(app_calloc(int(sizeof(Image))));
  if (!image) return nullptr;
  image->depth = loader->depth;
  image->width = loader->width;
  image->height = loader->height;
  image->rows8 = loader->depth == 8 ? loader->rows8 : nullptr;
  image->rows32 = loader->depth == 32 ? loader->rows32 : nullptr;
  if (loader->depth == 8)
    loader->rows8 = nullptr;
  else
    loader->rows32 = nullptr;
  if (loader->palette_out) {
    image->cmap_size = loader->palette_out->count;
    image->palette = loader->palette_out->colours;
    loader->palette_out->colours = nullptr;
    palette_free(loader->palette_out);
    loader->palette_out = nullptr;
  }
  // Every index of an 8-bit image lies in its palette, whatever the file
  // held: one past the palette reads as its first entry.
  if (image->depth == 8) {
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
