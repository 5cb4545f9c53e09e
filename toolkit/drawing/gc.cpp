// The graphics context's state: the base record and its release, colour
// and XOR state with the native brush and pen, font, clipping, and the
// geometry helpers every back end uses. Calls no back end and no
// constructor (those are in gc_on.cpp).
#include "toolkit/drawing/graphics.h"

#include <algorithm>

#include "toolkit/controls/control.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/font.h"
#include "toolkit/images/image.h"

// Allocates the context and its platform record zeroed, so there is no clip, font, image or XOR
// mode, and frees both if either allocation fails. The line width starts at 1 and the colour at
// all bits set.
Graphics *gc_new(App *app, int kind, HDC dc) {
  Graphics *gc = static_cast<Graphics *>(app_calloc(int(sizeof(Graphics))));
  GraphicsPlatform *p = static_cast<GraphicsPlatform *>(app_calloc(int(sizeof(GraphicsPlatform))));
  if (!gc || !p) {
    app_free(gc);
    app_free(p);
    return nullptr;
  }
  p->kind = kind;
  p->hdc = dc;
  gc->platform = p;
  gc->line_width = 1;
  gc->colour = 0xFFFFFFFFu;
  gc->app = app;
  return gc;
}

void gc_free(Graphics *gc) {
  if (!gc) return;
  GraphicsPlatform *p = gc->platform;
  HDC dc = p->hdc;
  // Each displaced object goes back into the DC before the context's own brush and pen are
  // deleted, so neither is deleted while still selected. Window DCs are released through the
  // window's handle and memory DCs deleted; a DC of any other kind stays with its owner.
  if (dc) {
    if (p->saved_brush) SelectObject(dc, p->saved_brush);
    if (p->brush) DeleteObject(p->brush);
    if (p->saved_pen) SelectObject(dc, p->saved_pen);
    if (p->pen) DeleteObject(p->pen);
    if (p->saved_bitmap) SelectObject(dc, p->saved_bitmap);
    if (p->saved_palette) SelectPalette(dc, p->saved_palette, FALSE);
    if (p->kind == GC_KIND_WINDOW && gc->window)
      ReleaseDC(gc->window->platform->hwnd, dc);
    else if (p->kind == GC_KIND_MEMORY)
      DeleteDC(dc);
  }
  region_free(gc->clip);
  app_free(p);
  app_free(gc);
}

// Makes the brush and pen of the native colour and selects them; the first
// objects displaced are kept to be restored, later ones deleted.
static void select_brush_and_pen(Graphics *gc) {
  GraphicsPlatform *p = gc->platform;
  if (!p->hdc) return;
  // Each call makes a fresh brush and pen. From the second call on, the pair returned by
  // SelectObject is this context's previous pair, so it is deleted and only one pair is alive at a
  // time.
  HBRUSH brush = CreateSolidBrush(gc->native);
  HPEN pen = CreatePen(PS_SOLID, 1, gc->native);
  HGDIOBJ old_brush = SelectObject(p->hdc, brush);
  HGDIOBJ old_pen = SelectObject(p->hdc, pen);
  if (!p->saved_brush)
    p->saved_brush = old_brush;
  else if (old_brush)
    DeleteObject(old_brush);
  if (!p->saved_pen)
    p->saved_pen = old_pen;
  else if (old_pen)
    DeleteObject(old_pen);
  p->brush = brush;
  p->pen = pen;
}

// On an image target no GDI objects are made: for a colour-mapped image native becomes the nearest
// palette index, otherwise native keeps its old value.
void gc_set_colour(Graphics *gc, Colour colour) {
  if (gc->image) {
    if (gc->image->cmap_size > 0) gc->native = uint32_t(image_nearest_index(gc->image, colour));
    gc->colour = colour;
    return;
  }
  int r = colour_red(colour), g = colour_green(colour), b = colour_blue(colour);
  // XOR applies only to native, while gc->colour keeps the requested colour so gc_xor_on can apply
  // it again. For example, red 0xFF with an XOR red of 0x0F gives a native red of 0xF0.
  if (gc->xor_mode) {
    Colour x = gc->platform->xor_colour;
    r ^= colour_red(x);
    g ^= colour_green(x);
    b ^= colour_blue(x);
  }
  gc->native = PALETTERGB(r, g, b);
  select_brush_and_pen(gc);
  gc->colour = colour;
}

void gc_set_index(Graphics *gc, int index) {
  if (gc->image) {
    if (gc->image->cmap_size > 0) {
      // An index outside the palette still becomes native but leaves colour unchanged.
      if (index >= 0 && index < gc->image->cmap_size) gc->colour = gc->image->palette[index];
      gc->native = uint32_t(index);
    }
    return;
  }
  // On a device the index goes to native only; gc->colour is left as it was.
  gc->native = PALETTEINDEX(index & 0xFFFF);
  select_brush_and_pen(gc);
}

void gc_xor_on(Graphics *gc, Colour xor_colour) {
  gc->platform->xor_colour = xor_colour;
  gc->xor_mode = 1;
  // Recomputes native with the XOR colour. gc_xor_off leaves native as it is, so the next colour
  // call is what drops the XOR.
  gc_set_colour(gc, gc->colour);
}

void gc_xor_off(Graphics *gc) { gc->xor_mode = 0; }

void gc_set_line_width(Graphics *gc, int width) { gc->line_width = width; }

void gc_set_text_style(Graphics *gc, int style) { gc->text_style = style; }

