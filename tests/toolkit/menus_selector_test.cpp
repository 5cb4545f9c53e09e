// The file selector's folder listings on a temporary tree: which names each
// kind keeps, the byte order, "." left out and ".." kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "toolkit/core/memory.h"
#include "toolkit/dialogs/selector.h"
#include "toolkit/files/file.h"
#include "toolkit_test_util.h"

namespace {

// Takes a name array made by the selector, frees it, returns its names;
// {"<NULL>"} for a NULL array.
std::vector<std::string> take(char **names) {
  if (!names) return {"<NULL>"};
  std::vector<std::string> out;
  for (int i = 0; names[i]; i++) out.push_back(names[i]);
  EXPECT_EQ(selector_name_count(names), static_cast<int>(out.size()));
  selector_free_names(names);
  return out;
}

void touch(const std::string &path) {
  FILE *f = fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr) << path;
  fclose(f);
}

class SelectorListing : public ::testing::Test {
 protected:
  TempDir tree;
  void SetUp() override {
    ASSERT_FALSE(tree.path.empty());
    for (const char *name : {"B", "a", "c.txt", "\xC3\xA4rger.flv", ".hidden"}) touch(tree / name);
    for (const char *name : {"sub", "Zdir", "sub/inner"}) ASSERT_EQ(mkdir((tree / name).c_str(), 0755), 0);
    touch(tree / "sub/deep.flv");
    ASSERT_EQ(symlink((tree / "sub").c_str(), (tree / "link-to-sub").c_str()), 0);
    ASSERT_EQ(symlink((tree / "a").c_str(), (tree / "link-to-a").c_str()), 0);
    ASSERT_EQ(symlink((tree / "gone").c_str(), (tree / "dangling").c_str()), 0);
  }
};

}  // namespace

TEST_F(SelectorListing, KindsOrderAndDots) {
  std::string root = tree.path + "/";
  struct Case {
    std::string folder;
    int kinds;
    std::vector<std::string> names;
  } cases[] = {
      // Byte order: dots and upper case before lower case, UTF-8 last; a
      // link counts as what it points to; a dangling link is neither kind.
      {root, FILE_REGULAR, {".hidden", "B", "a", "c.txt", "link-to-a", "\xC3\xA4rger.flv"}},
      {root, FILE_FOLDER, {"..", "Zdir", "link-to-sub", "sub"}},
      {tree.path, FILE_FOLDER, {"..", "Zdir", "link-to-sub", "sub"}},
      {root,
       FILE_REGULAR | FILE_FOLDER,
       {"..", ".hidden", "B", "Zdir", "a", "c.txt", "link-to-a", "link-to-sub", "sub", "\xC3\xA4rger.flv"}},
      {root + "sub/", FILE_REGULAR, {"deep.flv"}},
      {root + "sub/", FILE_FOLDER, {"..", "inner"}},
      // An empty folder holds no files; its ".." still leads up.
      {root + "sub/inner/", FILE_REGULAR, {}},
      {root + "sub/inner/", FILE_FOLDER, {".."}},
      // A folder that is gone lists nothing but the way up.
      {root + "gone/", FILE_REGULAR, {}},
      {root + "gone/", FILE_FOLDER, {".."}},
      // Asking for no kind keeps nothing.
      {root, 0, {}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(take(selector_list_folder(c.folder.c_str(), c.kinds)), c.names) << c.folder << " kinds " << c.kinds;
  }
}

TEST_F(SelectorListing, RootListsTheWayUpToTheDriveList) {
  std::vector<std::string> folders = take(selector_list_folder("/", FILE_FOLDER));
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[0], "..");
  for (const std::string &name : folders) EXPECT_NE(name, ".");
  EXPECT_EQ(take(selector_list_folder(nullptr, FILE_FOLDER)), std::vector<std::string>{"<NULL>"});
}

TEST(SelectorNames, CompareIsByteOrder) {
  struct Case {
    const char *a, *b;
    int sign;
  } cases[] = {{"B", "a", -1}, {"a", "B", 1}, {"a", "a", 0}, {"ab", "a", 1}, {"\xC3\xA4", "z", 1}, {"..", "A", -1}};
  for (const Case &c : cases) {
    int r = selector_compare_names(&c.a, &c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
  EXPECT_EQ(selector_name_count(nullptr), 0);
}

TEST(SelectorNames, PatternsMatchWithoutRegardToCase) {
  struct Case {
    const char *patterns, *name;
    int matches;
  } cases[] = {
      {"*.flv", "a.flv", 1}, {"*.flv", "UPPER.FLV", 1},        {"*.flv", "Mixed.Flv", 1},
      {"*.FLV", "a.flv", 1}, {"*.flv", "a.flv.txt", 0},        {"*.flv", "flv", 0},
      {"*.*", "noext", 1},   {"*.mpg;*.flv", "X.Flv", 1},      {"*.mpg;;*.mp3", "a.flv", 0},
      {"", "a.flv", 0},      {"\xc3\x9c*", "\xc3\xbc.flv", 0},  // only ASCII letters fold
  };
  for (const Case &c : cases)
    EXPECT_EQ(selector_name_matches(c.patterns, c.name), c.matches) << c.patterns << " " << c.name;
}
