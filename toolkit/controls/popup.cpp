// Pop-up menu (see popup.h).
#include "toolkit/controls/popup.h"

#include <cstring>

#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/core/window_run.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"

namespace {

int is_separator(const char *item) { return item[0] == '-' && item[1] == 0; }

int length(const char *text) { return static_cast<int>(strlen(text)); }

Popup *record_of(Window *popup) { return reinterpret_cast<Popup *>(window_data(popup)); }

// The record of a pop-up that still takes input. Input converted before
// the pop-up closed may still be queued for it (a click elsewhere closes
// it at once, before the motion that came first is served): a closed
// pop-up ignores it, so that its result stays as it was when it closed.
Popup *open_record(Window *popup) { return (popup->state & WINDOW_STATE_SHOWN) ? record_of(popup) : nullptr; }

// Keeps a rectangle on the screen when it fits there; a menu hanging off
// an edge could not be reached with the pointer.
Rect keep_on_screen(Rect r, Rect screen) {
  if (screen.w <= 0 || screen.h <= 0) return r;
  if (r.x + r.w > screen.x + screen.w) r.x = screen.x + screen.w - r.w;
  if (r.y + r.h > screen.y + screen.h) r.y = screen.y + screen.h - r.h;
  if (r.x < screen.x) r.x = screen.x;
  if (r.y < screen.y) r.y = screen.y;
  return r;
}

}  // namespace

// --- geometry ------------------------------------------------------------------

int popup_count(const char *const *items) {
  int n = 0;
  if (items)
    while (items[n]) n++;
  return n;
}

int popup_item_height(const char *item, int s) { return is_separator(item) ? 6 : s + 1; }

Rect popup_area(int widest, int total, int current, int s, int x, int y) {
  Rect r = rect_inset(Rect{0, 0, widest, total}, -4);
  r.x += x - widest / 2;
  r.y += y - ((s + 1) * current + s / 2);
  return r;
}

Rect popup_measure(const char *const *items, Rect area, int index, int s) {
  if (index < 0 || !items) return Rect{0, 0, 0, 0};
  int y = 0;
  for (int i = 0; i < index; i++) {
    if (!items[i]) return Rect{0, 0, 0, 0};
    y += popup_item_height(items[i], s);
  }
  if (!items[index]) return Rect{0, 0, 0, 0};
  Rect band = rect_inset(area, 4);
  band.y += y;
  band.h = popup_item_height(items[index], s);
  return rect_inset(band, -1);
}

int popup_hit(const char *const *items, Rect area, int x, int y, int s) {
  if (!items || !point_in_rect(Point{x, y}, rect_inset(area, 4))) return -1;
  int d = y - (area.y + 4);
  for (int i = 0; items[i]; i++) {
    d -= popup_item_height(items[i], s);
    if (d < 0) return i;
  }
  return -1;
}

// --- opening and running ----------------------------------------------------------

int popup_menu(Window *window, Font *font, const char *const *items, int current, int, int x, int y) {
  if (!window) return -1;
  App *app = window->app;
  int count = popup_count(items);
  if (count == 0) return -1;
  if (!font) font = font_default_borrowed(app);
  int s = font_size(font);
  int widest = 0, total = 0;
  for (int i = 0; i < count; i++) {
    int w = font_text_width(font, items[i], length(items[i]));
    if (w > widest) widest = w;
    total += popup_item_height(items[i], s);
  }
  if (current >= count) current = 0;
  if (current < -1) current = -1;
  Rect area = popup_area(widest, total, current, s, x, y);
  int start = popup_hit(items, area, x, y, s);
  area.x += window->x;
  area.y += window->y;
  area = keep_on_screen(area, app->screen);

  // Over a modal window (a dialog) the menu must be the top of the modal
  // stack, or the dialog's modality would keep every key and click from it.
  uint32_t flags = WINDOW_POPUP | WINDOW_SHARED_CLASS;
  if (app->modal_count > 0) flags |= WINDOW_MODAL;
  // No native window means nothing could ever close the menu: choose nothing.
  Window *popup = window_new(app, area.x, area.y, area.w, area.h, nullptr, flags);
  if (!popup) return -1;
  Popup *record = static_cast<Popup *>(app_calloc(sizeof(Popup)));
  if (!record) {
    window_delete(popup);
    return -1;
  }
  record->items = items;
  record->count = count;
  record->highlighted = start;
  record->font = font;
  window_set_data(popup, reinterpret_cast<intptr_t>(record));
  window_on_redraw(popup, popup_redraw);
  window_on_mouse_move(popup, popup_on_move);
  window_on_mouse_down(popup, popup_on_down);
  window_on_char_key(popup, popup_on_char);
  window_on_special_key(popup, popup_on_key);
  window_on_close(popup, popup_on_close);

  // Counted as a running handler: whatever is deleted while the menu runs
  // (the window it opened over, the control that opened it, the pop-up
  // itself) is freed only after it has returned.
  app->dispatch_depth++;
  int result = popup_run(popup, start);
  // Messages still queued for the pop-up find no record.
  window_set_data(popup, 0);
  app_free(record);
  window_delete(popup);
  app->dispatch_depth--;
  return result;
}

int popup_menu_at(Window *window, Font *font, const char *const *items, int buttons, int x, int y) {
  if (!window) return -1;
  Font *found = nullptr;
  if (!font) {
    found = font_find(window->app, "menufont", 0, 16);
    font = found ? found : font_default_borrowed(window->app);
  }
  int result = popup_menu(window, font, items, -1, buttons, x, y);
  if (found) font_release(found);
  return result;
}

