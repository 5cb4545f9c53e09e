// List box (see listbox.h).
#include "toolkit/controls/listbox.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/controls/scrollbar.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/core/string_array.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"

namespace {

constexpr int BAR = 16;  // thickness of the scroll bars

int min_int(int a, int b) { return a < b ? a : b; }
int max_int(int a, int b) { return a > b ? a : b; }

Font *font_of(Listbox *lb) {
  // The list's own font comes first, then the application's default; without a window the result
  // is NULL.
  if (lb->outer->font) return lb->outer->font;
  return lb->outer->window ? font_default_borrowed(lb->outer->window->app) : nullptr;
}

// True only when the control is shown and its window is on screen; handlers check this before
// painting so that they still update state for hidden lists.
int can_draw(Control *control) {
  return control_is_shown(control) && control->window && (control->window->state & WINDOW_STATE_SHOWN);
}

int selection(Listbox *lb) { return lb->outer->value; }

Colour foreground(Listbox *lb) {
  // A disabled list draws its text in grey instead of the inner control's foreground.
  return control_is_enabled(lb->outer) ? lb->inner->foreground : colour_rgb(128, 128, 128);
}

// Whole rows that fit in the inner control.
int visible_rows(Listbox *lb) { return max_int((lb->inner->height - 8) / listbox_row_height(lb), 0); }

// One past the last row drawn.
int visible_end(Listbox *lb) { return min_int(lb->first + visible_rows(lb), lb->count); }

// Checking against first and 0 keeps a selection of -1, or one scrolled off the top, from being
// drawn.
int is_visible(Listbox *lb, int index) { return index >= lb->first && index >= 0 && index < visible_end(lb); }

// Draws one row, inverted when selected.
void draw_row(Graphics *gc, Listbox *lb, int index, int selected) {
  // Rows start 4 pixels inside the inner control, below its border. With a row height of 14 and
  // first 5, row 7 gets the box at y 4 + 2 * 14 = 32.
  int ih = listbox_row_height(lb);
  Rect box{4, 4 + (index - lb->first) * ih, lb->inner->width - 8, ih};
  Colour back = lb->inner->background, fore = foreground(lb);
  // A selected row swaps the two colours: the foreground fills the box and the text is drawn in
  // the background colour.
  gc_set_colour(gc, selected ? fore : back);
  gc->fill(gc, box.x, box.y, box.w, box.h);
  gc_set_colour(gc, selected ? back : fore);
  const char *text = lb->items[index];
  // Every row's text starts at x 5 and moves left by the horizontal scroll, so an offset of 30
  // puts it at x -25; the clip set by the caller hides what falls outside the border.
  gc->text(gc, 5 - lb->offset, box.y, text, static_cast<int>(strlen(text)));
}

// A context on the inner control with the list's font, clipped to the rows.
Graphics *rows_context(Listbox *lb) {
  Graphics *gc = gc_on_control(lb->inner);
  if (!gc) return nullptr;
  gc_set_font(gc, font_of(lb));
  // The 4-pixel inset matches the row origin used by draw_row, so rows never paint over the
  // border.
  Rect in = rect_inset(control_local_rect(lb->inner), 4);
  gc_clip_rect(gc, in.x, in.y, in.w, in.h);
  return gc;
}

}  // namespace

// Both the outer and the inner control point at the same record, so handlers of either control
// reach it.
Listbox *listbox_of(Control *control) { return control ? static_cast<Listbox *>(control->data) : nullptr; }

// A font with a negative or zero size still gives rows at least 1 pixel high, so the divisions by
// row height never divide by zero.
int listbox_row_height(Listbox *lb) { return max_int(font_size(font_of(lb)), 0) + 1; }

// --- construction ------------------------------------------------------------------

namespace {

// A control that could not become a list box is not left behind with
// half its parts.
Control *made_or_freed(Control *control, Control *made) {
  // The control is freed only when it was created and initialisation then failed.
  if (!made && control) control_free(control);
  return made;
}

}  // namespace

