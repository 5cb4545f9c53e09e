// Off-screen bitmaps and the bitmap drawing back end. Bitmaps without a
// window are compatible with the screen, which needs no display: these
// run in memory.
#include <gtest/gtest.h>

#include <random>

#include "gfx_support.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"

static Colour rgb(int r, int g, int b) { return colour_rgb(r, g, b); }

// 1 where the native 1-bit bitmap is white (transparent in a mask).
static int mono_pixel(HBITMAP bits, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ prev = SelectObject(dc, bits);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, prev);
  DeleteDC(dc);
  return c == RGB(255, 255, 255) ? 1 : 0;
}

struct BitmapHolder {
  Bitmap *bitmap;
  explicit BitmapHolder(Bitmap *b) : bitmap(b) {}
  ~BitmapHolder() { bitmap_free(bitmap); }
  Bitmap *operator->() { return bitmap; }
  operator Bitmap *() { return bitmap; }
};

TEST(GfxBitmap, EmptySizeGivesEmptyArea) {
  BitmapHolder b(bitmap_new(nullptr, 0, 5));
  ASSERT_NE(b.bitmap, nullptr);
  Rect r = bitmap_rect(b);
  EXPECT_EQ(r.w, 0);
  EXPECT_EQ(r.h, 0);
  BITMAP info{};
  ASSERT_GT(GetObjectA(b->platform->colour, sizeof info, &info), 0);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmHeight, 1);
  ASSERT_NE(b->platform->mask, nullptr);
}

TEST(GfxBitmap, MaskFromImage) {
  ImageHolder a(2, 1, 8);
  Colour pal[2] = {rgb(1, 2, 3), colour_argb(200, 1, 2, 3)};
  image_set_palette(a, 2, pal);
  a->rows8[0][0] = 0;
  a->rows8[0][1] = 1;
  HBITMAP m = mask_from_image(nullptr, a);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(mono_pixel(m, 0, 0), 0);
  EXPECT_EQ(mono_pixel(m, 1, 0), 1);
  DeleteObject(m);
  a->rows8[0][1] = 0;
  EXPECT_EQ(mask_from_image(nullptr, a), nullptr);  // no transparent pixel, no mask
}

TEST(GfxBitmap, ImagesInAndOut) {
  // A transparent pixel goes in as black; an image comes back opaque.
  ImageHolder a(3, 2, 32);
  fill_image(a, rgb(0, 0, 0));
  a->rows32[0][0] = rgb(255, 255, 255);
  a->rows32[1][2] = 0xFFFFFFFFu;
  a->rows32[1][1] = rgb(10, 200, 30);
  BitmapHolder b(bitmap_from_image(nullptr, a));
  ASSERT_NE(b.bitmap, nullptr);
  ASSERT_NE(b->platform->mask, nullptr);
  EXPECT_EQ(mono_pixel(b->platform->mask, 2, 1), 1);
  EXPECT_EQ(mono_pixel(b->platform->mask, 1, 1), 0);
  ImageHolder back(bitmap_to_image(b));
  ASSERT_NE(back.image, nullptr);
  EXPECT_EQ(back->rows32[0][0], 0xFFFFFF00u);
  EXPECT_EQ(back->rows32[1][1], rgb(10, 200, 30));
  EXPECT_EQ(back->rows32[1][2], rgb(0, 0, 0));
  // 8-bit images go through their palette.
  ImageHolder p(2, 1, 8);
  Colour pal[2] = {rgb(9, 8, 7), rgb(1, 2, 3)};
  image_set_palette(p, 2, pal);
  p->rows8[0][0] = 1;
  p->rows8[0][1] = 0;
  BitmapHolder c(bitmap_from_image(nullptr, p));
  EXPECT_EQ(c->platform->mask, nullptr);  // opaque image: opaque bitmap
  ImageHolder back8(bitmap_to_image(c));
  EXPECT_EQ(back8->rows32[0][0], rgb(1, 2, 3));
  EXPECT_EQ(back8->rows32[0][1], rgb(9, 8, 7));
}

