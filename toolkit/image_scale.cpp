// Image scaling, effect colours and image drawing through the copy slot.
#include "toolkit/image_scale.h"

#include "toolkit/bitmap.h"
#include "toolkit/graphics.h"
#include "toolkit/image.h"
#include "toolkit/memory.h"
#include "toolkit/palette.h"
#include "toolkit/window.h"

// Reads pixels of 8- and 32-bit images as colours, resizes images with one of four samplers, and
// draws images onto a Graphics by copying from a Graphics made on them. image_scale picks the
// sampler from the depth and from which axes shrink. gc_draw_image first scales to the requested
// size when it differs from the image's own, then copies from a window bitmap or straight from the
// image. The mono, grey, dark and light drawers each build a changed image and hand it to
// gc_draw_image. Reads outside an image, or of other depths, give TRANSPARENT_WHITE.
static constexpr Colour TRANSPARENT_WHITE = 0xFFFFFFFFu;
static constexpr Colour OPAQUE_BLACK = 0x00000000u;
static constexpr Colour OPAQUE_WHITE = 0xFFFFFF00u;

// Bounds and depth are checked before any row pointer is touched. An 8-bit index at or past
// cmap_size also reads as TRANSPARENT_WHITE rather than reading past the palette; for example,
// index 200 with a 16-entry palette.
Colour image_pixel(Image *image, int x, int y) {
  if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return TRANSPARENT_WHITE;
  if (image->depth == 32) return image->rows32[y][x];
  if (image->depth != 8) return TRANSPARENT_WHITE;
  int index = image->rows8[y][x];
  return index < image->cmap_size ? image->palette[index] : TRANSPARENT_WHITE;
}

Colour image_pixel_mono(Image *image, int x, int y) { return colour_mono(image_pixel(image, x, y)); }

Colour image_pixel_grey(Image *image, int x, int y) { return colour_grey(image_pixel(image, x, y)); }

// Linear search for an exact match. A colour missing from the palette maps to its last entry,
// which in the mono and grey palettes below is TRANSPARENT_WHITE. An empty palette gives 0.
static int index_of(Image *palette_image, Colour c) {
  for (int i = 0; i < palette_image->cmap_size; i++)
    if (palette_image->palette[i] == c) return i;
  return palette_image->cmap_size > 0 ? palette_image->cmap_size - 1 : 0;
}

// draw_effect passes the effect image itself as palette_image, so the search runs over the palette
// it has just set.
int image_index_mono(Image *image, Image *palette_image, int x, int y) {
  return index_of(palette_image, image_pixel_mono(image, x, y));
}

int image_index_grey(Image *image, Image *palette_image, int x, int y) {
  return index_of(palette_image, image_pixel_grey(image, x, y));
}

// --- scaling ------------------------------------------------------------------

// Source coordinate of destination step k of n over a source run of s:
// the first and last destination pixels take the first and last source ones.
static int sample(int start, int k, int s, int n) {
  // With n of 1 or 2 the divisor is 1: n = 1 only has k = 0, and for n = 2, k = 1 lands on start +
  // s - 1. Example: s = 10, n = 4 gives offsets 0, 3, 6, 9. The 64-bit product keeps k * (s - 1)
  // from overflowing.
  int divisor = n - 1 > 1 ? n - 1 : 1;
  return start + int(int64_t(k) * (s - 1) / divisor);
}

static bool inside(Image *image, int x, int y) { return x >= 0 && y >= 0 && x < image->width && y < image->height; }

