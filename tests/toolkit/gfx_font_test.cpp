// Fonts: lookup and sharing, native fonts, glyph sheets and their cache,
// synthesised bold and italic, widths and the default-font fallback.
#include <gtest/gtest.h>

#include "gfx_font_support.h"
#include "gfx_support.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

struct GfxFont : ::testing::Test {
  TestApp app;
  void SetUp() override { MemoryFont::install(); }
  void TearDown() override { MemoryFont::remove(); }
};

TEST_F(GfxFont, NativeFallbackWhenNoFontFilesAreFound) {
  Font *serif = font_find(app, "serif", FONT_BOLD, 22);
  ASSERT_NE(serif, nullptr);
  EXPECT_EQ(serif->style, FONT_BOLD | FONT_NATIVE);
  EXPECT_EQ(serif->size, 22);
  EXPECT_EQ(serif->refs, 1);
  TEXTMETRICA tm{};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, serif->platform->handle);
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  EXPECT_EQ(serif->max_width, tm.tmMaxCharWidth);
  EXPECT_EQ(tm.tmHeight, 22);  // a native font has exactly its pixel height
  Font *again = font_find(app, "serif", FONT_BOLD, 22);
  EXPECT_EQ(again, serif);
  EXPECT_EQ(serif->refs, 2);
  Font *kinds = font_find(app, "serif", FONT_BOLD | FONT_NATIVE, 22);
  EXPECT_EQ(kinds, serif);  // a common kind bit matches
  Font *plain = font_find(app, "serif", 0, 22);
  EXPECT_NE(plain, serif);                                       // bold differs
  EXPECT_EQ(font_find(app, "serif", FONT_BITMAP, 16), nullptr);  // no files, no fallback asked
  EXPECT_EQ(app->font_count, 2);
  font_release(plain);
  EXPECT_EQ(app->font_count, 1);
  font_release(kinds);
  font_release(again);
  font_release(serif);
  EXPECT_EQ(app->font_count, 0);
  Font *fresh = font_find(app, "serif", FONT_BOLD, 22);
  EXPECT_EQ(fresh->refs, 1);
  font_release(fresh);
}

TEST_F(GfxFont, PointSizes) {
  Font *f = font_find(app, "serif", 0, -12);  // 768 pixels on 203 mm
  EXPECT_EQ(font_size(f), 16);
  font_release(f);
  Font *g = font_find(nullptr, "serif", 0, -12);  // no screen data: 12 x 100 / 72
  EXPECT_EQ(font_size(g), 16);
  font_release(g);
}

TEST_F(GfxFont, BitmapFontFromFiles) {
  Font *f = font_find(app, "memfont", 0, 16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->style, FONT_BITMAP);
  EXPECT_EQ(font_text_width(f, "", 0), 0);
  EXPECT_EQ(font_text_width(f, "abc", 3), 24);
  int w = 0;
  Sheet *s = font_glyph(f, 'a', &w);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(w, 8);
  // A black and white sheet becomes an alpha mask: white fully transparent.
  EXPECT_EQ(s->mask, 1);
  EXPECT_EQ(s->image->palette[0], 0x00000000u);
  EXPECT_EQ(s->image->palette[1], 0x000000FFu);
  font_release(f);
}

TEST_F(GfxFont, SheetWithTransparentCornerKeepsItsPalette) {
  MemoryFont::grey = false;
  Font *f = font_find(app, "memfont", 0, 16);
  Sheet *s = font_sheet(f, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->mask, 0);
  EXPECT_EQ(s->image->palette[1], 0xFFFFFFFFu);
  font_release(f);
}

TEST_F(GfxFont, SheetCacheKeepsFifteenMostRecentlyUsed) {
  Font *f = font_find(app, "memfont", 0, 16);
  for (int b = 0; b < 15; b++) ASSERT_NE(font_sheet(f, b * 256), nullptr);
  EXPECT_EQ(f->sheet_count, 15);
  EXPECT_EQ(f->sheets[0]->base, 14 * 256);
  Sheet *second = f->sheets[1], *first = f->sheets[0];
  EXPECT_EQ(font_sheet(f, second->base), second);  // swapped with the front
  EXPECT_EQ(f->sheets[0], second);
  EXPECT_EQ(f->sheets[1], first);
  int loads = MemoryFont::loads;
  font_sheet(f, 15 * 256);  // a 16th block frees the least recently used (block 0)
  EXPECT_EQ(f->sheet_count, 15);
  EXPECT_EQ(MemoryFont::loads, loads + 1);
  for (int i = 0; i < f->sheet_count; i++) EXPECT_NE(f->sheets[i]->base, 0);
  font_release(f);
}

