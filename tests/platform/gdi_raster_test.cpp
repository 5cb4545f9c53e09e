// The raster-operation kernel, depth conversions, lines, pixels and the
// DC object rules, drawn into memory DCs and read back.
#include <algorithm>
#include <climits>
#include <functional>

#include "tests/platform/gdi_helpers.h"

namespace {

uint32_t rgb_of(COLORREF c) { return uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c); }
COLORREF colorref_of(uint32_t v) { return RGB((v >> 16) & 255, (v >> 8) & 255, v & 255); }

// One BitBlt of a single source pixel onto a single destination pixel with a
// solid brush, read back.
COLORREF blit_one(DWORD rop, COLORREF p, COLORREF s, COLORREF d) {
  MemDc src(1, 1), dst(1, 1);
  src.fill(s);
  dst.fill(d);
  HBRUSH brush = CreateSolidBrush(p);
  HGDIOBJ old = SelectObject(dst.dc, brush);
  EXPECT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 0, 0, rop));
  SelectObject(dst.dc, old);
  DeleteObject(brush);
  return dst.at(0, 0);
}

}  // namespace

// Every ternary code evaluated with pattern 0xF0, source 0xCC and destination
// 0xAA in each channel gives the code's own index byte: this pins the
// minterm order for all 256 codes at once.
TEST(GdiRop, EveryCodeYieldsItsTruthTable) {
  for (int code = 0; code < 256; code++) {
    COLORREF got = blit_one(DWORD(code) << 16, RGB(0xF0, 0xF0, 0xF0), RGB(0xCC, 0xCC, 0xCC), RGB(0xAA, 0xAA, 0xAA));
    ASSERT_EQ(got, RGB(code, code, code)) << "rop index " << code;
  }
}

// The named codes and those the toolkit uses, against their documented
// meaning, over assorted pattern, source and destination colours.
TEST(GdiRop, NamedCodesOverSamples) {
  using F = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;
  struct Case {
    const char *name;
    DWORD rop;
    F f;
  };
  const Case cases[] = {
      {"SRCCOPY", SRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return s; }},
      {"SRCPAINT", SRCPAINT, [](uint32_t, uint32_t s, uint32_t d) { return s | d; }},
      {"SRCAND", SRCAND, [](uint32_t, uint32_t s, uint32_t d) { return s & d; }},
      {"SRCINVERT", SRCINVERT, [](uint32_t, uint32_t s, uint32_t d) { return s ^ d; }},
      {"SRCERASE", SRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return s & ~d; }},
      {"NOTSRCCOPY", NOTSRCCOPY, [](uint32_t, uint32_t s, uint32_t) { return ~s; }},
      {"NOTSRCERASE", NOTSRCERASE, [](uint32_t, uint32_t s, uint32_t d) { return ~(s | d); }},
      {"MERGECOPY", MERGECOPY, [](uint32_t p, uint32_t s, uint32_t) { return p & s; }},
      {"MERGEPAINT", MERGEPAINT, [](uint32_t, uint32_t s, uint32_t d) { return ~s | d; }},
      {"PATCOPY", PATCOPY, [](uint32_t p, uint32_t, uint32_t) { return p; }},
      {"PATPAINT", PATPAINT, [](uint32_t p, uint32_t s, uint32_t d) { return p | ~s | d; }},
      {"PATINVERT", PATINVERT, [](uint32_t p, uint32_t, uint32_t d) { return p ^ d; }},
      {"DSTINVERT", DSTINVERT, [](uint32_t, uint32_t, uint32_t d) { return ~d; }},
      {"BLACKNESS", BLACKNESS, [](uint32_t, uint32_t, uint32_t) { return 0u; }},
      {"WHITENESS", WHITENESS, [](uint32_t, uint32_t, uint32_t) { return ~0u; }},
      {"D^S^P", 0x00960169, [](uint32_t p, uint32_t s, uint32_t d) { return p ^ s ^ d; }},
      {"D&~S", 0x00220326, [](uint32_t, uint32_t s, uint32_t d) { return d & ~s; }},
      {"S?D:P", 0x00B8074A, [](uint32_t p, uint32_t s, uint32_t d) { return (s & d) | (~s & p); }},
      {"S?D:D^P", 0x009A0709, [](uint32_t p, uint32_t s, uint32_t d) { return (s & d) | (~s & (d ^ p)); }},
  };
  const uint32_t samples[][3] = {
      {0x123456, 0xABCDEF, 0x0F1E2D}, {0xFFFFFF, 0x000000, 0x808080}, {0x00FF00, 0xFF00FF, 0x5A5AA5}};
  for (const Case &c : cases)
    for (const auto &smp : samples) {
      uint32_t want = c.f(smp[0], smp[1], smp[2]) & 0xFFFFFF;
      COLORREF got = blit_one(c.rop, colorref_of(smp[0]), colorref_of(smp[1]), colorref_of(smp[2]));
      EXPECT_EQ(rgb_of(got), want) << c.name << " P=" << std::hex << smp[0] << " S=" << smp[1] << " D=" << smp[2];
    }
}

