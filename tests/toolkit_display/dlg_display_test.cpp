// Text entry, clipboard, message dialogs and tooltips on a real X display,
// driven by real input through xdotool; the clipboard is read and written
// by another X client (xclip).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "support/toolkit_display.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/entry.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/core/window_run.h"
#include "toolkit/dialogs/dialog.h"
#include "toolkit/dialogs/selector.h"
#include "toolkit/dialogs/tooltip.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/clipboard.h"

namespace {

constexpr int WX = 150, WY = 120;  // client area's corner on the screen

// Steps run one after the other by a timer while a modal dialog is up.
struct Script {
  std::vector<std::function<void(Window *dialog)>> steps;
  size_t next = 0;
  uint32_t last = 0;
  bool timed_out = false;  // the dialog outlived its steps and was closed
};
Script script_;

// Whether a message other than a paint or a timer waits in the queue: the
// input a step made, or what handling it posted.
bool queue_busy() {
  MSG m;
  return PeekMessageA(&m, nullptr, 1, WM_PAINT - 1, PM_NOREMOVE) ||
         PeekMessageA(&m, nullptr, WM_PAINT + 1, WM_TIMER - 1, PM_NOREMOVE) ||
         PeekMessageA(&m, nullptr, WM_TIMER + 1, 0xFFFFFFFF, PM_NOREMOVE);
}

void run_script(Timer *timer) {
  App *app = timer->app;
  if (app->modal_count == 0) return;
  Window *dialog = app->modal[app->modal_count - 1];
  if (!(dialog->state & WINDOW_STATE_SHOWN)) return;
  if (script_.next >= script_.steps.size()) {
    // A dialog that the steps did not end is closed, so the test goes on.
    if (app_ticks(app) - script_.last > 3000 && !script_.timed_out) {
      script_.timed_out = true;
      PostMessageA(dialog->platform->hwnd, WM_CLOSE, 0, 0);
    }
    return;
  }
  // The fence between steps: a round trip to the X server (the windows
  // shown so far are where it sends xdotool's input, and the last step's
  // input has reached this process), then the next step waits until the
  // loop has handled what the last one queued.
  POINT p;
  GetCursorPos(&p);
  if (queue_busy()) return;
  script_.last = app_ticks(app);
  script_.steps[script_.next++](dialog);
}

class DlgDisplay : public ToolkitDisplayTest {
 protected:
  DlgDisplay() : ToolkitDisplayTest("dlg-display-test", {WX, WY, 400, 240, "Dialog test"}) {}

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    wake_the_loop();
    script_ = Script{};
  }
  void TearDown() override {
    if (app && app->gui) {
      // Our own text on the clipboard ends any xclip that still serves it.
      clipboard_put_text(app, "");
      uint32_t start = app_ticks(app);
      while (app_ticks(app) - start < 200) {
        app_process_events(app);
        usleep(10000);
      }
    }
    ToolkitDisplayTest::TearDown();
  }
  void show() {
    window_show(window);
    settle();
  }
  std::string at(int x, int y) { return std::to_string(WX + x) + " " + std::to_string(WY + y); }
  // Steps the loop until done() holds or ms pass, then settles.
  bool pump_until(const std::function<bool()> &done, uint32_t ms = 10000) {
    ToolkitDisplayTest::pump_until(done, ms);
    settle();
    return done();
  }
  // Runs a shell command while the loop keeps serving the X server (the
  // command may ask this process for the clipboard); its standard output.
  std::string run_serving(const std::string &command) {
    char path[] = "/tmp/dlg-display-XXXXXX";
    int fd = mkstemp(path);
    close(fd);
    ProcessSpec spec;
    spec.argv = {"/bin/sh", "-c", command + " > " + path};
    pump_until_ended(process_start(spec));
    std::string out = read_file(path);
    unlink(path);
    return out;
  }
  COLORREF pixel(Window *w, int x, int y) { return pixel_of(w, x, y) & 0xFFFFFF; }
  // Share of black pixels in a rectangle of the window, in percent.
  int black_share(Rect r) {
    int black = 0;
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) black += pixel(window, x, y) == 0;
    return r.w > 0 && r.h > 0 ? black * 100 / (r.w * r.h) : 0;
  }
};

