// The native window procedure of toolkit windows and the delivery of events
// into the window's handler lists (see event.h).
#include "toolkit/event.h"

#include "toolkit/cursor.h"
#include "toolkit/graphics.h"
#include "toolkit/region.h"
#include "toolkit/timer.h"

namespace {

// Runs one of the window's lists: entry 0, 1, 2, ..., reading the list
// again after every call, since a handler may change it.
template <typename F, typename... A>
void run_list(Window *window, Handler *Window::*list, A... args) {
  for (int i = 0;; i++) {
    Handler *entries = window->*list;
    if (i >= handlers_count(entries)) break;
    reinterpret_cast<F>(entries[i])(window, args...);
  }
}

// Delivers a mouse event: to the controls first, then the window's list.
void deliver_mouse(Window *window, Handler *Window::*list, int buttons, int x, int y) {
  window->pass_on = 0;
  if (event_offer_mouse(window, list, buttons, x, y)) return;
  run_list<WindowMouseHandler>(window, list, buttons, x, y);
  window->pass_on = 0;
}

// The window's list for a key kind: after running it, the key was consumed
// unless a handler passed it on.
int deliver_key_to_window(Window *window, Handler *Window::*list, int key) {
  if (!(window->*list)) return 0;
  window->pass_on = 0;
  run_list<WindowKeyHandler>(window, list, key);
  if (!window->pass_on) return 1;
  window->pass_on = 0;
  return 0;
}

// The special-key code of a virtual key, or 0 for a key that is none.
int special_key_of(int vk) {
  switch (vk) {
    case VK_TAB: return KEY_TAB;
    case VK_LEFT: return KEY_LEFT;
    case VK_UP: return KEY_UP;
    case VK_RIGHT: return KEY_RIGHT;
    case VK_DOWN: return KEY_DOWN;
    case VK_PRIOR: return KEY_PAGE_UP;
    case VK_NEXT: return KEY_PAGE_DOWN;
    case VK_HOME: return KEY_HOME;
    case VK_END: return KEY_END;
    case VK_INSERT: return KEY_INSERT;
    case VK_DELETE: return KEY_DELETE;
    default:
      if (vk >= VK_F1 && vk <= VK_F10) return vk + 0x26FC;
      return 0;
  }
}

LRESULT handle(Window *window, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  App *app = window->app;
  int shown = (window->state & WINDOW_STATE_SHOWN) != 0;
  switch (message) {
    case WM_MOVE:
      if (!shown) break;
      event_moved(window);
      return 0;
    case WM_SIZE:
      if (!shown || wparam > 2) break;
      event_resized(window);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        if (app->modal_count > 0 && app->modal[app->modal_count - 1] != window) {
          // Activation goes back to the modal window.
          PostMessageA(app->modal[app->modal_count - 1]->platform->hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
          return 0;
        }
        break;
      }
      if (window->flags & WINDOW_POPUP) {
        HWND activated = reinterpret_cast<HWND>(lparam);
        if (activated && GetParent(activated) == hwnd) return 0;
        // Close the chain of pop-ups up to the first window that is none.
        HWND current = hwnd;
        Window *w = window;
        for (;;) {
          event_close(current, w);
          current = GetParent(current);
          w = window_from_handle(current);
          if (!w || !(w->flags & WINDOW_POPUP) || current == activated) break;
        }
        return 0;
      }
      break;
    case WM_SETFOCUS:
      window_realize_palette(window);
      if ((window->flags & WINDOW_CURSOR_OVERRIDE) && window->cursor && window->cursor->platform)
        SetCursor(window->cursor->platform->handle);
      return 0;
    case WM_PAINT:
      if (!shown) break;
      event_paint(hwnd, window);
      return 0;
    case WM_CLOSE:
      event_close(hwnd, window);
      return 0;
    case WM_QUERYENDSESSION:
    case WM_ERASEBKGND:
      return 1;
    case WM_ENDSESSION:
      if (wparam) event_end_session(window);
      return 0;
    case WM_NCHITTEST:
      if (window_is_blocked(window)) return HTNOWHERE;
      if (window->flags & WINDOW_CURSOR_OVERRIDE) {
        POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
        RECT client;
        if (ScreenToClient(hwnd, &p) && GetClientRect(hwnd, &client) &&
            (p.x < client.left || p.y < client.top || p.x >= client.right || p.y >= client.bottom))
          window_override_cursor(window, nullptr);
      }
      break;
    case WM_KEYDOWN:
      if (window_is_blocked(window)) return 0;
      if (event_key_down(window, static_cast<int>(wparam), GetKeyState(VK_SHIFT) < 0, GetKeyState(VK_CONTROL) < 0))
        return 0;
      break;
    case WM_CHAR:
      if (!window_is_blocked(window) && GetKeyState(VK_CONTROL) >= 0) window_send_char(window, static_cast<int>(wparam));
      break;
    case WM_SYSCHAR:
      // Alt+Space opens the system menu; Alt+key would start a two-key
      // composition, which the keyboard module handles.
      if (wparam == 32) break;
      return 0;
    case WM_TIMER:
      if (wparam == 1) app_poll_timers(app);
      return 0;
    case WM_MOUSEMOVE:
      if (!window_is_blocked(window))
        event_mouse_move(window, event_mouse_buttons(static_cast<int>(wparam)), GET_X_LPARAM(lparam),
                         GET_Y_LPARAM(lparam));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (!window_is_blocked(window)) {
        SetCapture(hwnd);
        event_mouse_down(window, event_mouse_buttons(static_cast<int>(wparam)), GET_X_LPARAM(lparam),
                         GET_Y_LPARAM(lparam));
      }
      return 0;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
      if ((wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) ReleaseCapture();
      if (!window_is_blocked(window))
        event_mouse_up(window, event_mouse_buttons(static_cast<int>(wparam)), GET_X_LPARAM(lparam),
                       GET_Y_LPARAM(lparam));
      return 0;
    case WM_QUERYNEWPALETTE:
      return window_realize_palette(window);
    case WM_PALETTECHANGED:
      if (reinterpret_cast<HWND>(wparam) == hwnd) return 0;
      return window_realize_palette(window);
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

}  // namespace

LRESULT CALLBACK window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  Window *window = window_from_handle(hwnd);
  // Messages sent while the window is made (the record is not stored yet)
  // and those of native windows without a record go to the default.
  if (!window) return DefWindowProcA(hwnd, message, wparam, lparam);
  App *app = window->app;
  app->dispatch_depth++;
  LRESULT result = handle(window, hwnd, message, wparam, lparam);
  app->dispatch_depth--;
  return result;
}

int event_mouse_buttons(int key_flags) {
  int buttons = 0;
  if (key_flags & MK_LBUTTON) {
    int shift = key_flags & MK_SHIFT, ctrl = key_flags & MK_CONTROL;
    if (shift && ctrl) buttons = MOUSE_MIDDLE | MOUSE_RIGHT;
    else if (ctrl) buttons = MOUSE_RIGHT;
    else if (shift) buttons = MOUSE_MIDDLE;
    else buttons = MOUSE_LEFT;
  }
  if (key_flags & MK_MBUTTON) buttons |= MOUSE_MIDDLE;
  if (key_flags & MK_RBUTTON) buttons |= MOUSE_RIGHT;
  return buttons;
}

void event_mouse_down(Window *window, int buttons, int x, int y) {
  deliver_mouse(window, &Window::mouse_down, buttons, x, y);
}

void event_mouse_up(Window *window, int buttons, int x, int y) {
  if (buttons == 0) window->pressed = nullptr;
  deliver_mouse(window, &Window::mouse_up, buttons, x, y);
}

void event_mouse_move(Window *window, int buttons, int x, int y) {
  deliver_mouse(window, buttons ? &Window::mouse_drag : &Window::mouse_move, buttons, x, y);
}

void event_close(HWND hwnd, Window *window) {
  if (!window) {
    ShowWindow(hwnd, SW_HIDE);
    return;
  }
  if (!window->close) {
    window_hide(window);
    return;
  }
  run_list<WindowHandler>(window, &Window::close);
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

void event_moved(Window *window) {
  window_read_area(window);
  run_list<WindowHandler>(window, &Window::moved);
}

void event_resized(Window *window) {
  window_read_area(window);
  window_layout(window, 1);
  run_list<WindowHandler>(window, &Window::resized);
}

void event_run_redraw(Window *window, Graphics *gc) { run_list<WindowRedrawHandler>(window, &Window::redraw, gc); }

void event_paint(HWND hwnd, Window *window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  if (!window) {
    EndPaint(hwnd, &ps);
    return;
  }
  HPALETTE old_palette = nullptr;
  if (dc && window->palette && window->platform->hpalette) {
    old_palette = SelectPalette(dc, window->platform->hpalette, FALSE);
    RealizePalette(dc);
  }
  const RECT &r = ps.rcPaint;
  window->update_region = region_new_rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
  Graphics *gc = dc ? gc_on_paint(dc, window) : nullptr;
  if (gc) {
    gc_set_colour(gc, window->background);
    gc->fill(gc, 0, 0, window->w, window->h);
    gc_set_colour(gc, colour_rgb(0, 0, 0));
    event_run_redraw(window, gc);
    event_draw_controls(window, gc);
    gc_free(gc);
  }
  region_free(window->update_region);
  window->update_region = nullptr;
  if (old_palette) SelectPalette(dc, old_palette, FALSE);
  EndPaint(hwnd, &ps);
}

int window_is_blocked(Window *window) {
  if (!window) return 0;
  App *app = window->app;
  return app->modal_count > 0 && app->modal[app->modal_count - 1] != window;
}

int event_key_down(Window *window, int virtual_key, int shift, int ctrl) {
  if ((virtual_key >= VK_SHIFT && virtual_key <= VK_MENU) || (virtual_key >= VK_LSHIFT && virtual_key <= VK_RMENU))
    return 0;
  int key = special_key_of(virtual_key);
  int kind = 2;
  if (!key) {
    key = virtual_key;
    kind = 0;
  }
  if (ctrl) {
    kind = 2;
    key |= KEY_CTRL;
  }
  if (kind == 2 && shift) key |= KEY_SHIFT;
  return window_dispatch_key(window, key, kind);
}

int window_dispatch_key(Window *window, int key, int kind) {
  if (key == 13) key = KEY_ENTER;
  window->pass_on = 0;
  if (kind == 1) {
    if (event_offer_key(window, key, 1)) return 1;
    return deliver_key_to_window(window, &Window::char_key, key);
  }
  if (kind == 2) {
    if (event_offer_key(window, key, 2)) return 2;
    return deliver_key_to_window(window, &Window::special_key, key) ? 2 : 0;
  }
  return 0;
}

int window_send_char(Window *window, int key) { return window_dispatch_key(window, key, 1); }

// --- the controls' part of delivery ----------------------------------------------
// The walk from the control under the pointer (or the focus control) up
// through its parents, and the drawing of the controls, join here together
// with the control modules. Until then a window has no controls: nothing is
// offered to them and nothing is drawn for them.

int event_offer_mouse(Window *, Handler *Window::*, int, int, int) { return 0; }
int event_offer_key(Window *, int, int) { return 0; }
void event_draw_controls(Window *, Graphics *) {}