TEST(GdiRop, PatBltUsesTheBrushAndRejectsSourceCodes) {
  MemDc m(4, 4);
  m.fill(RGB(10, 20, 30));
  HBRUSH b = CreateSolidBrush(RGB(0xF0, 0x0F, 0xFF));
  HGDIOBJ old = SelectObject(m.dc, b);
  EXPECT_TRUE(PatBlt(m.dc, 1, 1, 2, 2, PATINVERT));
  EXPECT_EQ(m.at(1, 1), RGB(10 ^ 0xF0, 20 ^ 0x0F, 30 ^ 0xFF));
  EXPECT_EQ(m.at(0, 0), RGB(10, 20, 30));
  EXPECT_EQ(m.at(3, 3), RGB(10, 20, 30));
  // A negative size covers the pixels before the start point.
  EXPECT_TRUE(PatBlt(m.dc, 4, 4, -1, -1, PATCOPY));
  EXPECT_EQ(m.at(3, 3), RGB(0xF0, 0x0F, 0xFF));
  EXPECT_FALSE(PatBlt(m.dc, 0, 0, 4, 4, SRCCOPY));
  // A hollow brush paints nothing.
  SelectObject(m.dc, GetStockObject(NULL_BRUSH));
  EXPECT_TRUE(PatBlt(m.dc, 0, 0, 4, 4, PATCOPY));
  EXPECT_EQ(m.at(0, 0), RGB(10, 20, 30));
  SelectObject(m.dc, old);
  DeleteObject(b);
}

// Mono to colour: 0 bits take the destination's text colour, 1 bits its
// background colour; colour to mono: the source's background colour becomes
// 1 (white), everything else 0.
TEST(GdiDepth, MonoToColourUsesDestinationColours) {
  const BYTE rows[2][2] = {{0xA0, 0}, {0x50, 0}};  // 1010 / 0101, rows padded to 16 bits
  HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
  ASSERT_NE(mono, nullptr);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, mono);
  SetTextColor(mdc, RGB(1, 2, 3));  // the source DC's colours play no part
  SetBkColor(mdc, RGB(4, 5, 6));

  MemDc dst(4, 2);
  dst.fill(RGB(99, 99, 99));
  SetTextColor(dst.dc, RGB(200, 0, 0));
  SetBkColor(dst.dc, RGB(0, 0, 200));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 2, mdc, 0, 0, SRCCOPY));
  const COLORREF fg = RGB(200, 0, 0), bk = RGB(0, 0, 200);
  const COLORREF want[8] = {bk, fg, bk, fg, fg, bk, fg, bk};
  EXPECT_EQ(dst.pixels(), std::vector<COLORREF>(want, want + 8));

  // With the default black text and white background, SRCAND of a mask
  // keeps the destination where the mask is 1 and blacks out the rest:
  // the transparent-copy idiom.
  SetTextColor(dst.dc, RGB(0, 0, 0));
  SetBkColor(dst.dc, RGB(255, 255, 255));
  dst.fill(RGB(50, 60, 70));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 4, 2, mdc, 0, 0, SRCAND));
  EXPECT_EQ(dst.at(0, 0), RGB(50, 60, 70));
  EXPECT_EQ(dst.at(1, 0), RGB(0, 0, 0));
  SelectObject(mdc, old);
  DeleteObject(mono);
  DeleteDC(mdc);
}

