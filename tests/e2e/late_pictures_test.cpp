// Inputs whose pictures come late in the file: the output keeps the
// pictures' own rate and size, as for an input whose pictures start with
// its sound, and an input whose pictures come later than the reader looks
// ahead for them is looked through further and converts whole.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <memory>

#include "sync_support.h"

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

// Pictures that start late beside sound from 0, with a flash and a beep
// together every 2 s: the rate of the output's pictures is the rate their
// own times say, measured from them and not from the input's start, and
// an exact rate is not taken for its NTSC twin (Matroska's millisecond
// times tell them apart over enough pictures). Black pictures fill the
// output from its start up to where the pictures start, and the line says
// so (also where the library makes up the first picture's decoding time
// as the input's start); after that every flash comes with its beep.
struct LateRate {
  const char *input, *output;
  AVRational rate;       // of the pictures, as the output states it (AVI) and counts them
  double seconds;        // the input's length
  double pictures_from;  // where its pictures start
};

const LateRate late_rates[] = {
    // Matroska that states no rate.
    {"late_24fps_20.mkv", "o.avi", {24, 1}, 24, 20},
    {"late_30fps_20.mkv", "o.avi", {30, 1}, 24, 20},
    {"late_60fps_20.mkv", "o.avi", {60, 1}, 24, 20},
    // MPEG-2 pictures whose first time the library makes up as the input's
    // start.
    {"late_mpeg2_140.mkv", "o.mkv", {25, 1}, 144, 140},
};

TEST(LatePictures, RateLearntFromThePicturesOwnTimes) {
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<RunResult>> runs;
  for (const LateRate &k : late_rates) {
    dirs.push_back(std::make_unique<TempDir>("late_rate"));
    runs.push_back(std::async(std::launch::async, [&k, path = dirs.back()->path] {
      return ::convert(fixture(k.input), {"-y", k.output}, path, 280000);
    }));
  }
  for (size_t i = 0; i < std::size(late_rates); i++) {
    const LateRate &k = late_rates[i];
    SCOPED_TRACE(std::string(k.input) + " -> " + k.output);
    const RunResult r = runs[i].get();
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << tail(r.err);
    EXPECT_NE(r.err.find("Stream #0.0: no pictures from 0.000 s to "), std::string::npos) << tail(r.err);
    EXPECT_NE(r.err.find("; filled with black pictures"), std::string::npos) << tail(r.err);
    EXPECT_EQ(r.err.find("repeated pictures"), std::string::npos) << tail(r.err);
    const std::string out = *dirs[i] / k.output;
    const MediaInfo info = probe_media(out);
    const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    // AVI states the rate and stores no picture's time (a reader places
    // its pictures by the decoder's delay); Matroska, as the program
    // writes it, states no rate and stores every picture's time.
    const bool avi = std::string(k.output) == "o.avi";
    if (avi) {
      EXPECT_EQ(av_cmp_q(v->rate, k.rate), 0) << v->rate.num << "/" << v->rate.den;
    }
    EXPECT_NEAR(v->packets, k.seconds * av_q2d(k.rate), 2);
    EXPECT_NEAR(mediainfo_seconds(out, "Video"), k.seconds, 0.15);
    EXPECT_NEAR(mediainfo_seconds(out, "Audio"), k.seconds, 0.15);
    const Onsets o = find_onsets(out);
    ASSERT_TRUE(o.read);
    const std::vector<double> flashes = every_two_seconds(k.seconds, k.pictures_from + 1),
                              beeps = every_two_seconds(k.seconds);
    ASSERT_EQ(o.flashes.size(), flashes.size()) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), beeps.size()) << list(o.beeps);
    for (size_t j = 0; j < flashes.size() && !avi; j++) EXPECT_NEAR(o.flashes[j], flashes[j], 0.06) << "flash " << j;
    for (size_t j = 0; j < beeps.size(); j++) EXPECT_NEAR(o.beeps[j], beeps[j], 0.06) << "beep " << j;
  }
}

}  // namespace