int popup_run(Window *popup, int start) {
  window_show(popup);
  // The menu holds the pointer while it is open: a click anywhere outside
  // it, the bare desktop and other programs' windows included, closes it.
  HWND hwnd = popup->platform->hwnd;
  SetCapture(hwnd);
  window_run_shown(popup);
  if (GetCapture() == hwnd) ReleaseCapture();
  Popup *record = record_of(popup);
  int result = record ? record->highlighted : -1;
  return result == start ? -1 : result;
}

// --- drawing --------------------------------------------------------------------------

int popup_draw_item(Graphics *gc, Rect area, const char *text, Rect box, Font *font, int highlighted) {
  if (is_separator(text)) {
    gc_set_colour(gc, colour_face());
    gc->fill(gc, box.x, box.y, box.w, 6);
    gc_draw_frame(gc, area.x + 3, box.y + 3, area.w - 6, 2, colour_rgb(128, 128, 128), colour_rgb(255, 255, 255));
    return 6;
  }
  int h = font_size(font) + 1;
  gc_set_colour(gc, highlighted ? colour_rgb(193, 210, 238) : colour_face());
  gc->fill(gc, box.x, box.y, box.w, h + 2);
  if (highlighted) {
    gc_set_colour(gc, colour_rgb(49, 106, 197));
    gc_draw_rect(gc, box.x, box.y, box.w, h + 2);
  }
  gc_set_font(gc, font);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  gc->text(gc, box.x + 1, box.y + 1, text, length(text));
  return h;
}

void popup_highlight(Window *popup, Font *font, Rect area, const char *const *items, int old_index, int new_index) {
  Graphics *gc = gc_on_window(popup);
  if (!gc) return;
  gc_set_line_width(gc, 1);
  int s = font_size(font);
  if (old_index >= 0) {
    Rect box = popup_measure(items, area, old_index, s);
    if (box.w > 0) popup_draw_item(gc, area, items[old_index], box, font, 0);
  }
  if (new_index >= 0) {
    Rect box = popup_measure(items, area, new_index, s);
    if (box.w > 0) popup_draw_item(gc, area, items[new_index], box, font, 1);
  }
  gc_free(gc);
}

void popup_redraw(Window *popup, Graphics *gc) {
  Popup *record = record_of(popup);
  if (!record) return;
  Rect area = window_client_rect(popup);
  gc_set_colour(gc, colour_face());
  gc->fill(gc, area.x, area.y, area.w, area.h);
  gc_set_line_width(gc, 1);
  int y = 3;
  for (int i = 0; i < record->count; i++)
    y += popup_draw_item(gc, area, record->items[i], Rect{3, y, area.w - 6, 0}, record->font, i == record->highlighted);
}

// --- events -------------------------------------------------------------------------------

void popup_on_move(Window *popup, int, int x, int y) {
  Popup *record = open_record(popup);
  if (!record) return;
  Rect area = window_client_rect(popup);
  int index = popup_hit(record->items, area, x, y, font_size(record->font));
  if (index == record->highlighted) return;
  popup_highlight(popup, record->font, area, record->items, record->highlighted, index);
  record->highlighted = index;
}

void popup_on_down(Window *popup, int buttons, int x, int y) {
  Popup *record = open_record(popup);
  if (!record) return;
  // The menu holds the pointer: a press anywhere outside it (another window
  // of the program, the bare desktop, another program) closes it, choosing
  // nothing, and goes no further.
  if (!point_in_rect(Point{x, y}, window_client_rect(popup))) {
    record->highlighted = -1;
    window_hide(popup);
    return;
  }
  // The item under the press itself: the pointer may have jumped there
  // without a motion event before the press.
  popup_on_move(popup, buttons, x, y);
  int h = record->highlighted;
  // Nothing highlighted, or a separator: the menu stays open.
  if (h < 0 || h >= record->count || record->items[h][0] == '-') return;
  // Chosen: the pointer is free again at once, so that a click made while
  // the choice blinks reaches the window it was made on.
  if (GetCapture() == popup->platform->hwnd) ReleaseCapture();
  Rect area = window_client_rect(popup);
  // A short blink confirms the choice.
  app_sleep(popup->app, 50);
  popup_highlight(popup, record->font, area, record->items, h, -1);
  app_sleep(popup->app, 50);
  popup_highlight(popup, record->font, area, record->items, -1, h);
  window_hide(popup);
}

void popup_on_close(Window *popup) {
  // Closed from outside (a click elsewhere took the activation): nothing is
  // chosen, even when the pointer left the menu without crossing its
  // margin and an item is still highlighted. Hiding after a choice also
  // takes the activation away: that close keeps the choice.
  if (!(popup->state & WINDOW_STATE_SHOWN)) return;
  if (Popup *record = record_of(popup)) record->highlighted = -1;
  window_hide(popup);
}

void popup_on_char(Window *popup, int key) {
  Popup *record = open_record(popup);
  if (!record) return;
  if (key == KEY_ESCAPE) record->highlighted = -1;
  window_hide(popup);
}

void popup_on_key(Window *popup, int key) {
  Popup *record = open_record(popup);
  if (!record || record->count == 0) return;
  int h = record->highlighted, next;
  if (key == KEY_UP)
    next = h <= 0 ? record->count - 1 : h - 1;
  else if (key == KEY_DOWN)
    next = (h < 0 || h >= record->count - 1) ? 0 : h + 1;
  else
    return;
  popup_highlight(popup, record->font, window_client_rect(popup), record->items, h, next);
  record->highlighted = next;
}
