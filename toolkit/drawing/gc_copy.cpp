// The copy helpers of the window and bitmap back ends.
#include "toolkit/drawing/gc_copy.h"

#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

// Ternary raster operations that have no Win32 name.
constexpr DWORD ROP_XOR_COPY = 0x00960169;      // D xor S xor P
constexpr DWORD ROP_CLEAR_MASKED = 0x00220326;  // D and not S

// An image whose rows point into `image` at the part r (which lies inside
// it): no pixel is copied. Freed with image_view_free.
static Image *image_view(Image *image, Rect r) {
  // Zeroed memory followed by a full record assignment, so whichever row array is not allocated
  // stays null.
  Image *view = static_cast<Image *>(app_calloc(int(sizeof(Image))));
  if (!view) return nullptr;
  *view = Image{image->depth, r.w, r.h, image->cmap_size, image->palette, nullptr, nullptr};
  // A view with no rows keeps both row arrays null, which image_view_free accepts.
  if (r.h == 0) return view;
  if (image->depth == 8)
    view->rows8 = static_cast<uint8_t **>(app_alloc(int(sizeof(uint8_t *)) * r.h));
  else
    view->rows32 = static_cast<Colour **>(app_alloc(int(sizeof(Colour *)) * r.h));
  // Only the array for the image's depth was asked for, so both being null means that allocation
  // failed.
  if (!view->rows8 && !view->rows32) {
    app_free(view);
    return nullptr;
  }
  // Each row points into the source image's own row, shifted by r.x, so no pixels are copied.
  for (int k = 0; k < r.h; k++) {
    if (image->depth == 8)
      view->rows8[k] = image->rows8[r.y + k] + r.x;
    else
      view->rows32[k] = image->rows32[r.y + k] + r.x;
  }
  return view;
}

// Frees only the view and its row-pointer array; the pixel rows belong to the source image.
static void image_view_free(Image *view) {
  if (!view) return;
  app_free(view->rows8);
  app_free(view->rows32);
  app_free(view);
}

int gc_copy_source_open(Graphics *gc, Graphics *source, Window *window, Rect need, GcCopySource *out) {
  *out = GcCopySource{};
  if (source->image) {
    Rect piece = rect_intersect(need, image_rect(source->image));
    // The temporary bitmap starts at the piece's corner, so its (0, 0) is (x0, y0) in image
    // coordinates.
    out->x0 = piece.x;
    out->y0 = piece.y;
    out->rect = piece;
    // rect stays empty here, so gc_copy_begin finds nothing to copy and closes the source again.
    if (piece.w <= 0 || piece.h <= 0) return 1;  // nothing to read: no dc
    Image *view = image_view(source->image, piece);
    out->temp = view ? bitmap_from_image(window, view) : nullptr;
    // The view is freed whether or not the conversion succeeded.
    image_view_free(view);
    if (!out->temp) return 0;
    out->temp_gc = gc_on_bitmap(out->temp);
    if (!out->temp_gc) {
      bitmap_free(out->temp);
      out->temp = nullptr;
      return 0;
    }
    out->dc = out->temp_gc->platform->hdc;
    out->mask = out->temp->platform->mask;
  } else if (source->bitmap) {
    out->dc = source->platform->hdc;
    out->mask = source->bitmap->platform->mask;
    // Bitmap and window sources are read in place; x0 and y0 stay 0 from the reset above.
    out->rect = bitmap_rect(source->bitmap);
  } else {
    out->dc = source->platform->hdc;
    out->mask = nullptr;
    out->rect = source->window ? window_client_rect(source->window) : source->area;
  }
  (void)gc;
  return 1;
}

void gc_copy_source_close(GcCopySource *s) {
  // The context on the temporary bitmap is freed before the bitmap it draws on.
  if (s->temp_gc) gc_free(s->temp_gc);
  if (s->temp) bitmap_free(s->temp);
  *s = GcCopySource{};
}

void gc_copy_geometry(Graphics *gc, int *x, int *y, Graphics *source, int *sx, int *sy, int *w, int *h) {
  // Worked out in 64 bits and saturated: positions past the ends of the
  // int range lie on no surface anyway.
  *x = rect_clamp(int64_t(*x) + gc->origin_x);
  *y = rect_clamp(int64_t(*y) + gc->origin_y);
  int64_t qx = int64_t(*sx) + source->origin_x, qy = int64_t(*sy) + source->origin_y;
  // A negative width moves the source start left. For example, sx = 10 and w = -5 give sx = 5 and
  // w = 5, covering source pixels 5 to 9.
  if (*w < 0) {
    qx += *w;
    *w = rect_clamp(-int64_t(*w));
  }
  if (*h < 0) {
    qy += *h;
    *h = rect_clamp(-int64_t(*h));
  }
  *sx = rect_clamp(qx);
  *sy = rect_clamp(qy);
}

