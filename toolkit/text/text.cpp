// Text layout: word wrap with tab stops, measuring, and line drawers.
#include "toolkit/text/text.h"

#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/core/rect.h"
#include "toolkit/core/region.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/graphics.h"

static constexpr int LINE_BUFFER_START = 192;

// Capacities of the line buffers handed out, so that a buffer passed back
// in can grow correctly. A buffer not found here is reallocated to the start
// size first (its contents do not matter at the start of a line).
static struct {
  char *buffer;
  int capacity;
} known[8];

static int buffer_capacity(char **buffer) {
  for (auto &k : known)
    if (k.buffer && k.buffer == *buffer) return k.capacity;
  char *fresh = static_cast<char *>(*buffer ? app_realloc(*buffer, LINE_BUFFER_START) : app_alloc(LINE_BUFFER_START));
  if (!fresh) return 0;
  *buffer = fresh;
  // A block can come back at the address of a freed one: forget the old.
  for (auto &k : known)
    if (k.buffer == fresh) k.buffer = nullptr;
  static int next = 0;
  known[next] = {fresh, LINE_BUFFER_START};
  next = (next + 1) % 8;
  return LINE_BUFFER_START;
}

static void buffer_grown(char *old, char *fresh, int capacity) {
  for (auto &k : known)
    if (k.buffer == fresh && fresh != old) k.buffer = nullptr;
  for (auto &k : known)
    if (k.buffer == old) {
      k.buffer = fresh;
      k.capacity = capacity;
      return;
    }
}

// Doubles the buffer until `needed` bytes fit with 8 to spare; 0 when it
// cannot grow.
static int buffer_reserve(char **buffer, int *capacity, int needed) {
  while (*capacity - needed < 8) {
    if (*capacity > 0x3FFFFFFF) return 0;
    char *fresh = static_cast<char *>(app_realloc(*buffer, *capacity * 2));
    if (!fresh) return 0;
    buffer_grown(*buffer, fresh, *capacity * 2);
    *buffer = fresh;
    *capacity *= 2;
  }
  return 1;
}

// A line being built: bytes taken from the input and written to the buffer,
// its pixel width and tab column so far, and the last place it may break.
struct LineState {
  int capacity = 0;
  int consumed = 0, len = 0, width = 0, column = 0;
  int word_in = 0, word_out = 0, word_width = 0;
  int space_width = -1;
  bool overflow = false;
};

static void line_mark_break(LineState &s) {
  s.word_in = s.consumed;
  s.word_out = s.len;
  s.word_width = s.width;
}

static void line_advance(LineState &s, int in_bytes, int out_bytes, int char_width) {
  s.len += out_bytes;
  s.consumed += in_bytes;
  s.width += char_width;
}

// Bytes of the character at t[at]: one, plus every continuation byte after a
// byte of 0x80 or above, however many there are.
static int char_bytes(const char *t, int at, int n) {
  int k = 1;
  if (static_cast<unsigned char>(t[at]) >= 0x80)
    while (at + k < n && (static_cast<unsigned char>(t[at + k]) & 0xC0) == 0x80) k++;
  return k;
}

// Adds the next character of t to the line, a tab as spaces to the next
// stop of eight. False when the line ends there: at a newline, which is
// taken, or when the character does not fit or the buffer cannot grow.
static bool line_take_char(Font *font, int max_width, char **buffer, const char *t, int n, LineState &s) {
  unsigned char c = static_cast<unsigned char>(t[s.consumed]);
  if (c == '\n') {
    s.consumed++;
    return false;
  }
  int k = char_bytes(t, s.consumed, n);
  int spaces = c == '\t' ? 8 - s.column % 8 : 0;
  int out_bytes = c == '\t' ? spaces : k;
  if (c == ' ' || c == '\t') line_mark_break(s);
  if (!buffer_reserve(buffer, &s.capacity, s.len + out_bytes + 1)) {
    s.overflow = true;
    return false;
  }
  char *out = *buffer;
  int cw;
  if (c == '\t') {
    std::memset(out + s.len, ' ', size_t(spaces));
    if (s.space_width < 0) s.space_width = font_text_width(font, " ", 1);
    cw = s.space_width * spaces;
  } else {
    std::memcpy(out + s.len, t + s.consumed, size_t(k));
    cw = font_text_width(font, out + s.len, k);
  }
  if (s.width + cw > max_width) {
    s.overflow = true;
    if (s.width == 0) line_advance(s, k, out_bytes, cw);
    return false;
  }
  line_advance(s, k, out_bytes, cw);
  s.column += c == '\t' ? spaces : 1;
  if (c == ' ' || c == ',' || c == '-') line_mark_break(s);
  return true;
}

