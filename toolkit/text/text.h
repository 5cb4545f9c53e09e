// toolkit/text: UTF-8 and Latin-1 text, text layout and drawing, and text on the clipboard.

// Text layout and drawing: UTF-8 text broken into display lines for a pixel
// width (word wrap with tab stops), measured, and drawn in a rectangle with
// alignment, writing direction and clipping through the text slot.
#pragma once

struct Font;
struct Graphics;

// 1 when no byte of the count bytes of text has bit 7 set.
int text_is_ascii(const char *text, int count);

// Flags of text_draw_in_rect.
constexpr int ALIGN_LEFT = 1;
constexpr int ALIGN_RIGHT = 2;
constexpr int ALIGN_JUSTIFY = 3;
constexpr int ALIGN_CENTRE = 4;
constexpr int VALIGN_TOP = 8;
constexpr int VALIGN_BOTTOM = 0x10;
constexpr int VALIGN_JUSTIFY = 0x18;
constexpr int VALIGN_CENTRE = 0x20;
// TEXT_LTR (0x40) and TEXT_RTL (0x80) are the graphics context's (graphics.h).

// Takes the next display line: copies it (tabs expanded) NUL-terminated into
// *buffer (made by the first call when NULL, grown as needed; the caller
// frees it with app_free), stores its length, advances the cursor and lowers
// the remaining count. Returns the line's pixel width.
int text_next_line(Font *font, int width, char **buffer, int *length, const char **cursor, int *remaining);
// Bytes of the text that make its first line.
int text_fit_length(Font *font, int width, const char *text, int bytes);
int text_wrapped_width(Font *font, int width, const char *text, int bytes);
int text_wrapped_height(Font *font, int width, const char *text, int bytes);
// Line drawers: the first byte not drawn, or NULL when the text ran out.
const char *text_draw_left(Graphics *gc, int x, int y, int width, int height, int step, const char *text, int bytes);
const char *text_draw_right(Graphics *gc, int x, int y, int width, int height, int step, const char *text, int bytes);
const char *text_draw_centred(Graphics *gc, int x, int y, int width, int height, int step, const char *text, int bytes);
const char *text_draw_justified(Graphics *gc, int x, int y, int width, int height, int step, const char *text,
                                int bytes);
// 1 when the text starts with a space, else the bytes before the first space.
int text_word_length(const char *text, int bytes);
// Draws the text wrapped into the rectangle; the context's clip and text
// style are the same afterwards. NULL also when no font can be had.
const char *text_draw_in_rect(Graphics *gc, int x, int y, int w, int h, int flags, const char *text, int bytes);
