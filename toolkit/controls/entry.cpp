// Text entry (see entry.h).
#include "toolkit/controls/entry.h"

#include <cstring>

#include "toolkit/core/app.h"
#include "toolkit/core/event.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/core/string.h"
#include "toolkit/core/window.h"
#include "toolkit/drawing/cursor.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/text/clipboard.h"
#include "toolkit/text/utf8.h"

namespace {

// Inner padding on every side: the background fill is inset 2 pixels and two 1-pixel frames take
// the outer 2, so text and caret live in a box of width - 8 by height - 8 whose corner is at (4,
// 4).
constexpr int INSET = 4;
// Ctrl+C, Ctrl+X and Ctrl+V arrive as character keys; entry_on_special_key also routes
// Ctrl+Insert, Shift+Insert and Shift+Delete through entry_on_char_key with these codes.
constexpr int KEY_COPY = KEY_CTRL | 'C';
constexpr int KEY_CUT = KEY_CTRL | 'X';
constexpr int KEY_PASTE = KEY_CTRL | 'V';

// UTF-8 continuation bytes have the form 10xxxxxx.
bool is_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// Bytes of the character at p, reading no further than length.
int char_bytes(const char *text, int length, int p) {
  // Decodes with room for a single code point, so the decoder stops after one character; the
  // pointer's advance is the character's byte count, and a byte it cannot take counts as 1, so
  // every step moves forward.
  const char *in = text + p;
  uint32_t cp, *out = &cp;
  utf8_decode(&in, text + length, &out, &cp + 1);
  int n = static_cast<int>(in - (text + p));
  return n > 0 ? n : 1;
}

// 1 when a character starts (or the text ends) at o.
bool is_boundary(const char *text, int length, int o) {
  // Offsets 0 and length, and any byte that is not a continuation byte, are boundaries. Example:
  // "aé" is 61 C3 A9; at o = 2 the loop finds lead C3 at p = 1, 1 + 2 = 3 > 2, so offset 2 is
  // inside é.
  if (o <= 0 || o >= length || !is_continuation(text[o])) return true;
  // A continuation byte: inside the character of the lead byte before it,
  // unless that character ended already (then it is a stray byte).
  for (int p = o - 1; p >= 0 && o - p <= 6; p--)
    if (!is_continuation(text[p])) return p + char_bytes(text, length, p) <= o;
  // No lead byte within six bytes back: the run of continuation bytes is stray, and each of its
  // bytes counts as a boundary.
  return true;
}

// The boundary at or before o, o clamped to the text.
int snap(const char *text, int length, int o) {
  // Clamps to [0, length], then walks back to the start of the character that o falls in.
  if (o <= 0) return 0;
  if (o >= length) return length;
  while (o > 0 && !is_boundary(text, length, o)) o--;
  return o;
}

App *app_of(Control *control) { return control->window ? control->window->app : nullptr; }

// A control without its own font uses the App's default; app_of gives NULL for a control that has
// no window.
Font *font_of(Control *control) { return control->font ? control->font : font_default_borrowed(app_of(control)); }

// Negative for a control narrower than 8 pixels; entry_caret_rect raises it to 1.
int inner_width(Control *control) { return control->width - 2 * INSET; }
int inner_height(Control *control) { return control->height - 2 * INSET; }

const char *text_of(Control *control) { return control->text ? control->text : ""; }

// A disabled entry draws its text and caret in grey.
Colour ink(Control *control) {
  return (control->flags & CONTROL_ENABLED) ? control->foreground : colour_rgb(128, 128, 128);
}

// Drawing outside a paint: only for a shown control of a shown window that
// has a native window.
bool can_draw(Control *control) {
  Window *w = control->window;
  return (control->flags & CONTROL_SHOWN) && w && (w->state & WINDOW_STATE_SHOWN) && w->platform && w->platform->hwnd;
}

// Brings the record in line with the text before any step works on it: a
// text changed behind the entry's back, or a NULL text, must never leave
// offsets outside the text or inside a character.
Entry *sync(Control *control) {
  // The anchor (caret + selection) is snapped before the caret changes, so the selection is
  // rebuilt from the snapped anchor. Example: text "abc", caret 5, selection -4 gives anchor
  // snap(1) = 1, caret 3, selection 1 - 3 = -2.
  Entry *e = entry_of(control);
  if (!e) return nullptr;
  if (!control->text) control->text = string_copy("");
  const char *text = text_of(control);
  int length = static_cast<int>(strlen(text));
  e->length = length;
  int anchor = snap(text, length, e->caret + e->selection);
  e->caret = snap(text, length, e->caret);
  e->selection = anchor - e->caret;
  e->first = snap(text, length, e->first);
  return e;
}

// Removes the bytes [from, to) of the control's text.
void remove_bytes(Control *control, Entry *e, int from, int to) {
  // The moved count includes the terminating NUL; the buffer keeps its size. Caller keeps 0 <=
  // from <= to <= length and sets the caret afterwards.
  memmove(control->text + from, control->text + to, static_cast<size_t>(e->length - to + 1));
  e->length -= to - from;
}

// Width of the character at p.
int width_at(Font *font, const char *text, int length, int p) {
  return font_text_width(font, text + p, char_bytes(text, length, p));
}

// The end of what fits in the box from byte first, plus one character, so
// that a long text is never drawn or measured whole.
int visible_end(Font *font, const char *text, int length, int first, int width) {
  // Stops only once the sum reaches the width, so the character crossing the right edge is
  // included and cut by the clip. Example: width 20, 8-pixel characters: sums 8, 16, 24, so three
  // characters.
  int sum = 0, p = first;
  while (p < length && sum < width) {
    sum += width_at(font, text, length, p);
    p = entry_next_char(text, length, p);
  }
  return p;
}

// Fills in XOR mode between ink and background, so a second fill of the same rectangle restores
// it; entry_set_caret erases and draws the caret this way.
void fill_xor(Control *control, Graphics *gc, Rect r) {
  gc_set_colour(gc, ink(control));
  gc_xor_on(gc, control->background);
  gc->fill(gc, r.x, r.y, r.w, r.h);
  gc_xor_off(gc);
}

// The selection runs from caret towards the anchor caret + selection: positive selects bytes after
// the caret, negative bytes before it. A failed allocation copies nothing.
void copy_selection(Control *control, Entry *e) {
  if (e->selection == 0) return;
  int from = e->selection > 0 ? e->caret : e->caret + e->selection;
  int n = e->selection > 0 ? e->selection : -e->selection;
  char *copy = static_cast<char *>(app_alloc(n + 1));
  if (!copy) return;
  memcpy(copy, control->text + from, static_cast<size_t>(n));
  copy[n] = '\0';
  clipboard_put_text(app_of(control), copy);
  app_free(copy);
}

// 1 when the key's UTF-8 form occurs in the set.
bool key_in(const char *set, int key) {
  // A set is matched as bytes with strstr, so a multi-byte character matches only its whole
  // sequence; an encoding of no bytes never matches.
  char encoded[7];
  utf8_encode_char(static_cast<uint32_t>(key), encoded);
  return encoded[0] && strstr(set, encoded) != nullptr;
}

// Only space and tab separate words for Ctrl+Left and Ctrl+Right.
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Ctrl+Left: to the start of the word before the caret.
int word_left(const char *text, int length, int caret) {
  // Skips blanks before the caret, then the word before them. Example: "ab  cd" with caret 4 moves
  // over the blanks to 2, then over "ab" to 0.
  int p = caret;
  while (p > 0 && is_blank(text[p - 1])) p = entry_prev_char(text, length, p);
  while (p > 0 && !is_blank(text[p - 1])) p = entry_prev_char(text, length, p);
  return p;
}

// Ctrl+Right: to the start of the next word.
int word_right(const char *text, int length, int caret) {
  // Skips the rest of the current word, then the blanks after it, landing at the next word's start
  // or at the text's end.
  int p = caret;
  while (p < length && !is_blank(text[p])) p = entry_next_char(text, length, p);
  while (p < length && is_blank(text[p])) p = entry_next_char(text, length, p);
  return p;
}

}  // namespace

