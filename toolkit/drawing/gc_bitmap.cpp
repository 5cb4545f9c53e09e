// Bitmap drawing back end: GDI on the bitmap's colour part, keeping its
// transparency mask in step so that whatever is painted becomes opaque.
#include "toolkit/drawing/gc_bitmap.h"

#include <vector>

#include "toolkit/core/rect.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/gc_copy.h"
#include "toolkit/drawing/gc_device.h"
#include "toolkit/drawing/graphics.h"

// Deletes the mask for good: the bitmap is opaque from now on.
static void drop_mask(Bitmap *bitmap) {
  DeleteObject(bitmap->platform->mask);
  bitmap->platform->mask = nullptr;
}

int gc_bitmap_fill(Graphics *gc, int x, int y, int w, int h) {
  if (colour_is_clear(gc->colour)) return 1;
  DWORD rop = gc->xor_mode ? PATINVERT : PATCOPY;
  HDC dc = gc->platform->hdc;
  Bitmap *bitmap = gc->bitmap;
  HBITMAP mask = bitmap->platform->mask;
  Rect area = gc_fill_area(gc, x, y, w, h);
  if (!mask) {
    for (const Rect &piece : gc_pieces(gc)) {
      Rect r = rect_intersect(area, piece);
      if (r.w > 0 && r.h > 0) PatBlt(dc, r.x, r.y, r.w, r.h, rop);
    }
    return 1;
  }
  HGDIOBJ prev = nullptr;
  HDC mask_dc = gc_memory_dc_with(dc, mask, &prev);
  if (!mask_dc) return 0;
  for (const Rect &piece : gc_pieces(gc)) {
    Rect r = rect_intersect(area, piece);
    if (r.w <= 0 || r.h <= 0) continue;
    PatBlt(dc, r.x, r.y, r.w, r.h, rop);
    PatBlt(mask_dc, r.x, r.y, r.w, r.h, BLACKNESS);
  }
  gc_memory_dc_free(mask_dc, prev);
  if (!gc->clip && area.x == 0 && area.y == 0 && area.w == gc->area.w && area.h == gc->area.h) drop_mask(bitmap);
  return 1;
}

// Device contexts for the destination and source masks, made once before
// the first piece; a copy inside one bitmap shares its mask's.
struct MaskDcs {
  HDC dm_dc = nullptr, sm_dc = nullptr;
  HGDIOBJ dm_prev = nullptr, sm_prev = nullptr;
};

// Opens the mask DCs a copy needs; false, with none left open, on failure.
static bool mask_dcs_open(MaskDcs *m, HDC dc, HBITMAP dm, HBITMAP sm, bool xor_mode) {
  if (dm && !(sm == dm)) {
    m->dm_dc = gc_memory_dc_with(dc, dm, &m->dm_prev);
    if (!m->dm_dc) return false;
  }
  if (sm && !xor_mode) {
    if (sm == dm) {
      m->sm_dc = m->dm_dc = gc_memory_dc_with(dc, sm, &m->sm_prev);
    } else {
      m->sm_dc = gc_memory_dc_with(dc, sm, &m->sm_prev);
    }
    if (!m->sm_dc) {
      gc_memory_dc_free(m->dm_dc, m->dm_prev);
      return false;
    }
  }
  return true;
}

static void mask_dcs_close(MaskDcs *m) {
  if (m->sm_dc && m->sm_dc != m->dm_dc) gc_memory_dc_free(m->sm_dc, m->sm_prev);
  if (m->dm_dc) gc_memory_dc_free(m->dm_dc, m->sm_dc == m->dm_dc ? m->sm_prev : m->dm_prev);
}

// Copies the pieces of dest from r in the source; with a source mask only
// the opaque source pixels land, and the destination mask follows.
static void copy_pieces(HDC dc, const GcCopySource &src, Rect r, Rect dest, const std::vector<Rect> &pieces,
                        const MaskDcs &m) {
  for (const Rect &piece : pieces) {
    Rect c = rect_intersect(dest, piece);
    if (c.w <= 0 || c.h <= 0) continue;
    int qx = r.x + c.x - dest.x, qy = r.y + c.y - dest.y;
    if (!m.sm_dc) {
      BitBlt(dc, c.x, c.y, c.w, c.h, src.dc, qx, qy, SRCCOPY);
      if (m.dm_dc) PatBlt(m.dm_dc, c.x, c.y, c.w, c.h, BLACKNESS);
    } else {
      BitBlt(dc, c.x, c.y, c.w, c.h, m.sm_dc, qx, qy, SRCAND);
      BitBlt(dc, c.x, c.y, c.w, c.h, src.dc, qx, qy, SRCPAINT);
      if (m.dm_dc) BitBlt(m.dm_dc, c.x, c.y, c.w, c.h, m.sm_dc, qx, qy, SRCAND);
    }
  }
}

int gc_bitmap_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h) {
  Bitmap *bitmap = gc->bitmap;
  GcCopySource src;
  Rect r, dest;
  if (!gc_copy_begin(gc, x, y, source, sx, sy, w, h, bitmap->window, &src, &r, &dest)) return 1;
  HDC dc = gc->platform->hdc;
  bool same = src.dc == dc;
  std::vector<Rect> pieces = same ? gc_pieces(gc, dest.x - r.x, dest.y - r.y) : gc_pieces(gc);
  HBITMAP dm = bitmap->platform->mask;
  HBITMAP sm = src.mask;
  MaskDcs m;
  if (!mask_dcs_open(&m, dc, dm, sm, gc->xor_mode)) {
    gc_copy_source_close(&src);
    return 0;
  }
  int result = 1;
  if (!gc->xor_mode)
    copy_pieces(dc, src, r, dest, pieces, m);
  else if (!sm)
    gc_copy_opaque_xor(gc, dc, src, r, dest, pieces, m.dm_dc);
  else
    result = gc_copy_masked_xor(gc, dc, &src, r, dest, pieces, m.dm_dc);
  mask_dcs_close(&m);
  if (result && dm && !sm && !gc->clip && dest.x == 0 && dest.y == 0 && r.w == gc->area.w && r.h == gc->area.h)
    drop_mask(bitmap);
  gc_copy_source_close(&src);
  return result;
}

int gc_bitmap_text(Graphics *gc, int x, int y, const char *text, int length) {
  HBITMAP mask = gc->bitmap->platform->mask;
  if (!mask || colour_is_clear(gc->colour)) return gc_device_text(gc, x, y, text, length, nullptr);
  // Without a mask DC the text goes into the colour part only.
  HGDIOBJ prev = nullptr;
  HDC mask_dc = gc_memory_dc_with(gc->platform->hdc, mask, &prev);
  int result = gc_device_text(gc, x, y, text, length, mask_dc);
  gc_memory_dc_free(mask_dc, prev);
  return result;
}
