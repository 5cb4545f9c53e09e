// Image scaling against brute-force references, colour effects, and image
// drawing into image contexts.
#include <gtest/gtest.h>

#include <random>

#include "img_support.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image_scale.h"

namespace {

// Transparent white: every byte is 255, so the colour bytes are white and the low transparency
// byte is fully transparent.
constexpr Colour CLEAR = 0xFFFFFFFFu;

// Fills a fresh w × h 32-bit image, which the caller frees, from a seeded generator, so every run
// sees the same pixels.
Image *random32(int w, int h, unsigned seed, bool alpha) {
  Image *image = image_new(w, h, 32);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      Colour c = rng() & 0xFFFFFF00u;
      if (alpha) {
        int a = int(rng() % 4);
        // The four draws give transparency 0, 255, 100 and 0: half the pixels are opaque, a
        // quarter partly and a quarter fully transparent.
        c |= a == 0 ? 0 : a == 1 ? 255 : a == 2 ? 100 : 0;
        // Fully transparent pixels become transparent white, the value ref_box yields for a box
        // with nothing visible.
        if ((c & 0xFF) == 255) c = CLEAR;
      }
      image->rows32[y][x] = c;
    }
  return image;
}

// Points outside the image read as CLEAR, so the references can follow source areas that reach
// past the image edge.
Colour at(Image *image, int x, int y) {
  if (x < 0 || y < 0 || x >= image->width || y >= image->height) return CLEAR;
  return image->rows32[y][x];
}

// Output k of n across s source pixels: k = 0 hits start and k = n - 1 hits start + s - 1. With s
// = 4 and n = 7, k = 1 gives 3/6 = 0, k = 2 gives 6/6 = 1 and k = 6 gives 18/6 = 3. The max stops
// n = 1 from dividing by zero and maps its only output to start.
int pos(int start, int k, int s, int n) { return start + k * (s - 1) / std::max(n - 1, 1); }

// Reference box scale: each source pixel of the area belongs to the last
// box whose start does not lie after it.
Colour ref_box(Image *src, Rect s, int dw, int dh, int k, int j) {
  // Box b starts at b * size / n; with size 7 and n 3 the starts are 0, 2 and 4, so pixel 3
  // belongs to box 1 and pixel 6 to box 2.
  auto owner = [](int rel, int size, int n) {
    int o = 0;
    for (int b = 0; b < n; b++)
      if (b * size / n <= rel) o = b;
    return o;
  };
  // t sums transparency over every pixel of the box, while r, g and b sum only pixels that are not
  // fully transparent.
  long t = 0, r = 0, g = 0, b = 0, all = 0, seen = 0;
  for (int y = 0; y < s.h; y++)
    for (int x = 0; x < s.w; x++) {
      if (owner(x, s.w, dw) != k || owner(y, s.h, dh) != j) continue;
      Colour c = at(src, s.x + x, s.y + y);
      all++;
      t += colour_transparency(c);
      if (colour_transparency(c) == 255) continue;
      seen++;
      r += colour_red(c), g += colour_green(c), b += colour_blue(c);
    }
  // A box with nothing visible becomes white at its mean transparency; the check on all avoids
  // dividing by zero for a box that owns no pixel.
  if (!seen) return colour_argb(int(all ? t / all : 0), 255, 255, 255);
  // Transparency is averaged over all pixels and colour only over the visible ones: with two CLEAR
  // pixels and reds 100 and 50, red is 75 and transparency is (255 + 255 + 10 + 30) / 4 = 137.
  return colour_argb(int(t / all), int(r / seen), int(g / seen), int(b / seen));
}

