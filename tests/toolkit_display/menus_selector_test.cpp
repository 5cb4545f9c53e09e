// The file selector on a real X display, driven by real input through
// xdotool: browsing into a folder, choosing a file, the create, overwrite
// and folder questions, Esc, and the remembered folder and area.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/toolkit_display.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/listbox.h"
#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/dialogs/dialog.h"
#include "toolkit/dialogs/selector.h"

namespace {

// Steps run one after the other by a timer while the selector (or a
// question over it) is up; each gets the top modal window. A step runs as
// soon as what it waits for holds (see when), never after a fixed time.
struct Script {
  std::vector<std::function<void(Window *top)>> steps;
  size_t next = 0;
  uint32_t last = 0;
  int windows = -1;        // the App's windows while no question is up
  bool timed_out = false;  // the dialogs outlived the steps and were closed
};
Script script_;

void run_script(Timer *timer) {
  App *app = timer->app;
  if (app->modal_count == 0) return;
  Window *top = app->modal[app->modal_count - 1];
  if (!(top->state & WINDOW_STATE_SHOWN)) return;
  if (script_.windows < 0) script_.windows = app->window_count;  // the selector alone
  if (script_.timed_out) {
    PostMessageA(top->platform->hwnd, WM_CLOSE, 0, 0);
    return;
  }
  if (script_.next >= script_.steps.size()) {
    if (app_ticks(app) - script_.last > 3000) {
      script_.timed_out = true;
      PostMessageA(top->platform->hwnd, WM_CLOSE, 0, 0);
    }
    return;
  }
  script_.last = app_ticks(app);
  script_.steps[script_.next++](top);
}

// A step that waits until ready holds for the window on top (trying again
// at the next turn) and then runs act; after 10 s the script is given up
// and the dialogs are closed. Before act a round trip to the X server
// (the pointer query) makes sure that the windows shown, hidden or moved
// so far are where the server sends xdotool's input.
std::function<void(Window *)> when(std::function<bool(Window *)> ready, std::function<void(Window *)> act = nullptr) {
  auto since = std::make_shared<uint32_t>(0);
  return [ready, act, since](Window *top) {
    if (ready(top)) {
      POINT p;
      GetCursorPos(&p);
      if (act) act(top);
      return;
    }
    uint32_t now = app_ticks(top->app);
    if (!*since) *since = now;
    if (now - *since > 10000)
      script_.timed_out = true;
    else
      script_.next--;
  };
}

std::string text_of(Control *c);

// The selector is on top and every question asked over it is over: the
// call that asked has returned and freed its window. (Input sent while
// that call is still unwinding would be handled inside its loop.)
bool selector_idle(Window *w) {
  return std::string(window_title(w)) == "Selector" && selector_of(w) && w->app->window_count == script_.windows &&
         w->app->dead_window_count == 0;
}
bool is_question(Window *w) { return std::string(window_title(w)) != "Selector"; }

// Runs act once the selector is idle.
std::function<void(Window *)> on_selector(std::function<void(Window *)> act) { return when(selector_idle, act); }

// Waits until the idle selector shows folder (its path entry), then runs act.
std::function<void(Window *)> in_folder(const std::string &folder, std::function<void(Window *)> act = nullptr) {
  return when([folder](Window *w) { return selector_idle(w) && text_of(selector_of(w)->path_entry) == folder; }, act);
}

// Waits until the file entry reads name, then runs act.
std::function<void(Window *)> file_named(const std::string &name, std::function<void(Window *)> act) {
  return when([name](Window *w) { return selector_idle(w) && text_of(selector_of(w)->file_entry) == name; }, act);
}

void touch(const std::string &path, const char *content = "") { std::ofstream(path, std::ios::binary) << content; }

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> items(Control *list) {
  std::vector<std::string> out;
  if (!list) return {"<no list>"};
  Listbox *lb = listbox_of(list);
  for (int i = 0; lb && i < lb->count; i++) out.push_back(lb->items[i]);
  return out;
}

std::string text_of(Control *c) {
  const char *t = c ? control_text(c) : nullptr;
  return t ? t : "<NULL>";
}

class SelectorDisplay : public ToolkitDisplayTest {
 protected:
  SelectorDisplay() : ToolkitDisplayTest("selector-display-test") {}
  std::string tree, previous;
  std::string question;  // message of the last question seen

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    char dir[] = "/tmp/selector-display-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    tree = dir;
    touch(tree + "/B.flv", "keep me");
    touch(tree + "/a.flv", "old");
    ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0755), 0);
    touch(tree + "/sub/deep.flv");
    previous = std::filesystem::current_path().string();
    std::filesystem::current_path(tree);
    timer_add(app, run_script, 50);
    script_ = Script{};
  }
  void TearDown() override {
    if (!previous.empty()) std::filesystem::current_path(previous);
    if (!tree.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(tree, ec);
    }
    ToolkitDisplayTest::TearDown();
  }
  // Screen position of a point inside a control.
  // (The record of a centred question does not know where it was put, so
  // the native window is asked.)
  static POINT corner(Window *w) {
    POINT p{0, 0};
    ClientToScreen(w->platform->hwnd, &p);
    return p;
  }
  std::string at(Control *c, int dx, int dy) {
    POINT p = corner(c->window);
    return std::to_string(p.x + c->abs_x + dx) + " " + std::to_string(p.y + c->abs_y + dy);
  }
  void click(Control *c) {
    ASSERT_NE(c, nullptr);
    run("mousemove " + at(c, c->width / 2, c->height / 2) + " click 1");
  }
  void click_row(Control *list, int row) {
    ASSERT_NE(list, nullptr);
    Listbox *lb = listbox_of(list);
    int h = listbox_row_height(lb);
    run("mousemove " + at(lb->inner, 20, 4 + (row - lb->first) * h + h / 2) + " click 1");
  }
  // Keys go to the window under the pointer.
  void keys(Window *w, const std::string &k) {
    ASSERT_NE(w, nullptr);
    POINT p = corner(w);
    run("mousemove " + std::to_string(p.x + w->w / 2) + " " + std::to_string(p.y + 5) + " key " + k);
  }
  // The selector record of the window on top; a failure when a question
  // is up instead.
  Selector *sel(Window *w) {
    EXPECT_STREQ(window_title(w), "Selector");
    static Selector none{};  // its empty controls make the step's clicks fail
    Selector *s = std::string(window_title(w)) == "Selector" ? selector_of(w) : nullptr;
    return s ? s : &none;
  }
  // A step that answers the question on top with one of its buttons, after
  // noting its message.
  std::function<void(Window *)> answer(const char *which) {
    return when(is_question, [this, which](Window *top) {
      ASSERT_STRNE(window_title(top), "Selector") << "no question is up";
      Dialog *d = reinterpret_cast<Dialog *>(window_data(top));
      ASSERT_NE(d, nullptr);
      question = d->message ? d->message : "";
      Control *b = nullptr;
      for (Control *c : {d->left, d->middle, d->right})
        if (c && text_of(c) == which) b = c;
      ASSERT_NE(b, nullptr) << which;
      click(b);
    });
  }
  void expect_script_done() {
    EXPECT_EQ(script_.next, script_.steps.size());
    EXPECT_FALSE(script_.timed_out);
    EXPECT_EQ(app->modal_count, 0);
  }
  std::string take(char *s) {
    std::string r = s ? s : "<NULL>";
    app_free(s);
    return r;
  }
};

}  // namespace

