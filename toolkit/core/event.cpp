// The native window procedure of toolkit windows and the delivery of events
// into the window's handler lists (see event.h).
#include "toolkit/core/event.h"

#include "toolkit/controls/compose.h"
#include "toolkit/controls/control.h"
#include "toolkit/core/region.h"
#include "toolkit/core/timer.h"
#include "toolkit/dialogs/menubar.h"
#include "toolkit/dialogs/tooltip.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/graphics.h"

namespace {

// Translates and dispatches one fetched message.
void dispatch(const MSG *msg) {
  TranslateMessage(msg);
  DispatchMessageA(msg);
}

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
// Handlers run at dispatch depth, so that a control or window deleted by
// one stays readable until the event has been delivered.
void deliver_mouse(Window *window, Handler *Window::*list, int buttons, int x, int y) {
  App *app = window->app;
  app->dispatch_depth++;
  window->pass_on = 0;
  if (!event_offer_mouse(window, list, buttons, x, y)) {
    run_list<WindowMouseHandler>(window, list, buttons, x, y);
    window->pass_on = 0;
  }
  app->dispatch_depth--;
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
    case VK_TAB:
      return KEY_TAB;
    case VK_LEFT:
      return KEY_LEFT;
    case VK_UP:
      return KEY_UP;
    case VK_RIGHT:
      return KEY_RIGHT;
    case VK_DOWN:
      return KEY_DOWN;
    case VK_PRIOR:
      return KEY_PAGE_UP;
    case VK_NEXT:
      return KEY_PAGE_DOWN;
    case VK_HOME:
      return KEY_HOME;
    case VK_END:
      return KEY_END;
    case VK_INSERT:
      return KEY_INSERT;
    case VK_DELETE:
      return KEY_DELETE;
    default:
      if (vk >= VK_F1 && vk <= VK_F10) return vk + 0x26FC;
      return 0;
  }
}

}  // namespace

