// Helpers of the graphics tests: images filled and compared, a reference
// rasteriser of fills, and a context whose slots record their calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

// Owns an image for the length of a test.
struct ImageHolder {
  Image *image;
  explicit ImageHolder(Image *i) : image(i) {}
  ImageHolder(int w, int h, int depth) : image(image_new(w, h, depth)) {}
  ~ImageHolder() { image_free(image); }
  Image *operator->() { return image; }
  operator Image *() { return image; }
};

inline void fill_image(Image *image, Colour c) {
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) image->rows32[y][x] = c;
}

inline void fill_image8(Image *image, uint8_t index) {
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) image->rows8[y][x] = index;
}

inline void random_image(Image *image, unsigned seed, bool with_alpha = false) {
  std::mt19937 rng(seed);
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      Colour c = rng() & 0xFFFFFF00u;
      if (with_alpha) c |= rng() & 0xFF;
      if (image->depth == 32)
        image->rows32[y][x] = c;
      else
        image->rows8[y][x] = uint8_t(rng() % uint32_t(image->cmap_size > 0 ? image->cmap_size : 256));
    }
}

// The first differing pixel as text, or "" when the images are equal.
inline std::string image_diff(Image *a, Image *b) {
  if (a->width != b->width || a->height != b->height || a->depth != b->depth) return "sizes differ";
  for (int y = 0; y < a->height; y++)
    for (int x = 0; x < a->width; x++) {
      uint32_t pa = a->depth == 32 ? a->rows32[y][x] : a->rows8[y][x];
      uint32_t pb = b->depth == 32 ? b->rows32[y][x] : b->rows8[y][x];
      if (pa != pb) {
        char buf[96];
        snprintf(buf, sizeof buf, "pixel (%d, %d): %08x vs %08x", x, y, pa, pb);
        return buf;
      }
    }
  return "";
}

// A 32-bit image where the pixels in `on` are `ink` and the others `ground`.
inline Image *image_from_mask(int w, int h, const std::vector<uint8_t> &on, Colour ink, Colour ground) {
  Image *image = image_new(w, h, 32);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) image->rows32[y][x] = on[size_t(y * w + x)] ? ink : ground;
  return image;
}

// Records the fills and copies a primitive makes, and draws them into an
// image context so that pixels can be checked too.
struct Recorder {
  struct Call {
    char kind;  // 'f' fill, 'c' copy, 'l' line
    int x, y, w, h;
    bool operator==(const Call &o) const { return kind == o.kind && x == o.x && y == o.y && w == o.w && h == o.h; }
  };
  static std::vector<Call> &calls() {
    static std::vector<Call> list;
    return list;
  }
  static int fill(Graphics *gc, int x, int y, int w, int h) {
    calls().push_back({'f', x, y, w, h});
    return gc->image ? gc_image_fill_slot(gc, x, y, w, h) : 1;
  }
  static int copy(Graphics *, int x, int y, Graphics *, int, int, int w, int h) {
    calls().push_back({'c', x, y, w, h});
    return 1;
  }
  static inline int (*gc_image_fill_slot)(Graphics *, int, int, int, int) = nullptr;
};

inline std::ostream &operator<<(std::ostream &o, const Recorder::Call &c) {
  return o << c.kind << "(" << c.x << ", " << c.y << ", " << c.w << ", " << c.h << ")";
}
