// The converter's own pieces that need no display: the child's command
// line (quoting that the Windows C-runtime splitting gives back exactly,
// output names, the words per target) and the open-file dialog's test hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/open_dialog.h"
#include "platform/shell_internal.h"
#include "toolkit/core/memory.h"
#include "transcoder/progress.h"
#include "transcoder/shared.h"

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

// --- what the window tells of a batch ---------------------------------------------

TEST(FailureReason, PlainWordsForEachCause) {
  const std::string self = ZANTOR_SOURCE_DIR "/CMakeLists.txt";  // a file that exists
  const std::string missing = "/nonexistent-zantor-folder/in.flv";
  const struct {
    DWORD code;
    bool cancelled;
    ChildReport report;
    std::string input, output, reason;
  } cases[] = {
      {137, false, {}, self, "/x/y.mpg", "the conversion was killed by SIGKILL (signal 9)"},
      {143,
       false,
       {"Error while av open input file", "", ""},
       self,
       "/x/y.mpg",
       "the conversion was killed by SIGTERM (signal 15)"},
      {1, true, {}, self, "/x/y.mpg", "the conversion was stopped"},
      {1, false, {}, self, "/x/y.mpg", "the conversion was stopped"},
      {1,
       false,
       {"Error while av open input file", "", ""},
       self,
       "/x/y.mpg",
       "not a media file the libraries can open"},
      {1, false, {"Error while av open input file", "", ""}, missing, "/x/y.mpg", "the file does not exist"},
      {1, false, {"File already exists. Overwrite?[y/N]", "", ""}, self, "/x/y.mpg", "the output file already exists"},
      {1,
       false,
       {"Could not open file(opt_output_file)", "Could not open '/x/.y.mpg.7.part': Permission denied", ""},
       self,
       "/x/y.mpg",
       "permission denied writing /x/y.mpg"},
      // Without the system's words the output's folder is asked.
      {1,
       false,
       {"Could not open file(opt_output_file)", "Could not open '/nonexistent-zantor-folder/y.mpg'", ""},
       self,
       "/nonexistent-zantor-folder/y.mpg",
       "no such file or directory writing /nonexistent-zantor-folder/y.mpg"},
      {1,
       false,
       {"Error while writing output file", "Error while writing output file 'y.mpg': No space left on device", ""},
       self,
       "/x/y.mpg",
       "no space left on device writing /x/y.mpg"},
      {1,
       false,
       {"Could not rename the output file into place",
        "Could not rename '/x/.y.mpg.7.part' to '/x/y.mpg': Read-only file system", ""},
       self,
       "/x/y.mpg",
       "read-only file system writing /x/y.mpg"},
      {1,
       false,
       {"Could not copy the output file into place",
        "Could not copy '/tmp/.y.mpg.7.part' over '/x/y.mpg': No space left on device", ""},
       self,
       "/x/y.mpg",
       "no space left on device writing /x/y.mpg"},
      {1,
       false,
       {"Some other failure", "Some other failure: details ", ""},
       self,
       "/x/y.mpg",
       "Some other failure: details"},
      {2, false, {"", "", "last line"}, self, "/x/y.mpg", "last line"},
      // A video-only file sent to MP3: the child names the missing sound.
      {1,
       false,
       {NO_SOUND_FOR_AUDIO_OUTPUT_HOOK, "'/v/clip.flv' has no sound to write to the audio-only output '/x/y.mp3'", ""},
       self,
       "/x/y.mp3",
       "the file has no sound to make an MP3 from"},
  };
  for (const auto &c : cases) {
    ChildOutcome outcome{c.code, c.cancelled, c.report};
    EXPECT_EQ(converter_failure_reason(outcome, c.input, c.output), c.reason) << c.report.hook << " " << c.code;
  }
}

TEST(FailureReason, StatusLinesAndNotesAreNoFailures) {
  EXPECT_FALSE(converter_report_is_failure({"frame=   12 q=2.0 size=  100kB time=0.4", "", ""}));
  EXPECT_FALSE(converter_report_is_failure({"size=  100kB time=0.4 bitrate=  2.0kbits/s", "", ""}));
  EXPECT_FALSE(converter_report_is_failure({"", "", ""}));
  EXPECT_TRUE(converter_report_is_failure({"Error while av open input file", "", ""}));
  EXPECT_TRUE(converter_report_is_failure({"", "Invalid output file index 3\n", ""}));
}

// A text "fits" while it has at most six lines.
bool six_lines(const std::string &text) { return std::count(text.begin(), text.end(), '\n') < 6; }