void image_scale_indexed(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (!dst || !src || dst->depth != 8 || src->depth != 8) return;
  // Source pixels outside src are filled with the first palette entry whose transparency is 255,
  // or with entry 0 if there is none.
  int transparent = 0;
  for (int i = 0; i < dst->cmap_size; i++)
    if (colour_transparency(dst->palette[i]) == 255) {
      transparent = i;
      break;
    }
  for (int j = 0; j < dh; j++) {
    int y = sample(sy, j, sh, dh);
    for (int k = 0; k < dw; k++) {
      // Destination pixels outside dst are skipped, so the destination rectangle may hang over its
      // edges; the source column is only worked out for pixels that are written.
      if (!inside(dst, dx + k, dy + j)) continue;
      int x = sample(sx, k, sw, dw);
      // Indices are copied unchanged, so dst needs src's palette, which image_scale sets before
      // calling.
      dst->rows8[dy + j][dx + k] = inside(src, x, y) ? src->rows8[y][x] : uint8_t(transparent);
    }
  }
}

void image_scale_nearest(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  // Reads go through image_pixel, so src may be of any depth, and points outside src come back as
  // TRANSPARENT_WHITE.
  if (!dst || !src || dst->depth != 32) return;
  for (int j = 0; j < dh; j++) {
    int y = sample(sy, j, sh, dh);
    for (int k = 0; k < dw; k++) {
      if (!inside(dst, dx + k, dy + j)) continue;
      dst->rows32[dy + j][dx + k] = image_pixel(src, sample(sx, k, sw, dw), y);
    }
  }
}

// Boxes split the source area evenly: box k covers [k * sw / dw,
// (k + 1) * sw / dw), at least one pixel, never past the area, so that the
// last box does not reach outside the source and turn edge pixels
// transparent.
static void box_span(int start, int k, int s, int n, int *from, int *to) {
  *from = start + int(int64_t(k) * s / n);
  *to = start + int(int64_t(k + 1) * s / n);
  if (*to > start + s) *to = start + s;
  // When the destination is larger than the source, a box can be empty; for example s = 2, n = 5,
  // k = 1 gives from = to = start, and it is widened to one pixel.
  if (*to <= *from) *to = *from + 1;
}

void image_scale_box(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  // A zero or negative dw or dh returns early because box_span divides by n.
  if (!dst || !src || dst->depth != 32 || dw < 1 || dh < 1) return;
  for (int j = 0; j < dh; j++) {
    int y0, y1;
    box_span(sy, j, sh, dh, &y0, &y1);
    for (int k = 0; k < dw; k++) {
      if (!inside(dst, dx + k, dy + j)) continue;
      int x0, x1;
      box_span(sx, k, sw, dw, &x0, &x1);
      // t sums the transparency of every pixel in the box, while r, g and b sum only the pixels
      // that are not fully transparent, so fully transparent pixels do not pull the colour toward
      // white.
      int64_t t = 0, r = 0, g = 0, b = 0, all = 0, seen = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          Colour c = image_pixel(src, x, y);
          all++;
          t += colour_transparency(c);
          if (colour_transparency(c) == 255) continue;
          seen++;
          r += colour_red(c);
          g += colour_green(c);
          b += colour_blue(c);
        }
      // Example: a 2 x 2 box with one fully transparent pixel and three of transparency 0 gives t
      // = 255 and a transparency of 255 / 4 = 63, with the colour averaged over the three. A box
      // of only fully transparent pixels becomes white with transparency 255.
      Colour out = Colour(all ? t / all : 0);
      out = seen ? colour_with_rgb(out, int(r / seen), int(g / seen), int(b / seen)) : colour_with_rgb(out, 255, 255, 255);
      dst->rows32[dy + j][dx + k] = out;
    }
  }
}

