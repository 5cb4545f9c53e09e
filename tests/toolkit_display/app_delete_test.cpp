// app_delete leaves nothing behind: every block from the toolkit allocator
// comes back, every native window is gone and every window class is
// unregistered. Runs in a fresh copy of this program, with the guarded
// allocator (which counts what is in use) switched on before anything is
// allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/image.h"

namespace {

void nothing(Timer *) {}
void on_close_delete(Window *w) { window_delete(w); }
void quiet(Window *) {}
void quiet_mouse(Window *, int, int, int) {}
void quiet_key(Window *, int) {}

// Exits 0 when all is released; otherwise a code naming what was left.
void make_and_delete_app() {
  app_mem_debug(1);
  int baseline = app_mem_in_use();
  char name[] = "app-delete-test";
  char *argv[] = {name, nullptr};
  App *app = app_new(1, argv);
  if (!app || !app->gui) exit(10);

  std::vector<HWND> handles;
  std::vector<std::string> classes;
  const uint32_t flags[] = {0x260, WINDOW_SHARED_CLASS | WINDOW_CAPTION, 0x17060, WINDOW_POPUP | WINDOW_SHARED_CLASS,
                            WINDOW_RESIZABLE};
  Window *windows[5];
  for (int i = 0; i < 5; i++) {
    windows[i] = window_new(app, 40 * i, 30, 150, 100, "Left behind?", flags[i]);
    if (!windows[i]) exit(11);
    handles.push_back(windows[i]->platform->hwnd);
    char class_name[WINDOW_CLASS_NAME_SIZE];
    window_class_name(app, (flags[i] & WINDOW_SHARED_CLASS) ? nullptr : windows[i], class_name);
    classes.push_back(class_name);
    window_on_close(windows[i], on_close_delete);
    window_on_moved(windows[i], quiet);
    window_on_resized(windows[i], quiet);
    window_on_mouse_down(windows[i], quiet_mouse);
    window_on_char_key(windows[i], quiet_key);
  }
  window_set_title(windows[0], "A new title");
  Image *icon = image_new(40, 40, 32);
  for (int y = 0; y < 40; y++)
    for (int x = 0; x < 40; x++) icon->rows32[y][x] = 0x00FF0000u;
  window_set_icon(windows[0], icon);
  window_set_icon(windows[3], icon);
  image_free(icon);
  Colour colours[2] = {0x00FF0000u, 0x0000FF00u};
  Palette *palette = palette_new(2, colours);
  window_set_palette(windows[1], palette);
  palette_free(palette);
  window_show(windows[0]);
  window_show(windows[2]);
  window_show(windows[2]);
  timer_add(app, nothing, 10);
  timer_add(app, nothing, 1000);
  handles.push_back(app->platform->timer_window->platform->hwnd);
  char timer_class[WINDOW_CLASS_NAME_SIZE];
  window_class_name(app, app->platform->timer_window, timer_class);
  classes.push_back(timer_class);
  // One window deleted and still queued when the App goes.
  window_delete(windows[4]);
  app_process_event(app);

  HINSTANCE instance = app->platform->instance;
  app_delete(app);

  for (HWND h : handles)
    if (IsWindow(h)) exit(20);
  WNDCLASSA wc;
  for (const std::string &c : classes)
    if (GetClassInfoA(instance, c.c_str(), &wc)) exit(21);
  if (app_mem_in_use() != baseline) exit(22);
  exit(0);
}

TEST(AppDelete, LeavesNothingBehind) {
  if (!getenv("DISPLAY")) GTEST_SKIP() << "no display";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(make_and_delete_app(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
