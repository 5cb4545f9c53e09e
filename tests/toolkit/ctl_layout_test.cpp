// Layout flags to rectangles: anchors, docking, flowing in rows and
// columns, hidden controls and auto-size containers.
#include <vector>

#include "ctl_support.h"
#include "toolkit/controls/layout.h"

namespace {

// One child of a layout case: the rectangle it is made with, its layout bits (zero means
// control_set_layout is not called), its spacing, whether it is hidden before layout, and the
// rectangle expected after the container is resized.
struct Child {
  Rect area;
  uint32_t layout;  // layout bits given with control_set_layout
  int spacing;
  bool shown;
  Rect expected;
};

// A container of width × height with the given margin and flow bits, resized to new_width ×
// new_height once all children exist; the order of making decides which docked child sits nearer
// the edge.
struct LayoutCase {
  const char *name;
  int width, height, margin;
  uint32_t container_flags;     // flow bits of the container
  int new_width, new_height;    // the container is then resized to this
  std::vector<Child> children;  // in the order of making
};

// A dock bit combined with a side; DOCK_FILL takes whatever rectangle is left when its turn comes,
// without using it up.
constexpr uint32_t DOCK_TOP = LAYOUT_DOCK | LAYOUT_TOP;
constexpr uint32_t DOCK_BOTTOM = LAYOUT_DOCK | LAYOUT_BOTTOM;
constexpr uint32_t DOCK_RIGHT = LAYOUT_DOCK | LAYOUT_RIGHT;
constexpr uint32_t DOCK_LEFT = LAYOUT_DOCK | LAYOUT_LEFT;
constexpr uint32_t DOCK_FILL = LAYOUT_DOCK | LAYOUT_FILL;

// Anchor traces: a right anchor keeps the 10-pixel gap to the right edge (200 − 150 − 40), so at
// width 300 x becomes 250; left plus right keeps both gaps and stretches 180 to 280. Rows: after 5
// + 40 + 2 = 47 and 89, a third 40-wide child would pass 95 and wraps to y 5 + 20 + 2 = 27, and
// later rows still advance by 22 though they are shorter.
const std::vector<LayoutCase> &layout_cases() {
  // Docking trace, margin 5 in 200 × 100: top sits at y 5 and leaves 5 + 20 + 2 = 27; bottom ends
  // its spacing above the margin, 95 − 10 − 3 = 82; right gives 195 − 30 − 1 = 164; left leaves 5
  // + 40 + 4 = 49; so fill gets 164 − 49 = 115 by 82 − 27 = 55.
  static const std::vector<LayoutCase> cases = {
      {"right anchor moves with the right edge",
       200,
       100,
       0,
       0,
       300,
       100,
       {{{150, 10, 40, 20}, LAYOUT_RIGHT, 0, true, {250, 10, 40, 20}}}},
      {"left and right anchors stretch",
       200,
       100,
       0,
       0,
       300,
       100,
       {{{10, 10, 180, 20}, LAYOUT_LEFT | LAYOUT_RIGHT, 0, true, {10, 10, 280, 20}}}},
      {"bottom anchor moves, top and bottom stretch",
       200,
       100,
       0,
       0,
       200,
       150,
       {{{10, 70, 40, 20}, LAYOUT_BOTTOM, 0, true, {10, 120, 40, 20}},
        {{60, 10, 40, 80}, LAYOUT_TOP | LAYOUT_BOTTOM, 0, true, {60, 10, 40, 130}}}},
      {"left anchor alone and no bits keep the area",
       200,
       100,
       0,
       0,
       50,
       40,
       {{{30, 40, 50, 20}, LAYOUT_LEFT, 0, true, {30, 40, 50, 20}}, {{5, 6, 7, 8}, 0, 0, true, {5, 6, 7, 8}}}},
      {"docking on every side with margin and spacing",
       200,
       100,
       5,
       0,
       200,
       100,
       {{{0, 0, 1, 20}, DOCK_TOP, 2, true, {5, 5, 190, 20}},
        {{0, 0, 1, 10}, DOCK_BOTTOM, 3, true, {5, 82, 190, 10}},
        {{0, 0, 30, 1}, DOCK_RIGHT, 1, true, {164, 27, 30, 55}},
        {{0, 0, 40, 1}, DOCK_LEFT, 4, true, {5, 27, 40, 55}},
        {{0, 0, 1, 1}, DOCK_FILL, 0, true, {49, 27, 115, 55}}}},
      {"two docked left: the first made at the edge",
       200,
       100,
       0,
       0,
       200,
       100,
       {{{0, 0, 30, 1}, DOCK_LEFT, 5, true, {0, 0, 30, 100}}, {{0, 0, 20, 1}, DOCK_LEFT, 0, true, {35, 0, 20, 100}}}},
      {"fill keeps the remaining rectangle",
       200,
       100,
       0,
       0,
       200,
       100,
       {{{0, 0, 1, 1}, DOCK_FILL, 0, true, {0, 0, 200, 100}}, {{0, 0, 50, 1}, DOCK_LEFT, 0, true, {0, 0, 50, 100}}}},
      {"rows wrap; the row height never drops",
       100,
       100,
       5,
       LAYOUT_FLOW_ROWS,
       100,
       100,
       {{{0, 0, 40, 10}, 0, 2, true, {5, 5, 40, 10}},
        {{0, 0, 40, 20}, 0, 2, true, {47, 5, 40, 20}},
        {{0, 0, 40, 5}, 0, 2, true, {5, 27, 40, 5}},
        {{0, 0, 100, 10}, 0, 0, true, {5, 49, 100, 10}},
        {{0, 0, 10, 10}, 0, 0, true, {5, 71, 10, 10}}}},
      {"columns wrap at the height",
       100,
       60,
       0,
       LAYOUT_FLOW_COLUMNS,
       100,
       60,
       {{{0, 0, 20, 25}, 0, 0, true, {0, 0, 20, 25}},
        {{0, 0, 30, 25}, 0, 0, true, {0, 25, 30, 25}},
        {{0, 0, 10, 25}, 0, 0, true, {30, 0, 10, 25}}}},
      {"a hidden control is skipped and keeps its area",
       100,
       100,
       0,
       LAYOUT_FLOW_ROWS,
       100,
       100,
       {{{0, 0, 40, 10}, 0, 0, true, {0, 0, 40, 10}},
        {{77, 77, 40, 10}, 0, 0, false, {77, 77, 40, 10}},
        {{0, 0, 40, 10}, 0, 0, true, {40, 0, 40, 10}}}},
      {"flowing ignores the children's own bits",
       100,
       100,
       0,
       LAYOUT_FLOW_ROWS,
       100,
       100,
       {{{9, 9, 30, 10}, DOCK_RIGHT, 0, true, {0, 0, 30, 10}},
        {{9, 9, 30, 10}, LAYOUT_RIGHT, 0, true, {30, 0, 30, 10}}}},
  };
  // Columns: 25 + 25 fills 50 of 60, the third would end at 75, so it starts a new column at x 30,
  // the width of the widest child in the first column.
  return cases;
}

// Fixture with the display-less window from ctl_support.h.
class CtlLayout : public CtlWindowTest {};

TEST_F(CtlLayout, FlagsGiveRectangles) {
  window->w = 400;
  window->h = 300;
  // Each case builds a fresh container in the same window and frees it at the end, so cases do not
  // see each other's controls.
  for (const LayoutCase &lc : layout_cases()) {
    SCOPED_TRACE(lc.name);
    Control *container = control_new(window, 0, 0, lc.width, lc.height);
    ASSERT_NE(container, nullptr);
    container->margin = lc.margin;
    container->flags |= lc.container_flags;
    std::vector<Control *> made;
    for (const Child &ch : lc.children) {
      Control *c = control_new_child(container, ch.area.x, ch.area.y, ch.area.w, ch.area.h);
      ASSERT_NE(c, nullptr);
      c->spacing = ch.spacing;
      // The given area must survive unchanged: flowing skips hidden children, so the next shown
      // child takes x 40 right after the first.
      if (!ch.shown) {
        control_hide(c);
        control_move(c, ch.area);  // a hidden control only stores it
      }
      made.push_back(c);
    }
    // Set before the resize, since control_set_layout records the child's distances to the
    // container's edges, which anchors then keep.
    for (size_t i = 0; i < made.size(); i++)
      if (lc.children[i].layout) control_set_layout(made[i], lc.children[i].layout);
    control_resize(container, Rect{0, 0, lc.new_width, lc.new_height});
    for (size_t i = 0; i < made.size(); i++) {
      SCOPED_TRACE(i);
      const Rect &e = lc.children[i].expected;
      EXPECT_RECT(area_of(made[i]), e.x, e.y, e.w, e.h);
    }
    // A second pass starts from the placed positions and changes nothing.
    window_layout(window, 1);
    for (size_t i = 0; i < made.size(); i++) {
      const Rect &e = lc.children[i].expected;
      EXPECT_RECT(area_of(made[i]), e.x, e.y, e.w, e.h);
    }
    // Freeing the container frees its children with it.
    control_free(container);
  }
}

// Counts resized handler calls; each test resets it after setup, because making controls may
// already run the handler.
int resized_calls = 0;
void count_resized(Control *) { resized_calls++; }

TEST_F(CtlLayout, AutoSizeContainerFollowsItsChildren) {
  // A width and height of −1 make the control auto-size, as the next check confirms.
  Control *box = control_new(window, 10, 10, -1, -1);
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->flags & CONTROL_AUTO_SIZE);
  box->margin = 3;
  control_on_resized(box, count_resized);
  resized_calls = 0;
  // The children reach x 10 + 30 = 40 and 50 + 20 = 70, y 10 + 20 = 30 and 5 + 40 = 45.
  control_new_child(box, 10, 10, 30, 20);
  Control *second = control_new_child(box, 50, 5, 20, 40);
  // Extent of the children (70 x 45) plus the margin on both sides.
  EXPECT_RECT(area_of(box), 10, 10, 76, 51);
  EXPECT_EQ(box->natural.w, 76);
  EXPECT_EQ(box->natural.h, 51);
  // The box changed size at least once while its children were added.
  EXPECT_GE(resized_calls, 1);

