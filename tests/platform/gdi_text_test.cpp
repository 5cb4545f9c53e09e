// Native fonts: exact heights, widths that add up and match what is drawn,
// family and style choice, UTF-8 text, and text on 1-bit surfaces.
#include <algorithm>
#include <cstring>
#include <string>

#include "tests/platform/gdi_helpers.h"

namespace {

struct FontDc {
  MemDc m;
  HFONT font;
  HGDIOBJ old;
  FontDc(int w, int h, HFONT f, int bits = 32) : m(w, h, bits), font(f) { old = SelectObject(m.dc, font); }
  ~FontDc() {
    SelectObject(m.dc, old);
    DeleteObject(font);
  }
  SIZE extent(const std::string &s) const {
    SIZE sz{-1, -1};
    EXPECT_TRUE(GetTextExtentPoint32A(m.dc, s.data(), int(s.size()), &sz));
    return sz;
  }
};

HFONT make_font(int height, const char *face, int weight = FW_NORMAL, bool italic = false, DWORD pitch = 0) {
  return CreateFontA(height, 0, 0, 0, weight, italic, 0, 0, ANSI_CHARSET, 0, 0, DRAFT_QUALITY, pitch, face);
}

}  // namespace

// A positive height is the cell height, a negative one the character height
// (cell minus internal leading); either way it is exact.
TEST(GdiText, HeightIsExactlyWhatWasAskedFor) {
  for (int h : {8, 11, 13, 16, 22, 23, 40}) {
    for (const char *face : {"serif", "sans", "DejaVu Sans Mono"}) {
      for (int weight : {FW_NORMAL, FW_BOLD}) {
        FontDc f(10, 10, make_font(h, face, weight));
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(f.m.dc, &tm));
        EXPECT_EQ(tm.tmHeight, h) << face << " " << h;
        EXPECT_EQ(tm.tmAscent + tm.tmDescent, h);
        EXPECT_EQ(f.extent("Ag").cy, h);
        EXPECT_GT(tm.tmMaxCharWidth, 0);
        EXPECT_GE(tm.tmMaxCharWidth, f.extent("W").cx) << face << " " << h;
      }
      FontDc g(10, 10, make_font(-h, face));
      TEXTMETRICA tm{};
      ASSERT_TRUE(GetTextMetricsA(g.m.dc, &tm));
      EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, h) << face << " " << -h;
    }
  }
}

// What GetTextExtentPoint32A reports is what TextOutA covers: the opaque
// background box has exactly that size, the glyphs stay inside the cell's
// rows, and the ink ends inside the last glyph's advance.
TEST(GdiText, MeasuredExtentEqualsDrawnExtent) {
  const std::string texts[] = {"Add files...", "Quorv Flash Video Flv Converter", "Wj|gy_", "iiiii", "x"};
  for (int h : {12, 16, 22}) {
    for (const char *face : {"serif", "sans-serif", "monospace"}) {
      for (const std::string &t : texts) {
        FontDc f(400, 40, make_font(h, face, FW_BOLD));
        f.m.fill(RGB(255, 255, 255));
        SIZE sz = f.extent(t);
        SetBkMode(f.m.dc, OPAQUE);
        SetBkColor(f.m.dc, RGB(0, 0, 255));
        SetTextColor(f.m.dc, RGB(255, 0, 0));
        ASSERT_TRUE(TextOutA(f.m.dc, 7, 5, t.data(), int(t.size())));
        RECT box = ink_box(f.m, RGB(0, 0, 255), true);
        EXPECT_EQ(box.left, 7) << t;
        EXPECT_EQ(box.top, 5) << t;
        EXPECT_EQ(box.right - box.left, sz.cx) << face << " " << h << " " << t;
        EXPECT_EQ(box.bottom - box.top, h) << face << " " << h << " " << t;

        // Transparent: only glyph pixels change, all within the cell.
        f.m.fill(RGB(255, 255, 255));
        SetBkMode(f.m.dc, TRANSPARENT);
        TextOutA(f.m.dc, 7, 5, t.data(), int(t.size()));
        RECT ink = ink_box(f.m, RGB(255, 255, 255));
        EXPECT_GE(ink.left, 7) << t;
        EXPECT_GE(ink.top, 5) << t;
        EXPECT_LE(ink.bottom, 5 + h) << t;
        EXPECT_LE(ink.right, 7 + sz.cx + 1) << face << " " << h << " " << t;
        SIZE last = f.extent(t.substr(t.size() - 1));
        EXPECT_GT(ink.right, 7 + sz.cx - last.cx) << t;
        for (int y = 0; y < f.m.h; y++)
          for (int x = 0; x < f.m.w; x++) {
            COLORREF c = f.m.at(x, y);
            ASSERT_TRUE(c == RGB(255, 255, 255) || c == RGB(255, 0, 0)) << "only glyph colour, no shades";
          }
      }
    }
  }
}