int text_next_line(Font *font, int max_width, char **buffer, int *length, const char **cursor, int *remaining) {
  LineState s;
  s.capacity = buffer_capacity(buffer);
  if (!*buffer || s.capacity <= 0) {
    if (length) *length = 0;
    return 0;
  }
  const char *t = *cursor;
  int n = *remaining;
  if (n <= 0) {
    (*buffer)[0] = 0;
    *length = 0;
    return 0;
  }
  while (s.consumed < n && line_take_char(font, max_width, buffer, t, n, s)) {
  }
  // A word that does not fit goes to the next line, unless it fills the
  // whole line on its own.
  if (s.overflow && s.consumed < n && s.word_in > 0 && s.word_in < s.consumed) {
    s.consumed = s.word_in;
    s.len = s.word_out;
    s.width = s.word_width;
  }
  *cursor += s.consumed;
  *remaining -= s.consumed;
  (*buffer)[s.len] = 0;
  *length = s.len;
  return s.width;
}

int text_fit_length(Font *font, int width, const char *text, int bytes) {
  char *buffer = nullptr;
  int length = 0, remaining = bytes;
  const char *cursor = text;
  text_next_line(font, width, &buffer, &length, &cursor, &remaining);
  app_free(buffer);
  return bytes - remaining;
}

int text_wrapped_width(Font *font, int width, const char *text, int bytes) {
  char *buffer = nullptr;
  int length = 0, remaining = bytes, widest = 0;
  const char *cursor = text;
  while (remaining > 0) {
    int before = remaining;
    int w = text_next_line(font, width, &buffer, &length, &cursor, &remaining);
    if (w > widest) widest = w;
    if (remaining == before) break;  // the buffer could not be made
  }
  app_free(buffer);
  return widest;
}

int text_wrapped_height(Font *font, int width, const char *text, int bytes) {
  char *buffer = nullptr;
  int length = 0, remaining = bytes, height = 0;
  const char *cursor = text;
  while (remaining > 0) {
    int before = remaining;
    text_next_line(font, width, &buffer, &length, &cursor, &remaining);
    if (remaining == before) break;
    height += font_size(font);
  }
  app_free(buffer);
  return height;
}

int text_word_length(const char *text, int bytes) {
  if (bytes > 0 && text[0] == ' ') return 1;
  int n = 0;
  while (n < bytes && text[n] != ' ') n++;
  return n;
}

enum class Align { left, right, centre, justify };

// One line of justified text at y0: the spaces between its words (leading
// and trailing blanks aside) widen so that the line fills width. A last line
// (of the paragraph or the text), or one without spaces, starts at the
// leading edge instead.
static void draw_justified_line(Graphics *gc, int x, int64_t y0, int width, const char *buffer, int length,
                                bool last_line) {
  Font *font = gc->font;
  bool rtl = (gc->text_style & TEXT_RTL) != 0;
  int first = 0, last = length - 1;
  while (first < length && buffer[first] == ' ') first++;
  while (last >= first && buffer[last] == ' ') last--;
  int spaces = 0;
  for (int i = first; i <= last; i++)
    if (buffer[i] == ' ') spaces++;
  if (spaces == 0 || last_line) {
    gc->text(gc, rect_clamp(rtl ? int64_t(x) + width : x), rect_clamp(y0), buffer, length);
    return;
  }
  int trimmed = last - first + 1;
  int64_t free_width = int64_t(width) - font_text_width(font, buffer + first, trimmed);
  int64_t extra = free_width / spaces, rest = free_width % spaces;
  int64_t wx = rtl ? int64_t(x) + width : x;
  int i = first, words = 0;
  while (i <= last) {
    int n = text_word_length(buffer + i, last + 1 - i);
    int ww = font_text_width(font, buffer + i, n);
    int64_t move = ww + (buffer[i] == ' ' ? extra : 0) + (words < rest ? 1 : 0);
    gc->text(gc, rect_clamp(wx), rect_clamp(y0), buffer + i, n);
    wx += rtl ? -move : move;
    words++;
    i += n;
  }
}

