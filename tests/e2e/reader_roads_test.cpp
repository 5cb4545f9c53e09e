// Inputs whose streams the file stores out of time order, or whose streams
// show up late, each with a flash and a beep together every 2 s (at 1 s,
// 3 s, ...): the sound stored 6, 12 or 40 s behind the pictures of its
// time, the pictures stored 120 s behind the sound, an FLV of 3 Mbit/s
// whose sound starts 20 s in, an FLV whose pictures jump 11 s after the
// sound has ended in the file, and inputs whose pictures start late read
// from a pipe. What makes a gap is a stream's own times, never where the
// file stores its packets: every output is as long as the input, each beep
// with its flash, and no line speaks of a gap the input does not have.
// Lengths are read back by mediainfo and the media libraries, flashes and
// beeps by the media libraries.
#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "sync_support.h"

namespace {

// Lines of a gap, or of a jump taken for one, that an input without a gap
// must not bring.
const std::vector<std::string> gap_lines = {"no sound from", "no pictures from", "its time jumps",
                                            "taken as a broken time"};

const Road mkv = {"o.mkv"}, pal_vcd = {"-target", "pal-vcd", "o.mpg"}, pal_dv = {"-target", "pal-dv", "o.dv"};

// One input on several roads, and what every output must hold.
struct ReaderCase {
  const char *name;  // of the test
  const char *input;
  std::vector<Road> roads;
  double video, audio;                 // seconds each stream lasts
  std::vector<double> flashes, beeps;  // from the output's first picture or sound
  std::vector<std::string> untrue;     // lines none of whose text may be printed
};

void PrintTo(const ReaderCase &k, std::ostream *os) { *os << k.input; }

class ReaderRoads : public testing::TestWithParam<ReaderCase> {};

// One output: exit 0, no DV complaint, none of the untrue lines, both
// streams of their length by mediainfo and by the media libraries, every
// flash and beep counted and within 25 ms of its time.
void check_output(const ReaderCase &k, const RunResult &r, const std::string &out) {
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << tail(r.err);
  EXPECT_EQ(count(r.err, "Can't process DV frame"), 0u) << tail(r.err);
  for (const std::string &line : k.untrue) EXPECT_EQ(count(r.err, line), 0u) << line << "\n" << tail(r.err);
  // (mediainfo counts MPEG-1 pictures from the first time stamp to the
  // last, one short.)
  EXPECT_NEAR(mediainfo_seconds(out, "Video"), k.video, 0.15);
  EXPECT_NEAR(mediainfo_seconds(out, "Audio"), k.audio, 0.15);
  const MediaInfo info = probe_media(out);
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO), *a = info.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(v->duration, k.video, 0.15);
  EXPECT_NEAR(a->duration, k.audio, 0.15);
  const Onsets o = find_onsets(out, OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  ASSERT_EQ(o.flashes.size(), k.flashes.size()) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), k.beeps.size()) << list(o.beeps);
  for (size_t j = 0; j < k.flashes.size(); j++) EXPECT_NEAR(o.flashes[j], k.flashes[j], 0.025) << "flash " << j;
  for (size_t j = 0; j < k.beeps.size(); j++) EXPECT_NEAR(o.beeps[j], k.beeps[j], 0.025) << "beep " << j;
}

// The roads run side by side; each output is then checked on its own.
TEST_P(ReaderRoads, EveryStreamWholeAndInSync) {
  const ReaderCase &k = GetParam();
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<RunResult>> runs;
  for (const Road &road : k.roads) {
    dirs.push_back(std::make_unique<TempDir>("reader"));
    runs.push_back(std::async(std::launch::async, [&k, road, path = dirs.back()->path] {
      return convert(fixture(k.input), road, path, 280000);
    }));
  }
  for (size_t i = 0; i < k.roads.size(); i++) {
    const Road &road = k.roads[i];
    SCOPED_TRACE(std::string(k.input) + " -> " + (road.size() > 1 ? road[1] : road.back()));
    check_output(k, runs[i].get(), *dirs[i] / road.back());
  }
}