TEST_F(GfxFont, SynthesisedBoldStaysInItsCell) {
  for (int cw : {8, 7}) {
    MemoryFont::install();
    MemoryFont::cell_w = cw;
    MemoryFont::full_cells = true;  // worst case: ink in every column of the cell
    TestApp local;
    Font *f = font_find(local, "memfont", FONT_BOLD, 14);  // size below the cell height: shifted copies
    Sheet *s = font_sheet(f, 0);
    ASSERT_NE(s, nullptr);
    int ncw = s->image->width / 32;
    EXPECT_EQ(ncw, cw + 2) << cw;
    int width = -1;
    font_glyph(f, 'A', &width);
    EXPECT_EQ(width, 9);  // every positive width + 1
    // Each cell: columns beyond its own ink are transparent; the first
    // column of the next cell never carries ink from this one. With full
    // cells and shift 1, columns 1 .. cw + 1 are inked, column 0 is not.
    Image *im = s->image;
    int empty = 0;
    for (int i = 0; i < im->cmap_size; i++)
      if ((im->palette[i] & 0xFF) == 0xFF) empty = i;
    // Codes without width (row 0 of cells) are copied at 1 and 2: column 0
    // stays empty, so nothing spilled from the cell before.
    for (int c = 0; c < 32; c++) {
      EXPECT_EQ(im->rows8[5][c * ncw], empty) << "cell " << c << " column 0";
      EXPECT_NE(im->rows8[5][c * ncw + cw + 1], empty) << "cell " << c << " last ink column";
    }
    // Codes of even width (row 2) are copied at 1 and 0: the last column
    // stays empty.
    int y2 = 2 * (im->height / 8) + 5;
    for (int c = 0; c < 32; c++) {
      EXPECT_NE(im->rows8[y2][c * ncw], empty) << "cell " << c;
      EXPECT_EQ(im->rows8[y2][c * ncw + ncw - 1], empty) << "cell " << c;
    }
    font_release(f);
  }
}

TEST_F(GfxFont, SynthesisedItalicGrowsTheCellAndShearsInBands) {
  MemoryFont::full_cells = true;
  Font *f = font_find(app, "memfont", FONT_ITALIC, 16);
  Sheet *s = font_sheet(f, 0);
  ASSERT_NE(s, nullptr);
  Image *im = s->image;
  int nch = im->height / 8, ncw = im->width / 32;
  EXPECT_EQ(nch, 18);
  // Bands of 6, 6 and 4 rows move 1 row down and 4, 3 and 2 pixels right;
  // the cell grows by the largest shift so the sheared glyph stays in it.
  EXPECT_EQ(ncw, 8 + 4);
  int width = -1;
  font_glyph(f, 'A', &width);
  EXPECT_EQ(width, 8);  // italic keeps the widths
  auto first_ink = [&](int row) {
    for (int x = 0; x < ncw; x++)
      if ((im->palette[im->rows8[row][x]] & 0xFF) != 0xFF) return x;
    return -1;
  };
  EXPECT_EQ(first_ink(0), -1);  // off = 1: the first row stays empty
  EXPECT_EQ(first_ink(1), 4);
  EXPECT_EQ(first_ink(7), 3);
  EXPECT_EQ(first_ink(13), 2);
  EXPECT_EQ(first_ink(17), -1);
  // The last column of a cell is ink for the top band, and the next cell's
  // first column is not (no spill).
  EXPECT_NE(im->palette[im->rows8[1][ncw - 1]] & 0xFF, 0xFFu);
  EXPECT_EQ(im->palette[im->rows8[1][ncw]] & 0xFF, 0xFFu);
  font_release(f);
}

TEST_F(GfxFont, DefaultFontFallbackHoldsNoGrowingReference) {
  MemoryFont::only_block = 0;
  Font *f = font_find(app, "memfont", 0, 16);
  Font *def = font_default(app);
  ASSERT_NE(def, nullptr);
  EXPECT_NE(def, f);
  int refs = def->refs;
  int w = -1;
  for (int i = 0; i < 50; i++) {
    Sheet *s = font_glyph(f, 0x100 + 'A', &w);  // block 1 is missing: the default font's glyph
    ASSERT_NE(s, nullptr);
  }
  EXPECT_GT(w, 0);
  EXPECT_EQ(def->refs, refs);
  EXPECT_EQ(font_text_width(f, "\xc4\x81", 2), font_text_width(def, "\xc4\x81", 2));
  font_release(def);
  font_release(f);
}

TEST_F(GfxFont, NativeTextWidthsAddUp) {
  for (const char *name : {"serif", "unifont"})
    for (int size : {12, 16, 22, 30}) {
      Font *f = font_find(app, name, 0, size);
      ASSERT_NE(f, nullptr);
      const char *text = "Quorv Flash Video \xc3\xa9t\xc3\xa9";
      int n = int(strlen(text));
      int sum = 0;
      const char *p = text;
      while (p < text + n) {
        int k = 1;
        while (p + k < text + n && (p[k] & 0xC0) == 0x80) k++;
        sum += font_text_width(f, p, k);
        p += k;
      }
      EXPECT_EQ(font_text_width(f, text, n), sum) << name << " " << size;
      EXPECT_GT(sum, size * 5);
      font_release(f);
    }
}

TEST_F(GfxFont, ContextsBorrowTheDefaultFont) {
  // Every context without a font fetches the default one; the references
  // kept for it do not grow with the number of contexts.
  ImageHolder image(40, 20, 32);
  Font *first = nullptr;
  int refs = -1;
  for (int i = 0; i < 10; i++) {
    Graphics *gc = gc_on_image(image);
    gc->app = app;
    gc_default_font(gc);
    ASSERT_NE(gc->font, nullptr);
    if (!first) {
      first = gc->font;
      refs = first->refs;
    }
    EXPECT_EQ(gc->font, first);
    EXPECT_EQ(first->refs, refs);
    gc->text(gc, 0, 0, "x", 1);
    gc_free(gc);
  }
  EXPECT_EQ(refs, 1);  // the one the App keeps, released with its fonts
}