Control *listbox_new(Window *window, int x, int y, int width, int height, const char *const *items,
                     ControlHandler action) {
  Control *c = control_new(window, x, y, width, height);
  return made_or_freed(c, listbox_init(c, x, y, width, height, items, action));
}

Control *listbox_new_child(Control *parent, int x, int y, int width, int height, const char *const *items,
                           ControlHandler action) {
  Control *c = control_new_child(parent, x, y, width, height);
  return made_or_freed(c, listbox_init(c, x, y, width, height, items, action));
}

Control *listbox_init(Control *control, int, int, int width, int height, const char *const *items,
                      ControlHandler action) {
  if (!control) return nullptr;
  // The zeroed record starts with no items, count 0, first 0 and offset 0.
  Listbox *lb = static_cast<Listbox *>(app_calloc(sizeof(Listbox)));
  if (!lb) return nullptr;
  control_set_background(control, colour_argb(255, 255, 255, 255));
  if (control->window) control->font = font_default_borrowed(control->window->app);
  // For a list 200 x 120, the vertical bar sits at x 184 with height 104, the horizontal bar at y
  // 104 with width 184, and the inner control is 184 x 104, leaving the bottom-right corner empty.
  Control *vbar = scrollbar_new_child(control, width - BAR, 0, BAR, height - BAR, 100, 25, listbox_on_vscroll);
  Control *hbar = scrollbar_new_child(control, 0, height - BAR, width - BAR, BAR, 100, 25, listbox_on_hscroll);
  Control *inner = control_new_child(control, 0, 0, width - BAR, height - BAR);
  if (!vbar || !hbar || !inner) {
    app_free(lb);
    return nullptr;
  }
  // These layout bits keep the bars stuck to the right and bottom edges, and the inner control
  // filling the rest, when the list box is resized.
  control_set_layout(vbar, LAYOUT_TOP | LAYOUT_RIGHT | LAYOUT_BOTTOM);
  control_set_layout(hbar, LAYOUT_LEFT | LAYOUT_RIGHT | LAYOUT_BOTTOM);
  control_set_background(inner, colour_rgb(255, 255, 255));
  control_set_layout(inner, LAYOUT_FILL);
  lb->outer = control;
  lb->vbar = vbar;
  lb->hbar = hbar;
  lb->inner = inner;
  control->data = lb;
  // This must be set before listbox_set_items, which looks the record up through the control.
  inner->data = lb;
  listbox_set_items(control, items);
  control_on_resized(control, listbox_on_resized);
  control_on_redraw(inner, listbox_redraw);
  control_on_mouse_down(inner, listbox_on_down);
  control_on_mouse_drag(inner, listbox_on_drag);
  control_on_mouse_up(inner, listbox_on_up);
  control_on_special_key(control, listbox_on_key);
  control_on_focus(control, listbox_on_focus);
  control_on_destroy(control, listbox_on_destroy);
  if (action) control_on_action(control, action);
  control_show(control);
  return control;
}

// --- items and selection ------------------------------------------------------------

void listbox_set_items(Control *control, const char *const *items) {
  Listbox *lb = listbox_of(control);
  if (!lb) return;
  // Copy first: the new items may be the list's own strings.
  char **copy = string_array_copy(items);
  string_array_free(lb->items);
  lb->items = copy;
  lb->count = string_array_count(copy);
  // A selection past the end of the shorter list moves to its last item; when the list is empty,
  // count - 1 gives -1, no selection.
  if (selection(lb) >= lb->count || selection(lb) < -1) lb->outer->value = lb->count - 1;
  // Bar ranges depend on the count and the widest item, so they are recomputed for every new list.
  listbox_on_resized(lb->outer);
  control_refresh(lb->inner);
}

