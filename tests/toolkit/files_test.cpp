// The file-system layer: toolkit paths, folder listings, kinds, sizes, times,
// the current folder and the calendar arithmetic behind file times.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <climits>
#include <ctime>
#include <random>
#include <set>

#include "toolkit/core/memory.h"
#include "toolkit/files/file.h"
#include "toolkit/files/folder.h"
#include "toolkit/files/path.h"
#include "toolkit/files/time.h"
#include "toolkit_test_util.h"

namespace {

// Takes a string made by the layer, frees it, returns it.
std::string take(char *s) {
  // A null result is recorded as a failure and then compared as "<NULL>", so the caller's equality
  // check fails too instead of building a std::string from a null pointer.
  EXPECT_NE(s, nullptr);
  std::string r = s ? s : "<NULL>";
  app_free(s);
  return r;
}

// Collects names in the order folder_read gives them until it returns null; the caller decides
// whether that order matters.
std::vector<std::string> list(const std::string &path) {
  std::vector<std::string> names;
  Folder *folder = folder_open(path.c_str());
  EXPECT_NE(folder, nullptr);
  while (const char *name = folder_read(folder)) names.push_back(name);
  EXPECT_EQ(folder_read(folder), nullptr) << "the end stays the end";
  EXPECT_EQ(folder_close(folder), 1);
  return names;
}

// Sets access and modification times both to t whole seconds; the ASSERT only leaves this helper,
// so the calling test carries on.
void set_mtime(const std::string &path, time_t t) {
  struct timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

}  // namespace

TEST(Path, Simplify) {
  struct Case {
    const char *in, *out;
  } cases[] = {
      {"", ""},
      {".", "."},
      {"..", ".."},
      {"/", "/"},
      {"a//b", "a/b"},
      {"a///b//c/", "a/b/c/"},
      {"/../../x", "/x"},
      {"x/.", "x/"},
      {"/.", "/"},
      {"/./", "/"},
      {"././a", "a"},
      {"./", ""},
      {"a/b/../c", "a/c"},
      {"a/b/..", "a/"},
      {"a/..", ""},
      {"/a/../b", "/b"},
      {"/..", ""},  // up from the root: the drive list, which holds "/"
      {"./x/./y/.", "x/y/"},
      {"a/b/../../c", "c"},
      {"../../x/../y", "../../y"},
      {"/home/u/../../etc/./x", "/etc/x"},
      // Going up past the start: kept in a relative path, dropped at the root.
      {"a/b/../../../c", "../c"},
      {"a/../../b/../c/..", "../"},
      {"/a/b/../../../x", "/x"},
      {"/a/../..", ""},
      {"a\\b/../c", "c"},  // '\' is an ordinary byte of a name here
  };
  // path_simplify rewrites the string in place, so each input is copied into a writable
  // NUL-terminated buffer. Every expected output is no longer than its input. For example,
  // "a/b/../../../c": the two ".." cancel "b" and "a", and the third is kept because the path is
  // relative, giving "../c".
  for (const Case &c : cases) {
    std::string s = c.in;
    std::vector<char> buf(s.begin(), s.end());
    buf.push_back(0);
    path_simplify(buf.data());
    EXPECT_STREQ(buf.data(), c.out) << "in: " << c.in;
  }
}

TEST(Path, JoinBaseAndNativeForms) {
  struct Join {
    const char *a, *b, *out;
  } joins[] = {
      {"", "f", "f"},
      {"/home/u", "f.txt", "/home/u/f.txt"},
      {"/home/u/", "../x", "/home/x"},
      {"/a/b/", "../../../x", "/x"},
      {"a/b", "../../../c", "../c"},
      {"/", "..", ""},
      {"", "/", "/"},
      {"dir", "", "dir/"},
      {"/a", "./b/./c", "/a/b/c"},
      {"a\\b", "c", "a\\b/c"},
  };
  // take frees each joined string. For example, "/home/u/" + "../x" joins and then simplifies to
  // "/home/x", and "dir" + "" gains the separator "dir/".
  for (const Join &j : joins) EXPECT_EQ(take(path_join(j.a, j.b)), j.out) << j.a << " + " << j.b;

  struct Base {
    const char *path;
    size_t offset;
  } bases[] = {{"/a/b.png", 3}, {"b.png", 0}, {"dir/", 4}, {"a\\b.png", 0}, {"/", 1}, {"", 0}};
  // path_base points into the given string just after the last '/'. So "/a/b.png" gives offset 3,
  // "dir/" gives the empty tail at offset 4, and '\' is not a separator.
  for (const Base &b : bases) EXPECT_EQ(path_base(b.path), b.path + b.offset) << b.path;
  EXPECT_EQ(path_base(nullptr), nullptr);

  // With '/' as the only separator, native and toolkit forms are the same bytes.
  EXPECT_EQ(take(path_to_native("/a/b\\c")), "/a/b\\c");
  EXPECT_EQ(take(path_from_native("/a/b\\c")), "/a/b\\c");
}

TEST(Time, LeapYearsAndDates) {
  struct Leap {
    int year, leap;
  } leaps[] = {{1900, 0}, {1970, 0}, {1972, 1}, {2000, 1}, {2001, 0}, {2004, 1}, {2100, 0}, {2400, 1}};
  for (const Leap &l : leaps) EXPECT_EQ(leap_year(l.year), l.leap) << l.year;

  // Arguments are year, month, weekday, day, hour, minute, second and milliseconds; the
  // milliseconds do not change the seconds returned. 1970-01-01 was a Thursday (weekday 4) and
  // gives 0. 2038-01-19 03:14:07 gives INT_MAX. One second before the epoch gives -1.
  EXPECT_EQ(time_from_date(1970, 1, 4, 1, 0, 0, 0, 0), 0);
  EXPECT_EQ(time_from_date(2000, 3, 3, 1, 0, 0, 0, 999), 951868800);
  EXPECT_EQ(time_from_date(2038, 1, 2, 19, 3, 14, 7, 0), INT_MAX);
  EXPECT_EQ(time_from_date(1969, 12, 3, 31, 23, 59, 59, 0), -1);

  // Against the C library over dates from 1901 to 2199.
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; i++) {
    // A signed offset, so times before 1970 are checked as well.
    int64_t t = static_cast<int64_t>(rng() % 9400000000ull) - 2170000000ll;
    time_t tt = static_cast<time_t>(t);
    struct tm utc;
    ASSERT_NE(gmtime_r(&tt, &utc), nullptr);
    // struct tm counts years from 1900 and months from 0, so both are shifted back to calendar
    // numbers; tm_wday is passed as the weekday.
    EXPECT_EQ(time_from_date(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_wday, utc.tm_mday, utc.tm_hour, utc.tm_min,
                             utc.tm_sec, 0),
              t);
  }
}

