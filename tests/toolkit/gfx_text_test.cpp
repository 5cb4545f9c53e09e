// Text layout (wrapping, measuring, aligned drawing) and text drawn into
// images in native fonts, compared with the platform's own text drawing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <climits>

#include "gfx_font_support.h"
#include "gfx_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/text.h"

// Every printable character of the memory font is 8 pixels wide.
struct GfxText : ::testing::Test {
  TestApp app;
  Font *font = nullptr;
  void SetUp() override {
    MemoryFont::install();
    font = font_find(app, "memfont", 0, 16);
    ASSERT_NE(font, nullptr);
  }
  void TearDown() override {
    font_release(font);
    MemoryFont::remove();
  }
  std::vector<std::string> lines(const std::string &text, int width) {
    std::vector<std::string> out;
    char *buffer = nullptr;
    int length = 0, remaining = int(text.size());
    const char *cursor = text.data();
    while (remaining > 0) {
      text_next_line(font, width, &buffer, &length, &cursor, &remaining);
      out.push_back(std::string(buffer, size_t(length)));
      EXPECT_EQ(strlen(buffer), size_t(length));
    }
    app_free(buffer);
    return out;
  }
};

using Lines = std::vector<std::string>;

TEST_F(GfxText, Wrapping) {
  struct Case {
    std::string text;
    int width;
    Lines want;
  } cases[] = {
      {"aaa bbb", 50, {"aaa ", "bbb"}},        // six characters fit, seven do not
      {"abcdefgh", 24, {"abc", "def", "gh"}},  // a word alone is cut where it fills the line
      {"one-two", 40, {"one-", "two"}},        // wraps after the hyphen
      {"one,two", 40, {"one,", "two"}},
      {"a\tb", 200, {"a       b"}},  // b at column 8
      {"\tb", 200, {"        b"}},
      {"x\n\ny", 200, {"x", "", "y"}},
      {"ab", 4, {"a", "b"}},                     // wider than the box: a line of its own
      {"aaa bbb ccc", 56, {"aaa bbb", " ccc"}},  // the space at which the line overflows starts the next
      {"aa\tb", 40, {"aa", "        ", "b"}},    // a TAB that does not fit moves on, its spaces counted anew
  };
  for (auto &c : cases) EXPECT_EQ(lines(c.text, c.width), c.want) << c.text;
}

TEST_F(GfxText, MeasuringWrappedText) {
  EXPECT_EQ(text_wrapped_width(font, 100, "", 0), 0);
  EXPECT_EQ(text_wrapped_height(font, 100, "", 0), 0);
  EXPECT_EQ(text_wrapped_height(font, 100, "x\n\ny", 4), 48);
  EXPECT_EQ(text_wrapped_width(font, 50, "aaa bbb", 7), 32);
  EXPECT_EQ(text_fit_length(font, 50, "aaa bbb", 7), 4);
  EXPECT_EQ(text_word_length(" ab", 3), 1);
  EXPECT_EQ(text_word_length("ab cd", 5), 2);
  EXPECT_EQ(text_word_length("abc", 3), 3);
}

TEST_F(GfxText, LongRunsOfContinuationBytesFitTheLineBuffer) {
  // One "character": a lead byte and thousands of continuation bytes, far
  // more than the buffer's first 192 bytes; and many TABs in a row.
  std::string text = "a\xc3" + std::string(5000, '\x80') + "b";
  Lines got = lines(text, 1 << 30);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], text);
  std::string tabs(300, '\t');
  Lines t = lines(tabs, 1 << 30);
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].size(), 2400u);
  // A buffer handed back in keeps growing correctly across calls.
  char *buffer = nullptr;
  int length = 0;
  for (int round = 0; round < 3; round++) {
    std::string s(200 + 300 * round, '\x80');
    s = "\xe2" + s;
    const char *cursor = s.data();
    int remaining = int(s.size());
    text_next_line(font, 1 << 30, &buffer, &length, &cursor, &remaining);
    EXPECT_EQ(length, int(s.size()));
  }
  app_free(buffer);
}