TEST(GfxBitmapBackEnd, FullFillRemovesTheMaskPartialKeepsIt) {
  {
    BitmapHolder b(bitmap_new(nullptr, 20, 10));
    Graphics *gc = gc_on_bitmap(b);
    EXPECT_EQ(gc->fill(gc, 0, 0, 20, 10), 1);
    EXPECT_EQ(b->platform->mask, nullptr);
    gc_free(gc);
  }
  {
    BitmapHolder b(bitmap_new(nullptr, 20, 10));
    Graphics *gc = gc_on_bitmap(b);
    gc->fill(gc, 0, 0, 19, 10);
    ASSERT_NE(b->platform->mask, nullptr);
    gc_free(gc);
    for (int x = 0; x < 20; x++) EXPECT_EQ(mono_pixel(b->platform->mask, x, 5), x == 19 ? 1 : 0) << x;
  }
  {
    BitmapHolder b(bitmap_new(nullptr, 20, 10));
    Graphics *gc = gc_on_bitmap(b);
    gc_clip_rect(gc, 0, 0, 20, 10);
    gc->fill(gc, 0, 0, 20, 10);
    EXPECT_NE(b->platform->mask, nullptr);  // a clip keeps the mask
    gc_free(gc);
  }
  {
    BitmapHolder b(bitmap_new(nullptr, 20, 10));
    Graphics *gc = gc_on_bitmap(b);
    gc_set_colour(gc, colour_argb(128, 0, 0, 0));
    EXPECT_EQ(gc->fill(gc, 0, 0, 20, 10), 1);
    gc_free(gc);
    ASSERT_NE(b->platform->mask, nullptr);
    EXPECT_EQ(mono_pixel(b->platform->mask, 3, 3), 1);  // nothing drawn
  }
}

TEST(GfxBitmapBackEnd, CopiesKeepTheMaskInStep) {
  ImageHolder opaque(8, 4, 32);
  fill_image(opaque, rgb(50, 60, 70));
  {
    BitmapHolder b(bitmap_new(nullptr, 8, 4));
    Graphics *gc = gc_on_bitmap(b);
    Graphics *src = gc_on_image(opaque);
    EXPECT_EQ(gc->copy(gc, 0, 0, src, 0, 0, 8, 4), 1);
    EXPECT_EQ(b->platform->mask, nullptr);
    gc_free(src);
    gc_free(gc);
  }
  {
    // Half of the bitmap painted opaque first; an image with transparent
    // columns copied over it: transparent only where both were.
    ImageHolder holes(8, 4, 32);
    fill_image(holes, rgb(1, 2, 3));
    for (int y = 0; y < 4; y++) holes->rows32[y][1] = holes->rows32[y][6] = 0xFFFFFFFFu;
    BitmapHolder b(bitmap_new(nullptr, 8, 4));
    Graphics *gc = gc_on_bitmap(b);
    gc_set_colour(gc, rgb(200, 0, 0));
    gc->fill(gc, 0, 0, 4, 4);
    Graphics *src = gc_on_image(holes);
    EXPECT_EQ(gc->copy(gc, 0, 0, src, 0, 0, 8, 4), 1);
    gc_free(src);
    gc_free(gc);
    ASSERT_NE(b->platform->mask, nullptr);
    for (int x = 0; x < 8; x++) EXPECT_EQ(mono_pixel(b->platform->mask, x, 2), x == 6 ? 1 : 0) << x;
    ImageHolder back(bitmap_to_image(b));
    EXPECT_EQ(back->rows32[2][1], rgb(200, 0, 0));  // under a transparent source pixel: kept
    EXPECT_EQ(back->rows32[2][0], rgb(1, 2, 3));
    EXPECT_EQ(back->rows32[2][6], rgb(0, 0, 0));  // transparent: black under the mask
  }
}

