// The resource archive: named resources appended to a file (normally the
// program file). Layout, from the start of the archive:
//   data of resource 1, one separator byte, data of resource 2, one
//   separator byte, ...; then the directory: per resource its name, a NUL,
//   its size in decimal digits, a NUL; then a NUL; then the directory's
//   length in decimal digits; then one spare byte; then the 26-byte trailer
//   RESOURCE_TRAILER, which ends the file.
// The archive may be a file of its own or follow any other bytes: resources
// are found from the directory backwards, so the file they were appended to
// does not need an entry.
#pragma once

#include <cstdio>

constexpr char RESOURCE_TRAILER[] = "\nApp Resource File Type 1\n";
constexpr int RESOURCE_TRAILER_LENGTH = 26;

// 1 when the file ends in an archive trailer, else 0 (also when it cannot be
// opened).
int resource_check(const char *path);
// Opens the file for reading, positioned at the first resource whose name
// matches pattern (wildcard_match), and stores its size in *size (when size
// is not NULL); NULL (size 0) for a missing file, a file without a sound
// archive, or no matching name. Close the stream with file_close.
FILE *resource_open(const char *path, const char *pattern, int *size);