TEST_F(SelectorDisplay, BrowsesIntoAFolderAndOpensAnExistingFile) {
  Rect first{};
  script_.steps = {
      on_selector([&](Window *w) {
        Selector *s = sel(w);
        ASSERT_NE(s, nullptr);
        first = Rect{w->x, w->y, w->w, w->h};
        // Files and folders go to their own lists, sorted by byte value.
        EXPECT_EQ(items(s->file_box), (std::vector<std::string>{"B.flv", "a.flv"}));
        EXPECT_EQ(items(s->folder_box), (std::vector<std::string>{"..", "sub"}));
        EXPECT_EQ(text_of(s->path_entry), tree + "/");
        click_row(s->folder_box, 1);
      }),
      in_folder(tree + "/sub/",
                [&](Window *w) {
                  Selector *s = sel(w);
                  EXPECT_EQ(items(s->file_box), std::vector<std::string>{"deep.flv"});
                  EXPECT_EQ(items(s->folder_box), std::vector<std::string>{".."});
                  EXPECT_EQ(listbox_selection(s->folder_box), -1);
                  click_row(s->file_box, 0);
                }),
      file_named("deep.flv", [&](Window *w) { click(sel(w)->confirm_button); }),
  };
  EXPECT_EQ(take(selector_open(app, "Selector", "Open", "/elsewhere/ignored.flv")), tree + "/sub/deep.flv");
  expect_script_done();
  // The first dialog is 400 by 317, centred on the screen.
  EXPECT_EQ(first.w, 400);
  EXPECT_EQ(first.h, 317);
  EXPECT_NEAR(first.x + first.w / 2, app->screen.w / 2, 40);
  ASSERT_NE(app->open_folder, nullptr);
  EXPECT_EQ(std::string(app->open_folder), tree + "/sub/");
  EXPECT_EQ(app->save_folder, nullptr);

  // The next open dialog starts there; ".." goes back up.
  script_ = Script{};
  script_.steps = {
      on_selector([&](Window *w) {
        EXPECT_EQ(text_of(sel(w)->path_entry), tree + "/sub/");
        click_row(sel(w)->folder_box, 0);
      }),
      in_folder(tree + "/", [&](Window *w) { click_row(sel(w)->file_box, 0); }),
      file_named("B.flv", [&](Window *w) { keys(w, "Return"); }),
  };
  EXPECT_EQ(take(selector_open(app, "Selector", "Open", nullptr)), tree + "/B.flv");
  expect_script_done();
  // A file of the current folder leaves no remembered folder.
  EXPECT_EQ(app->open_folder, nullptr);
}