// Records the text slot's calls.
static std::vector<std::pair<Point, std::string>> &texts() {
  static std::vector<std::pair<Point, std::string>> list;
  return list;
}
static int record_text(Graphics *, int x, int y, const char *t, int n) {
  texts().push_back({Point{x, y}, std::string(t, size_t(n))});
  return 1;
}

struct GfxTextDraw : GfxText {
  ImageHolder image{200, 200, 32};
  Graphics *gc = nullptr;
  void SetUp() override {
    GfxText::SetUp();
    gc = gc_on_image(image);
    gc_set_font(gc, font);
    gc->text = record_text;
    texts().clear();
  }
  void TearDown() override {
    gc_free(gc);
    GfxText::TearDown();
  }
};

TEST_F(GfxTextDraw, VerticalPlacement) {
  text_draw_in_rect(gc, 10, 20, 100, 52, ALIGN_LEFT | VALIGN_CENTRE, "ab\ncd", 5);
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_EQ(texts()[0].first.y, 30);  // (52 - 32) / 2 lower
  EXPECT_EQ(texts()[1].first.y, 46);
  texts().clear();
  text_draw_in_rect(gc, 0, 0, 100, 100, VALIGN_JUSTIFY, "a\nb\nc", 5);
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_EQ(texts()[1].first.y, 42);  // step 16 + (100 - 48) / 2
  EXPECT_EQ(texts()[2].first.y, 84);
  texts().clear();
  text_draw_in_rect(gc, 0, 0, 100, 50, VALIGN_BOTTOM, "a", 1);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].first.y, 34);
}

TEST_F(GfxTextDraw, HorizontalAlignment) {
  text_draw_in_rect(gc, 10, 0, 100, 20, ALIGN_RIGHT, "abcd", 4);
  text_draw_in_rect(gc, 10, 0, 100, 20, ALIGN_CENTRE, "abcd", 4);
  text_draw_in_rect(gc, 10, 0, 100, 20, TEXT_RTL | ALIGN_LEFT, "abcde", 5);
  ASSERT_EQ(texts().size(), 3u);
  EXPECT_EQ(texts()[0].first.x, 10 + 100 - 32);
  EXPECT_EQ(texts()[1].first.x, 10 + (100 - 32) / 2);
  EXPECT_EQ(texts()[2].first.x, 10 + 40);  // right to left: the leftward run starts at x + width
}

TEST_F(GfxTextDraw, JustifiedLinesWidenTheirSpaces) {
  // "a b c " fills 48 of the box; the next word does not fit, so the line
  // is justified: the trimmed part (40) is stretched to the box width.
  text_draw_in_rect(gc, 0, 0, 60, 100, ALIGN_JUSTIFY, "a b c dddddd", 12);
  std::vector<std::pair<int, std::string>> got;
  for (auto &t : texts())
    if (t.first.y == 0) got.push_back({t.first.x, t.second});
  std::vector<std::pair<int, std::string>> want = {{0, "a"}, {8, " "}, {26, "b"}, {34, " "}, {52, "c"}};
  EXPECT_EQ(got, want);
  texts().clear();
  text_draw_in_rect(gc, 0, 0, 61, 100, ALIGN_JUSTIFY, "a b c dddddd", 12);
  got.clear();
  for (auto &t : texts())
    if (t.first.y == 0) got.push_back({t.first.x, t.second});
  want = {{0, "a"}, {9, " "}, {27, "b"}, {35, " "}, {53, "c"}};  // one pixel more after the first word
  EXPECT_EQ(got, want);
  // The last line, and lines ended by a newline, stay as they are.
  texts().clear();
  text_draw_in_rect(gc, 0, 0, 100, 100, ALIGN_JUSTIFY, "a b\nc d", 7);
  ASSERT_EQ(texts().size(), 2u);
  EXPECT_EQ(texts()[0].second, "a b");
  EXPECT_EQ(texts()[1].second, "c d");
}

