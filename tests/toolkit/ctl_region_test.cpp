// Visible regions of overlapping controls, checked pixel by pixel against a
// brute-force reading of the rule: a control sees a pixel when the pixel
// lies inside it and all its ancestors (all shown), outside every opaque
// shown control in front of it or of one of its ancestors, and outside its
// own opaque shown children.
#include <cstdint>
#include <vector>

#include "ctl_support.h"
#include "toolkit/controls/layout.h"
#include "toolkit/drawing/graphics.h"

namespace {

constexpr int W = 48, H = 32;

// Deterministic pseudo-random numbers (a fixed LCG), so that every run
// checks the same trees.
struct Lcg {
  uint32_t state;
  int next(int n) {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
  }
};

bool shown(const Control *c) { return c->flags & CONTROL_SHOWN; }
bool opaque(const Control *c) { return !colour_is_clear(c->background); }
bool inside(const Control *c, int x, int y) {
  return x >= c->abs_x && y >= c->abs_y && x < c->abs_x + c->width && y < c->abs_y + c->height;
}

// The list holding c: its parent's children or the window's list.
void siblings(Window *w, Control *c, Control ***list, int *count) {
  *list = c->parent ? c->parent->children : w->controls;
  *count = c->parent ? c->parent->child_count : w->control_count;
}

bool sees(Window *w, Control *c, int x, int y) {
  if (!(w->state & WINDOW_STATE_SHOWN)) return false;
  for (Control *n = c; n; n = n->parent) {
    if (!shown(n) || !inside(n, x, y)) return false;
    Control **list;
    int count;
    siblings(w, n, &list, &count);
    for (int i = 0; i < count && list[i] != n; i++)
      if (shown(list[i]) && opaque(list[i]) && inside(list[i], x, y)) return false;
  }
  for (int i = 0; i < c->child_count; i++)
    if (shown(c->children[i]) && opaque(c->children[i]) && inside(c->children[i], x, y)) return false;
  return true;
}

bool window_sees(Window *w, int x, int y) {
  if (!(w->state & WINDOW_STATE_SHOWN)) return false;
  for (int i = 0; i < w->control_count; i++)
    if (shown(w->controls[i]) && opaque(w->controls[i]) && inside(w->controls[i], x, y)) return false;
  return true;
}

void make_random(Lcg &rng, Window *w, Control *parent, int depth, std::vector<Control *> &all) {
  int count = 1 + rng.next(depth == 0 ? 4 : 3);
  for (int i = 0; i < count; i++) {
    int pw = parent ? parent->width : W, ph = parent ? parent->height : H;
    // Children may stick out of their parent: the region must cut them.
    int x = rng.next(pw) - 4, y = rng.next(ph) - 4;
    int cw = 1 + rng.next(pw), ch = 1 + rng.next(ph);
    Control *c = parent ? control_new_child(parent, x, y, cw, ch) : control_new(w, x, y, cw, ch);
    ASSERT_NE(c, nullptr);
    if (rng.next(3) == 0) c->background = colour_argb(255, 255, 255, 255);
    if (rng.next(8) == 0) c->flags &= ~CONTROL_SHOWN;
    all.push_back(c);
    if (depth < 2 && rng.next(2) == 0) make_random(rng, w, c, depth + 1, all);
  }
}

class CtlRegions : public CtlWindowTest {};

TEST_F(CtlRegions, MatchBruteForceOnOverlappingTrees) {
  window->w = W;
  window->h = H;
  for (uint32_t seed = 1; seed <= 40; seed++) {
    SCOPED_TRACE(seed);
    window->state = (seed % 10 == 0) ? 0 : WINDOW_STATE_SHOWN;
    Lcg rng{seed};
    std::vector<Control *> all;
    make_random(rng, window, nullptr, 0, all);
    window_layout(window, 0);
    int mismatches = 0;
    for (int y = -2; y < H + 2; y++) {
      for (int x = -2; x < W + 2; x++) {
        bool in_window = x >= 0 && y >= 0 && x < W && y < H;
        if ((region_contains_point(x, y, window->visible_region) != 0) != (in_window && window_sees(window, x, y)))
          mismatches++;
        for (Control *c : all)
          if ((region_contains_point(x, y, c->region) != 0) != (in_window && sees(window, c, x, y))) mismatches++;
      }
    }
    EXPECT_EQ(mismatches, 0);
    for (Control *c : all) {
      int ax = c->x, ay = c->y;
      for (Control *p = c->parent; p; p = p->parent) {
        ax += p->x;
        ay += p->y;
      }
      EXPECT_EQ(c->abs_x, ax);
      EXPECT_EQ(c->abs_y, ay);
    }
    while (window->control_count > 0) control_free(window->controls[0]);
  }
}

TEST_F(CtlRegions, OpacityAndVisibilityChangesRecomputeRegions) {
  window->state = WINDOW_STATE_SHOWN;
  Control *back = control_new(window, 0, 0, 100, 50);
  Control *front = control_new(window, 20, 10, 30, 20);
  EXPECT_FALSE(region_contains_point(25, 15, back->region));
  EXPECT_FALSE(region_contains_point(25, 15, window->visible_region));

  // Transparent: takes nothing from what lies behind it.
  front->background = colour_argb(128, 0, 0, 0);
  window_layout(window, 0);
  EXPECT_TRUE(region_contains_point(25, 15, back->region));
  EXPECT_TRUE(region_contains_point(25, 15, front->region));

  // Hidden: an empty region, for its children as well.
  front->background = colour_rgb(0, 0, 0);
  Control *inner = control_new_child(front, 1, 1, 5, 5);
  control_hide(front);
  EXPECT_TRUE(region_is_empty(front->region));
  EXPECT_TRUE(region_is_empty(inner->region));
  EXPECT_TRUE(region_contains_point(25, 15, back->region));

  // Raising the back control puts it in front.
  control_show(front);
  control_raise(back);
  EXPECT_TRUE(region_contains_point(25, 15, back->region));
  EXPECT_TRUE(region_is_empty(front->region));
  control_lower(back);
  EXPECT_FALSE(region_contains_point(25, 15, back->region));
}

}  // namespace