TEST_F(DlgDisplay, TypingSelectingAndTheClipboard) {
  Control *entry = entry_new(window, 20, 20, 300, 26, "");
  ASSERT_NE(entry, nullptr);
  Entry *e = entry_of(entry);
  show();
  run("mousemove " + at(100, 30) + " click 1");
  ASSERT_TRUE(pump_until([&] { return control_has_focus(entry) == 1; }));

  run("type 'hello world'");
  ASSERT_TRUE(pump_until([&] { return std::string(control_text(entry)) == "hello world"; })) << control_text(entry);
  EXPECT_EQ(e->caret, 11);

  // Drag across "hello": the press lands before the h, the release at the
  // end of the o.
  Font *font = control_font(entry);
  int end_of_hello = entry_width_between(font, control_text(entry), 0, 5, 10000);
  int x0 = entry->x + 4 + 1, x5 = entry->x + 4 + end_of_hello;
  run("mousemove " + at(x0, 32) + " mousedown 1");
  pump_until([&] { return e->caret == 0; });
  run("mousemove " + at(x5 - 10, 32));
  run("mousemove " + at(x5, 32) + " mouseup 1");
  ASSERT_TRUE(pump_until([&] { return e->caret == 5 && !control_is_armed(entry); }));
  EXPECT_EQ(e->selection, -5);
  // The selection is drawn inverted: mostly black where the box is white.
  Rect sel = entry_caret_rect(entry);
  sel.x += entry->x;
  sel.y += entry->y;
  EXPECT_GT(black_share(sel), 50);

  run("key ctrl+c");
  settle();  // the copy has been made
  EXPECT_EQ(run_serving("xclip -o -selection clipboard"), "hello");

  // Shift+arrows select "world" from the end; Ctrl+X cuts it.
  run("key End shift+Left shift+Left shift+Left shift+Left shift+Left");
  ASSERT_TRUE(pump_until([&] { return e->caret == 6 && e->selection == 5; }));
  run("key ctrl+x");
  ASSERT_TRUE(pump_until([&] { return std::string(control_text(entry)) == "hello "; }));
  EXPECT_EQ(run_serving("xclip -o -selection clipboard"), "world");
  // Without a selection the box is white again where the text was.
  EXPECT_LT(black_share(sel), 50);

  // Text another program put on the clipboard is pasted at the caret.
  ASSERT_EQ(system("printf 'caf\xC3\xA9 \\342\\202\\254' | xclip -i -selection clipboard"), 0);
  run("key Home ctrl+v");
  ASSERT_TRUE(pump_until([&] { return std::string(control_text(entry)) == "caf\xC3\xA9 \xE2\x82\xAChello "; }))
      << control_text(entry);
  EXPECT_EQ(e->caret, 9);
  // Shift+Insert pastes as well; Backspace takes whole characters.
  run("key shift+Insert BackSpace BackSpace");
  ASSERT_TRUE(pump_until([&] {
    return std::string(control_text(entry)) ==
           "caf\xC3\xA9 \xE2\x82\xAC"
           "caf\xC3\xA9hello ";
  })) << control_text(entry);
}