TEST_F(SelectorDisplay, AMissingFileIsRefusedUnlessTheUserCreatesIt) {
  script_.steps = {
      on_selector([&](Window *w) { keys(w, "Return"); }),
      answer("Cancel"),
      on_selector([&](Window *w) {
        // Still the selector: the refusal keeps it open.
        ASSERT_NE(sel(w)->file_entry, nullptr);
        EXPECT_EQ(question, "That file does not exist. Create the file?");
        click(sel(w)->confirm_button);
      }),
      answer("Create"),
  };
  EXPECT_EQ(take(selector_open(app, "Selector", "Open", "new.flv")), tree + "/new.flv");
  expect_script_done();
  // The selector only names the file; it does not make it.
  EXPECT_FALSE(std::filesystem::exists(tree + "/new.flv"));

  // Refused, then given up with Esc while the file list has the focus.
  script_ = Script{};
  script_.steps = {
      on_selector([&](Window *w) { keys(w, "Return"); }),
      answer("Cancel"),
      on_selector([&](Window *w) {
        click_row(sel(w)->file_box, 5);  // below the rows: focus only
        keys(w, "Escape");
      }),
  };
  EXPECT_EQ(take(selector_open(app, "Selector", "Open", "new.flv")), "<NULL>");
  expect_script_done();
}

