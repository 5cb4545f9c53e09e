// The toolkit list box without a display: string arrays, the bar ranges
// from size and items, selection clamping, keys, presses and drags above
// and below the rows, bar-driven scrolling, and resizing by anchors. The
// font is an in-memory bitmap font: 16 pixels (rows 17 high), 8 pixels
// per character.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctl_support.h"
#include "gfx_font_support.h"
#include "toolkit/controls/listbox.h"
#include "toolkit/controls/scrollbar.h"
#include "toolkit/core/event.h"
#include "toolkit/core/string_array.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace {

int actions_ = 0;
void count_action(Control *) { actions_++; }

std::vector<std::string> numbered(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; i++) out.push_back("Item " + std::to_string(100 + i));  // 8 characters: 64 pixels
  return out;
}

// A NULL-terminated view of strings.
struct Items {
  std::vector<std::string> text;
  std::vector<const char *> ptrs;
  explicit Items(std::vector<std::string> t) : text(std::move(t)) {
    for (auto &s : text) ptrs.push_back(s.c_str());
    ptrs.push_back(nullptr);
  }
  const char *const *get() const { return ptrs.data(); }
};

TEST(StringArray, CountCopyFree) {
  Items items({"one", "two", ""});
  EXPECT_EQ(string_array_count(items.get()), 3);
  EXPECT_EQ(string_array_count(nullptr), 0);
  char **copy = string_array_copy(items.get());
  ASSERT_NE(copy, nullptr);
  for (int i = 0; i < 3; i++) {
    EXPECT_NE(copy[i], items.ptrs[i]);
    EXPECT_STREQ(copy[i], items.ptrs[i]);
  }
  EXPECT_EQ(copy[3], nullptr);
  string_array_free(copy);
  EXPECT_EQ(string_array_copy(nullptr), nullptr);
  string_array_free(nullptr);
  const char *empty[] = {nullptr};
  char **none = string_array_copy(empty);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none[0], nullptr);
  string_array_free(none);
}

class ListboxTest : public CtlWindowTest {
 protected:
  Font *font = nullptr;
  void SetUp() override {
    CtlWindowTest::SetUp();
    window->w = 600;
    window->h = 500;
    MemoryFont::install();
    font = font_find(app, "memfont", 0, 16);
    ASSERT_NE(font, nullptr);
    actions_ = 0;
  }
  void TearDown() override {
    CtlWindowTest::TearDown();  // the App releases the font with its font cache
    MemoryFont::remove();
  }
  // A 200 x 150 list box: inner 184 x 134, 7 whole rows.
  Control *make(const Items &items, int w = 200, int h = 150) {
    Control *c = listbox_new(window, 10, 10, w, h, items.get(), count_action);
    c->font = font;
    listbox_on_resized(c);
    return c;
  }
  static Listbox *lb(Control *c) { return listbox_of(c); }
  static int bar_max(Control *bar) { return static_cast<Scrollbar *>(bar->data)->maximum; }
  static int bar_page(Control *bar) { return static_cast<Scrollbar *>(bar->data)->page; }
};

