// Images, palettes, colour reduction and the image drawing back end.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx_support.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"

// Shorthand for an opaque colour, so that the cases below stay short.
static Colour rgb(int r, int g, int b) { return colour_rgb(r, g, b); }

// Components are cut to their low byte rather than clamped: 0x1FF gives 255 and 0x100 gives 0.
// colour_argb packs blue, green, red and transparency from the high byte down, so (128, 1, 2, 3)
// is 0x03020180.
TEST(GfxColour, WordsAndCuts) {
  Colour c = colour_rgb(0x1FF, 0x100, 0x2A);
  EXPECT_EQ(colour_red(c), 255);
  EXPECT_EQ(colour_green(c), 0);
  EXPECT_EQ(colour_blue(c), 42);
  EXPECT_EQ(colour_transparency(c), 0);
  EXPECT_EQ(colour_argb(128, 1, 2, 3), 0x03020180u);
  EXPECT_TRUE(colour_equal(rgb(1, 2, 3), rgb(1, 2, 3)));
  // colour_equal compares the transparency byte too: transparency 1 is not equal to opaque.
  EXPECT_FALSE(colour_equal(rgb(1, 2, 3), colour_argb(1, 1, 2, 3)));
}

// Only depths 8 and 32 are accepted. A copy carries a palette only if the source has one: the
// 32-bit copy and the bare 8-bit copy both report cmap_size 0.
TEST(GfxImage, NewRejectsOtherDepthsAndCopiesKeepPalettes) {
  EXPECT_EQ(image_new(4, 4, 16), nullptr);
  EXPECT_EQ(image_new(4, 4, 24), nullptr);
  ImageHolder a(3, 2, 32);
  random_image(a, 1);
  ImageHolder copy(image_copy(a));
  EXPECT_EQ(image_diff(a, copy), "");
  EXPECT_EQ(copy->cmap_size, 0);
  EXPECT_EQ(copy->palette, nullptr);
  ImageHolder b(3, 2, 8);
  fill_image8(b, 0);
  ImageHolder copy8(image_copy(b));
  EXPECT_EQ(copy8->cmap_size, 0);
  Colour pal[2] = {rgb(1, 2, 3), rgb(4, 5, 6)};
  image_set_palette(b, 2, pal);
  image_set_palette(b, 2, b->palette);  // its own palette may be passed in
  ImageHolder copy8b(image_copy(b));
  ASSERT_EQ(copy8b->cmap_size, 2);
  EXPECT_EQ(copy8b->palette[1], pal[1]);
}

// Only entries that some pixel uses count. Entry 1 is fully transparent but has no effect until a
// pixel points at it, and a null image reports 0.
TEST(GfxImage, TransparencyTest) {
  ImageHolder a(2, 1, 8);
  Colour pal[2] = {rgb(0, 0, 0), 0xFFFFFFFFu};
  image_set_palette(a, 2, pal);
  fill_image8(a, 0);
  EXPECT_EQ(image_has_transparency(a), 0);  // the transparent entry is never used
  a->rows8[0][1] = 1;
  EXPECT_EQ(image_has_transparency(a), 1);
  EXPECT_EQ(image_has_transparency(nullptr), 0);
}

TEST(GfxImage, ExactReductionUpTo256Colours) {
  ImageHolder a(16, 17, 32);
  // Pixel i gets red i & 255 and green i >> 8, so pixels 256 to 271 repeat the reds of 0 to 15
  // with green 1, giving 272 distinct colours.
  for (int i = 0; i < 16 * 17; i++) a->rows32[i / 16][i % 16] = rgb(i & 255, i >> 8, 7);
  // 272 distinct colours: too many.
  EXPECT_EQ(image_reduce_exact(a), nullptr);
  // When the exact reduction fails, image_reduce still returns an image, here with a full
  // 256-entry palette.
  ImageHolder cube(image_reduce(a));
  EXPECT_EQ(cube->cmap_size, 256);
  // Setting green back to 0 makes pixels 256 to 271 equal to pixels 0 to 15, which leaves 256
  // distinct colours, so the reduction must be lossless and expand back pixel for pixel.
  for (int i = 256; i < 272; i++) a->rows32[i / 16][i % 16] = rgb(i & 255, 0, 7);  // now exactly 256
  ImageHolder exact(image_reduce_exact(a));
  ASSERT_NE(exact.image, nullptr);
  EXPECT_EQ(exact->cmap_size, 256);
  ImageHolder back(image_expand(exact));
  EXPECT_EQ(image_diff(a, back), "");
}

