// Images drawn into any graphics context through its copy slot: scaled
// when the size differs, and in the mono, grey, dark and light effects.
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/images/image_scale.h"

static constexpr Colour TRANSPARENT_WHITE = 0xFFFFFFFFu;
static constexpr Colour OPAQUE_BLACK = 0x00000000u;
static constexpr Colour OPAQUE_WHITE = 0xFFFFFF00u;

// Returns 0 for a null context or image or a failed step, and 1 without drawing for an empty or
// negative size. When w×h differs from the image size, the src part is scaled to exactly w×h.
int gc_draw_image(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  if (!gc || !image) return 0;
  if (w <= 0 || h <= 0) return 1;
  Image *scaled = nullptr;
  if (w != image->width || h != image->height) {
    scaled = image_scale(image, Rect{0, 0, w, h}, src);
    if (!scaled) return 0;
    image = scaled;
    // The scaled image already holds only the src part, so the whole of it is copied.
    src = Rect{0, 0, w, h};
  }
  // With a window, from the context or its bitmap, the image goes through a bitmap of that window;
  // otherwise the context is laid directly on the image.
  Window *window = gc->window ? gc->window : (gc->bitmap ? gc->bitmap->window : nullptr);
  Bitmap *bitmap = nullptr;
  Graphics *source = nullptr;
  if (window) {
    bitmap = bitmap_from_image(window, image);
    if (bitmap) source = gc_on_bitmap(bitmap);
  } else {
    source = gc_on_image(image);
  }
  // The temporary source, bitmap and scaled image are freed whether or not the copy succeeded.
  int result = source ? gc->copy(gc, x, y, source, src.x, src.y, src.w, src.h) : 0;
  gc_free(source);
  bitmap_free(bitmap);
  image_free(scaled);
  return result;
}

// Builds an 8-bit image the size of the source whose pixels are palette indexes chosen by index,
// draws it through gc_draw_image, then frees it.
static int draw_effect(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src, const Colour *palette,
                       int count, int (*index)(Image *, Image *, int, int)) {
  if (!image) return 0;
  Image *effect = image_new(image->width, image->height, 8);
  if (!effect) return 0;
  image_set_palette(effect, count, palette);
  for (int row = 0; row < image->height; row++)
    for (int col = 0; col < image->width; col++) effect->rows8[row][col] = uint8_t(index(image, effect, col, row));
  int result = gc_draw_image(gc, x, y, w, h, effect, src);
  image_free(effect);
  return result;
}

int gc_draw_image_mono(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  static const Colour palette[] = {OPAQUE_BLACK, OPAQUE_WHITE, TRANSPARENT_WHITE};
  // The index function must return values below the palette count of 3.
  return draw_effect(gc, x, y, w, h, image, src, palette, 3, image_index_mono);
}

int gc_draw_image_grey(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  static const Colour palette[] = {OPAQUE_BLACK, 0x60606000u,  0x80808000u,
                                   0xC0C0C000u,  OPAQUE_WHITE, TRANSPARENT_WHITE};
  // Six palette entries, so image_index_grey's results must stay within 0-5.
  return draw_effect(gc, x, y, w, h, image, src, palette, 6, image_index_grey);
}

// An 8-bit image is drawn through a shallow copy of its record carrying the
// changed palette, so that the caller's image (possibly a constant
// built-in picture) is never written.
static int draw_shaded(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src, Colour (*shade)(Colour)) {
  if (!image) return 0;
  // For 8-bit images only the palette is shaded; the pixel indexes are shared with the caller's
  // image.
  if (image->depth == 8) {
    Image shaded = *image;
    Colour *colours = nullptr;
    if (image->cmap_size > 0) {
      colours = static_cast<Colour *>(app_alloc(image->cmap_size * 4));
      // If the palette copy cannot be allocated, the image is drawn unshaded instead of failing.
      if (!colours) return gc_draw_image(gc, x, y, w, h, image, src);
      for (int i = 0; i < image->cmap_size; i++) colours[i] = shade(image->palette[i]);
    }
    shaded.palette = colours;
    int result = gc_draw_image(gc, x, y, w, h, &shaded, src);
    app_free(colours);
    return result;
  }
  // Other depths are shaded pixel by pixel into a 32-bit copy; if that copy cannot be made, the
  // image is drawn unshaded.
  Image *copy = image_new(image->width, image->height, 32);
  if (!copy) return gc_draw_image(gc, x, y, w, h, image, src);
  for (int row = 0; row < image->height; row++)
    for (int col = 0; col < image->width; col++) copy->rows32[row][col] = shade(image_pixel(image, col, row));
  int result = gc_draw_image(gc, x, y, w, h, copy, src);
  image_free(copy);
  return result;
}

int gc_draw_image_dark(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  return draw_shaded(gc, x, y, w, h, image, src, colour_darken);
}

int gc_draw_image_light(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  return draw_shaded(gc, x, y, w, h, image, src, colour_lighten);
}
