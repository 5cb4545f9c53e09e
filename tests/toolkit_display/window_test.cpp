// Toolkit windows on a real display: the client area lands where it was
// asked for (as the X server sees it), showing, hiding, moving, resizing and
// closing run through the window's handler lists, frames follow the flags,
// window classes live exactly as long as their windows, and modal windows
// block the others.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "support/test_support.h"
#include "support/toolkit_display.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/region.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"

namespace {

// Each field starts at -1, so a value that xdotool does not report stays -1 and fails the
// comparison instead of passing as 0.
struct Geometry {
  int x = -1, y = -1, w = -1, h = -1;
};

// Where the X server has the window, read with xdotool.
Geometry server_geometry(HWND hwnd) {
  Geometry g;
  // The handle's numeric value is passed to xdotool as the window id; the --shell output gives one
  // NAME=value per line.
  std::istringstream lines(
      command_output("xdotool getwindowgeometry --shell " + std::to_string(reinterpret_cast<uintptr_t>(hwnd))));
  std::string line;
  // Each line is tried against all four patterns; sscanf writes a field only when the literal
  // prefix matches, so lines for other names leave it untouched.
  while (std::getline(lines, line)) {
    sscanf(line.c_str(), "X=%d", &g.x);
    sscanf(line.c_str(), "Y=%d", &g.y);
    sscanf(line.c_str(), "WIDTH=%d", &g.w);
    sscanf(line.c_str(), "HEIGHT=%d", &g.h);
  }
  return g;
}

// GetClientRect gives a rect whose origin is 0,0, so the screen position comes from mapping the
// client point 0,0 through ClientToScreen, and only the size from the rect.
Geometry native_client(HWND hwnd) {
  RECT r{};
  POINT corner{0, 0};
  GetClientRect(hwnd, &r);
  ClientToScreen(hwnd, &corner);
  return Geometry{corner.x, corner.y, r.right - r.left, r.bottom - r.top};
}

// The do/while(0) makes the four checks one statement; g is written out once per field, so a call
// passed as g, such as server_geometry, runs four times.
#define EXPECT_GEOMETRY(g, ex, ey, ew, eh) \
  do {                                     \
    EXPECT_EQ((g).x, ex);                  \
    EXPECT_EQ((g).y, ey);                  \
    EXPECT_EQ((g).w, ew);                  \
    EXPECT_EQ((g).h, eh);                  \
  } while (0)

class ToolkitWindow : public ToolkitDisplayTest {
 protected:
  ToolkitWindow() : ToolkitDisplayTest("toolkit-window-test") {}
};

// Per-test event log of the handler lists.
struct Log {
  int closed = 0, moved = 0, resized = 0, down = 0, chars = 0, specials = 0;
  int last_char = 0, last_special = 0, last_x = 0, last_y = 0, last_buttons = 0;
  // Copied from the record inside the handler, these show whether x, y, w and h were already
  // updated when the moved or resized list ran.
  Rect area_when_moved{}, area_when_resized{};
} log_;

void on_close(Window *) { log_.closed++; }
void on_moved(Window *w) {
  log_.moved++;
  log_.area_when_moved = Rect{w->x, w->y, w->w, w->h};
}
void on_resized(Window *w) {
  log_.resized++;
  log_.area_when_resized = Rect{w->x, w->y, w->w, w->h};
}
void on_down(Window *, int buttons, int x, int y) {
  log_.down++;
  log_.last_buttons = buttons;
  log_.last_x = x;
  log_.last_y = y;
}
void on_char(Window *, int key) {
  log_.chars++;
  log_.last_char = key;
}
void on_special(Window *, int key) {
  log_.specials++;
  log_.last_special = key;
}

TEST_F(ToolkitWindow, OpensAtTheRequestedClientArea) {
  const struct {
    const char *name;
    uint32_t flags;
  } cases[] = {
      {"no frame flags", 0},
      {"caption, system menu, minimise box", 0x260},
      {"resizable with caption", WINDOW_CAPTION | WINDOW_RESIZABLE},
      {"resizable without caption", WINDOW_RESIZABLE},
      {"pop-up", WINDOW_POPUP},
  };
  // Each case deletes its window at the end, so visible_count returns to 0 and the next case
  // starts from an empty screen.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Window *w = window_new(app, 150, 120, 320, 200, "Area test", c.flags);
    ASSERT_NE(w, nullptr);
    HWND hwnd = w->platform->hwnd;
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(w->state & WINDOW_STATE_SHOWN, 0u);
    EXPECT_EQ(window_from_handle(hwnd), w);
    char title[64] = "";
    GetWindowTextA(hwnd, title, sizeof title);
    EXPECT_STREQ(title, "Area test");
    // Checked before showing: the native client area already matches the request while the window
    // is hidden.
    EXPECT_GEOMETRY(native_client(hwnd), 150, 120, 320, 200);

    window_show(w);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(app->visible_count, 1);
    // The X server's view is queried only after settle(), unlike the native one above, which is
    // read at once.
    settle();
    EXPECT_GEOMETRY(server_geometry(hwnd), 150, 120, 320, 200);
    window_hide(w);
    EXPECT_FALSE(IsWindowVisible(hwnd));
    EXPECT_EQ(app->visible_count, 0);
    window_delete(w);
    settle();
    // The native window is checked as gone only after settle(), following window_delete.
    EXPECT_FALSE(IsWindow(hwnd));
  }
}

