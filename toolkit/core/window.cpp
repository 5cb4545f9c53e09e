// Toolkit windows on native windows: own classes, frames from flags, show,
// hide, move, resize, title, and the window's handler lists (see window.h).
#include "toolkit/core/window.h"

#include <cstdio>

#include "toolkit/controls/control.h"
#include "toolkit/controls/layout.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/region.h"
#include "toolkit/core/string.h"
#include "toolkit/core/timer.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"
#include "toolkit/images/image_scale.h"

namespace {

constexpr char CLASS_WORD[] = "QuorvInc";
// Opaque white: transparency byte 0, red, green and blue 255.
constexpr Colour WHITE = 0xFFFFFF00u;

HWND hwnd_of(Window *window) { return window->platform ? window->platform->hwnd : nullptr; }

// Releases the window's class: the shared class when its last window goes,
// else the window's own class.
void release_class(Window *window) {
  App *app = window->app;
  char name[WINDOW_CLASS_NAME_SIZE];
  if (window->flags & WINDOW_SHARED_CLASS) {
    if (--app->platform->shared_classes > 0) return;
    app->platform->shared_classes = 0;
    window_class_name(app, nullptr, name);
  } else {
    window_class_name(app, window, name);
  }
  window_unregister_class(app, name);
}

// Frees the icon, the colour table and the native palette.
void window_release_native(Window *window) {
  if (window->platform->icon) DestroyIcon(window->platform->icon);
  window->platform->icon = nullptr;
  palette_free(window->palette);
  window->palette = nullptr;
  if (window->platform->hpalette) DeleteObject(window->platform->hpalette);
  window->platform->hpalette = nullptr;
}

// The second stage of deletion: everything the window owns goes.
void window_destroy(Window *window) {
  App *app = window->app;
  // Shown windows first leave the visible count and the modal stack.
  window_hide(window);
  app_pop_modal(app, window);
  for (int i = window->control_count - 1; i >= 0; i--)
    if (i < window->control_count) control_delete(window->controls[i]);
  window->pressed = nullptr;
  window->focus = nullptr;

  AppPlatform *platform = app->platform;
  if (platform->timer_window == window) {
    // The native timer lives on this window: it stops with it.
    if (platform->timer_running) KillTimer(hwnd_of(window), 1);
    platform->timer_running = 0;
    platform->timer_window = nullptr;
  }
  HWND hwnd = hwnd_of(window);
  if (hwnd && window->platform->icon && (window->flags & WINDOW_SHARED_CLASS) && platform->shared_classes > 1)
    // The shared class outlives this window: it must not keep our icon.
    SetClassLongPtrA(hwnd, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadIconA(nullptr, IDI_APPLICATION)));
  if (hwnd) {
    // No message of the destruction may reach the record being freed.
    SetWindowLongPtrA(hwnd, 0, 0);
    DestroyWindow(hwnd);
  }
  release_class(window);
  window_release_native(window);

  Handler **lists[] = {&window->close,      &window->moved,      &window->resized,    &window->redraw,
                       &window->mouse_down, &window->mouse_up,   &window->mouse_drag, &window->mouse_move,
                       &window->char_key,   &window->special_key};
  for (Handler **list : lists) {
    handlers_free(*list);
    *list = nullptr;
  }
  app_free(window->controls);
  region_free(window->visible_region);
  region_free(window->update_region);
  string_free(window->title);
  app_free(window->platform);
  app_free(window);
}

// 1 when the window waits in the App's deletion queue already.
int is_queued(App *app, Window *window) {
  for (int i = 0; i < app->dead_window_count; i++)
    if (app->dead_windows[i] == window) return 1;
  return 0;
}

// The native cursor of a cursor, NULL for none.
HCURSOR handle_of(Cursor *cursor) { return cursor && cursor->platform ? cursor->platform->handle : nullptr; }

// The event layer's message table, registered by app_new.
WindowMessageHandler message_handler = nullptr;

