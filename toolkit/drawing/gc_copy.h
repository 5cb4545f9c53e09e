// The copy helpers the window and bitmap back ends share: the geometry and
// the source of a copy, and the two XOR copies.
#pragma once

#include <vector>

#include "platform/win32.h"
#include "toolkit/core/types.h"

struct Graphics;
struct Window;
struct Bitmap;

// The source of a copy (a window, a bitmap, or an image turned into a
// temporary bitmap compatible with `window`).
struct GcCopySource {
  HDC dc;
  HBITMAP mask;       // source transparency mask, or NULL
  Rect rect;          // the part of the source that can be read, in its coordinates
  Bitmap *temp;       // temporary bitmap of an image source
  Graphics *temp_gc;  // context on it
  int x0, y0;         // source coordinates of dc's (0, 0)
};
// Opens the source of a copy that reads the source rectangle `need`. An
// image source becomes a temporary bitmap of only that part of the image
// (its rect is the part, x0 and y0 where it starts), so the cost follows the
// pixels copied. 0 when an image source cannot become a bitmap.
int gc_copy_source_open(Graphics *gc, Graphics *source, Window *window, Rect need, GcCopySource *out);
void gc_copy_source_close(GcCopySource *source);
// Adds the origins and turns negative sizes positive (moving the source).
void gc_copy_geometry(Graphics *gc, int *x, int *y, Graphics *source, int *sx, int *sy, int *w, int *h);
// The start every device copy slot shares: the geometry, the source opened
// (image sources as bitmaps compatible with `window`), and the part to copy:
// *r in the coordinates of the source's device context, *dest where it
// lands. 0 when there is nothing to copy (the slot then returns 1) and the
// source is closed again; otherwise the caller closes it with
// gc_copy_source_close.
int gc_copy_begin(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h, Window *window,
                  GcCopySource *src, Rect *r, Rect *dest);
// An opaque copy in XOR mode: destination, source and the brush of the
// xor colour combined. dest_mask_dc, when not NULL, is cleared under every
// piece (the destination's mask shows the copied pixels as opaque).
void gc_copy_opaque_xor(Graphics *gc, HDC dc, const GcCopySource &src, Rect r, Rect dest,
                        const std::vector<Rect> &pieces, HDC dest_mask_dc);
// A masked copy in XOR mode through a temporary of r's size: the source is
// XORed with the brush of the xor colour, masked-out pixels keep the
// destination. dest_mask_dc, when not NULL, is ANDed with the source mask.
// 0 when a device context cannot be made.
int gc_copy_masked_xor(Graphics *gc, HDC dc, GcCopySource *src, Rect r, Rect dest, const std::vector<Rect> &pieces,
                       HDC dest_mask_dc);