TEST_F(ListboxTest, BarRangesFollowSizeAndItems) {
  Items items(numbered(20));
  Control *c = make(items);
  Listbox *l = lb(c);
  EXPECT_EQ(listbox_of(l->inner), l);
  EXPECT_EQ(listbox_row_height(l), 17);
  EXPECT_EQ(l->count, 20);
  EXPECT_EQ(l->rows, 7);  // (150 - 24) / 17
  EXPECT_EQ(l->max_first, 13);
  EXPECT_EQ(bar_max(l->vbar), 13);
  EXPECT_EQ(bar_page(l->vbar), 7);
  EXPECT_EQ(l->view_width, 176);
  EXPECT_EQ(l->max_offset, 0);
  EXPECT_EQ(l->inner->width, 184);
  EXPECT_EQ(l->inner->height, 134);
  EXPECT_EQ(l->vbar->x, 184);
  EXPECT_EQ(l->hbar->y, 134);

  // A 30-character item is 240 pixels: 64 more than the view.
  std::vector<std::string> wide = numbered(3);
  wide.push_back(std::string(30, 'W'));
  Items long_items(wide);
  listbox_set_items(c, long_items.get());
  EXPECT_EQ(l->max_offset, 64);
  EXPECT_EQ(bar_max(l->hbar), 64);
  EXPECT_EQ(bar_page(l->hbar), 176);
  EXPECT_EQ(l->max_first, 0);

  // Resized by its anchors: the bars and the rows follow.
  control_resize(c, Rect{0, 0, 300, 250});
  EXPECT_EQ(l->inner->width, 284);
  EXPECT_EQ(l->inner->height, 234);
  EXPECT_EQ(l->vbar->x, 284);
  EXPECT_EQ(l->vbar->height, 234);
  EXPECT_EQ(l->hbar->width, 284);
  EXPECT_EQ(l->rows, 13);
  EXPECT_EQ(l->view_width, 276);
  EXPECT_EQ(l->max_offset, 0);
}

TEST_F(ListboxTest, SelectionIsClampedToTheItems) {
  Items items(numbered(20));
  Control *c = make(items);
  listbox_select(c, 15);
  EXPECT_EQ(listbox_selection(c), 15);
  Items fewer(numbered(5));
  listbox_set_items(c, fewer.get());
  EXPECT_EQ(listbox_selection(c), 4);
  listbox_select(c, 100);
  EXPECT_EQ(listbox_selection(c), 4);
  listbox_select(c, -7);
  EXPECT_EQ(listbox_selection(c), -1);
  EXPECT_EQ(control_value(c), -1);
  listbox_select(c, 2);
  listbox_set_items(c, nullptr);
  EXPECT_EQ(listbox_selection(c), -1);
  EXPECT_EQ(lb(c)->count, 0);
  EXPECT_EQ(bar_max(lb(c)->vbar), 0);
  EXPECT_EQ(bar_max(lb(c)->hbar), 0);
  EXPECT_EQ(actions_, 0);
  // The caller's array is not kept: the list box holds its own copy.
  listbox_set_items(c, items.get());
  items.text[0] = "changed";
  EXPECT_STREQ(lb(c)->items[0], "Item 100");
  listbox_reset(c);
  EXPECT_EQ(listbox_selection(c), -1);
  EXPECT_EQ(lb(c)->first, 0);
}

TEST_F(ListboxTest, VerticalKeysMoveTheSelectionIntoView) {
  struct Case {
    int sel, first, key;
    int want_sel, want_first, actions, passed;
  } cases[] = {
      {0, 0, KEY_DOWN, 1, 0, 1, 0},
      {6, 0, KEY_DOWN, 7, 1, 1, 0},  // below the last row: scrolls one
      {0, 0, KEY_UP, 0, 0, 0, 0},    // already at the top: nothing
      {3, 0, KEY_PAGE_DOWN, 10, 4, 1, 0},
      {17, 13, KEY_PAGE_DOWN, 19, 13, 1, 0},
      {2, 0, KEY_PAGE_UP, 0, 0, 1, 0},
      {10, 5, KEY_UP, 9, 5, 1, 0},
      {5, 5, KEY_UP, 4, 4, 1, 0},
      {-1, 0, KEY_DOWN, 0, 0, 1, 0},
      {4, 0, KEY_DOWN | KEY_SHIFT, 5, 0, 1, 0},  // modifiers are ignored
      {4, 0, KEY_TAB, 4, 0, 0, 1},
      {4, 0, 'a', 4, 0, 0, 1},
  };
  for (const Case &k : cases) {
    Items items(numbered(20));
    Control *c = make(items);
    lb(c)->first = k.first;
    scrollbar_set(lb(c)->vbar, k.first, lb(c)->max_first, lb(c)->rows);
    c->value = k.sel;
    actions_ = 0;
    window->pass_on = 0;
    listbox_on_key(c, k.key);
    std::string label = std::to_string(k.sel) + "/" + std::to_string(k.first) + " key " + std::to_string(k.key);
    EXPECT_EQ(listbox_selection(c), k.want_sel) << label;
    EXPECT_EQ(lb(c)->first, k.want_first) << label;
    EXPECT_EQ(control_value(lb(c)->vbar), k.want_first) << label;
    EXPECT_EQ(actions_, k.actions) << label;
    EXPECT_EQ(window->pass_on, k.passed) << label;
    control_free(c);
  }
}

