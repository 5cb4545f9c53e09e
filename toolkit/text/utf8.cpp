// The lenient UTF-8 codec, UTF-8 text files and the text reader that the
// Latin-1 files share.
#include "toolkit/text/utf8.h"

#include <cstdint>
#include <cstring>

#include "toolkit/core/memory.h"

namespace {

// Written in place of any value with bit 31 set, both when encoding and when decoding.
constexpr uint32_t REPLACEMENT = 0xFFFD;

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bits of the first byte that a sequence keeps.
uint32_t lead_mask(int continuations) {
  // The default case serves both four and five continuation bytes.
  switch (continuations) {
    case 1:
      return 0x1F;
    case 2:
      return 0x0F;
    case 3:
      return 0x07;
    default:
      return 0x03;
  }
}

// Values can run past U+10FFFF, up to 31 bits in six bytes. For example, 0x20AC takes 3 bytes and
// 0x7FFFFFFF takes 6.
int encoded_length(uint32_t cp) {
  if (cp < 0x80) return 1;
  if (cp < 0x800) return 2;
  if (cp < 0x10000) return 3;
  if (cp < 0x200000) return 4;
  if (cp < 0x4000000) return 5;
  return 6;
}

// This table is indexed by the sequence length. Index 1 is never read, because a one-byte
// character is written directly.
constexpr unsigned char FIRST_MARK[7] = {0, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};

}  // namespace

int utf8_continuation_count(unsigned char byte) {
  // A stray continuation byte (0x80 to 0xBF) announces nothing, so it decodes as a character on
  // its own.
  if (byte < 0xC0) return 0;
  if (byte < 0xE0) return 1;
  if (byte < 0xF0) return 2;
  if (byte < 0xF8) return 3;
  if (byte < 0xFC) return 4;
  return 5;
}

int utf8_encode(const uint32_t **in, const uint32_t *in_end, char **out, char *out_end) {
  const uint32_t *src = *in;
  char *dst = *out;
  int status = 0;
  while (src < in_end) {
    uint32_t cp = *src;
    if (cp & 0x80000000u) cp = REPLACEMENT;
    int n = encoded_length(cp);
    // The room check comes before any byte is written, so on UTF8_FULL the output holds only whole
    // characters.
    if (out_end - dst < n) {
      status = UTF8_FULL;
      break;
    }
    if (n == 1) {
      dst[0] = static_cast<char>(cp);
    } else {
      // The bytes are filled from the last one backwards, six bits at a time. For U+00E9: dst[1] =
      // 0x80|0x29 = 0xA9, cp becomes 3, and dst[0] = 0xC0|3 = 0xC3.
      for (int i = n - 1; i > 0; i--) {
        dst[i] = static_cast<char>(0x80 | (cp & 0x3F));
        cp >>= 6;
      }
      dst[0] = static_cast<char>(FIRST_MARK[n] | cp);
    }
    dst += n;
    src++;
  }
  *in = src;
  *out = dst;
  return status;
}

int utf8_decode(const char **in, const char *in_end, uint32_t **out, uint32_t *out_end) {
  const unsigned char *src = reinterpret_cast<const unsigned char *>(*in);
  const unsigned char *end = reinterpret_cast<const unsigned char *>(in_end);
  uint32_t *dst = *out;
  int status = 0;
  while (src < end) {
    // The room check comes before the lead byte is consumed, so the input cursor stops at the
    // first character not stored.
    if (dst >= out_end) {
      status |= UTF8_FULL;
      break;
    }
    unsigned char lead = *src++;
    uint32_t value = lead;
    int n = utf8_continuation_count(lead);
    // If the very first follower is missing or is not a continuation, value stays the lead byte,
    // which then reads as the Latin-1 character of its value.
    if (n > 0) {
      if (src >= end) {
        status |= UTF8_TRUNCATED | UTF8_BROKEN;
      } else if (!is_continuation(*src)) {
        status |= UTF8_BROKEN;
      } else {
        value = lead & lead_mask(n);
        for (int i = 0; i < n; i++) {
          if (src >= end) {
            status |= UTF8_TRUNCATED | UTF8_BROKEN;
            break;
          }
          // A later break keeps the bits gathered so far and leaves the offending byte unread. For
          // example, E2 82 41 yields (0x02<<6)|0x02 = 0x82 and then 'A'.
          if (!is_continuation(*src)) {
            status |= UTF8_BROKEN;
            break;
          }
          value = (value << 6) | (*src++ & 0x3F);
        }
      }
    }
    *dst++ = (value & 0x80000000u) ? REPLACEMENT : value;
  }
  *in = reinterpret_cast<const char *>(src);
  *out = dst;
  return status;
}

int utf8_encode_char(uint32_t cp, char buf[7]) {
  for (int i = 0; i < 7; i++) buf[i] = 0;
  const uint32_t *in = &cp;
  char *out = buf;
  // With out_end at buf + 6, at most six bytes are written, so buf[6] stays 0 as the terminator.
  return utf8_encode(&in, &cp + 1, &out, buf + 6);
}

uint32_t utf8_decode_char(const char *text) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  if (t[0] == 0) return 0;
  int want = 1 + utf8_continuation_count(t[0]);
  int len = 1;
  while (len < want && len < 7 && is_continuation(t[len])) len++;
  uint32_t cp = 0;
  uint32_t *out = &cp;
  utf8_decode(&text, text + len, &out, &cp + 1);
  return cp;
}

