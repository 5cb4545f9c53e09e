// toolkit/drawing: colours, graphics contexts and their back ends, shapes, bitmaps, fonts, palettes and cursors.

// Colours and the graphics context. Every drawing primitive of the toolkit
// draws only through the four slots of a Graphics (copy, fill, text, line)
// and its clip region; the constructor installs the slots that fit the
// target: a window being painted, a window or control drawn outside the
// paint event, an off-screen Bitmap, or an Image in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"
#include "toolkit/core/types.h"
#include "toolkit/drawing/colour.h"

struct App;
struct Window;
struct Control;
struct Bitmap;
struct Image;
struct Font;
struct Region;

// Kinds of target device.
constexpr int GC_KIND_IMAGE = 0;   // no device
constexpr int GC_KIND_PAINT = 1;   // device context borrowed from the paint event
constexpr int GC_KIND_WINDOW = 2;  // device context from GetDC
constexpr int GC_KIND_MEMORY = 3;  // memory device context

// Text style bit: glyphs of bitmap fonts are laid right to left.
constexpr int TEXT_LTR = 0x40;
constexpr int TEXT_RTL = 0x80;

struct GraphicsPlatform {
  int kind;
  HDC hdc;                 // NULL for images
  HBRUSH saved_brush;      // selected before the context's first brush
  HBRUSH brush;            // made by the last colour change
  HPEN saved_pen;          // selected before the context's first pen
  HPEN pen;                // made by the last colour change
  HBITMAP saved_bitmap;    // selected in a memory DC before the target bitmap
  HPALETTE saved_palette;  // selected before the window palette
  Colour xor_colour;       // mixed into the drawing colour in XOR mode
};

struct Graphics;

// Slots. Each returns 1 when it did its work or had nothing to draw, 0 when a
// native resource could not be made or the depths are not supported.
// copy: copies w x h from (sx, sy) of source to (x, y); a negative size
// moves the source start back and keeps the destination point.
typedef int (*GcCopySlot)(Graphics *gc, int x, int y, Graphics *source, int sx, int sy, int w, int h);
// fill: fills the rectangle in the current colour; negative sizes move the
// start back.
typedef int (*GcFillSlot)(Graphics *gc, int x, int y, int w, int h);
// text: draws UTF-8 text with the top-left corner of the first cell at (x, y).
typedef int (*GcTextSlot)(Graphics *gc, int x, int y, const char *text, int length);
// line: draws a segment of the current line width, both ends included.
typedef int (*GcLineSlot)(Graphics *gc, int x1, int y1, int x2, int y2);

struct Graphics {
  GraphicsPlatform *platform;  // owned
  Colour colour;               // current drawing colour
  uint32_t native;             // colour as the target uses it (COLORREF or palette index)
  Font *font;                  // not owned; NULL: the App's default font
  int line_width;
  int text_style;  // TEXT_RTL
  int xor_mode;
  App *app;        // NULL for image contexts
  Window *window;  // also set for control contexts
  Bitmap *bitmap;
  Control *control;
  Image *image;
  Rect area;               // the target's own rectangle in context coordinates
  Region *clip;            // owned; device coordinates; NULL: clip to area
  int origin_x, origin_y;  // added to destination coordinates by every slot
  GcCopySlot copy;
  GcFillSlot fill;
  GcTextSlot text;
  GcLineSlot line;
};

// Constructors. Each returns NULL when memory for the record ran out (a
// caller that gets NULL draws nothing) and otherwise a context drawing in
// opaque black, freed with gc_free. A failed native call does not make
// them fail: the context then has no DC and its slots draw nothing.
// The base record: takes the DC (released by gc_free as its kind says).
Graphics *gc_new(App *app, int kind, HDC dc);
// On the DC of a paint event: the DC stays the paint event's (gc_free does
// not release it; EndPaint does).
Graphics *gc_on_paint(HDC dc, Window *window);
// On the window's client area: the context owns a DC from GetDC, released
// by gc_free.
Graphics *gc_on_window(Window *window);
// As gc_on_window on the control's window, with the control's origin and
// clip. NULL also for a control that is in no window.
Graphics *gc_on_control(Control *control);
// On the bitmap's colour part: the context owns a memory DC, deleted by
// gc_free (the bitmap stays the caller's).
Graphics *gc_on_bitmap(Bitmap *bitmap);
// On the image's rows: no DC; the image stays the caller's.
Graphics *gc_on_image(Image *image);
// Restores and releases the native state, frees the clip and the record;
// the font is not released.
void gc_free(Graphics *gc);

void gc_set_colour(Graphics *gc, Colour colour);
void gc_set_index(Graphics *gc, int index);
void gc_xor_on(Graphics *gc, Colour xor_colour);
void gc_xor_off(Graphics *gc);
void gc_set_line_width(Graphics *gc, int width);
void gc_set_text_style(Graphics *gc, int style);
void gc_set_font(Graphics *gc, Font *font);
// Replaces the clip by a copy of region (context coordinates), cut to the
// target; NULL clips to the whole target.
void gc_clip(Graphics *gc, Region *region);
void gc_clip_rect(Graphics *gc, int x, int y, int w, int h);

// The clip rectangles a slot works through, in device coordinates: the
// clip region's rectangles, or the area moved by the origin when there is
// none. Copies inside one target ask for an order that never reads a piece
// an earlier piece has already written: bands bottom-up when the copy moves
// down (dy > 0), pieces right to left when it moves right (dx > 0).
std::vector<Rect> gc_pieces(Graphics *gc, int dx = 0, int dy = 0);
// The area a fill slot covers, in target coordinates: moved by the
// context's origin, a negative width or height covering the pixels to the
// left or above.
Rect gc_fill_area(Graphics *gc, int x, int y, int w, int h);
// The destination {x + r.x - sx, y + r.y - sy, r.w, r.h} of a copy whose
// source piece is r, both cut so that the destination lies within RECT_FAR
// of 0 (worked out in 64 bits).
Rect gc_copy_dest(int x, int y, int sx, int sy, Rect *r);
// A memory DC compatible with `like` holding bitmap; the previously
// selected bitmap goes to *previous. NULL when it cannot be made.
HDC gc_memory_dc_with(HDC like, HBITMAP bitmap, HGDIOBJ *previous);
void gc_memory_dc_free(HDC dc, HGDIOBJ previous);
// The bounds of what the context can draw on (its clip region's or its
// area), in the context's own coordinates.
Rect gc_visible_bounds(Graphics *gc);