// The 2 x 2 neighbours are taken inside the source area (the edge repeats),
// so that edge pixels are not lightened by white from beyond the area.
void image_scale_mixed(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (!dst || !src || dst->depth != 32) return;
  // Reads outside src give OPAQUE_WHITE instead of image_pixel's transparent white. Since x1 and
  // y1 stay inside the area, this only happens where the area itself reaches past src.
  auto read = [&](int x, int y) {
    Colour c = image_pixel(src, x, y);
    return inside(src, x, y) ? c : OPAQUE_WHITE;
  };
  for (int j = 0; j < dh; j++) {
    int y = sample(sy, j, sh, dh);
    // y1 is the next row unless y is the area's last row; then the row repeats.
    int y1 = y + 1 < sy + sh ? y + 1 : y;
    for (int k = 0; k < dw; k++) {
      if (!inside(dst, dx + k, dy + j)) continue;
      int x = sample(sx, k, sw, dw);
      int x1 = x + 1 < sx + sw ? x + 1 : x;
      Colour p = read(x, y), q = read(x1, y), r = read(x, y1), s = read(x1, y1);
      int channel[3];
      for (int i = 0; i < 3; i++) {
        int shift = 8 * (i + 1);
        auto v = [&](Colour c) { return int((c >> shift) & 0xFF); };
        // The weights 4, 2, 2 and 1 sum to 9, so the sampled pixel counts most and the diagonal
        // least; for example, red values 90, 0, 0, 0 give 360 / 9 = 40. Bits 8 to 31 are averaged
        // as three channels, and the result is built on 0, so source transparency is dropped.
        channel[i] = (4 * v(p) + 2 * v(q) + 2 * v(r) + v(s)) / 9;
      }
      dst->rows32[dy + j][dx + k] = colour_with_rgb(0, channel[0], channel[1], channel[2]);
    }
  }
}

// Returns a new dst.w x dst.h image owned by the caller, or nullptr for other depths or a failed
// allocation. 8-bit images copy indices. 32-bit images shrinking on both axes average boxes,
// shrinking on one axis mix 2 x 2 neighbours, and otherwise take the nearest sample. Example: 100
// x 50 to 40 x 50 shrinks only x, so it is mixed.
Image *image_scale(Image *image, Rect dst, Rect src) {
  if (!image || (image->depth != 8 && image->depth != 32)) return nullptr;
  Image *scaled = image_new(dst.w, dst.h, image->depth);
  if (!scaled) return nullptr;
  if (image->depth == 8) {
    // The palette is set before scaling, so the copied indices keep their colours and
    // image_scale_indexed finds the transparent slot in it.
    if (image->cmap_size > 0) image_set_palette(scaled, image->cmap_size, image->palette);
    image_scale_indexed(scaled, image, dst.x, dst.y, dst.w, dst.h, src.x, src.y, src.w, src.h);
  } else if (dst.w < src.w && dst.h < src.h) {
    image_scale_box(scaled, image, dst.x, dst.y, dst.w, dst.h, src.x, src.y, src.w, src.h);
  } else if (dst.w < src.w || dst.h < src.h) {
    image_scale_mixed(scaled, image, dst.x, dst.y, dst.w, dst.h, src.x, src.y, src.w, src.h);
  } else {
    image_scale_nearest(scaled, image, dst.x, dst.y, dst.w, dst.h, src.x, src.y, src.w, src.h);
  }
  return scaled;
}

// --- drawing ------------------------------------------------------------------

int gc_draw_image(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  // The result is gc->copy's value. It is 0 when gc or image is missing or a step fails, and 1
  // without drawing for an empty size.
  if (!gc || !image) return 0;
  if (w <= 0 || h <= 0) return 1;
  Image *scaled = nullptr;
  // When the size differs, the src rectangle is scaled into a new w x h image and the whole of it
  // is copied. Only that scaled image is freed here, never the caller's.
  if (w != image->width || h != image->height) {
    scaled = image_scale(image, Rect{0, 0, w, h}, src);
    if (!scaled) return 0;
    image = scaled;
    src = Rect{0, 0, w, h};
  }
  // The window comes from gc, or from the bitmap that gc draws on. With a window, the image
  // becomes a bitmap of that window; without one, a Graphics is made directly on the image.
  Window *window = gc->window ? gc->window : (gc->bitmap ? gc->bitmap->window : nullptr);
  Bitmap *bitmap = nullptr;
  Graphics *source = nullptr;
  if (window) {
    bitmap = bitmap_from_image(window, image);
    if (bitmap) source = gc_on_bitmap(bitmap);
  } else {
    source = gc_on_image(image);
  }
  int result = source ? gc->copy(gc, x, y, source, src.x, src.y, src.w, src.h) : 0;
  // Frees run in reverse order of creation: the source Graphics, then the bitmap under it, then
  // the scaled image.
  gc_free(source);
  bitmap_free(bitmap);
  image_free(scaled);
  return result;
}