// Reference 2 x 2 mix, neighbours kept inside the area.
Colour ref_mixed(Image *src, Rect s, int x, int y) {
  // Neighbours are clamped to the last column and row of the area, not of the image.
  int x1 = std::min(x + 1, s.x + s.w - 1), y1 = std::min(y + 1, s.y + s.h - 1);
  Colour p = at(src, x, y), q = at(src, x1, y), r = at(src, x, y1), t = at(src, x1, y1);
  int ch[3];
  for (int i = 0; i < 3; i++) {
    // The shift starts one byte up, so i walks the three colour bytes and never reads the
    // transparency byte.
    auto v = [&](Colour c) { return int((c >> (8 * (i + 1))) & 255); };
    // The weights 4, 2, 2, 1 sum to 9 and the division truncates: a lone 90 in p gives 360 / 9 =
    // 40, and a lone 90 in t gives 10.
    ch[i] = (4 * v(p) + 2 * v(q) + 2 * v(r) + v(t)) / 9;
  }
  return colour_rgb(ch[0], ch[1], ch[2]);
}

}  // namespace

// In the table, dark, mono and grey keep the input's transparency byte, while light returns an
// opaque colour, as the CLEAR row and the transparency-7 row show.
TEST(ImgScale, ColourEffects) {
  struct {
    Colour in;
    Colour dark, light, mono, grey;
  } cases[] = {
      {CLEAR, CLEAR & 0xC0C0C0FF, colour_rgb(255, 255, 255), CLEAR, CLEAR},
      {colour_rgb(0, 0, 208), colour_rgb(0, 0, 156), colour_rgb(0, 0, 255), colour_rgb(255, 255, 255),
       colour_rgb(192, 192, 192)},
      {colour_rgb(207, 207, 207), colour_rgb(156, 156, 156), colour_rgb(255, 255, 255), colour_rgb(0, 0, 0),
       colour_rgb(128, 128, 128)},
      {colour_argb(7, 191, 0, 230), colour_argb(7, 144, 0, 173), colour_rgb(254, 0, 255), colour_argb(7, 255, 255, 255),
       colour_argb(7, 192, 192, 192)},
      {colour_rgb(230, 230, 230), colour_rgb(173, 173, 173), colour_rgb(255, 255, 255), colour_rgb(255, 255, 255),
       colour_rgb(255, 255, 255)},
      {colour_rgb(220, 220, 220), colour_rgb(165, 165, 165), colour_rgb(255, 255, 255), colour_rgb(255, 255, 255),
       colour_rgb(192, 192, 192)},
      {colour_rgb(100, 100, 100), colour_rgb(75, 75, 75), colour_rgb(133, 133, 133), colour_rgb(0, 0, 0),
       colour_rgb(128, 128, 128)},
      {colour_rgb(50, 50, 50), colour_rgb(38, 38, 38), colour_rgb(66, 66, 66), colour_rgb(0, 0, 0),
       colour_rgb(96, 96, 96)},
      {colour_rgb(10, 10, 10), colour_rgb(8, 8, 8), colour_rgb(13, 13, 13), colour_rgb(0, 0, 0), colour_rgb(0, 0, 0)},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.in);
    EXPECT_EQ(colour_darken(c.in), c.dark);
    EXPECT_EQ(colour_lighten(c.in), c.light);
    EXPECT_EQ(colour_mono(c.in), c.mono);
    EXPECT_EQ(colour_grey(c.in), c.grey);
  }
}

// Each source pixel's red holds its column, so an output pixel's red shows which column it
// sampled; the expected columns are those pos gives.
TEST(ImgScale, SamplePositionsTakeFirstAndLastPixels) {
  Image *src = image_new(4, 1, 32);
  for (int x = 0; x < 4; x++) src->rows32[0][x] = colour_rgb(x, 0, 0);
  struct {
    int width;
    std::vector<int> columns;
  } cases[] = {{2, {0, 3}}, {7, {0, 0, 1, 1, 2, 2, 3}}, {1, {0}}, {4, {0, 1, 2, 3}}};
  for (auto &c : cases) {
    Image *dst = image_new(c.width, 1, 32);
    image_scale_nearest(dst, src, 0, 0, c.width, 1, 0, 0, 4, 1);
    for (int k = 0; k < c.width; k++) EXPECT_EQ(colour_red(dst->rows32[0][k]), c.columns[k]) << c.width << " " << k;
    image_free(dst);
  }
  image_free(src);
}