TEST_F(SelectorDisplay, SavingAsksBeforeOverwritingAndRefusesAFolder) {
  script_.steps = {
      on_selector([&](Window *w) { click(sel(w)->confirm_button); }),
      answer("Cancel"),
      on_selector([&](Window *w) {
        ASSERT_NE(sel(w)->file_entry, nullptr);
        EXPECT_EQ(question, "That file already exists. Overwrite the file?");
        // An empty name names the folder itself, which is refused.
        click(sel(w)->file_entry);
      }),
      when([](Window *w) { return selector_idle(w) && control_has_focus(selector_of(w)->file_entry); },
           [&](Window *) { run("key End BackSpace BackSpace BackSpace BackSpace BackSpace Return"); }),
      answer("Cancel"),
      on_selector([&](Window *w) {
        ASSERT_NE(sel(w)->file_entry, nullptr);
        EXPECT_EQ(question, "That file name is already in use as a folder.");
        keys(w, "Escape");
      }),
  };
  EXPECT_EQ(take(selector_save(app, "Selector", "Save", "a.flv")), "<NULL>");
  EXPECT_EQ(question, "That file name is already in use as a folder.");
  EXPECT_EQ(slurp(tree + "/a.flv"), "old");
  expect_script_done();

  // Agreeing to overwrite returns the existing file's path; a missing name
  // needs no question.
  script_ = Script{};
  script_.steps = {on_selector([&](Window *w) { keys(w, "Return"); }), answer("Overwrite")};
  EXPECT_EQ(take(selector_save(app, "Selector", "Save", "B.flv")), tree + "/B.flv");
  expect_script_done();
  script_ = Script{};
  script_.steps = {on_selector([&](Window *w) { keys(w, "Return"); })};
  EXPECT_EQ(take(selector_save(app, "Selector", "Save", "fresh.flv")), tree + "/fresh.flv");
  expect_script_done();
  EXPECT_EQ(slurp(tree + "/B.flv"), "keep me");
}

TEST_F(SelectorDisplay, AMovedDialogReopensWhereItWas) {
  script_.steps = {
      on_selector([&](Window *w) { window_move(w, 120, 90); }),
      when([](Window *w) { return selector_idle(w) && w->x == 120 && w->y == 90; },
           [&](Window *w) { keys(w, "Escape"); }),
  };
  EXPECT_EQ(take(selector_save(app, "Selector", "Save", nullptr)), "<NULL>");
  expect_script_done();
  EXPECT_EQ(app->save_area.x, 120);
  EXPECT_EQ(app->save_area.y, 90);
  EXPECT_EQ(app->save_area.w, 400);
  EXPECT_EQ(app->open_area.w, 0) << "each kind remembers its own place";

  Rect seen{};
  script_ = Script{};
  script_.steps = {on_selector([&](Window *w) {
    seen = Rect{w->x, w->y, w->w, w->h};
    keys(w, "Escape");
  })};
  EXPECT_EQ(take(selector_save(app, "Selector", "Save", nullptr)), "<NULL>");
  expect_script_done();
  EXPECT_EQ(seen.x, 120);
  EXPECT_EQ(seen.y, 90);
  EXPECT_EQ(seen.w, 400);
  EXPECT_EQ(seen.h, 317);
}

TEST_F(SelectorDisplay, ARemovedRememberedFolderFallsBackToTheCurrentOne) {
  app->open_folder = static_cast<char *>(app_alloc(64));
  snprintf(app->open_folder, 64, "%s", (tree + "/gone/").c_str());
  std::string path;
  script_.steps = {on_selector([&](Window *w) {
    path = text_of(sel(w)->path_entry);
    keys(w, "Escape");
  })};
  EXPECT_EQ(take(selector_open(app, "Selector", "Open", nullptr)), "<NULL>");
  expect_script_done();
  EXPECT_EQ(path, tree + "/");
  // Nothing was chosen: the remembered folder stays as it was.
  ASSERT_NE(app->open_folder, nullptr);
  EXPECT_EQ(std::string(app->open_folder), tree + "/gone/");
}