// --- construction ---------------------------------------------------------------

Control *entry_new(Window *window, int x, int y, int w, int h, const char *text) {
  // control_new may give NULL; entry_init returns NULL for it.
  return entry_init(control_new(window, x, y, w, h), x, y, w, h, text);
}

Control *entry_new_child(Control *parent, int x, int y, int w, int h, const char *text) {
  return entry_init(control_new_child(parent, x, y, w, h), x, y, w, h, text);
}

// The position and size were already given to control_new; the init step ignores them.
Control *entry_init(Control *control, int, int, int, int, const char *text) {
  if (!control) return nullptr;
  App *app = app_of(control);
  // The App keeps the default font's reference; the entry only borrows it.
  control->font = font_default_borrowed(app);
  if (app) control_set_cursor(control, cursor_get(app, CURSOR_TEXT));
  // Zeroed record: caret, first, selection and max_length 0, no allowed or forbidden set.
  Entry *e = static_cast<Entry *>(app_calloc(sizeof(Entry)));
  if (!e) {
    // No half-made entry stays in the window.
    control_free(control);
    return nullptr;
  }
  control->data = e;
  // entry_on_changed is appended only below, so the record is filled here by hand: length counted
  // and the caret put at the text's end.
  control_set_text(control, text ? text : "");
  if (!control->text) control->text = string_copy("");
  e->length = static_cast<int>(strlen(text_of(control)));
  e->caret = e->length;
  control_set_background(control, colour_rgb(255, 255, 255));
  // The twelve-list scheme: each handler is appended, so any handler added earlier runs alongside
  // these.
  control_on_redraw(control, entry_draw);
  control_on_mouse_down(control, entry_on_mouse_down);
  control_on_mouse_drag(control, entry_on_mouse_drag);
  control_on_mouse_up(control, entry_on_mouse_up);
  control_on_char_key(control, entry_on_char_key);
  control_on_special_key(control, entry_on_special_key);
  control_on_changed(control, entry_on_changed);
  control_on_focus(control, entry_on_focus);
  control_on_destroy(control, entry_on_destroy);
  control_show(control);
  return control;
}