// The window of this program that a new pop-up or dialog belongs to: the
// active window when it is one of the App's, else the modal window on top
// (the dialog that opens it), else the App's first shown window. Another
// program's window may be the active one on the display: a dialog still
// belongs to the window it serves, so that it stays with it.
HWND owner_of_new_window(App *app) {
  HWND active = GetActiveWindow();
  Window *own = active ? window_from_handle(active) : nullptr;
  if (own && own->app == app) return active;
  if (app->modal_count > 0) {
    Window *top = app->modal[app->modal_count - 1];
    if ((top->state & WINDOW_STATE_SHOWN) && hwnd_of(top)) return hwnd_of(top);
  }
  for (int i = 0; i < app->window_count; i++) {
    Window *w = app->windows[i];
    if ((w->state & WINDOW_STATE_SHOWN) && !(w->flags & WINDOW_POPUP) && hwnd_of(w)) return hwnd_of(w);
  }
  return nullptr;
}

}  // namespace

// --- creation and deletion ---------------------------------------------------

Window *window_new(App *app, int x, int y, int w, int h, const char *title, uint32_t flags) {
  Rect frame = window_frame_rect(app, x, y, w, h, flags);
  uint32_t normal = window_normalise_flags(flags);
  DWORD style = window_native_style(normal);
  DWORD ex_style = window_native_ex_style(normal);

  Window *window = static_cast<Window *>(app_calloc(sizeof(Window)));
  if (!window) return nullptr;
  window->platform = static_cast<WindowPlatform *>(app_calloc(sizeof(WindowPlatform)));
  if (!window->platform) {
    app_free(window);
    return nullptr;
  }
  window->app = app;
  window->title = string_copy(title ? title : "");
  window->flags = normal;
  window->x = x;
  window->y = y;
  window->w = w;
  window->h = h;
  window->background = WHITE;

  char name[WINDOW_CLASS_NAME_SIZE];
  if (normal & WINDOW_SHARED_CLASS) {
    window_class_name(app, nullptr, name);
    if (++app->platform->shared_classes == 1) window_register_class(app, name);
  } else {
    window_class_name(app, window, name);
    window_register_class(app, name);
  }
  // Pop-ups and modal windows (dialogs) belong to a window of the program:
  // they stay above it and go with it when it is minimised.
  HWND owner = (normal & (WINDOW_POPUP | WINDOW_MODAL)) ? owner_of_new_window(app) : nullptr;
  HWND hwnd = CreateWindowExA(ex_style, name, window->title, style, frame.x, frame.y, frame.w, frame.h, owner, nullptr,
                              app->platform->instance, nullptr);
  if (!hwnd) {
    // Reported to the caller: a window without a native window is no use.
    release_class(window);
    string_free(window->title);
    app_free(window->platform);
    app_free(window);
    return nullptr;
  }
  window->platform->hwnd = hwnd;
  // The record holds where the client area really is: a centred window, or
  // one kept on the screen, is not where it was asked to be.
  POINT corner{0, 0};
  if (ClientToScreen(hwnd, &corner)) {
    window->x = static_cast<int>(corner.x);
    window->y = static_cast<int>(corner.y);
  }
  window_set_cursor(window, cursor_get(app, CURSOR_ARROW));
  SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(window));
  if (!app_add_window(app, window)) {
    SetWindowLongPtrA(hwnd, 0, 0);
    DestroyWindow(hwnd);
    release_class(window);
    string_free(window->title);
    app_free(window->platform);
    app_free(window);
    return nullptr;
  }
  return window;
}

void window_delete(Window *window) {
  if (!window) return;
  App *app = window->app;
  app_remove_window(app, window);
  if (!app->deleting) {
    window_hide(window);
    // Deleting twice before the queue runs must not free it twice.
    if (!is_queued(app, window)) app_defer_window(app, window);
    return;
  }
  // Destroyed now, perhaps by a handler run during the deletion run: a
  // queue entry of it must not be deleted a second time.
  for (int i = 0; i < app->dead_window_count; i++)
    if (app->dead_windows[i] == window) app->dead_windows[i] = nullptr;
  window_destroy(window);
}

// --- geometry --------------------------------------------------------------