// An input without a gap whose streams are stored out of time order.
ReaderCase in_order(const char *name, const char *input, std::vector<Road> roads, double seconds) {
  return {name,     input, std::move(roads), seconds, seconds, every_two_seconds(seconds), every_two_seconds(seconds),
          gap_lines};
}

const ReaderCase reader_cases[] = {
    in_order("SoundBehind6", "sound_behind_6.mkv", {mkv, pal_vcd, pal_dv}, 20),
    in_order("SoundBehind12", "sound_behind_12.mkv", {mkv, pal_vcd, pal_dv}, 24),
    in_order("SoundBehind40", "sound_behind_40.mkv", {mkv, pal_vcd, pal_dv}, 50),
    in_order("PicturesBehind120", "pictures_behind_120.mkv", {pal_dv}, 126),
    // 24 s of pictures, the sound from 20 s on: silence before it.
    {"LateSoundInFlvOf3Mbit",
     "late_sound_20_3mbit.flv",
     {mkv, pal_vcd},
     24,
     24,
     every_two_seconds(24),
     every_two_seconds(24, 21),
     {"its time jumps", "taken as a broken time"}},
    // Pictures at 0 to 1.48 s and 12.48 to 14 s, sound at 0 to 3 s: the
    // pictures keep their times, the sound is completed with silence to
    // their end; no line says the sound goes on past 3 s.
    {"PictureJumpAfterSoundInFlv",
     "picture_jump_11_after_sound.flv",
     {mkv, pal_vcd, pal_dv},
     14,
     14,
     {1, 13},
     {1},
     {"while its other streams go on", "taken as a broken time"}},
};

INSTANTIATE_TEST_SUITE_P(ReaderRoads, ReaderRoads, testing::ValuesIn(reader_cases),
                         [](const testing::TestParamInfo<ReaderCase> &info) { return info.param.name; });

// What a run from a pipe makes must be what the same run from the file
// makes: the same streams, picture size and rate, number of pictures,
// lengths, flashes and beeps, and the same fill line.
void check_pipe(const std::string &input, const std::string &name) {
  TempDir disk_dir("disk"), pipe_dir("pipe");
  RunResult disk = convert(fixture(input), {name}, disk_dir.path, 280000);
  // The shell feeds the file through a pipe, as `cat f | zantor -i - o`.
  RunResult piped =
      run_program({"/bin/sh", "-c", "cat \"$1\" | \"$2\" -i - \"$3\"", "sh", fixture(input), zantor_exe(), name}, "",
                  pipe_dir.path, 280000);
  ASSERT_FALSE(disk.timed_out);
  ASSERT_FALSE(piped.timed_out);
  ASSERT_EQ(disk.status, 0) << tail(disk.err);
  ASSERT_EQ(piped.status, 0) << tail(piped.err);
  EXPECT_EQ(count(piped.err, "no pictures from 0.0"), count(disk.err, "no pictures from 0.0")) << tail(piped.err);
  const MediaInfo from_disk = probe_media(disk_dir / name), from_pipe = probe_media(pipe_dir / name);
  ASSERT_TRUE(from_disk.opened);
  ASSERT_TRUE(from_pipe.opened);
  ASSERT_EQ(from_pipe.streams.size(), from_disk.streams.size());
  for (size_t i = 0; i < from_disk.streams.size(); i++) {
    const StreamInfo &d = from_disk.streams[i], &p = from_pipe.streams[i];
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(p.type, d.type);
    EXPECT_EQ(p.codec, d.codec);
    EXPECT_EQ(p.width, d.width);
    EXPECT_EQ(p.height, d.height);
    EXPECT_EQ(p.sample_rate, d.sample_rate);
    EXPECT_EQ(p.packets, d.packets);
    EXPECT_NEAR(p.duration, d.duration, 0.05);
    if (d.type == AVMEDIA_TYPE_VIDEO) {
      EXPECT_NEAR(av_q2d(d.rate), 25, 0.1);
      EXPECT_NEAR(av_q2d(p.rate), 25, 0.1);
    }
  }
  for (const char *kind : {"Video", "Audio"})
    EXPECT_NEAR(mediainfo_seconds(pipe_dir / name, kind), mediainfo_seconds(disk_dir / name, kind), 0.05) << kind;
  const Onsets d = find_onsets(disk_dir / name, OnsetOrigin::first_media),
               p = find_onsets(pipe_dir / name, OnsetOrigin::first_media);
  ASSERT_TRUE(d.read);
  ASSERT_TRUE(p.read);
  ASSERT_EQ(p.flashes.size(), d.flashes.size()) << list(p.flashes);
  ASSERT_EQ(p.beeps.size(), d.beeps.size()) << list(p.beeps);
  for (size_t j = 0; j < d.flashes.size(); j++) EXPECT_NEAR(p.flashes[j], d.flashes[j], 0.025) << "flash " << j;
  for (size_t j = 0; j < d.beeps.size(); j++) EXPECT_NEAR(p.beeps[j], d.beeps[j], 0.025) << "beep " << j;
}

