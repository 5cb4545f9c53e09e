// Latin-1 text: files read into UTF-8, UTF-8 written as Latin-1 bytes, and
// Latin-1 (or mixed) text turned into well-formed UTF-8.
#pragma once

#include <cstdio>

// Reads Latin-1 bytes up to and including the stop byte (-1: none) or the end
// of the file and returns them as a new UTF-8 string (string_free); NULL when
// the file's end-of-file flag was already set. bytes receives the UTF-8 byte
// count, chars the number of bytes read.
char *latin1_read_until(FILE *file, int *bytes, int *chars, int stop);
char *latin1_read_all(FILE *file, int *bytes, int *chars);
char *latin1_read_line(FILE *file, int *bytes, int *chars);
// Writes each character of the UTF-8 text as the low byte of its code point;
// returns the number of characters written.
int latin1_write(FILE *file, const char *text, int count);
// Returns text itself when it already is well-formed UTF-8, else a new string
// in which every byte that does not form a sequence became its character's
// UTF-8 form. count in: text length, out: the result's length. NULL (count
// 0) when memory runs out. The caller frees the result when it differs from
// text.
char *latin1_to_utf8(const char *text, int *count);