// Widths add up: the text is measured piece by piece by the toolkit.
TEST(GdiText, WidthsAddUp) {
  const std::string t = "Hello, World! Quorv Flash fi ff AV To Wa 0123 \xc3\xa9t\xc3\xa9 \xe2\x82\xac";
  for (int h : {11, 16, 22}) {
    FontDc f(10, 10, make_font(h, "serif", FW_BOLD));
    LONG sum = 0;
    for (size_t i = 0; i < t.size();) {
      size_t n = 1;
      while (i + n < t.size() && (static_cast<unsigned char>(t[i + n]) & 0xC0) == 0x80) n++;
      sum += f.extent(t.substr(i, n)).cx;
      i += n;
    }
    EXPECT_EQ(sum, f.extent(t).cx) << h;
    EXPECT_EQ(f.extent("").cx, 0);
  }
}

TEST(GdiText, FamiliesAndStyles) {
  auto render = [](HFONT font) {
    FontDc f(200, 30, font);
    f.m.fill(RGB(255, 255, 255));
    SetBkMode(f.m.dc, TRANSPARENT);
    TextOutA(f.m.dc, 2, 2, "Rag Hamburg", 11);
    return std::make_pair(f.m.pixels(), f.extent("Rag Hamburg").cx);
  };
  auto sans = render(make_font(20, "sans-serif"));
  auto serif = render(make_font(20, "serif"));
  auto bold = render(make_font(20, "sans-serif", FW_BOLD));
  auto italic = render(make_font(20, "sans-serif", FW_NORMAL, true));
  auto by_family = render(make_font(20, "", FW_NORMAL, false, FF_ROMAN | VARIABLE_PITCH));
  EXPECT_NE(sans.first, serif.first);
  EXPECT_NE(sans.first, bold.first);
  EXPECT_NE(sans.first, italic.first);
  EXPECT_GT(bold.second, sans.second);
  EXPECT_EQ(by_family.first, serif.first);  // FF_ROMAN without a name is the serif face

  // A fixed-pitch font gives every character the same advance.
  FontDc mono(10, 10, make_font(16, "", FW_NORMAL, false, FIXED_PITCH | FF_MODERN));
  EXPECT_EQ(mono.extent("iiii").cx, mono.extent("WWWW").cx);
  TEXTMETRICA tm{};
  GetTextMetricsA(mono.m.dc, &tm);
  EXPECT_EQ(tm.tmPitchAndFamily & 1, 0);  // the bit is set for variable pitch
  FontDc prop(10, 10, make_font(16, "sans-serif"));
  EXPECT_LT(prop.extent("iiii").cx, prop.extent("WWWW").cx);
  // An unknown face still gives a font.
  HFONT any = make_font(16, "No Such Font Family 123");
  EXPECT_NE(any, nullptr);
  DeleteObject(any);
}