// A copy or tile from an image converts only the piece it reads: the
// pieces land where they belong, and transparency elsewhere in the image
// does not make an opaque piece masked.
TEST(GfxBitmapBackEnd, CopiesFromImagesConvertOnlyThePieceRead) {
  ImageHolder big(64, 48, 32);
  random_image(big, 9);
  for (int x = 0; x < 64; x++) big->rows32[47][x] = 0xFFFFFFFFu;  // a transparent bottom row
  Graphics *src = gc_on_image(big);
  struct Case {
    int x, y, sx, sy, w, h;
  } cases[] = {{0, 0, 10, 7, 8, 6}, {2, 1, 60, 40, 8, 6}, {0, 0, -3, -2, 6, 5}, {1, 1, 20, 30, -4, -3}};
  for (const Case &c : cases) {
    BitmapHolder b(bitmap_new_plain(nullptr, 8, 6));
    Graphics *gc = gc_on_bitmap(b);
    gc_set_colour(gc, rgb(9, 9, 9));
    gc->fill(gc, 0, 0, 8, 6);
    EXPECT_EQ(gc->copy(gc, c.x, c.y, src, c.sx, c.sy, c.w, c.h), 1);
    gc_free(gc);
    ImageHolder back(bitmap_to_image(b));
    int sx = c.w < 0 ? c.sx + c.w : c.sx, sy = c.h < 0 ? c.sy + c.h : c.sy, w = c.w < 0 ? -c.w : c.w,
        h = c.h < 0 ? -c.h : c.h;
    for (int y = 0; y < 6; y++)
      for (int x = 0; x < 8; x++) {
        int qx = sx + x - c.x, qy = sy + y - c.y;
        bool from_source =
            x >= c.x && y >= c.y && qx < sx + w && qy < sy + h && qx >= 0 && qy >= 0 && qx < 64 && qy < 47;
        Colour want = from_source ? (big->rows32[qy][qx] & 0xFFFFFF00u) : rgb(9, 9, 9);
        EXPECT_EQ(back->rows32[y][x], want) << c.sx << "," << c.sy << " at " << x << "," << y;
      }
  }
  // An opaque piece over a whole masked bitmap makes it opaque, though the
  // image has transparent pixels elsewhere; a tile of such pieces too.
  BitmapHolder b(bitmap_new(nullptr, 8, 6));
  Graphics *gc = gc_on_bitmap(b);
  EXPECT_EQ(gc->copy(gc, 0, 0, src, 5, 5, 8, 6), 1);
  EXPECT_EQ(b->platform->mask, nullptr);
  gc_free(gc);
  BitmapHolder t(bitmap_new_plain(nullptr, 20, 20));
  gc = gc_on_bitmap(t);
  EXPECT_EQ(gc_tile(gc, 0, 0, 20, 20, src, 30, 10, 6, 4), 1);
  gc_free(gc);
  ImageHolder tiled(bitmap_to_image(t));
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 20; x++)
      ASSERT_EQ(tiled->rows32[y][x], big->rows32[10 + y % 4][30 + x % 6] & 0xFFFFFF00u) << x << "," << y;
  gc_free(src);
}

TEST(GfxBitmapBackEnd, XorFillsUndoThemselves) {
  BitmapHolder b(bitmap_new_plain(nullptr, 4, 4));
  Graphics *gc = gc_on_bitmap(b);
  Colour ground = rgb(30, 40, 50), ink = rgb(200, 100, 0);
  gc_set_colour(gc, ground);
  gc->fill(gc, 0, 0, 4, 4);
  gc_set_colour(gc, ink);
  gc_xor_on(gc, ground);
  gc->fill(gc, 1, 1, 2, 2);
  ImageHolder once(bitmap_to_image(b));
  EXPECT_EQ(once->rows32[1][1], ink);  // the xor colour's ground became the drawing colour
  EXPECT_EQ(once->rows32[0][0], ground);
  gc->fill(gc, 1, 1, 2, 2);  // and drawing again turns it back
  ImageHolder twice(bitmap_to_image(b));
  EXPECT_EQ(twice->rows32[1][1], ground);
  gc_xor_off(gc);
  gc->fill(gc, 1, 1, 1, 1);  // the mixed colour stays until the next colour change
  ImageHolder after(bitmap_to_image(b));
  EXPECT_EQ(after->rows32[1][1], rgb(200 ^ 30, 100 ^ 40, 0 ^ 50));
  gc_free(gc);
}

