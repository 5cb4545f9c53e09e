// The control tree: construction, removal, deletion inside events, the
// window's focus and pressed references, hit testing and the mouse walk.
#include <string>
#include <vector>

#include "ctl_support.h"
#include "toolkit/core/event.h"
#include "toolkit/drawing/graphics.h"

namespace {

std::vector<std::string> events;

std::string tag(Control *c) { return std::to_string(c->user_data); }
void log_destroy(Control *c) { events.push_back("destroy " + tag(c)); }

class CtlTree : public CtlWindowTest {};

TEST_F(CtlTree, NewControlsGoToTheFrontAndStartShownAndEnabled) {
  Control *first = control_new(window, 1, 2, 3, 4);
  Control *second = control_new(window, 0, 0, -1, -1);
  ASSERT_EQ(window->control_count, 2);
  EXPECT_EQ(window->controls[0], second);
  EXPECT_EQ(window->controls[1], first);
  EXPECT_EQ(first->flags, CONTROL_SHOWN | CONTROL_ENABLED);
  EXPECT_EQ(second->flags, CONTROL_SHOWN | CONTROL_ENABLED | CONTROL_AUTO_SIZE);
  EXPECT_EQ(second->width, -1);
  EXPECT_EQ(first->background, colour_rgb(255, 255, 255));
  EXPECT_EQ(first->foreground, 0u);
  Control *child = control_new_child(first, 0, 0, 1, 1);
  EXPECT_EQ(child->parent, first);
  EXPECT_EQ(child->window, window);
  EXPECT_EQ(first->children[0], child);
}

TEST_F(CtlTree, FreeRunsDestroyFirstThenChildrenBackToFront) {
  Control *box = control_new(window, 0, 0, 50, 50);
  box->user_data = 0;
  for (int i = 1; i <= 3; i++) control_new_child(box, 0, 0, 5, 5)->user_data = i;
  control_on_destroy(box, log_destroy);
  for (int i = 0; i < box->child_count; i++) control_on_destroy(box->children[i], log_destroy);
  events.clear();
  control_free(box);
  // children[2] is the first made (back-most).
  EXPECT_EQ(events, (std::vector<std::string>{"destroy 0", "destroy 1", "destroy 2", "destroy 3"}));
  EXPECT_EQ(window->control_count, 0);
  EXPECT_EQ(window->controls, nullptr);
}

TEST_F(CtlTree, RemovalClearsFocusAndPressedAlsoForDescendants) {
  Control *box = control_new(window, 0, 0, 50, 50);
  Control *inner = control_new_child(box, 0, 0, 5, 5);
  Control *other = control_new(window, 60, 0, 5, 5);
  window->focus = inner;
  window->pressed = inner;
  control_detach(box);
  EXPECT_EQ(window->focus, nullptr);
  EXPECT_EQ(window->pressed, nullptr);
  EXPECT_EQ(box->parent, nullptr);
  window->focus = other;
  control_free(box);  // not in any list any more: freed alone
  EXPECT_EQ(window->focus, other);
  control_free(other);
  EXPECT_EQ(window->focus, nullptr);
}

// The container's destroy handler frees its kind data first; while its
// children are freed no layout pass may run its resized handler on it.
int resized_after_destroy = 0;
void free_data(Control *c) {
  delete static_cast<int *>(c->data);
  c->data = nullptr;
}
void use_data(Control *c) {
  if (!c->data) resized_after_destroy++;
}

TEST_F(CtlTree, FreeingAContainerLaysOutOnceAtTheEnd) {
  Control *box = control_new(window, 0, 0, -1, -1);
  box->data = new int(7);
  control_on_destroy(box, free_data);
  control_on_resized(box, use_data);
  for (int i = 0; i < 3; i++) control_new_child(box, 10 * i, 0, 5, 5);
  Control *other = control_new(window, 50, 50, 10, 10);
  other->x = 60;  // taken up by the one pass at the end
  resized_after_destroy = 0;
  control_free(box);
  EXPECT_EQ(resized_after_destroy, 0);
  EXPECT_EQ(other->abs_x, 60);
  EXPECT_EQ(window->state & WINDOW_STATE_LAYOUT, 0u);
}

TEST_F(CtlTree, DeleteQueuesUntilTheDeferredRunAndFreesOnce) {
  Control *box = control_new(window, 0, 0, 50, 50);
  box->user_data = 1;
  Control *inner = control_new_child(box, 0, 0, 5, 5);
  inner->user_data = 2;
  control_on_destroy(box, log_destroy);
  control_on_destroy(inner, log_destroy);
  events.clear();
  control_delete(box);
  control_delete(box);    // twice
  control_delete(inner);  // and a child of a queued control
  EXPECT_EQ(window->control_count, 0);
  EXPECT_TRUE(events.empty());
  app_run_deferred(app);
  EXPECT_EQ(events, (std::vector<std::string>{"destroy 1", "destroy 2"}));
  EXPECT_EQ(app->dead_control_count, 0);
}

TEST_F(CtlTree, SetTextAcceptsItsOwnText) {
  Control *c = control_new(window, 0, 0, 10, 10);
  control_set_text(c, "caption");
  control_set_text(c, control_text(c) + 3);
  EXPECT_STREQ(control_text(c), "tion");
  control_set_text(c, nullptr);
  EXPECT_EQ(control_text(c), nullptr);
}

TEST_F(CtlTree, LayoutFlagsReplaceTheLayoutByteAndRecordGaps) {
  Control *c = control_new(window, 150, 70, 40, 20);
  c->flags |= LAYOUT_DOCK | CONTROL_TAB_STOP;
  control_set_layout(c, LAYOUT_RIGHT | LAYOUT_BOTTOM);
  EXPECT_EQ(c->flags & 0xFF00u, LAYOUT_RIGHT | LAYOUT_BOTTOM);
  EXPECT_TRUE(c->flags & CONTROL_TAB_STOP);
  EXPECT_EQ(c->gap_right, -10);
  EXPECT_EQ(c->gap_bottom, -10);
}

// --- hit testing and the mouse walk ------------------------------------------------

void noop_mouse(Control *, int, int, int) {}

TEST_F(CtlTree, HitTestSkipsTransparentControlsWithoutMouseLists) {
  window->state = WINDOW_STATE_SHOWN;
  Control *back = control_new(window, 0, 0, 100, 100);
  Control *glass = control_new(window, 10, 10, 50, 50);
  glass->background = colour_argb(255, 255, 255, 255);
  Control *knob = control_new_child(glass, 5, 5, 10, 10);
  knob->background = colour_argb(255, 255, 255, 255);
  window_layout(window, 0);
  EXPECT_EQ(window_hit_control(window, 30, 30), back);
  EXPECT_EQ(window_hit_control(window, 16, 16), back);
  control_on_mouse_move(knob, noop_mouse);
  EXPECT_EQ(window_hit_control(window, 16, 16), knob);
  EXPECT_EQ(window_hit_control(window, 200, 200), nullptr);
  window->pressed = knob;
  EXPECT_EQ(window_hit_control(window, 200, 200), knob);
  window->pressed = nullptr;
  control_hide(back);
  EXPECT_EQ(window_hit_control(window, 30, 30), nullptr);
}

std::vector<std::string> mouse_log;
int pass_mouse = 0;
void log_mouse(Control *c, int buttons, int x, int y) {
  mouse_log.push_back(tag(c) + " " + std::to_string(buttons) + " " + std::to_string(x) + "," + std::to_string(y));
  if (pass_mouse) control_pass_event(c);
}
void log_window_mouse(Window *, int buttons, int x, int y) {
  mouse_log.push_back("w " + std::to_string(buttons) + " " + std::to_string(x) + "," + std::to_string(y));
}
// Deletes its own control and hands the event on: the control is freed only
// after the event, and the walk does not go on through the old parent.
void delete_self(Control *c, int, int, int) {
  mouse_log.push_back("delete " + tag(c));
  control_delete(c);
  control_pass_event(c);
}

TEST_F(CtlTree, MouseEventsClimbAndCaptureUntilTheLastRelease) {
  window->state = WINDOW_STATE_SHOWN;
  Control *outer = control_new(window, 10, 10, 100, 100);
  outer->user_data = 1;
  Control *inner = control_new_child(outer, 20, 20, 30, 30);
  inner->user_data = 2;
  control_on_mouse_down(outer, log_mouse);
  control_on_mouse_up(outer, log_mouse);
  control_on_mouse_drag(inner, log_mouse);
  control_on_mouse_drag(outer, log_mouse);
  window_on_mouse_down(window, log_window_mouse);
  window_on_mouse_up(window, log_window_mouse);

  // inner has no mouse_down list: the press goes to outer, relative to it.
  mouse_log.clear();
  pass_mouse = 0;
  event_mouse_down(window, MOUSE_LEFT, 35, 36);
  EXPECT_EQ(window->pressed, outer);
  // Captured: a drag far outside still reaches outer, with negative positions.
  event_mouse_move(window, MOUSE_LEFT, -5, 300);
  event_mouse_up(window, MOUSE_LEFT, 0, 0);  // one button still held
  EXPECT_EQ(window->pressed, outer);
  event_mouse_up(window, 0, 500, 500);
  EXPECT_EQ(window->pressed, nullptr);
  EXPECT_EQ(mouse_log, (std::vector<std::string>{"1 1 25,26", "1 1 -15,290", "1 1 -10,-10", "1 0 490,490"}));

  // Passed on by every control: the window's list runs last.
  mouse_log.clear();
  pass_mouse = 1;
  event_mouse_down(window, MOUSE_RIGHT, 35, 36);
  event_mouse_move(window, MOUSE_RIGHT, 35, 36);
  event_mouse_up(window, 0, 35, 36);
  EXPECT_EQ(mouse_log, (std::vector<std::string>{"1 4 25,26", "w 4 35,36", "1 4 25,26", "1 0 25,26", "w 0 35,36"}));
  EXPECT_EQ(window->pressed, nullptr);
  EXPECT_EQ(window->pass_on, 0);
}

TEST_F(CtlTree, ControlDeletedDuringItsOwnEvent) {
  window->state = WINDOW_STATE_SHOWN;
  Control *outer = control_new(window, 0, 0, 100, 100);
  outer->user_data = 1;
  Control *inner = control_new_child(outer, 10, 10, 20, 20);
  inner->user_data = 2;
  control_on_mouse_down(inner, delete_self);
  control_on_mouse_down(outer, log_mouse);
  control_on_destroy(inner, log_destroy);
  window_on_mouse_down(window, log_window_mouse);
  mouse_log.clear();
  events.clear();
  event_mouse_down(window, MOUSE_LEFT, 15, 15);
  // Still queued after the event; the reference to it is gone.
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(window->pressed, nullptr);
  EXPECT_EQ(outer->child_count, 0);
  EXPECT_EQ(mouse_log, (std::vector<std::string>{"delete 2", "w 1 15,15"}));
  app_run_deferred(app);
  EXPECT_EQ(events, (std::vector<std::string>{"destroy 2"}));
  // The next press reaches what is left.
  mouse_log.clear();
  pass_mouse = 0;
  event_mouse_down(window, MOUSE_LEFT, 15, 15);
  EXPECT_EQ(mouse_log, (std::vector<std::string>{"1 1 15,15"}));
}

}  // namespace