Entry *entry_of(Control *control) { return control ? static_cast<Entry *>(control->data) : nullptr; }

// The limit counts characters (utf8_length), not bytes; 0 or a negative argument means no limit.
void entry_set_max_length(Control *control, int n) {
  if (Entry *e = entry_of(control)) e->max_length = n > 0 ? n : 0;
}

// The previous set's copy is freed before the new one is stored.
void entry_set_allowed(Control *control, const char *set) {
  Entry *e = entry_of(control);
  if (!e) return;
  string_free(e->allowed);
  e->allowed = string_copy(set);
}

void entry_set_forbidden(Control *control, const char *set) {
  Entry *e = entry_of(control);
  if (!e) return;
  string_free(e->forbidden);
  e->forbidden = string_copy(set);
}

// --- character steps and measuring ------------------------------------------------

int entry_next_char(const char *text, int length, int offset) {
  // Offsets before the text give 0 and offsets at or past its end give length.
  if (offset < 0) return 0;
  if (offset >= length) return length;
  return offset + char_bytes(text, length, offset);
}

// Walks back over at most five continuation bytes. Example: "é" (C3 A9), offset 2: p goes to 0, C3
// is 2 bytes and 0 + 2 == 2, so 0; had the character ended elsewhere, the step would be one byte.
int entry_prev_char(const char *text, int length, int offset) {
  if (offset > length) offset = length;
  if (offset <= 0) return 0;
  int p = offset - 1;
  while (p > 0 && is_continuation(text[p]) && offset - p < 6) p--;
  // A lead byte whose character ends exactly here; otherwise the byte before
  // is a character of its own.
  if (!is_continuation(text[p]) && p + char_bytes(text, length, p) == offset) return p;
  return offset - 1;
}

// Decodes with `to` as the text's end so no character reads past it. Stops once the sum reaches
// limit, so the result can exceed limit by one character's width; callers clamp or compare against
// the box width.
int entry_width_between(Font *font, const char *text, int from, int to, int limit) {
  int sum = 0;
  for (int p = from; p < to;) {
    int q = entry_next_char(text, to, p);
    sum += font_text_width(font, text + p, q - p);
    if (sum >= limit) break;
    p = q;
  }
  return sum;
}

// Returns a view start that keeps start visible: walking back from start, it stops at stop, at 0,
// or before the character that would fill the width. Example: 10-pixel characters, width 35, start
// 10, stop 2: sums 10, 20, 30, then 40 >= 35, so 7. When start lies before stop the walk never
// meets stop.
int entry_scroll_back(Font *font, const char *text, int stop, int start, int width) {
  int length = static_cast<int>(strlen(text));
  if (start > length) start = length;
  int sum = 0, p = start;
  while (p > 0 && p != stop) {
    int q = entry_prev_char(text, length, p);
    int w = font_text_width(font, text + q, p - q);
    if (sum + w >= width) break;
    sum += w;
    p = q;
  }
  return p;
}