TEST(ImgScale, ScalersMatchBruteForceReferences) {
  struct {
    Rect src;
    int dw, dh;
  } cases[] = {{{0, 0, 7, 5}, 3, 2}, {{0, 0, 7, 5}, 1, 1},   {{1, 1, 5, 3}, 2, 2}, {{0, 0, 9, 6}, 4, 5},
               {{0, 0, 7, 5}, 3, 9}, {{0, 0, 7, 5}, 13, 11}, {{2, 0, 3, 5}, 8, 3}};
  for (auto &c : cases) {
    for (bool alpha : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.src.x << "," << c.src.y << " " << c.src.w << "x" << c.src.h << " -> " << c.dw
                                      << "x" << c.dh << (alpha ? " alpha" : ""));
      // Seeding from the target size keeps each case's source fixed between runs; the 9 × 6 image
      // holds every case's area.
      Image *src = random32(9, 6, unsigned(c.dw * 31 + c.dh), alpha);
      Image *nearest = image_new(c.dw, c.dh, 32), *mixed = image_new(c.dw, c.dh, 32), *box = image_new(c.dw, c.dh, 32);
      const Rect s = c.src;
      image_scale_nearest(nearest, src, 0, 0, c.dw, c.dh, s.x, s.y, s.w, s.h);
      image_scale_mixed(mixed, src, 0, 0, c.dw, c.dh, s.x, s.y, s.w, s.h);
      if (c.dw < s.w && c.dh < s.h) image_scale_box(box, src, 0, 0, c.dw, c.dh, s.x, s.y, s.w, s.h);
      for (int j = 0; j < c.dh; j++)
        for (int k = 0; k < c.dw; k++) {
          int x = pos(s.x, k, s.w, c.dw), y = pos(s.y, j, s.h, c.dh);
          ASSERT_EQ(nearest->rows32[j][k], at(src, x, y)) << k << "," << j;
          ASSERT_EQ(mixed->rows32[j][k], ref_mixed(src, s, x, y)) << k << "," << j;
          if (c.dw < s.w && c.dh < s.h) {
            ASSERT_EQ(box->rows32[j][k], ref_box(src, s, c.dw, c.dh, k, j)) << k << "," << j;
          }
        }
      // image_scale picks box, mixed or nearest by the direction of change.
      Image *chosen = image_scale(src, Rect{0, 0, c.dw, c.dh}, s);
      // Both axes shrinking picks box, one picks mixed, neither picks nearest, and an equal size
      // counts as not shrinking. For 7 × 5 → 3 × 9 only the width shrinks, so mixed; 13 × 11 takes
      // nearest.
      Image *want = c.dw < s.w && c.dh < s.h ? box : (c.dw < s.w || c.dh < s.h) ? mixed : nearest;
      ASSERT_TRUE(chosen);
      for (int j = 0; j < c.dh; j++)
        for (int k = 0; k < c.dw; k++) ASSERT_EQ(chosen->rows32[j][k], want->rows32[j][k]);
      image_free(chosen);
      image_free(nearest), image_free(mixed), image_free(box), image_free(src);
    }
  }
}