static const char *draw_lines(Graphics *gc, int x, int y, int width, int height, int step, const char *text, int bytes,
                              Align align) {
  Font *font = gc->font;
  bool rtl = (gc->text_style & TEXT_RTL) != 0;
  char *buffer = nullptr;
  int length = 0, remaining = bytes;
  const char *cursor = text;
  // Positions are worked out in 64 bits and saturated when passed on, so
  // boxes near the ends of the int range do not overflow.
  for (int64_t y0 = y; y0 <= int64_t(y) + height && remaining > 0; y0 += step) {
    int before = remaining;
    text_next_line(font, width, &buffer, &length, &cursor, &remaining);
    if (remaining == before) break;
    if (align == Align::justify) {
      bool by_newline = cursor > text && cursor[-1] == '\n';
      draw_justified_line(gc, x, y0, width, buffer, length, by_newline || remaining == 0);
      continue;
    }
    int64_t lw = font_text_width(font, buffer, length);
    int64_t lx;
    switch (align) {
      case Align::left:
        lx = rtl ? x + lw : x;
        break;
      case Align::right:
        lx = rtl ? int64_t(x) + width : int64_t(x) + width - lw;
        break;
      default:
        lx = x + (width - lw) / 2 + (rtl ? lw : 0);
        break;
    }
    gc->text(gc, rect_clamp(lx), rect_clamp(y0), buffer, length);
  }
  app_free(buffer);
  return remaining > 0 ? cursor : nullptr;
}

const char *text_draw_left(Graphics *gc, int x, int y, int width, int height, int step, const char *text, int bytes) {
  return draw_lines(gc, x, y, width, height, step, text, bytes, Align::left);
}

const char *text_draw_right(Graphics *gc, int x, int y, int width, int height, int step, const char *text, int bytes) {
  return draw_lines(gc, x, y, width, height, step, text, bytes, Align::right);
}

const char *text_draw_centred(Graphics *gc, int x, int y, int width, int height, int step, const char *text,
                              int bytes) {
  return draw_lines(gc, x, y, width, height, step, text, bytes, Align::centre);
}

const char *text_draw_justified(Graphics *gc, int x, int y, int width, int height, int step, const char *text,
                                int bytes) {
  return draw_lines(gc, x, y, width, height, step, text, bytes, Align::justify);
}

const char *text_draw_in_rect(Graphics *gc, int x, int y, int w, int h, int flags, const char *text, int bytes) {
  if (!gc->font) gc_default_font(gc);
  Font *font = gc->font;
  if (!font) return nullptr;
  Region *saved_clip = gc->clip;
  gc->clip = nullptr;
  if (!saved_clip) {
    gc_clip_rect(gc, x, y, w, h);
  } else {
    Region *copy = region_dup(saved_clip);
    if (copy) {
      region_offset(copy, -gc->origin_x, -gc->origin_y);
      region_intersect_rect(copy, x, y, w, h, copy);
      gc_clip(gc, copy);
      region_free(copy);
    }
  }
  int step = font_size(font);
  int th = text_wrapped_height(font, w, text, bytes);
  if ((flags & VALIGN_CENTRE) == VALIGN_CENTRE) {
    if (th < h) y = rect_clamp(y + (int64_t(h) - th) / 2);
  } else if ((flags & VALIGN_JUSTIFY) == VALIGN_JUSTIFY) {
    // A font of size 0 would make the line count a division by zero.
    int n = step > 0 ? th / step : 0;
    if (th < h && n > 1) step = rect_clamp(step + (int64_t(h) - th) / (n - 1));
  } else if (flags & VALIGN_BOTTOM) {
    if (th < h) y = rect_clamp(y + int64_t(h) - th);
  }
  int saved_style = gc->text_style;
  if (flags & TEXT_LTR)
    gc->text_style = (gc->text_style | TEXT_LTR) & ~TEXT_RTL;
  else if (flags & TEXT_RTL)
    gc->text_style = (gc->text_style | TEXT_RTL) & ~TEXT_LTR;
  const char *result;
  if (flags & ALIGN_CENTRE)
    result = text_draw_centred(gc, x, y, w, h, step, text, bytes);
  else if ((flags & ALIGN_JUSTIFY) == ALIGN_JUSTIFY)
    result = text_draw_justified(gc, x, y, w, h, step, text, bytes);
  else if (flags & ALIGN_RIGHT)
    result = text_draw_right(gc, x, y, w, h, step, text, bytes);
  else
    result = text_draw_left(gc, x, y, w, h, step, text, bytes);
  region_free(gc->clip);
  gc->clip = saved_clip;
  gc->text_style = saved_style;
  return result;
}

int text_is_ascii(const char *text, int count) {
  for (int i = 0; i < count; i++)
    if (static_cast<unsigned char>(text[i]) & 0x80) return 0;
  return 1;
}