  // A child's spacing counts after it; a hidden child still counts.
  second->spacing = 4;
  control_hide(second);
  // (70 + 4) + 2 × 3 = 80 and (45 + 4) + 6 = 55.
  EXPECT_RECT(area_of(box), 10, 10, 80, 55);
}

TEST_F(CtlLayout, SetSizeRunsResizedOnlyOnChange) {
  Control *c = control_new(window, 0, 0, 10, 10);
  control_on_resized(c, count_resized);
  resized_calls = 0;
  // The same size as before runs no handler.
  control_set_size(c, 10, 10);
  EXPECT_EQ(resized_calls, 0);
  control_set_size(c, 11, 10);
  EXPECT_EQ(resized_calls, 1);
  EXPECT_EQ(c->width, 11);
}

// A resized handler that moves its own children: no nested pass runs, and
// the regions rebuilt at the end of the pass follow the moved child.
Control *moved_child = nullptr;
int nested_passes_seen = 0;
void place_child(Control *c) {
  // Counts calls made while the window's layout flag is set, that is, from inside the pass.
  if (c->window->state & WINDOW_STATE_LAYOUT) nested_passes_seen++;
  // Only x matters; the test still expects the child to be 10 × 10 afterwards.
  control_move(moved_child, Rect{c->width - 10, 0, 0, 0});
}

