// The converter's own pieces that need no display: the child's command
// line (quoting that the Windows C-runtime splitting gives back exactly,
// output names, the words per target) and the open-file dialog's test hook.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/open_dialog.h"
#include "platform/shell_internal.h"
#include "toolkit/memory.h"
#include "transcoder/progress.h"

namespace {

// --- the child's command line ---------------------------------------------------

TEST(ChildCommandLine, QuotedWordsSplitBackExactly) {
  const std::vector<std::string> words = {
      "plain",
      "",
      "with blank",
      "tab\there",
      "quote\"inside",
      "\"",
      "trailing\\",
      "trailing two\\\\",
      "backslash before quote\\\"",
      "\\\\server\\share\\f.flv",
      "a\\\\\\\"b",
      "/tmp/\xc3\xbcn\xc3\xaf"
      "c\xc3\xb8"
      "d\xc3\xa9 'quoted'.flv",
      "  leading and trailing  ",
  };
  std::string line = converter_join_words(words);
  EXPECT_EQ(shell_split_command_line(line.c_str()), words) << line;
  // One word at a time too, after a program name as a real command line has.
  for (const std::string &w : words) {
    std::string text = "prog " + converter_quote_word(w);
    std::vector<std::string> got = shell_split_command_line(text.c_str());
    ASSERT_EQ(got.size(), 2u) << text;
    EXPECT_EQ(got[1], w) << text;
  }
  // Words with nothing special stay as they are.
  EXPECT_EQ(converter_quote_word("-target"), "-target");
  EXPECT_EQ(converter_quote_word("C:\\dir\\f.flv"), "C:\\dir\\f.flv");
}

TEST(ChildCommandLine, RandomWordsOfAwkwardCharactersRoundTrip) {
  std::mt19937 random(1234);
  const char alphabet[] = {'a', ' ', '\t', '"', '\\', '/'};
  for (int round = 0; round < 2000; round++) {
    std::vector<std::string> words;
    int count = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < count; i++) {
      std::string w;
      int length = static_cast<int>(random() % 7);
      for (int j = 0; j < length; j++) w += alphabet[random() % sizeof alphabet];
      words.push_back(w);
    }
    std::string line = converter_join_words(words);
    ASSERT_EQ(shell_split_command_line(line.c_str()), words) << "[" << line << "]";
  }
}

TEST(ChildCommandLine, OutputIsTheInputsFolderAndNameWithTheTargetsExtension) {
  struct Case {
    const char *input;
    int target;
    const char *output;
  } cases[] = {
      {"/videos/clip.flv", 0, "/videos/clip.mpg"},
      {"/videos/clip.flv", 1, "/videos/clip.mpg"},
      {"/videos/clip.flv", 2, "/videos/clip.mp3"},
      {"/my videos/a clip.flv", 0, "/my videos/a clip.mpg"},    // blanks kept
      {"/dir.with.dots/noext", 0, "/dir.with.dots/noext.mpg"},  // dots in the folder only
      {"/x/two.dots.flv", 2, "/x/two.dots.mp3"},                // up to the last dot
      {"relative.flv", 0, "relative.mpg"},                      // no folder: same relative place
      {"/x/back\\slash.flv", 0, "/x/back\\slash.mpg"},          // '\' is a name character here
  };
  for (const Case &c : cases) EXPECT_EQ(converter_output_path(c.input, c.target), c.output) << c.input;
}

TEST(ChildCommandLine, WordsPerTarget) {
  HWND receiver = reinterpret_cast<HWND>(static_cast<uintptr_t>(2097155));
  using Words = std::vector<std::string>;
  EXPECT_EQ(converter_child_words("/v/a b.flv", 0, receiver),
            (Words{"-i", "/v/a b.flv", "-target", "ntsc-vcd", "/v/a b.mpg", CHILD_MODE_MARKER, "2097155"}));
  EXPECT_EQ(converter_child_words("/v/a.flv", 1, receiver),
            (Words{"-i", "/v/a.flv", "-target", "pal-vcd", "/v/a.mpg", CHILD_MODE_MARKER, "2097155"}));
  EXPECT_EQ(converter_child_words("/v/a.flv", 2, receiver),
            (Words{"-i", "/v/a.flv", "/v/a.mp3", CHILD_MODE_MARKER, "2097155"}));
}

TEST(ChildCommandLine, PathPieces) {
  EXPECT_EQ(get_directory_part(nullptr), nullptr);
  EXPECT_EQ(get_directory_part("name.flv"), nullptr);
  EXPECT_EQ(get_base_name(nullptr), nullptr);
  char *dir = get_directory_part("/a/b/c.flv");
  char *base = get_base_name("/a/b/c.flv");
  EXPECT_STREQ(dir, "/a/b/");
  EXPECT_STREQ(base, "c");
  char *joined = append_string(dir, base);
  EXPECT_STREQ(joined, "/a/b/c");
  char *copy = append_string(nullptr, "tail");
  EXPECT_STREQ(copy, "tail");
  app_free(joined);
  app_free(base);
  app_free(copy);
}

// The open-file dialog's test hook answers under the dialog's own rules:
// the file must exist, the path must fit the buffer, one line per call.
TEST(OpenFileDialog, TestHookAnswersUnderTheDialogRules) {
  std::string existing = std::string(ZANTOR_FIXTURES) + "/ntsc.flv";
  std::string answers = existing + "\n" + existing + ".missing\n" + existing;
  setenv("ZANTOR_OPEN_FILE_ANSWER", answers.c_str(), 1);
  std::vector<char> buffer(4096, '\0');
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ASSERT_TRUE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(std::string(buffer.data()), existing);
  EXPECT_STREQ(buffer.data() + ofn.nFileOffset, "ntsc.flv");
  EXPECT_STREQ(buffer.data() + ofn.nFileExtension, "flv");
  // A missing file is refused like a cancel.
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // A path longer than the buffer: refused, with the size it needs.
  ofn.nMaxFile = 8;
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
  EXPECT_EQ(static_cast<unsigned char>(buffer[0]) | static_cast<unsigned char>(buffer[1]) << 8,
            static_cast<int>(existing.size() + 1));
  // The answers are used up.
  ofn.nMaxFile = static_cast<DWORD>(buffer.size());
  EXPECT_FALSE(GetOpenFileNameA(&ofn));
  unsetenv("ZANTOR_OPEN_FILE_ANSWER");
}

}  // namespace