void window_move(Window *window, int x, int y) {
  Rect frame = window_frame_rect(window->app, x, y, window->w, window->h, window->flags);
  window->x = x;
  window->y = y;
  HWND hwnd = hwnd_of(window);
  if (hwnd && !IsIconic(hwnd)) {
    SetWindowPos(hwnd, nullptr, frame.x, frame.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    window_layout(window, 0);
  }
}

void window_resize(Window *window, int, int, int w, int h) {
  Rect frame = window_frame_rect(window->app, window->x, window->y, w, h, window->flags);
  window->w = w;
  window->h = h;
  HWND hwnd = hwnd_of(window);
  if (hwnd && !IsIconic(hwnd)) {
    SetWindowPos(hwnd, nullptr, 0, 0, frame.w, frame.h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    window_layout(window, 1);
  }
}

void window_invalidate(Window *window, int x, int y, int w, int h) {
  if (!(window->state & WINDOW_STATE_SHOWN) || !hwnd_of(window)) return;
  RECT r{x, y, x + w, y + h};
  InvalidateRect(hwnd_of(window), &r, TRUE);
  UpdateWindow(hwnd_of(window));
}

void window_refresh(Window *window) { window_invalidate(window, 0, 0, window->w, window->h); }

void window_redraw(Window *window) {
  if (!(window->state & WINDOW_STATE_SHOWN) || !window->redraw) return;
  Graphics *gc = gc_on_window(window);
  if (!gc) return;
  window_run_redraw(window, gc);
  gc_free(gc);
}

void window_run_redraw(Window *window, Graphics *gc) {
  // The list is read again after every call: a handler may change it.
  for (int i = 0; i < handlers_count(window->redraw); i++)
    reinterpret_cast<WindowRedrawHandler>(window->redraw[i])(window, gc);
}

// --- showing and hiding ------------------------------------------------------

void window_show(Window *window) {
  // The count and the modal stack change only when the window really goes
  // from hidden to shown: showing twice must not stack it twice.
  if (!(window->state & WINDOW_STATE_SHOWN)) {
    window->app->visible_count++;
    window->state |= WINDOW_STATE_SHOWN;
    if (window->flags & WINDOW_MODAL) app_push_modal(window->app, window);
  }
  HWND hwnd = hwnd_of(window);
  if (hwnd) ShowWindow(hwnd, SW_SHOWNORMAL);
  window_layout(window, 0);
  if (hwnd) UpdateWindow(hwnd);
}

void window_hide(Window *window) {
  if (window->state & WINDOW_STATE_SHOWN) {
    window->app->visible_count--;
    window->state &= ~WINDOW_STATE_SHOWN;
    if (window->flags & WINDOW_MODAL) app_pop_modal(window->app, window);
    // The last window can be hidden by a message another process sent,
    // which is served inside GetMessageA's wait and never returned from
    // it: an empty message wakes the loop, which then sees no window shown.
    if (window->app->visible_count == 0) PostMessageA(nullptr, WM_NULL, 0, 0);
  }
  HWND hwnd = hwnd_of(window);
  if (hwnd) ShowWindow(hwnd, SW_HIDE);
  window_layout(window, 0);
}

// --- simple fields -------------------------------------------------------------

void window_set_title(Window *window, const char *title) {
  if (!title) title = "";
  if (hwnd_of(window)) SetWindowTextA(hwnd_of(window), title);
  char *copy = string_copy(title);
  string_free(window->title);
  window->title = copy;
}

const char *window_title(Window *window) { return window->title; }

void window_set_background(Window *window, Colour colour) {
  window->background = colour;
  window_refresh(window);
}

Colour window_background(Window *window) { return window->background; }

void window_set_data(Window *window, intptr_t data) { window->user_data = data; }

intptr_t window_data(Window *window) { return window->user_data; }

void window_on_close(Window *window, WindowHandler handler) {
  handlers_add(&window->close, reinterpret_cast<Handler>(handler));
}
void window_on_moved(Window *window, WindowHandler handler) {
  handlers_add(&window->moved, reinterpret_cast<Handler>(handler));
}
void window_on_resized(Window *window, WindowHandler handler) {
  handlers_add(&window->resized, reinterpret_cast<Handler>(handler));
}
void window_on_redraw(Window *window, WindowRedrawHandler handler) {
  handlers_add(&window->redraw, reinterpret_cast<Handler>(handler));
}
void window_on_mouse_down(Window *window, WindowMouseHandler handler) {
  handlers_add(&window->mouse_down, reinterpret_cast<Handler>(handler));
}
void window_on_mouse_up(Window *window, WindowMouseHandler handler) {
  handlers_add(&window->mouse_up, reinterpret_cast<Handler>(handler));
}
void window_on_mouse_drag(Window *window, WindowMouseHandler handler) {
  handlers_add(&window->mouse_drag, reinterpret_cast<Handler>(handler));
}
void window_on_mouse_move(Window *window, WindowMouseHandler handler) {
  handlers_add(&window->mouse_move, reinterpret_cast<Handler>(handler));
}
void window_on_char_key(Window *window, WindowKeyHandler handler) {
  handlers_add(&window->char_key, reinterpret_cast<Handler>(handler));
}
void window_on_special_key(Window *window, WindowKeyHandler handler) {
  handlers_add(&window->special_key, reinterpret_cast<Handler>(handler));
}

// --- icon and palette ---------------------------------------------------------------

void window_set_icon(Window *window, Image *image) {
  HWND hwnd = hwnd_of(window);
  if (!hwnd) return;
  WindowPlatform *platform = window->platform;
  if (!image) {
    SetClassLongPtrA(hwnd, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadIconA(nullptr, IDI_APPLICATION)));
    if (platform->icon) DestroyIcon(platform->icon);
    platform->icon = nullptr;
    return;
  }
  int w, h, depth;
  window_icon_size(window->app, &w, &h, &depth);
  Image *fitted = image_fit(image, w, h);
  if (!fitted) return;
  HICON icon = nullptr;
  if (Bitmap *bitmap = bitmap_from_image(window, fitted)) {
    // An opaque bitmap has no mask; an icon needs one: all bits 0, opaque.
    HBITMAP mask = bitmap->platform->mask;
    HBITMAP opaque = mask ? nullptr : CreateBitmap(w, h, 1, 1, nullptr);
    ICONINFO info{TRUE, 0, 0, mask ? mask : opaque, bitmap->platform->colour};
    if (info.hbmMask) icon = CreateIconIndirect(&info);
    if (opaque) DeleteObject(opaque);
    bitmap_free(bitmap);
  }
  if (icon) {
    SetClassLongPtrA(hwnd, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    if (platform->icon) DestroyIcon(platform->icon);
    platform->icon = icon;
  }
  if (fitted != image) image_free(fitted);
}

void window_set_palette(Window *window, Palette *palette) {
  WindowPlatform *platform = window->platform;
  HWND hwnd = hwnd_of(window);
  if (palette) {
    Palette *copy = palette_new(palette->count, palette->colours);
    if (!copy) return;
    palette_free(window->palette);
    window->palette = copy;
    if (platform->hpalette) DeleteObject(platform->hpalette);
    platform->hpalette = nullptr;
    int count = copy->count > 0 ? copy->count : 1;
    auto *log = static_cast<LOGPALETTE *>(
        app_calloc(static_cast<int>(sizeof(LOGPALETTE) + (count - 1) * sizeof(PALETTEENTRY))));
    if (!log) return;
    log->palVersion = 0x300;
    log->palNumEntries = static_cast<WORD>(copy->count);
    for (int i = 0; i < copy->count; i++) {
      Colour c = copy->colours[i];
      log->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(colour_red(c)), static_cast<BYTE>(colour_green(c)),
                                         static_cast<BYTE>(colour_blue(c)), PC_NOCOLLAPSE};
    }
    platform->hpalette = CreatePalette(log);
    app_free(log);
    if (hwnd && IsWindowVisible(hwnd)) window_realize_palette(window);
    return;
  }
  palette_free(window->palette);
  window->palette = nullptr;
  if (platform->hpalette) DeleteObject(platform->hpalette);
  platform->hpalette = nullptr;
  if (!hwnd) return;
  if (HDC dc = GetDC(hwnd)) {
    HPALETTE old = SelectPalette(dc, GetStockObject(DEFAULT_PALETTE), FALSE);
    RealizePalette(dc);
    SelectPalette(dc, old, FALSE);
    ReleaseDC(hwnd, dc);
  }
  InvalidateRect(hwnd, nullptr, FALSE);
}

Palette *window_palette(Window *window) { return window->palette; }

int window_realize_palette(Window *window) {
  HWND hwnd = hwnd_of(window);
  if (!window->platform->hpalette || !hwnd) return 0;
  HDC dc = GetDC(hwnd);
  if (!dc) return 0;
  HPALETTE old = SelectPalette(dc, window->platform->hpalette, FALSE);
  UINT changed = RealizePalette(dc);
  SelectPalette(dc, old, FALSE);
  ReleaseDC(hwnd, dc);
  if (changed > 0 && changed != GDI_ERROR) {
    InvalidateRect(hwnd, nullptr, FALSE);
    return static_cast<int>(changed);
  }
  return 0;
}

// --- native handles and messages ---------------------------------------------------

void window_set_message_handler(WindowMessageHandler handler) { message_handler = handler; }

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window *window = window_from_handle(hwnd);
  // Messages sent while the window is made (the record is not stored yet)
  // and those of native windows without a record go to the default.
  if (!window || !message_handler) return DefWindowProcA(hwnd, message, wparam, lparam);
  App *app = window->app;
  app->dispatch_depth++;
  LRESULT result = message_handler(window, hwnd, message, wparam, lparam);
  app->dispatch_depth--;
  return result;
}

