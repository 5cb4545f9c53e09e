// The toolkit's lenient UTF-8 codec, UTF-8 text files and text tests.
// Toolkit text is UTF-8 given as bytes and a byte count; a byte that does not
// begin a well-formed sequence reads as the Latin-1 character of its value,
// so every byte belongs to exactly one character and nothing is rejected.
#pragma once

#include <cstdint>
#include <cstdio>

// Status bits of the codec, ORed over one call.
constexpr int UTF8_TRUNCATED = 1;  // input ended inside a sequence (always with 2)
constexpr int UTF8_BROKEN = 2;     // a lead byte lacked its continuation bytes
constexpr int UTF8_FULL = 4;       // the output had no room for the next character

// Number of continuation bytes that a first byte announces (0 for 0x00-0xBF).
int utf8_continuation_count(unsigned char byte);

// Code points to UTF-8; both cursors advance. Returns 0 or UTF8_FULL (both
// cursors then stay at the character that did not fit).
int utf8_encode(const uint32_t **in, const uint32_t *in_end, char **out, char *out_end);
// UTF-8 to code points; both cursors advance. Returns the status bits.
int utf8_decode(const char **in, const char *in_end, uint32_t **out, uint32_t *out_end);
// Clears all 7 bytes of buf, then encodes cp at its start (NUL-terminated).
int utf8_encode_char(uint32_t cp, char buf[7]);
// Code point of the first character of a NUL-terminated text (0 for "").
uint32_t utf8_decode_char(const char *text);
// Characters of a NUL-terminated text.
int utf8_length(const char *text);
// One character from a file: 0 read, 1 end of file (or the file ended inside
// a sequence), 2 malformed (the offending byte is pushed back).
int utf8_getc(FILE *file, uint32_t *cp);

// The stored form of one byte c read from a file: writes 1 or 2 bytes into
// out, returns how many, and sets is_char to 1 when the byte starts a
// character.
typedef int (*Utf8ByteStore)(int c, char *out, int *is_char);
// The text reader behind utf8_read_until and latin1_read_until: reads bytes
// up to and including stop (-1: to the end of the file), keeping each in
// its stored form; result, bytes and chars as utf8_read_until's below.
char *utf8_read_stored(FILE *file, int *bytes, int *chars, int stop, Utf8ByteStore store);
// Reads bytes unchanged up to and including the stop byte (-1: none) or the
// end of the file; a new string (string_free), or NULL when the file's
// end-of-file flag was already set. bytes and chars receive the counts.
char *utf8_read_until(FILE *file, int *bytes, int *chars, int stop);
char *utf8_read_all(FILE *file, int *bytes, int *chars);
char *utf8_read_line(FILE *file, int *bytes, int *chars);
// Writes count bytes; returns the bytes written (stops at a short write).
int utf8_write(FILE *file, const char *bytes, int count);

// Each character's low 8 bits as one byte; count in: text length, out: the
// result's length. A new string, or NULL (count 0) when memory runs out.
char *utf8_to_latin1(const char *text, int *count);
// 1 when every character is U+0000 to U+00FF in well-formed two-byte form.
int utf8_is_latin1(const char *text, int count);
