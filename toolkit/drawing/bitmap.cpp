// Off-screen bitmaps and their conversions from and to images.
#include "toolkit/drawing/bitmap.h"

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"

// Passing a NULL window handle to GetDC yields the screen's device context, so a bitmap without a
// window is made compatible with the screen.
HDC bitmap_window_dc(Window *window) { return GetDC(window && window->platform ? window->platform->hwnd : nullptr); }

void bitmap_release_dc(Window *window, HDC dc) {
  if (dc) ReleaseDC(window && window->platform ? window->platform->hwnd : nullptr, dc);
}

// The area keeps the asked size, or zeros when either side is below 1. In that case a 1x1 native
// bitmap is still made, so every created Bitmap has GDI objects behind it.
static Bitmap *bitmap_make(Window *window, int w, int h, bool with_mask) {
  Bitmap *bitmap = static_cast<Bitmap *>(app_calloc(int(sizeof(Bitmap))));
  BitmapPlatform *p = static_cast<BitmapPlatform *>(app_calloc(int(sizeof(BitmapPlatform))));
  if (!bitmap || !p) {
    app_free(bitmap);
    app_free(p);
    return nullptr;
  }
  bitmap->platform = p;
  bitmap->window = window;
  bitmap->area = Rect{0, 0, w, h};
  if (w < 1 || h < 1) {
    bitmap->area = Rect{0, 0, 0, 0};
    w = h = 1;
  }
  // CreateCompatibleBitmap is given the window's context rather than the memory context, because a
  // fresh memory context holds a 1-bit bitmap and would yield a monochrome one.
  HDC dc = bitmap_window_dc(window);
  p->colour = CreateCompatibleBitmap(dc, w, h);
  if (with_mask) p->mask = CreateBitmap(w, h, 1, 1, nullptr);
  HDC mem = CreateCompatibleDC(dc);
  if (mem) {
    HGDIOBJ prev = SelectObject(mem, p->colour);
    // A masked bitmap starts with a black colour part under an all-white (all transparent) mask; a
    // plain one starts white and opaque.
    PatBlt(mem, 0, 0, w, h, with_mask ? BLACKNESS : WHITENESS);
    if (p->mask) {
      SelectObject(mem, p->mask);
      PatBlt(mem, 0, 0, w, h, WHITENESS);
    }
    // The memory context's original bitmap is selected back before DeleteDC, so neither of the
    // bitmap's own objects is still selected when it is later deleted.
    SelectObject(mem, prev);
    DeleteDC(mem);
  }
  bitmap_release_dc(window, dc);
  return bitmap;
}

Bitmap *bitmap_new(Window *window, int w, int h) { return bitmap_make(window, w, h, true); }

Bitmap *bitmap_new_plain(Window *window, int w, int h) { return bitmap_make(window, w, h, false); }

void bitmap_free(Bitmap *bitmap) {
  if (!bitmap) return;
  if (bitmap->platform) {
    if (bitmap->platform->mask) DeleteObject(bitmap->platform->mask);
    if (bitmap->platform->colour) DeleteObject(bitmap->platform->colour);
    app_free(bitmap->platform);
  }
  app_free(bitmap);
}

// Image rows as a bottom-up 24-bit DIB, drawn 1:1 at (x, y).
template <class PixelOf>
static void put_rows(Graphics *gc, int x, int y, int w, int h, PixelOf pixel_of) {
  if (w < 1 || h < 1) return;
  // Each DIB row is padded to a multiple of 4 bytes: w = 5 gives 15 bytes, rounded to 16.
  int stride = (3 * w + 3) & ~3;
  int header = (int(sizeof(BITMAPINFOHEADER)) + 3) & ~3;
  int64_t bytes = int64_t(header) + int64_t(stride) * h;
  // The whole buffer must fit the int size that app_calloc takes; larger requests draw nothing.
  if (bytes > 0x7FFFFFFF) return;
  uint8_t *buffer = static_cast<uint8_t *>(app_calloc(int(bytes)));
  if (!buffer) return;
  BITMAPINFOHEADER *bi = reinterpret_cast<BITMAPINFOHEADER *>(buffer);
  bi->biSize = 40;
  bi->biWidth = w;
  // A positive height makes the DIB bottom-up, so buffer row k holds image row h - 1 - k.
  bi->biHeight = h;
  bi->biPlanes = 1;
  bi->biBitCount = 24;
  bi->biCompression = BI_RGB;
  uint8_t *pixels = buffer + header;
  for (int k = 0; k < h; k++) {
    uint8_t *out = pixels + int64_t(stride) * k;
    int row = h - 1 - k;
    for (int i = 0; i < w; i++) {
      Colour c = pixel_of(row, i);
      // Bit 0x80 of the alpha byte marks a transparent pixel; it is written black, matching the
      // black that a masked bitmap keeps under its mask.
      if (c & 0x80) c = 0;  // transparent pixels are black under the mask
      // The colour word keeps blue in bits 24-31, green in 16-23 and red in 8-15, and DIB bytes
      // run blue, green, red.
      out[3 * i] = uint8_t(c >> 24);
      out[3 * i + 1] = uint8_t(c >> 16);
      out[3 * i + 2] = uint8_t(c >> 8);
    }
  }
  StretchDIBits(gc->platform->hdc, x, y, w, h, 0, 0, w, h, pixels, reinterpret_cast<BITMAPINFO *>(bi), DIB_RGB_COLORS,
                SRCCOPY);
  app_free(buffer);
}