// Pictures that start 12 s or 60 s after the sound in MPEG-TS (beyond the
// first look), and in Matroska stating no frame rate, to an AVI.
TEST(ReaderRoads, PipeGivesWhatTheFileGives) {
  const std::pair<const char *, const char *> cases[] = {
      {"late_picture_12.ts", "o.mkv"}, {"late_picture_60.ts", "o.mkv"}, {"late_picture_12.mkv", "o.avi"}};
  for (const auto &[input, name] : cases) {
    SCOPED_TRACE(std::string(input) + " -> " + name);
    check_pipe(input, name);
  }
}

// Sound stored 30 s behind 460 KB pictures: 69 MB between the streams,
// far more than the 8 MB the reader keeps in memory; the pictures read on
// the way wait in its temporary file. Stored 10 s behind, they fit in
// memory. Either way nothing is left out and no line says so: both streams
// last the input's 40 s (read back by the media libraries and mediainfo),
// every beep with its flash.
TEST(ReaderRoads, SoundStoredBeyondTheMemoryBoundIsKept) {
  for (double lag : {30.0, 10.0}) {
    SCOPED_TRACE(lag);
    TempDir dir("behind");
    const std::string input = dir / "behind.nut";
    ASSERT_TRUE(write_raw_recording(input, 5, 40, 0, 0, 40, lag));
    RunResult r = run_program({zantor_exe(), "-i", input, "-target", "pal-vcd", "o.mpg"}, "", dir.path, 300000);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << tail(r.err);
    EXPECT_EQ(r.err.find("came after that time of the output was filled"), std::string::npos) << tail(r.err);
    EXPECT_EQ(count(r.err, "Can't process"), 0u);
    const MediaInfo info = probe_media(dir / "o.mpg");
    const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO), *a = info.find(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(a, nullptr);
    // (The last picture, at 39.8 s, takes one slot of the output's 25 a
    // second.)
    EXPECT_NEAR(v->duration, 39.84, 0.1);
    EXPECT_NEAR(a->duration, 40, 0.1);
    EXPECT_NEAR(mediainfo_seconds(dir / "o.mpg", "Video"), 39.84, 0.1);
    const Onsets o = find_onsets(dir / "o.mpg", OnsetOrigin::first_media);
    ASSERT_TRUE(o.read);
    ASSERT_EQ(o.flashes.size(), 20u) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), 20u) << list(o.beeps);
    for (size_t j = 0; j < 20; j++) EXPECT_NEAR(o.beeps[j], o.flashes[j], 0.025) << "beep " << j;
  }
}

}  // namespace
