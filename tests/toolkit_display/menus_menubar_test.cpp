// The menu bar on a real X display, driven by real input through xdotool:
// a click opens a pull-down that stays open, a second click chooses an
// item; press, drag and release chooses too; a click away closes without a
// choice; submenus open beside their item; Ctrl shortcuts fire from the
// keyboard; the boxes leave the window as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/toolkit_display.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/entry.h"
#include "toolkit/controls/label.h"
#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/dialogs/menubar.h"
#include "toolkit/drawing/graphics.h"

namespace {

std::vector<std::string> fired_;
void note(Menuitem *item) { fired_.push_back(item->label); }
// Deletes the bar the item belongs to, from inside the menu loop's handler.
void delete_bar(Menuitem *item) {
  fired_.push_back(item->label);
  menubar_delete(item->menu->menubar);
}

// The colour (0xRRGGBB) at a screen point of a root-window dump made by
// xwd; -1 when the file cannot be read. The dump's header is big-endian;
// its pixels follow the header, the window name and the colour table.
long xwd_pixel(const std::string &path, int x, int y) {
  std::ifstream in(path, std::ios::binary);
  std::string d((std::istreambuf_iterator<char>(in)), {});
  auto field = [&](int i) -> uint32_t {
    if (d.size() < size_t(4 * i + 4)) return 0;
    const unsigned char *b = reinterpret_cast<const unsigned char *>(d.data()) + 4 * i;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
  };
  uint32_t header = field(0), byte_order = field(7), bpp = field(11), line = field(12), ncolors = field(19);
  if (bpp != 32 || header == 0) return -1;
  size_t at = header + size_t(ncolors) * 12 + size_t(y) * line + size_t(x) * 4;
  if (at + 4 > d.size()) return -1;
  const unsigned char *p = reinterpret_cast<const unsigned char *>(d.data()) + at;
  uint32_t v = byte_order == 0 ? (p[0] | p[1] << 8 | p[2] << 16) : (p[3] | p[2] << 8 | p[1] << 16);
  return long(v & 0xFFFFFF);
}

constexpr long LABEL_BLUE = 0x285AA0;  // the window's background under the boxes
constexpr long HIGHLIGHT = 0xC1D2EE;   // an item under the pointer

// Input for a menu loop, which holds the test's thread: each step waits
// until the screen shows what the steps before it must lead to, then sends
// its input. The platform keeps only the last of several queued pointer
// moves, as Windows does, so moves sent faster than a busy loop reads them
// would merge, and a box that a move in between opens would never open.
struct Watch {
  int x, y;  // a screen point
  std::function<bool(long)> shows;
};
struct ScreenStep {
  std::vector<Watch> waits;  // all must hold before the input is sent
  std::string input;         // xdotool arguments; none: the step only waits
  std::string keep;          // where the screen dump that met the waits stays, if anywhere
};

class ScreenScript {
 public:
  explicit ScreenScript(std::vector<ScreenStep> steps) : steps_(std::move(steps)), thread_([this] { run(); }) {}
  ~ScreenScript() { thread_.join(); }
  bool ended() const { return ended_; }
  // After ended(): the first step whose picture never came, or "".
  const std::string &failure() const { return failure_; }

 private:
  void run() {
    const std::string dump = "/tmp/menubar-script-" + std::to_string(getpid()) + ".xwd";
    for (size_t i = 0; i < steps_.size() && failure_.empty(); i++) {
      const ScreenStep &step = steps_[i];
      bool met = step.waits.empty();
      for (int tries = 0; !met && tries < 400; tries++) {  // about 20 s at the most
        if (system(("xwd -root -silent -out " + dump + " >/dev/null 2>&1").c_str()) != 0) continue;
        met = true;
        for (const Watch &w : step.waits) met = met && w.shows(xwd_pixel(dump, w.x, w.y));
        if (!met) usleep(50000);
      }
      if (!met) {
        failure_ = "step " + std::to_string(i) + " (" + step.input + ") never saw its picture";
        // A key closes an open menu, so that the test's thread comes back.
        (void)system("xdotool key Escape >/dev/null 2>&1");
        break;
      }
      if (!step.keep.empty()) rename(dump.c_str(), step.keep.c_str());
      if (step.input.empty()) continue;
      if (system(("xdotool " + step.input + " >/dev/null 2>&1").c_str()) != 0) failure_ = "xdotool " + step.input;
    }
    unlink(dump.c_str());
    ended_ = true;
  }
  std::vector<ScreenStep> steps_;
  std::string failure_;
  std::atomic<bool> ended_{false};
  std::thread thread_;  // last: starts once the fields above are made
};

bool inside(Rect r, int x, int y) { return x >= r.x && y >= r.y && x < r.x + r.w && y < r.y + r.h; }
// A point 3 pixels inside a's corners or centre that is not in b.
Point only_in(Rect a, Rect b) {
  const Point tries[] = {{a.x + 3, a.y + a.h - 4},
                         {a.x + a.w - 4, a.y + a.h - 4},
                         {a.x + a.w - 4, a.y + 3},
                         {a.x + 3, a.y + 3},
                         {a.x + a.w / 2, a.y + a.h / 2}};
  for (Point p : tries)
    if (!inside(b, p.x, p.y)) return p;
  return Point{-1, -1};
}
bool is_blue(long c) { return c == LABEL_BLUE; }
bool is_drawn(long c) { return c >= 0 && c != LABEL_BLUE; }
bool is_highlight(long c) { return c == HIGHLIGHT; }

class MenubarDisplay : public ToolkitDisplayTest {
 protected:
  MenubarDisplay() : ToolkitDisplayTest("menubar-display-test", {150, 120, 400, 240, "Menu test", 0x2E0}) {}
  Menubar *bar = nullptr;
  Menu *file = nullptr, *edit = nullptr, *more = nullptr;
  Menuitem *open = nullptr;

