// Toolkit path strings (see path.h).
#include "toolkit/files/path.h"

#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"

char *path_to_native(const char *path) { return string_copy(path); }

char *path_from_native(const char *path) { return string_copy(path); }

// Rewrites the path component by component: empty and "." components go,
// a ".." removes the name before it. A ".." with nothing before it is kept
// in a relative path (it leads out of the folder the path starts in) and
// dropped in an absolute one (nothing lies above the root), except that a
// path that ends going up from the root names the drive list, the empty
// path. The result ends in '/' when the path named a folder that way (a
// trailing '/', "/." or a resolved ".."). A lone "." stays as it is.
void path_simplify(char *path) {
  if (strcmp(path, ".") == 0) return;
  size_t length = strlen(path);
  bool absolute = path[0] == '/';
  bool trailing = length > 0 && path[length - 1] == '/';
  bool folder = false;      // the result ends in '/'
  bool drive_list = false;  // the path ends going up from the root
  size_t out = absolute ? 1 : 0;
  size_t names = 0;  // names in the output (not counting leading "..")
  size_t at = 0;
  while (at < length) {
    while (at < length && path[at] == '/') at++;
    size_t end = at;
    while (end < length && path[end] != '/') end++;
    size_t n = end - at;
    bool last = end >= length || strspn(path + end, "/") == length - end;
    drive_list = false;
    if (n == 0) {
      break;
    } else if (n == 1 && path[at] == '.') {
      folder = out > 0;
    } else if (n == 2 && path[at] == '.' && path[at + 1] == '.') {
      if (names > 0) {
        // Back to just after the separator before the last name.
        out--;
        while (out > 0 && path[out - 1] != '/') out--;
        names--;
        folder = out > 0;
      } else if (absolute) {
        drive_list = last;
        folder = false;
      } else {
        memmove(path + out, "../", 3);
        out += 3;
        folder = false;
      }
    } else {
      memmove(path + out, path + at, n);
      out += n;
      path[out++] = '/';
      names++;
      folder = false;
    }
    at = end;
  }
  // Every kept component was written with a '/' after it: the input's own
  // trailing '/' (or a "." or ".." that named a folder) keeps it.
  if (out > (absolute ? 1u : 0u) && path[out - 1] == '/' && !(trailing || folder)) out--;
  if (drive_list && names == 0) out = 0;
  path[out] = 0;
}

char *path_join(const char *first, const char *second) {
  char *a = path_from_native(first ? first : "");
  char *b = path_from_native(second ? second : "");
  if (!a || !b) {
    app_free(a);
    app_free(b);
    return nullptr;
  }
  size_t la = strlen(a);
  size_t lb = strlen(b);
  bool slash = la > 0 && a[la - 1] != '/';
  char *joined = static_cast<char *>(app_alloc(static_cast<int>(la + lb + 2)));
  if (joined) {
    memcpy(joined, a, la);
    size_t at = la;
    if (slash) joined[at++] = '/';
    memcpy(joined + at, b, lb + 1);
    path_simplify(joined);
  }
  app_free(a);
  app_free(b);
  return joined;
}

const char *path_base(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}