// Transparency 0x40 is folded into the opaque entry of the same colour, while transparency 200
// becomes the fully transparent entry placed after it.
TEST(GfxImage, ExactReductionMergesLowTransparencyAndPutsTransparentLast) {
  ImageHolder a(3, 1, 32);
  a->rows32[0][0] = rgb(10, 20, 30) | 0x40;
  a->rows32[0][1] = rgb(10, 20, 30);
  a->rows32[0][2] = colour_argb(200, 1, 1, 1);
  ImageHolder r(image_reduce_exact(a));
  ASSERT_EQ(r->cmap_size, 2);
  EXPECT_EQ(r->palette[0], rgb(10, 20, 30));
  EXPECT_EQ(r->palette[1], 0xFFFFFFFFu);
  EXPECT_EQ(r->rows8[0][0], 0);
  EXPECT_EQ(r->rows8[0][1], 0);
  EXPECT_EQ(r->rows8[0][2], 1);
}

// Each case fixes the cube index and the entry it stands for. For (100, 150, 250) each channel
// drops to a multiple of 51, not to the nearest one. The greys land on finer grey entries such as
// 194 and 6, and transparency 128 takes index 255, the transparent entry.
TEST(GfxImage, ColourCube) {
  struct Case {
    Colour in;
    int index;
    Colour entry;
  } cases[] = {
      {rgb(200, 200, 200), 245, rgb(194, 194, 194)},
      {rgb(10, 10, 10), 217, rgb(6, 6, 6)},
      {rgb(5, 5, 5), 0, rgb(0, 0, 0)},
      {rgb(255, 255, 255), 254, rgb(255, 255, 255)},
      {rgb(255, 0, 0), 180, rgb(255, 0, 0)},
      {rgb(100, 150, 250), 52, rgb(51, 102, 204)},
      {colour_argb(128, 3, 4, 5), 255, 0xFFFFFFFFu},
  };
  ImageHolder a(int(std::size(cases)), 1, 32);
  for (size_t i = 0; i < std::size(cases); i++) a->rows32[0][i] = cases[i].in;
  ImageHolder r(image_reduce_cube(a));
  for (size_t i = 0; i < std::size(cases); i++) {
    EXPECT_EQ(r->rows8[0][i], cases[i].index) << i;
    EXPECT_EQ(r->palette[r->rows8[0][i]], cases[i].entry) << i;
  }
}

// Index 1 (blue) is used 100 times, index 0 (red) once and index 2 (red again) 50 times. After
// compaction the entries are ordered by use: blue first, then red with 51 uses, because both reds
// now share index 1. The palette keeps three entries, so the duplicate red stays at the end.
TEST(GfxImage, CompactPaletteByUse) {
  ImageHolder a(151, 1, 8);
  Colour pal[3] = {rgb(255, 0, 0), rgb(0, 0, 255), rgb(255, 0, 0)};
  image_set_palette(a, 3, pal);
  a->rows8[0][0] = 0;
  for (int x = 1; x < 101; x++) a->rows8[0][x] = 1;
  for (int x = 101; x < 151; x++) a->rows8[0][x] = 2;
  image_compact_palette(a);
  ASSERT_EQ(a->cmap_size, 3);
  EXPECT_EQ(a->palette[0], rgb(0, 0, 255));
  EXPECT_EQ(a->palette[1], rgb(255, 0, 0));
  EXPECT_EQ(a->palette[2], rgb(255, 0, 0));
  EXPECT_EQ(a->rows8[0][0], 1);
  EXPECT_EQ(a->rows8[0][50], 0);
  EXPECT_EQ(a->rows8[0][120], 1);
}

TEST(GfxPalette, NearestColour) {
  // An empty palette has nothing to match, so every colour maps to 255.
  Palette *empty = palette_new(0, nullptr);
  Colour some[2] = {rgb(1, 2, 3), rgb(4, 5, 6)};
  uint8_t out[2];
  palette_map(empty, out, 2, some);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 255);
  palette_free(empty);
  Colour bw[3] = {rgb(0, 0, 0), rgb(255, 255, 255), rgb(255, 255, 255) | 0x80};
  Palette *p = palette_new(3, bw);
  Colour in[3] = {rgb(128, 128, 128), rgb(255, 255, 255), rgb(200, 200, 200) | 0xFF};
  uint8_t idx[3];
  palette_map(p, idx, 3, in);
  EXPECT_EQ(idx[0], 0);  // 7265 to black, 7342 to white
  EXPECT_EQ(idx[1], 1);  // the first equal entry wins
  EXPECT_EQ(idx[2], 1);  // transparency takes no part
  palette_free(p);
}