void window_read_area(Window *window) {
  HWND hwnd = window->platform->hwnd;
  if (!(window->state & WINDOW_STATE_SHOWN) || !hwnd || IsIconic(hwnd)) return;
  RECT r;
  POINT corner{0, 0};
  if (!GetClientRect(hwnd, &r) || !ClientToScreen(hwnd, &corner)) return;
  window->w = r.right - r.left;
  window->h = r.bottom - r.top;
  window->x = corner.x;
  window->y = corner.y;
}

int window_is_blocked(Window *window) {
  if (!window) return 0;
  App *app = window->app;
  return app->modal_count > 0 && app->modal[app->modal_count - 1] != window;
}

// --- cursors -----------------------------------------------------------------------

void window_set_cursor(Window *window, Cursor *cursor) {
  HWND hwnd = window->platform ? window->platform->hwnd : nullptr;
  if (!cursor) {
    window->cursor = cursor_get(window->app, CURSOR_ARROW);
    if (hwnd) SetClassLongPtrA(hwnd, GCLP_HCURSOR, 0);
    return;
  }
  if (!(window->flags & WINDOW_CURSOR_OVERRIDE) && hwnd)
    SetClassLongPtrA(hwnd, GCLP_HCURSOR, LONG_PTR(handle_of(cursor)));
  window->cursor = cursor;
}