// Rounds x (relative to the inner box) to the nearest boundary. Example: 8-pixel characters, x = 5
// gives 1 (5 > 4), x = 3 gives 0; x past the text gives length.
int entry_offset_at(Font *font, const char *text, int start, int x) {
  if (x <= 0) return start;
  int length = static_cast<int>(strlen(text));
  int left = 0, p = start;
  while (p < length) {
    int w = width_at(font, text, length, p);
    // Past the character once x lies beyond its larger left half.
    if (x > left + (w - w / 2)) p = entry_next_char(text, length, p);
    if (left + w >= x) break;
    left += w;
  }
  return p;
}

// Control-relative rectangle of the caret, or of the selection when there is one; the control must
// hold an entry record. Height is the font size capped by the inner height.
Rect entry_caret_rect(Control *control) {
  Entry *e = entry_of(control);
  Font *font = font_of(control);
  const char *text = text_of(control);
  int iw = inner_width(control), ih = inner_height(control);
  if (iw < 1) iw = 1;
  int h = font_size(font);
  if (h > ih) h = ih;
  if (h < 0) h = 0;
  int x1 = entry_width_between(font, text, e->first, e->caret, iw);
  int x2 = e->selection ? entry_width_between(font, text, e->first, e->caret + e->selection, iw) : x1;
  if (x2 < x1) {
    int t = x1;
    x1 = x2;
    x2 = t;
  }
  // A caret beyond the box stays on its right edge, never on the frame.
  if (x1 > iw) x1 = iw;
  if (x2 > iw) x2 = iw;
  int w = x2 - x1;
  // An empty span becomes a 1-pixel caret, pulled one pixel in when it sits on the box's right
  // edge. Example: inner width 100, caret at 120 pixels: x1 = 99, so the rectangle starts at 103.
  if (w == 0) {
    w = 1;
    if (x1 >= iw) x1 = iw - 1;
  }
  return Rect{INSET + x1, INSET, w, h};
}

// --- drawing ----------------------------------------------------------------------

void entry_paint(Control *control, Graphics *gc, int) {
  // Paints background, clipped text, the two frames (grey over white outside, black over face
  // colour inside), then the caret; the caret XOR comes last so it inverts the text already drawn.
  Entry *e = sync(control);
  if (!e) return;
  Rect r = control_local_rect(control);
  Font *font = font_of(control);
  const char *text = text_of(control);
  int iw = inner_width(control), ih = inner_height(control);

  Rect back = rect_inset(r, 2);
  gc_set_colour(gc, control->background);
  if (!colour_is_clear(control->background)) gc->fill(gc, back.x, back.y, back.w, back.h);
  gc_set_font(gc, font);
  gc_set_colour(gc, ink(control));

  // The text stays inside the inner box and inside whatever clip the
  // caller set (a partial repaint keeps its limits).
  Region *saved = gc->clip;
  Region *inner = saved ? region_dup(saved)
                        : region_new_rect(gc->area.x + gc->origin_x, gc->area.y + gc->origin_y, gc->area.w, gc->area.h);
  // When the clip region cannot be made, the text is skipped but the frames and caret are still
  // drawn.
  if (inner) {
    region_intersect_rect(inner, gc->origin_x + INSET, gc->origin_y + INSET, iw, ih, inner);
    gc->clip = inner;
    int end = visible_end(font, text, e->length, e->first, iw);
    if (end > e->first) gc->text(gc, INSET, INSET, text + e->first, end - e->first);
    // The temporary clip is freed and the caller's restored before the frames are drawn.
    region_free(inner);
    gc->clip = saved;
  }

  Colour grey = colour_rgb(128, 128, 128), white = colour_rgb(255, 255, 255);
  gc_draw_frame(gc, r.x, r.y, r.w, r.h, grey, white);
  Rect in1 = rect_inset(r, 1);
  gc_draw_frame(gc, in1.x, in1.y, in1.w, in1.h, colour_rgb(0, 0, 0), colour_face());
  if (control_has_focus(control)) fill_xor(control, gc, entry_caret_rect(control));
}

void entry_draw(Control *control, Graphics *gc) { entry_paint(control, gc, 1); }