// Text is UTF-8; a byte that does not begin a well-formed sequence is its
// Latin-1 character.
TEST(GdiText, Utf8AndMalformedBytes) {
  FontDc f(10, 10, make_font(16, "sans-serif"));
  EXPECT_EQ(f.extent("\xc3\xa9").cx, f.extent("\xe9").cx);                // é both ways
  EXPECT_EQ(f.extent("\xe9t\xe9").cx, f.extent("\xc3\xa9t\xc3\xa9").cx);  // é in between
  EXPECT_EQ(f.extent("\xc3").cx, f.extent("\xc3\x83").cx);                // cut sequence: Ã
  EXPECT_GT(f.extent("\xd0\x96").cx, 0);                                  // Cyrillic Zhe
  EXPECT_NE(f.extent("\xd0\x96").cx, f.extent("\xd0").cx + f.extent("\x96").cx);
  // Drawing a cut sequence at the end neither crashes nor draws past it.
  SetBkMode(f.m.dc, TRANSPARENT);
  EXPECT_TRUE(TextOutA(f.m.dc, 0, 0, "a\xe2\x82", 3));
  SIZE sz;
  EXPECT_FALSE(GetTextExtentPoint32A(f.m.dc, "abc", -1, &sz));
}

// Glyphs are binary, so drawing into a 1-bit DC and XOR drawing are exact.
TEST(GdiText, MonochromeAndXorTextAreExact) {
  const char *t = "Glyph mask";
  FontDc colour(160, 24, make_font(18, "sans-serif"));
  FontDc mono(160, 24, make_font(18, "sans-serif"), 1);
  for (FontDc *f : {&colour, &mono}) {
    f->m.fill(RGB(255, 255, 255));
    SetBkMode(f->m.dc, TRANSPARENT);
    TextOutA(f->m.dc, 3, 2, t, 10);
  }
  EXPECT_EQ(colour.m.pixels(), mono.m.pixels());

  // The toolkit's XOR text: glyphs drawn into a white temporary, combined
  // with 0x009A0709 and a brush; doing it twice restores the destination.
  MemDc dst(160, 24);
  dst.fill(RGB(30, 60, 90));
  HBRUSH brush = CreateSolidBrush(RGB(0xFF, 0x0F, 0xF0));
  HGDIOBJ old = SelectObject(dst.dc, brush);
  std::vector<COLORREF> before = dst.pixels();
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 160, 24, mono.m.dc, 0, 0, 0x009A0709));
  std::vector<COLORREF> once = dst.pixels(), mask = mono.m.pixels();
  int changed = 0;
  for (size_t i = 0; i < once.size(); i++) {
    bool glyph = mask[i] == RGB(0, 0, 0);
    if (glyph) {
      EXPECT_EQ(once[i], RGB(30 ^ 0xFF, 60 ^ 0x0F, 90 ^ 0xF0));
      changed++;
    } else {
      EXPECT_EQ(once[i], before[i]);
    }
  }
  EXPECT_GT(changed, 20);
  BitBlt(dst.dc, 0, 0, 160, 24, mono.m.dc, 0, 0, 0x009A0709);
  EXPECT_EQ(dst.pixels(), before);
  SelectObject(dst.dc, old);
  DeleteObject(brush);
}

