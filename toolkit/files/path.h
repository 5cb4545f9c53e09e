// Toolkit paths: '/' separates folders and the empty path stands for the
// list of drives. On this system native paths are POSIX paths, so the native
// conversions are plain copies ('\' is an ordinary file-name byte here and
// must not be turned into a separator). Every returned string is a new block
// released with app_free, except path_base's result.
#pragma once

// A new copy of the path in native form.
char *path_to_native(const char *path);
// A new copy of a native path in toolkit form.
char *path_from_native(const char *path);
// Rewrites a path in place: runs of '/' collapse, "." components go, and
// each ".." removes the component before it where there is one.
void path_simplify(char *path);
// first, a '/' unless first is empty or ends in one, then second; simplified.
char *path_join(const char *first, const char *second);
// Points just after the last '/' of path (path itself when there is none);
// NULL gives NULL.
const char *path_base(const char *path);