void listbox_reset(Control *control) {
  Listbox *lb = listbox_of(control);
  if (!lb) return;
  lb->first = 0;
  lb->outer->value = -1;
  lb->offset = 0;
  listbox_on_resized(lb->outer);
  control_refresh(lb->inner);
}

int listbox_selection(Control *control) {
  Listbox *lb = listbox_of(control);
  return lb ? selection(lb) : -1;
}

void listbox_select(Control *control, int index) {
  Listbox *lb = listbox_of(control);
  if (!lb) return;
  // With 3 items, index 7 becomes 2, and any negative index becomes -1.
  index = min_int(index, lb->count - 1);
  if (index < 0) index = -1;
  int old = selection(lb);
  if (old == index) return;
  lb->outer->value = index;
  // The value is stored even when nothing can be drawn, so a later full redraw shows it.
  if (!can_draw(lb->inner)) return;
  Graphics *gc = rows_context(lb);
  if (!gc) return;
  // Only the old and the new row are repainted, and only when they are on screen; the view does
  // not scroll.
  if (is_visible(lb, old)) draw_row(gc, lb, old, 0);
  if (is_visible(lb, index)) draw_row(gc, lb, index, 1);
  gc_free(gc);
}

// --- bars ----------------------------------------------------------------------------

void listbox_on_resized(Control *control) {
  Listbox *lb = listbox_of(control);
  if (!lb) return;
  int ih = listbox_row_height(lb);
  // The outer height minus the bar and border (16 + 8) gives the rows: height 120 with a row
  // height of 14 gives 96 / 14 = 6 rows, and 20 items give max_first 14.
  lb->rows = max_int((lb->outer->height - 24) / ih, 0);
  lb->max_first = max_int(lb->count - lb->rows, 0);
  lb->first = max_int(min_int(lb->first, lb->max_first), 0);
  scrollbar_set(lb->vbar, lb->first, lb->max_first, lb->rows);
  int widest = 0;
  Font *font = font_of(lb);
  // Each item is measured on every call, so the cost grows with the item count.
  for (int i = 0; i < lb->count; i++)
    widest = max_int(widest, font_text_width(font, lb->items[i], static_cast<int>(strlen(lb->items[i]))));
  // The outer width minus 24 is the inner width minus its 8 pixels of border, the same width that
  // listbox_update_bars computes.
  lb->view_width = max_int(lb->outer->width - 24, 0);
  lb->max_offset = max_int(widest - lb->view_width, 0);
  lb->offset = max_int(min_int(lb->offset, lb->max_offset), 0);
  scrollbar_set(lb->hbar, lb->offset, lb->max_offset, lb->view_width);
}

void listbox_update_bars(Control *control) {
  Listbox *lb = listbox_of(control);
  if (!lb) return;
  lb->first = max_int(lb->first, 0);
  lb->offset = max_int(lb->offset, 0);
  // Unlike listbox_on_resized, this uses the inner control's real height; max_offset is kept from
  // the last resize.
  lb->rows = visible_rows(lb);
  lb->max_first = max_int(lb->count - lb->rows, 0);
  int last = min_int(lb->first + lb->rows - 1, lb->count - 1);
  lb->offset = min_int(lb->offset, lb->max_offset);
  int sel = selection(lb);
  if (sel < 0 || sel >= lb->count) sel = lb->outer->value = -1;
  // With 6 rows, first 0 and selection 9, first becomes 9 - 6 + 1 = 4, so rows 4 to 9 are shown
  // with the selection at the bottom.
  if (sel >= 0 && sel < lb->first)
    lb->first = sel;
  else if (sel >= 0 && sel > last)
    lb->first = sel - lb->rows + 1;
  lb->first = max_int(min_int(lb->first, lb->max_first), 0);
  scrollbar_set(lb->vbar, lb->first, lb->max_first, lb->rows);
  lb->view_width = max_int(lb->inner->width - 8, 0);
  scrollbar_set(lb->hbar, lb->offset, lb->max_offset, lb->view_width);
  control_redraw(lb->inner);
}