TEST(GdiDepth, ColourToMonoMatchesSourceBackground) {
  MemDc src(3, 1);
  SetPixel(src.dc, 0, 0, RGB(0, 128, 0));
  SetPixel(src.dc, 1, 0, RGB(255, 255, 255));
  SetPixel(src.dc, 2, 0, RGB(0, 128, 1));
  SetBkColor(src.dc, RGB(0, 128, 0));
  SetTextColor(src.dc, RGB(255, 255, 255));

  MemDc mono(3, 1, 1);
  mono.fill(RGB(0, 0, 0));
  ASSERT_TRUE(BitBlt(mono.dc, 0, 0, 3, 1, src.dc, 0, 0, SRCCOPY));
  // Only the exact background colour gives white; even white does not.
  EXPECT_EQ(mono.at(0, 0), RGB(255, 255, 255));
  EXPECT_EQ(mono.at(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(mono.at(2, 0), RGB(0, 0, 0));
}

TEST(GdiDepth, BrushesAndPixelsOnMonoSnapToBlackOrWhite) {
  MemDc mono(4, 1, 1);
  mono.fill(RGB(200, 200, 200));
  EXPECT_EQ(mono.at(0, 0), RGB(255, 255, 255));
  mono.fill(RGB(90, 90, 90));
  EXPECT_EQ(mono.at(0, 0), RGB(0, 0, 0));
  EXPECT_EQ(SetPixel(mono.dc, 1, 0, RGB(250, 240, 230)), RGB(255, 255, 255));
  // Mono to mono copies bits as they are.
  MemDc other(4, 1, 1);
  other.fill(RGB(0, 0, 0));
  SetTextColor(other.dc, RGB(255, 0, 0));
  ASSERT_TRUE(BitBlt(other.dc, 0, 0, 4, 1, mono.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(other.at(1, 0), RGB(255, 255, 255));
  EXPECT_EQ(other.at(0, 0), RGB(0, 0, 0));
}

TEST(GdiBlt, OverlappingCopiesWithinOneSurface) {
  // Shifting right and down by one reads every pixel before it is overwritten.
  MemDc m(6, 6);
  for (int y = 0; y < 6; y++)
    for (int x = 0; x < 6; x++) SetPixel(m.dc, x, y, RGB(x * 10, y * 10, 0));
  ASSERT_TRUE(BitBlt(m.dc, 1, 1, 5, 5, m.dc, 0, 0, SRCCOPY));
  for (int y = 1; y < 6; y++)
    for (int x = 1; x < 6; x++) ASSERT_EQ(m.at(x, y), RGB((x - 1) * 10, (y - 1) * 10, 0)) << x << "," << y;
  ASSERT_TRUE(BitBlt(m.dc, 0, 0, 5, 5, m.dc, 1, 1, SRCCOPY));
  for (int y = 0; y < 5; y++)
    for (int x = 0; x < 5; x++) ASSERT_EQ(m.at(x, y), RGB(x * 10, y * 10, 0)) << x << "," << y;
}

TEST(GdiBlt, SourceOutsideItsBitmapLeavesTheDestination) {
  MemDc src(4, 4), dst(8, 8);
  src.fill(RGB(1, 1, 1));
  dst.fill(RGB(9, 9, 9));
  ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 8, 8, src.dc, -2, -2, SRCCOPY));
  EXPECT_EQ(dst.at(1, 1), RGB(9, 9, 9));
  EXPECT_EQ(dst.at(2, 2), RGB(1, 1, 1));
  EXPECT_EQ(dst.at(5, 5), RGB(1, 1, 1));
  EXPECT_EQ(dst.at(6, 6), RGB(9, 9, 9));
}

// Lines leave out the last pixel of each segment; the pixel at each step is
// the nearest one, halves going up, whichever way the segment runs.
TEST(GdiLine, EndPixelIsNotDrawn) {
  struct Case {
    POINT a, b;
    std::vector<POINT> want;
  };
  const Case cases[] = {
      {{0, 0}, {10, 3}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}}},
      {{10, 3}, {0, 0}, {{1, 0}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 3}, {10, 3}}},
      {{2, 5}, {6, 5}, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {{4, 7}, {4, 4}, {{4, 7}, {4, 6}, {4, 5}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      {{3, 0}, {0, 3}, {{3, 0}, {2, 1}, {1, 2}}},
      {{5, 5}, {5, 5}, {}},
  };
  for (const Case &c : cases) {
    MemDc m(12, 12);
    m.fill(RGB(255, 255, 255));
    POINT pts[2] = {c.a, c.b};
    ASSERT_TRUE(Polyline(m.dc, pts, 2));
    std::vector<COLORREF> want(12 * 12, RGB(255, 255, 255));
    for (const POINT &p : c.want) want[p.y * 12 + p.x] = RGB(0, 0, 0);
    EXPECT_EQ(m.pixels(), want) << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ")";
  }
  // The toolkit's idiom: a third point one to the right draws the end pixel.
  MemDc m(12, 12);
  m.fill(RGB(255, 255, 255));
  POINT pts[3] = {{0, 0}, {10, 3}, {11, 3}};
  ASSERT_TRUE(Polyline(m.dc, pts, 3));
  EXPECT_EQ(m.at(10, 3), RGB(0, 0, 0));
  EXPECT_EQ(m.at(11, 3), RGB(255, 255, 255));
}

TEST(GdiLine, MixModesAndPens) {
  MemDc m(8, 1);
  m.fill(RGB(0x10, 0x20, 0x30));
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xFF, 0x0F, 0x01));
  HGDIOBJ old = SelectObject(m.dc, pen);
  POINT pts[2] = {{0, 0}, {4, 0}};
  EXPECT_EQ(SetROP2(m.dc, R2_XORPEN), R2_COPYPEN);
  Polyline(m.dc, pts, 2);
  EXPECT_EQ(m.at(0, 0), RGB(0x10 ^ 0xFF, 0x20 ^ 0x0F, 0x30 ^ 0x01));
  Polyline(m.dc, pts, 2);
  EXPECT_EQ(m.at(0, 0), RGB(0x10, 0x20, 0x30));
  SetROP2(m.dc, R2_NOT);
  Polyline(m.dc, pts, 2);
  EXPECT_EQ(m.at(3, 0), RGB(0xEF, 0xDF, 0xCF));
  SetROP2(m.dc, R2_NOTXORPEN);
  m.fill(RGB(0x10, 0x20, 0x30));
  Polyline(m.dc, pts, 2);
  EXPECT_EQ(m.at(1, 0), RGB(~(0x10 ^ 0xFF) & 255, ~(0x20 ^ 0x0F) & 255, ~(0x30 ^ 0x01) & 255));
  EXPECT_EQ(m.at(4, 0), RGB(0x10, 0x20, 0x30));
  // A null pen draws nothing.
  SetROP2(m.dc, R2_COPYPEN);
  SelectObject(m.dc, GetStockObject(NULL_PEN));
  m.fill(RGB(1, 1, 1));
  Polyline(m.dc, pts, 2);
  EXPECT_EQ(m.at(0, 0), RGB(1, 1, 1));
  // MoveToEx and LineTo follow the same rule.
  SelectObject(m.dc, pen);
  MoveToEx(m.dc, 7, 0, nullptr);
  LineTo(m.dc, 5, 0);
  EXPECT_EQ(m.at(7, 0), RGB(0xFF, 0x0F, 0x01));
  EXPECT_EQ(m.at(5, 0), RGB(1, 1, 1));
  SelectObject(m.dc, old);
  DeleteObject(pen);
}

