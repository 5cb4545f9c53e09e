// Text entry: a one-line box in which the user types, selects, deletes and
// exchanges text with the clipboard. The text is the control's own text
// (control_set_text replaces it and puts the caret at the end). Caret and
// selection are byte offsets that always lie on character boundaries, as
// the toolkit reads UTF-8: a well-formed sequence is one character, and
// every byte that does not belong to one is a character of its own, so no
// edit ever splits a sequence. The view scrolls so that the caret stays
// visible; typing can be limited to a number of characters, to a set of
// allowed characters, and a set of keys can be refused (passed on).
// Ctrl+Left and Ctrl+Right move by words (blank-separated).
#pragma once

#include "toolkit/controls/control.h"

struct Font;
struct Graphics;

// The kind record, kept in the control's data.
struct Entry {
  int first;        // byte offset of the first character drawn at the left edge
  int caret;        // byte offset of the caret
  int selection;    // bytes selected from the caret: > 0 after it, < 0 before it
  char *allowed;    // owned: characters that may be typed, NULL for all
  char *forbidden;  // owned: keys refused and passed on, NULL for none
  int max_length;   // most characters typing may reach, 0 for no limit
  int length;       // bytes of the control's text
};

Control *entry_new(Window *window, int x, int y, int w, int h, const char *text);
Control *entry_new_child(Control *parent, int x, int y, int w, int h, const char *text);
// Makes a plain control an entry (the area arguments are not used): default
// font, text cursor, white background, caret at the end of text. The
// control, or NULL for NULL.
Control *entry_init(Control *control, int x, int y, int w, int h, const char *text);
Entry *entry_of(Control *control);

void entry_set_max_length(Control *control, int n);
// Store copies (NULL removes the set).
void entry_set_allowed(Control *control, const char *set);
void entry_set_forbidden(Control *control, const char *set);

// --- character steps and measuring ---------------------------------------------

// Byte offset of the character after (before) the one at offset.
int entry_next_char(const char *text, int length, int offset);
int entry_prev_char(const char *text, int length, int offset);
// Pixel width of the characters from byte from to byte to, stopping as soon
// as the sum reaches limit; 0 when from is not below to.
int entry_width_between(Font *font, const char *text, int from, int to, int limit);
// Walks left from start one character at a time and stops at byte 0, at
// stop, or before the character whose width makes the sum reach width.
int entry_scroll_back(Font *font, const char *text, int stop, int start, int width);
// The character boundary nearest to a pixel distance x from byte start.
int entry_offset_at(Font *font, const char *text, int start, int x);
// The caret bar or selection in control coordinates.
Rect entry_caret_rect(Control *control);

// --- drawing and editing --------------------------------------------------------

// Draws the entry; clip_text non-zero keeps the text inside the inner box
// (the text never leaves it in either case here).
void entry_paint(Control *control, Graphics *gc, int clip_text);
void entry_draw(Control *control, Graphics *gc);
// Applies a new scroll position, caret and selection, repainting only what
// changed.
void entry_set_caret(Control *control, int first, int caret, int selection);
// Repaints the inner box from byte offset to its right edge.
void entry_redraw_from(Control *control, int offset);
// Replaces the selection by n bytes of text (n may be 0) and puts the caret
// behind them.
void entry_replace_selection(Control *control, const char *text, int n);

// --- handlers ---------------------------------------------------------------------

void entry_on_mouse_down(Control *control, int buttons, int x, int y);
void entry_on_mouse_drag(Control *control, int buttons, int x, int y);
void entry_on_mouse_up(Control *control, int buttons, int x, int y);
void entry_on_char_key(Control *control, int key);
void entry_on_special_key(Control *control, int key);
void entry_on_changed(Control *control);
void entry_on_focus(Control *control);
void entry_on_destroy(Control *control);