// The record is updated even when nothing can be drawn, so the next paint shows it. A changed view
// start repaints the whole control; otherwise the caret is moved by XOR.
void entry_set_caret(Control *control, int first, int caret, int selection) {
  Entry *e = entry_of(control);
  if (!e) return;
  if (first != e->first) {
    e->first = first;
    e->caret = caret;
    e->selection = selection;
    control_redraw(control);
    return;
  }
  if (caret == e->caret && selection == e->selection) return;
  // Taken with the old values, before the record changes.
  Rect before = entry_caret_rect(control);
  e->caret = caret;
  e->selection = selection;
  Rect after = entry_caret_rect(control);
  // Only a focused entry shows its caret.
  if (!can_draw(control) || !control_has_focus(control)) return;
  Graphics *gc = gc_on_control(control);
  if (!gc) return;
  int before_right = before.x + before.w, after_right = after.x + after.w;
  // Same right edge: only the strip between the left edges changes. Example: anchor and caret at
  // 5, Shift+Right: before is 1 pixel at x(5), after spans x(5) to x(6), so the left edges match
  // and the next branch XORs from x(5) + 1 to x(6).
  if (before_right == after_right) {
    int x = before.x < after.x ? before.x : after.x;
    int w = before.x < after.x ? after.x - before.x : before.x - after.x;
    fill_xor(control, gc, Rect{x, before.y, w, before.h});
  } else if (before.x == after.x) {
    int x = before_right < after_right ? before_right : after_right;
    int w = before_right < after_right ? after_right - before_right : before_right - after_right;
    fill_xor(control, gc, Rect{x, before.y, w, before.h});
  } else {
    fill_xor(control, gc, before);
    fill_xor(control, gc, after);
  }
  gc_free(gc);
}

// Repaints from the offset's x to the box's right edge, for edits that leave the text before
// offset unchanged; nothing when that x is past the box.
void entry_redraw_from(Control *control, int offset) {
  Entry *e = entry_of(control);
  if (!e || !can_draw(control)) return;
  if (offset < e->first) offset = e->first;
  int iw = inner_width(control);
  int x = entry_width_between(font_of(control), text_of(control), e->first, offset, iw);
  if (x >= iw) return;
  control_draw_area(control, INSET + x, INSET, iw - x, inner_height(control));
}

// Removes the selection first, so the realloc size counts the shortened text, then inserts n bytes
// at the caret. Without bytes to insert it is a pure deletion with a full redraw.
void entry_replace_selection(Control *control, const char *text, int n) {
  Entry *e = sync(control);
  if (!e) return;
  if (e->selection > 0) {
    remove_bytes(control, e, e->caret, e->caret + e->selection);
  } else if (e->selection < 0) {
    remove_bytes(control, e, e->caret + e->selection, e->caret);
    // With a negative selection the removed bytes lay before the caret, which moves to their
    // start.
    e->caret += e->selection;
  }
  e->selection = 0;
  if (e->caret > e->length) e->caret = e->length;
  // Text removed before the view's start: the view starts at the caret, so
  // that first never points past the text or into a character.
  if (e->first > e->caret) e->first = e->caret;
  if (n <= 0 || !text) {
    control_redraw(control);
    return;
  }
  char *grown = static_cast<char *>(app_realloc(control->text, e->length + n + 1));
  if (!grown) return;
  control->text = grown;
  // Shifts the tail, NUL included, n bytes right to open the gap.
  memmove(grown + e->caret + n, grown + e->caret, static_cast<size_t>(e->length - e->caret + 1));
  memcpy(grown + e->caret, text, static_cast<size_t>(n));
  e->length += n;
  e->caret += n;
  // The view scrolls only when the new caret would leave the box; otherwise only the part from the
  // insertion point is repainted.
  int first = entry_scroll_back(font_of(control), grown, e->first, e->caret, inner_width(control));
  if (first != e->first) {
    e->first = first;
    control_redraw(control);
  } else {
    entry_redraw_from(control, e->caret - n);
  }
}

// --- keys -------------------------------------------------------------------------

