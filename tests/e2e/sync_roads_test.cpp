// Sound and picture kept together on inputs whose times are imperfect the
// way real recordings are: a hole in both streams, sound that starts after
// the first picture; and -t cutting every output stream, also one whose
// input stream goes on after the other has ended. Durations are read back
// by mediainfo; the instants of flashes and beeps by a small reader over
// the media libraries (the installed GStreamer has no MPEG program stream
// demuxer nor MPEG-1 video decoder).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sync_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// hole.flv: 1.5 s, then both streams lose 1.1 s (their times jump), then
// 2.4 s more; a flash and a beep together at 1.0 s and at 3.0 s. The
// picture keeps the hole (its last picture is repeated) and the sound must
// keep it too (with silence), or every beep after the hole comes early.
// The pictures after the hole are 20 ms off the 40 ms grid of those
// before: the second flash's first picture is at 3.02 s, and each picture
// comes out at its own time.
TEST(SyncRoads, HoleInBothStreamsKeepsSoundWithPicture) {
  for (const char *target : {"pal-vcd", "ntsc-vcd"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    RunResult r = convert(fixture("hole.flv"), {"-target", target, "out.mpg"}, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    Onsets o = find_onsets(dir / "out.mpg");
    ASSERT_TRUE(o.read);
    ASSERT_EQ(o.flashes.size(), 2u) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), 2u) << list(o.beeps);
    const double frame = o.frame_seconds;
    const double flashes[] = {1.0, 3.02}, beeps[] = {1.0, 3.0};
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(o.flashes[i], flashes[i], frame) << "flash " << i;
      EXPECT_NEAR(o.beeps[i], beeps[i], frame) << "beep " << i;
    }
    // Each stream lasts as long as the input's, by the same reader
    // (which counts MPEG-1 pictures from the first time stamp to the last,
    // one short).
    const std::string in = fixture("hole.flv");
    EXPECT_NEAR(mediainfo_seconds(dir / "out.mpg", "Video") + frame, mediainfo_seconds(in, "Video"), frame);
    EXPECT_NEAR(mediainfo_seconds(dir / "out.mpg", "Audio"), mediainfo_seconds(in, "Audio"), frame);
  }
}

// Times that jump by hours or more are broken times, not holes: the run
// ends about as fast as for a good file, with a short output of the
// input's real length, bounded memory and one warning line per jump that
// names the stream; a jump in both streams or in one keeps sound with
// picture. Inputs: the WMV3 sample with one byte of a packet time changed
// (its sound starts 4,294,907 s after its first picture, then both
// streams' times jump back by 2^32 ms), three pictures whose times read
// 9.2e9 s over 0.13 s of Vorbis sound, and 3 s files whose times jump by
// three hours after 1.5 s in both streams or in the pictures only.
TEST(SyncRoads, BrokenTimesAreNotFilled) {
  TempDir inputs("broken");
  {
    std::ifstream in(std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 722u);
    ASSERT_EQ((unsigned char)bytes[722], 0x0c);
    bytes[722] = (char)0xf9;
    std::ofstream(inputs / "jump.wmv", std::ios::binary) << bytes;
  }
  struct Case {
    std::string input;
    std::vector<std::string> args;  // the output's name last
    double video, audio;            // seconds mediainfo must read (-1: no such stream)
    double tolerance;
    const char *warning;  // the start of the warning line that must be there
    bool onsets;          // flashes and beeps at 1.0 s and 2.5 s, together
  } cases[] = {
      {inputs / "jump.wmv", {"o.mp3"}, -1, 4.4, 0.2, "Stream #0.1: its time jumps by", false},
      // (The sound, 1.1 s shorter, is completed to the pictures' end.)
      {inputs / "jump.wmv", {"-target", "ntsc-vcd", "o.mpg"}, 5.5, 5.5, 0.2, "Stream #0.0: its time jumps by", false},
      {fixture("absurd_time.mkv"), {"-target", "ntsc-vcd", "o.mpg"}, 0.1, 0.15, 0.1, "Stream #0.0: its time", false},
      {fixture("absurd_time.mkv"), {"-target", "ntsc-dv", "o.dv"}, 0.1, 0.1, 0.1, "Stream #0.0: its time", false},
      {fixture("jump_both.mkv"), {"-target", "ntsc-vcd", "o.mpg"}, 3.0, 3.0, 0.1, "Stream #0.1: its time", true},
      {fixture("jump_video.mkv"), {"-target", "pal-vcd", "o.mpg"}, 3.0, 3.0, 0.1, "Stream #0.0: its time", true},
      {fixture("jump_video.mkv"), {"o.mp3"}, -1, 3.0, 0.1, nullptr, false},
  };
  for (const Case &k : cases) {
    const std::string out = k.args.back();
    SCOPED_TRACE(k.input + " -> " + out);
    TempDir dir;
    // A good file of this size takes well under a second.
    RunResult r = convert(
        k.input,
        [&] {
          std::vector<std::string> a = {"-y"};
          a.insert(a.end(), k.args.begin(), k.args.end());
          return a;
        }(),
        dir.path, 30000);
    EXPECT_LT(r.peak_rss_kb, 400 * 1024);
    if (r.timed_out || r.status != 0) {
      ADD_FAILURE() << (r.timed_out ? "still running after 30 s" : "failed") << ": " << r.err.substr(0, 2000);
      continue;
    }
    if (k.warning) {
      EXPECT_NE(r.err.find(k.warning), std::string::npos) << r.err;
    }
    // One line per jump, never one per packet.
    size_t lines = 0;
    for (size_t at = 0; (at = r.err.find("taken as a broken time", at)) != std::string::npos; at++) lines++;
    EXPECT_LE(lines, 4u) << r.err;
    if (k.video >= 0) {
      EXPECT_NEAR(mediainfo_seconds(dir / out, "Video"), k.video, k.tolerance);
    }
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Audio"), k.audio, k.tolerance);
    if (!k.onsets) continue;
    Onsets o = find_onsets(dir / out);
    ASSERT_TRUE(o.read);
    ASSERT_EQ(o.flashes.size(), 2u) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), 2u) << list(o.beeps);
    // (The second flash's first picture is at 2.52 s: pictures every 40 ms.)
    const double flashes[] = {1.0, 2.52}, beeps[] = {1.0, 2.5};
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(o.flashes[i], flashes[i], o.frame_seconds) << "flash " << i;
      EXPECT_NEAR(o.beeps[i], beeps[i], o.frame_seconds) << "beep " << i;
    }
  }
}