int utf8_length(const char *text) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  int count = 0;
  while (*t) {
    unsigned char b = *t++;
    count++;
    // A lead byte swallows every continuation byte that follows it, whatever count it announces. A
    // stray continuation byte counts as one character.
    if (b >= 0xC0)
      while (is_continuation(*t)) t++;
  }
  return count;
}

int utf8_getc(FILE *file, uint32_t *cp) {
  int c = getc(file);
  if (c == EOF) {
    *cp = 0;
    return 1;
  }
  int n = utf8_continuation_count(static_cast<unsigned char>(c));
  uint32_t value = static_cast<uint32_t>(c);
  int status = 0;
  if (n > 0) {
    value &= lead_mask(n);
    for (int i = 0; i < n; i++) {
      int b = getc(file);
      if (b == EOF) {
        status = 1;
      } else if (!is_continuation(static_cast<unsigned char>(b))) {
        ungetc(b, file);
        status = 2;
      } else {
        value = (value << 6) | (static_cast<uint32_t>(b) & 0x3F);
        continue;
      }
      // If the first follower fails, the result is the lead byte itself. A later failure keeps the
      // partial bits.
      if (i == 0) value = static_cast<uint32_t>(c);  // nothing gathered: the lead byte itself
      break;
    }
  }
  *cp = (value & 0x80000000u) ? REPLACEMENT : value;
  return status;
}

char *utf8_read_stored(FILE *file, int *bytes, int *chars, int stop, Utf8ByteStore store) {
  *bytes = 0;
  *chars = 0;
  // Once end of file has been seen, every further call returns nullptr with both counts 0.
  if (feof(file)) return nullptr;
  int capacity = 112;
  int length = 0;
  int count = 0;
  char *buffer = static_cast<char *>(app_alloc(capacity));
  int c;
  while ((c = getc(file)) != EOF) {
    char form[2];
    int is_char = 0;
    int need = store(c, form, &is_char);
    // The >= keeps one byte free for the terminator written at the end.
    if (length + need >= capacity) {
      // Doubling past this point would overflow int, so the byte is pushed back and the text read
      // so far is returned.
      if (capacity > INT32_MAX / 2) {
        ungetc(c, file);  // no larger block exists: the rest stays for the next call
        break;
      }
      capacity *= 2;
      buffer = static_cast<char *>(app_realloc(buffer, capacity));
    }
    memcpy(buffer + length, form, static_cast<size_t>(need));
    length += need;
    count += is_char;
    // The stop byte is stored before the loop ends. A stop of -1 never matches, because getc only
    // returns 0 to 255 or EOF.
    if (c == stop) break;
  }
  // The block is shrunk to the text plus its NUL.
  buffer = static_cast<char *>(app_realloc(buffer, length + 1));
  buffer[length] = 0;
  *bytes = length;
  *chars = count;
  return buffer;
}

namespace {

// UTF-8 bytes are kept as they are; a character starts at every byte that
// is no continuation byte.
int store_utf8(int c, char *out, int *is_char) {
  out[0] = static_cast<char>(c);
  *is_char = !is_continuation(static_cast<unsigned char>(c));
  return 1;
}

}  // namespace

char *utf8_read_until(FILE *file, int *bytes, int *chars, int stop) {
  return utf8_read_stored(file, bytes, chars, stop, store_utf8);
}

char *utf8_read_all(FILE *file, int *bytes, int *chars) { return utf8_read_until(file, bytes, chars, -1); }

char *utf8_read_line(FILE *file, int *bytes, int *chars) { return utf8_read_until(file, bytes, chars, '\n'); }

int utf8_write(FILE *file, const char *bytes, int count) {
  int written = 0;
  while (count > 0) {
    int piece = count > 256 ? 256 : count;
    int done = static_cast<int>(fwrite(bytes + written, 1, static_cast<size_t>(piece), file));
    written += done;
    count -= done;
    // A short write ends the loop, so written tells how far the output got.
    if (done < piece) break;  // a short write will not get better by retrying
  }
  fflush(file);
  return written;
}

char *utf8_to_latin1(const char *text, int *count) {
  // A negative count is treated as 0. Each character uses at least one input byte, so n + 1 bytes
  // are enough.
  int n = *count > 0 ? *count : 0;
  char *result = static_cast<char *>(app_alloc(n + 1));
  if (!result) {
    *count = 0;
    return nullptr;
  }
  const char *p = text;
  const char *end = text + n;
  int length = 0;
  while (p < end) {
    uint32_t cp;
    uint32_t *out = &cp;
    utf8_decode(&p, end, &out, &cp + 1);
    // Only the low 8 bits are kept, so U+20AC becomes 0xAC.
    result[length++] = static_cast<char>(cp & 0xFF);
  }
  result[length] = 0;
  *count = length;
  return result;
}
int utf8_is_latin1(const char *text, int count) {
  const unsigned char *t = reinterpret_cast<const unsigned char *>(text);
  int i = 0;
  while (i < count) {
    if (t[i] < 0x80) {
      i++;
    } else if (t[i] >= 0xC0 && t[i] <= 0xC3 && i + 1 < count && is_continuation(t[i + 1])) {
      i += 2;
    } else {
      return 0;
    }
  }
  return 1;
}
