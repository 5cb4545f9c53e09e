// Device-dependent bitmaps: 1-bit and 32-bit surfaces behind HBITMAP.
#include <cstring>

#include "platform/gdi_internal.h"

static HBITMAP bitmap_new(int w, int h, int bits) {
  auto *bm = new GdiBitmap;
  if (!surface_init(bm->surface, w, h, bits, 0)) {
    delete bm;
    return nullptr;
  }
  return gdi_add(bm);
}

HBITMAP CreateBitmap(int w, int h, UINT planes, UINT bits_per_pixel, const void *bits) {
  if (planes != 1 || w < 0 || h < 0) return nullptr;
  // A bitmap without area is a 1x1 monochrome one, as Win32 makes it.
  if (w == 0 || h == 0) return bitmap_new(1, 1, 1);
  if (bits_per_pixel != 1 && bits_per_pixel != 32) return nullptr;
  HBITMAP hbm = bitmap_new(w, h, int(bits_per_pixel));
  if (!hbm || !bits) return hbm;
  GdiSurface &s = gdi_bitmap(hbm)->surface;
  const BYTE *src = static_cast<const BYTE *>(bits);
  // Rows are padded to 16 bits; in 1-bit rows the top bit is the leftmost
  // pixel and a set bit is white.
  size_t stride = ((size_t(w) * bits_per_pixel + 15) / 16) * 2;
  for (int y = 0; y < h; y++) {
    const BYTE *row = src + stride * size_t(y);
    uint32_t *out = &s.pixels[size_t(y) * w];
    if (bits_per_pixel == 1) {
      for (int x = 0; x < w; x++) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? GDI_WHITE : 0;
    } else {
      for (int x = 0; x < w; x++) {
        uint32_t v;
        std::memcpy(&v, row + size_t(x) * 4, 4);
        out[x] = v & GDI_WHITE;
      }
    }
  }
  return hbm;
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int w, int h) {
  GdiDc *dc = gdi_dc(hdc);
  if (!dc || w < 0 || h < 0) return nullptr;
  if (w == 0 || h == 0) return bitmap_new(1, 1, 1);
  // A memory DC gives its selected bitmap's format (monochrome for a fresh
  // DC with its default bitmap); every other DC the display's.
  int bits = 32;
  if (dc->type == DcType::memory) {
    GdiSurface *s = dc_surface(dc);
    bits = s ? s->bits : 32;
  }
  return bitmap_new(w, h, bits);
}
