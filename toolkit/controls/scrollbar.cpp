// Scroll bar (see scrollbar.h).
#include "toolkit/controls/scrollbar.h"

#include <cstdint>

#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"

namespace {

constexpr int ARROW = 14;            // length of an arrow box along the bar
constexpr int REPEAT_MS = 100;       // interval of the repeat while a button is held
constexpr int MIN_THUMB_ALONG = 42;  // shortest bar that shows a thumb

Scrollbar *bar(Control *control) { return static_cast<Scrollbar *>(control->data); }

int along(Control *control) { return scrollbar_is_vertical(control) ? control->height : control->width; }

// Clamps a wide result to 0..maximum.
int clamp_value(int64_t value, int maximum) {
  if (value < 0) return 0;
  if (value > maximum) return maximum;
  return static_cast<int>(value);
}

int inside(Rect r, int x, int y) { return point_in_rect(Point{x, y}, r); }

int can_draw(Control *control) {
  return control_is_shown(control) && control->window && (control->window->state & WINDOW_STATE_SHOWN);
}

// Thumb length and track length, or 0 for the length when there is no
// thumb. t is raised to 14 and lowered to the track.
int thumb_length(Control *control, int *track) {
  // Worked example: a vertical bar 128 high with page 10 and maximum 90 has span 100 and track l =
  // 128 - 28 = 100, so t = 100 * 10 / 100 = 10, which is raised to 14. Page 0 with a positive
  // maximum gives t = 0 and likewise 14. At 42 pixels, l is 14 and the thumb fills the whole
  // track.
  Scrollbar *sb = bar(control);
  *track = 0;
  // Summed in 64 bits because page + maximum can pass the int32 range.
  int64_t span = int64_t(sb->page) + sb->maximum;
  // Each early return leaves *track at 0, so callers must check the length before using the track.
  if (!control_is_enabled(control) || along(control) < MIN_THUMB_ALONG || span <= 0) return 0;
  int64_t l = along(control) - 2 * ARROW;
  int64_t t = l * sb->page / span;
  if (t <= 13) t = 14;
  if (t > l) t = l;
  *track = static_cast<int>(l);
  return static_cast<int>(t);
}

// The thumb and its two 2-pixel end strips, added to a region.
void add_thumb(Control *control, Region *region, int with_body) {
  // with_body 0 adds only the two end strips. scrollbar_move_to uses that to collect the strips of
  // both the old and the new thumb into one region.
  Rect t = scrollbar_thumb(control);
  if (t.w <= 0 || t.h <= 0) return;
  if (with_body) region_union_rect(region, t.x, t.y, t.w, t.h, region);
  if (scrollbar_is_vertical(control)) {
    region_union_rect(region, t.x, t.y, t.w, 2, region);
    region_union_rect(region, t.x, t.y + t.h - 2, t.w, 2, region);
  } else {
    region_union_rect(region, t.x, t.y, 2, t.h, region);
    region_union_rect(region, t.x + t.w - 2, t.y, 2, t.h, region);
  }
}

// 1 while the control hangs in its window's tree; a deleted control is
// detached at once and freed only after the current event.
int attached(Control *control) {
  // Walks up through the parents and checks that each control still sits in its parent's children
  // array. It then checks that the top control is in its window's control list. One missing link
  // anywhere returns 0.
  Control *c = control;
  for (; c->parent; c = c->parent) {
    int found = 0;
    for (int i = 0; i < c->parent->child_count && !found; i++) found = c->parent->children[i] == c;
    if (!found) return 0;
  }
  Window *window = c->window;
  if (!window) return 0;
  for (int i = 0; i < window->control_count; i++)
    if (window->controls[i] == c) return 1;
  return 0;
}

// Clearing the pointer matters: scrollbar_on_mouse_down only starts a new timer while repeat_timer
// is NULL.
void stop_repeat(Scrollbar *sb) {
  if (!sb->repeat_timer) return;
  timer_remove(sb->repeat_timer);
  sb->repeat_timer = nullptr;
}

}  // namespace

// --- construction ------------------------------------------------------------------

namespace {

// A control that could not become a bar is not left behind bare.
Control *made_or_freed(Control *control, Control *made) {
  // The bare control from control_new or control_new_child is freed when scrollbar_init fails, so
  // the caller gets NULL and nothing else.
  if (!made && control) control_free(control);
  return made;
}

}  // namespace