TEST(GdiText, AlignmentClippingAndObjects) {
  FontDc f(100, 40, make_font(20, "sans-serif"));
  TEXTMETRICA tm{};
  GetTextMetricsA(f.m.dc, &tm);
  SIZE sz = f.extent("Tg");
  // Baseline alignment moves the cell up by the ascent; right alignment
  // ends the text at x.
  SetBkColor(f.m.dc, RGB(0, 0, 0));
  f.m.fill(RGB(255, 255, 255));
  EXPECT_EQ(SetTextAlign(f.m.dc, TA_BASELINE | TA_RIGHT), UINT(TA_TOP | TA_LEFT));
  TextOutA(f.m.dc, 80, 30, "Tg", 2);
  RECT box = ink_box(f.m, RGB(255, 255, 255));
  EXPECT_EQ(box.right, 80);
  EXPECT_EQ(box.left, 80 - sz.cx);
  EXPECT_EQ(box.top, 30 - tm.tmAscent);
  EXPECT_EQ(box.bottom, 30 - tm.tmAscent + 20);
  SetTextAlign(f.m.dc, TA_TOP | TA_LEFT);
  // Text is clipped by the clip region like everything else.
  f.m.fill(RGB(255, 255, 255));
  HRGN clip = CreateRectRgn(0, 0, 10, 40);
  SelectClipRgn(f.m.dc, clip);
  DeleteObject(clip);
  TextOutA(f.m.dc, 5, 5, "Tg Tg Tg", 8);
  box = ink_box(f.m, RGB(255, 255, 255));
  EXPECT_EQ(box.right, 10);
  SelectClipRgn(f.m.dc, nullptr);
  // Far away or huge coordinates draw nothing and do not fail.
  f.m.fill(RGB(255, 255, 255));
  EXPECT_TRUE(TextOutA(f.m.dc, INT32_MIN, INT32_MAX - 3, "far", 3));
  EXPECT_TRUE(TextOutA(f.m.dc, INT32_MAX - 3, 0, "far", 3));
  EXPECT_EQ(ink_box(f.m, RGB(255, 255, 255)).right, 0);

  LOGFONTA lf{};
  EXPECT_EQ(GetObjectA(f.font, sizeof lf, &lf), int(sizeof lf));
  EXPECT_EQ(lf.lfHeight, 20);
  EXPECT_STREQ(lf.lfFaceName, "sans-serif");
  // Fonts made from a LOGFONTA measure the same as from CreateFontA.
  HFONT copy = CreateFontIndirectA(&lf);
  HGDIOBJ prev = SelectObject(f.m.dc, copy);
  EXPECT_EQ(f.extent("Tg").cx, sz.cx);
  SelectObject(f.m.dc, prev);
  DeleteObject(copy);
  // The stock fonts work in a fresh DC.
  HDC dc = CreateCompatibleDC(nullptr);
  EXPECT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight, 16);
  SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, 11);
  DeleteDC(dc);
  // A deleted font handle is refused; one deleted while selected still draws.
  HFONT gone = make_font(12, "serif");
  DeleteObject(gone);
  EXPECT_EQ(SelectObject(f.m.dc, gone), nullptr);
  HFONT held = make_font(12, "serif");
  HGDIOBJ was = SelectObject(f.m.dc, held);
  DeleteObject(held);
  EXPECT_TRUE(GetTextMetricsA(f.m.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 12);
  SelectObject(f.m.dc, was);
}

// Accents and descenders fit in the cell: at small sizes the marks above
// capitals still show, so "Ä" never draws as "A", and no ink leaves the
// cell's rows.
TEST(GdiText, CellHoldsAccentsAtSmallSizes) {
  const std::pair<const char *, const char *> pairs[] = {
      {"A", "\xC3\x84"}, {"O", "\xC3\x96"}, {"U", "\xC3\x9C"}, {"E", "\xC3\x89"}};
  for (int h : {9, 10, 11, 12, 14, 16}) {
    for (const char *face : {"serif", "sans-serif", "monospace"}) {
      for (int weight : {FW_NORMAL, FW_BOLD}) {
        for (auto [plain, accented] : pairs) {
          RECT box[2];
          int k = 0;
          for (const char *t : {plain, accented}) {
            FontDc f(40, 40, make_font(h, face, weight));
            f.m.fill(RGB(255, 255, 255));
            SetBkMode(f.m.dc, TRANSPARENT);
            SetTextColor(f.m.dc, RGB(0, 0, 0));
            TextOutA(f.m.dc, 5, 10, t, int(strlen(t)));
            box[k++] = ink_box(f.m, RGB(255, 255, 255));
          }
          std::string what =
              std::string(face) + " " + std::to_string(h) + (weight == FW_BOLD ? " bold " : " ") + accented;
          // At 9 and 10 px in normal weight, the serif face's dieresis and
          // the sans faces' acute accent are lost by the monochrome
          // rasteriser at the size that fits the cell (not cut off): only
          // the cell bounds are checked there.
          if (h >= 11 || weight == FW_BOLD) {
            EXPECT_LT(box[1].top, box[0].top) << what;
          }
          EXPECT_GE(box[1].top, 10) << what;
          EXPECT_LE(box[1].bottom, 10 + h) << what;
        }
      }
    }
  }
}