void entry_on_char_key(Control *control, int key) {
  // Order of checks: forbidden keys and Tab, Enter and Escape pass before anything else, even in a
  // disabled entry; copy works when disabled, while editing keys pass to the parent when disabled.
  Entry *e = sync(control);
  if (!e) return;
  int enabled = (control->flags & CONTROL_ENABLED) != 0;
  if (e->forbidden && key_in(e->forbidden, key)) return control_pass_event(control);
  if (key == KEY_TAB || key == KEY_ENTER || key == KEY_ESCAPE) return control_pass_event(control);

  if (key == KEY_BACKSPACE || key == KEY_DELETE) {
    if (!enabled) return control_pass_event(control);
    if (e->selection) return entry_replace_selection(control, nullptr, 0);
    int from = e->caret, to = e->caret;
    if (key == KEY_BACKSPACE)
      from = entry_prev_char(control->text, e->length, e->caret);
    else
      to = entry_next_char(control->text, e->length, e->caret);
    // Backspace at the start or Delete at the end removes nothing; the key is still consumed.
    if (from == to) return;
    remove_bytes(control, e, from, to);
    e->caret = from;
    // The caret moved before the view's start, so the view starts at the caret and the whole
    // control is refreshed.
    if (e->caret < e->first) {
      e->first = e->caret;
      control_refresh(control);
    } else {
      entry_redraw_from(control, e->caret);
    }
    return;
  }
  if (key == KEY_COPY || key == KEY_CUT) {
    copy_selection(control, e);
    if (key == KEY_CUT) {
      if (!enabled) return control_pass_event(control);
      if (e->selection) entry_replace_selection(control, nullptr, 0);
    }
    return;
  }
  if (key == KEY_PASTE) {
    if (!enabled) return control_pass_event(control);
    char *pasted = clipboard_get_text(app_of(control));
    // An empty or unavailable clipboard text changes nothing.
    if (pasted && pasted[0]) entry_replace_selection(control, pasted, static_cast<int>(strlen(pasted)));
    app_free(pasted);
    return;
  }
  if (key & KEY_CTRL) return control_pass_event(control);
  if (!enabled) return control_pass_event(control);
  // Only printable characters become text; other codes (modifier bits,
  // control characters) are not the entry's.
  if (key < 0x20 || key > 0x10FFFF) return control_pass_event(control);
  // With a selection the typed character replaces it, so the length limit is checked only when
  // nothing is selected.
  if (e->max_length > 0 && e->selection == 0 && utf8_length(control->text) >= e->max_length)
    return control_pass_event(control);
  if (e->allowed && !key_in(e->allowed, key)) return control_pass_event(control);
  char encoded[7];
  utf8_encode_char(static_cast<uint32_t>(key), encoded);
  entry_replace_selection(control, encoded, static_cast<int>(strlen(encoded)));
}

void entry_on_special_key(Control *control, int key) {
  Entry *e = sync(control);
  if (!e) return;
  // The modifier bits are stripped to find the key, then read separately for word steps, selection
  // and the Insert and Delete shortcuts.
  int shift = key & KEY_SHIFT, ctrl = key & KEY_CTRL;
  int k = key & ~(KEY_SHIFT | KEY_CTRL);
  const char *text = control->text;
  int caret = e->caret, first = e->first;
  switch (k) {
    case KEY_LEFT:
      caret = ctrl ? word_left(text, e->length, e->caret) : entry_prev_char(text, e->length, e->caret);
      break;
    case KEY_RIGHT:
      caret = ctrl ? word_right(text, e->length, e->caret) : entry_next_char(text, e->length, e->caret);
      break;
    case KEY_HOME:
      caret = 0;
      first = 0;
      break;
    case KEY_END:
      caret = e->length;
      break;
    case KEY_INSERT:
      if (shift)
        entry_on_char_key(control, KEY_PASTE);
      else if (ctrl)
        entry_on_char_key(control, KEY_COPY);
      return;
    case KEY_DELETE:
      entry_on_char_key(control, shift ? KEY_CUT : KEY_DELETE);
      return;
    // Other keys: with Ctrl they go through the character-key path; without it, the selection
    // collapses and the caret stays.
    default:
      if (ctrl) return entry_on_char_key(control, key);
      entry_set_caret(control, e->first, e->caret, 0);
      return;
  }
  // Shift keeps the anchor where it was; the selection runs to the new caret.
  int selection = 0;
  if (shift) {
    // The anchor caret + selection stays fixed. Example: caret 3, no selection, Shift+Right: caret
    // 4, selection 3 + 0 - 4 = -1.
    selection = e->selection + e->caret - caret;
    if (caret + selection > e->length) selection = e->length - caret;
  }
  // Home already set the view start to 0; the other keys scroll it so that the caret stays in the
  // box.
  if (k != KEY_HOME) first = entry_scroll_back(font_of(control), text, e->first, caret, inner_width(control));
  entry_set_caret(control, first, caret, selection);
}

