// Device-independent bitmaps: StretchDIBits in every source format the
// layer reads, GetDIBits out, and round trips between the two.
#include <climits>
#include <cstring>

#include "tests/platform/gdi_helpers.h"

namespace {

// A BITMAPINFO with room for a 256-entry colour table or three masks.
struct Info {
  BITMAPINFOHEADER h{};
  RGBQUAD colours[256]{};
  BITMAPINFO *get() { return reinterpret_cast<BITMAPINFO *>(this); }
};

Info header(int w, int h, int bits, DWORD compression = BI_RGB) {
  Info i;
  i.h.biSize = sizeof(BITMAPINFOHEADER);
  i.h.biWidth = w;
  i.h.biHeight = h;
  i.h.biPlanes = 1;
  i.h.biBitCount = WORD(bits);
  i.h.biCompression = compression;
  return i;
}

int stride_of(int w, int bits) { return ((w * bits + 31) / 32) * 4; }

// Deterministic test colours.
COLORREF colour_at(int x, int y) { return RGB(x * 37 + 11, y * 53 + 7, (x ^ y) * 29 + 3); }

}  // namespace

// A 24-bit bottom-up image with padded rows goes in with StretchDIBits and
// comes back byte for byte through GetDIBits, line by line as the toolkit
// reads it (scan line 0 is the bottom row).
TEST(GdiDib, Rgb24BottomUpRoundTrip) {
  const int w = 5, h = 3, stride = stride_of(w, 24);
  std::vector<BYTE> bits(size_t(stride) * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      COLORREF c = colour_at(x, y);
      BYTE *p = &bits[size_t(h - 1 - y) * stride + x * 3];  // bottom-up
      p[0] = GetBValue(c);
      p[1] = GetGValue(c);
      p[2] = GetRValue(c);
    }
  MemDc m(w, h);
  Info in = header(w, h, 24);
  ASSERT_EQ(StretchDIBits(m.dc, 0, 0, w, h, 0, 0, w, h, bits.data(), in.get(), DIB_RGB_COLORS, SRCCOPY), h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) ASSERT_EQ(m.at(x, y), colour_at(x, y)) << x << "," << y;

  // The query reports the native format: 32 bits, BI_RGB.
  Info q = header(w, h, 0);
  ASSERT_NE(GetDIBits(m.dc, m.bitmap, 0, 0, nullptr, q.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(q.h.biBitCount, 32);
  EXPECT_EQ(q.h.biCompression, DWORD(BI_RGB));
  EXPECT_EQ(q.h.biWidth, w);
  EXPECT_EQ(q.h.biHeight, h);

  Info out = header(w, h, 24);
  std::vector<BYTE> back(size_t(stride) * h, 0xEE);
  for (int k = 0; k < h; k++)
    ASSERT_EQ(GetDIBits(m.dc, m.bitmap, UINT(k), 1, &back[size_t(k) * stride], out.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(back, bits);
  // All lines at once, and lines past the end are cut.
  std::fill(back.begin(), back.end(), 0xEE);
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, 0, 100, back.data(), out.get(), DIB_RGB_COLORS), h);
  EXPECT_EQ(back, bits);
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, UINT(h), 1, back.data(), out.get(), DIB_RGB_COLORS), 0);
}