int gc_copy_begin(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h, Window *window,
                  GcCopySource *src, Rect *r, Rect *dest) {
  gc_copy_geometry(gc, &x, &y, source, &sx, &sy, &w, &h);
  if (!gc_copy_source_open(gc, source, window, Rect{sx, sy, w, h}, src)) return 0;
  *r = rect_intersect(src->rect, Rect{sx, sy, w, h});
  if (r->w <= 0 || r->h <= 0) {
    gc_copy_source_close(src);
    return 0;
  }
  *dest = gc_copy_dest(x, y, sx, sy, r);
  // From here on r is in the coordinates of the source's device context.
  r->x -= src->x0;
  // For an image piece opened at x0 = 40, source x 45 becomes 5 in the temporary bitmap.
  r->y -= src->y0;
  return 1;
}

// A solid brush of the context's XOR colour; the caller deletes it.
static HBRUSH xor_brush(Graphics *gc) {
  Colour xc = gc->platform->xor_colour;
  // PALETTERGB asks for the nearest colour in the device's palette rather than a dithered one.
  return CreateSolidBrush(PALETTERGB(colour_red(xc), colour_green(xc), colour_blue(xc)));
}

void gc_copy_opaque_xor(Graphics *gc, HDC dc, const GcCopySource &src, Rect r, Rect dest,
                        const std::vector<Rect> &pieces, HDC dest_mask_dc) {
  HBRUSH brush = xor_brush(gc);
  // ROP_XOR_COPY reads the pattern, so the brush must be selected before any piece is copied.
  HGDIOBJ old = SelectObject(dc, brush);
  for (const Rect &piece : pieces) {
    Rect c = rect_intersect(dest, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    // The source point is r's corner plus the piece's offset inside dest. For example, dest.x =
    // 100, r.x = 5 and c.x = 120 read source x 25.
    BitBlt(dc, c.x, c.y, c.w, c.h, src.dc, r.x + c.x - dest.x, r.y + c.y - dest.y, ROP_XOR_COPY);
    if (dest_mask_dc) PatBlt(dest_mask_dc, c.x, c.y, c.w, c.h, BLACKNESS);
  }
  // The brush is deselected before deletion, since GDI cannot delete an object while it is
  // selected.
  SelectObject(dc, old);
  DeleteObject(brush);
}

int gc_copy_masked_xor(Graphics *gc, HDC dc, GcCopySource *src, Rect r, Rect dest, const std::vector<Rect> &pieces,
                       HDC dest_mask_dc) {
  HGDIOBJ mask_prev = nullptr;
  HDC mask_dc = gc_memory_dc_with(dc, src->mask, &mask_prev);
  if (!mask_dc) return 0;
  HBITMAP temp = CreateCompatibleBitmap(dc, r.w, r.h);
  HGDIOBJ temp_prev = nullptr;
  HDC temp_dc = gc_memory_dc_with(dc, temp, &temp_prev);
  if (!temp_dc) {
    gc_memory_dc_free(mask_dc, mask_prev);
    DeleteObject(temp);
    return 0;
  }
  HBRUSH brush = xor_brush(gc);
  HGDIOBJ brush_prev = SelectObject(temp_dc, brush);
  for (const Rect &piece : pieces) {
    Rect c = rect_intersect(dest, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    int qx = r.x + c.x - dest.x, qy = r.y + c.y - dest.y;
    // The order matters: the destination is copied in, XORed with the source and brush, then
    // cleared where the source mask is set. The next two blits then keep the destination only
    // under those masked pixels and OR in the XOR result.
    BitBlt(temp_dc, 0, 0, c.w, c.h, dc, c.x, c.y, SRCCOPY);
    BitBlt(temp_dc, 0, 0, c.w, c.h, src->dc, qx, qy, ROP_XOR_COPY);
    BitBlt(temp_dc, 0, 0, c.w, c.h, mask_dc, qx, qy, ROP_CLEAR_MASKED);
    BitBlt(dc, c.x, c.y, c.w, c.h, mask_dc, qx, qy, SRCAND);
    BitBlt(dc, c.x, c.y, c.w, c.h, temp_dc, 0, 0, SRCPAINT);
    // Destination mask pixels become opaque wherever the source is opaque.
    if (dest_mask_dc) BitBlt(dest_mask_dc, c.x, c.y, c.w, c.h, mask_dc, qx, qy, SRCAND);
  }
  SelectObject(temp_dc, brush_prev);
  DeleteObject(brush);
  // The DC is freed first so that temp is no longer selected when it is deleted.
  gc_memory_dc_free(temp_dc, temp_prev);
  DeleteObject(temp);
  gc_memory_dc_free(mask_dc, mask_prev);
  return 1;
}