  void SetUp() override {
    ToolkitDisplayTest::SetUp();
    if (!ready()) return;
    // A control under where the boxes open, to see that it is put back.
    label_new(window, 0, 0, 400, 240, "", 0);
    window_set_background(window, colour_rgb(40, 90, 160));
    bar = menubar_new(window);
    ASSERT_NE(bar, nullptr);
    file = menu_new(bar, "File");
    open = menu_add_item(file, "Open", 'o', note);
    menu_add_item(file, "-", 0, nullptr);
    menu_add_item(file, "Quit", 'q', note);
    edit = menu_new(bar, "Edit");
    menu_add_item(edit, "Copy", 'c' | KEY_SHIFT, note);
    more = menu_add_submenu(edit, "More");
    menu_add_item(more, "Deep", KEY_F1 + 1, note);
    wake_the_loop();
    fired_.clear();
    window_show(window);
    settle();
  }
  void TearDown() override {
    for (Menu *m : {file, edit})
      if (m) menu_free(m);
    ToolkitDisplayTest::TearDown();
  }
  POINT corner() {
    POINT p{0, 0};
    ClientToScreen(window->platform->hwnd, &p);
    return p;
  }
  std::string at(int x, int y) {
    POINT c = corner();
    return std::to_string(c.x + x) + " " + std::to_string(c.y + y);
  }
  // (A ScreenScript sends the input from a thread of its own: the menu
  // loop holds this one.)
  Point title_centre(int i) {
    Rect r = menubar_title_rect(bar, i);
    return Point{r.x + r.w / 2, r.y + r.h / 2};
  }
  // Centre of item i of menu when its box opens under title t.
  Rect item_rect(Menu *menu, int t, int i) {
    Rect title = menubar_title_rect(bar, t);
    Rect box = menu_box(menu, Point{title.x - 2, title.y + title.h}, Rect{0, 22, window->w, window->h - 22}, nullptr);
    return menu_item_rect(menu, box, i);
  }
  Point item_centre(Menu *menu, int t, int i) {
    Rect r = item_rect(menu, t, i);
    return Point{r.x + 20, r.y + r.h / 2};
  }
  COLORREF pixel(int x, int y) { return pixel_of(window, x, y) & 0xFFFFFF; }
  std::string pt(Point p) { return at(p.x, p.y); }
  // The box of menu when it opens under title t.
  Rect box_under(Menu *menu, int t) {
    Rect title = menubar_title_rect(bar, t);
    return menu_box(menu, Point{title.x - 2, title.y + title.h}, Rect{0, 22, window->w, window->h - 22}, nullptr);
  }
  // A watch on the screen point over the client point p.
  Watch watch(Point p, bool (*shows)(long)) {
    POINT c = corner();
    return Watch{c.x + p.x, c.y + p.y, shows};
  }
  // A point of menu's box under title t: drawn while it is open, the
  // window's blue once it has closed.
  Watch box_open(Menu *menu, int t) { return watch(only_in(box_under(menu, t), Rect{0, 0, 0, 0}), is_drawn); }
  Watch box_closed(Menu *menu, int t) { return watch(only_in(box_under(menu, t), Rect{0, 0, 0, 0}), is_blue); }
  // Item i of menu (its box under title t) under the pointer.
  Watch item_lit(Menu *menu, int t, int i) {
    Rect r = item_rect(menu, t, i);
    return watch(Point{r.x + 5, r.y + r.h / 2}, is_highlight);
  }
  // Steps the loop until the script has ended and its input has been
  // handled; the script's failure, or "".
  std::string play(ScreenScript &script) {
    pump_until([&] { return script.ended() && !fired_.empty(); }, 90000);
    return play_to_end(script);
  }
  // The same for a script that is to fire nothing: its last step waits for
  // the picture its input leads to.
  std::string play_to_end(ScreenScript &script) {
    pump_until([&] { return script.ended(); }, 90000);
    settle();
    return script.failure();
  }
};

}  // namespace