// A hole the settings ask to fill (a discontinuity threshold above its
// three hours) takes long to fill; the first stop request ends the filling
// and the run, which keeps what it wrote, as any interrupted run does.
TEST(SyncRoads, StopRequestEndsTheFillingOfAHole) {
  TempDir dir;
  int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ProcessSpec spec;
  spec.argv = {zantor_exe(), "-dts_delta_threshold", "20000", "-i", fixture("jump_both.mkv"), "out.mp3"};
  spec.dir = dir.path;
  spec.err = err;
  pid_t pid = process_start(spec);
  close(err);
  ASSERT_GT(pid, 0);
  // The filling has begun when the file holds much more than its 3 s of
  // content (48 kB).
  const std::string temp = dir / (".out.mp3." + std::to_string(pid) + ".part");
  EXPECT_TRUE(
      wait_until([&] { return std::filesystem::exists(temp) && std::filesystem::file_size(temp) > 2000000; }, 30000));
  kill(pid, SIGINT);
  int status = process_wait(pid, 10000);
  ASSERT_TRUE(WIFEXITED(status)) << "not ended 10 s after the signal: " << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  std::string log = read_file(dir / "err.txt");
  EXPECT_NE(log.find("Interrupted: 'out.mp3' holds the first "), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(temp));
  EXPECT_GT(mediainfo_seconds(dir / "out.mp3", "Audio"), 3.0);
}

// -t when one stream ends before the time asked: the other is still cut
// there. The WMV3 sample's sound ends at 4.4 s, its picture at 5.5 s;
// late_sound.mkv's picture ends at 3 s, its sound at 3.5 s.
TEST(SyncRoads, RecordingTimeCutsEveryStream) {
  const std::string wmv3 = std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv";
  const double layer2_frame = 1152.0 / 44100;
  struct Case {
    std::string input;
    std::vector<std::string> args;
    std::string out;
    double video;                 // seconds the pictures must last
    double audio_min, audio_max;  // and the sound
    double frame;                 // seconds of one output picture
  } cases[] = {
      {wmv3, {"-t", "4.5", "-target", "ntsc-vcd"}, "out.mpg", 4.5, 4.3, 4.5 + layer2_frame, 1001.0 / 30000},
      {wmv3, {"-t", "4.5", "-vcodec", "mpeg4", "-acodec", "mp2"}, "out.avi", 4.5, 4.3, 4.5 + layer2_frame, 1.0 / 15},
      {fixture("late_sound.mkv"),
       {"-t", "3.25", "-target", "pal-vcd"},
       "out.mpg",
       3.0,
       3.25 - 0.01,
       3.25 + layer2_frame,
       1.0 / 25},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.input + " -> " + k.out);
    TempDir dir;
    std::vector<std::string> args = k.args;
    args.push_back(k.out);
    RunResult r = convert(k.input, args, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(mediainfo_seconds(dir / k.out, "Video"), k.video, k.frame);
    double audio = mediainfo_seconds(dir / k.out, "Audio");
    EXPECT_GE(audio, k.audio_min);
    EXPECT_LE(audio, k.audio_max);
  }
}