void listbox_on_vscroll(Control *bar) {
  Listbox *lb = listbox_of(bar->parent);
  if (!lb) return;
  int now = control_value(bar), old = lb->first;
  if (now == old) return;
  lb->first = now;
  // first follows the bar even when the list cannot be drawn.
  if (!can_draw(lb->inner)) return;
  int ih = listbox_row_height(lb);
  Rect r = rect_inset(control_local_rect(lb->inner), 4);
  // block is the height of whole rows: an inner height of 100 gives r.h 92, and with rows 14 high
  // block is 84.
  int block = (r.h / ih) * ih;
  // The product is taken in long long so that a long jump times the row height cannot overflow
  // int. When it reaches block, no row stays visible and the whole list is redrawn.
  long long d = static_cast<long long>(std::abs(now - old)) * ih;
  if (block - d <= 0) {
    control_redraw(lb->inner);
    return;
  }
  // The rows that stay visible move with one copy; only the strip they
  // uncover is drawn.
  int shift = static_cast<int>(d);
  Graphics *gc = gc_on_control(lb->inner);
  if (!gc) return;
  gc_set_font(gc, font_of(lb));
  if (now > old) {
    // Scrolling down moves the kept rows up by shift and uncovers a strip at the bottom: 2 rows of
    // 14 copy 84 - 28 = 56 pixels and leave 28 to draw.
    gc->copy(gc, r.x, r.y, gc, r.x, r.y + shift, r.w, block - shift);
    gc_clip_rect(gc, r.x, r.y + block - shift, r.w, shift);
  } else {
    gc->copy(gc, r.x, r.y + shift, gc, r.x, r.y, r.w, block - shift);
    gc_clip_rect(gc, r.x, r.y, r.w, shift);
  }
  // clip_rows is 0 because the strip clip is already set; every visible row is drawn, but only the
  // uncovered strip is painted.
  listbox_draw_items(lb->inner, gc, 0);
  gc_free(gc);
}

void listbox_on_hscroll(Control *bar) {
  Listbox *lb = listbox_of(bar->parent);
  if (!lb) return;
  int now = control_value(bar), old = lb->offset;
  if (now == old) return;
  lb->offset = now;
  if (!can_draw(lb->inner)) return;
  int ih = listbox_row_height(lb);
  Rect r = rect_inset(control_local_rect(lb->inner), 4);
  int block = (r.h / ih) * ih;
  long long d = std::abs(static_cast<long long>(now) - old);
  // A shift as wide as the rows leaves nothing to copy, so the whole list is redrawn instead.
  if (r.w - d <= 0) {
    control_redraw(lb->inner);
    return;
  }
  int shift = static_cast<int>(d);
  Graphics *gc = gc_on_control(lb->inner);
  if (!gc) return;
  gc_set_font(gc, font_of(lb));
  if (now > old) {
    gc->copy(gc, r.x, r.y, gc, r.x + shift, r.y, r.w - shift, block);
    gc_clip_rect(gc, r.x + r.w - shift, r.y, shift, block);
  } else {
    gc->copy(gc, r.x + shift, r.y, gc, r.x, r.y, r.w - shift, block);
    gc_clip_rect(gc, r.x, r.y, shift, block);
  }
  listbox_draw_items(lb->inner, gc, 0);
  gc_free(gc);
}

// --- drawing ---------------------------------------------------------------------------

