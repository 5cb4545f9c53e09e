// Where the reader keeps what it reads ahead: raw pictures of 8 Mbit/s
// whose sound the file stores 12 s behind them (12 MB between the
// streams, more than the reader keeps in memory), converted with the
// temporary folder missing, a file in its place, or a small file system
// that fills, from the file and from a pipe. The input is kept whole, each
// beep with its flash: a file is read again at a packet's place, a pipe's
// packets wait in memory within a cap. Only when nothing can hold them
// does the run fail, with status 1 and one line that names the folder and
// its error. With the caps lowered for the test, a cap counts what the
// temporary file holds now, not every byte ever written to it. Flashes and
// beeps are read back by the media libraries.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <fstream>
#include <future>
#include <memory>

#include "sync_support.h"

namespace {

// Pictures a second of every input here, and their size (8.3 Mbit/s).
constexpr int input_rate = 25, width = 192, height = 144;

// (Several runs side by side on a loaded machine.)
constexpr int run_timeout_ms = 240000;

const Road pal_vcd = {"-target", "pal-vcd", "o.mpg"};

// What stands where the temporary folder should be.
enum class Folder {
  usable,   // a folder of its own
  missing,  // no such folder
  not_one,  // a file
  fills,    // a 1 MB file system
};

struct StoreCase {
  const char *name;  // of the test
  Folder folder;
  bool piped;
  const char *caps;     // ZANTOR_TEST_READER_CAPS, "" for none
  double seconds, lag;  // the input's length, how far behind its sound is stored
  const char *error;    // "" when the run keeps everything; else the end of the line that names the folder
};

void PrintTo(const StoreCase &k, std::ostream *os) { *os << k.name; }

// The folder the case names, inside dir; "" when it cannot be made (a
// file system that cannot be mounted here).
std::string make_folder(const StoreCase &k, const TempDir &dir) {
  const std::string path = dir / "tmp";
  switch (k.folder) {
    case Folder::usable:
      return mkdir(path.c_str(), 0700) == 0 ? path : "";
    case Folder::missing:
      return path;
    case Folder::not_one:
      return std::ofstream(path).good() ? path : "";
    case Folder::fills:
      return mkdir(path.c_str(), 0700) == 0 && mount("tmpfs", path.c_str(), "tmpfs", 0, "size=1m") == 0 ? path : "";
  }
  return "";
}

// The run, with TMPDIR (and the caps) set, from the file or a pipe.
RunResult run_with(const StoreCase &k, const std::string &input, const std::string &folder, const std::string &dir) {
  std::vector<std::string> argv = {"/usr/bin/env", "TMPDIR=" + folder};
  if (*k.caps) argv.push_back(std::string("ZANTOR_TEST_READER_CAPS=") + k.caps);
  argv.insert(argv.end(), {"/bin/sh", "-c"});
  if (k.piped)
    argv.insert(argv.end(), {"f=$1; shift; cat \"$f\" | \"$@\"", "sh", input, zantor_exe(), "-i", "-"});
  else
    argv.insert(argv.end(), {"f=$1; shift; exec \"$@\" -i \"$f\"", "sh", input, zantor_exe()});
  argv.insert(argv.end(), pal_vcd.begin(), pal_vcd.end());
  return run_program(argv, "", dir, run_timeout_ms);
}

class ReaderStore : public testing::TestWithParam<StoreCase> {};

TEST_P(ReaderStore, WhatTheReaderReadsAheadIsKeptOrTheRunFails) {
  const StoreCase &k = GetParam();
  TempDir dir("store");
  const std::string folder = make_folder(k, dir);
  if (folder.empty()) GTEST_SKIP() << "cannot make the temporary folder of this case here";
  struct Unmount {
    std::string path;
    ~Unmount() {
      if (!path.empty()) umount2(path.c_str(), MNT_DETACH);
    }
  } unmount{k.folder == Folder::fills ? folder : ""};
  const std::string input = dir / "sound_behind.nut";
  ASSERT_TRUE(write_raw_recording(input, input_rate, k.seconds, 0, 0, k.seconds, k.lag, width, height));
  const RunResult r = run_with(k, input, folder, dir.path);
  ASSERT_FALSE(r.timed_out);
  if (*k.error) {
    EXPECT_EQ(r.status, 1) << tail(r.err);
    EXPECT_EQ(count(r.err, "Cannot keep what the input reads ahead: " + folder + ": " + k.error), 1u) << tail(r.err);
    return;
  }
  ASSERT_EQ(r.status, 0) << tail(r.err);
  EXPECT_EQ(count(r.err, "left out"), 0u) << tail(r.err);
  const Onsets o = find_onsets(dir / "o.mpg", OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  const std::vector<double> events = every_two_seconds(k.seconds);
  ASSERT_EQ(o.flashes.size(), events.size()) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), events.size()) << list(o.beeps);
  for (size_t j = 0; j < events.size(); j++) {
    EXPECT_NEAR(o.flashes[j], events[j], 0.025) << "flash " << j;
    EXPECT_NEAR(o.beeps[j], events[j], 0.025) << "beep " << j;
  }
}

// From the file, the store's memory holds 1 MB: what the temporary folder
// cannot hold, the input itself must.
constexpr const char *only_the_input = "memory=1048576";

// (A pipe's 12 MB fit in the store's memory, not in 1 MB of it beside 1 MB
// of the first packets held.)
const StoreCase store_cases[] = {
    {"FolderMissing", Folder::missing, false, only_the_input, 20, 12, ""},
    {"FolderMissingPiped", Folder::missing, true, "", 20, 12, ""},
    {"FileForFolder", Folder::not_one, false, only_the_input, 20, 12, ""},
    {"FileForFolderPiped", Folder::not_one, true, "", 20, 12, ""},
    {"FolderFills", Folder::fills, false, only_the_input, 20, 12, ""},
    {"FolderFillsPiped", Folder::fills, true, "", 20, 12, ""},
    {"FolderMissingPipedNoRoom", Folder::missing, true, "held=1048576,memory=1048576", 20, 12,
     "No such file or directory"},
    {"FolderFillsPipedNoRoom", Folder::fills, true, "held=1048576,memory=1048576", 20, 12, "No space left on device"},
    // Every place at its cap (2 MB on disk, 1 MB in memory) while the
    // sound is yet to be found: no filler, the run fails.
    {"EveryPlaceAtItsCapPiped", Folder::usable, true, "held=1048576,memory=1048576,disk=2097152", 20, 12,
     "the reader's file holds its most (2 MB), and memory its most (1 MB)"},
    // 12 MB between the streams and 40 MB in all, through a pipe, with 16
    // MB on disk and 1 MB in memory: the cap counts what the file holds
    // now, so the look is never stopped.
    {"DiskCapCountsWhatIsHeldNow", Folder::usable, true, "held=1048576,memory=1048576,disk=16777216", 40, 12, ""},
};

INSTANTIATE_TEST_SUITE_P(ReaderStore, ReaderStore, testing::ValuesIn(store_cases),
                         [](const testing::TestParamInfo<StoreCase> &info) { return info.param.name; });

}  // namespace