TEST_F(ToolkitWindow, MovesAndResizesThroughItsHandlers) {
  log_ = Log{};
  Window *w = window_new(app, 100, 100, 300, 200, "Move", 0x260);
  ASSERT_NE(w, nullptr);
  HWND hwnd = w->platform->hwnd;
  window_on_moved(w, on_moved);
  window_on_resized(w, on_resized);

  // Hidden: the fields follow, the handlers stay quiet.
  window_move(w, 120, 110);
  EXPECT_EQ(log_.moved, 0);
  EXPECT_EQ(w->x, 120);
  EXPECT_GEOMETRY(native_client(hwnd), 120, 110, 300, 200);

  window_show(w);
  settle();
  window_move(w, 260, 240);
  EXPECT_GE(log_.moved, 1);
  EXPECT_EQ(log_.area_when_moved.x, 260);
  EXPECT_EQ(log_.area_when_moved.y, 240);
  EXPECT_GEOMETRY(native_client(hwnd), 260, 240, 300, 200);

  // The x and y given here are 0,0, yet the client corner stays at 260,240 afterwards; only the
  // size changes, to 410 by 150.
  window_resize(w, 0, 0, 410, 150);
  EXPECT_GE(log_.resized, 1);
  EXPECT_EQ(log_.area_when_resized.w, 410);
  EXPECT_EQ(log_.area_when_resized.h, 150);
  Rect client = window_client_rect(w);
  EXPECT_EQ(client.w, 410);
  EXPECT_EQ(client.h, 150);
  EXPECT_GEOMETRY(native_client(hwnd), 260, 240, 410, 150);
  settle();
  EXPECT_GEOMETRY(server_geometry(hwnd), 260, 240, 410, 150);
}

