// Reading the resource archive appended to a file (see resource.h).
#include "toolkit/files/resource.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "toolkit/core/memory.h"
#include "toolkit/files/file.h"
#include "toolkit/files/wildcard.h"

namespace {

// Reads the trailer of an open file of size bytes; true when it is there.
bool has_trailer(FILE *f, int size) {
  if (size < RESOURCE_TRAILER_LENGTH + 2) return false;
  char tail[RESOURCE_TRAILER_LENGTH];
  if (fseek(f, size - RESOURCE_TRAILER_LENGTH, SEEK_SET) != 0) return false;
  if (fread(tail, 1, RESOURCE_TRAILER_LENGTH, f) != RESOURCE_TRAILER_LENGTH) return false;
  return memcmp(tail, RESOURCE_TRAILER, RESOURCE_TRAILER_LENGTH) == 0;
}

// Parses a decimal size of at most 10 digits ending at end; -1 when it is
// not one.
long parse_size(const char *text, const char *end) {
  if (text >= end || end - text > 10) return -1;
  long value = 0;
  for (const char *p = text; p < end; p++) {
    if (*p < '0' || *p > '9') return -1;
    value = value * 10 + (*p - '0');
  }
  return value;
}

// One directory entry: its name points into the directory.
struct Entry {
  const char *name;
  long size;
};

// The directory length: decimal digits read backwards from S - 28 up to a
// NUL. Sets pos to that NUL; -1 when anything but 1 to 10 digits is there
// (this is no archive) or the directory would not fit before the NUL.
int64_t read_directory_length(FILE *f, int file_length, long *pos_out) {
  int64_t dir_length = 0;
  int64_t scale = 1;
  long pos = file_length - 28;
  int digits = 0;
  for (;;) {
    if (pos < 0 || fseek(f, pos, SEEK_SET) != 0) break;
    int c = fgetc(f);
    if (c == 0) break;
    if (c < '0' || c > '9' || digits == 10) {
      digits = -1;
      break;
    }
    dir_length += (c - '0') * scale;
    scale *= 10;
    digits++;
    pos--;
  }
  *pos_out = pos;
  // pos is the NUL before the digits; the directory ends right before it.
  if (digits <= 0 || pos < 0 || dir_length > pos) return -1;
  return dir_length;
}

// Reads the length bytes of the directory that ends at pos into a new
// buffer (left null when nothing could be allocated for an empty one);
// false when it could not be read.
bool read_directory(FILE *f, long pos, int length, char **out) {
  char *directory = static_cast<char *>(app_alloc(length + 1));
  if (length > 0 && (!directory || fseek(f, pos - length, SEEK_SET) != 0 ||
                     fread(directory, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length))) {
    app_free(directory);
    return false;
  }
  *out = directory;
  return true;
}

// Walks the entries without ever reading past the directory: an entry
// whose name or size lacks its NUL makes the directory unusable (false).
// Adds up the bytes the resources take, one separator each.
bool parse_entries(const char *directory, int length, std::vector<Entry> *entries, int64_t *data_length) {
  const char *p = directory;
  const char *end = directory + length;
  while (p < end) {
    const char *name_end = static_cast<const char *>(memchr(p, 0, static_cast<size_t>(end - p)));
    const char *size_text = name_end ? name_end + 1 : end;
    const char *size_end = size_text < end
                               ? static_cast<const char *>(memchr(size_text, 0, static_cast<size_t>(end - size_text)))
                               : nullptr;
    long entry_size = size_end ? parse_size(size_text, size_end) : -1;
    if (entry_size < 0) return false;
    entries->push_back(Entry{p, entry_size});
    *data_length += entry_size + 1;
    p = size_end + 1;
  }
  return true;
}

// Seeks f to the first resource whose name matches pattern, the resources
// starting at base; false when none matches or the seek fails.
bool seek_resource(FILE *f, const std::vector<Entry> &entries, int64_t base, const char *pattern, int *size) {
  int64_t offset = base;
  for (const Entry &e : entries) {
    if (wildcard_match(pattern, e.name)) {
      if (e.size > INT32_MAX || fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
      if (size) *size = static_cast<int>(e.size);
      return true;
    }
    offset += e.size + 1;
  }
  return false;
}

}  // namespace

int resource_check(const char *path) {
  int size = file_size(path);
  if (size < 0) return 0;
  FILE *f = file_open(path, "rb");
  if (!f) return 0;
  int ok = has_trailer(f, size);
  file_close(f);
  return ok;
}

FILE *resource_open(const char *path, const char *pattern, int *size) {
  if (size) *size = 0;
  int file_length = file_size(path);
  if (file_length < 0) return nullptr;
  FILE *f = file_open(path, "rb");
  if (!f) return nullptr;
  if (!has_trailer(f, file_length)) {
    file_close(f);
    return nullptr;
  }
  long pos = 0;
  int64_t dir_length = read_directory_length(f, file_length, &pos);
  char *directory = nullptr;
  if (dir_length < 0 || !read_directory(f, pos, static_cast<int>(dir_length), &directory)) {
    file_close(f);
    return nullptr;
  }
  int length = static_cast<int>(dir_length);
  std::vector<Entry> entries;
  int64_t data_length = 0;
  bool sound = parse_entries(directory, length, &entries, &data_length);
  // The resources lie right before the directory, so the archive starts
  // that many bytes earlier: at 0 when the archive is the whole file, after
  // the host's own bytes when it was appended to another file.
  int64_t base = (pos - length) - data_length;
  bool found = sound && base >= 0 && seek_resource(f, entries, base, pattern, size);
  app_free(directory);
  if (found) return f;
  file_close(f);
  return nullptr;
}