TEST_F(ListboxTest, EmptyAndDisabledLists) {
  Control *c = listbox_new(window, 10, 10, 200, 150, nullptr, count_action);
  c->font = font;
  EXPECT_EQ(listbox_selection(c), -1);
  listbox_on_key(c, KEY_DOWN);
  listbox_on_key(c, KEY_UP);
  EXPECT_EQ(listbox_selection(c), -1);
  EXPECT_EQ(actions_, 2);  // the action still runs

  Items items(numbered(20));
  listbox_set_items(c, items.get());
  listbox_select(c, 3);
  control_disable(c);
  actions_ = 0;
  window->pass_on = 0;
  listbox_on_key(c, KEY_DOWN);
  listbox_on_down(lb(c)->inner, MOUSE_LEFT, 20, 60);
  listbox_on_up(lb(c)->inner, 0, 20, 60);
  EXPECT_EQ(listbox_selection(c), 3);
  EXPECT_EQ(actions_, 0);
  EXPECT_EQ(window->pass_on, 0);
}

TEST_F(ListboxTest, HorizontalKeysScrollByPixels) {
  std::vector<std::string> wide = numbered(3);
  wide.push_back(std::string(30, 'W'));  // max_offset 64
  Items items(wide);
  Control *c = make(items);
  control_disable(c);  // horizontal keys work on a disabled list too
  struct Step {
    int key, offset;
  } steps[] = {
      {KEY_RIGHT, 5}, {KEY_RIGHT | KEY_CTRL, 10}, {KEY_END, 64}, {KEY_RIGHT, 64}, {KEY_LEFT, 59}, {KEY_HOME, 0},
      {KEY_LEFT, 0}};
  for (const Step &s : steps) {
    listbox_on_key(c, s.key);
    EXPECT_EQ(lb(c)->offset, s.offset) << s.key;
    EXPECT_EQ(control_value(lb(c)->hbar), s.offset) << s.key;
  }
  EXPECT_EQ(actions_, 0);
}

TEST_F(ListboxTest, PressesSelectRowsAndReleasesRunTheAction) {
  Items items(numbered(5));
  Control *c = make(items);
  Control *inner = lb(c)->inner;
  // Rows start 4 pixels down, 17 high; row = first + (y - 3) / 17.
  listbox_on_down(inner, MOUSE_LEFT, 20, 3 + 17 * 2 + 5);
  EXPECT_EQ(listbox_selection(c), 2);
  EXPECT_TRUE(control_has_focus(c));
  EXPECT_EQ(actions_, 0);
  listbox_on_up(inner, 0, 20, 40);
  EXPECT_EQ(actions_, 1);
  // A release without a press on the rows does nothing.
  listbox_on_up(inner, 0, 20, 40);
  listbox_on_drag(inner, MOUSE_LEFT, 20, 10);
  EXPECT_EQ(actions_, 1);
  EXPECT_EQ(listbox_selection(c), 2);
  // Below the last item while the whole list fits: cleared, action anyway.
  listbox_on_down(inner, MOUSE_LEFT, 20, 3 + 17 * 6);
  EXPECT_EQ(listbox_selection(c), -1);
  listbox_on_up(inner, 0, 300, 300);
  EXPECT_EQ(actions_, 2);
  // Above the first row at the top: cleared too; y 2 counts as above.
  listbox_on_down(inner, MOUSE_LEFT, 20, 10);
  EXPECT_EQ(listbox_selection(c), 0);
  listbox_on_drag(inner, MOUSE_LEFT, 20, 2);
  EXPECT_EQ(listbox_selection(c), -1);
  listbox_on_up(inner, 0, 20, 2);
}