void gc_set_font(Graphics *gc, Font *font) {
  gc->font = font;
  // Only a native font has a handle to select; a bitmap font is only recorded.
  if (font && gc->platform->hdc && font->platform && font->platform->handle)
    SelectObject(gc->platform->hdc, font->platform->handle);
}

void gc_clip(Graphics *gc, Region *region) {
  Rect target{0, 0, 0, 0};
  // The target is the surface's rectangle, tried in the order control, window, bitmap, image. A
  // NULL region means the whole target, and a given region is duplicated, so the caller keeps its
  // own.
  if (gc->control)
    target = Rect{0, 0, gc->control->width, gc->control->height};
  else if (gc->window)
    target = window_client_rect(gc->window);
  else if (gc->bitmap)
    target = bitmap_rect(gc->bitmap);
  else if (gc->image)
    target = image_rect(gc->image);
  region_free(gc->clip);
  gc->clip = region ? region_dup(region) : region_new_rect(target.x, target.y, target.w, target.h);
  Region *clip = gc->clip;
  if (!clip) return;
  if (gc->control) {
    Control *c = gc->control;
    region_offset(clip, gc->origin_x, gc->origin_y);
    if (c->region)
      region_intersect(clip, c->region, clip);
    else
      region_intersect_rect(clip, gc->origin_x, gc->origin_y, c->width, c->height, clip);
    if (gc->window->update_region) region_intersect(clip, gc->window->update_region, clip);
  } else if (gc->window) {
    if (gc->window->visible_region)
      region_intersect(clip, gc->window->visible_region, clip);
    else
      region_intersect_rect(clip, target.x, target.y, target.w, target.h, clip);
    if (gc->window->update_region) region_intersect(clip, gc->window->update_region, clip);
  } else {
    region_intersect_rect(clip, target.x, target.y, target.w, target.h, clip);
  }
}

void gc_clip_rect(Graphics *gc, int x, int y, int w, int h) {
  Region *r = region_new_rect(x, y, w, h);
  if (!r) return;
  gc_clip(gc, r);
  // gc_clip duplicated r, so the temporary is freed here.
  region_free(r);
}

Rect gc_fill_area(Graphics *gc, int x, int y, int w, int h) {
  // Uses 64-bit edges so that origin plus size cannot overflow int. With x=10, w=-4 and origin 0,
  // the edges 10 and 6 swap to give 6..10.
  int64_t left = int64_t(x) + gc->origin_x, top = int64_t(y) + gc->origin_y;
  int64_t right = left + w, bottom = top + h;
  if (w < 0) std::swap(left, right);
  if (h < 0) std::swap(top, bottom);
  return rect_from_edges(left, top, right, bottom);
}

Rect gc_copy_dest(int x, int y, int sx, int sy, Rect *r) {
  // (x, y) is where the source point (sx, sy) lands. With x=5, sx=0 and r->x=0, left is 5; if the
  // result is cut 3 pixels on the left, r->x grows by 3.
  int64_t left = int64_t(x) + r->x - sx, top = int64_t(y) + r->y - sy;
  Rect dest = rect_from_edges(left, top, left + r->w, top + r->h);
  // What was cut from the destination is cut from the source too.
  r->x = int(r->x + (dest.x - left));
  r->y = int(r->y + (dest.y - top));
  r->w = dest.w;
  r->h = dest.h;
  return dest;
}

Rect gc_visible_bounds(Graphics *gc) {
  Rect b = gc->clip ? region_bounds(gc->clip) : gc->area;
  // Takes the clip bounds, or the area without a clip, back into context coordinates by removing
  // the origin.
  int64_t left = int64_t(b.x) - gc->origin_x, top = int64_t(b.y) - gc->origin_y;
  return rect_from_edges(left, top, left + b.w, top + b.h);
}

std::vector<Rect> gc_pieces(Graphics *gc, int dx, int dy) {
  std::vector<Rect> out;
  if (!gc->clip) {
    out.push_back(gc->area);
    return out;
  }
  Region *r = gc->clip;
  out.assign(r->rects, r->rects + r->count);
  // For a copy moving right or down, pieces are returned from the far side, bands bottom-up when
  // dy>0 and each band right-to-left when dx>0. This way a piece is read before an overlapping one
  // overwrites it.
  if (dx <= 0 && dy <= 0) return out;
  // Rectangles of one band share y and h; bands are in top-down order.
  std::vector<Rect> ordered;
  ordered.reserve(out.size());
  std::vector<std::pair<int, int>> bands;  // first index, count
  for (int i = 0; i < int(out.size());) {
    int j = i;
    while (j < int(out.size()) && out[j].y == out[i].y && out[j].h == out[i].h) j++;
    bands.push_back({i, j - i});
    i = j;
  }
  if (dy > 0) std::reverse(bands.begin(), bands.end());
  for (auto &band : bands) {
    if (dx > 0)
      for (int k = band.second - 1; k >= 0; k--) ordered.push_back(out[band.first + k]);
    else
      for (int k = 0; k < band.second; k++) ordered.push_back(out[band.first + k]);
  }
  return ordered;
}

HDC gc_memory_dc_with(HDC like, HBITMAP bitmap, HGDIOBJ *previous) {
  HDC dc = CreateCompatibleDC(like);
  if (!dc) return nullptr;
  *previous = SelectObject(dc, bitmap);
  if (!*previous) {
    // The bitmap could not be selected (a bitmap is in one DC at a time).
    DeleteDC(dc);
    return nullptr;
  }
  return dc;
}

void gc_memory_dc_free(HDC dc, HGDIOBJ previous) {
  if (!dc) return;
  if (previous) SelectObject(dc, previous);
  DeleteDC(dc);
}
