// Toolkit path strings (see path.h).
#include "toolkit/path.h"

#include <cstring>

#include "toolkit/memory.h"
#include "toolkit/string.h"

namespace {

// Removes n characters at position at, shifting the rest left.
void cut(char *path, size_t at, size_t n) { memmove(path + at, path + at + n, strlen(path + at + n) + 1); }

bool starts(const char *s, const char *prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

} // namespace

// Returns a new copy of the text unchanged.
char *path_to_native(const char *path) { return string_copy(path); }

char *path_from_native(const char *path) { return string_copy(path); }

// Works in place and only ever shortens the string. First "//" become "/", "/./" become "/", and
// leading "./" and "/../" are dropped. Then each component that is directly followed by "/../" is
// removed together with it. For example, "a/./b//c/../d" becomes "a/b/c/../d" and then "a/b/d".
void path_simplify(char *path) {
  char *p;
  while ((p = strstr(path, "//")) != nullptr) cut(path, static_cast<size_t>(p - path), 1);
  while ((p = strstr(path, "/./")) != nullptr) cut(path, static_cast<size_t>(p - path), 2);
  while (starts(path, "./")) cut(path, 0, 2);
  while (starts(path, "/../")) cut(path, 0, 3);

  // Leading "../" components have nothing before them to remove: keep them.
  size_t work = 0;
  while (starts(path + work, "../")) work += 3;

  size_t rest = strlen(path + work);
  // A trailing "/." shrinks to "/". The check needs at least two characters past the kept "../"
  // prefix.
  if (rest > 1 && path[work + rest - 2] == '/' && path[work + rest - 1] == '.') path[work + rest - 1] = 0;

  size_t pos = work;
  for (;;) {
    char *slash = strchr(path + pos, '/');
    if (!slash) break;
    size_t s = static_cast<size_t>(slash - path);
    if (starts(slash, "/../")) {
      cut(path, pos, s + 4 - pos);
    } else if (strcmp(slash, "/..") == 0) {
      // A final "/.." removes its component and keeps the slash before it, so "a/b/.." becomes
      // "a/".
      path[pos] = 0;
      break;
    } else {
      pos = s + 1;
    }
  }
}

// A NULL argument counts as empty. A slash is inserted only when the first part is non-empty and
// does not already end in '/'. The two extra bytes hold that slash and the NUL. For example, "a"
// and "../b" join to "a/../b", which simplifies to "b".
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
  // Points into path, not a copy. The result is empty when path ends in '/'.
  return slash ? slash + 1 : path;
}