TEST_F(MenubarDisplay, BarSpansTheWindowAndFollowsItsWidth) {
  EXPECT_EQ(window->h, 264);
  EXPECT_EQ(bar->control->width, 400);
  window_resize(window, 0, 0, 520, 264);
  settle();
  EXPECT_EQ(bar->control->width, 520);
  // The bar's grey strip and its bottom line are on the screen.
  EXPECT_EQ(pixel(300, 10), 0xE0E0E0u);
  EXPECT_EQ(pixel(300, 23), 0u);
}

TEST_F(MenubarDisplay, ClickOpensThenAClickChoosesAndTheWindowIsPutBack) {
  Point item = item_centre(file, 0, 2);  // Quit
  COLORREF before = pixel(item.x, item.y);
  // The screen is dumped while the box is open and the pointer on Quit.
  std::string dump = "/tmp/menubar-display-" + std::to_string(getpid()) + ".xwd";
  Rect quit_rect = item_rect(file, 0, 2);
  ScreenScript script({
      {{}, "mousemove " + pt(title_centre(0)) + " click 1", ""},
      {{watch(only_in(box_under(file, 0), Rect{0, 0, 0, 0}), is_drawn)}, "mousemove " + pt(item), ""},
      {{watch(Point{quit_rect.x + 5, quit_rect.y + quit_rect.h / 2}, is_highlight)}, "click 1", dump},
  });
  ASSERT_EQ(play(script), "");
  EXPECT_EQ(fired_, std::vector<std::string>{"Quit"});
  EXPECT_EQ(file->current, 2);
  // While the box was open the item under the pointer was highlighted
  // (193, 210, 238) and the box's grey (224) lay beside its label column.
  POINT c = corner();
  Rect quit = item_rect(file, 0, 2);
  EXPECT_EQ(xwd_pixel(dump, c.x + quit.x + 5, c.y + quit.y + quit.h / 2), 0xC1D2EEL) << "highlight";
  EXPECT_EQ(xwd_pixel(dump, c.x + quit.x + 60, c.y + quit.y - 4), 0xE0E0E0L) << "separator band";
  unlink(dump.c_str());
  settle();
  EXPECT_EQ(pixel(item.x, item.y), before) << "the saved pixels are back";
}

TEST_F(MenubarDisplay, PressDragReleaseChoosesAndAClickAwayChoosesNothing) {
  Point item = item_centre(file, 0, 0);  // Open
  ScreenScript drag({
      {{}, "mousemove " + pt(title_centre(0)) + " mousedown 1", ""},
      {{box_open(file, 0)}, "mousemove " + pt(Point{item.x, item.y - 3}), ""},
      {{item_lit(file, 0, 0)}, "mousemove " + pt(item) + " mouseup 1", ""},
  });
  ASSERT_EQ(play(drag), "");
  EXPECT_EQ(fired_, std::vector<std::string>{"Open"});

  // Opened with a click, closed with a click far from every box: the loop
  // ends (a later click on the window is an ordinary click again). Once
  // the box has gone and the click has been handled, nothing fired.
  fired_.clear();
  ScreenScript away({
      {{}, "mousemove " + pt(title_centre(0)) + " click 1", ""},
      {{box_open(file, 0)}, "mousemove " + at(350, 200) + " click 1", ""},
      {{box_closed(file, 0)}, "", ""},
  });
  EXPECT_EQ(play_to_end(away), "");
  EXPECT_TRUE(fired_.empty());
  // The menu loop is over: the shortcut is served by the key delivery.
  run("mousemove " + at(200, 150) + " key ctrl+o");
  ASSERT_TRUE(pump_until([&] { return !fired_.empty(); }));
  EXPECT_EQ(fired_, std::vector<std::string>{"Open"});
}