Control *scrollbar_new(Window *window, int x, int y, int w, int h, int maximum, int page, ControlHandler action) {
  Control *c = control_new(window, x, y, w, h);
  return made_or_freed(c, scrollbar_init(c, x, y, w, h, maximum, page, action));
}

Control *scrollbar_new_child(Control *parent, int x, int y, int w, int h, int maximum, int page,
                             ControlHandler action) {
  Control *c = control_new_child(parent, x, y, w, h);
  return made_or_freed(c, scrollbar_init(c, x, y, w, h, maximum, page, action));
}

// The position and size were already given to control_new or control_new_child, so they are not
// read here.
Control *scrollbar_init(Control *control, int, int, int, int, int maximum, int page, ControlHandler action) {
  if (!control) return nullptr;
  Scrollbar *sb = static_cast<Scrollbar *>(app_calloc(sizeof(Scrollbar)));
  if (!sb) return nullptr;
  sb->control = control;
  sb->page = page < 0 ? 0 : page;
  sb->maximum = maximum < 0 ? 0 : maximum;
  sb->line_step = 1;
  sb->state = SCROLLBAR_IDLE;
  control->data = sb;
  control->value = 0;
  control_set_background(control, colour_rgb(192, 192, 192));
  control_on_redraw(control, scrollbar_draw);
  control_on_special_key(control, scrollbar_on_special_key);
  control_on_mouse_down(control, scrollbar_on_mouse_down);
  control_on_mouse_drag(control, scrollbar_on_mouse_drag);
  control_on_mouse_up(control, scrollbar_on_mouse_up);
  control_on_mouse_move(control, scrollbar_on_mouse_up);
  // With a NULL action no action entry is added; scrollbar_move_to still calls
  // control_fire_action.
  if (action) control_on_action(control, action);
  control_on_destroy(control, scrollbar_on_destroy);
  control_show(control);
  return control;
}

// The comparison is made after clamping, so a call that changes nothing returns at once. Example:
// value 50 with maximum 30 is stored as 30. The action is never fired from here.
void scrollbar_set(Control *control, int value, int maximum, int page) {
  Scrollbar *sb = bar(control);
  if (!sb) return;
  if (maximum < 0) maximum = 0;
  if (page < 0) page = 0;
  value = clamp_value(value, maximum);
  if (maximum == sb->maximum && value == control->value && page == sb->page) return;
  sb->maximum = maximum;
  sb->page = page;
  control->value = value;
  if (control_is_shown(control)) control_redraw(control);
}

void scrollbar_move_to(Control *control, int value) {
  // No clamping is done here; every caller in this file clamps to 0..maximum first.
  if (value == control->value || !bar(control)) return;
  // Repaint (old thumb XOR new thumb) plus the 2-pixel end strips of both:
  // only the thumb's difference and its moving ends change.
  Region *before = region_new(), *after = region_new(), *strips = region_new();
  // Both regions are filled before the value changes, so they hold the old thumb. strips also
  // collects the new thumb's strips after the change.
  if (before && strips) {
    add_thumb(control, before, 1);
    add_thumb(control, strips, 0);
  }
  control->value = value;
  // When a region could not be allocated, the value still changes and the action still runs; only
  // the partial repaint is skipped.
  if (before && after && strips) {
    add_thumb(control, after, 1);
    add_thumb(control, strips, 0);
    // The result is written back into before, which then holds the pixels covered by exactly one
    // of the two thumbs.
    region_xor(before, after, before);
    region_union(before, strips, before);
    if (can_draw(control) && !region_is_empty(before)) {
      if (Graphics *gc = gc_on_control(control)) {
        gc_clip(gc, before);
        gc_set_colour(gc, colour_rgb(0, 0, 0));
        gc_set_line_width(gc, 1);
        // A full scrollbar_draw clipped to the region, so only the changed pixels are painted.
        scrollbar_draw(control, gc);
        gc_free(gc);
      }
    }
  }
  region_free(before);
  region_free(after);
  region_free(strips);
  // The action runs even when nothing was painted because the bar or its window is hidden.
  control_fire_action(control);
}

// --- geometry -------------------------------------------------------------------------

int scrollbar_is_vertical(Control *control) { return control->width <= control->height; }