TEST(BatchReport, CountsAndNamesEveryFailureOrTheFirstOnesAndHowManyMore) {
  EXPECT_EQ(converter_batch_report(3, {}, nullptr), "Conversions completed.\n3 files converted.");
  EXPECT_EQ(converter_batch_report(1, {}, six_lines), "Conversions completed.\n1 file converted.");
  std::vector<BatchFailure> failures;
  for (int i = 0; i < 20; i++) failures.push_back({"/in/" + std::to_string(i) + ".flv", "why " + std::to_string(i)});
  std::string all = converter_batch_report(2, failures, nullptr);
  EXPECT_EQ(all.rfind("2 files converted.\nThese 20 files could not be converted:\n/in/0.flv: why 0\n", 0), 0u) << all;
  for (int i = 0; i < 20; i++) EXPECT_NE(all.find("/in/" + std::to_string(i) + ".flv: why"), std::string::npos);
  std::string shown = converter_batch_report(2, failures, six_lines);
  EXPECT_TRUE(six_lines(shown)) << shown;
  EXPECT_EQ(
      shown,
      "2 files converted.\nThese 20 files could not be converted:\n/in/0.flv: why 0\n/in/1.flv: why 1\n/in/2.flv: "
      "why 2\nand 17 more (all are named on the error stream)");
  EXPECT_EQ(converter_batch_report(0, {{"/a.flv", "r"}}, six_lines),
            "0 files converted.\nThis file could not be converted:\n/a.flv: r");
}

// --- outputs the window made ----------------------------------------------------

// An entry counts as converted already only while its output is the very
// file the window's child made, from that same input, unchanged, for the
// same target; any change makes the entry one to convert again.
TEST(MadeOutput, AnEntryIsConvertedAlreadyOnlyWhileBothFilesAreAsTheyWere) {
  namespace fs = std::filesystem;
  struct Case {
    const char *change;
    bool already;
  } cases[] = {
      {"nothing", true},
      {"output rewritten", false},
      {"output replaced by a copy", false},
      {"output removed", false},
      {"input rewritten", false},
      {"other target", false},
      {"other input, same output", false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.change);
    char folder_template[] = "/tmp/zantor-made-XXXXXX";
    ASSERT_NE(mkdtemp(folder_template), nullptr);
    const std::string folder = folder_template, input = folder + "/a.flv", output = folder + "/a.mpg";
    std::ofstream(input) << "the input";
    std::ofstream(output) << "the output";
    ConverterWindow cw;
    converter_remember_output(&cw, input, 0, output);
    const std::string change = k.change;
    std::string asked_input = input;
    int asked_target = 0;
    if (change == "output rewritten") std::ofstream(output) << "another output";
    if (change == "output replaced by a copy") {
      fs::copy_file(output, output + ".new");
      fs::rename(output + ".new", output);
    }
    if (change == "output removed") fs::remove(output);
    if (change == "input rewritten") std::ofstream(input) << "another input";
    if (change == "other target") asked_target = 1;
    if (change == "other input, same output") {
      asked_input = folder + "/a.mp4";
      std::ofstream(asked_input) << "the input";
    }
    EXPECT_EQ(converter_made_already(&cw, asked_input, asked_target, output), k.already);
    fs::remove_all(folder);
  }
}

// --- what a killed child leaves -------------------------------------------------

// A child that was killed may have written its output under any of its
// temporary names, the numbered ones included (its first name was taken),
// beside the output or in the temporary folder: every one of them goes,
// and no other file, not even another process's temporary file.
TEST(KilledChild, EveryTemporaryNameItMayHaveWrittenIsRemoved) {
  namespace fs = std::filesystem;
  char beside_template[] = "/tmp/zantor-left-XXXXXX", aside_template[] = "/tmp/zantor-tmpdir-XXXXXX";
  ASSERT_NE(mkdtemp(beside_template), nullptr);
  ASSERT_NE(mkdtemp(aside_template), nullptr);
  const std::string beside = beside_template, aside = aside_template;
  const char *before = getenv("TMPDIR");
  std::string saved = before ? before : "";
  setenv("TMPDIR", aside.c_str(), 1);
  struct Case {
    std::string folder, name;
    bool removed;
  } cases[] = {{beside, ".o k.mpg.4242.part", true},     {beside, ".o k.mpg.4242-2.part", true},
               {beside, ".o k.mpg.4242-100.part", true}, {aside, ".o k.mpg.4242.part", true},
               {aside, ".o k.mpg.4242-37.part", true},   {beside, "o k.mpg", false},
               {beside, ".o k.mpg.4243.part", false},    {beside, ".o k.mpg.42421.part", false},
               {aside, ".o k.mpg.4243-2.part", false},   {aside, ".other.mpg.4242.part", false}};
  for (const Case &k : cases) std::ofstream(k.folder + "/" + k.name) << "unfinished";
  converter_remove_leftovers(beside + "/o k.mpg", 4242);
  for (const Case &k : cases) EXPECT_EQ(fs::exists(k.folder + "/" + k.name), !k.removed) << k.folder << "/" << k.name;
  if (before)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  fs::remove_all(beside);
  fs::remove_all(aside);
}

}  // namespace
