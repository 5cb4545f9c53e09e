// A stream of an output that receives nothing for longer than ordinary
// interleaving explains is filled as the output advances, not only when
// it comes back: sound or pictures that start more than a minute late, a
// sound hole of more than a minute, sound that ends more than a minute
// before the pictures, and an input moved later by -itsoffset. A DV frame
// cannot be written without its own sound, so DV shows it first: each
// such input becomes a DV file of the input's length, in sync.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "sync_support.h"

namespace {

// Each gap to NTSC and to PAL DV: one test each, so that each run has the
// test's whole time.
struct GapRoad {
  CutCase gap;
  const char *target;
};

class LongGapToDv : public testing::TestWithParam<GapRoad> {};

TEST_P(LongGapToDv, IsFilledInSync) { check_cut_roads(GetParam().gap, {{"-target", GetParam().target, "o.dv"}}); }

const CutCase long_gaps[] = {
    {"late_sound_70.mkv", 76, {}, {0, 70}, "Stream #0.1: no sound from 0.000 s to 69.9"},
    {"late_picture_70.flv", 76, {0, 70}, {}, nullptr},
    {"sound_hole_75.mkv", 85, {}, {4.5, 79.5}, "Stream #0.1: no sound from 4.5"},
    {"sound_ends_65.mkv", 70, {}, {4.5, 70}, nullptr},
};

std::vector<GapRoad> gap_roads() {
  std::vector<GapRoad> roads;
  for (const CutCase &gap : long_gaps)
    for (const char *target : {"ntsc-dv", "pal-dv"}) roads.push_back({gap, target});
  return roads;
}

INSTANTIATE_TEST_SUITE_P(FillRoads, LongGapToDv, testing::ValuesIn(gap_roads()),
                         [](const testing::TestParamInfo<GapRoad> &info) {
                           std::string name = info.param.gap.input;
                           name = name.substr(0, name.find('.')) + "_" + info.param.target;
                           for (char &c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// late_sound.mkv (3 s; sound from 0.5 s, a flash and a beep together at
// 1 s and 2 s) moved 62 s later: a DV file of 65 s, black and silent
// before the input, with every flash and beep at its time.
TEST(FillRoads, OffsetOfMoreThanAMinuteToDv) {
  TempDir dir;
  RunResult r =
      run_program({zantor_exe(), "-itsoffset", "62", "-i", fixture("late_sound.mkv"), "-target", "ntsc-dv", "o.dv"}, "",
                  dir.path, 280000);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
  const std::string out = dir / "o.dv";
  EXPECT_NEAR(mediainfo_seconds(out, "Video"), 65, 0.1);
  EXPECT_NEAR(mediainfo_seconds(out, "Audio"), 65, 0.1);
  Onsets o = find_onsets(out);
  ASSERT_TRUE(o.read);
  ASSERT_EQ(o.flashes.size(), 2u) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), 2u) << list(o.beeps);
  for (int i = 0; i < 2; i++) {
    EXPECT_NEAR(o.flashes[i], 63 + i, 0.06) << "flash " << i;
    EXPECT_NEAR(o.beeps[i], 63 + i, 0.06) << "beep " << i;
  }
}

// late_sound.mkv moved 95,000 s later to a Video CD (a file of 26 hours):
// the fill is written as it goes, with status lines, and a stop request
// ends it at once, keeping what was written.
TEST(FillRoads, StopRequestEndsAnOffsetFill) {
  TempDir dir;
  int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ProcessSpec spec;
  spec.argv = {zantor_exe(), "-itsoffset", "95000", "-i", fixture("late_sound.mkv"), "-target", "ntsc-vcd", "o.mpg"};
  spec.dir = dir.path;
  spec.err = err;
  pid_t pid = process_start(spec);
  close(err);
  ASSERT_GT(pid, 0);
  const std::string temp = dir / (".o.mpg." + std::to_string(pid) + ".part");
  const bool growing =
      wait_until([&] { return std::filesystem::exists(temp) && std::filesystem::file_size(temp) > 3000000; }, 60000);
  EXPECT_TRUE(growing) << "the file was not written to while filling";
  kill(pid, SIGINT);
  int status = process_wait(pid, 10000);
  ASSERT_TRUE(WIFEXITED(status)) << "not ended 10 s after the signal: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string log = read_file(dir / "err.txt");
  EXPECT_NE(log.find("time="), std::string::npos) << "no status line: " << log;
  EXPECT_NE(log.find("Interrupted: 'o.mpg' holds the first "), std::string::npos) << log;
  if (growing) {
    EXPECT_GT(mediainfo_seconds(dir / "o.mpg", "Video"), 10);
  }
}

}  // namespace