// 3 s of pictures, the sound from 0.5 s on (late_sound.mkv) or from 60 ms
// on (slightly_late_sound.mkv). A DV frame carries the sound of its own
// time, so the sound starts with silence.
TEST(SyncRoads, LateSoundMakesADvFile) {
  for (const char *input : {"late_sound.mkv", "slightly_late_sound.mkv"}) {
    for (const char *target : {"pal-dv", "ntsc-dv"}) {
      SCOPED_TRACE(std::string(input) + " " + target);
      TempDir dir;
      RunResult r = convert(fixture(input), {"-target", target, "out.dv"}, dir.path);
      ASSERT_FALSE(r.timed_out);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err.find("Can't process DV frame"), std::string::npos) << r.err;
      const double frame = std::string(target) == "pal-dv" ? 1.0 / 25 : 1001.0 / 30000;
      EXPECT_NEAR(mediainfo_seconds(dir / "out.dv", "Video"), 3.0, 2 * frame);
      EXPECT_NEAR(mediainfo_seconds(dir / "out.dv", "Audio"), 3.0, 2 * frame);
    }
  }
}

// The sound or the pictures come up 70 s after the other stream: silence,
// or the first picture repeated, until then.
TEST(SyncRoads, LateStartOfOneStreamIsFilled) {
  const CutCase cases[] = {
      {"late_sound_70.mkv", 76, {}, {0, 70}, "Stream #0.1: no sound from 0.000 s to 69.9"},
      {"late_picture_70.flv", 76, {0, 70}, {}, "Stream #0.1: no pictures from 0.000 s to 70.000 s"},
  };
  for (const CutCase &k : cases) check_cut_roads(k);
}

// Pictures that start 16 s after the sound, the first picture's packet
// first in the file, or that stop for 30 s, to DV: the repeated pictures
// wait for the sound that DV frames carry with them.
TEST(SyncRoads, LatePicturesAndPictureHolesMakeADvFile) {
  check_cut_roads({"late_picture_16.mkv", 20, {0, 16}, {}, nullptr},
                  {{"-target", "ntsc-dv", "o.dv"}, {"-target", "pal-dv", "o.dv"}});
  check_cut_roads({"picture_hole_30.flv", 40, {4.5, 34.5}, {}, "Stream #0.0: no pictures from 4.5"},
                  {{"-target", "ntsc-dv", "o.dv"}});
}

// The sound stops for 30 s or 75 s, or the pictures for 30 s, and comes
// back at its right time; or both streams stop for 30 s.
TEST(SyncRoads, HoleInOneStreamIsFilledAndInBothClosed) {
  const CutCase cases[] = {
      {"sound_hole_30.mkv", 40, {}, {4.5, 34.5}, "Stream #0.1: no sound from 4.5"},
      {"sound_hole_75.mkv", 85, {}, {4.5, 79.5}, "Stream #0.1: no sound from 4.5"},
      {"picture_hole_30.flv", 40, {4.5, 34.5}, {}, "Stream #0.0: no pictures from 4.5"},
      {"cut_both_30.mkv", 40, {4.5, 34.5}, {4.5, 34.5}, "the gap is closed"},
  };
  for (const CutCase &k : cases) check_cut_roads(k);
}

// Ten pictures a second, those from 4.5 s to 17 s missing (the first one
// after the hole is a flash), to a Video CD and a DV file (each picture
// written about three times) and to a file of the input's rate: the hole
// holds the last picture before it, and every picture, before and after
// the hole, is shown at its own time, not from the first slot it fills:
// each flash within 20 ms, less than one input picture.
TEST(SyncRoads, EveryPictureOfASlowerInputKeepsItsTime) {
  check_cut_roads({"picture_hole_10fps.flv", 24, {4.5, 17}, {}, "Stream #0.0: no pictures from 4.5"},
                  {{"-target", "ntsc-vcd", "o.mpg"}, {"-target", "ntsc-dv", "o.dv"}, {"o.mkv"}}, 0.02);
}