TEST_F(GfxTextDraw, ClipAndStyleComeBack) {
  gc_clip_rect(gc, 5, 5, 50, 50);
  Region *before = region_dup(gc->clip);
  gc_set_text_style(gc, 0);
  static Rect seen;
  gc->text = [](Graphics *g, int, int, const char *, int) {
    seen = region_bounds(g->clip);
    return 1;
  };
  text_draw_in_rect(gc, 20, 20, 100, 100, TEXT_RTL, "a", 1);
  EXPECT_EQ(seen.x, 20);  // clipped to the box inside the old clip
  EXPECT_EQ(seen.w, 35);
  EXPECT_TRUE(region_equal(before, gc->clip));
  EXPECT_EQ(gc->text_style, 0);
  region_free(before);
  // A height below 0 draws nothing; 0 still draws the first line.
  gc->text = record_text;
  texts().clear();
  EXPECT_NE(text_draw_in_rect(gc, 0, 0, 100, -1, 0, "a\nb", 3), nullptr);
  EXPECT_TRUE(texts().empty());
  EXPECT_NE(text_draw_left(gc, 0, 0, 100, 0, 16, "a\nb", 3), nullptr);
  EXPECT_EQ(texts().size(), 1u);
  EXPECT_EQ(text_draw_left(gc, 0, 0, 100, 100, 16, "a\nb", 3), nullptr);
}

TEST_F(GfxText, MissingGlyphsDrawABox) {
  ImageHolder image(30, 20, 32);
  fill_image(image, colour_rgb(255, 255, 255));
  Graphics *gc = gc_on_image(image);
  gc_set_font(gc, font);
  // U+0001 has no glyph anywhere: a 4 x 14 box outline at (x + 1, y + 1).
  EXPECT_EQ(gc->text(gc, 2, 2, "\x01", 1), 1);
  gc_free(gc);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 30; x++) {
      bool in = x >= 3 && x < 7 && y >= 3 && y < 17;
      bool inner = x >= 4 && x < 6 && y >= 4 && y < 16;
      ASSERT_EQ(image->rows32[y][x] == colour_rgb(0, 0, 0), in && !inner) << x << "," << y;
    }
}

TEST_F(GfxText, TextColourTransparencyReachesTheGlyphPixels) {
  ImageHolder image(40, 20, 32);
  fill_image(image, colour_rgb(255, 255, 255));
  Graphics *gc = gc_on_image(image);
  gc_set_font(gc, font);
  gc_set_colour(gc, colour_argb(100, 10, 20, 30));
  gc->text(gc, 0, 0, "A", 1);
  gc_free(gc);
  EXPECT_EQ(image->rows32[5][3], colour_argb(100, 10, 20, 30));  // inside the glyph box
  EXPECT_EQ(image->rows32[0][0], colour_rgb(255, 255, 255));
}

// Text in a native font drawn into an image equals the platform's own
// drawing of the same text.
static Image *platform_text(Font *font, int w, int h, const char *text) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bits = CreateCompatibleBitmap(screen, w, h);
  ReleaseDC(nullptr, screen);
  HGDIOBJ ob = SelectObject(dc, bits);
  HGDIOBJ of = SelectObject(dc, font->platform->handle);
  PatBlt(dc, 0, 0, w, h, WHITENESS);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 3, 2, text, int(strlen(text)));
  Image *image = image_new(w, h, 32);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      COLORREF c = GetPixel(dc, x, y);
      image->rows32[y][x] = colour_rgb(GetRValue(c), GetGValue(c), GetBValue(c));
    }
  SelectObject(dc, of);
  SelectObject(dc, ob);
  DeleteDC(dc);
  DeleteObject(bits);
  return image;
}