TEST_F(ToolkitWindow, ClosesThroughItsCloseList) {
  log_ = Log{};
  Window *with = window_new(app, 50, 50, 200, 100, "With close handler", 0x260);
  Window *without = window_new(app, 300, 50, 200, 100, "Without", 0x260);
  ASSERT_NE(with, nullptr);
  ASSERT_NE(without, nullptr);
  window_on_close(with, on_close);
  window_show(with);
  window_show(without);
  settle();

  PostMessageA(with->platform->hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(app_loop_step(app), 1);
  EXPECT_EQ(log_.closed, 1);
  // With a close handler, WM_CLOSE only runs the handler; the window stays shown.
  EXPECT_TRUE(IsWindowVisible(with->platform->hwnd));  // the handler decides

  // Without close handlers the window is hidden; with none shown the main
  // loop ends.
  window_hide(with);
  PostMessageA(without->platform->hwnd, WM_CLOSE, 0, 0);
  // Without close handlers WM_CLOSE hides the window; with with already hidden, visible_count
  // drops to 0 and app_main_loop returns, while the native window still exists.
  app_main_loop(app);
  EXPECT_FALSE(IsWindowVisible(without->platform->hwnd));
  EXPECT_EQ(app->visible_count, 0);
  EXPECT_TRUE(IsWindow(without->platform->hwnd));
}
// A timer that does nothing, added only so that the native timer runs while the loop is checked.
void nothing(Timer *) {}

TEST_F(ToolkitWindow, LoopEndsWithoutShownWindowsAndSessionEndHidesAll) {
  Window *w = window_new(app, 50, 50, 200, 100, "Session", 0x260);
  ASSERT_NE(w, nullptr);
  // Messages for hidden windows are not pending events, and a loop with no
  // window shown returns after its first step.
  PostMessageA(w->platform->hwnd, WM_NULL, 0, 0);
  EXPECT_EQ(app_event_pending(app), 0);
  EXPECT_EQ(app_loop_step(app), 0);
  app_main_loop(app);
  timer_add(app, nothing, 10);
  ASSERT_EQ(app->platform->timer_running, 1);
  // Even with a running native timer the main loop returns when no window is shown.
  app_main_loop(app);

  window_show(w);
  EXPECT_EQ(app_event_pending(app), 1);
  app_process_events(app);
  // WM_ENDSESSION with wParam 1 hides every window, removes every toolkit timer and stops the
  // native timer, as the checks below show.
  SendMessageA(w->platform->hwnd, WM_ENDSESSION, 1, 0);
  EXPECT_EQ(app->visible_count, 0);
  EXPECT_EQ(app->timer_count, 0);
  EXPECT_EQ(app->platform->timer_running, 0);
  EXPECT_FALSE(IsWindowVisible(w->platform->hwnd));
}

// The close handler deletes its own window, then steps a modal loop as a
// dialog would. The record must stay whole until the outer step is over.
Window *other_window = nullptr;
HWND deleted_hwnd = nullptr;
int nested_ok = 0;
// Close handler that deletes its own window and then steps the loop three times, as a dialog's own
// loop would; WM_NULL to the other window gives each step a message to take.
void delete_self_and_step(Window *w) {
  App *app = w->app;
  window_delete(w);
  for (int i = 0; i < 3; i++) {
    PostMessageA(other_window->platform->hwnd, WM_NULL, 0, 0);
    app_loop_step(app);
    app_process_events(app);
  }
  // Still the same record, native window still there.
  if (w->app == app && IsWindow(deleted_hwnd) && strcmp(w->title, "Deleted in its event") == 0) nested_ok = 1;
}

TEST_F(ToolkitWindow, DeletedDuringItsOwnEventIsFreedAfterIt) {
  nested_ok = 0;
  other_window = window_new(app, 400, 300, 200, 100, "Other", 0x260);
  Window *w = window_new(app, 50, 50, 200, 100, "Deleted in its event", 0x260);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(other_window, nullptr);
  deleted_hwnd = w->platform->hwnd;
  window_on_close(w, delete_self_and_step);
  window_show(other_window);
  window_show(w);
  settle();
  int windows_before = app->window_count;

  PostMessageA(deleted_hwnd, WM_CLOSE, 0, 0);
  // After the outer step ends, the deferred free has happened: the native window is gone, the
  // window count is one lower and no dead window is left.
  EXPECT_EQ(app_loop_step(app), 1);
  EXPECT_EQ(nested_ok, 1);
  EXPECT_FALSE(IsWindow(deleted_hwnd));
  EXPECT_EQ(app->window_count, windows_before - 1);
  EXPECT_EQ(app->dead_window_count, 0);
  EXPECT_EQ(app->visible_count, 1);
}

TEST_F(ToolkitWindow, FrameFollowsFlags) {
  // The expected frames below are worked out for a 1024 by 768 screen, so the test stops on any
  // other size.
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  EXPECT_EQ(app->screen.w, 1024);
  EXPECT_EQ(app->screen.h, 768);
  EXPECT_GT(app->screen_mm.w, 100);  // 1024 pixels at 96 dpi: about 271 mm
  EXPECT_GT(app->screen_mm.h, 100);
  const struct {
    const char *name;
    int x, y, w, h;
    uint32_t flags;
    Rect frame;
  } cases[] = {
      {"too large for the screen", 0, 0, 2000, 2000, 0, {0, 0, 1024, 768}},
      {"border only", 100, 100, 300, 200, 0, {99, 99, 302, 202}},
      {"caption and dialog frame", 100, 100, 300, 200, 0x260, {97, 78, 306, 225}},
      {"sizing frame", 100, 100, 300, 200, WINDOW_RESIZABLE, {96, 96, 308, 208}},
      {"pop-up", 100, 100, 300, 200, WINDOW_POPUP, {100, 100, 300, 200}},
      {"centred dialog", 500, 400, 400, 150, 0x17060, {309, 296, 406, 175}},
      {"kept on screen", 1000, 700, 100, 100, 0, {922, 666, 102, 102}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Rect f = window_frame_rect(app, c.x, c.y, c.w, c.h, c.flags);
    EXPECT_EQ(f.x, c.frame.x);
    EXPECT_EQ(f.y, c.frame.y);
    EXPECT_EQ(f.w, c.frame.w);
    EXPECT_EQ(f.h, c.frame.h);
  }
  EXPECT_EQ(window_normalise_flags(0x340), 0u);
  EXPECT_EQ(window_normalise_flags(0x4260), 0x260u);
  // 0x17060 becomes 0x13060 and 0x4260 becomes 0x260: the same 0x4000 bit is cleared in both.
  EXPECT_EQ(window_normalise_flags(0x17060), 0x13060u);

  // A centred dialog lands centred, and its record holds where it landed.
  Window *dialog = window_new(app, 500, 400, 400, 150, "Centred", 0x17060);
  ASSERT_NE(dialog, nullptr);
  // The client corner is the centred frame's corner plus the frame edges: 309+3 = 312 and 296+22 =
  // 318; the record holds the flags already normalised.
  EXPECT_EQ(dialog->x, 312);
  EXPECT_EQ(dialog->y, 318);
  EXPECT_EQ(dialog->flags, 0x13060u);
  EXPECT_GEOMETRY(native_client(dialog->platform->hwnd), 312, 318, 400, 150);
}

TEST_F(ToolkitWindow, ClassesLiveAsLongAsTheirWindows) {
  Window *first = window_new(app, 10, 10, 100, 80, "Shared 1", WINDOW_SHARED_CLASS);
  Window *second = window_new(app, 200, 10, 100, 80, "Shared 2", WINDOW_SHARED_CLASS);
  Window *own = window_new(app, 400, 10, 100, 80, "Own class", 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(own, nullptr);
  char shared_name[WINDOW_CLASS_NAME_SIZE], own_name[WINDOW_CLASS_NAME_SIZE];
  // A null window gives the name of the shared class; a window without the shared flag gets a
  // class of its own with a different name.
  window_class_name(app, nullptr, shared_name);
  window_class_name(app, own, own_name);
  EXPECT_EQ(strncmp(shared_name, "QuorvInc ", 9), 0);
  EXPECT_STRNE(shared_name, own_name);
  WNDCLASSA wc;
  EXPECT_TRUE(GetClassInfoA(app->platform->instance, shared_name, &wc));
  EXPECT_EQ(wc.lpfnWndProc, window_procedure);
  // shared_classes counts the live windows using the shared class, here first and second.
  EXPECT_EQ(app->platform->shared_classes, 2);

  window_delete(first);
  settle();
  // The shared class stays registered while second still uses it; it and the own class are gone
  // once their last windows are deleted and the display has settled.
  EXPECT_TRUE(GetClassInfoA(app->platform->instance, shared_name, &wc));
  window_delete(second);
  window_delete(own);
  settle();
  EXPECT_FALSE(GetClassInfoA(app->platform->instance, shared_name, &wc));
  EXPECT_FALSE(GetClassInfoA(app->platform->instance, own_name, &wc));
  EXPECT_EQ(app->platform->shared_classes, 0);
}

TEST_F(ToolkitWindow, ModalWindowBlocksOthersAndLeavesNoStaleEntry) {
  log_ = Log{};
  Window *main_window = window_new(app, 50, 50, 300, 200, "Main", 0x260);
  Window *dialog = window_new(app, 100, 100, 200, 100, "Dialog", 0x17060);
  ASSERT_NE(main_window, nullptr);
  ASSERT_NE(dialog, nullptr);
  window_on_mouse_down(main_window, on_down);
  window_on_mouse_down(dialog, on_down);
  window_show(main_window);
  window_show(dialog);
  // A second show adds no second modal entry: modal_count stays 1.
  window_show(dialog);  // shown twice
  EXPECT_EQ(app->modal_count, 1);
  EXPECT_EQ(app->visible_count, 2);
  EXPECT_TRUE(window_is_blocked(main_window));
  EXPECT_FALSE(window_is_blocked(dialog));

  PostMessageA(main_window->platform->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
  PostMessageA(main_window->platform->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
  settle();
  EXPECT_EQ(log_.down, 0);
  PostMessageA(dialog->platform->hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(7, 9));
  PostMessageA(dialog->platform->hwnd, WM_LBUTTONUP, 0, MAKELPARAM(7, 9));
  settle();
  EXPECT_EQ(log_.down, 1);
  // A left press with Shift held is reported as the middle button, at the client coordinates of
  // the message.
  EXPECT_EQ(log_.last_buttons, MOUSE_MIDDLE);  // left with Shift
  EXPECT_EQ(log_.last_x, 7);
  EXPECT_EQ(log_.last_y, 9);

  // Activated anyway, the blocked window hands the activation on.
  settle();
  // Activating the blocked main window directly ends with the dialog active, as the check after
  // settle() shows.
  SetActiveWindow(main_window->platform->hwnd);
  settle();
  EXPECT_EQ(GetActiveWindow(), dialog->platform->hwnd);

  window_hide(dialog);
  // Hiding the dialog removes its modal entry, so the next press on the main window reaches its
  // handler and down becomes 2.
  EXPECT_EQ(app->modal_count, 0);
  EXPECT_FALSE(window_is_blocked(main_window));
  PostMessageA(main_window->platform->hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
  settle();
  EXPECT_EQ(log_.down, 2);
}

TEST_F(ToolkitWindow, KeysReachTheWindowLists) {
  log_ = Log{};
  Window *w = window_new(app, 50, 50, 300, 200, "Keys", 0x260);
  ASSERT_NE(w, nullptr);
  window_on_char_key(w, on_char);
  window_on_special_key(w, on_special);
  window_show(w);
  settle();
  HWND hwnd = w->platform->hwnd;
  const struct {
    int vk;
    int special;
  } cases[] = {
      {VK_LEFT, KEY_LEFT}, {VK_DELETE, KEY_DELETE}, {VK_F1, KEY_F1}, {VK_F10, KEY_F1 + 9}, {VK_NEXT, KEY_PAGE_DOWN}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vk);
    int before = log_.specials;
    PostMessageA(hwnd, WM_KEYDOWN, c.vk, 0);
    settle();
    EXPECT_EQ(log_.specials, before + 1);
    EXPECT_EQ(log_.last_special, c.special);
  }
  // Character 13 arrives through the char list as KEY_ENTER, not through the special list.
  PostMessageA(hwnd, WM_CHAR, 13, 0);
  settle();
  EXPECT_EQ(log_.last_char, KEY_ENTER);
}

// A pop-up closes when another window takes the activation, and so does
// the pop-up that owns it; activating its own sub-pop-up closes nothing.
TEST_F(ToolkitWindow, PopupChainClosesWhenActivationLeaves) {
  Window *main_window = window_new(app, 50, 50, 300, 200, "Owner", 0x260);
  ASSERT_NE(main_window, nullptr);
  window_show(main_window);
  settle();
  ASSERT_EQ(GetActiveWindow(), main_window->platform->hwnd);
  Window *popup = window_new(app, 80, 80, 100, 100, "", WINDOW_POPUP | WINDOW_SHARED_CLASS);
  ASSERT_NE(popup, nullptr);
  window_show(popup);
  settle();
  ASSERT_EQ(GetActiveWindow(), popup->platform->hwnd);
  // sub is created while popup is the active window, and its native parent is checked to be popup.
  Window *sub = window_new(app, 180, 80, 100, 100, "", WINDOW_POPUP | WINDOW_SHARED_CLASS);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(GetParent(sub->platform->hwnd), popup->platform->hwnd);
  window_show(sub);
  settle();
  EXPECT_TRUE(IsWindowVisible(popup->platform->hwnd));  // its own sub-pop-up took over

  Window *other = window_new(app, 500, 400, 100, 100, "Other", 0x260);
  ASSERT_NE(other, nullptr);
  window_show(other);
  settle();
  EXPECT_FALSE(IsWindowVisible(sub->platform->hwnd));
  EXPECT_FALSE(IsWindowVisible(popup->platform->hwnd));
  EXPECT_TRUE(IsWindowVisible(main_window->platform->hwnd));
  // Showing an unrelated window closes both sub and popup; only the owner and the new window
  // remain shown.
  EXPECT_EQ(app->visible_count, 2);
}

// Counts calls of the mouse-up list.
int ups = 0;
void count_up(Window *, int, int, int) { ups++; }

// A real click through the X server reaches the window's mouse lists in
// client coordinates.
TEST_F(ToolkitWindow, RealClickReachesTheMouseLists) {
  log_ = Log{};
  ups = 0;
  Window *w = window_new(app, 200, 200, 300, 200, "Click", 0x260);
  ASSERT_NE(w, nullptr);
  window_on_mouse_down(w, on_down);
  window_on_mouse_up(w, count_up);
  window_show(w);
  wake_the_loop();
  settle();
  // The client area starts at 200,200, so the click at 230,245 must arrive as client point 30,45.
  ASSERT_EQ(system("xdotool mousemove 230 245 click 1"), 0);
  pump_until([] { return log_.down > 0 && ups > 0; });
  EXPECT_EQ(log_.down, 1);
  EXPECT_EQ(ups, 1);
  EXPECT_EQ(log_.last_buttons, MOUSE_LEFT);
  EXPECT_EQ(log_.last_x, 30);
  EXPECT_EQ(log_.last_y, 45);
  EXPECT_EQ(GetCapture(), nullptr);  // released with the last button

  EXPECT_EQ(window_under_pointer(), w);
  ASSERT_EQ(system("xdotool mousemove 1010 5"), 0);
  // A point outside every toolkit window gives no window.
  EXPECT_EQ(window_under_pointer(), nullptr);

  // A title with non-ASCII bytes comes back byte for byte from both the record and the native
  // window.
  window_set_title(w, "Clicked \xc3\xa9");
  EXPECT_STREQ(window_title(w), "Clicked \xc3\xa9");
  char title[64] = "";
  GetWindowTextA(w->platform->hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Clicked \xc3\xa9");
}

// A key ends app_wait_mouse (it closes the open menu) and is used up: it
// is not typed into the window as well.
TEST_F(ToolkitWindow, KeyEndsTheMouseWaitAndIsUsedUp) {
  log_ = Log{};
  Window *w = window_new(app, 50, 50, 300, 200, "Mouse wait", 0x260);
  ASSERT_NE(w, nullptr);
  window_on_char_key(w, on_char);
  window_show(w);
  settle();
  HWND hwnd = w->platform->hwnd;

  PostMessageA(hwnd, WM_KEYDOWN, 'A', 0);
  int buttons = -1;
  Point p{-1, -1};
  // A key press ends the wait with 0 and no buttons; no WM_CHAR reaches the char list afterwards.
  EXPECT_EQ(app_wait_mouse(app, &buttons, &p), 0);
  EXPECT_EQ(buttons, 0);
  settle();  // a character the key made would be handled by now
  EXPECT_EQ(log_.chars, 0);

  PostMessageA(hwnd, WM_TIMER, 1, 0);  // dropped while waiting
  PostMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(12, 34));
  EXPECT_EQ(app_wait_mouse(app, &buttons, &p), 1);
  // Ctrl with the left button is reported as the right button.
  EXPECT_EQ(buttons, MOUSE_RIGHT);
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 34);
  // A captured drag left of and above the window: negative coordinates.
  PostMessageA(hwnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(-3, -4));
  // MAKELPARAM packs -3 and -4 as 16-bit values; the wait reads them back as signed coordinates.
  EXPECT_EQ(app_wait_mouse(app, &buttons, &p), 1);
  EXPECT_EQ(p.x, -3);
  EXPECT_EQ(p.y, -4);
  // No button-up was posted after the press, so the capture is released here by hand.
  ReleaseCapture();
}

}  // namespace
