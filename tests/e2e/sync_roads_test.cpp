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

#include "convert_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

RunResult convert(const std::string &input, const std::vector<std::string> &args, const std::string &dir,
                  int timeout_ms = 120000) {
  std::vector<std::string> argv = {zantor_exe(), "-i", input};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir, timeout_ms);
}

// The seconds mediainfo reads for the first stream of a kind ("Video",
// "Audio"); -1 when it reads none.
double mediainfo_seconds(const std::string &path, const std::string &kind) {
  std::string out = command_output("mediainfo --Inform='" + kind + ";%Duration%|' '" + path + "'");
  if (out.empty() || out[0] == '|' || out[0] == '\n') return -1;
  return std::atof(out.c_str()) / 1000;
}

// Where flashes (a picture whose mean brightness rises above the middle)
// and beeps (a sample louder than a third of full scale after 50 ms of
// quiet) begin, in seconds from the first picture, as the media libraries
// decode the file.
struct Onsets {
  std::vector<double> flashes, beeps;
  double frame_seconds = 0;  // one picture at the video stream's rate
  bool read = false;
};

struct Decoding {
  AVCodecContext *dec = nullptr;
  AVStream *st = nullptr;
  ~Decoding() { avcodec_free_context(&dec); }
  bool open(AVFormatContext *ic, AVMediaType type) {
    int i = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    if (i < 0) return false;
    st = ic->streams[i];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec) dec->pkt_timebase = st->time_base;
    return dec && avcodec_parameters_to_context(dec, st->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0;
  }
};

Onsets find_onsets(const std::string &path) {
  Onsets o;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return o;
  Decoding v, a;
  if (avformat_find_stream_info(ic, nullptr) < 0 || !v.open(ic, AVMEDIA_TYPE_VIDEO) ||
      !a.open(ic, AVMEDIA_TYPE_AUDIO)) {
    avformat_close_input(&ic);
    return o;
  }
  o.frame_seconds = av_q2d(av_inv_q(v.st->avg_frame_rate.num ? v.st->avg_frame_rate : v.st->r_frame_rate));
  double first_picture = NAN, last_loud = -1e9;
  bool bright = false;
  std::vector<double> beeps;  // in the stream's own seconds
  AVPacket *pkt = av_packet_alloc();
  AVFrame *f = av_frame_alloc();
  auto drain = [&](Decoding &d) {
    while (avcodec_receive_frame(d.dec, f) == 0) {
      double t = f->best_effort_timestamp * av_q2d(d.st->time_base);
      if (d.dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (std::isnan(first_picture)) first_picture = t;
        double sum = 0;
        for (int y = 0; y < f->height; y++)
          for (int x = 0; x < f->width; x++) sum += f->data[0][(ptrdiff_t)y * f->linesize[0] + x];
        bool now = sum / ((double)f->width * f->height) > 128;
        if (now && !bright) o.flashes.push_back(t);
        bright = now;
      } else {
        // Decoded to planar or interleaved floats or 16-bit integers;
        // the first channel is enough.
        for (int i = 0; i < f->nb_samples; i++) {
          double s = 0;
          if (f->format == AV_SAMPLE_FMT_S16P || f->format == AV_SAMPLE_FMT_S16)
            s = ((const int16_t *)f->data[0])[f->format == AV_SAMPLE_FMT_S16 ? i * f->ch_layout.nb_channels : i] /
                32768.0;
          else if (f->format == AV_SAMPLE_FMT_FLTP || f->format == AV_SAMPLE_FMT_FLT)
            s = ((const float *)f->data[0])[f->format == AV_SAMPLE_FMT_FLT ? i * f->ch_layout.nb_channels : i];
          double at = t + (double)i / f->sample_rate;
          if (std::fabs(s) > 1.0 / 3) {
            if (at - last_loud > 0.05) beeps.push_back(at);
            last_loud = at;
          }
        }
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    Decoding *d = pkt->stream_index == v.st->index ? &v : pkt->stream_index == a.st->index ? &a : nullptr;
    if (d && avcodec_send_packet(d->dec, pkt) >= 0) drain(*d);
    av_packet_unref(pkt);
  }
  for (Decoding *d : {&v, &a}) {
    avcodec_send_packet(d->dec, nullptr);
    drain(*d);
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  for (double &t : o.flashes) t -= first_picture;
  for (double t : beeps) o.beeps.push_back(t - first_picture);
  o.read = !std::isnan(first_picture);
  return o;
}

std::string list(const std::vector<double> &times) {
  std::ostringstream out;
  for (double t : times) out << t << " ";
  return out.str();
}

// hole.flv: 1.5 s, then both streams lose 1.1 s (their times jump), then
// 2.4 s more; a flash and a beep together at 1.0 s and at 3.0 s. The
// picture keeps the hole (its last picture is repeated) and the sound must
// keep it too (with silence), or every beep after the hole comes early.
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
    const double expected[] = {1.0, 3.0};
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(o.flashes[i], expected[i], frame) << "flash " << i;
      EXPECT_NEAR(o.beeps[i], o.flashes[i], frame) << "beep " << i;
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
      {inputs / "jump.wmv", {"-target", "ntsc-vcd", "o.mpg"}, 5.5, 4.4, 0.2, "Stream #0.0: its time jumps by", false},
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
    const double expected[] = {1.0, 2.5};
    for (int i = 0; i < 2; i++) {
      EXPECT_NEAR(o.flashes[i], expected[i], o.frame_seconds) << "flash " << i;
      EXPECT_NEAR(o.beeps[i], o.flashes[i], o.frame_seconds) << "beep " << i;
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

}  // namespace