TEST(GfxNativeText, ImageTextEqualsThePlatformsDrawing) {
  TestApp app;
  struct Case {
    const char *name;
    int style, size;
  } cases[] = {{"serif", 0, 12}, {"serif", 0, 16}, {"serif", FONT_BOLD, 22}, {"serif", 0, 30},
               {nullptr, 0, 16}, {nullptr, 0, 12}, {nullptr, FONT_BOLD, 20}};
  const char *text = "Quorv Flash Video Flv Converter 0123";
  for (auto &c : cases) {
    Font *font = c.name ? font_find(app, c.name, c.style, c.size) : nullptr;
    if (!c.name) {
      Font *def = font_default(app);
      font = font_find(app, def->name, c.style, c.size);
      font_release(def);
    }
    ASSERT_NE(font, nullptr);
    int w = font_text_width(font, text, int(strlen(text))) + 6, h = font_size(font) + 4;
    ImageHolder want(platform_text(font, w, h, text));
    ImageHolder got(w, h, 32);
    fill_image(got, colour_rgb(255, 255, 255));
    Graphics *gc = gc_on_image(got);
    gc_set_font(gc, font);
    EXPECT_EQ(gc->text(gc, 3, 2, text, int(strlen(text))), 1);
    gc_free(gc);
    int ink = 0;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) ink += got->rows32[y][x] == colour_rgb(0, 0, 0);
    EXPECT_GT(ink, int(strlen(text)) * 3) << font->name << " " << c.size;
    EXPECT_EQ(image_diff(got, want), "") << font->name << " " << c.size;
    // Measured and drawn widths agree: nothing lies right of the measure.
    int measured = font_text_width(font, text, int(strlen(text)));
    EXPECT_EQ(measured, text_wrapped_width(font, 10000, text, int(strlen(text))));
    font_release(font);
  }
}

// Boxes and positions near the ends of the int range: the layout saturates
// the positions it passes on, and the image slot draws what falls inside
// without a signed overflow (y + font size, x + width, the origin).
TEST_F(GfxTextDraw, ExtremePositionsDoNotOverflow) {
  const int M = INT_MAX, N = INT_MIN;
  const int boxes[][4] = {{M - 5, M - 5, M, M}, {N, N, M, M}, {M, N, 100, M}, {0, M - 20, 100, 100}};
  for (auto &b : boxes)
    for (int flags : {ALIGN_LEFT, ALIGN_RIGHT | VALIGN_BOTTOM, ALIGN_CENTRE | VALIGN_CENTRE,
                      ALIGN_JUSTIFY | VALIGN_JUSTIFY, ALIGN_RIGHT | TEXT_RTL})
      text_draw_in_rect(gc, b[0], b[1], b[2], b[3], flags, "ab cd\nef gh ij", 14);
  for (auto &t : texts()) EXPECT_GE(int64_t(t.first.y), int64_t(N)) << t.second;
  gc->text = gc_image_text;
  fill_image(image, colour_rgb(255, 255, 255));
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  const int points[][2] = {{M, M}, {M - 3, M - 10}, {N, N}, {N, 5}, {5, N}, {M, 5}};
  for (auto &p : points) {
    for (int rtl : {0, 1}) {
      gc->text_style = rtl ? TEXT_RTL : 0;
      EXPECT_EQ(gc->text(gc, p[0], p[1], "ab", 2), 1);
      gc->origin_x = M;
      gc->origin_y = N;
      EXPECT_EQ(gc->text(gc, p[0], p[1], "ab", 2), 1);
      gc->origin_x = gc->origin_y = 0;
    }
  }
  EXPECT_EQ(image_diff(image, ImageHolder(image_from_mask(200, 200, std::vector<uint8_t>(200 * 200, 0),
                                                          colour_rgb(0, 0, 0), colour_rgb(255, 255, 255)))),
            "");
}