TEST_F(DlgDisplay, MessageDialogsAnswerByButtonAndKey) {
  Control *entry = entry_new(window, 20, 20, 300, 26, "under");
  show();
  const char *title = "Zantor";
  struct Case {
    std::string name;
    std::function<int()> open;
    std::vector<std::function<void(Window *)>> steps;
    int answer;
  };
  auto key = [this](const char *k) { return [this, k](Window *) { run(std::string("key ") + k); }; };
  // Clicks the centre of the dialog's button with that caption.
  auto click = [this](const char *caption) {
    return [this, caption](Window *dialog) {
      for (int i = 0; i < dialog->control_count; i++) {
        Control *b = dialog->controls[i];
        POINT corner{0, 0};
        ClientToScreen(dialog->platform->hwnd, &corner);
        if (b->text && std::string(b->text) == caption)
          run("mousemove " + std::to_string(corner.x + b->x + b->width / 2) + " " +
              std::to_string(corner.y + b->y + b->height / 2) + " click 1");
      }
    };
  };
  auto close_box = [](Window *dialog) { PostMessageA(dialog->platform->hwnd, WM_CLOSE, 0, 0); };
  bool still_shown = false;
  auto note_shown = [&still_shown](Window *dialog) { still_shown = (dialog->state & WINDOW_STATE_SHOWN) != 0; };

  const Case cases[] = {
      {"message, Enter", [&] { return dialog_message(app, title, "Conversions completed."); }, {key("Return")}, 1},
      {"message, OK button", [&] { return dialog_message(app, title, "Conversions completed."); }, {click("OK")}, 1},
      {"message, Esc does nothing",
       [&] { return dialog_message(app, title, "Done."); },
       {key("Escape"), note_shown, key("Return")},
       1},
      {"message, close box", [&] { return dialog_message(app, title, "Done."); }, {close_box}, 1},
      {"yes/no, Enter", [&] { return dialog_yes_no(app, title, "Go on?"); }, {key("Return")}, 1},
      {"yes/no, Esc", [&] { return dialog_yes_no(app, title, "Go on?"); }, {key("Escape")}, 0},
      {"yes/no, close box", [&] { return dialog_yes_no(app, title, "Go on?"); }, {close_box}, 0},
      {"yes/no/cancel, No button", [&] { return dialog_yes_no_cancel(app, title, "Save?"); }, {click("No")}, 0},
      {"yes/no/cancel, Esc", [&] { return dialog_yes_no_cancel(app, title, "Save?"); }, {key("Escape")}, -1},
      {"ok/cancel, Cancel button", [&] { return dialog_ok_cancel(app, title, "Start?"); }, {click("Cancel")}, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    script_ = Script{c.steps};
    still_shown = false;
    Timer *driver = timer_add(app, run_script, 0);
    int windows = app->window_count;
    int answer = c.open();
    timer_remove(driver);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(script_.next, c.steps.size());
    EXPECT_FALSE(script_.timed_out);
    // No modal entry is left behind, and the dialog window goes.
    EXPECT_EQ(app->modal_count, 0);
    app_process_events(app);
    EXPECT_EQ(app->window_count, windows);
    if (c.name == "message, Esc does nothing") {
      EXPECT_TRUE(still_shown);
    }
  }
  // The window below takes input again.
  run("mousemove " + at(100, 30) + " click 1 key End type x");
  EXPECT_TRUE(pump_until([&] { return std::string(control_text(entry)) == "underx"; })) << control_text(entry);
}

TEST_F(DlgDisplay, LongMessagesMakeTheDialogTaller) {
  show();
  std::string words;
  for (int i = 0; i < 40; i++) words += "conversion ";
  std::string huge;
  for (int i = 0; i < 20; i++) huge += words;
  int heights[3] = {0, 0, 0};
  const std::string *messages[3] = {nullptr, &words, &huge};
  std::string short_text = "Done.";
  messages[0] = &short_text;
  for (int i = 0; i < 3; i++) {
    int *h = &heights[i];
    script_ = Script{{[h](Window *dialog) { *h = dialog->h; }, [this](Window *) { run("key Return"); }}};
    Timer *driver = timer_add(app, run_script, 0);
    EXPECT_EQ(dialog_message(app, "Zantor", messages[i]->c_str()), 1);
    EXPECT_FALSE(script_.timed_out);
    timer_remove(driver);
  }
  EXPECT_EQ(heights[0], 150);
  EXPECT_GT(heights[1], 150);
  EXPECT_LT(heights[1], 450);
  EXPECT_EQ(heights[2], 450);  // the text height is capped at 400
}

TEST_F(DlgDisplay, QuitMessageEndsTheDialogAndReachesTheOuterLoop) {
  show();
  // A timer makes the loop drain the queue before it fetches: the quit
  // must survive that.
  Timer *timer = timer_add(app, run_script, 3600000);
  ASSERT_NE(timer, nullptr);
  PostQuitMessage(3);
  alarm(20);
  EXPECT_EQ(dialog_yes_no_cancel(app, "Zantor", "Save?"), -1);
  alarm(0);
  timer_remove(timer);
  EXPECT_EQ(app->modal_count, 0);
  // The quit is still there for the main loop.
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

// A click that closes a modal dialog can have more input queued behind it
// (type-ahead). That input is for the window below: the dialog's loop must
// return before any of it is handled, or the window below acts while the
// dialog's caller has not yet taken its answer. Two messages posted to a
// plain window stand for the closing click and the next one.
bool dialog_loop_running = false;
Window *window_to_close = nullptr;
std::vector<bool> handled_inside_the_loop;

LRESULT CALLBACK record_queued_input(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 1) {
    window_hide(window_to_close);
    return 0;
  }
  if (msg == WM_USER + 2) {
    handled_inside_the_loop.push_back(dialog_loop_running);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(DlgDisplay, InputQueuedBehindTheCloseOfADialogWaitsForItsLoopToReturn) {
  if (!ready()) return;
  window_show(window);  // the window below; the fixture's timer makes a loop step drain the queue
  WNDCLASSA wc = {};
  wc.lpfnWndProc = record_queued_input;
  wc.lpszClassName = "DlgDisplayQueueRecorder";
  RegisterClassA(&wc);
  HWND recorder = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(recorder, nullptr);
  Window *dialog = window_new(app, 300, 300, 200, 100, "Question", WINDOW_MODAL);
  ASSERT_NE(dialog, nullptr);
  window_to_close = dialog;
  handled_inside_the_loop.clear();
  ASSERT_TRUE(PostMessageA(recorder, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessageA(recorder, WM_USER + 2, 0, 0));
  dialog_loop_running = true;
  window_run_modal(dialog);
  dialog_loop_running = false;
  ASSERT_TRUE(pump_until([] { return !handled_inside_the_loop.empty(); }));
  EXPECT_FALSE(handled_inside_the_loop[0]) << "the next input was handled inside the closed dialog's loop";
  window_delete(dialog);
  DestroyWindow(recorder);
}

TEST_F(DlgDisplay, PromptReturnsTheEnteredText) {
  show();
  script_ = Script{
      {[this](Window *) { run("key End BackSpace BackSpace type 'new'"); }, [this](Window *) { run("key Return"); }}};
  Timer *driver = timer_add(app, run_script, 0);
  char *text = dialog_prompt(app, "Name", "Name of the file:", "old");
  EXPECT_FALSE(script_.timed_out);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "onew");
  app_free(text);

  // (xdotool types every word after "type": the key is a command of its own.)
  script_ = Script{{[this](Window *) {
    run("type abc");
    run("key Escape");
  }}};
  EXPECT_EQ(dialog_prompt(app, "Name", "Name of the file:", "old"), nullptr);
  EXPECT_FALSE(script_.timed_out) << "Escape did not close the prompt";

  // OK with an empty entry gives the empty text, not NULL.
  script_ = Script{{[this](Window *) { run("key BackSpace BackSpace BackSpace"); },
                    [](Window *dialog) {
                      Dialog *d = reinterpret_cast<Dialog *>(dialog->user_data);
                      control_fire_action(d->left);
                    }}};
  text = dialog_prompt(app, "Name", "Name of the file:", "old");
  EXPECT_FALSE(script_.timed_out);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "");
  app_free(text);
  timer_remove(driver);
  EXPECT_EQ(app->modal_count, 0);
}

TEST_F(DlgDisplay, TooltipAppearsAfterAHoverAndGoesAway) {
  Control *box = control_new(window, 100, 60, 120, 50);
  box->background = colour_rgb(0, 0, 200);
  Control *other = control_new(window, 260, 60, 100, 50);
  other->background = colour_rgb(0, 150, 0);
  ASSERT_EQ(control_set_tooltip(box, TIP_TEXT, "Convert the files"), 1);
  show();
  COLORREF blue = pixel(window, 150, 80);
  EXPECT_EQ(blue, RGB(0, 0, 200));

  // Passing over the control and leaving at once shows nothing: the wait
  // the pass began ends (its timer goes) without a tip.
  run("mousemove " + at(150, 80));
  settle();
  ASSERT_NE(app->tooltip->timer, nullptr);
  run("mousemove " + at(300, 80));
  settle();
  EXPECT_TRUE(pump_until([&] { return app->tooltip->timer == nullptr; }));
  EXPECT_EQ(app->tooltip->shown, 0);
  EXPECT_EQ(app->tooltip->timer, nullptr);

  // Resting over it shows the box 16 pixels below the pointer.
  run("mousemove " + at(150, 70));
  settle();
  run("mousemove " + at(151, 71));
  ASSERT_TRUE(pump_until([&] { return app->tooltip->shown == 1; }));
  Rect b = app->tooltip->box;
  EXPECT_EQ(b.x, 151);
  EXPECT_EQ(b.y, 71 + 16);
  EXPECT_GT(b.w, 16);
  EXPECT_EQ(pixel(window, b.x + 2, b.y + 2), RGB(255, 255, 0));
  EXPECT_EQ(pixel(window, b.x, b.y), RGB(0, 0, 0));

  // Three seconds later it is repainted away.
  ASSERT_TRUE(pump_until([&] { return app->tooltip->shown == 0; }));
  settle();
  EXPECT_EQ(pixel(window, b.x + 2, b.y + 2), RGB(0, 0, 200));
  EXPECT_EQ(app->tooltip->timer, nullptr);
}

TEST_F(DlgDisplay, NoTooltipOverAWindowThatAModalDialogBlocks) {
  Control *box = control_new(window, 100, 60, 120, 50);
  ASSERT_EQ(control_set_tooltip(box, TIP_TEXT, "Convert the files"), 1);
  show();
  // The pointer rests on the control, then a modal dialog opens away from
  // it (as a click on the control may open one) before the tip is due.
  run("mousemove " + at(150, 70));
  settle();
  run("mousemove " + at(151, 71));
  ASSERT_NE(app->tooltip->timer, nullptr);
  Window *dialog = window_new(app, 600, 500, 200, 100, "Blocking", 0x1060);
  ASSERT_NE(dialog, nullptr);
  window_show(dialog);
  ASSERT_TRUE(window_is_blocked(window));
  // The wait that began before the dialog ends (its timer goes) without a tip.
  EXPECT_TRUE(pump_until([&] { return app->tooltip->timer == nullptr; }));
  EXPECT_EQ(app->tooltip->shown, 0);
  // With the dialog gone, the same rest shows the tip.
  window_hide(dialog);
  run("mousemove " + at(150, 70));
  settle();
  run("mousemove " + at(151, 71));
  EXPECT_TRUE(pump_until([&] { return app->tooltip->shown == 1; }));
  window_delete(dialog);
}

TEST_F(DlgDisplay, TooltipInACentredWindow) {
  // The system places a centred window: the tip must find its control there.
  Window *centred = window_new(app, 500, 400, 300, 200, "Centred", 0x260 | WINDOW_CENTRE);
  ASSERT_NE(centred, nullptr);
  Control *box = control_new(centred, 50, 50, 100, 60);
  box->background = colour_rgb(200, 0, 0);
  ASSERT_EQ(control_set_tooltip(box, TIP_TEXT, "Here"), 1);
  window_show(centred);
  settle();
  POINT corner{0, 0};
  ClientToScreen(centred->platform->hwnd, &corner);
  run("mousemove " + std::to_string(corner.x + 80) + " " + std::to_string(corner.y + 70));
  settle();
  run("mousemove " + std::to_string(corner.x + 81) + " " + std::to_string(corner.y + 71));
  ASSERT_TRUE(pump_until([&] { return app->tooltip->shown == 1; }, 3000));
  EXPECT_EQ(app->tooltip->box.x, 81);
  EXPECT_EQ(app->tooltip->box.y, 71 + 16);
}

// Another program destroys the modal window on top (xdotool's windowclose
// destroys its X window). Its loop ends unanswered, as its close box would
// end it, and the window below takes input again.
struct OutsideClose {
  Window *destroyed = nullptr;  // the window the step destroyed
  uint32_t at = 0;
  bool forced = false;  // the loop missed the destruction and was ended here
};
OutsideClose outside_;

void close_from_outside(Timer *timer) {
  App *app = timer->app;
  if (app->modal_count == 0) return;
  Window *top = app->modal[app->modal_count - 1];
  if (!(top->state & WINDOW_STATE_SHOWN)) return;
  if (!outside_.destroyed) {
    std::string id = std::to_string(reinterpret_cast<uintptr_t>(top->platform->hwnd));
    if (system(("xdotool windowclose " + id + " >/dev/null 2>&1").c_str()) == 0) outside_.destroyed = top;
    outside_.at = app_ticks(app);
    return;
  }
  // A loop that missed the destruction waits for ever: it is ended here,
  // long after the fact, so that the test reports it instead of hanging.
  if (top == outside_.destroyed && app_ticks(app) - outside_.at > 10000 && !outside_.forced) {
    outside_.forced = true;
    window_hide(top);
  }
}

TEST_F(DlgDisplay, AModalWindowDestroyedByAnotherProgramEndsItsLoop) {
  Control *entry = entry_new(window, 20, 20, 300, 26, "under");
  show();
  const char *title = "Zantor";
  struct Case {
    const char *name;
    std::function<int()> open;
    int answer;  // what the close box answers
  } cases[] = {
      {"message", [&] { return dialog_message(app, title, "Conversions completed."); }, 1},
      {"yes/no", [&] { return dialog_yes_no(app, title, "Go on?"); }, 0},
      {"ok/cancel", [&] { return dialog_ok_cancel(app, title, "Start?"); }, -1},
      {"file selector",
       [&] {
         char *path = selector_open(app, "Open", "Open", "");
         app_free(path);
         return path ? 1 : -1;
       },
       -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    outside_ = OutsideClose{};
    Timer *driver = timer_add(app, close_from_outside, 0);
    int windows = app->window_count;
    int answer = c.open();
    timer_remove(driver);
    EXPECT_NE(outside_.destroyed, nullptr);
    EXPECT_FALSE(outside_.forced) << "the loop went on after its window was destroyed";
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(app->modal_count, 0);
    app_process_events(app);
    EXPECT_EQ(app->window_count, windows);
  }
  run("mousemove " + at(100, 30) + " click 1 key End type x");
  EXPECT_TRUE(pump_until([&] { return std::string(control_text(entry)) == "underx"; })) << control_text(entry);
}

}  // namespace