TEST(ImgScale, BoxAveragesKeepEdgesAndTransparency) {
  // An opaque picture stays opaque, also in its last row and column.
  Image *opaque = image_new(4, 4, 32);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) opaque->rows32[y][x] = colour_rgb(10 * x, 20 * y, 7);
  // Box (0,0) averages columns 0–1 and rows 0–1: red (0 + 10) / 2 = 5 and green (0 + 20) / 2 = 10.
  Image *small = image_scale(opaque, Rect{0, 0, 2, 2}, image_rect(opaque));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->rows32[0][0], colour_rgb(5, 10, 7));
  EXPECT_EQ(small->rows32[1][1], colour_rgb(25, 50, 7));
  image_free(small);
  // All transparent white: transparent white. Half of it: the others'
  // colour, the mean transparency byte.
  Image *mixed = image_new(2, 2, 32);
  mixed->rows32[0][0] = mixed->rows32[1][0] = CLEAR;
  mixed->rows32[0][1] = colour_argb(10, 100, 40, 0);
  mixed->rows32[1][1] = colour_argb(30, 50, 20, 0);
  Image *one = image_new(1, 1, 32);
  image_scale_box(one, mixed, 0, 0, 1, 1, 0, 0, 2, 2);
  EXPECT_EQ(one->rows32[0][0], colour_argb((255 + 255 + 10 + 30) / 4, 75, 30, 0));
  // A 1 × 2 area covers only the left column, which has nothing visible, so the box comes out
  // white at mean transparency 255, which is CLEAR.
  image_scale_box(one, mixed, 0, 0, 1, 1, 0, 0, 1, 2);
  EXPECT_EQ(one->rows32[0][0], CLEAR);
  // The mixed scaler never yields transparency.
  image_scale_mixed(one, mixed, 0, 0, 1, 1, 0, 0, 2, 2);
  EXPECT_EQ(colour_transparency(one->rows32[0][0]), 0);
  image_free(one), image_free(mixed), image_free(opaque);
}

TEST(ImgScale, IndexedScaleKeepsPaletteAndUsesTheTransparentIndex) {
  const Colour palette[] = {colour_rgb(1, 2, 3), CLEAR, colour_rgb(9, 9, 9)};
  Image *src = image_new(3, 2, 8);
  image_set_palette(src, 3, palette);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) src->rows8[y][x] = uint8_t((x + y) % 3 == 1 ? 2 : 0);
  // The source area reaches one column past the image: those samples take
  // the transparent index.
  Image *scaled = image_scale(src, Rect{0, 0, 5, 2}, Rect{1, 0, 3, 2});
  ASSERT_TRUE(scaled);
  ASSERT_EQ(scaled->cmap_size, 3);
  // The scaled image holds its own palette array, so either image can be freed first.
  EXPECT_NE(scaled->palette, src->palette);
  for (int j = 0; j < 2; j++)
    for (int k = 0; k < 5; k++) {
      // pos(1, k, 3, 5) gives 1, 1, 2, 2, 3; column 3 lies outside the 3-wide source, so k = 4
      // expects index 1.
      int x = pos(1, k, 3, 5);
      EXPECT_EQ(scaled->rows8[j][k], x < 3 ? src->rows8[j][x] : 1) << k << "," << j;
    }
  image_free(scaled), image_free(src);
}

// Factor 1 draws at the picture's size; factor 2 draws at double size, which must equal
// image_scale's own output copied in at (1, 2).
TEST(ImgScale, DrawImageCopiesOrScalesThenCopies) {
  Image *picture = random32(5, 4, 77, false);
  for (int factor : {1, 2}) {
    SCOPED_TRACE(factor);
    Image *target = image_new(12, 10, 32);
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 12; x++) target->rows32[y][x] = colour_rgb(1, 1, 1);
    Graphics *gc = gc_on_image(target);
    EXPECT_TRUE(gc_draw_image(gc, 1, 2, 5 * factor, 4 * factor, picture, image_rect(picture)));
    Image *want = factor == 1 ? image_copy(picture) : image_scale(picture, Rect{0, 0, 10, 8}, image_rect(picture));
    for (int y = 0; y < 10; y++)
      for (int x = 0; x < 12; x++) {
        // The background colour marks pixels the draw must not touch; the 10 × 8 draw ends exactly
        // at the target's bottom row.
        bool inside = x >= 1 && y >= 2 && x < 1 + 5 * factor && y < 2 + 4 * factor;
        ASSERT_EQ(target->rows32[y][x], inside ? want->rows32[y - 2][x - 1] : colour_rgb(1, 1, 1)) << x << "," << y;
      }
    image_free(want);
    gc_free(gc);
    image_free(target);
  }
  image_free(picture);
}