// The same drawing through the bitmap back end and the image back end gives
// the same pixels.
static void draw_scene(Graphics *gc) {
  gc_set_colour(gc, rgb(255, 255, 255));
  gc->fill(gc, 0, 0, 64, 48);
  gc_set_colour(gc, rgb(200, 30, 30));
  gc_draw_rect(gc, 2, 2, 30, 20);
  gc_set_line_width(gc, 3);
  gc_draw_line(gc, 5, 40, 60, 10);
  gc_set_line_width(gc, 1);
  gc_set_colour(gc, rgb(20, 160, 40));
  Point pts[5] = {{40, 5}, {62, 20}, {50, 45}, {30, 45}, {45, 25}};
  gc_fill_polygon(gc, pts, 5);
  gc_draw_frame(gc, 8, 26, 20, 14, rgb(250, 250, 0), rgb(0, 0, 120));
  gc_draw_line(gc, 0, 47, 63, 0);
  gc_clip_rect(gc, 10, 10, 20, 20);
  gc_set_colour(gc, rgb(0, 0, 0));
  gc_draw_line(gc, 0, 0, 63, 47);
  gc_clip(gc, nullptr);
  gc_draw_point(gc, 63, 47);
}

TEST(GfxBitmapBackEnd, DrawsTheSamePixelsAsTheImageBackEnd) {
  BitmapHolder b(bitmap_new(nullptr, 64, 48));
  Graphics *gc = gc_on_bitmap(b);
  draw_scene(gc);
  gc_free(gc);
  ImageHolder from_bitmap(bitmap_to_image(b));
  ImageHolder image(64, 48, 32);
  fill_image(image, rgb(9, 9, 9));
  gc = gc_on_image(image);
  draw_scene(gc);
  gc_free(gc);
  EXPECT_EQ(image_diff(from_bitmap, image), "");
}

TEST(GfxBitmapBackEnd, TextMakesExactlyTheGlyphPixelsOpaque) {
  Font *font = font_find(nullptr, "serif", 0, 20);
  ASSERT_NE(font, nullptr);
  BitmapHolder b(bitmap_new(nullptr, 120, 30));
  Graphics *gc = gc_on_bitmap(b);
  gc_set_font(gc, font);
  gc_set_colour(gc, rgb(255, 255, 255));
  EXPECT_EQ(gc->text(gc, 4, 4, "Quorv", 5), 1);
  gc_free(gc);
  ASSERT_NE(b->platform->mask, nullptr);
  ImageHolder colour(bitmap_to_image(b));
  int opaque = 0;
  for (int y = 0; y < 30; y++)
    for (int x = 0; x < 120; x++) {
      bool ink = colour->rows32[y][x] == rgb(255, 255, 255);
      ASSERT_EQ(mono_pixel(b->platform->mask, x, y), ink ? 0 : 1) << x << "," << y;
      opaque += ink;
    }
  EXPECT_GT(opaque, 40);
  font_release(font);
}

#include "gfx_font_support.h"

// Text in a bitmap font through the device path (glyph sheets blitted with
// the glyph raster operation) equals the image path, left to right and
// right to left, and makes exactly the glyph pixels opaque.
TEST(GfxBitmapBackEnd, BitmapFontTextEqualsImageText) {
  MemoryFont::install();
  TestApp app;
  Font *font = font_find(app, "memfont", 0, 16);
  ASSERT_NE(font, nullptr);
  for (int style : {0, TEXT_RTL}) {
    int x = style ? 70 : 3;
    BitmapHolder b(bitmap_new(nullptr, 80, 24));
    Graphics *gc = gc_on_bitmap(b);
    gc_set_font(gc, font);
    gc_set_text_style(gc, style);
    gc_set_colour(gc, rgb(255, 255, 255));
    gc->fill(gc, 0, 0, 80, 2);  // keep the mask (not a full fill)
    gc_set_colour(gc, rgb(200, 0, 100));
    EXPECT_EQ(gc->text(gc, x, 4, "Ab\x01z", 4), 1);
    gc_free(gc);
    ImageHolder image(80, 24, 32);
    fill_image(image, rgb(0, 0, 0));
    gc = gc_on_image(image);
    gc_set_font(gc, font);
    gc_set_text_style(gc, style);
    gc_set_colour(gc, rgb(255, 255, 255));
    gc->fill(gc, 0, 0, 80, 2);
    gc_set_colour(gc, rgb(200, 0, 100));
    gc->text(gc, x, 4, "Ab\x01z", 4);
    gc_free(gc);
    ImageHolder colour(bitmap_to_image(b));
    EXPECT_EQ(image_diff(colour, image), "") << style;
    ASSERT_NE(b->platform->mask, nullptr);
    int ink = 0;
    for (int y = 2; y < 24; y++)
      for (int px = 0; px < 80; px++) {
        bool on = colour->rows32[y][px] == rgb(200, 0, 100);
        ink += on;
        ASSERT_EQ(mono_pixel(b->platform->mask, px, y), on ? 0 : 1) << px << "," << y << " style " << style;
      }
    EXPECT_GT(ink, 100);
  }
  font_release(font);
  MemoryFont::remove();
}