TEST(GdiColour, PaletteIndexResolvesThroughTheSelectedPalette) {
  MemDc m(2, 1);
  // The default palette: index 13 is pure red.
  EXPECT_EQ(SetPixel(m.dc, 0, 0, PALETTEINDEX(13)), RGB(255, 0, 0));
  struct {
    LOGPALETTE lp;
    PALETTEENTRY more[2];
  } pal{};
  pal.lp.palVersion = 0x300;
  pal.lp.palNumEntries = 3;
  pal.lp.palPalEntry[0] = {1, 2, 3, 0};
  pal.more[0] = {40, 50, 60, 0};
  pal.more[1] = {250, 250, 250, PC_NOCOLLAPSE};
  HPALETTE hp = CreatePalette(&pal.lp);
  ASSERT_NE(hp, nullptr);
  HPALETTE old = SelectPalette(m.dc, hp, FALSE);
  EXPECT_EQ(old, GetStockObject(DEFAULT_PALETTE));
  EXPECT_EQ(RealizePalette(m.dc), 0u);
  EXPECT_EQ(SetPixel(m.dc, 0, 0, PALETTEINDEX(1)), RGB(40, 50, 60));
  EXPECT_EQ(SetPixel(m.dc, 1, 0, PALETTERGB(7, 8, 9)), RGB(7, 8, 9));
  EXPECT_EQ(GetNearestPaletteIndex(hp, RGB(45, 45, 55)), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(hp, RGB(255, 255, 255)), 2u);
  EXPECT_EQ(GetNearestPaletteIndex(hp, RGB(0, 0, 0)), 0u);
  PALETTEENTRY e[3];
  EXPECT_EQ(GetPaletteEntries(hp, 1, 5, e), 2u);
  EXPECT_EQ(e[1].peRed, 250);
  SelectPalette(m.dc, old, FALSE);
  EXPECT_TRUE(DeleteObject(hp));
}

