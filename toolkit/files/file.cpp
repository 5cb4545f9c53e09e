// Files named by toolkit paths, on POSIX calls. Native paths are the toolkit
// paths themselves here (see path.h).
#include "toolkit/files/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "toolkit/core/memory.h"
#include "toolkit/files/path.h"
#include "toolkit/files/time.h"

namespace {

bool ends_with_lower(const char *s, const char *suffix) {
  size_t ls = strlen(s);
  size_t lx = strlen(suffix);
  if (ls < lx) return false;
  for (size_t i = 0; i < lx; i++) {
    char c = s[ls - lx + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// stat of a toolkit path; false when it does not exist.
bool path_stat(const char *path, struct stat *st) {
  char *native = path_to_native(path);
  if (!native) return false;
  bool ok = stat(native, st) == 0;
  app_free(native);
  return ok;
}

}  // namespace

FILE *file_open(const char *path, const char *mode) {
  char *native = path_to_native(path);
  if (!native) return nullptr;
  FILE *f = fopen(native, mode);
  app_free(native);
  return f;
}

int file_close(FILE *stream) {
  if (!stream) return 1;
  return fclose(stream) == 0;
}

int file_remove(const char *path) {
  char *native = path_to_native(path);
  if (!native) return 0;
  // unlink, not remove: remove would also take an empty folder.
  int ok = unlink(native) == 0;
  app_free(native);
  return ok;
}

int file_rename(const char *old_path, const char *new_path) {
  char *from = path_to_native(old_path);
  char *to = path_to_native(new_path);
  int ok = 0;
  if (from && to) {
    // A rename never replaces an existing file or folder.
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
      ok = 1;
    } else if (errno == EINVAL || errno == ENOSYS) {
      // The file system cannot refuse atomically: check, then rename.
      struct stat st;
      if (lstat(to, &st) != 0 && errno == ENOENT) ok = rename(from, to) == 0;
    }
  }
  app_free(from);
  app_free(to);
  return ok;
}

int file_kind(const char *path) {
  if (!path || !*path) return FILE_EXISTS | FILE_FOLDER;
  char *tool = path_from_native(path);
  if (!tool) return 0;
  path_simplify(tool);
  if (!*tool) {
    app_free(tool);
    return FILE_EXISTS | FILE_FOLDER;
  }
  struct stat st;
  int kind = 0;
  if (path_stat(tool, &st)) {
    kind = S_ISDIR(st.st_mode) ? FILE_EXISTS | FILE_FOLDER : FILE_EXISTS | FILE_REGULAR;
    if (st.st_mode & 0222) kind |= FILE_WRITABLE;
    // Runnable: an execute bit, or a DOS program name kept for files that
    // come from Windows.
    if (S_ISREG(st.st_mode) &&
        ((st.st_mode & 0111) || (strlen(tool) > 4 && (ends_with_lower(tool, ".exe") || ends_with_lower(tool, ".com")))))
      kind |= FILE_EXECUTABLE;
  }
  app_free(tool);
  return kind;
}

int file_size(const char *path) {
  if (!path || !*path) return -1;
  struct stat st;
  if (!path_stat(path, &st) || S_ISDIR(st.st_mode)) return -1;
  if (st.st_size < 0 || st.st_size > INT32_MAX) return -1;
  return static_cast<int>(st.st_size);
}

int file_time(const char *path) {
  if (!path || !*path) return -1;
  struct stat st;
  if (!path_stat(path, &st) || S_ISDIR(st.st_mode)) return -1;
  struct tm utc;
  if (!gmtime_r(&st.st_mtime, &utc)) return -1;
  int64_t t = time_from_date(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_wday, utc.tm_mday, utc.tm_hour, utc.tm_min,
                             utc.tm_sec, 0);
  // -1 means failure, so a time before 1970 reads as 1970 itself.
  if (t < 0) return 0;
  if (t > INT32_MAX) return INT32_MAX;
  return static_cast<int>(t);
}