void window_override_cursor(Window *window, Cursor *cursor) {
  HWND hwnd = window->platform ? window->platform->hwnd : nullptr;
  if (cursor) {
    if (!(window->flags & WINDOW_CURSOR_OVERRIDE)) {
      window->saved_cursor = window->cursor;
      window->flags |= WINDOW_CURSOR_OVERRIDE;
      if (hwnd) SetClassLongPtrA(hwnd, GCLP_HCURSOR, 0);
    }
    SetCursor(handle_of(cursor));
    window->cursor = cursor;
    return;
  }
  if (!(window->flags & WINDOW_CURSOR_OVERRIDE)) return;
  window->flags &= ~WINDOW_CURSOR_OVERRIDE;
  Cursor *saved = window->saved_cursor;
  if (hwnd) SetClassLongPtrA(hwnd, GCLP_HCURSOR, LONG_PTR(handle_of(saved)));
  SetCursor(handle_of(saved));
  window->cursor = saved;
  window->saved_cursor = nullptr;
}

// --- controls and layout --------------------------------------------------------------

int window_add_control(Window *window, Control *control) { return control_insert(control, window, nullptr); }

int window_remove_control(Window *window, Control *control) { return control_take_out(control, window, nullptr); }

Control *window_hit_control(Window *window, int x, int y) {
  if (window->pressed) return window->pressed;
  if (!(window->state & WINDOW_STATE_SHOWN) || window->control_count == 0) return nullptr;
  return controls_hit(window->control_count, window->controls, x, y);
}

void window_layout(Window *window, int full) {
  if (window->state & WINDOW_STATE_LAYOUT) return;
  if (full && window->control_count > 0) {
    window->state |= WINDOW_STATE_LAYOUT;
    layout_natural_size(window->control_count, window->controls, nullptr, 0, 0);
    layout_children(window->control_count, window->controls, window->w, window->h, 0, 0);
    window->state &= ~WINDOW_STATE_LAYOUT;
  }
  region_free(window->visible_region);
  int shown = (window->state & WINDOW_STATE_SHOWN) != 0;
  window->visible_region = shown ? region_new_rect(0, 0, window->w, window->h) : region_new();
  layout_regions(window->visible_region, 0, 0, window->control_count, window->controls, shown);
}

