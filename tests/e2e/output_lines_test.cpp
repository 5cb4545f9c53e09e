// Runs with several outputs and with a target placed before its input or
// followed by another output: the lines the run prints are true (the
// summary's overhead over all outputs, no line about the input that is not
// so, one line for a guessed norm), the target's format and checks go to
// the output it was given for, its other settings stay for the outputs
// after it, and every file is read back by mediainfo and, for Video CDs,
// vcdimager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>

#include "convert_support.h"

namespace {

namespace fs = std::filesystem;

// The '|'-separated values mediainfo prints for the template.
std::vector<std::string> mediainfo(const std::string &path, const std::string &inform) {
  std::string out = command_output("mediainfo --Inform='" + inform + "' '" + path + "'");
  std::vector<std::string> values;
  std::stringstream in(out);
  for (std::string v; std::getline(in, v, '|');)
    if (v != "\n") values.push_back(v);
  return values;
}

// What mediainfo reads of one output: the kind of each value is named by
// the template ("Video;%Width%|%Height%|").
struct Expected {
  const char *file;
  const char *inform;
  std::vector<std::string> values;
  bool vcd = false;  // vcdimager takes it as a Video CD
};

struct Case {
  const char *name;
  std::vector<std::string> args;    // after the program's name, in the run's folder
  std::vector<const char *> says;   // lines (or their beginnings) on the error stream, once each
  std::vector<const char *> never;  // texts that must not appear there
  std::vector<Expected> files;
};

const Case cases[] = {
    // ntsc.flv: 320x240 at 30000/1001, stereo sound at 44100 Hz.
    {"TargetBeforeItsInputIsTheOutputs",
     {"-target", "ntsc-vcd", "-i", "@ntsc.flv", "-t", "1", "o.avi"},
     {},
     {"Invalid picture size", "does not fit"},
     {{"o.avi", "Video;%Format%|%Width%|%Height%|%FrameRate%|", {"MPEG Video", "352", "240", "29.970"}, true}}},
    // Without a norm the target reads it from the input opened after it,
    // and names the one it used.
    {"TargetWithoutNormBeforeItsInputTakesTheInputsNorm",
     {"-target", "vcd", "-i", "@ntsc.flv", "-t", "1", "o.mpg"},
     {"Assuming NTSC for target.\n"},
     {"Invalid picture size", "Assuming PAL"},
     {{"o.mpg", "Video;%Width%|%Height%|%FrameRate%|", {"352", "240", "29.970"}, true}}},
    // The DV format is also a demuxer's name: the input is not read as DV.
    {"DvTargetBeforeItsInput",
     {"-target", "pal-dv", "-i", "@ntsc.flv", "-t", "1", "o.dv"},
     {},
     {"Invalid data"},
     {{"o.dv", "Video;%Format%|%Width%|%Height%|%FrameRate%|", {"DV", "720", "576", "25.000"}}}},
    // The Video CD's sample rate check is its own output's: the Ogg file
    // after it is no Video CD, and the 224 kbit/s that stays is coded at
    // the nearest rate libvorbis codes for 8 kHz mono.
    {"TargetsCheckEndsWithItsOutput",
     {"-i", "@ntsc.flv", "-t", "1", "-target", "ntsc-vcd", "a.mpg", "-vn", "-acodec", "libvorbis", "-ar", "8000", "-ac",
      "1", "c.ogg"},
     {"libvorbis cannot code the bit rate 224 kbit/s for 1 channel at 8000 Hz: using "},
     {"does not fit the ntsc-vcd target"},
     {{"a.mpg", "Video;%Width%|%Height%|", {"352", "240"}, true},
      {"c.ogg", "Audio;%Format%|%SamplingRate%|%Channels%|", {"Vorbis", "8000", "1"}}}},
    // A stream added to the Video CD after its name is a Video CD's too.
    {"StreamAddedToATargetsOutputTakesTheTarget",
     {"-i", "@ntsc.flv", "-t", "1", "-target", "ntsc-vcd", "a.mpg", "-newaudio"},
     {},
     {},
     {{"a.mpg", "Audio;%SamplingRate%|%Channels%|%BitRate%|", {"44100", "2", "224000", "44100", "2", "224000"}}}},
    // ... with the disc's codec, not the format's default (MP2 for DVD).
    {"StreamAddedToADvdTakesItsSoundCodec",
     {"-i", "@ntsc.flv", "-t", "1", "-target", "ntsc-dvd", "a.mpg", "-newaudio"},
     {},
     {"does not fit"},
     {{"a.mpg", "Audio;%Format%|%SamplingRate%|%BitRate%|", {"AC-3", "48000", "448000", "AC-3", "48000", "448000"}}}},
    // An output after a target's has the format and codecs its name
    // gives, and the target's picture, rates and sound.
    {"OutputAfterATargetKeepsItsPicture",
     {"-i", "@ntsc.flv", "-t", "1", "-target", "ntsc-vcd", "a.mpg", "b.avi"},
     {},
     {},
     {{"a.mpg", "Video;%Width%|%Height%|", {"352", "240"}, true},
      {"b.avi", "Video;%Format%|%Width%|%Height%|%FrameRate%|", {"MPEG-4 Visual", "352", "240", "29.970"}}}},
    {"OutputAfterATargetKeepsItsRatesAndSound",
     {"-i", "@ntsc.flv", "-t", "1", "-target", "ntsc-vcd", "a.mpg", "b.mpg"},
     {},
     {"does not fit"},
     {{"a.mpg", "Video;%Width%|%Height%|", {"352", "240"}, true},
      {"b.mpg", "General;%Format%|", {"MPEG-PS"}},
      {"b.mpg",
       "Video;%Format%|%Format_Version%|%Width%|%Height%|%FrameRate%|%BitRate_Mode%|%BitRate_Maximum%|%BufferSize%|",
       {"MPEG Video", "Version 1", "352", "240", "29.970", "CBR", "1150000", "40960"}},
      {"b.mpg", "Audio;%Format%|%SamplingRate%|%Channels%|%BitRate%|", {"MPEG Audio", "44100", "2", "224000"}}}},
};

void PrintTo(const Case &k, std::ostream *os) { *os << k.name; }

class OutputLines : public ::testing::TestWithParam<Case> {};

TEST_P(OutputLines, LinesAreTrueAndEachOutputHasItsOwnSettings) {
  const Case &k = GetParam();
  TempDir dir("lines");
  std::vector<std::string> argv{zantor_exe()};
  for (const std::string &a : k.args) argv.push_back(a[0] == '@' ? fixture(a.substr(1)) : a);
  RunResult r = run_program(argv, "", dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *line : k.says) {
    const std::string err = "\n" + r.err, start = std::string("\n") + line;
    const size_t at = err.find(start);
    EXPECT_NE(at, std::string::npos) << r.err;
    // Once: the next one from just after the first.
    EXPECT_EQ(at == std::string::npos ? at : err.find(start, at + 1), std::string::npos) << "twice:\n" << r.err;
  }
  for (const char *text : k.never) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
  for (const Expected &e : k.files) {
    const std::string path = dir / e.file;
    ASSERT_TRUE(fs::exists(path)) << e.file;
    EXPECT_EQ(mediainfo(path, e.inform), e.values) << command_output("mediainfo '" + path + "'");
    if (e.vcd) {
      RunResult v =
          run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "c.cue", "-b", "c.bin", e.file}, "", dir.path);
      EXPECT_EQ(v.status, 0) << v.out << v.err;
    }
  }
  // The rate that a line names for the Ogg sound is the one written.
  std::smatch m;
  if (std::regex_search(r.err, m, std::regex("libvorbis cannot code .* using ([0-9.]+) kbit/s"))) {
    std::vector<std::string> rate = mediainfo(dir / "c.ogg", "Audio;%BitRate%|");
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_DOUBLE_EQ(std::atof(rate[0].c_str()), std::atof(m[1].str().c_str()) * 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, OutputLines, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// The summary's muxing overhead compares every output's size with what was
// coded for all of them: a few tenths of a percent for MP3 files, however
// many there are.
TEST(OutputLines, OverheadCountsEveryOutput) {
  for (int outputs : {1, 2, 5}) {
    TempDir dir("overhead");
    std::vector<std::string> argv{zantor_exe(), "-i", fixture("ntsc.flv")};
    for (int i = 0; i < outputs; i++) argv.push_back("o" + std::to_string(i) + ".mp3");
    RunResult r = run_program(argv, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m, std::regex("audio:([0-9]+)kB .* muxing overhead (-?[0-9.]+)%"))) << r.err;
    double coded = 0, written = 0;
    for (int i = 0; i < outputs; i++) {
      const std::string path = dir / ("o" + std::to_string(i) + ".mp3");
      std::vector<std::string> size = mediainfo(path, "Audio;%StreamSize%|");
      ASSERT_EQ(size.size(), 1u) << command_output("mediainfo '" + path + "'");
      coded += std::atof(size[0].c_str());
      written += (double)fs::file_size(path);
    }
    // The kB figure is rounded: it and the overhead are checked against
    // the files within that rounding.
    EXPECT_NEAR(std::atof(m[1].str().c_str()) * 1024, coded, 512.0 * outputs + 0.01 * coded) << r.err;
    const double overhead = 100.0 * (written - coded) / coded;
    EXPECT_NEAR(std::atof(m[2].str().c_str()), overhead, 1.0) << outputs << " outputs\n" << r.err;
  }
}

}  // namespace