TEST(ImgScale, EffectDrawsLeaveTheCallersImageAlone) {
  const Colour palette[] = {colour_rgb(240, 240, 240), colour_rgb(100, 20, 20), CLEAR};
  Image *picture = image_new(3, 1, 8);
  image_set_palette(picture, 3, palette);
  for (int x = 0; x < 3; x++) picture->rows8[0][x] = uint8_t(x);
  Colour *own_palette = picture->palette;
  // A transparent pixel is blended in with the weight 255.
  const Colour ground = colour_rgb(5, 5, 5), through = gc_image_blend(ground, CLEAR, 255);
  struct {
    const char *name;
    int (*draw)(Graphics *, int, int, int, int, Image *, Rect);
    // For light the third pixel is opaque white, because lightening CLEAR yields an opaque colour;
    // dark keeps the transparency and so still blends.
    Colour want[3];
  } cases[] = {
      {"mono", gc_draw_image_mono, {colour_rgb(255, 255, 255), colour_rgb(0, 0, 0), through}},
      {"grey", gc_draw_image_grey, {colour_rgb(255, 255, 255), colour_rgb(128, 128, 128), through}},
      {"dark",
       gc_draw_image_dark,
       {colour_rgb(180, 180, 180), colour_rgb(75, 15, 15), gc_image_blend(ground, colour_darken(CLEAR), 255)}},
      {"light", gc_draw_image_light, {colour_rgb(255, 255, 255), colour_rgb(133, 26, 26), colour_rgb(255, 255, 255)}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (int depth : {8, 32}) {
      // The 32-bit case draws from a fresh expansion, freed after the draw; the 8-bit case draws
      // from the picture itself.
      Image *source = depth == 8 ? picture : image_expand(picture);
      Image *target = image_new(3, 1, 32);
      for (int x = 0; x < 3; x++) target->rows32[0][x] = ground;
      Graphics *gc = gc_on_image(target);
      EXPECT_TRUE(c.draw(gc, 0, 0, 3, 1, source, image_rect(source)));
      for (int x = 0; x < 3; x++) EXPECT_EQ(target->rows32[0][x], c.want[x]) << depth << " " << x;
      gc_free(gc);
      image_free(target);
      if (source != picture) image_free(source);
    }
    // Checked after both depths, so neither draw may swap or rewrite the caller's palette.
    EXPECT_EQ(picture->palette, own_palette);
    for (int i = 0; i < 3; i++) EXPECT_EQ(picture->palette[i], palette[i]);
  }
  image_free(picture);
}

// The draws take the caller's row pointer arrays directly: a 3-wide index row at (1, 0) through
// the palette, and a 2-wide colour row at (0, 1).
TEST(ImgScale, RowDrawsWrapTheCallersRows) {
  uint8_t index_row[3] = {0, 1, 0};
  uint8_t *index_rows[1] = {index_row};
  const Colour colours[] = {colour_rgb(9, 8, 7), colour_rgb(1, 2, 3)};
  Palette *palette = palette_new(2, colours);
  Colour colour_row[2] = {colour_rgb(50, 60, 70), CLEAR};
  Colour *colour_rows[1] = {colour_row};
  Image *target = image_new(4, 2, 32);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 4; x++) target->rows32[y][x] = colour_rgb(0, 0, 0);
  Graphics *gc = gc_on_image(target);
  EXPECT_TRUE(gc_draw_index_rows(gc, 1, 0, 3, 1, palette, index_rows));
  EXPECT_TRUE(gc_draw_colour_rows(gc, 0, 1, 2, 1, colour_rows));
  EXPECT_EQ(target->rows32[0][1], colours[0]);
  EXPECT_EQ(target->rows32[0][2], colours[1]);
  EXPECT_EQ(target->rows32[0][3], colours[0]);
  EXPECT_EQ(target->rows32[1][0], colour_rgb(50, 60, 70));
  EXPECT_EQ(target->rows32[1][1], gc_image_blend(colour_rgb(0, 0, 0), CLEAR, 255));  // blended away
  gc_free(gc);
  image_free(target);
  palette_free(palette);
}