// --- native handles ------------------------------------------------------------

Window *window_from_handle(HWND hwnd) {
  if (!hwnd) return nullptr;
  if (GetWindowLongPtrA(hwnd, GWLP_WNDPROC) != reinterpret_cast<LONG_PTR>(&window_procedure)) return nullptr;
  return reinterpret_cast<Window *>(GetWindowLongPtrA(hwnd, 0));
}

Window *window_under_pointer() {
  POINT p;
  if (!GetCursorPos(&p)) return nullptr;
  return window_from_handle(WindowFromPoint(p));
}

// --- frames, styles and classes ----------------------------------------------------

uint32_t window_normalise_flags(uint32_t flags) {
  flags &= ~WINDOW_CENTRE;
  if (!(flags & WINDOW_CAPTION)) flags &= ~static_cast<uint32_t>(0x340);
  return flags;
}

Rect window_frame_rect(App *, int x, int y, int w, int h, uint32_t flags) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int fx = GetSystemMetrics(SM_CXFRAME), fy = GetSystemMetrics(SM_CYFRAME);
  int bx, by;
  if (flags & WINDOW_CAPTION) {
    int caption = GetSystemMetrics(SM_CYCAPTION);
    y -= caption;
    h += caption;
    bx = GetSystemMetrics(SM_CXDLGFRAME);
    by = GetSystemMetrics(SM_CYDLGFRAME);
  } else {
    bx = GetSystemMetrics(SM_CXBORDER);
    by = GetSystemMetrics(SM_CYBORDER);
  }
  if (flags & WINDOW_RESIZABLE) {
    x -= fx;
    y -= fy;
    w += 2 * fx;
    h += 2 * fy;
  } else if (!(flags & WINDOW_POPUP)) {
    x -= bx;
    y -= by;
    w += 2 * bx;
    h += 2 * by;
  }
  if (w > sw) w = sw;
  if (h > sh) h = sh;
  if (flags & WINDOW_CENTRE) {
    x = (sw - w) / 2;
    y = (sh - h) / 2;
  }
  if (x < 0) x = 0;
  if (y < 0) y = 0;
  if (x + w > sw) x = sw - w;
  if (y + h > sh) y = sh - h;
  return Rect{x, y, w, h};
}

DWORD window_native_style(uint32_t flags) {
  DWORD style;
  if (flags & WINDOW_POPUP)
    style = WS_POPUP;
  else if (flags & WINDOW_CAPTION)
    style = WS_CAPTION;
  else
    style = WS_POPUP | WS_BORDER;
  if (flags & WINDOW_SYSTEM_MENU) style |= WS_SYSMENU;
  if (flags & WINDOW_MINIMISE) style |= WS_MINIMIZEBOX;
  if (flags & WINDOW_MAXIMISE) style |= WS_MAXIMIZEBOX;
  if (flags & WINDOW_RESIZABLE) style |= WS_THICKFRAME;
  return style;
}

DWORD window_native_ex_style(uint32_t flags) {
  DWORD ex = WINDOW_EX_NOPARENTNOTIFY;
  if (flags & WINDOW_TOPMOST) ex |= WS_EX_TOPMOST;
  return ex;
}

void window_class_name(App *app, Window *window, char *buffer) {
  const void *owner = window ? static_cast<const void *>(window) : static_cast<const void *>(app);
  snprintf(buffer, WINDOW_CLASS_NAME_SIZE, "%s %p", CLASS_WORD, owner);
}

int window_register_class(App *app, const char *class_name) {
  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = window_procedure;
  wc.cbClsExtra = 0;
  // One pointer-sized word: the Window record.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = app->platform->instance;
  wc.lpszClassName = class_name;
  return RegisterClassA(&wc) ? 1 : 0;
}

int window_unregister_class(App *app, const char *class_name) {
  return UnregisterClassA(class_name, app->platform->instance) ? 1 : 0;
}

void window_icon_size(App *, int *width, int *height, int *depth) {
  *width = GetSystemMetrics(SM_CXICON);
  *height = GetSystemMetrics(SM_CYICON);
  *depth = 32;
}
