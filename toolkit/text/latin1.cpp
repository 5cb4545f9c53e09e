// Latin-1 text: reading Latin-1 files into UTF-8, writing UTF-8 as Latin-1,
// and repairing Latin-1 bytes inside UTF-8 text.
#include "toolkit/text/latin1.h"

#include <cstdint>
#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/text/utf8.h"

namespace {

// A Latin-1 byte becomes its UTF-8 form (two bytes from 0x80 on); every
// byte is one character.
int store_latin1(int c, char *out, int *is_char) {
  *is_char = 1;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  out[0] = static_cast<char>(0xC0 | (c >> 6));
  out[1] = static_cast<char>(0x80 | (c & 0x3F));
  return 2;
}

}  // namespace

char *latin1_read_until(FILE *file, int *bytes, int *chars, int stop) {
  return utf8_read_stored(file, bytes, chars, stop, store_latin1);
}

char *latin1_read_all(FILE *file, int *bytes, int *chars) { return latin1_read_until(file, bytes, chars, -1); }

char *latin1_read_line(FILE *file, int *bytes, int *chars) { return latin1_read_until(file, bytes, chars, '\n'); }

int latin1_write(FILE *file, const char *text, int count) {
  const char *p = text;
  const char *end = text + (count > 0 ? count : 0);
  int written = 0;
  while (p < end) {
    uint32_t cp;
    uint32_t *out = &cp;
    utf8_decode(&p, end, &out, &cp + 1);
    putc(static_cast<int>(cp & 0xFF), file);
    written++;
  }
  fflush(file);
  return written;
}

char *latin1_to_utf8(const char *text, int *count) {
  int n = *count > 0 ? *count : 0;
  char *result = static_cast<char *>(app_alloc(n + 1));
  if (!result) {
    *count = 0;
    return nullptr;
  }
  int capacity = n + 1;
  int length = 0;
  bool changed = false;
  const char *p = text;
  const char *end = text + n;
  while (p < end) {
    const char *start = p;
    uint32_t cp;
    uint32_t *out = &cp;
    utf8_decode(&p, end, &out, &cp + 1);
    char encoded[7];
    utf8_encode_char(cp, encoded);
    int used = static_cast<int>(p - start);
    int made = static_cast<int>(strlen(encoded));
    if (cp == 0) made = 1;  // U+0000 encodes as one zero byte
    // A character that re-encodes to a different length changed the text;
    // only the bytes it consumed are compared, never those past the text.
    if (made != used || memcmp(encoded, start, static_cast<size_t>(made)) != 0) changed = true;
    if (length + made + 1 > capacity) {
      capacity = length + made + 1;
      char *grown = static_cast<char *>(app_realloc(result, capacity));
      if (!grown) {
        app_free(result);
        *count = 0;
        return nullptr;
      }
      result = grown;
    }
    memcpy(result + length, encoded, static_cast<size_t>(made));
    length += made;
  }
  result[length] = 0;
  if (!changed) {
    app_free(result);
    *count = length;
    return const_cast<char *>(text);
  }
  *count = length;
  return result;
}