void scrollbar_arrow_boxes(Control *control, Rect *back, Rect *forward) {
  // The two boxes always cover the ends of the bar. With n = 20 each is 10 long. With n = 21 the
  // back box is 10 long and the forward box starts at 10 and is 11 long.
  int n = along(control);
  int back_len, forward_start, forward_len;
  if (n >= 2 * ARROW) {
    back_len = ARROW;
    forward_start = n - ARROW;
    forward_len = ARROW;
  } else {
    back_len = n / 2;
    forward_start = n / 2;
    forward_len = (n + 1) / 2;
  }
  if (scrollbar_is_vertical(control)) {
    *back = Rect{0, 0, control->width, back_len};
    *forward = Rect{0, forward_start, control->width, forward_len};
  } else {
    *back = Rect{0, 0, back_len, control->height};
    *forward = Rect{forward_start, 0, forward_len, control->height};
  }
}

Rect scrollbar_thumb(Control *control) {
  Scrollbar *sb = bar(control);
  if (!sb) return Rect{0, 0, 0, 0};
  int track;
  int t = thumb_length(control, &track);
  if (t <= 0) return Rect{0, 0, 0, 0};
  // Example: track 100, t = 14, maximum 90. Value 45 gives offset 86 * 45 / 90 = 43, so the thumb
  // starts at 57. Value 90 gives 86: the thumb starts at 100 and ends at 114, where the forward
  // arrow box begins. A maximum of 0 keeps the thumb at the start.
  int64_t offset = sb->maximum ? int64_t(track - t) * control->value / sb->maximum : 0;
  // Only scrollbar_move_to can store a value outside 0..maximum: keep such
  // a thumb inside the track.
  if (offset < 0) offset = 0;
  if (offset > track - t) offset = track - t;
  int start = ARROW + static_cast<int>(offset);
  if (scrollbar_is_vertical(control)) return Rect{0, start, control->width, t};
  return Rect{start, 0, t, control->height};
}

void scrollbar_page_areas(Control *control, Rect *back, Rect *forward) {
  // A thumb exists only on a bar of 42 pixels or more, so the arrow boxes here are always the full
  // 14. An area is 0 long when the thumb touches an arrow box.
  Rect t = scrollbar_thumb(control);
  if (t.w <= 0 || t.h <= 0) {
    *back = *forward = Rect{0, 0, 0, 0};
    return;
  }
  Rect b, f;
  scrollbar_arrow_boxes(control, &b, &f);
  if (scrollbar_is_vertical(control)) {
    *back = Rect{0, b.h, control->width, t.y - b.h};
    *forward = Rect{0, t.y + t.h, control->width, f.y - t.y - t.h};
  } else {
    *back = Rect{b.w, 0, t.x - b.w, control->height};
    *forward = Rect{t.x + t.w, 0, f.x - t.x - t.w, control->height};
  }
}

int scrollbar_drag_value(Control *control, int x, int y) {
  Scrollbar *sb = bar(control);
  Rect thumb = scrollbar_thumb(control);
  int track;
  int t = thumb_length(control, &track);
  // A bar that lost its thumb during the drag (disabled or made too short)
  // keeps its value.
  if (!sb || thumb.w <= 0 || t <= 0 || track - t + 1 <= 0) return control->value;
  int vertical = scrollbar_is_vertical(control);
  // The pointer position less the grab offset is where the thumb's edge should go. Subtracting the
  // current thumb start gives how far it moves.
  int64_t d = vertical ? int64_t(y) - sb->grab_y - thumb.y : int64_t(x) - sb->grab_x - thumb.x;
  // The thumb offset from the current value, found as in scrollbar_thumb but without its clamping.
  int64_t c = sb->maximum ? int64_t(track - t) * control->value / sb->maximum : 0;
  // Dividing by one pixel more than the free track: the far end of the
  // track gives just below maximum, one pixel further gives maximum.
  int64_t v = (c + d) * sb->maximum / (track - t + 1);
  // Saturates before narrowing to int; scrollbar_on_mouse_drag then clamps to 0..maximum.
  if (v < INT32_MIN) v = INT32_MIN;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int>(v);
}

// --- drawing ----------------------------------------------------------------------------

