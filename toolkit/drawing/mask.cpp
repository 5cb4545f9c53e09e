// Transparency masks made from images.
#include "toolkit/core/memory.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/images/image.h"

HBITMAP mask_from_image(App *, Image *image) {
  if (!image || (image->depth != 8 && image->depth != 32) || !image_has_transparency(image)) return nullptr;
  // Each mask row is rounded up to whole 16-bit words, as CreateBitmap expects: a width of 20
  // gives (35 / 16) * 2 = 4 bytes.
  int stride = ((image->width + 15) / 16) * 2;
  int64_t bytes = int64_t(stride) * image->height;
  if (bytes > 0x7FFFFFFF) return nullptr;
  uint8_t *buffer = static_cast<uint8_t *>(app_calloc(bytes > 0 ? int(bytes) : 1));
  if (!buffer) return nullptr;
  for (int y = 0; y < image->height; y++) {
    uint8_t *row = buffer + int64_t(stride) * y;
    for (int x = 0; x < image->width; x++) {
      bool clear;
      if (image->depth == 32) {
        clear = image->rows32[y][x] & 0x80;
      } else {
        int i = image->rows8[y][x];
        clear = i >= image->cmap_size || (image->palette[i] & 0x80);
      }
      // Bits run from the high bit down, so x = 9 sets 0x40 in byte 1. A set bit marks a pixel
      // whose word has bit 0x80, or whose index lies past cmap_size.
      if (clear) row[x / 8] |= uint8_t(0x80 >> (x % 8));
    }
  }
  HBITMAP mask = CreateBitmap(image->width, image->height, 1, 1, buffer);
  app_free(buffer);
  return mask;
}
