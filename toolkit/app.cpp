// The App record: creation and release, the main loop and its step, the
// functions that look at and drain pending events, the mouse-wait loop of
// the menus, the window list and the modal stack.
#include "toolkit/app.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/app_text.h"
#include "toolkit/cursor.h"
#include "toolkit/event.h"
#include "toolkit/file.h"
#include "toolkit/folder.h"
#include "toolkit/font.h"
#include "toolkit/memory.h"
#include "toolkit/path.h"
#include "toolkit/resource.h"
#include "toolkit/string.h"
#include "toolkit/timer.h"
#include "toolkit/tooltip.h"
#include "toolkit/window.h"

namespace {

// Appends item to a counted list, growing the array by one entry.
template <typename T>
int list_append(int *count, T ***items, T *item) {
  T **grown = static_cast<T **>(app_realloc(*items, static_cast<int>((*count + 1) * sizeof(T *))));
  if (!grown) return 0;
  grown[*count] = item;
  *items = grown;
  (*count)++;
  return 1;
}

// Removes the first entry equal to item, keeping the order; an emptied list
// frees its array. 1 also when item is absent.
template <typename T>
int list_remove(int *count, T ***items, T *item) {
  int n = *count;
  int i = 0;
  while (i < n && (*items)[i] != item) i++;
  if (i == n) return 1;
  if (n == 1) {
    app_free(*items);
    *items = nullptr;
    *count = 0;
    return 1;
  }
  for (int j = i; j < n - 1; j++) (*items)[j] = (*items)[j + 1];
  T **shrunk = static_cast<T **>(app_realloc(*items, static_cast<int>((n - 1) * sizeof(T *))));
  if (!shrunk) {
    // The entry is gone already; the array only keeps one slot too many.
    (*items)[n - 1] = nullptr;
  } else {
    *items = shrunk;
  }
  *count = n - 1;
  return 1;
}

// The program file for a name without any '/': the shell found it along
// PATH, so the current folder is the wrong place to look. NULL when no
// folder of PATH holds it.
char *find_on_path(const char *name) {
  const char *path = getenv("PATH");
  if (!path || !*name) return nullptr;
  while (*path) {
    const char *end = strchr(path, ':');
    int length = end ? static_cast<int>(end - path) : static_cast<int>(strlen(path));
    if (length > 0) {
      char *folder = static_cast<char *>(app_alloc(length + 1));
      if (!folder) return nullptr;
      memcpy(folder, path, static_cast<size_t>(length));
      folder[length] = 0;
      char *candidate = path_join(folder, name);
      app_free(folder);
      if (candidate && candidate[0] == '/' && (file_kind(candidate) & FILE_REGULAR) &&
          (file_kind(candidate) & FILE_EXECUTABLE))
        return candidate;
      app_free(candidate);
    }
    if (!end) break;
    path = end + 1;
  }
  return nullptr;
}

// The absolute program path for argv[0] (toolkit form).
char *program_path_of(const char *argv0) {
  char *own = path_from_native(argv0);
  if (!own) return nullptr;
  char *result = nullptr;
  if (own[0] == '/' || (own[0] && own[1] == ':')) {
    result = path_join("", own);
  } else {
    if (!strchr(own, '/')) result = find_on_path(own);
    if (!result) {
      char *current = folder_current();
      result = path_join(current ? current : "", own);
      app_free(current);
    }
  }
  app_free(own);
  return result;
}

// Translates and dispatches one fetched message.
void dispatch(const MSG *msg) {
  TranslateMessage(msg);
  DispatchMessageA(msg);
}

// Whether the next message of the queue is a quit. The draining functions
// leave a quit where it is: only the loop that fetches it with GetMessageA
// may end on it, or it would be lost.
bool quit_is_next() {
  MSG msg;
  return PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message == WM_QUIT;
}

}  // namespace

// --- the App ---------------------------------------------------------------

App *app_new(int argc, char **argv) {
  App *app = static_cast<App *>(app_calloc(sizeof(App)));
  if (!app) return nullptr;
  app->platform = static_cast<AppPlatform *>(app_calloc(sizeof(AppPlatform)));
  if (!app->platform) {
    app_free(app);
    return nullptr;
  }
  if (argc > 0 && argv && argv[0]) {
    app->program_path = program_path_of(argv[0]);
    app->has_resources = app->program_path ? static_cast<int16_t>(resource_check(app->program_path)) : 0;
  }
  if (!app->program_path) {
    app->program_path = string_copy("");
    app->has_resources = 0;
  }
  app->select_paste = 0;
  app_init_platform(app, GetModuleHandleA(nullptr));
  return app;
}