void listbox_draw_items(Control *inner, Graphics *gc, int clip_rows) {
  Listbox *lb = listbox_of(inner);
  if (!lb) return;
  gc_set_font(gc, font_of(lb));
  Rect r = control_local_rect(lb->inner);
  if (clip_rows) {
    Rect in = rect_inset(r, 4);
    gc_clip_rect(gc, in.x, in.y, in.w, in.h);
  }
  int end = visible_end(lb);
  for (int i = max_int(lb->first, 0); i < end; i++) draw_row(gc, lb, i, i == selection(lb));
  // After the rows, the clip widens back to the whole inner control so the border around them can
  // be drawn.
  if (clip_rows) gc_clip_rect(gc, r.x, r.y, r.w, r.h);

  Colour black = colour_rgb(0, 0, 0), grey = colour_rgb(128, 128, 128), white = colour_rgb(255, 255, 255);
  // With focus, the top and left edges get an extra black line inside the sunken frame.
  if (control_has_focus(lb->outer)) {
    gc_set_colour(gc, black);
    gc->fill(gc, r.x, r.y, r.w, 1);
    gc->fill(gc, r.x, r.y + 1, 1, r.h - 1);
    gc_set_line_width(gc, 1);
    gc_draw_frame(gc, r.x + 1, r.y + 1, r.w - 1, r.h - 1, grey, white);
    // Only the bottom and right sides: the first colour draws nothing.
    gc_draw_frame(gc, r.x + 1, r.y + 1, r.w - 2, r.h - 2, colour_argb(255, 255, 255, 255), white);
  } else {
    gc_set_line_width(gc, 2);
    gc_draw_frame(gc, r.x, r.y, r.w, r.h, grey, white);
  }
  gc_set_line_width(gc, 2);
  gc_set_colour(gc, lb->inner->background);
  Rect ring = rect_inset(r, 2);
  // A 2-pixel ring in the background colour fills the gap between the border and the rows.
  gc_draw_rect(gc, ring.x, ring.y, ring.w, ring.h);
  gc_set_line_width(gc, 1);
}

void listbox_redraw(Control *inner, Graphics *gc) { listbox_draw_items(inner, gc, 1); }

// --- mouse ---------------------------------------------------------------------------------

void listbox_on_down(Control *inner, int buttons, int x, int y) {
  Listbox *lb = listbox_of(inner);
  if (!lb || !control_is_enabled(lb->outer)) return;
  // Presses outside the inner rectangle are ignored; arming is what lets the drag and release
  // handlers act.
  if (!point_in_rect(Point{x, y}, control_local_rect(lb->inner))) return;
  control_arm(lb->outer);
  control_set_focus(lb->outer);
  lb->previous = selection(lb);
  // The press selects exactly as a drag to the same point would.
  listbox_on_drag(inner, buttons, x, y);
}

void listbox_on_drag(Control *inner, int, int, int y) {
  Listbox *lb = listbox_of(inner);
  if (!lb || !control_is_enabled(lb->outer) || !control_is_armed(lb->outer)) return;
  int ih = listbox_row_height(lb);
  int end = lb->first + visible_rows(lb);
  int last = min_int(end - 1, lb->count - 1);
  // The two border rows above the first row count as above it.
  if (y <= 2) y -= ih;
  // With first 5, rows 14 high and y 31, row is 5 + 28 / 14 = 7.
  int row = lb->first + (y - 3) / ih;
  int chosen, first = lb->first;
  if (row < lb->first) {
    // Above the list: scroll one row in, or clear at the top.
    if (lb->first == 0)
      chosen = -1;
    else
      chosen = first = lb->first - 1;
  } else if (row > last) {
    // Below: scroll one row in while items remain, else clear.
    if (end < lb->count) {
      first = lb->first + 1;
      chosen = last + 1;
    } else {
      chosen = -1;
    }
  } else {
    chosen = row;
  }
  // If the selection would not change, the view does not scroll either.
  if (chosen == selection(lb)) return;
  if (first != lb->first) {
    lb->first = first;
    lb->outer->value = chosen;
    // When the view moves, the value is set directly and every row is redrawn; otherwise
    // listbox_select repaints just two rows.
    listbox_update_bars(lb->outer);
  } else {
    listbox_select(lb->outer, chosen);
  }
}