LRESULT event_message(Window *window, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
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
    case WM_DESTROY:
      // Only a window destroyed from outside (another program closed it)
      // still has its record here: the toolkit's own deletion forgets the
      // record first. It goes as if hidden, so that a modal loop on it ends
      // unanswered, as a Cancel would end it, and the wait of that loop is
      // woken to see it.
      if (shown) {
        window_hide(window);
        PostMessageA(nullptr, WM_NULL, 0, 0);
      }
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
      if (!window_is_blocked(window) && GetKeyState(VK_CONTROL) >= 0) {
        int key = static_cast<int>(wparam);
        if (!window_compose(window, key, 0)) window_send_char(window, key);
      }
      break;
    case WM_SYSCHAR:
      // Alt+Space opens the system menu; Alt+key starts a composition.
      if (wparam == VK_SPACE) break;
      if (!window_is_blocked(window)) window_compose(window, static_cast<int>(wparam), 1);
      return 0;
    case WM_TIMER:
      if (wparam == TIMER_ID) app_poll_timers(app);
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
      if ((wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) {
        // Only the window that holds the pointer lets it go (a release
        // converted before a menu took the pointer must not free it), and
        // an open pop-up menu keeps it until it closes.
        if (GetCapture() == hwnd && !((window->flags & WINDOW_POPUP) && shown)) ReleaseCapture();
        // A press whose release comes while a modal window blocks this one
        // (a handler opened it) must not keep routing later clicks to the
        // control that took the press.
        if (window_is_blocked(window)) window->pressed = nullptr;
      }
      if (!window_is_blocked(window))
        event_mouse_up(window, event_mouse_buttons(static_cast<int>(wparam)), GET_X_LPARAM(lparam),
                       GET_Y_LPARAM(lparam));
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the pointer while a press was held here (a
      // pop-up menu opened by that press): the press is over for this
      // window, and its release goes to that other window. Later presses
      // must reach the control under the pointer, not the one that took
      // this press.
      if (lparam && reinterpret_cast<HWND>(lparam) != hwnd) window->pressed = nullptr;
      break;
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

int event_mouse_buttons(int key_flags) {
  int buttons = 0;
  if (key_flags & MK_LBUTTON) {
    int shift = key_flags & MK_SHIFT, ctrl = key_flags & MK_CONTROL;
    if (shift && ctrl)
      buttons = MOUSE_MIDDLE | MOUSE_RIGHT;
    else if (ctrl)
      buttons = MOUSE_RIGHT;
    else if (shift)
      buttons = MOUSE_MIDDLE;
    else
      buttons = MOUSE_LEFT;
  }
  if (key_flags & MK_MBUTTON) buttons |= MOUSE_MIDDLE;
  if (key_flags & MK_RBUTTON) buttons |= MOUSE_RIGHT;
  return buttons;
}

void event_mouse_down(Window *window, int buttons, int x, int y) {
  deliver_mouse(window, &Window::mouse_down, buttons, x, y);
}

void event_mouse_up(Window *window, int buttons, int x, int y) {
  deliver_mouse(window, &Window::mouse_up, buttons, x, y);
  // The last release ends the capture also when no control took part.
  if (buttons == 0) window->pressed = nullptr;
}

void event_mouse_move(Window *window, int buttons, int x, int y) {
  Control *c = window_hit_control(window, x, y);
  // The cursor of the control under the pointer, else the window's own.
  if (c && c->cursor) {
    if (c->cursor != window->cursor) window_override_cursor(window, c->cursor);
  } else if (window->flags & WINDOW_CURSOR_OVERRIDE) {
    window_override_cursor(window, nullptr);
  }
  if (c && (c->flags & TIP_MODES)) tooltip_on_enter(c);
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

void event_moved(Window *window) {
  window_read_area(window);
  run_list<WindowHandler>(window, &Window::moved);
}

void event_resized(Window *window) {
  window_read_area(window);
  window_layout(window, 1);
  run_list<WindowHandler>(window, &Window::resized);
}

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
    window_run_redraw(window, gc);
    event_draw_controls(window, gc);
    gc_free(gc);
  }
  region_free(window->update_region);
  window->update_region = nullptr;
  if (old_palette) SelectPalette(dc, old_palette, FALSE);
  EndPaint(hwnd, &ps);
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

namespace {

// Walks from the focus control up through its parents over one key list,
// then the window's list; 1 when a handler consumed the key.
int deliver_key(Window *window, int key, int kind) {
  if (event_offer_key(window, key, kind)) return 1;
  return deliver_key_to_window(window, kind == 1 ? &Window::char_key : &Window::special_key, key);
}

// Delivery at dispatch depth: deleted controls stay readable until the key
// has been delivered.
int deliver_key_counted(Window *window, int key, int kind, int tab) {
  App *app = window->app;
  app->dispatch_depth++;
  int result = 0;
  if (key == 13) key = KEY_ENTER;
  window->pass_on = 0;
  Control *focus = window->focus;
  if (kind == 2 && (key & KEY_CTRL) && window->menubar && menubar_shortcut(window->menubar, key)) {
    // Ctrl keys go to the window's menu bar shortcuts first.
    result = 2;
  } else if (tab && (key & 0xFF) == KEY_TAB && focus && (focus->flags & CONTROL_TAB_STOP)) {
    result = control_focus_next(focus, key);
  } else if (kind == 1) {
    result = deliver_key(window, key, 1);
  } else if (kind == 2) {
    result = deliver_key(window, key, 2) ? 2 : 0;
  }
  app->dispatch_depth--;
  return result;
}

}  // namespace

int window_dispatch_key(Window *window, int key, int kind) { return deliver_key_counted(window, key, kind, 1); }

// A typed character never moves the focus: the Tab key does that as a
// special key, and its character 9 then reaches the newly focused control.
int window_send_char(Window *window, int key) { return deliver_key_counted(window, key, 1, 0); }

int window_compose(Window *window, int key, int starts) {
  App *app = window->app;
  int pending = app->compose_key;
  if (!pending) {
    if (!starts) return 0;
    app->compose_key = key;
    return 1;
  }
  // Another Alt+key begins the composition anew with that key.
  if (starts) {
    app->compose_key = key;
    return 1;
  }
  app->compose_key = 0;
  int result = compose_lookup(pending, key);
  if (result < 0) return 0;
  window_send_char(window, result);
  return 1;
}

// --- the controls' part of delivery ----------------------------------------------

int event_offer_mouse(Window *window, Handler *Window::*which, int buttons, int x, int y) {
  Handler *Control::*list = &Control::mouse_move;
  if (which == &Window::mouse_down)
    list = &Control::mouse_down;
  else if (which == &Window::mouse_up)
    list = &Control::mouse_up;
  else if (which == &Window::mouse_drag)
    list = &Control::mouse_drag;
  int down = which == &Window::mouse_down, up = which == &Window::mouse_up;
  // The pressed control whenever there is one, else the control under the
  // pointer; then up through the parents. A control deleted by a handler
  // has left the tree (its parent is NULL) but is freed only after the
  // event, so the walk never reads a freed record.
  for (Control *c = window_hit_control(window, x, y); c; c = c->parent) {
    if (up && buttons == 0) window->pressed = nullptr;
    if (!(c->*list)) continue;
    if (down) window->pressed = c;
    for (int i = 0; i < handlers_count(c->*list); i++)
      reinterpret_cast<ControlMouseHandler>((c->*list)[i])(c, buttons, x - c->abs_x, y - c->abs_y);
    if (!window->pass_on) return 1;
    window->pass_on = 0;
  }
  return 0;
}

int event_offer_key(Window *window, int key, int kind) {
  Handler *Control::*list = kind == 1 ? &Control::char_key : &Control::special_key;
  for (Control *c = window->focus; c; c = c->parent) {
    if (!(c->*list)) continue;
    for (int i = 0; i < handlers_count(c->*list); i++) reinterpret_cast<ControlKeyHandler>((c->*list)[i])(c, key);
    if (!window->pass_on) return 1;
    window->pass_on = 0;
  }
  return 0;
}

void event_draw_controls(Window *window, Graphics *gc) {
  controls_draw(gc, window->control_count, window->controls, 1);
}

// --- the App's side: the mouse wait of the menus and the end of the session ----

int event_filter_mouse(App *app, MSG *msg, int *buttons, Point *point) {
  Window *window = nullptr;
  for (int i = 0; i < app->window_count; i++) {
    if (app->windows[i]->platform->hwnd == msg->hwnd) {
      window = app->windows[i];
      break;
    }
  }
  if (!window) {
    dispatch(msg);
    return -1;
  }
  switch (msg->message) {
    case WM_KEYDOWN:
    case WM_CHAR:
    case WM_SYSCHAR:
      // A key closes the menu and is used up by it: it is not also typed
      // into the focused control.
      if (window_is_blocked(window)) return -1;
      return 0;
    case WM_MOVE:
    case WM_SIZE:
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      PostMessageA(msg->hwnd, msg->message, msg->wParam, msg->lParam);
      return 0;
    case WM_PAINT:
      DispatchMessageA(msg);
      return 0;
    case WM_TIMER:
      return -1;
    // The menu holds the pointer until it closes, released or not, so that
    // a click anywhere outside it reaches it (and closes it).
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (window_is_blocked(window)) return -1;
      *buttons = event_mouse_buttons(static_cast<int>(msg->wParam));
      *point = Point{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
      if (*buttons == 0) window->pressed = nullptr;
      return 1;
    default:
      dispatch(msg);
      return -1;
  }
}

void event_end_session(Window *window) {
  if (!window || !window->app) return;
  app_hide_windows(window->app);
  app_remove_timers(window->app);
}