// Builds an 8-bit image the size of image with the given palette, sets each pixel to the slot that
// index picks, draws it at w x h through gc_draw_image and frees it. The effect image is passed as
// palette_image, so index searches the palette just set.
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
  // Three slots. Through index_of's fallback, any mono colour other than exactly black or white
  // lands in the last slot, which is transparent white.
  static const Colour palette[] = {OPAQUE_BLACK, OPAQUE_WHITE, TRANSPARENT_WHITE};
  return draw_effect(gc, x, y, w, h, image, src, palette, 3, image_index_mono);
}

int gc_draw_image_grey(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src) {
  // Six slots. A grey that is not exactly one of the five opaque shades falls back to the last
  // slot, which is transparent white.
  static const Colour palette[] = {OPAQUE_BLACK, 0x60606000u,  0x80808000u,
                                   0xC0C0C000u,  OPAQUE_WHITE, TRANSPARENT_WHITE};
  return draw_effect(gc, x, y, w, h, image, src, palette, 6, image_index_grey);
}

// An 8-bit image is drawn through a shallow copy of its record carrying the
// changed palette, so that the caller's image (possibly a constant
// built-in picture) is never written.
static int draw_shaded(Graphics *gc, int x, int y, int w, int h, Image *image, Rect src, Colour (*shade)(Colour)) {
  if (!image) return 0;
  if (image->depth == 8) {
    Image shaded = *image;
    Colour *colours = nullptr;
    if (image->cmap_size > 0) {
      // The room is cmap_size * 4 bytes for the shaded entries. If the allocation fails, the image
      // is drawn unshaded rather than not at all.
      colours = static_cast<Colour *>(app_alloc(image->cmap_size * 4));
      if (!colours) return gc_draw_image(gc, x, y, w, h, image, src);
      for (int i = 0; i < image->cmap_size; i++) colours[i] = shade(image->palette[i]);
    }
    // Only the palette pointer of the copy changes; the record shares its rows with image. colours
    // is freed only after the draw returns.
    shaded.palette = colours;
    int result = gc_draw_image(gc, x, y, w, h, &shaded, src);
    app_free(colours);
    return result;
  }
  // Depths other than 8 are shaded pixel by pixel into a new 32-bit copy read through image_pixel.
  // If that allocation fails, the image is drawn unshaded.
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

// The rows are wrapped in a record on the stack: nothing is allocated, so
// there is no fallback path to take.
int gc_draw_index_rows(Graphics *gc, int x, int y, int w, int h, Palette *palette, uint8_t **rows) {
  Image record{};
  record.depth = 8;
  record.width = w;
  record.height = h;
  // A null palette leaves no colours, so image_pixel reads every index as TRANSPARENT_WHITE.
  record.cmap_size = palette ? palette->count : 0;
  record.palette = palette ? palette->colours : nullptr;
  record.rows8 = rows;
  // The record is w x h, so gc_draw_image never scales here, and src covers all the rows.
  return gc_draw_image(gc, x, y, w, h, &record, Rect{0, 0, w, h});
}

int gc_draw_colour_rows(Graphics *gc, int x, int y, int w, int h, Colour **rows) {
  // Only rows32 is set; the 32-bit pixel reads in image_pixel never look at the palette.
  Image record{};
  record.depth = 32;
  record.width = w;
  record.height = h;
  record.rows32 = rows;
  return gc_draw_image(gc, x, y, w, h, &record, Rect{0, 0, w, h});
}