// --- The image back end ---------------------------------------------------

struct ContextHolder {
  // Frees the context at scope exit. The conversions let the holder be passed wherever a Graphics
  // pointer is expected.
  Graphics *gc;
  explicit ContextHolder(Graphics *g) : gc(g) {}
  ~ContextHolder() { gc_free(gc); }
  Graphics *operator->() { return gc; }
  operator Graphics *() { return gc; }
};

// Transparency 255 leaves the pixel alone, 254 still blends, and 0 replaces the pixel together
// with its own transparency. The last case shows that the destination's transparency byte is
// blended like a channel: 200 under a 64 fill becomes 50, just as the channels of 100 become 25.
TEST(GfxImageBackEnd, FillBlendsByTheTransparencyByte) {
  struct Case {
    Colour colour, pixel, want;
  } cases[] = {
      {colour_argb(128, 200, 0, 0), rgb(0, 0, 0), rgb(100, 0, 0)},
      {colour_argb(255, 200, 0, 0), rgb(0, 7, 0), rgb(0, 7, 0)},             // draws nothing
      {colour_argb(254, 200, 0, 0), rgb(0, 0, 0), colour_argb(0, 2, 0, 0)},  // still blends
      {colour_argb(0, 9, 8, 7), colour_argb(77, 1, 1, 1), rgb(9, 8, 7)},     // opaque: replaced
      {colour_argb(64, 0, 0, 0), colour_argb(200, 100, 100, 100), colour_argb(50, 25, 25, 25)},
  };
  for (const Case &c : cases) {
    ImageHolder a(2, 2, 32);
    fill_image(a, c.pixel);
    ContextHolder gc(gc_on_image(a));
    gc_set_colour(gc, c.colour);
    EXPECT_EQ(gc->fill(gc, 0, 0, 2, 2), 1);
    EXPECT_EQ(a->rows32[1][1], c.want) << std::hex << c.colour;
  }
}

// A negative width runs leftwards from x, so the fill covers x + w up to x - 1. The clip then
// limits the full fill to columns 5 to 7 of rows 1 and 2. Row 0 is not checked again because it
// still holds the first stripe.
TEST(GfxImageBackEnd, FillNegativeSizesAndClip) {
  ImageHolder a(60, 3, 32);
  fill_image(a, rgb(255, 255, 255));
  ContextHolder gc(gc_on_image(a));
  gc->fill(gc, 50, 0, -10, 1);  // columns 40 to 49
  for (int x = 0; x < 60; x++) EXPECT_EQ(a->rows32[0][x] == rgb(0, 0, 0), x >= 40 && x < 50) << x;
  gc_clip_rect(gc, 5, 1, 3, 5);
  gc->fill(gc, 0, 0, 60, 3);
  for (int y = 1; y < 3; y++)
    for (int x = 0; x < 60; x++) EXPECT_EQ(a->rows32[y][x] == rgb(0, 0, 0), x >= 5 && x < 8) << x;
}

// On an 8-bit image the fill writes the nearest palette index and ignores transparency 100: (255,
// 10, 0) becomes index 1, (250, 0, 0). gc_set_index sets the colour to that palette entry.
TEST(GfxImageBackEnd, EightBitFillUsesNearestIndex) {
  ImageHolder a(4, 1, 8);
  Colour pal[3] = {rgb(0, 0, 0), rgb(250, 0, 0), rgb(0, 0, 250)};
  image_set_palette(a, 3, pal);
  fill_image8(a, 0);
  ContextHolder gc(gc_on_image(a));
  gc_set_colour(gc, colour_argb(100, 255, 10, 0));
  gc->fill(gc, 1, 0, 2, 1);
  EXPECT_EQ(a->rows8[0][0], 0);
  EXPECT_EQ(a->rows8[0][1], 1);
  EXPECT_EQ(a->rows8[0][2], 1);
  gc_set_index(gc, 2);
  EXPECT_EQ(gc->colour, pal[2]);
  gc->fill(gc, 3, 0, 1, 1);
  EXPECT_EQ(a->rows8[0][3], 2);
}