void app_init_platform(App *app, HINSTANCE instance) {
  app_init_texts(app);
  if (!instance) {
    app->gui = 0;
    return;
  }
  app->gui = 1;
  app->platform->instance = instance;
  app->screen = Rect{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  HDC ic = CreateICA("DISPLAY", nullptr, nullptr, nullptr);
  if (ic) {
    app->screen_mm = Rect{0, 0, GetDeviceCaps(ic, HORZSIZE), GetDeviceCaps(ic, VERTSIZE)};
    DeleteDC(ic);
  }
}

void app_shutdown(App *app) {
  if (!app) return;
  app_hide_windows(app);
  app_delete_windows(app);
  // Deleting a window outside a deferred-deletion run only queues it: run
  // the queue now, or the native windows, classes and controls would stay.
  int depth = app->dispatch_depth;
  app->dispatch_depth = 0;
  app_run_deferred(app);
  app->dispatch_depth = depth;
  // Every control has given back its tip by now; the tooltip goes before
  // the timers, so that it removes its own timer.
  tooltip_free(app->tooltip);
  app->tooltip = nullptr;

  for (int i = app->cursor_count - 1; i >= 0; i--)
    if (i < app->cursor_count) cursor_free(app->cursors[i]);
  // Every holder of a font is gone by now: release each cached font until
  // it leaves the list, so that no reference keeps one alive.
  while (app->font_count > 0) font_release(app->fonts[app->font_count - 1]);
  app_remove_timers(app);

  app_free(app->cursors);
  app->cursors = nullptr;
  app->cursor_count = 0;
  app_free(app->fonts);
  app->fonts = nullptr;
  app->font_count = 0;
  app_free(app->windows);
  app->windows = nullptr;
  app->window_count = 0;
  app_free(app->modal);
  app->modal = nullptr;
  app->modal_count = 0;

  string_free(app->program_path);
  app->program_path = nullptr;
  string_free(app->open_folder);
  app->open_folder = nullptr;
  string_free(app->save_folder);
  app->save_folder = nullptr;
  hash_free(app->texts);
  app->texts = nullptr;
}

void app_delete(App *app) {
  if (!app) return;
  app_shutdown(app);
  app_free(app->platform);
  app_free(app);
}

// --- the loop --------------------------------------------------------------

void app_main_loop(App *app) {
  while (app_loop_step(app)) {
  }
}

int app_loop_step(App *app) {
  if (app_wait_step(app)) return 1;
  int result = 0;
  if (app->visible_count > 0) {
    MSG msg;
    // GetMessageA's error result comes with no message: nothing to dispatch.
    if (GetMessageA(&msg, nullptr, 0, 0) > 0) {
      dispatch(&msg);
      result = 1;
    }
  }
  app_run_deferred(app);
  return result;
}

int app_wait_step(App *app) {
  if (app->timer_count == 0) return 0;
  // Drain what the queue holds. A window being painted counts as a pending
  // event but is no message: looping on that would never end.
  while (app_process_event(app)) {
  }
  // A waiting quit goes to the step's GetMessageA, which ends the loop.
  if (app->platform->timer_running || (app->visible_count > 0 && quit_is_next())) return 0;
  app_sleep(app, 55);
  app_poll_timers(app);
  app_run_deferred(app);
  return 1;
}

int app_event_pending(App *app) {
  for (int i = 0; i < app->window_count; i++)
    if (app->windows[i]->update_region) return 1;
  MSG msg;
  if (app->visible_count > 0 && PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return 1;
  return 0;
}

int app_process_event(App *app) {
  MSG msg;
  if (app->visible_count > 0 && !quit_is_next() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    dispatch(&msg);
    return 1;
  }
  return 0;
}

int app_process_events(App *app) {
  if (app->timer_count > 0) app_poll_timers(app);
  int result = 0;
  if (app->visible_count > 0) {
    MSG msg;
    while (!quit_is_next() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) dispatch(&msg);
    result = 1;
  }
  app_run_deferred(app);
  return result;
}

int app_wait_mouse(App *app, int *buttons, Point *point) {
  *buttons = 0;
  while (app->visible_count > 0) {
    MSG msg;
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      // A quit ends the wait and stays queued for the loops around it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return 0;
    }
    if (got < 0) continue;
    int result = event_filter_mouse(app, &msg, buttons, point);
    if (result >= 0) return result;
  }
  return 0;
}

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

void app_flush() {}

int app_run_program(App *app, const char *command) {
  (void)app;
  char *native = path_to_native(command);
  if (!native) return 0;
  UINT result = WinExec(native, SW_SHOW);
  app_free(native);
  return result > 31 ? 1 : 0;
}

void app_beep(App *) { MessageBeep(0xFFFFFFFF); }

// --- window list and modal stack ---------------------------------------------

int app_add_window(App *app, Window *window) { return list_append(&app->window_count, &app->windows, window); }

int app_remove_window(App *app, Window *window) { return list_remove(&app->window_count, &app->windows, window); }

int app_push_modal(App *app, Window *window) { return list_append(&app->modal_count, &app->modal, window); }

int app_pop_modal(App *app, Window *window) { return list_remove(&app->modal_count, &app->modal, window); }

void app_hide_windows(App *app) {
  for (int i = app->window_count - 1; i >= 0; i--)
    if (i < app->window_count) window_hide(app->windows[i]);
}

void app_delete_windows(App *app) {
  for (int i = app->window_count - 1; i >= 0; i--)
    if (i < app->window_count) window_delete(app->windows[i]);
}

void event_end_session(Window *window) {
  if (!window || !window->app) return;
  app_hide_windows(window->app);
  app_remove_timers(window->app);
}