// Every source format the layer reads, top-down and bottom-up, against the
// same picture.
TEST(GdiDib, SourceFormatsTable) {
  const int w = 9, h = 4;
  // The picture uses only the four palette colours so that every format
  // can hold it.
  const COLORREF palette[4] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(200, 30, 40), RGB(10, 220, 90)};
  auto index_at = [](int x, int y) { return (x + 2 * y) % 4; };
  auto mono_at = [](int x, int y) { return (x + y) % 2; };
  struct Case {
    const char *what;
    int bits;
    DWORD compression;
    bool top_down;
  };
  const Case cases[] = {{"1-bit", 1, BI_RGB, false},
                        {"4-bit", 4, BI_RGB, true},
                        {"8-bit", 8, BI_RGB, false},
                        {"8-bit top-down", 8, BI_RGB, true},
                        {"24-bit", 24, BI_RGB, true},
                        {"32-bit", 32, BI_RGB, false},
                        {"32-bit bitfields", 32, BI_BITFIELDS, true}};
  for (const Case &c : cases) {
    Info in = header(w, c.top_down ? -h : h, c.bits, c.compression);
    for (int i = 0; i < 4; i++)
      in.colours[i] = RGBQUAD{GetBValue(palette[i]), GetGValue(palette[i]), GetRValue(palette[i]), 0};
    if (c.compression == BI_BITFIELDS) {
      // Blue in the top byte, red in the low one: the masks must be read.
      const uint32_t masks[3] = {0x000000FF, 0x0000FF00, 0xFF000000};
      std::memcpy(in.colours, masks, sizeof masks);
    }
    int stride = stride_of(w, c.bits);
    std::vector<BYTE> bits(size_t(stride) * h, 0);
    for (int y = 0; y < h; y++) {
      BYTE *row = &bits[size_t(c.top_down ? y : h - 1 - y) * stride];
      for (int x = 0; x < w; x++) {
        int idx = c.bits == 1 ? mono_at(x, y) : index_at(x, y);
        COLORREF col = palette[idx];
        switch (c.bits) {
          case 1:
            row[x / 8] |= BYTE(idx << (7 - x % 8));
            break;
          case 4:
            row[x / 2] |= BYTE(idx << (x % 2 ? 0 : 4));
            break;
          case 8:
            row[x] = BYTE(idx);
            break;
          case 24:
            row[x * 3] = GetBValue(col);
            row[x * 3 + 1] = GetGValue(col);
            row[x * 3 + 2] = GetRValue(col);
            break;
          case 32: {
            uint32_t v = c.compression == BI_BITFIELDS
                             ? uint32_t(GetRValue(col)) | uint32_t(GetGValue(col)) << 8 | uint32_t(GetBValue(col)) << 24
                             : uint32_t(GetRValue(col)) << 16 | uint32_t(GetGValue(col)) << 8 | GetBValue(col);
            std::memcpy(row + x * 4, &v, 4);
          }
        }
      }
    }
    MemDc m(w, h);
    ASSERT_EQ(StretchDIBits(m.dc, 0, 0, w, h, 0, 0, w, h, bits.data(), in.get(), DIB_RGB_COLORS, SRCCOPY), h) << c.what;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        ASSERT_EQ(m.at(x, y), palette[c.bits == 1 ? mono_at(x, y) : index_at(x, y)]) << c.what << " " << x << "," << y;
  }
}