// Unlike a fill, a copy whose source has transparency 255 still blends: red 200 becomes 199.
TEST(GfxImageBackEnd, CopyBlendsBySourceTransparency) {
  ImageHolder dst(1, 1, 32), src(1, 1, 32);
  dst->rows32[0][0] = rgb(200, 0, 0);
  src->rows32[0][0] = colour_argb(255, 0, 0, 0);
  ContextHolder d(gc_on_image(dst)), s(gc_on_image(src));
  EXPECT_EQ(d->copy(d, 0, 0, s, 0, 0, 1, 1), 1);
  EXPECT_EQ(dst->rows32[0][0], colour_argb(0, 199, 0, 0));
}

// Reference: copy through a separate buffer, into the pixels of `clip`.
static void reference_copy(Image *image, int x, int y, int sx, int sy, int w, int h, Region *clip) {
  // Reads come from a snapshot, so source pixels that were already overwritten during an
  // overlapping copy are still read in their old state.
  ImageHolder before(image_copy(image));
  for (int j = 0; j < h; j++)
    for (int i = 0; i < w; i++) {
      int qx = sx + i, qy = sy + j, dx = x + i, dy = y + j;
      if (qx < 0 || qy < 0 || qx >= image->width || qy >= image->height) continue;
      if (dx < 0 || dy < 0 || dx >= image->width || dy >= image->height) continue;
      if (clip && !region_contains_point(dx, dy, clip)) continue;
      Colour s = before->rows32[qy][qx];
      Colour &d = image->rows32[dy][dx];
      int a = s & 0xFF;
      // Source transparency 0 copies the pixel as it is; any other value blends with
      // gc_image_blend.
      d = a == 0 ? s : gc_image_blend(d, s, a);
    }
}

TEST(GfxImageBackEnd, CopyInsideOneImageMatchesACopyThroughABuffer) {
  // Shifts in every direction, without clip and with a clip of several
  // rectangles in several bands (pieces must not read what others wrote).
  int shifts[][2] = {{1, 1}, {-1, -1}, {3, 0}, {0, 3}, {-3, 2}, {2, -3}, {5, 4}, {-4, -5}};
  for (int with_clip = 0; with_clip < 2; with_clip++) {
    for (auto &s : shifts) {
      ImageHolder a(24, 20, 32), b(24, 20, 32);
      random_image(a, 7, true);
      // b starts as a byte-for-byte copy of a, 24 pixels of 4 bytes per row, so that both copies
      // begin from the same pixels.
      for (int y = 0; y < 20; y++) std::memcpy(b->rows32[y], a->rows32[y], 24 * 4);
      Region *clip = nullptr;
      if (with_clip) {
        // Two rectangles share the top band, one lies in the middle and one in the bottom band, so
        // the copy must split into pieces across several bands.
        clip = region_new_rect(0, 0, 8, 8);
        region_union_rect(clip, 12, 0, 8, 8, clip);
        region_union_rect(clip, 3, 9, 15, 6, clip);
        region_union_rect(clip, 0, 15, 24, 5, clip);
      }
      ContextHolder gc(gc_on_image(a));
      if (clip) gc_clip(gc, clip);
      gc->copy(gc, 2 + s[0], 2 + s[1], gc, 2, 2, 18, 15);
      reference_copy(b, 2 + s[0], 2 + s[1], 2, 2, 18, 15, clip);
      EXPECT_EQ(image_diff(a, b), "") << "shift " << s[0] << "," << s[1] << " clip " << with_clip;
      region_free(clip);
    }
  }
}

TEST(GfxImageBackEnd, CopyNegativeSizeAndSourcePastTheEdge) {
  ImageHolder dst(60, 1, 32), src(60, 1, 32);
  fill_image(dst, rgb(0, 0, 0));
  for (int x = 0; x < 60; x++) src->rows32[0][x] = rgb(x, 0, 0);
  ContextHolder d(gc_on_image(dst)), s(gc_on_image(src));
  d->copy(d, 0, 0, s, 50, 0, -10, 1);  // source columns 40 to 49 to 0 to 9
  for (int x = 0; x < 10; x++) EXPECT_EQ(colour_red(dst->rows32[0][x]), 40 + x);
  EXPECT_EQ(dst->rows32[0][10], rgb(0, 0, 0));
  fill_image(dst, rgb(0, 0, 0));
  // Source columns 55 to 59 land on destination columns 20 to 24, so red is x + 35. Column 25
  // stays black.
  d->copy(d, 20, 0, s, 55, 0, 10, 1);  // only 5 source columns exist
  for (int x = 20; x < 25; x++) EXPECT_EQ(colour_red(dst->rows32[0][x]), 35 + x);
  EXPECT_EQ(dst->rows32[0][25], rgb(0, 0, 0));
}