TEST_F(MenubarDisplay, AClickOnTheDesktopOrAKeyClosesTheOpenMenu) {
  Control *edit_box = entry_new(window, 40, 170, 200, 24, "");
  ASSERT_NE(edit_box, nullptr);
  control_set_focus(edit_box);
  settle();
  Point item = item_centre(file, 0, 0);  // Open
  // A click on the bare desktop, far from the window, closes the box: the
  // later click where Open was is an ordinary click on the window.
  ScreenScript desktop({
      {{}, "mousemove " + pt(title_centre(0)) + " click 1", ""},
      {{box_open(file, 0)}, "mousemove 1000 740 click 1", ""},
      {{box_closed(file, 0)}, "mousemove " + pt(item) + " click 1", ""},
  });
  EXPECT_EQ(play_to_end(desktop), "");
  EXPECT_TRUE(fired_.empty());
  // A key closes it too, and is not typed into the focused entry as well.
  ScreenScript key({
      {{}, "mousemove " + pt(title_centre(0)) + " click 1", ""},
      {{box_open(file, 0)}, "key x", ""},
      {{box_closed(file, 0)}, "mousemove " + pt(item) + " click 1", ""},
  });
  EXPECT_EQ(play_to_end(key), "");
  EXPECT_TRUE(fired_.empty());
  EXPECT_STREQ(control_text(edit_box), "");
  // The menu loop is over: keys reach the entry again.
  control_set_focus(edit_box);
  run("mousemove " + at(200, 150) + " key y");
  ASSERT_TRUE(pump_until([&] {
    const char *text = control_text(edit_box);
    return text && *text;
  }));
  EXPECT_STREQ(control_text(edit_box), "y");
}

TEST_F(MenubarDisplay, SwitchingTitlesAndASubmenu) {
  // Opened on File, moved over Edit: the Edit box opens; its holder item
  // opens the submenu beside it, whose item is chosen.
  Point holder = item_centre(edit, 1, 1);
  Rect title = menubar_title_rect(bar, 1);
  Rect box = menu_box(edit, Point{title.x - 2, title.y + title.h}, Rect{0, 22, window->w, window->h - 22}, nullptr);
  Rect hr = menu_item_rect(edit, box, 1);
  Rect sub = menu_box(more, Point{box.x + box.w - 2, hr.y - 3}, Rect{0, 22, window->w, window->h - 22}, nullptr);
  Rect deep = menu_item_rect(more, sub, 0);
  Rect file_box = box_under(file, 0);
  Point file_only = only_in(file_box, box), edit_only = only_in(box, file_box), sub_only = only_in(sub, box);
  ScreenScript script({
      {{}, "mousemove " + pt(title_centre(0)) + " click 1", ""},
      {{watch(file_only, is_drawn)}, "mousemove " + pt(title_centre(1)), ""},
      {{watch(edit_only, is_drawn), watch(file_only, is_blue)}, "mousemove " + pt(holder), ""},
      {{watch(sub_only, is_drawn)},
       "mousemove " + pt(Point{box.x + box.w - 4, holder.y}) + " mousemove " +
           pt(Point{deep.x + 20, deep.y + deep.h / 2}),
       ""},
      {{watch(Point{deep.x + 5, deep.y + deep.h / 2}, is_highlight)}, "click 1", ""},
  });
  ASSERT_EQ(play(script), "");
  EXPECT_EQ(fired_, std::vector<std::string>{"Deep"});
}

TEST_F(MenubarDisplay, CtrlShortcutsFire) {
  menuitem_disable(open);
  run("mousemove " + at(200, 150) + " key ctrl+o ctrl+q ctrl+shift+c ctrl+F2 ctrl+shift+q q");
  settle();  // every key has been handled
  EXPECT_EQ(fired_, (std::vector<std::string>{"Quit", "Copy", "Deep"}));
}

TEST_F(MenubarDisplay, AnActionMayDeleteTheBarAndItsMenus) {
  Menuitem *drop = menu_add_item(file, "Drop", 'd', delete_bar);
  ASSERT_NE(drop, nullptr);
  Point item = item_centre(file, 0, 3);
  ScreenScript script({
      {{}, "mousemove " + pt(title_centre(0)) + " click 1", ""},
      {{box_open(file, 0)}, "mousemove " + pt(item), ""},
      {{item_lit(file, 0, 3)}, "click 1", ""},
  });
  ASSERT_EQ(play(script), "");
  ASSERT_EQ(window->menubar, nullptr);
  EXPECT_EQ(fired_, std::vector<std::string>{"Drop"});
  EXPECT_EQ(file->menubar, nullptr);
  // Without the bar, Ctrl keys reach the window as ordinary keys.
  run("mousemove " + at(200, 150) + " key ctrl+q");
  settle();
  EXPECT_EQ(fired_.size(), 1u);
  // The menus outlive the bar and are freed by their owner.
  menu_free(file);
  menu_free(edit);
  file = edit = nullptr;
}