// XOR text over the xor colour shows the drawing colour; drawn twice, the
// ground comes back. Native and bitmap fonts.
TEST(GfxBitmapBackEnd, XorTextUndoesItself) {
  MemoryFont::install();
  TestApp app;
  Font *fonts[2] = {font_find(app, "serif", 0, 18), font_find(app, "memfont", 0, 16)};
  for (Font *font : fonts) {
    ASSERT_NE(font, nullptr);
    BitmapHolder b(bitmap_new_plain(nullptr, 90, 24));
    Graphics *gc = gc_on_bitmap(b);
    Colour ground = rgb(30, 40, 50), ink = rgb(220, 200, 10);
    gc_set_colour(gc, ground);
    gc->fill(gc, 0, 0, 90, 24);
    gc_set_font(gc, font);
    gc_set_colour(gc, ink);
    gc_xor_on(gc, ground);
    gc->text(gc, 2, 2, "Xor me", 6);
    ImageHolder once(bitmap_to_image(b));
    gc->text(gc, 2, 2, "Xor me", 6);
    ImageHolder twice(bitmap_to_image(b));
    gc_free(gc);
    int inked = 0;
    for (int y = 0; y < 24; y++)
      for (int x = 0; x < 90; x++) {
        Colour c = once->rows32[y][x];
        ASSERT_TRUE(c == ground || c == ink) << x << "," << y;
        inked += c == ink;
        ASSERT_EQ(twice->rows32[y][x], ground) << x << "," << y;
      }
    EXPECT_GT(inked, 40) << font->name;
    font_release(font);
  }
  MemoryFont::remove();
}

// Copies in XOR mode: an opaque source pixel becomes D xor S xor the xor
// colour; under a transparent source pixel the destination stays; with a
// destination mask, the copied opaque pixels become opaque.
TEST(GfxBitmapBackEnd, XorCopiesWithAndWithoutMasks) {
  ImageHolder src(6, 2, 32);
  for (int x = 0; x < 6; x++) {
    src->rows32[0][x] = rgb(16 * x, 100, 7);
    src->rows32[1][x] = x % 2 ? 0xFFFFFFFFu : rgb(5, 6, 7);
  }
  Colour ground = rgb(30, 40, 50), xc = rgb(1, 2, 4);
  for (int masked_dest = 0; masked_dest < 2; masked_dest++) {
    BitmapHolder b(masked_dest ? bitmap_new(nullptr, 8, 4) : bitmap_new_plain(nullptr, 8, 4));
    Graphics *gc = gc_on_bitmap(b);
    gc_set_colour(gc, ground);
    gc->fill(gc, 0, 0, 8, 2);  // the top half opaque ground
    gc_xor_on(gc, xc);
    Graphics *s = gc_on_image(src);
    EXPECT_EQ(gc->copy(gc, 1, 1, s, 0, 0, 6, 2), 1);
    gc_free(s);
    gc_free(gc);
    ImageHolder out(bitmap_to_image(b));
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 6; x++) {
        Colour sp = src->rows32[y][x];
        // Row 1 lies on the opaque ground; row 2 on what the bitmap was made
        // with: black under a transparent mask, or plain white.
        Colour before = y == 0 ? ground : masked_dest ? rgb(0, 0, 0) : rgb(255, 255, 255);
        Colour want = (sp & 0x80) ? before : ((before ^ sp ^ xc) & ~Colour(0xFF));
        EXPECT_EQ(out->rows32[y + 1][x + 1], want) << x << "," << y << " masked " << masked_dest;
        if (masked_dest) {
          int transparent = y == 1 && (sp & 0x80) ? 1 : 0;  // transparent only where both were
          EXPECT_EQ(mono_pixel(b->platform->mask, x + 1, y + 1), transparent) << x << "," << y;
        }
      }
    if (masked_dest) {
      EXPECT_EQ(mono_pixel(b->platform->mask, 3, 3), 1);
    }
  }
}
