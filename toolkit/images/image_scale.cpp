// Image scaling, effect colours and image drawing through the copy slot.
#include "toolkit/images/image_scale.h"

#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"

static constexpr Colour OPAQUE_WHITE = 0xFFFFFF00u;

// --- scaling ------------------------------------------------------------------

// Source coordinate of destination step k of n over a source run of s:
// the first and last destination pixels take the first and last source ones.
static int sample(int start, int k, int s, int n) {
  int divisor = n - 1 > 1 ? n - 1 : 1;
  return start + int(int64_t(k) * (s - 1) / divisor);
}

static bool inside(Image *image, int x, int y) { return x >= 0 && y >= 0 && x < image->width && y < image->height; }

void image_scale_indexed(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (!dst || !src || dst->depth != 8 || src->depth != 8) return;
  int transparent = 0;
  for (int i = 0; i < dst->cmap_size; i++)
    if (colour_transparency(dst->palette[i]) == 255) {
      transparent = i;
      break;
    }
  for (int j = 0; j < dh; j++) {
    int y = sample(sy, j, sh, dh);
    for (int k = 0; k < dw; k++) {
      if (!inside(dst, dx + k, dy + j)) continue;
      int x = sample(sx, k, sw, dw);
      dst->rows8[dy + j][dx + k] = inside(src, x, y) ? src->rows8[y][x] : uint8_t(transparent);
    }
  }
}

void image_scale_nearest(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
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
  if (*to <= *from) *to = *from + 1;
}

void image_scale_box(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (!dst || !src || dst->depth != 32 || dw < 1 || dh < 1) return;
  for (int j = 0; j < dh; j++) {
    int y0, y1;
    box_span(sy, j, sh, dh, &y0, &y1);
    for (int k = 0; k < dw; k++) {
      if (!inside(dst, dx + k, dy + j)) continue;
      int x0, x1;
      box_span(sx, k, sw, dw, &x0, &x1);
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
      Colour out = Colour(all ? t / all : 0);
      out = seen ? colour_with_rgb(out, int(r / seen), int(g / seen), int(b / seen))
                 : colour_with_rgb(out, 255, 255, 255);
      dst->rows32[dy + j][dx + k] = out;
    }
  }
}

// The 2 x 2 neighbours are taken inside the source area (the edge repeats),
// so that edge pixels are not lightened by white from beyond the area.
void image_scale_mixed(Image *dst, Image *src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  if (!dst || !src || dst->depth != 32) return;
  auto read = [&](int x, int y) {
    Colour c = image_pixel(src, x, y);
    return inside(src, x, y) ? c : OPAQUE_WHITE;
  };
  for (int j = 0; j < dh; j++) {
    int y = sample(sy, j, sh, dh);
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
        channel[i] = (4 * v(p) + 2 * v(q) + 2 * v(r) + v(s)) / 9;
      }
      dst->rows32[dy + j][dx + k] = colour_with_rgb(0, channel[0], channel[1], channel[2]);
    }
  }
}

Image *image_scale(Image *image, Rect dst, Rect src) {
  if (!image || (image->depth != 8 && image->depth != 32)) return nullptr;
  Image *scaled = image_new(dst.w, dst.h, image->depth);
  if (!scaled) return nullptr;
  if (image->depth == 8) {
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