// --- mouse ------------------------------------------------------------------------

void entry_on_mouse_down(Control *control, int buttons, int x, int) {
  // Arming makes later drag and release events count. The click offset is measured from the inner
  // box's left edge.
  Entry *e = sync(control);
  if (!e) return;
  control_arm(control);
  int at = entry_offset_at(font_of(control), control->text, e->first, x - INSET);
  App *app = app_of(control);
  // With select_paste, a middle click focuses the entry, puts the caret at the click and pastes
  // there; a disabled entry passes the paste on.
  if (app && app->select_paste && buttons == MOUSE_MIDDLE) {
    control_set_focus(control);
    e->caret = at;
    e->selection = 0;
    entry_on_char_key(control, KEY_PASTE);
    control_redraw(control);
    return;
  }
  // A first click focuses the entry and repaints it whole; a click in a focused entry only moves
  // the caret by XOR.
  if (!control_has_focus(control)) {
    control_set_focus(control);
    e->caret = at;
    e->selection = 0;
    control_redraw(control);
  } else {
    entry_set_caret(control, e->first, at, 0);
  }
}

// Only a drag that began with a press on the entry selects. The anchor stays fixed while the caret
// follows the pointer.
void entry_on_mouse_drag(Control *control, int, int x, int) {
  Entry *e = sync(control);
  if (!e || !control_is_armed(control)) return;
  Font *font = font_of(control);
  int target;
  if (x < INSET) {
    // Left of the box: one character further towards the start per motion.
    target = entry_prev_char(control->text, e->length, e->first);
  } else {
    target = entry_offset_at(font, control->text, e->first, x - INSET);
  }
  if (target == e->caret) return;
  int anchor = e->caret + e->selection;
  // A target before the view becomes the view's start; otherwise the view scrolls right as needed
  // to keep the target in the box.
  int first =
      target < e->first ? target : entry_scroll_back(font, control->text, e->first, target, inner_width(control));
  entry_set_caret(control, first, target, anchor - target);
}

void entry_on_mouse_up(Control *control, int buttons, int, int) {
  // Acts only once every button is released.
  if (!control_is_armed(control) || buttons != 0) return;
  control_disarm(control);
  App *app = app_of(control);
  // With select_paste, releasing copies the selection; with nothing selected the copy does
  // nothing.
  if (app && app->select_paste) entry_on_char_key(control, KEY_COPY);
}

// --- other handlers ---------------------------------------------------------------

void entry_on_changed(Control *control) {
  // The text was replaced from outside: the caret goes to its end, the view back to its start. A
  // caret past the box is drawn on its right edge by entry_caret_rect.
  Entry *e = entry_of(control);
  if (!e) return;
  // A NULL text is edited as the empty text.
  if (!control->text) control->text = string_copy("");
  e->length = static_cast<int>(strlen(text_of(control)));
  e->caret = e->length;
  e->selection = 0;
  e->first = 0;
}

void entry_on_focus(Control *control) {
  if (!entry_of(control) || !can_draw(control)) return;
  sync(control);
  // The border ring and the caret: enough to add or remove the caret and
  // the focus look without repainting the text.
  int w = control->width, h = control->height;
  // The clip is the frame ring (control minus inner box) plus the caret rectangle; entry_paint
  // then adds or removes the caret there, since it XORs it only when focused.
  Region *ring = region_new_rect(0, 0, w, h);
  Region *inner = region_new_rect(INSET, INSET, inner_width(control), inner_height(control));
  // Both regions are needed; if either cannot be made nothing is drawn.
  Graphics *gc = ring && inner ? gc_on_control(control) : nullptr;
  if (gc) {
    region_subtract(ring, inner, ring);
    Rect caret = entry_caret_rect(control);
    region_union_rect(ring, caret.x, caret.y, caret.w, caret.h, ring);
    gc_clip(gc, ring);
    entry_paint(control, gc, 0);
    gc_free(gc);
  }
  region_free(ring);
  region_free(inner);
}

// Frees both character sets and the record; the cleared data makes entry_of give NULL, so every
// handler that checks the record returns at once afterwards.
void entry_on_destroy(Control *control) {
  Entry *e = entry_of(control);
  if (!e) return;
  string_free(e->allowed);
  string_free(e->forbidden);
  app_free(e);
  control->data = nullptr;
}
