// Pop-up menu geometry and the choice control without a display: item
// heights, the menu's placement, item boxes and hit tests (never reading
// past the item array), and a choice whose value lies outside its list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ctl_support.h"
#include "toolkit/controls/choice.h"
#include "toolkit/controls/popup.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace {

std::string str(Rect r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

const char *const ITEMS[] = {"A", "-", "B", "C", nullptr};

TEST(PopupGeometry, ItemHeightsAndPlacement) {
  EXPECT_EQ(popup_item_height("Alpha", 16), 17);
  EXPECT_EQ(popup_item_height("-", 16), 6);
  EXPECT_EQ(popup_item_height("--", 16), 17);  // only a single minus sign is a separator
  EXPECT_EQ(popup_item_height("-x", 16), 17);
  EXPECT_EQ(popup_count(ITEMS), 4);
  EXPECT_EQ(popup_count(nullptr), 0);

  struct Case {
    int widest, total, current, s, x, y;
    const char *area;
  } cases[] = {
      // The current item's text is centred on (x, y): every item before it
      // counts s + 1 high.
      {50, 57, 0, 16, 100, 200, "71,188,58,65"},
      {50, 57, 2, 16, 100, 200, "71,154,58,65"},
      {51, 57, 0, 15, 100, 200, "71,189,59,65"},   // halves truncate
      {50, 57, -1, 16, 100, 200, "71,205,58,65"},  // no current item: just below y
  };
  for (const Case &c : cases)
    EXPECT_EQ(str(popup_area(c.widest, c.total, c.current, c.s, c.x, c.y)), c.area) << c.current;
}

TEST(PopupGeometry, ItemBoxesAndHits) {
  Rect area{71, 188, 58, 65};  // four items, s = 16: 17 + 6 + 17 + 17 = 57 high
  struct Box {
    int index;
    const char *box;
  } boxes[] = {{0, "74,191,52,19"}, {1, "74,208,52,8"}, {2, "74,214,52,19"}, {3, "74,231,52,19"},
               {4, "0,0,0,0"},      {9, "0,0,0,0"},     {-1, "0,0,0,0"}};
  for (const Box &b : boxes) EXPECT_EQ(str(popup_measure(ITEMS, area, b.index, 16)), b.box) << b.index;
  EXPECT_EQ(str(popup_measure(nullptr, area, 0, 16)), "0,0,0,0");

  struct Hit {
    int x, y, index;
  } hits[] = {
      {100, 192, 0},  {100, 208, 0},  {100, 209, 1}, {100, 214, 1},  {100, 215, 2},
      {100, 248, 3},  {100, 249, -1},  // below the last item, still inside the margin
      {100, 191, -1},                  // in the top margin
      {74, 200, -1},  {75, 200, 0},   {124, 200, 0}, {125, 200, -1}, {100, 400, -1},
  };
  for (const Hit &h : hits) EXPECT_EQ(popup_hit(ITEMS, area, h.x, h.y, 16), h.index) << h.x << "," << h.y;
  EXPECT_EQ(popup_hit(nullptr, area, 100, 200, 16), -1);
}

// Without a display, as the unit tests run: with one, a press on a choice
// would really open its menu and wait for input. The caller's DISPLAY is
// put back afterwards for the tests that follow in this process.
class ChoiceTest : public CtlWindowTest {
 protected:
  std::string display;
  bool had_display = false;
  void SetUp() override {
    if (const char *d = getenv("DISPLAY")) {
      had_display = true;
      display = d;
    }
    unsetenv("DISPLAY");
    CtlWindowTest::SetUp();
  }
  void TearDown() override {
    CtlWindowTest::TearDown();
    if (had_display) setenv("DISPLAY", display.c_str(), 1);
  }
};

int actions_ = 0;
void count_action(Control *) { actions_++; }

// Dark pixels in the text part of a choice drawn into an image.
int ink(Control *choice) {
  Image *image = image_new(choice->width, choice->height, 32);
  Graphics *gc = gc_on_image(image);
  gc_set_colour(gc, colour_face());
  gc->fill(gc, 0, 0, choice->width, choice->height);
  choice_redraw(choice, gc);
  gc_free(gc);
  int dark = 0;
  for (int y = 4; y < choice->height - 4; y++)
    for (int x = 4; x < choice->width - 20; x++)
      if (colour_red(image->rows32[y][x]) < 100) dark++;
  image_free(image);
  return dark;
}

TEST_F(ChoiceTest, ShowsItsValueAndNothingOutsideTheList) {
  const char *const items[] = {"Video CD", "MP3", "AVI", nullptr};
  Control *choice = choice_new(window, 10, 10, 150, 24, items, count_action);
  ASSERT_NE(choice, nullptr);
  Font *font = font_find(app, "serif", 0, 14);
  ASSERT_NE(font, nullptr);
  choice->font = font;
  EXPECT_EQ(control_value(choice), 0);
  EXPECT_EQ(choice->data, static_cast<const void *>(items));
  EXPECT_GT(ink(choice), 20);
  for (int value : {3, 7, -1, -100}) {
    control_set_value(choice, value);
    EXPECT_EQ(ink(choice), 0) << value;
  }
  control_set_value(choice, 2);
  EXPECT_GT(ink(choice), 20);
  EXPECT_EQ(actions_, 0);  // setting the value runs no action
  control_free(choice);
  font_release(font);
}

TEST_F(ChoiceTest, NoMenuWithoutANativeWindow) {
  // The record-only window has no native window, so no pop-up can open: the
  // press returns at once instead of waiting for a menu that never closes.
  const char *const items[] = {"One", "Two", nullptr};
  const char *const none[] = {nullptr};
  EXPECT_EQ(popup_menu(window, nullptr, nullptr, 0, 1, 50, 50), -1);  // nothing to choose from
  EXPECT_EQ(popup_menu(window, nullptr, none, 0, 1, 50, 50), -1);
  ASSERT_EQ(app->gui, 0);
  Control *choice = choice_new(window, 10, 10, 150, 24, items, count_action);
  actions_ = 0;
  choice_on_down(choice, 1, 5, 5);
  EXPECT_EQ(control_value(choice), 0);
  EXPECT_EQ(actions_, 0);
  EXPECT_EQ(popup_menu(window, nullptr, items, 0, 1, 50, 50), -1);
}

}  // namespace