TEST_F(ListboxTest, DragsBeyondTheRowsScrollOneRowPerMotion) {
  Items items(numbered(20));
  Control *c = make(items);
  Control *inner = lb(c)->inner;
  listbox_on_down(inner, MOUSE_LEFT, 20, 10);
  EXPECT_EQ(listbox_selection(c), 0);
  struct Step {
    int y, sel, first;
  } steps[] = {
      {200, 7, 1},  {200, 8, 2}, {300, 9, 3},  // below: one row per motion
      {60, 6, 3},                              // back on the rows
      {-10, 2, 2},  {-40, 1, 1}, {0, 0, 0},    // above: one row per motion
      {-10, -1, 0},                            // at the top: cleared
  };
  for (const Step &s : steps) {
    listbox_on_drag(inner, MOUSE_LEFT, 20, s.y);
    EXPECT_EQ(listbox_selection(c), s.sel) << s.y;
    EXPECT_EQ(lb(c)->first, s.first) << s.y;
    EXPECT_EQ(control_value(lb(c)->vbar), s.first) << s.y;
  }
  listbox_on_up(inner, 0, 20, -10);
  EXPECT_EQ(actions_, 1);
}

TEST_F(ListboxTest, BarsScrollTheRows) {
  std::vector<std::string> wide = numbered(20);
  wide.push_back(std::string(30, 'W'));
  Items items(wide);
  Control *c = make(items);
  scrollbar_move_to(lb(c)->vbar, 5);
  EXPECT_EQ(lb(c)->first, 5);
  scrollbar_on_special_key(lb(c)->vbar, KEY_PAGE_DOWN);
  EXPECT_EQ(lb(c)->first, 12);
  scrollbar_on_special_key(lb(c)->hbar, KEY_RIGHT);
  EXPECT_EQ(lb(c)->offset, 1);
  EXPECT_EQ(actions_, 0);  // scrolling is no selection
}

// The inner control drawn into an image of its size.
std::vector<std::string> draw_probes(Control *inner, const std::vector<Point> &points) {
  Image *image = image_new(inner->width, inner->height, 32);
  Graphics *gc = gc_on_image(image);
  gc_set_colour(gc, colour_rgb(255, 255, 255));
  gc->fill(gc, 0, 0, inner->width, inner->height);
  listbox_redraw(inner, gc);
  gc_free(gc);
  std::vector<std::string> out;
  for (Point p : points) {
    Colour c = image->rows32[p.y][p.x];
    out.push_back(std::to_string(colour_red(c)) + "," + std::to_string(colour_green(c)) + "," +
                  std::to_string(colour_blue(c)));
  }
  image_free(image);
  return out;
}

TEST_F(ListboxTest, DrawsTheSelectionInvertedAndTheFocusBorder) {
  Items items(numbered(20));
  Control *c = make(items);
  Control *inner = lb(c)->inner;  // 184 x 134; rows 17 high from y 4
  listbox_select(c, 1);
  std::vector<Point> points = {{170, 10}, {170, 25}, {0, 50}, {1, 50},  {2, 50},
                               {183, 50}, {182, 50}, {50, 0}, {50, 133}};
  using V = std::vector<std::string>;
  const char *black = "0,0,0", *white = "255,255,255", *grey = "128,128,128";
  // Without the focus: a sunken frame two pixels wide.
  EXPECT_EQ(draw_probes(inner, points), (V{white, black, grey, grey, white, white, white, grey, white}));
  // With it: a black line on the top and left edges, then a one-pixel frame.
  control_set_focus(c);
  EXPECT_EQ(draw_probes(inner, points), (V{white, black, black, grey, white, white, white, black, white}));
  // Disabled: the selection is drawn in grey.
  control_disable(c);
  EXPECT_EQ(draw_probes(inner, points)[1], grey);
  // Scrolled down by two rows, the selection is out of view.
  control_enable(c);
  lb(c)->first = 2;
  EXPECT_EQ(draw_probes(inner, points)[1], white);
}

}  // namespace