TEST_F(CtlLayout, OwnLayoutRunsResizedAfterEachPass) {
  // Marked shown so that regions are built; for an unshown window every region holds no points.
  window->state |= WINDOW_STATE_SHOWN;
  Control *box = control_new(window, 0, 0, 50, 50);
  moved_child = control_new_child(box, 0, 0, 10, 10);
  // With its own layout the box's children are not placed by the pass; only the handler moves
  // them.
  box->flags |= CONTROL_OWN_LAYOUT;
  control_set_layout(moved_child, DOCK_FILL);  // ignored: the box places it
  control_on_resized(box, place_child);
  nested_passes_seen = 0;
  control_resize(box, Rect{0, 0, 80, 50});
  EXPECT_GE(nested_passes_seen, 1);
  // 80 − 10 = 70; abs_x and the region show both were rebuilt after the handler ran.
  EXPECT_RECT(area_of(moved_child), 70, 0, 10, 10);
  EXPECT_EQ(moved_child->abs_x, 70);
  EXPECT_TRUE(region_contains_point(75, 5, moved_child->region));
  EXPECT_FALSE(region_contains_point(5, 5, moved_child->region));
}

TEST_F(CtlLayout, NoPassWhileOneRuns) {
  window->state |= WINDOW_STATE_SHOWN;
  Control *c = control_new(window, 0, 0, 10, 10);
  Region *before = window->visible_region;
  // Pretends a pass is running: window_layout must then return without doing anything.
  window->state |= WINDOW_STATE_LAYOUT;
  c->x = 50;
  window_layout(window, 1);
  EXPECT_EQ(window->visible_region, before);  // not even the regions
  EXPECT_EQ(c->abs_x, 0);
  window->state &= ~WINDOW_STATE_LAYOUT;
  window_layout(window, 0);
  // Once the flag is cleared, a pass with argument 0 picks up the changed x.
  EXPECT_EQ(c->abs_x, 50);
}

}  // namespace

namespace {

// A docked, flowing, auto-size strip grows to hold its wrapped rows, and
// the controls docked after it move down by as much.
TEST_F(CtlLayout, DockedFlowingStripFitsItsWrappedRows) {
  // The window is 200 wide, as set up by the fixture.
  Control *strip = control_new(window, 0, 0, 10, 10);
  control_set_layout(strip, DOCK_TOP | LAYOUT_FLOW_ROWS);
  strip->flags |= CONTROL_AUTO_SIZE;
  Control *c[3];
  for (Control *&x : c) x = control_new_child(strip, 0, 0, 80, 10);
  Control *below = control_new(window, 0, 0, 10, 15);
  control_set_layout(below, DOCK_TOP);
  window_layout(window, 1);
  // Two 80-wide children fit in one 200-wide row (160), the third wraps to y 10, so the auto-size
  // strip is 20 high and below starts at 20.
  EXPECT_RECT(area_of(strip), 0, 0, 200, 20);
  EXPECT_RECT(area_of(c[2]), 0, 10, 80, 10);
  EXPECT_RECT(area_of(below), 0, 20, 200, 15);

  // Narrower: three rows; the strip fits them within the same pass.
  window->w = 150;
  // At 150, 80 + 80 = 160 no longer fits: one child per row, three rows of 10.
  window_layout(window, 1);
  EXPECT_RECT(area_of(c[1]), 0, 10, 80, 10);
  EXPECT_RECT(area_of(c[2]), 0, 20, 80, 10);
  EXPECT_RECT(area_of(strip), 0, 0, 150, 30);
  EXPECT_RECT(area_of(below), 0, 30, 150, 15);
}

}  // namespace