void scrollbar_draw(Control *control, Graphics *gc) {
  // Layers are painted in order: black outline, frame, background inside 2 pixels, thumb, and last
  // the arrow buttons. The arrows therefore cover the track's ends. An arrow looks pressed while
  // its line state is held. The frame's colours are in the opposite order to the thumb's.
  Scrollbar *sb = bar(control);
  if (!sb) return;
  Rect r = control_local_rect(control);
  Colour white = colour_rgb(255, 255, 255), grey = colour_rgb(128, 128, 128);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc_draw_rect(gc, r.x, r.y, r.w, r.h);
  Rect in = rect_inset(r, 1);
  gc_draw_frame(gc, in.x, in.y, in.w, in.h, grey, white);
  in = rect_inset(r, 2);
  gc_set_colour(gc, control->background);
  gc->fill(gc, in.x, in.y, in.w, in.h);
  Rect thumb = scrollbar_thumb(control);
  if (thumb.w > 0 && thumb.h > 0) scrollbar_draw_thumb(gc, thumb);
  Rect back, forward;
  scrollbar_arrow_boxes(control, &back, &forward);
  int vertical = scrollbar_is_vertical(control);
  scrollbar_draw_arrow(gc, back, vertical ? 5 : 1, sb->state == SCROLLBAR_LINE_BACK);
  scrollbar_draw_arrow(gc, forward, vertical ? 6 : 2, sb->state == SCROLLBAR_LINE_FORWARD);
}

void scrollbar_draw_thumb(Graphics *gc, Rect rect) {
  if (rect.w <= 0 || rect.h <= 0) return;
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc_draw_rect(gc, rect.x, rect.y, rect.w, rect.h);
  Rect in = rect_inset(rect, 1);
  gc_draw_frame(gc, in.x, in.y, in.w, in.h, colour_rgb(255, 255, 255), colour_rgb(128, 128, 128));
  in = rect_inset(rect, 2);
  gc_set_colour(gc, colour_face());
  gc->fill(gc, in.x, in.y, in.w, in.h);
}

void scrollbar_draw_arrow(Graphics *gc, Rect box, int direction, int pressed) {
  if (box.w <= 0 || box.h <= 0) return;
  int cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  // The button is 16 pixels long, anchored at the bar's end: it reaches
  // 2 pixels past the 14-pixel arrow box into the track.
  Rect b = box;
  // Rows are indexed by direction; each holds three (dx, dy) offsets of the triangle's corners
  // from the centre of box. Rows 0, 3 and 4 are not used.
  static const int points[7][6] = {
      {0, 0, 0, 0, 0, 0}, {2, 4, 2, -5, -2, -1}, {-3, 3, -3, -5, 1, -1}, {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0}, {4, 2, -5, 2, -1, -3}, {3, -3, -4, -3, -1, 1},
  };
  switch (direction) {
    case 1:
      b = Rect{box.x, box.y, 16, box.h};
      break;
    case 2:
      b = Rect{box.x + box.w - 16, box.y, 16, box.h};
      break;
    case 5:
      b = Rect{box.x, box.y, box.w, 16};
      break;
    case 6:
      b = Rect{box.x, box.y + box.h - 16, box.w, 16};
      break;
    // Any other direction draws nothing.
    default:
      return;
  }
  const int *p = points[direction];
  // A pressed arrow moves its triangle 1 pixel right and down and swaps the frame's two colours.
  int shift = pressed ? 1 : 0;
  Point triangle[3] = {{cx + p[0] + shift, cy + p[1] + shift},
                       {cx + p[2] + shift, cy + p[3] + shift},
                       {cx + p[4] + shift, cy + p[5] + shift}};
  Colour white = colour_rgb(255, 255, 255), grey = colour_rgb(128, 128, 128), black = colour_rgb(0, 0, 0);
  gc_set_line_width(gc, 1);
  gc_set_colour(gc, black);
  gc_draw_rect(gc, b.x, b.y, b.w, b.h);
  Rect in = rect_inset(b, 1);
  if (pressed)
    gc_draw_frame(gc, in.x, in.y, in.w, in.h, grey, white);
  else
    gc_draw_frame(gc, in.x, in.y, in.w, in.h, white, grey);
  in = rect_inset(b, 2);
  gc_set_colour(gc, colour_face());
  gc->fill(gc, in.x, in.y, in.w, in.h);
  gc_set_colour(gc, black);
  gc_fill_polygon(gc, triangle, 3);
}

