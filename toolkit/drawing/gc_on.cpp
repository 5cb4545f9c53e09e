// The constructors of graphics contexts, one per kind of target: each
// makes the base record with gc_new and installs the slots of its back end.
#include "toolkit/controls/control.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/gc_bitmap.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/gc_window.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

static void window_slots(Graphics *gc) {
  gc->copy = gc_window_copy;
  gc->fill = gc_window_fill;
  gc->text = gc_window_text;
  gc->line = gc_window_line;
}

// Selects the window's native palette as a foreground palette.
static void select_window_palette(Graphics *gc, Window *window) {
  if (!window || !window->palette || !window->platform || !window->platform->hpalette) return;
  gc->platform->saved_palette = SelectPalette(gc->platform->hdc, window->platform->hpalette, FALSE);
  RealizePalette(gc->platform->hdc);
}

// What a paint and a window context share once their DC is set up: the
// window's client area, the window slots, no clip and black.
static Graphics *start_on_window(Graphics *gc, Window *window) {
  gc->window = window;
  gc->area = window_client_rect(window);
  window_slots(gc);
  gc_clip(gc, nullptr);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  return gc;
}

Graphics *gc_on_paint(HDC dc, Window *window) {
  Graphics *gc = gc_new(window->app, GC_KIND_PAINT, dc);
  if (!gc) return nullptr;
  SetBkMode(dc, TRANSPARENT);
  return start_on_window(gc, window);
}

Graphics *gc_on_window(Window *window) {
  HDC dc = GetDC(window->platform->hwnd);
  Graphics *gc = gc_new(window->app, GC_KIND_WINDOW, dc);
  if (!gc) {
    if (dc) ReleaseDC(window->platform->hwnd, dc);
    return nullptr;
  }
  if (dc) SetBkMode(dc, TRANSPARENT);
  select_window_palette(gc, window);
  return start_on_window(gc, window);
}

Graphics *gc_on_control(Control *control) {
  if (!control->window) return nullptr;
  Graphics *gc = gc_on_window(control->window);
  if (!gc) return nullptr;
  gc->control = control;
  gc->origin_x = control->abs_x;
  gc->origin_y = control->abs_y;
  gc->area = Rect{0, 0, control->width, control->height};
  gc_clip(gc, nullptr);
  return gc;
}

Graphics *gc_on_bitmap(Bitmap *bitmap) {
  HDC window_dc = bitmap_window_dc(bitmap->window);
  HDC dc = CreateCompatibleDC(window_dc);
  bitmap_release_dc(bitmap->window, window_dc);
  Graphics *gc = gc_new(bitmap->window ? bitmap->window->app : nullptr, GC_KIND_MEMORY, dc);
  if (!gc) {
    if (dc) DeleteDC(dc);
    return nullptr;
  }
  if (dc) {
    SetBkMode(dc, TRANSPARENT);
    gc->platform->saved_bitmap = SelectObject(dc, bitmap->platform->colour);
  }
  gc->bitmap = bitmap;
  select_window_palette(gc, bitmap->window);
  gc->area = bitmap_rect(bitmap);
  gc->copy = gc_bitmap_copy;
  gc->fill = gc_bitmap_fill;
  gc->text = gc_bitmap_text;
  gc->line = gc_draw_line;
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  return gc;
}

Graphics *gc_on_image(Image *image) {
  Graphics *gc = gc_new(nullptr, GC_KIND_IMAGE, nullptr);
  if (!gc) return nullptr;
  gc->image = image;
  gc->area = image_rect(image);
  gc->copy = gc_image_copy;
  gc->fill = gc_image_fill;
  gc->text = gc_image_text;
  gc->line = gc_draw_line;
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  return gc;
}
