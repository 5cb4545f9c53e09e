// Inputs whose pictures come late in the file: the output keeps the
// pictures' own rate and size, as for an input whose pictures start with
// its sound, and an input whose pictures come later than the reader looks
// ahead for them is looked through further and converts whole.
#include <gtest/gtest.h>

#include <cstdlib>

#include "convert_support.h"

namespace {

RunResult convert(const std::string &input, const std::string &dir, const std::vector<std::string> &args) {
  std::vector<std::string> argv = {zantor_exe(), "-i", fixture(input), "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir, 300000);
}

double mediainfo_video_seconds(const std::string &path) {
  std::string out = command_output("mediainfo --Inform='Video;%Duration%' '" + path + "'");
  return out.empty() || out[0] == '\n' ? -1 : std::atof(out.c_str()) / 1000;
}

// 16 s of sound, 25 pictures a second of 64x48 from 12 s on (the
// Matroska file states no rate, the MP4 file's first look finds no picture
// size): every output has 25 pictures a second of 64x48, the first one
// repeated until 12 s, 400 in all.
TEST(LatePictures, OutputHasThePicturesOwnRateAndSize) {
  const struct {
    const char *input, *output;
  } cases[] = {
      {"late_picture_12.mkv", "o.avi"},
      {"late_picture_12.mp4", "o.mkv"},
      {"late_picture_12.mkv", "o.mp4"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.input) + " -> " + k.output);
    TempDir dir;
    RunResult r = convert(k.input, dir.path, {k.output});
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("Could not find codec parameters"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no pictures from 0.0"), std::string::npos) << r.err;
    MediaInfo info = probe_media(dir / k.output);
    const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    // (MP4 states the average over the stream's length.)
    EXPECT_NEAR(av_q2d(v->rate), 25, 0.1);
    EXPECT_EQ(v->width, 64);
    EXPECT_EQ(v->height, 48);
    EXPECT_NEAR(v->packets, 400, 2);
    EXPECT_NEAR(mediainfo_video_seconds(dir / k.output), 16, 0.1);
  }
}

// late_picture_170.mkv's first picture comes after 170 s of sound, beyond
// the two and a half minutes the reader looks ahead for it: the file is
// looked through further, without holding what lies before, and the
// pictures are found where they start. One line says the look goes
// further, one where the first picture is; the pictures start there, at
// 25 a second (the file's rate), black before.
TEST(LatePictures, PictureBeyondTheReadersSpanIsFoundInTheFile) {
  TempDir dir;
  RunResult r = convert("late_picture_170.mkv", dir.path, {"o.mkv"});
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("late_picture_170.mkv: stream #0.0 has no picture in the first 150 s ("), std::string::npos)
      << r.err.substr(0, 3000);
  EXPECT_NE(r.err.find("MB) of the input: looking for it further in the file"), std::string::npos)
      << r.err.substr(0, 3000);
  EXPECT_NE(r.err.find("late_picture_170.mkv: stream #0.0: its first picture is at 170.000 s of the input"),
            std::string::npos)
      << r.err.substr(0, 3000);
  EXPECT_EQ(r.err.find("it goes on with what the file's header states"), std::string::npos) << r.err.substr(0, 3000);
  EXPECT_NE(r.err.find("no pictures from 0.000 s to 170.000 s"), std::string::npos) << r.err.substr(0, 3000);
  EXPECT_NEAR(mediainfo_video_seconds(dir / "o.mkv"), 172, 0.1);
  const MediaInfo info = probe_media(dir / "o.mkv");
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(v, nullptr);
  EXPECT_NEAR(av_q2d(v->rate), 25, 0.1);
  EXPECT_LT(r.peak_rss_kb, 400 * 1024);
}

}  // namespace