void listbox_on_up(Control *inner, int, int, int) {
  Listbox *lb = listbox_of(inner);
  if (!lb || !control_is_armed(lb->outer)) return;
  control_disarm(lb->outer);
  // Runs at every release of a press on the rows, changed or not (not for a
  // list box disabled meanwhile).
  control_fire_action(lb->outer);
}

// --- keys and focus --------------------------------------------------------------------------

void listbox_on_key(Control *outer, int key) {
  Listbox *lb = listbox_of(outer);
  if (!lb) return;
  // Shift and Ctrl are stripped, so modified keys act like plain ones.
  int code = key & ~(KEY_SHIFT | KEY_CTRL);
  int sel = selection(lb);
  lb->previous = sel;
  // long long keeps target plus a page of rows, or offset plus 5, from overflowing before the
  // clamps below.
  long long offset = lb->offset, target = sel;
  int horizontal = 1;
  switch (code) {
    case KEY_RIGHT:
      offset += 5;
      break;
    case KEY_LEFT:
      offset -= 5;
      break;
    case KEY_END:
      offset = lb->max_offset;
      break;
    case KEY_HOME:
      offset = 0;
      break;
    case KEY_DOWN:
      target += 1;
      horizontal = 0;
      break;
    case KEY_UP:
      target -= 1;
      horizontal = 0;
      break;
    case KEY_PAGE_DOWN:
      target += lb->rows;
      horizontal = 0;
      break;
    case KEY_PAGE_UP:
      target -= lb->rows;
      horizontal = 0;
      break;
    default:
      // Keys the list does not use go on to other handlers.
      control_pass_event(outer);
      return;
  }
  if (horizontal) {
    if (offset > lb->max_offset) offset = lb->max_offset;
    if (offset < 0) offset = 0;
    if (offset == lb->offset) return;
    lb->offset = static_cast<int>(offset);
    listbox_update_bars(outer);
    return;
  }
  // Horizontal scrolling works on a disabled list; moving the selection does not.
  if (!control_is_enabled(outer)) return;
  if (target > lb->count - 1) target = lb->count - 1;
  if (target < 0) target = 0;
  int next = static_cast<int>(target);
  if (next == sel) return;
  int last = min_int(lb->first + visible_rows(lb) - 1, lb->count);
  // A target already on screen is selected with a two-row repaint; any other scrolls the view.
  if (next >= lb->first && next < last) {
    listbox_select(outer, next);
  } else {
    // Scrolls the new selection into view (an empty list ends with none).
    lb->outer->value = next;
    listbox_update_bars(outer);
  }
  // The action runs only when the key moved the selection.
  control_fire_action(outer);
}

void listbox_on_focus(Control *outer) {
  Listbox *lb = listbox_of(outer);
  // The focus handler repaints only the border area, clipped to a 2-pixel ring, so the rows do not
  // flicker.
  if (!lb || !can_draw(lb->inner)) return;
  // Only the 2-pixel border ring shows the focus.
  Rect r = control_local_rect(lb->inner);
  Rect in = rect_inset(r, 2);
  Region *ring = region_new_rect(r.x, r.y, r.w, r.h);
  Region *hole = region_new_rect(in.x, in.y, in.w, in.h);
  Graphics *gc = ring && hole ? gc_on_control(lb->inner) : nullptr;
  if (gc) {
    // Taking the inner rectangle from the outer one leaves just the border ring.
    region_subtract(ring, hole, ring);
    gc_clip(gc, ring);
    listbox_draw_items(lb->inner, gc, 0);
    gc_free(gc);
  }
  region_free(ring);
  region_free(hole);
}

void listbox_on_destroy(Control *outer) {
  Listbox *lb = listbox_of(outer);
  if (!lb) return;
  // The list's own copy of the items goes with it.
  string_array_free(lb->items);
  // Clearing both pointers makes listbox_of return NULL for either control, so handlers that run
  // afterwards return at once.
  if (lb->inner) lb->inner->data = nullptr;
  outer->data = nullptr;
  app_free(lb);
}