void scrollbar_draw_arrows(Control *control) {
  // Paints outside a redraw event, straight onto the control. Each box is cleared with the
  // background before its button is drawn. In a line state only the pressed arrow is repainted;
  // otherwise both are drawn released.
  Scrollbar *sb = bar(control);
  if (!sb || !can_draw(control)) return;
  Graphics *gc = gc_on_control(control);
  if (!gc) return;
  Rect back, forward;
  scrollbar_arrow_boxes(control, &back, &forward);
  int vertical = scrollbar_is_vertical(control);
  gc_set_colour(gc, control->background);
  if (sb->state == SCROLLBAR_LINE_BACK) {
    gc->fill(gc, back.x, back.y, back.w, back.h);
    scrollbar_draw_arrow(gc, back, vertical ? 5 : 1, 1);
  } else if (sb->state == SCROLLBAR_LINE_FORWARD) {
    gc->fill(gc, forward.x, forward.y, forward.w, forward.h);
    scrollbar_draw_arrow(gc, forward, vertical ? 6 : 2, 1);
  } else {
    gc->fill(gc, back.x, back.y, back.w, back.h);
    gc->fill(gc, forward.x, forward.y, forward.w, forward.h);
    scrollbar_draw_arrow(gc, back, vertical ? 5 : 1, 0);
    scrollbar_draw_arrow(gc, forward, vertical ? 6 : 2, 0);
  }
  gc_free(gc);
}

// --- events ------------------------------------------------------------------------------

void scrollbar_on_special_key(Control *control, int key) {
  Scrollbar *sb = bar(control);
  if (!sb || !control_is_enabled(control)) return;
  // Computed in 64 bits so that value plus page cannot overflow. At an end, clamping gives the
  // same value, so scrollbar_move_to does nothing and no action runs.
  int64_t v = control->value;
  switch (key) {
    case KEY_LEFT:
    case KEY_UP:
      v -= sb->line_step;
      break;
    case KEY_RIGHT:
    case KEY_DOWN:
      v += sb->line_step;
      break;
    case KEY_PAGE_UP:
      v -= sb->page;
      break;
    case KEY_PAGE_DOWN:
      v += sb->page;
      break;
    default:
      // Keys other than arrows and page keys go on to the next handler.
      control_pass_event(control);
      return;
  }
  scrollbar_move_to(control, clamp_value(v, sb->maximum));
}

void scrollbar_on_mouse_down(Control *control, int buttons, int x, int y) {
  Scrollbar *sb = bar(control);
  if (!sb || !control_is_enabled(control)) return;
  // The thumb is tested first. A left press steps toward the arrow or page area it hits, and a
  // right press steps the opposite way. A press that hits nothing, or uses neither button, leaves
  // the state IDLE and the value unchanged.
  Rect thumb = scrollbar_thumb(control), back, forward, page_back, page_forward;
  scrollbar_arrow_boxes(control, &back, &forward);
  scrollbar_page_areas(control, &page_back, &page_forward);
  int left = buttons & MOUSE_LEFT, right = buttons & MOUSE_RIGHT;
  int64_t v = control->value;
  int state = SCROLLBAR_IDLE;
  if (inside(thumb, x, y)) {
    state = SCROLLBAR_THUMB_DRAG;
    sb->grab_x = x - thumb.x;
    sb->grab_y = y - thumb.y;
  } else if (inside(back, x, y) && left) {
    v -= sb->line_step;
    state = SCROLLBAR_LINE_BACK;
  } else if (inside(forward, x, y) && left) {
    v += sb->line_step;
    state = SCROLLBAR_LINE_FORWARD;
  } else if (inside(forward, x, y) && right) {
    v -= sb->line_step;
    state = SCROLLBAR_LINE_BACK;
  } else if (inside(back, x, y) && right) {
    v += sb->line_step;
    state = SCROLLBAR_LINE_FORWARD;
  } else if (inside(page_back, x, y) && left) {
    v -= sb->page;
    state = SCROLLBAR_PAGE_BACK;
  } else if (inside(page_forward, x, y) && left) {
    v += sb->page;
    state = SCROLLBAR_PAGE_FORWARD;
  } else if (inside(page_forward, x, y) && right) {
    v -= sb->page;
    state = SCROLLBAR_PAGE_BACK;
  } else if (inside(page_back, x, y) && right) {
    v += sb->page;
    state = SCROLLBAR_PAGE_FORWARD;
  }
  // The state is stored before scrollbar_move_to, whose partial repaint draws the arrows from it.
  sb->state = state;
  // The first step happens at once, before any repeat.
  scrollbar_move_to(control, clamp_value(v, sb->maximum));
  if (state == SCROLLBAR_LINE_BACK || state == SCROLLBAR_LINE_FORWARD) scrollbar_draw_arrows(control);
  // A thumb drag or a missed press ends any repeat left from an earlier press and shows both
  // arrows released.
  if (state == SCROLLBAR_IDLE || state == SCROLLBAR_THUMB_DRAG) {
    stop_repeat(sb);
    scrollbar_draw_arrows(control);
  } else if (!sb->repeat_timer && control->window) {
    if (Timer *timer = timer_add(control->window->app, scrollbar_on_repeat, REPEAT_MS)) {
      // The timer carries the control, so scrollbar_on_repeat can find its bar.
      timer->data = reinterpret_cast<intptr_t>(control);
      sb->repeat_timer = timer;
    }
  }
}