TEST(Folder, ListingsOfATreeAMissingFolderAndTheDrives) {
  TempDir dir;
  write_file(dir / "a.txt", "hello");
  write_file(dir / "b\\c", "");
  write_file(dir / "\xC3\xA9t\xC3\xA9.png", "x");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  write_file(dir / "sub/inner", "y");

  // With or without a trailing slash, a listing starts with "." and "..". The remaining names may
  // come in any order, so they are compared as a multiset.
  for (const std::string &path : {dir.path, dir.path + "/"}) {
    SCOPED_TRACE(path);
    std::vector<std::string> names = list(path);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], ".");
    EXPECT_EQ(names[1], "..");
    std::multiset<std::string> rest(names.begin() + 2, names.end());
    EXPECT_EQ(rest, (std::multiset<std::string>{"a.txt", "b\\c", "\xC3\xA9t\xC3\xA9.png", "sub"}));
  }
  EXPECT_EQ(list(dir / "sub"), (std::vector<std::string>{".", "..", "inner"}));
  // A missing folder still lists "." and "..", and list checks that closing it returns 1.
  EXPECT_EQ(list(dir / "missing"), (std::vector<std::string>{".", ".."}));
  EXPECT_EQ(list(""), (std::vector<std::string>{"/"})) << "one file tree: the drive list is the root";
  EXPECT_EQ(folder_close(nullptr), 1);
}