// 30 s of pictures, the sound from 20 s on, every sound packet stored
// before the first picture's: every picture is kept, the sound starts at
// its own time.
TEST(SyncRoads, SoundStoredBeforeThePicturesKeepsEveryPicture) {
  check_cut_roads({"sound_first_20.mkv", 30, {}, {0, 20}, nullptr},
                  {{"-target", "ntsc-vcd", "o.mpg"}, {"-target", "ntsc-dvd", "o.vob"}, {"o.mkv"}});
}

// Copies a file's packets unchanged into a file of the same format, in
// the order they are read, the pictures' times from `from` seconds on moved
// `by` seconds later (as a recorder with a late picture clock writes them).
bool move_pictures(const std::string &in_path, const std::string &out_path, double from, double by) {
  AVFormatContext *in = nullptr, *out = nullptr;
  if (avformat_open_input(&in, in_path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, nullptr, out_path.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; i++) {
    AVStream *st = avformat_new_stream(out, nullptr);
    ok = st && avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) st->time_base = in->streams[i]->time_base;
  }
  ok = ok && avio_open(&out->pb, out_path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  AVPacket *pkt = av_packet_alloc();
  while (ok && av_read_frame(in, pkt) >= 0) {
    const AVStream *ist = in->streams[pkt->stream_index];
    const AVStream *ost = out->streams[pkt->stream_index];
    if (ist->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && pkt->pts != AV_NOPTS_VALUE &&
        pkt->pts * av_q2d(ist->time_base) >= from) {
      const int64_t shift = std::llround(by / av_q2d(ist->time_base));
      pkt->pts += shift;
      if (pkt->dts != AV_NOPTS_VALUE) pkt->dts += shift;
    }
    av_packet_rescale_ts(pkt, ist->time_base, ost->time_base);
    pkt->pos = -1;
    ok = av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  if (out) {
    avio_closep(&out->pb);
    avformat_free_context(out);
  }
  avformat_close_input(&in);
  return ok;
}

// Where the last packet of the file's first stream of the kind ends, in
// seconds from the file's first packet, as the media libraries read it; -1
// without such a stream.
double stream_end_seconds(const std::string &path, AVMediaType type) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  int index = avformat_find_stream_info(ic, nullptr) >= 0 ? av_find_best_stream(ic, type, -1, -1, nullptr, 0) : -1;
  double first = NAN, end = -1;
  AVPacket *pkt = av_packet_alloc();
  while (index >= 0 && av_read_frame(ic, pkt) >= 0) {
    const AVStream *st = ic->streams[pkt->stream_index];
    if (pkt->pts != AV_NOPTS_VALUE) {
      const double t = pkt->pts * av_q2d(st->time_base);
      if (std::isnan(first) || t < first) first = t;
      if (pkt->stream_index == index) end = std::max(end, t + pkt->duration * av_q2d(st->time_base));
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return end < 0 ? -1 : end - first;
}

// The WMV3 sample (5.5 s of pictures, 4.4 s of sound) with its pictures
// from 1.9 s on stamped 55 s later, their packets where they were: a hole
// of 55 s in the pictures while the sound goes on, not a broken time. The
// last picture before it is repeated and the pictures after it keep their
// times: the pictures last 60.5 s, and the sound, which ends within the
// hole, is completed with silence to their end; the line says where the
// sound ends.
TEST(SyncRoads, PicturesStampedLaterAreAHole) {
  TempDir dir;
  const std::string wmv3 = std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv";
  ASSERT_TRUE(move_pictures(wmv3, dir / "moved.wmv", 1.9, 55));
  RunResult r = convert(dir / "moved.wmv", {"-target", "ntsc-vcd", "o.mpg"}, dir.path, 300000);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("Stream #0.0: no pictures from 1.9"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("its other streams end at 4.4"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("its time jumps"), std::string::npos) << r.err;
  const double frame = 1001.0 / 30000;
  EXPECT_NEAR(mediainfo_seconds(dir / "o.mpg", "Video"), 60.5, 0.1 + frame);
  // (mediainfo reads the program stream's length for its sound.)
  EXPECT_NEAR(stream_end_seconds(dir / "o.mpg", AVMEDIA_TYPE_AUDIO), 60.5, 0.3);
}

}  // namespace
