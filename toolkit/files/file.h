// toolkit/files: files, folders and paths, name patterns, file times and the resource archive.

// Files named by toolkit paths: open, close, remove, rename, kind, size and
// modification time. Failures are return values: NULL streams, 0 results,
// -1 sizes and times.
#pragma once

#include <cstdio>

// Kind bits from file_kind; a path that does not exist gives 0.
constexpr int FILE_EXECUTABLE = 1;  // a regular file that can be run
constexpr int FILE_WRITABLE = 2;    // not marked read-only
constexpr int FILE_EXISTS = 4;
constexpr int FILE_FOLDER = 8;    // a folder, also the drive list (empty path)
constexpr int FILE_REGULAR = 16;  // anything that exists and is not a folder

// fopen of the native path with the given mode.
FILE *file_open(const char *path, const char *mode);
// fclose; NULL gives 1.
int file_close(FILE *stream);
// Removes a file (never a folder); 1 or 0.
int file_remove(const char *path);
// Renames; fails (0) when new_path already exists.
int file_rename(const char *old_path, const char *new_path);
int file_kind(const char *path);
// Size in bytes; -1 for a missing path, a folder or 2 GiB and more.
int file_size(const char *path);
// Last-write time in seconds since 1970 UTC, or -1. Times outside
// 1970-2038 are clamped into that range.
int file_time(const char *path);