TEST(File, KindsSizesAndTimes) {
  TempDir dir;
  write_file(dir / "a.txt", "hello");
  write_file(dir / "empty", "");
  write_file(dir / "APP.EXE", "MZ");
  write_file(dir / "run", "#!/bin/sh\n");
  write_file(dir / "locked", "z");
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0777), 0);
  // APP.EXE loses its write permission but is still expected to be executable, although mode 0444
  // has no execute bit.
  chmod((dir / "APP.EXE").c_str(), 0444);
  chmod((dir / "run").c_str(), 0755);
  chmod((dir / "locked").c_str(), 0444);
  set_mtime(dir / "a.txt", 1000000000);
  // Times outside the int range are clamped: INT_MAX + 100 reads back as INT_MAX, and -100 reads
  // back as 0.
  set_mtime(dir / "empty", static_cast<time_t>(INT_MAX) + 100);  // after 2038
  set_mtime(dir / "locked", -100);                               // before 1970

  struct Case {
    std::string path;
    int kind, size, time;
  } cases[] = {
      {"", FILE_EXISTS | FILE_FOLDER, -1, -1},
      {dir.path, FILE_EXISTS | FILE_FOLDER | FILE_WRITABLE, -1, -1},
      {dir / "sub/..", FILE_EXISTS | FILE_FOLDER | FILE_WRITABLE, -1, -1},
      {dir / "a.txt", FILE_EXISTS | FILE_REGULAR | FILE_WRITABLE, 5, 1000000000},
      {dir / "empty", FILE_EXISTS | FILE_REGULAR | FILE_WRITABLE, 0, INT_MAX},
      {dir / "APP.EXE", FILE_EXISTS | FILE_REGULAR | FILE_EXECUTABLE, 2, -2},
      {dir / "run", FILE_EXISTS | FILE_REGULAR | FILE_WRITABLE | FILE_EXECUTABLE, 10, -2},
      {dir / "locked", FILE_EXISTS | FILE_REGULAR, 1, 0},
      {dir / "missing", 0, -1, -1},
      {"A:", 0, -1, -1},  // no drive letters: just a name that is not here
  };
  // Relative names such as "A:" are looked up in this empty folder; "" is the drive list and is a
  // folder but not writable.
  InTempDir elsewhere;  // relative names resolve in an empty folder
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(file_kind(c.path.c_str()), c.kind);
    EXPECT_EQ(file_size(c.path.c_str()), c.size);
    // A time of -2 marks files whose time was never set, so their time is not compared.
    if (c.time != -2) {
      EXPECT_EQ(file_time(c.path.c_str()), c.time);
    }
  }
  // "x/.." simplifies to "", the drive list.
  EXPECT_EQ(file_kind("x/.."), FILE_EXISTS | FILE_FOLDER) << "simplifies to the drive list";
}

TEST(File, OpenRemoveRenameAndFolders) {
  TempDir dir;
  std::string a = dir / "a", b = dir / "b", sub = dir / "sub", moved = dir / "moved";
  FILE *f = file_open(a.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fputs("one", f);
  EXPECT_EQ(file_close(f), 1);
  EXPECT_EQ(file_close(nullptr), 1);
  EXPECT_EQ(file_open((dir / "none/x").c_str(), "rb"), nullptr);
  write_file(b, "two");

  // The rename is refused because the target exists, and b keeps "two"; renaming to a free name
  // then moves a away, so its kind becomes 0.
  EXPECT_EQ(file_rename(a.c_str(), b.c_str()), 0) << "never replaces";
  EXPECT_EQ(read_file(b), "two");
  EXPECT_EQ(file_rename(a.c_str(), (dir / "c").c_str()), 1);
  EXPECT_EQ(read_file(dir / "c"), "one");
  EXPECT_EQ(file_kind(a.c_str()), 0);

  EXPECT_EQ(folder_create(sub.c_str()), 1);
  // Creating a folder that already exists returns 0.
  EXPECT_EQ(folder_create(sub.c_str()), 0);
  write_file(sub + "/x", "");
  EXPECT_EQ(folder_remove(sub.c_str()), 0) << "not empty";
  EXPECT_EQ(file_remove(sub.c_str()), 0) << "a folder is no file";
  EXPECT_EQ(folder_rename(sub.c_str(), moved.c_str()), 1);
  // A second removal of the same file returns 0 because it is already gone.
  EXPECT_EQ(file_remove((moved + "/x").c_str()), 1);
  EXPECT_EQ(file_remove((moved + "/x").c_str()), 0);
  EXPECT_EQ(folder_remove(moved.c_str()), 1);
  EXPECT_EQ(file_kind(moved.c_str()), 0);
}

TEST(Folder, CurrentFolder) {
  TempDir dir;
  std::string before = take(folder_current());
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(before.back(), '/');
  // An empty path is accepted and leaves the current folder unchanged.
  EXPECT_EQ(folder_set_current(""), 1);
  EXPECT_EQ(take(folder_current()), before);
  EXPECT_EQ(folder_set_current((dir / "missing").c_str()), 0);
  ASSERT_EQ(folder_set_current(dir.path.c_str()), 1);
  std::string now = take(folder_current());
  // The original folder is put back before any comparison, and again at the end, so later tests do
  // not run from the temporary folder or from the root.
  EXPECT_EQ(folder_set_current(before.c_str()), 1);
  EXPECT_EQ(now, dir.path + "/");
  ASSERT_EQ(folder_set_current("/"), 1);
  EXPECT_EQ(take(folder_current()), "/");
  EXPECT_EQ(folder_set_current(before.c_str()), 1);
}