TEST(GdiDib, StretchPartsAndRops) {
  // A 2x2 source: red green / blue white, top-down.
  Info in = header(2, -2, 32);
  const uint32_t px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  MemDc m(6, 6);
  m.fill(RGB(0, 0, 0));
  // Scaled 2x: each source pixel covers 2x2.
  ASSERT_EQ(StretchDIBits(m.dc, 1, 1, 4, 4, 0, 0, 2, 2, px, in.get(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(m.at(1, 1), RGB(255, 0, 0));
  EXPECT_EQ(m.at(2, 2), RGB(255, 0, 0));
  EXPECT_EQ(m.at(3, 1), RGB(0, 255, 0));
  EXPECT_EQ(m.at(1, 3), RGB(0, 0, 255));
  EXPECT_EQ(m.at(4, 4), RGB(255, 255, 255));
  EXPECT_EQ(m.at(5, 5), RGB(0, 0, 0));
  EXPECT_EQ(m.at(0, 0), RGB(0, 0, 0));
  // A part of the source: for a bottom-up image sy counts from the bottom.
  Info up = header(2, 2, 32);  // bottom-up: memory rows are bottom first
  m.fill(RGB(0, 0, 0));
  ASSERT_EQ(StretchDIBits(m.dc, 0, 0, 1, 1, 1, 0, 1, 1, px, up.get(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(m.at(0, 0), RGB(0, 255, 0));  // bottom row is the first in memory
  // The raster operation applies.
  m.fill(RGB(0x0F, 0x0F, 0x0F));
  StretchDIBits(m.dc, 0, 0, 2, 2, 0, 0, 2, 2, px, in.get(), DIB_RGB_COLORS, SRCINVERT);
  EXPECT_EQ(m.at(0, 0), RGB(0xF0, 0x0F, 0x0F));
  // Into a 1-bit DC colours snap to black or white.
  MemDc mono(2, 2, 1);
  StretchDIBits(mono.dc, 0, 0, 2, 2, 0, 0, 2, 2, px, in.get(), DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(mono.at(1, 1), RGB(255, 255, 255));
  EXPECT_EQ(mono.at(0, 0), RGB(0, 0, 0));
}

TEST(GdiDib, GetDibitsFormats) {
  MemDc m(3, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) SetPixel(m.dc, x, y, colour_at(x, y));
  // 32-bit top-down.
  Info td = header(3, -2, 32);
  uint32_t out[6];
  ASSERT_EQ(GetDIBits(m.dc, m.bitmap, 0, 2, out, td.get(), DIB_RGB_COLORS), 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      COLORREF c = colour_at(x, y);
      EXPECT_EQ(out[y * 3 + x], uint32_t(GetRValue(c)) << 16 | uint32_t(GetGValue(c)) << 8 | GetBValue(c));
    }
  // BI_BITFIELDS writes its masks after the header.
  Info bf = header(3, 2, 32, BI_BITFIELDS);
  ASSERT_EQ(GetDIBits(m.dc, m.bitmap, 0, 2, out, bf.get(), DIB_RGB_COLORS), 2);
  uint32_t masks[3];
  std::memcpy(masks, bf.colours, sizeof masks);
  EXPECT_EQ(masks[0], 0xFF0000u);
  EXPECT_EQ(masks[2], 0x0000FFu);
  // A mono bitmap read as 1-bit: colour table black, white.
  const BYTE rows[2][2] = {{0x80, 0}, {0x40, 0}};
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, rows);
  Info q = header(3, 2, 0);
  ASSERT_NE(GetDIBits(m.dc, mono, 0, 0, nullptr, q.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(q.h.biBitCount, 1);
  Info one = header(3, 2, 1);
  uint32_t lines[2] = {0xFFFFFFFF, 0xFFFFFFFF};
  ASSERT_EQ(GetDIBits(m.dc, mono, 0, 2, lines, one.get(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(lines[0] & 0xFF, 0x40u);  // bottom row first
  EXPECT_EQ(lines[1] & 0xFF, 0x80u);
  EXPECT_EQ(one.colours[1].rgbRed, 255);
  EXPECT_EQ(one.colours[0].rgbRed, 0);
  DeleteObject(mono);
}

// An 8-bit image takes the DC's palette as colour table; pixels become the
// nearest entries, and the image draws back as those colours.
TEST(GdiDib, EightBitOutputThroughThePalette) {
  struct {
    LOGPALETTE lp;
    PALETTEENTRY more[3];
  } pal{};
  pal.lp.palVersion = 0x300;
  pal.lp.palNumEntries = 4;
  pal.lp.palPalEntry[0] = {0, 0, 0, 0};
  pal.more[0] = {255, 0, 0, 0};
  pal.more[1] = {0, 0, 255, 0};
  pal.more[2] = {250, 250, 250, 0};
  HPALETTE hp = CreatePalette(&pal.lp);
  MemDc m(3, 1);
  SelectPalette(m.dc, hp, FALSE);
  SetPixel(m.dc, 0, 0, RGB(240, 10, 10));
  SetPixel(m.dc, 1, 0, RGB(10, 10, 10));
  SetPixel(m.dc, 2, 0, RGB(0, 0, 200));
  Info eight = header(3, 1, 8);
  BYTE row[4] = {9, 9, 9, 9};
  ASSERT_EQ(GetDIBits(m.dc, m.bitmap, 0, 1, row, eight.get(), DIB_RGB_COLORS), 1);
  EXPECT_EQ(row[0], 1);
  EXPECT_EQ(row[1], 0);
  EXPECT_EQ(row[2], 2);
  EXPECT_EQ(eight.h.biClrUsed, 4u);
  EXPECT_EQ(eight.colours[3].rgbRed, 250);
  MemDc back(3, 1);
  ASSERT_EQ(StretchDIBits(back.dc, 0, 0, 3, 1, 0, 0, 3, 1, row, eight.get(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(back.at(0, 0), RGB(255, 0, 0));
  EXPECT_EQ(back.at(2, 0), RGB(0, 0, 255));
  SelectPalette(m.dc, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  DeleteObject(hp);
}

TEST(GdiDib, BadHeadersAndSizes) {
  MemDc m(4, 4);
  m.fill(RGB(5, 5, 5));
  uint32_t px[4] = {0, 0, 0, 0};
  Info ok = header(2, 2, 32);
  struct Case {
    const char *what;
    Info info;
    int x, y, w, h, sx, sy, sw, sh;
  };
  Info bad_bits = header(2, 2, 16);
  Info bad_comp = header(2, 2, 8, 1 /* BI_RLE8 */);
  Info bad_width = header(0, 2, 32);
  Info bad_size = ok;
  bad_size.h.biSize = 12;
  Info bad_fields = header(2, 2, 24, BI_BITFIELDS);
  Info min_height = header(2, INT_MIN, 32);
  const Case cases[] = {
      {"16-bit", bad_bits, 0, 0, 2, 2, 0, 0, 2, 2},
      {"compressed", bad_comp, 0, 0, 2, 2, 0, 0, 2, 2},
      {"no width", bad_width, 0, 0, 2, 2, 0, 0, 2, 2},
      {"short header", bad_size, 0, 0, 2, 2, 0, 0, 2, 2},
      {"bitfields 24", bad_fields, 0, 0, 2, 2, 0, 0, 2, 2},
      {"height INT_MIN", min_height, 0, 0, 2, 2, 0, 0, 2, 2},
      {"zero size", ok, 0, 0, 0, 2, 0, 0, 2, 2},
      {"negative source", ok, 0, 0, 2, 2, 0, 0, -2, 2},
  };
  for (const Case &c : cases) {
    Info i = c.info;
    EXPECT_EQ(StretchDIBits(m.dc, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, px, i.get(), DIB_RGB_COLORS, SRCCOPY), 0)
        << c.what;
  }
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 2, 2, 0, 0, 2, 2, nullptr, ok.get(), DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 2, 2, 0, 0, 2, 2, px, nullptr, DIB_RGB_COLORS, SRCCOPY), 0);
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 2, 2, 0, 0, 2, 2, px, ok.get(), 1 /* DIB_PAL_COLORS */, SRCCOPY), 0);
  // Source rectangles beyond the image read nothing outside it; huge
  // destinations are cut to the surface.
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, 4, 4, 1, 1, 4, 4, px, ok.get(), DIB_RGB_COLORS, SRCCOPY), 4);
  EXPECT_EQ(StretchDIBits(m.dc, 0, 0, INT_MAX, INT_MAX, 0, 0, 2, 2, px, ok.get(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(StretchDIBits(m.dc, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MIN, INT_MAX, INT_MAX, px, ok.get(),
                          DIB_RGB_COLORS, SRCCOPY),
            INT_MAX);
  EXPECT_EQ(StretchDIBits(m.dc, 3, 3, 2, 2, INT_MIN, 0, 2, 2, px, ok.get(), DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(m.at(0, 0), RGB(0, 0, 0));  // the huge destination did draw the image

  // GetDIBits refuses sizes that do not match, formats it does not write,
  // and dead handles.
  Info wrong = header(5, 4, 32);
  uint32_t out[16];
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, 0, 4, out, wrong.get(), DIB_RGB_COLORS), 0);
  Info sixteen = header(4, 4, 16);
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, 0, 4, out, sixteen.get(), DIB_RGB_COLORS), 0);
  Info good = header(4, 4, 32);
  EXPECT_EQ(GetDIBits(m.dc, nullptr, 0, 4, out, good.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(nullptr, m.bitmap, 0, 4, out, good.get(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, 0, 4, out, nullptr, DIB_RGB_COLORS), 0);
  EXPECT_EQ(GetDIBits(m.dc, m.bitmap, UINT_MAX, 4, out, good.get(), DIB_RGB_COLORS), 0);
}

TEST(GdiDib, CreateBitmapRowsArePaddedTo16Bits) {
  // 1-bit rows of a 20-pixel bitmap are 4 bytes; 32-bit rows are 4w bytes.
  const BYTE rows[2][4] = {{0xF0, 0x0F, 0xA0, 0xFF}, {0x00, 0xFF, 0x50, 0xFF}};
  HBITMAP mono = CreateBitmap(20, 2, 1, 1, rows);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, mono);
  const COLORREF W = RGB(255, 255, 255), B = RGB(0, 0, 0);
  EXPECT_EQ(GetPixel(dc, 0, 0), W);
  EXPECT_EQ(GetPixel(dc, 4, 0), B);
  EXPECT_EQ(GetPixel(dc, 8, 0), B);
  EXPECT_EQ(GetPixel(dc, 12, 0), W);
  EXPECT_EQ(GetPixel(dc, 16, 0), W);
  EXPECT_EQ(GetPixel(dc, 17, 0), B);
  EXPECT_EQ(GetPixel(dc, 17, 1), W);
  EXPECT_EQ(GetPixel(dc, 8, 1), W);
  EXPECT_EQ(GetPixel(dc, 7, 1), B);
  SelectObject(dc, old);
  DeleteObject(mono);
  const uint32_t colour[2] = {0x00123456, 0xFF654321};
  HBITMAP c32 = CreateBitmap(2, 1, 1, 32, colour);
  old = SelectObject(dc, c32);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0x12, 0x34, 0x56));
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0x65, 0x43, 0x21));
  SelectObject(dc, old);
  DeleteObject(c32);
  DeleteDC(dc);
}