TEST(GfxImageBackEnd, EightBitCopies) {
  // The two palettes place red and blue at opposite ends, so a translated index differs from the
  // source index. The "bare" image has no palette, and "wide" is a 32-bit target.
  ImageHolder src(3, 1, 8), dst(3, 1, 8), bare(3, 1, 8), wide(3, 1, 32);
  Colour sp[3] = {rgb(255, 0, 0), colour_argb(128, 0, 255, 0), rgb(0, 0, 255)};
  Colour dp[3] = {rgb(0, 0, 250), rgb(9, 9, 9), rgb(250, 0, 0)};
  image_set_palette(src, 3, sp);
  image_set_palette(dst, 3, dp);
  src->rows8[0][0] = 0;
  src->rows8[0][1] = 1;
  src->rows8[0][2] = 2;
  fill_image8(dst, 1);
  fill_image8(bare, 0);
  fill_image(wide, rgb(1, 1, 1));
  ContextHolder d(gc_on_image(dst)), s(gc_on_image(src)), b(gc_on_image(bare)), w(gc_on_image(wide));
  EXPECT_EQ(d->copy(d, 0, 0, s, 0, 0, 3, 1), 1);
  EXPECT_EQ(dst->rows8[0][0], 2);  // red translated to the destination's red
  EXPECT_EQ(dst->rows8[0][1], 1);  // transparent entry: destination kept
  EXPECT_EQ(dst->rows8[0][2], 0);
  // Without a palette there is nothing to map to: no index is written.
  EXPECT_EQ(b->copy(b, 0, 0, s, 0, 0, 3, 1), 0);
  EXPECT_EQ(bare->rows8[0][0], 0);
  // 8 -> 32 blends the palette entries.
  EXPECT_EQ(w->copy(w, 0, 0, s, 0, 0, 3, 1), 1);
  EXPECT_EQ(wide->rows32[0][0], rgb(255, 0, 0));
  // The half-transparent entry is blended with weight 128 over the ground colour (1, 1, 1).
  EXPECT_EQ(wide->rows32[0][1], gc_image_blend(rgb(1, 1, 1), sp[1], 128));
  // 32 -> 8 maps each pixel to the nearest entry.
  wide->rows32[0][2] = rgb(240, 10, 0);
  // (240, 10, 0) is nearest to the destination's (250, 0, 0), which is index 2.
  EXPECT_EQ(d->copy(d, 0, 0, w, 0, 0, 3, 1), 1);
  EXPECT_EQ(dst->rows8[0][2], 2);
}

TEST(GfxImageBackEnd, GlyphPieceIsCutToTheGlyphImage) {
  // A 2 x 2 glyph image, every pixel opaque; a piece asked 10 wide at
  // column 1 reads only column 1 (no read past the row).
  ImageHolder glyphs(2, 2, 8);
  Colour pal[2] = {rgb(0, 0, 0), 0xFFFFFFFFu};
  image_set_palette(glyphs, 2, pal);
  fill_image8(glyphs, 0);
  ImageHolder dst(12, 3, 32);
  fill_image(dst, rgb(255, 255, 255));
  ContextHolder gc(gc_on_image(dst));
  gc_set_colour(gc, colour_argb(100, 1, 2, 3));
  // Only column 1, rows 0 and 1 exist in the glyph image, so one column of two pixels is drawn at
  // x 3. Each inked pixel takes the context colour itself, transparency byte included, instead of
  // blending it over the white ground.
  EXPECT_EQ(gc_image_glyph(gc, 3, 0, glyphs, 1, 0, 10, 5), 1);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 12; x++)
      EXPECT_EQ(dst->rows32[y][x], x == 3 && y < 2 ? colour_argb(100, 1, 2, 3) : rgb(255, 255, 255)) << x << "," << y;
}
