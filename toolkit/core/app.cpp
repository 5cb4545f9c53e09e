// The App record: creation and release, the main loop and its step, the
// functions that look at and drain pending events, the mouse-wait loop of
// the menus, the timer poll, the deferred deletions and the text
// dictionary. The record's list functions are inline in app.h.
#include "toolkit/core/app.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/controls/control.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/dialogs/tooltip.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/font.h"
#include "toolkit/files/file.h"
#include "toolkit/files/folder.h"
#include "toolkit/files/path.h"
#include "toolkit/files/resource.h"

namespace {

// Default texts, in the order they are entered.
const char *const DEFAULT_TEXTS[][2] = {
    {"Yes", "Yes"},
    {"No", "No"},
    {"Cancel", "Cancel"},
    {"OK", "OK"},
    {"Quit", "Quit"},
    {"Create", "Create"},
    {"Overwrite", "Overwrite"},
    {"Error", "Error"},
    {"File:", "File:"},
    {"Files:", "Files:"},
    {"Path:", "Path:"},
    {"Folder:", "Folder:"},
    {"Folders:", "Folders:"},
    {"Create File", "Create File"},
    {"Error: Create File", "Error: Create File"},
    {"Create file?", "That file does not exist. Create the file?"},
    {"Already a folder!", "That file name is already in use as a folder."},
    {"Overwrite File", "Overwrite File"},
    {"Error: Save File", "Error: Save File"},
    {"Overwrite file?", "That file already exists. Overwrite the file?"},
};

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
  // The windows' procedure hands their messages to the event layer, which
  // lies above the window module.
  window_set_message_handler(event_message);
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

  list_clear(&app->cursor_count, &app->cursors);
  list_clear(&app->font_count, &app->fonts);
  list_clear(&app->window_count, &app->windows);
  list_clear(&app->modal_count, &app->modal);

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
  // event but is no message: looping on that would never end. An event that
  // closes a modal window ends the drain at once: what is queued behind it
  // belongs to the window below, and must reach it after the closed
  // window's loop has returned, not inside that loop.
  const int modal_depth = app->modal_count;
  while (app_process_event(app)) {
    if (app->modal_count < modal_depth) return 1;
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

void app_hide_windows(App *app) {
  for (int i = app->window_count - 1; i >= 0; i--)
    if (i < app->window_count) window_hide(app->windows[i]);
}

void app_delete_windows(App *app) {
  for (int i = app->window_count - 1; i >= 0; i--)
    if (i < app->window_count) window_delete(app->windows[i]);
}

// --- timers and deferred deletion --------------------------------------------

void app_poll_timers(App *app) { timer_poll(app); }

void app_remove_timers(App *app) {
  while (app->timer_count > 0) timer_remove(app->timers[0]);
}

void app_run_deferred(App *app) {
  if (app->dispatch_depth > 0 || app->deleting) return;
  app->deleting = 1;
  if (app->dead_control_count > 0) {
    for (int i = 0; i < app->dead_control_count; i++)
      if (app->dead_controls[i]) control_delete(app->dead_controls[i]);
    list_clear(&app->dead_control_count, &app->dead_controls);
  }
  if (app->dead_window_count > 0) {
    // An entry is cleared when its window was destroyed earlier in this run.
    for (int i = 0; i < app->dead_window_count; i++)
      if (app->dead_windows[i]) window_delete(app->dead_windows[i]);
    list_clear(&app->dead_window_count, &app->dead_windows);
  }
  app->deleting = 0;
}

// --- the text dictionary ---------------------------------------------------------
int app_init_texts(App *app) {
  app->texts = hash_new();
  if (!app->texts) return 0;
  for (const auto &entry : DEFAULT_TEXTS)
    if (!app_set_text(app, entry[0], entry[1])) return 0;
  return 1;
}

Pair *app_set_text(App *app, const char *key, const char *text) {
  if (!app || !app->texts || !key) return nullptr;
  Pair *pair = hash_insert(app->texts, key, static_cast<int>(strlen(key)));
  if (pair) pair->value = const_cast<char *>(text);
  return pair;
}

const char *app_text(App *app, const char *key) {
  if (!app || !app->texts || !key) return nullptr;
  Pair *pair = hash_find(app->texts, key, static_cast<int>(strlen(key)));
  return pair ? static_cast<const char *>(pair->value) : nullptr;
}