void scrollbar_on_repeat(Timer *timer) {
  // A disabled bar skips the step but keeps its timer. In the IDLE or THUMB_DRAG state v stays put
  // and scrollbar_move_to does nothing.
  Control *control = reinterpret_cast<Control *>(timer->data);
  Scrollbar *sb = bar(control);
  if (!sb) return;
  // Deleted while the button is held (its record lives until the deferred
  // deletions run): no more steps on a control that has left the window.
  if (!attached(control)) {
    stop_repeat(sb);
    sb->state = SCROLLBAR_IDLE;
    return;
  }
  if (!control_is_enabled(control)) return;
  int64_t v = control->value;
  switch (sb->state) {
    case SCROLLBAR_LINE_BACK:
      v -= sb->line_step;
      break;
    case SCROLLBAR_LINE_FORWARD:
      v += sb->line_step;
      break;
    case SCROLLBAR_PAGE_BACK:
      v -= sb->page;
      break;
    case SCROLLBAR_PAGE_FORWARD:
      v += sb->page;
      break;
    default:
      break;
  }
  // Tested before clamping. Example: value 3, page 10, PAGE_BACK gives v = -7. The value goes to 0
  // and the repeat stops. A value already at 0 under LINE_BACK gives -1 and also stops.
  int at_end = v < 0 || v > sb->maximum;
  scrollbar_move_to(control, clamp_value(v, sb->maximum));
  // Passing an end stops the repeat, although the button may still be held.
  if (at_end && sb->repeat_timer) {
    stop_repeat(sb);
    sb->state = SCROLLBAR_IDLE;
    control_redraw(control);
  }
}

void scrollbar_on_mouse_drag(Control *control, int, int x, int y) {
  Scrollbar *sb = bar(control);
  if (!sb || !control_is_enabled(control)) return;
  // Outside a thumb drag an arrow or page repeat goes on wherever the
  // pointer moves.
  if (sb->state != SCROLLBAR_THUMB_DRAG) return;
  scrollbar_move_to(control, clamp_value(scrollbar_drag_value(control, x, y), sb->maximum));
}

void scrollbar_on_mouse_up(Control *control, int, int, int) {
  // was_line is read before the state is reset, because scrollbar_draw_arrows chooses what to draw
  // from the state. With IDLE it repaints both arrows released.
  Scrollbar *sb = bar(control);
  if (!sb) return;
  int was_line = sb->state == SCROLLBAR_LINE_BACK || sb->state == SCROLLBAR_LINE_FORWARD;
  sb->state = SCROLLBAR_IDLE;
  if (was_line) scrollbar_draw_arrows(control);
  stop_repeat(sb);
}

void scrollbar_on_destroy(Control *control) {
  Scrollbar *sb = bar(control);
  if (!sb) return;
  // A bar destroyed while a button is held must not leave its repeat
  // running on a freed control.
  stop_repeat(sb);
  // With data cleared, bar() returns NULL, and each handler and geometry function in this file
  // that checks it returns early.
  control->data = nullptr;
  app_free(sb);
}
