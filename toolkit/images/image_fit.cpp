// Images brought to a fixed size (window icons).
#include "toolkit/images/image.h"
#include "toolkit/images/image_scale.h"

Image *image_fit(Image *image, int width, int height) {
  if (image->width == width && image->height == height) return image;
  // When either side is larger, the whole image is scaled to exactly width x height, so the other
  // side is stretched, not padded.
  if (image->width > width || image->height > height)
    return image_scale(image, Rect{0, 0, width, height}, image_rect(image));
  Image *fitted = image_new(width, height, 32);
  if (!fitted) return nullptr;
  // Negative when the image is smaller: a 16-wide image fitted to 32 gives dx = -8, so columns 0
  // to 7 read outside it as transparent white.
  int dx = (image->width - width) / 2, dy = (image->height - height) / 2;
  for (int row = 0; row < height; row++) {
    for (int col = 0; col < width; col++) {
      fitted->rows32[row][col] = image_pixel(image, col + dx, row + dy);
    }
  }
  return fitted;
}