void bitmap_put_rows8(Graphics *gc, int x, int y, int w, int h, Palette *palette, uint8_t **rows8) {
  put_rows(gc, x, y, w, h, [&](int row, int i) {
    int index = rows8[row][i];
    // An index past the palette gives 0xFFFFFFFF, whose alpha bit makes put_rows write it black as
    // a transparent pixel.
    return index < palette->count ? palette->colours[index] : Colour(0xFFFFFFFFu);
  });
}

void bitmap_put_rows32(Graphics *gc, int x, int y, int w, int h, Colour **rows32) {
  put_rows(gc, x, y, w, h, [&](int row, int i) { return rows32[row][i]; });
}

Bitmap *bitmap_from_image(Window *window, Image *image) {
  if (!image) return nullptr;
  Bitmap *bitmap = bitmap_new(window, image->width, image->height);
  if (!bitmap) return nullptr;
  Graphics *gc = gc_on_bitmap(bitmap);
  if (!gc) {
    bitmap_free(bitmap);
    return nullptr;
  }
  if (image->depth == 8) {
    Palette *palette = palette_new(image->cmap_size, image->palette);
    if (!palette) {
      gc_free(gc);
      bitmap_free(bitmap);
      return nullptr;
    }
    // The area is used rather than the image size, so an image below 1x1 draws nothing. Depths
    // other than 8 and 32 leave the colour part black.
    bitmap_put_rows8(gc, 0, 0, bitmap->area.w, bitmap->area.h, palette, image->rows8);
    palette_free(palette);
  } else if (image->depth == 32) {
    bitmap_put_rows32(gc, 0, 0, bitmap->area.w, bitmap->area.h, image->rows32);
  }
  gc_free(gc);
  // The all-white mask from bitmap_new is replaced by one built from the image; that result is
  // NULL when nothing is transparent, which makes the bitmap opaque.
  if (bitmap->platform->mask) DeleteObject(bitmap->platform->mask);
  bitmap->platform->mask = mask_from_image(window ? window->app : nullptr, image);
  return bitmap;
}

Image *bitmap_to_image(Bitmap *bitmap) {
  int w = bitmap->area.w, h = bitmap->area.h;
  Graphics *gc = gc_on_bitmap(bitmap);
  if (!gc) return nullptr;
  // Room for the header, the three colour masks a BI_BITFIELDS query may
  // store after it, and one row of up to 32 bits per pixel.
  int header = (int(sizeof(BITMAPINFOHEADER)) + 3) & ~3;
  int64_t bytes = int64_t(header) + 12 + int64_t(w > 0 ? w : 1) * 4;
  uint8_t *buffer = bytes <= 0x7FFFFFFF ? static_cast<uint8_t *>(app_calloc(int(bytes))) : nullptr;
  if (!buffer) {
    gc_free(gc);
    return nullptr;
  }
  BITMAPINFOHEADER *bi = reinterpret_cast<BITMAPINFOHEADER *>(buffer);
  bi->biSize = 40;
  bi->biWidth = w;
  bi->biHeight = h;
  bi->biPlanes = 1;
  bi->biBitCount = 0;
  bi->biCompression = 0;
  HDC dc = gc->platform->hdc;
  HBITMAP colour = bitmap->platform->colour;
  // With no scan lines and no buffer, GetDIBits only fills the header with the bitmap's own
  // format. That format is checked before any pixels are read.
  GetDIBits(dc, colour, 0, 0, nullptr, reinterpret_cast<BITMAPINFO *>(bi), DIB_RGB_COLORS);
  Image *image = nullptr;
  int bpp = bi->biBitCount;
  if (bi->biPlanes == 1 && (bpp == 24 || bpp == 32) &&
      (bi->biCompression == BI_RGB || bi->biCompression == BI_BITFIELDS) && bi->biClrUsed == 0)
    image = image_new(w, h, 32);
  if (image) {
    uint8_t *pixels = buffer + header;
    if (bi->biCompression == BI_BITFIELDS) pixels += bpp == 24 ? 9 : 12;
    int step = bpp == 32 ? 4 : 3;
    for (int k = 0; k < h; k++) {
      // Scan lines are fetched one at a time into the one-row buffer, bottom line first, using the
      // format the first query stored.
      GetDIBits(dc, colour, UINT(k), 1, pixels, reinterpret_cast<BITMAPINFO *>(bi), DIB_RGB_COLORS);
      Colour *row = image->rows32[h - 1 - k];
      for (int i = 0; i < w; i++) {
        const uint8_t *p = pixels + i * step;
        // The alpha byte stays 0, so every pixel of the new image is opaque.
        row[i] = (Colour(p[2]) << 8) | (Colour(p[1]) << 16) | (Colour(p[0]) << 24);
      }
    }
  }
  app_free(buffer);
  gc_free(gc);
  return image;
}
