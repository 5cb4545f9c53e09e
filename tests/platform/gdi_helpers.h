// Small helpers for the drawing tests: memory DCs on 32-bit and 1-bit
// bitmaps, filled and read back pixel by pixel.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/win32.h"

// A memory DC with its own bitmap selected; everything is released at the end.
struct MemDc {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int w = 0, h = 0;
  MemDc(int width, int height, int bits = 32) : w(width), h(height) {
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateBitmap(width, height, 1, bits, nullptr);
    old = SelectObject(dc, bitmap);
  }
  ~MemDc() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  MemDc(const MemDc &) = delete;
  MemDc &operator=(const MemDc &) = delete;

  void fill(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  COLORREF at(int x, int y) const { return GetPixel(dc, x, y); }
  // Every pixel, row by row.
  std::vector<COLORREF> pixels() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) v.push_back(GetPixel(dc, x, y));
    return v;
  }
};

// The bounding box of the pixels that differ from `background` (or, with
// `equal`, of those that equal it); all zero when there are none.
inline RECT ink_box(const MemDc &m, COLORREF background, bool equal = false) {
  RECT box{0, 0, 0, 0};
  bool any = false;
  for (int y = 0; y < m.h; y++)
    for (int x = 0; x < m.w; x++) {
      if ((m.at(x, y) == background) != equal) continue;
      if (!any) {
        box = RECT{x, y, x + 1, y + 1};
        any = true;
      }
      box.left = std::min<LONG>(box.left, x);
      box.top = std::min<LONG>(box.top, y);
      box.right = std::max<LONG>(box.right, x + 1);
      box.bottom = std::max<LONG>(box.bottom, y + 1);
    }
  return box;
}