// The options of an open dialog in the Windows manner: the "Files of type"
// choice filters the file list without regard to case, a typed full path
// is taken as it is, a typed name without an extension gets the default
// one, and a missing file is refused without an offer to create it.
TEST_F(SelectorDisplay, OpenDialogOptionsFilterTypedPathsAndMustExist) {
  touch(tree + "/C.FLV");
  touch(tree + "/d.Flv");
  touch(tree + "/e.txt");
  touch(tree + "/noext");
  SelectorOptions options{};
  options.filters = "Flash Video Files (*.flv)\0*.flv\0All Files (*.*)\0*.*\0";
  options.default_extension = "flv";
  options.must_exist = 1;
  script_.steps = {
      on_selector([&](Window *w) {
        Selector *s = sel(w);
        ASSERT_NE(s->type_choice, nullptr);
        EXPECT_EQ(control_value(s->type_choice), 0);
        EXPECT_EQ(items(s->file_box), (std::vector<std::string>{"B.flv", "C.FLV", "a.flv", "d.Flv"}));
        control_set_value(s->type_choice, 1);
        selector_refresh(w);
        EXPECT_EQ(items(s->file_box), (std::vector<std::string>{"B.flv", "C.FLV", "a.flv", "d.Flv", "e.txt", "noext"}));
        control_set_text(s->file_entry, (tree + "/sub/deep.flv").c_str());
        keys(w, "Return");
      }),
  };
  EXPECT_EQ(take(selector_open_with(app, "Selector", "Open", "", &options)), tree + "/sub/deep.flv");
  expect_script_done();

  // The folder chosen last is where the next dialog starts.
  script_ = Script{};
  script_.steps = {
      on_selector([&](Window *w) {
        EXPECT_EQ(text_of(sel(w)->path_entry), tree + "/sub/");
        control_set_text(sel(w)->file_entry, "../a");
        keys(w, "Return");
      }),
  };
  EXPECT_EQ(take(selector_open_with(app, "Selector", "Open", "", &options)), tree + "/a.flv");
  expect_script_done();

  script_ = Script{};
  script_.steps = {
      on_selector([&](Window *w) {
        control_set_text(sel(w)->file_entry, "missing");
        keys(w, "Return");
      }),
      answer("Cancel"),
      on_selector([&](Window *w) {
        EXPECT_EQ(question, "File not found.");
        keys(w, "Escape");
      }),
  };
  EXPECT_EQ(take(selector_open_with(app, "Selector", "Open", "", &options)), "<NULL>");
  expect_script_done();
}

// The folder list from the keyboard: arrow keys move the selection without
// opening anything and Enter opens the selected folder; a double click
// opens the folder it was aimed at once, and its second press does not open
// the folder that then lies under the pointer.
TEST_F(SelectorDisplay, TheFolderListWorksFromTheKeyboardAndByDoubleClick) {
  ASSERT_EQ(mkdir((tree + "/one").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree + "/one/inner").c_str(), 0755), 0);
  ASSERT_EQ(mkdir((tree + "/two").c_str(), 0755), 0);
  auto path_is = [](const std::string &path) { return in_folder(path); };
  script_.steps = {
      on_selector([&](Window *w) {
        EXPECT_EQ(items(sel(w)->folder_box), (std::vector<std::string>{"..", "one", "sub", "two"}));
        click_row(sel(w)->folder_box, 6);  // below the rows: focus only
      }),
      when([](Window *w) { return selector_idle(w) && control_has_focus(selector_of(w)->folder_box); },
           [&](Window *w) { keys(w, "Down Down Return"); }),
      path_is(tree + "/one/"),
      on_selector([&](Window *w) {
        EXPECT_EQ(items(sel(w)->folder_box), (std::vector<std::string>{"..", "inner"}));
        EXPECT_EQ(listbox_selection(sel(w)->folder_box), -1);
        // Both presses land on the first row: "..", then "..".
        Listbox *lb = listbox_of(sel(w)->folder_box);
        int h = listbox_row_height(lb);
        run("mousemove " + at(lb->inner, 20, 4 + h / 2) + " click --repeat 2 --delay 80 1");
      }),
      path_is(tree + "/"),
      // Down from no selection picks "..", the second Down "one".
      on_selector([&](Window *w) { keys(w, "Down Down Return"); }),
      path_is(tree + "/one/"),
      on_selector([&](Window *w) { keys(w, "Escape"); }),
  };
  EXPECT_EQ(take(selector_open(app, "Selector", "Open", nullptr)), "<NULL>");
  expect_script_done();
}
