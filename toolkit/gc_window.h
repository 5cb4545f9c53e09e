// Drawing slots of window, paint and control contexts (GDI on the window's
// device context), and the integer line clipper of the line slot.
#pragma once

#include <vector>

#include "platform/win32.h"
#include "toolkit/types.h"

struct Graphics;
struct Font;
struct Window;
struct Bitmap;

int gc_window_fill(Graphics *gc, int x, int y, int w, int h);
int gc_window_copy(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
int gc_window_text(Graphics *gc, int x, int y, const char *text, int length);
int gc_window_line(Graphics *gc, int x1, int y1, int x2, int y2);

// A segment in normalised form: it runs along its major axis with a minor
// slope between 0 and 1.
struct LineRaster {
  int x0;                 // major coordinate of the start point
  int y0;                 // minor coordinate of the start point (negated when minor_negated)
  unsigned char x_major;  // 1: runs along x; 0: x and y swap roles
  unsigned char minor_negated;
  int dminor;
  int dmajor;
};

int div_floor(int a, int b);
int div_ceil(int a, int b);
void line_setup(Point *p1, Point *p2, LineRaster *raster);
int line_y_at(int major, const LineRaster *raster);
int line_x_at(int minor, const LineRaster *raster);
int line_outcode(Point p, Rect rect);
// Cuts the segment to the rectangle keeping the pixels of the whole
// segment; 1 when a piece is visible (p1, p2 then hold it).
int line_clip(int x, int y, int w, int h, Point *p1, Point *p2);

// Text drawing shared by the window and bitmap back ends: mask_dc, when not
// NULL, is a memory DC holding a 1-bit mask in which every glyph pixel
// drawn becomes opaque.
int gc_device_text(Graphics *gc, int x, int y, const char *text, int length, void *mask_dc);

// Shared with the bitmap back end: the source of a copy (a window, a bitmap,
// or an image turned into a temporary bitmap compatible with `window`).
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
// A memory DC compatible with `like` holding bitmap; the previously
// selected bitmap goes to *previous. NULL when it cannot be made.
HDC gc_memory_dc_with(HDC like, HBITMAP bitmap, HGDIOBJ *previous);
void gc_memory_dc_free(HDC dc, HGDIOBJ previous);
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