TEST(GdiObjects, SelectionDeletionAndStockObjects) {
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
  HGDIOBJ old = SelectObject(dc, b);
  EXPECT_EQ(old, GetStockObject(WHITE_BRUSH));
  EXPECT_EQ(SelectObject(dc, old), b);
  EXPECT_TRUE(DeleteObject(b));
  // A deleted handle is dead everywhere.
  EXPECT_EQ(SelectObject(dc, b), nullptr);
  EXPECT_FALSE(DeleteObject(b));
  EXPECT_EQ(GetObjectA(b, 0, nullptr), 0);

  // Deleting an object while selected keeps it working for the DC that
  // holds it; the handle itself is dead.
  MemDc m(2, 1);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ prev = SelectObject(m.dc, red);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_TRUE(PatBlt(m.dc, 0, 0, 2, 1, PATCOPY));
  EXPECT_EQ(m.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(SelectObject(m.dc, prev), red);

  // A bitmap is selected into one DC at a time.
  HBITMAP bm = CreateBitmap(2, 2, 1, 32, nullptr);
  HDC other = CreateCompatibleDC(nullptr);
  HGDIOBJ o1 = SelectObject(dc, bm);
  EXPECT_NE(o1, nullptr);
  EXPECT_EQ(SelectObject(other, bm), nullptr);
  SelectObject(dc, o1);
  EXPECT_NE(SelectObject(other, bm), nullptr);
  DeleteDC(other);
  EXPECT_TRUE(DeleteObject(bm));

  // Stock objects survive DeleteObject.
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));
  LOGPEN lp{};
  EXPECT_EQ(GetObjectA(GetStockObject(BLACK_PEN), sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnColor, RGB(0, 0, 0));
  EXPECT_EQ(GetStockObject(-1), nullptr);
  EXPECT_EQ(GetStockObject(99), nullptr);

  EXPECT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // Foreign handles of every kind fail quietly.
  HDC foreign = reinterpret_cast<HDC>(uintptr_t(0x1234));
  EXPECT_FALSE(PatBlt(foreign, 0, 0, 1, 1, PATCOPY));
  EXPECT_EQ(SetTextColor(foreign, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(foreign, 0, 0), CLR_INVALID);
  EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(uintptr_t(0x1234))));
  EXPECT_EQ(SelectObject(foreign, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_EQ(GetDeviceCaps(foreign, BITSPIXEL), 0);
}

TEST(GdiObjects, CompatibleBitmapFormatRule) {
  struct Case {
    const char *what;
    int bits_selected;  // 0: the DC's default bitmap
    int want_bits;
  };
  for (const Case &c : {Case{"fresh memory DC", 0, 1}, Case{"memory DC with colour bitmap", 32, 32},
                        Case{"memory DC with mono bitmap", 1, 1}}) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP sel = c.bits_selected ? CreateBitmap(4, 4, 1, c.bits_selected, nullptr) : nullptr;
    HGDIOBJ old = sel ? SelectObject(dc, sel) : nullptr;
    HBITMAP bm = CreateCompatibleBitmap(dc, 5, 3);
    BITMAP info{};
    ASSERT_EQ(GetObjectA(bm, sizeof info, &info), int(sizeof info)) << c.what;
    EXPECT_EQ(info.bmBitsPixel, c.want_bits) << c.what;
    EXPECT_EQ(info.bmWidth, 5);
    EXPECT_EQ(info.bmHeight, 3);
    EXPECT_EQ(info.bmWidthBytes, c.want_bits == 1 ? 2 : 20);
    DeleteObject(bm);
    if (sel) {
      SelectObject(dc, old);
      DeleteObject(sel);
    }
    DeleteDC(dc);
  }
  HDC screen = GetDC(nullptr);
  HBITMAP bm = CreateCompatibleBitmap(screen, 2, 2);
  BITMAP info{};
  GetObjectA(bm, sizeof info, &info);
  EXPECT_EQ(info.bmBitsPixel, 32);
  DeleteObject(bm);
  // No area: a 1x1 mono bitmap, as Win32 gives.
  bm = CreateCompatibleBitmap(screen, 0, 7);
  GetObjectA(bm, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  DeleteObject(bm);
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
}

TEST(GdiObjects, DeviceCapsOfTheDisplay) {
  HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(ic, nullptr);
  EXPECT_EQ(CreateICA("PRINTER", nullptr, nullptr, nullptr), nullptr);
  int w = GetDeviceCaps(ic, HORZRES), h = GetDeviceCaps(ic, VERTRES);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  EXPECT_EQ(GetDeviceCaps(ic, LOGPIXELSY), 96);
  // Millimetres at 96 dpi.
  EXPECT_EQ(GetDeviceCaps(ic, VERTSIZE), (h * 254 + 480) / 960);
  EXPECT_EQ(GetDeviceCaps(ic, HORZSIZE), (w * 254 + 480) / 960);
  EXPECT_EQ(GetDeviceCaps(ic, BITSPIXEL), 32);
  EXPECT_EQ(GetDeviceCaps(ic, PLANES), 1);
  EXPECT_EQ(GetDeviceCaps(ic, NUMCOLORS), -1);
  EXPECT_EQ(GetDeviceCaps(ic, SIZEPALETTE), 0);
  EXPECT_TRUE(GetDeviceCaps(ic, RASTERCAPS) & RC_BITBLT);
  EXPECT_FALSE(GetDeviceCaps(ic, RASTERCAPS) & RC_PALETTE);
  EXPECT_TRUE(DeleteDC(ic));
}

// Nothing lands outside a surface whatever the coordinates; the sanitizer
// build turns a stray write into a failure.
TEST(GdiBadInput, HugeAndNegativeCoordinates) {
  MemDc m(8, 8), src(4, 4);
  m.fill(RGB(5, 5, 5));
  src.fill(RGB(7, 7, 7));
  const int big = INT_MAX, small = INT_MIN;
  EXPECT_TRUE(PatBlt(m.dc, big - 2, big - 2, 100, 100, WHITENESS));
  EXPECT_TRUE(PatBlt(m.dc, small, small, big, big, WHITENESS));  // ends at -1
  EXPECT_TRUE(PatBlt(m.dc, small, 0, -5, 5, WHITENESS));
  EXPECT_TRUE(PatBlt(m.dc, 0, 0, 0, 8, WHITENESS));
  EXPECT_EQ(m.at(0, 0), RGB(5, 5, 5));
  EXPECT_TRUE(BitBlt(m.dc, big - 1, 0, big, 4, src.dc, 0, 0, SRCCOPY));
  EXPECT_TRUE(BitBlt(m.dc, 0, 0, 4, 4, src.dc, big - 1, small, SRCCOPY));
  EXPECT_TRUE(BitBlt(m.dc, small, small, big, big, src.dc, small, small, SRCCOPY));
  EXPECT_TRUE(BitBlt(m.dc, 0, 0, -4, 4, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(m.pixels(), std::vector<COLORREF>(64, RGB(5, 5, 5)));
  // A copy that starts outside and reaches in lands exactly where it should.
  EXPECT_TRUE(BitBlt(m.dc, -2, 6, 4, 4, src.dc, 0, 0, SRCCOPY));
  EXPECT_EQ(m.at(0, 6), RGB(7, 7, 7));
  EXPECT_EQ(m.at(1, 7), RGB(7, 7, 7));
  EXPECT_EQ(m.at(2, 7), RGB(5, 5, 5));

  RECT r{big - 1, small, small, big};
  EXPECT_EQ(FillRect(m.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 1);
  POINT line[3] = {{small, small}, {big, big}, {small, big}};
  EXPECT_TRUE(Polyline(m.dc, line, 3));
  EXPECT_FALSE(Polyline(m.dc, line, 1));
  EXPECT_FALSE(Polyline(m.dc, nullptr, 3));
  EXPECT_EQ(SetPixel(m.dc, -1, 0, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(m.dc, 8, 0, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(m.dc, 0, big), CLR_INVALID);
  EXPECT_EQ(GetPixel(m.dc, small, 0), CLR_INVALID);
  // The diagonal crossed the surface.
  EXPECT_EQ(m.at(3, 3), RGB(0, 0, 0));

  EXPECT_EQ(CreateBitmap(-1, 5, 1, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 2, 1, nullptr), nullptr);
  EXPECT_EQ(CreateBitmap(4, 4, 1, 7, nullptr), nullptr);
  HBITMAP tiny = CreateBitmap(0, 0, 1, 32, nullptr);
  BITMAP info{};
  ASSERT_EQ(GetObjectA(tiny, sizeof info, &info), int(sizeof info));
  EXPECT_EQ(info.bmWidth, 1);
  EXPECT_EQ(info.bmBitsPixel, 1);
  DeleteObject(tiny);
}

// Copies with random rectangles, partly outside either surface, under a
// random clip region, against a pixel-by-pixel model of the rule: a
// destination pixel changes when it lies in the destination rectangle,
// the surface and the clip, and its source pixel lies in the source bitmap.
TEST(GdiBlt, RandomCopiesMatchAPixelModel) {
  unsigned seed = 777;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return int((seed >> 16) % unsigned(n));
  };
  const int SW = 13, SH = 9, DW = 17, DH = 11;
  MemDc src(SW, SH), dst(DW, DH);
  for (int y = 0; y < SH; y++)
    for (int x = 0; x < SW; x++) SetPixel(src.dc, x, y, RGB(x + 1, y + 1, 99));
  for (int round = 0; round < 300; round++) {
    dst.fill(RGB(0, 0, 0));
    RECT clip{next(DW), next(DH), 0, 0};
    clip.right = clip.left + next(DW + 1);
    clip.bottom = clip.top + next(DH + 1);
    HRGN rgn = CreateRectRgnIndirect(&clip);
    bool use_clip = next(2) == 1;
    SelectClipRgn(dst.dc, use_clip ? rgn : nullptr);
    DeleteObject(rgn);
    int x = next(30) - 8, y = next(24) - 7, w = next(20), h = next(16), sx = next(24) - 6, sy = next(18) - 5;
    ASSERT_TRUE(BitBlt(dst.dc, x, y, w, h, src.dc, sx, sy, SRCCOPY));
    SelectClipRgn(dst.dc, nullptr);
    for (int py = 0; py < DH; py++)
      for (int px = 0; px < DW; px++) {
        int qx = sx + px - x, qy = sy + py - y;
        bool changes = px >= x && px < x + w && py >= y && py < y + h && qx >= 0 && qx < SW && qy >= 0 && qy < SH &&
                       (!use_clip || (px >= clip.left && px < clip.right && py >= clip.top && py < clip.bottom));
        COLORREF want = changes ? RGB(qx + 1, qy + 1, 99) : RGB(0, 0, 0);
        ASSERT_EQ(dst.at(px, py), want) << "round " << round << " at " << px << "," << py;
      }
  }
}
