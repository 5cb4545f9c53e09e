// Inputs whose streams the reader must look far for, each with a flash and
// a beep together every 2 s (at 1 s, 3 s, ...): pictures that begin 12 s
// or 60 s after the sound in the middle of a group (their first packets
// tell no picture size), pictures 90 s late beside sound of 94 packets a
// second, pictures stored 120 s behind their sound or first shown 130 s
// late in Matroska (whose clock counts milliseconds), an 8 Mbit/s FLV whose
// sound begins 40 s in, and pictures of 8 and 23 Mbit/s whose sound is
// stored 40 s and 20 s behind them. Every stream is found and kept whole:
// black or silence up to a late stream's first packet, each beep with its
// flash, the pictures at the input's own rate, and a pipe gives what the
// file gives. Beyond the span: sound stored further behind than the reader
// looks keeps its time where it is kept, and a stream a file holds further
// in (an FLV's sound 160 s in, its pictures 170 s in) is found by a look
// through the file, while a pipe names it as left out. The large inputs are
// written at test time. Lengths are read back by mediainfo and the media
// libraries, flashes and beeps by the media libraries, Video CDs by
// vcdimager, MP3 by mpg123.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>

#include "sync_support.h"

namespace {

// The program reads the input from a pipe, as `cat f | zantor -i - ...`.
RunResult convert_piped(const std::string &input, const Road &road, const std::string &dir, int timeout_ms) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "f=$1; shift; cat \"$f\" | \"$@\"", "sh", input, zantor_exe(),
                                   "-i",      "-"};
  argv.insert(argv.end(), road.begin(), road.end());
  return run_program(argv, "", dir, timeout_ms);
}

// (Long inputs, several side by side, on a loaded machine.)
constexpr int run_timeout_ms = 280000;

// Pictures a second of every input here.
constexpr double input_rate = 25;

const Road mkv = {"o.mkv"}, avi = {"o.avi"}, mp3 = {"o.mp3"}, pictures_only = {"-an", "o.mkv"},
           pal_vcd = {"-target", "pal-vcd", "o.mpg"}, pal_dv = {"-target", "pal-dv", "o.dv"};

bool ends_with(const std::string &text, const std::string &end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
bool has_sound(const Road &road) { return std::find(road.begin(), road.end(), "-an") == road.end(); }
bool has_pictures(const Road &road) { return !ends_with(road.back(), ".mp3"); }
// How close each flash and beep must come to its time. (The AVI road
// shows every picture 80 ms late whatever the input, also one whose
// streams are stored in order: that is not the reader's, and the AVI rows
// here are about the picture rate.)
double sync_within(const Road &road) { return ends_with(road.back(), ".avi") ? 0.1 : 0.025; }

// Where the first packet of a kind is stored in the file, in bytes (-1:
// none).
int64_t first_packet_at(const std::string &path, AVMediaType type) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  AVPacket *pkt = av_packet_alloc();
  int64_t at = -1;
  while (at < 0 && av_read_frame(ic, pkt) >= 0) {
    if (ic->streams[pkt->stream_index]->codecpar->codec_type == type) at = pkt->pos;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return at;
}

// More than the reader of today holds, 32 MB: what the inputs written at
// test time store before their first sound packet.
constexpr int64_t beyond_held_bytes = int64_t(32) << 20;

// An input made at test time (too large for the build's fixtures), at the
// path given.
using MakeInput = std::function<bool(const std::string &path)>;

// One input on several roads, and what every output must hold.
struct SpanCase {
  const char *name;   // of the test
  const char *input;  // a fixture, or the name of the file `make` writes
  MakeInput make;     // nullptr: a fixture
  std::vector<Road> roads;
  double seconds;                      // each stream of the output lasts the input's length
  std::vector<double> flashes, beeps;  // from the output's first picture or sound
  std::vector<std::string> lines;      // each printed
  std::vector<std::string> untrue;     // none printed
};

void PrintTo(const SpanCase &k, std::ostream *os) { *os << k.input; }

// One output: exit 0, the lines it must print and none of the untrue
// ones, each stream of the road of the input's length by mediainfo and by
// the media libraries, pictures at the input's rate and as many as that
// length holds, every flash and beep counted and in time (sync_within).
void check_output(const SpanCase &k, const Road &road, const RunResult &r, const std::string &out) {
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << tail(r.err);
  EXPECT_EQ(count(r.err, "Can't process DV frame"), 0u) << tail(r.err);
  for (const std::string &line : k.lines) EXPECT_NE(count(r.err, line), 0u) << line << "\n" << tail(r.err);
  for (const std::string &line : k.untrue) EXPECT_EQ(count(r.err, line), 0u) << line << "\n" << tail(r.err);
  const MediaInfo info = probe_media(out);
  ASSERT_TRUE(info.opened);
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO), *a = info.find(AVMEDIA_TYPE_AUDIO);
  if (has_pictures(road)) {
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(av_q2d(v->rate), input_rate, 0.1);
    EXPECT_NEAR(v->packets, k.seconds * input_rate, 2);
    EXPECT_NEAR(v->duration, k.seconds, 0.15);
    // (mediainfo counts MPEG-1 pictures from the first time stamp to the
    // last, one short.)
    EXPECT_NEAR(mediainfo_seconds(out, "Video"), k.seconds, 0.15);
  } else {
    EXPECT_EQ(v, nullptr);
  }
  if (has_sound(road)) {
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->duration, k.seconds, 0.15);
    EXPECT_NEAR(mediainfo_seconds(out, "Audio"), k.seconds, 0.15);
  } else {
    EXPECT_EQ(a, nullptr);
  }
  const Onsets o = find_onsets(out, OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  const std::vector<double> flashes = has_pictures(road) ? k.flashes : std::vector<double>{};
  const std::vector<double> beeps = has_sound(road) ? k.beeps : std::vector<double>{};
  ASSERT_EQ(o.flashes.size(), flashes.size()) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), beeps.size()) << list(o.beeps);
  const double within = sync_within(road);
  for (size_t j = 0; j < flashes.size(); j++) EXPECT_NEAR(o.flashes[j], flashes[j], within) << "flash " << j;
  for (size_t j = 0; j < beeps.size(); j++) EXPECT_NEAR(o.beeps[j], beeps[j], within) << "beep " << j;
}

// What a run from a pipe made must be what the run from the file made: the
// same streams and numbers of packets.
void check_same(const std::string &from_file, const std::string &from_pipe) {
  const MediaInfo d = probe_media(from_file), p = probe_media(from_pipe);
  ASSERT_EQ(p.streams.size(), d.streams.size());
  for (size_t i = 0; i < d.streams.size(); i++) {
    SCOPED_TRACE("stream " + std::to_string(i));
    EXPECT_EQ(p.streams[i].type, d.streams[i].type);
    EXPECT_EQ(p.streams[i].codec, d.streams[i].codec);
    EXPECT_EQ(p.streams[i].packets, d.streams[i].packets);
  }
}

class ReaderSpan : public testing::TestWithParam<SpanCase> {};

// Every road from the file and from a pipe, side by side; each output is
// then checked on its own, and each pipe's against its file's.
TEST_P(ReaderSpan, LateOrStoredApartStreamsAreFoundAndKeptWhole) {
  const SpanCase &k = GetParam();
  TempDir input_dir("span");
  std::string input = fixture(k.input);
  if (k.make) {
    input = input_dir / k.input;
    ASSERT_TRUE(k.make(input)) << input;
  }
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<RunResult>> runs;
  for (const Road &road : k.roads)
    for (const bool piped : {false, true}) {
      dirs.push_back(std::make_unique<TempDir>(piped ? "span_pipe" : "span_file"));
      runs.push_back(std::async(std::launch::async, [&input, road, piped, path = dirs.back()->path] {
        return piped ? convert_piped(input, road, path, run_timeout_ms) : convert(input, road, path, run_timeout_ms);
      }));
    }
  for (size_t i = 0; i < k.roads.size(); i++) {
    const Road &road = k.roads[i];
    const std::string to = road.size() > 1 ? road[road.size() - 2] + " " + road.back() : road.back();
    const RunResult from_file = runs[2 * i].get(), from_pipe = runs[2 * i + 1].get();
    {
      SCOPED_TRACE(std::string(k.input) + " -> " + to);
      check_output(k, road, from_file, *dirs[2 * i] / road.back());
    }
    {
      SCOPED_TRACE(std::string("pipe of ") + k.input + " -> " + to);
      check_output(k, road, from_pipe, *dirs[2 * i + 1] / road.back());
      check_same(*dirs[2 * i] / road.back(), *dirs[2 * i + 1] / road.back());
    }
  }
}

// Lines that say a stream was not found or not learnt, or a picture size
// the input does not have.
const std::vector<std::string> not_found_lines = {"has no picture in", "has no sound in", "header promises",
                                                  "Invalid picture size", "parameters are unknown"};
// Lines of what the reader left out, or of a gap the input does not have.
const std::vector<std::string> left_out_and_gap_lines = {"left out", "no sound from", "no pictures from",
                                                         "its time jumps", "taken as a broken time"};

std::vector<std::string> with(std::vector<std::string> lines, const std::vector<std::string> &more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

// Late pictures: black up to the first one that decodes, with its line.
SpanCase late_pictures(const char *name, const char *input, std::vector<Road> roads, double first, double seconds) {
  return {name,
          input,
          nullptr,
          std::move(roads),
          seconds,
          every_two_seconds(seconds, first + 1),
          every_two_seconds(seconds),
          {"filled with black pictures"},
          with(not_found_lines, {"left out", "its time jumps", "taken as a broken time"})};
}

// Streams stored apart without a gap: nothing left out, no gap named.
SpanCase stored_apart(const char *name, const char *input, MakeInput make, std::vector<Road> roads, double seconds) {
  return {name,
          input,
          std::move(make),
          std::move(roads),
          seconds,
          every_two_seconds(seconds),
          every_two_seconds(seconds),
          {},
          with(not_found_lines, left_out_and_gap_lines)};
}

// Sound stored `lag` seconds behind raw pictures of width x height, 25 a
// second (8 Mbit/s at 192x144, 23 Mbit/s at 320x240).
MakeInput sound_behind(double seconds, double lag, int width, int height) {
  return [=](const std::string &path) {
    return write_raw_recording(path, int(input_rate), seconds, 0, 0, seconds, lag, width, height) &&
           first_packet_at(path, AVMEDIA_TYPE_AUDIO) > beyond_held_bytes;
  };
}

const SpanCase span_cases[] = {
    // The first 14 picture packets follow a key picture that was cut: the
    // first picture that decodes is the 15th, 12.56 s (60.56 s) in.
    late_pictures("PicturesMidGroup12sLate", "late_picture_12_mid_gop.ts", {pal_vcd, pal_dv, mkv, pictures_only}, 12,
                  16),
    late_pictures("PicturesMidGroup60sLate", "late_picture_60_mid_gop.ts", {pal_vcd, pal_dv, mkv, pictures_only}, 60,
                  64),
    // About 8500 sound packets before the first picture.
    late_pictures("Pictures90sLateBeside96kHzAac", "late_picture_90_aac96.ts", {pal_vcd}, 90, 94),
    // Matroska's clock counts milliseconds: never the pictures' rate.
    stored_apart("PicturesStoredBehind120", "pictures_behind_120_no_rate.mkv", nullptr, {mkv, avi}, 126),
    // (Beyond two minutes, a line may say that no picture came within
    // them; not that the stream's parameters stay unknown.)
    {"Pictures130sLateInMatroska",
     "late_picture_130.mkv",
     nullptr,
     {mkv, avi},
     134,
     every_two_seconds(134, 131),
     every_two_seconds(134),
     {"filled with black pictures"},
     {"parameters are unknown", "Invalid picture size", "left out", "its time jumps", "taken as a broken time"}},
    // 40 MB of pictures (more than 32 MB) before the first sound packet:
    // silence up to it, with its line.
    {"SoundOf8MbitFlv40sLate",
     "late_sound_40_8mbit.flv",
     [](const std::string &path) {
       return write_grainy_flv(path, 46, 40) && first_packet_at(path, AVMEDIA_TYPE_AUDIO) > beyond_held_bytes;
     },
     {pal_vcd, pal_dv, mkv, mp3},
     46,
     every_two_seconds(46),
     every_two_seconds(46, 41),
     {"filled with silence"},
     with(not_found_lines, {"left out", "its time jumps", "taken as a broken time"})},
    // 41 MB of pictures between a sound packet and the pictures of its
    // time; 58 MB for the 23 Mbit/s pictures.
    stored_apart("SoundStored40sBehind8Mbit", "sound_behind_40_8mbit.nut", sound_behind(50, 40, 192, 144), {pal_vcd},
                 50),
    stored_apart("SoundStored20sBehind23Mbit", "sound_behind_20_23mbit.nut", sound_behind(30, 20, 320, 240), {pal_vcd},
                 30),
};

INSTANTIATE_TEST_SUITE_P(ReaderSpan, ReaderSpan, testing::ValuesIn(span_cases),
                         [](const testing::TestParamInfo<SpanCase> &info) { return info.param.name; });

// The mid-group fixtures are what they are made for: their pictures
// begin 12 s (60 s) after their sound, and the first 14 picture packets
// carry no sequence header (00 00 01 B3), the 15th does.
TEST(ReaderSpan, MidGroupInputsLackTheirFirstSequenceHeader) {
  for (const auto &[input, late] :
       {std::pair{"late_picture_12_mid_gop.ts", 12.0}, {"late_picture_60_mid_gop.ts", 60.0}}) {
    SCOPED_TRACE(input);
    AVFormatContext *ic = nullptr;
    ASSERT_GE(avformat_open_input(&ic, fixture(input).c_str(), nullptr, nullptr), 0);
    AVPacket *pkt = av_packet_alloc();
    int pictures = 0, first_header = -1;
    double first[2] = {NAN, NAN};  // of the pictures, of the sound
    while (first_header < 0 && av_read_frame(ic, pkt) >= 0) {
      const AVStream *st = ic->streams[pkt->stream_index];
      const bool picture = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
      if (std::isnan(first[!picture])) first[!picture] = pkt->pts * av_q2d(st->time_base);
      for (int i = 0; picture && first_header < 0 && i + 3 < pkt->size; i++)
        if (!pkt->data[i] && !pkt->data[i + 1] && pkt->data[i + 2] == 1 && pkt->data[i + 3] == 0xb3)
          first_header = pictures;
      pictures += picture;
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ic);
    EXPECT_EQ(first_header, 14);
    EXPECT_NEAR(first[0] - first[1], late, 0.05);
  }
}

// Sound stored further behind its pictures than the reader looks for a
// stream (two and a half minutes of the input): raw 64x48 pictures of
// 200 s with their sound 180 s behind, made at test time and read from a
// pipe, and 170 s of small MPEG-4 pictures with MP3 sound 160 s behind,
// from the file and from a pipe. The sound is missing for a while and
// filled with silence; what comes after its time of the output was filled
// is left out, and one line says how much; what is kept plays at its own
// time, each beep within 25 ms of its flash, and the sound lasts as long
// as the pictures.
struct BeyondCase {
  const char *name;
  const char *input;  // a fixture, or the name of the file `make` writes
  MakeInput make;     // nullptr: a fixture
  bool piped;
  double seconds;
};

void PrintTo(const BeyondCase &k, std::ostream *os) { *os << k.input << (k.piped ? " from a pipe" : ""); }

class SoundBeyondTheSpan : public testing::TestWithParam<BeyondCase> {};

TEST_P(SoundBeyondTheSpan, KeepsItsTime) {
  const BeyondCase &k = GetParam();
  TempDir dir("beyond");
  std::string input = fixture(k.input);
  if (k.make) {
    input = dir / k.input;
    ASSERT_TRUE(k.make(input)) << input;
  }
  RunResult r = k.piped ? convert_piped(input, pal_vcd, dir.path, run_timeout_ms)
                        : convert(input, pal_vcd, dir.path, run_timeout_ms);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << tail(r.err);
  const std::string said = " s of its sound came after that time of the output was filled with silence";
  ASSERT_EQ(count(r.err, said), 1u) << tail(r.err);
  const size_t line = r.err.find(said), named = r.err.rfind("Stream #0.1: ", line);
  ASSERT_NE(named, std::string::npos) << tail(r.err);
  EXPECT_NE(r.err.find(": left out", line), std::string::npos) << tail(r.err);
  const double left_out = std::atof(r.err.c_str() + named + std::strlen("Stream #0.1: "));
  const MediaInfo info = probe_media(dir / "o.mpg");
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO), *a = info.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(v->duration, k.seconds, 0.15);
  EXPECT_NEAR(a->duration, k.seconds, 0.15);
  EXPECT_NEAR(mediainfo_seconds(dir / "o.mpg", "Audio"), k.seconds, 0.15);
  const Onsets o = find_onsets(dir / "o.mpg", OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  const std::vector<double> events = every_two_seconds(k.seconds);
  ASSERT_EQ(o.flashes.size(), events.size()) << list(o.flashes);
  for (size_t j = 0; j < events.size(); j++) EXPECT_NEAR(o.flashes[j], events[j], 0.025) << "flash " << j;
  // Something is kept, and the line is true of it: the beeps kept and
  // those of the seconds left out make up the input's.
  ASSERT_GE(o.beeps.size(), 1u);
  EXPECT_NEAR(double(o.beeps.size()) + left_out / 2, double(events.size()), 1.5) << left_out << " s: " << list(o.beeps);
  // The first beep kept may be the end of one whose start was left out: it
  // begins inside its beep (of 0.2 s); every later one at its time.
  for (size_t j = 0; j < o.beeps.size(); j++) {
    const double beep = o.beeps[j], event = 1 + 2 * std::floor((beep - 1) / 2 + 0.0125);
    if (j == 0)
      EXPECT_TRUE(beep > event - 0.025 && beep < event + 0.2) << list(o.beeps);
    else
      EXPECT_NEAR(beep, event, 0.025) << list(o.beeps);
  }
}

const BeyondCase beyond_cases[] = {
    {"Raw180sBehindFromAPipe", "sound_behind_180.nut",
     [](const std::string &path) { return write_raw_recording(path, int(input_rate), 200, 0, 0, 200, 180, 64, 48); },
     true, 200},
    {"Mp3160sBehindFromTheFile", "sound_behind_160.mkv", nullptr, false, 170},
    {"Mp3160sBehindFromAPipe", "sound_behind_160.mkv", nullptr, true, 170},
};

INSTANTIATE_TEST_SUITE_P(ReaderSpan, SoundBeyondTheSpan, testing::ValuesIn(beyond_cases),
                         [](const testing::TestParamInfo<BeyondCase> &info) { return info.param.name; });

// Streams that a file holds beyond the reader's span: an FLV whose header
// promises sound that begins 160 s in, and one whose pictures begin 170 s
// in (Matroska's late pictures: late_pictures_test.cpp). From the file each is found
// where it starts and kept in sync, silence or black before it, the Video
// CD read back by vcdimager and the MP3 by mpg123 and mediainfo; through a
// pipe the span stays, and one line names the stream left out.
struct FarCase {
  const char *name;
  const char *input;  // a fixture
  Road road;
  bool piped;
  int status;
  double pictures, sound;              // seconds of each stream of the output (0: none)
  std::vector<double> flashes, beeps;  // from the output's first picture or sound
  std::vector<std::string> lines;      // each printed
  std::vector<std::string> untrue;     // none printed
};

void PrintTo(const FarCase &k, std::ostream *os) { *os << k.input << (k.piped ? " from a pipe" : ""); }

// The seconds of sound in a WAV file as mpg123 writes it (a 44-byte
// header, 16-bit samples); -1 when it is none.
double wav_seconds(const std::string &path) {
  const std::string bytes = read_file(path);
  if (bytes.size() < 44 || bytes.compare(0, 4, "RIFF") != 0) return -1;
  const auto u16 = [&](size_t at) { return unsigned((uint8_t)bytes[at]) | unsigned((uint8_t)bytes[at + 1]) << 8; };
  const unsigned channels = u16(22), rate = u16(24) | u16(26) << 16;
  return channels && rate ? double(bytes.size() - 44) / (2.0 * channels * rate) : -1;
}

class FarStreams : public testing::TestWithParam<FarCase> {};

TEST_P(FarStreams, AreFoundInAFileAndNamedThroughAPipe) {
  const FarCase &k = GetParam();
  TempDir dir("far");
  const std::string input = fixture(k.input), out = k.road.back();
  RunResult r = k.piped ? convert_piped(input, k.road, dir.path, run_timeout_ms)
                        : convert(input, k.road, dir.path, run_timeout_ms);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, k.status) << tail(r.err);
  for (const std::string &line : k.lines) EXPECT_NE(count(r.err, line), 0u) << line << "\n" << tail(r.err);
  for (const std::string &line : k.untrue) EXPECT_EQ(count(r.err, line), 0u) << line << "\n" << tail(r.err);
  if (k.status != 0) return;
  const MediaInfo info = probe_media(dir / out);
  ASSERT_TRUE(info.opened);
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO), *a = info.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_EQ(v != nullptr, k.pictures > 0);
  ASSERT_EQ(a != nullptr, k.sound > 0);
  if (v) {
    EXPECT_NEAR(v->duration, k.pictures, 0.15);
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Video"), k.pictures, 0.15);
  }
  if (a) {
    EXPECT_NEAR(a->duration, k.sound, 0.15);
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Audio"), k.sound, 0.15);
  }
  const Onsets o = find_onsets(dir / out, OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  ASSERT_EQ(o.flashes.size(), k.flashes.size()) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), k.beeps.size()) << list(o.beeps);
  for (size_t j = 0; j < k.flashes.size(); j++) EXPECT_NEAR(o.flashes[j], k.flashes[j], 0.025) << "flash " << j;
  for (size_t j = 0; j < k.beeps.size(); j++) EXPECT_NEAR(o.beeps[j], k.beeps[j], 0.025) << "beep " << j;
  if (ends_with(out, ".mpg") && v) {
    std::string log;
    EXPECT_TRUE(vcdimager_accepts(out, dir.path, &log)) << log;
  }
  if (ends_with(out, ".mp3")) {
    RunResult dec = run_program({"/usr/bin/mpg123", "-q", "-w", "o.wav", out}, "", dir.path);
    ASSERT_EQ(dec.status, 0) << dec.err;
    EXPECT_NEAR(wav_seconds(dir / "o.wav"), k.sound, 0.15);
  }
}

const std::vector<std::string> found_lines = {"looking for it further in the file"};
// Lines of a stream not found, or left out.
const std::vector<std::string> lost_lines = {"in the whole input", "left out",
                                             "goes on with what the file's header states"};

const FarCase far_cases[] = {
    {"SoundFrom160sInAFlvToAVideoCd", "late_sound_160.flv", pal_vcd, false, 0, 170, 170, every_two_seconds(170),
     every_two_seconds(170, 161), with(found_lines, {"its first sound is at 159.9", "filled with silence"}),
     lost_lines},
    {"SoundFrom160sInAFlvToMp3",
     "late_sound_160.flv",
     mp3,
     false,
     0,
     0,
     170,
     {},
     every_two_seconds(170, 161),
     with(found_lines, {"its first sound is at 159.9"}),
     with(lost_lines, {"has no sound to write"})},
    {"PicturesFrom170sInAFlvToAVideoCd", "late_picture_170.flv", pal_vcd, false, 0, 176, 176,
     every_two_seconds(176, 171), every_two_seconds(176),
     with(found_lines, {"its first picture is at 170.000 s", "filled with black pictures"}), lost_lines},
    // Through a pipe: what the reader did not find in its span is left
    // out, and said so.
    {"SoundFrom160sInAFlvThroughAPipe",
     "late_sound_160.flv",
     pal_vcd,
     true,
     0,
     170,
     0,
     every_two_seconds(170),
     {},
     {"its header promises sound, but none came in the first 150 s (0 MB) of the input: it is left out"},
     found_lines},
    {"SoundFrom160sInAFlvToMp3ThroughAPipe",
     "late_sound_160.flv",
     mp3,
     true,
     1,
     0,
     0,
     {},
     {},
     {"its header promises sound, but none came in the first 150 s (0 MB) of the input: it is left out",
      "has no sound to write"},
     found_lines},
    {"PicturesFrom170sInAFlvThroughAPipe",
     "late_picture_170.flv",
     pal_vcd,
     true,
     0,
     0,
     176,
     {},
     every_two_seconds(176),
     {"its header promises pictures, but none came in the first 150 s (1 MB) of the input: it is left out"},
     found_lines},
};

INSTANTIATE_TEST_SUITE_P(ReaderSpan, FarStreams, testing::ValuesIn(far_cases),
                         [](const testing::TestParamInfo<FarCase> &info) { return info.param.name; });

// Writes an FLV whose header promises pictures and sound, holding 160 s of
// picture tags 40 ms apart, five bytes each that decode to nothing (an
// H.263 tag with no picture in it), and then `zeros` bytes of nothing (a
// sparse end that takes no room on the disk): no stream of it is ever
// learnt, and reading it to its end takes long.
bool write_flv_of_nothing(const std::string &path, int64_t zeros) {
  std::ofstream out(path, std::ios::binary);
  const char header[] = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  out.write(header, sizeof header);
  constexpr int tags = 160 * 25;
  for (int i = 0; i < tags && out; i++) {
    const uint32_t ms = uint32_t(i) * 40, data = 5, size = 11 + data;
    const char tag[] = {
        9, 0, 0, char(data), char(ms >> 16),   char(ms >> 8),    char(ms),        char(ms >> 24), 0, 0, 0, 0x22,
        0, 0, 0, 0,          char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    out.write(tag, sizeof tag);
  }
  out.close();
  return out && truncate(path.c_str(), (off_t)std::filesystem::file_size(path) + zeros) == 0;
}

// A stop request ends the look through a file: an FLV whose header
// promises sound that never comes, whose pictures never decode, and whose
// 16 GB of nothing after them take minutes to look through. Ctrl+C as soon
// as the look begins ends the run within a minute (status 1,
// "Interrupted"), and nothing says the whole input was read.
TEST(ReaderSpan, StopRequestEndsTheLookThroughAFile) {
  TempDir dir("stop_look");
  const std::string input = dir / "nothing.flv";
  ASSERT_TRUE(write_flv_of_nothing(input, int64_t(16) << 30));
  int err = open((dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ProcessSpec spec;
  spec.argv = {zantor_exe(), "-i", input, "-target", "pal-vcd", "o.mpg"};
  spec.dir = dir.path;
  spec.err = err;
  pid_t pid = process_start(spec);
  close(err);
  ASSERT_GT(pid, 0);
  const std::string looking = "looking for it further in the file";
  const bool began = wait_until([&] { return read_file(dir / "err.txt").find(looking) != std::string::npos; }, 120000);
  kill(pid, SIGINT);
  const int status = process_wait(pid, 60000);
  const std::string log = read_file(dir / "err.txt");
  ASSERT_TRUE(began) << tail(log);
  ASSERT_TRUE(WIFEXITED(status)) << "not ended a minute after the signal: " << status << "\n" << tail(log);
  EXPECT_EQ(WEXITSTATUS(status), 1) << tail(log);
  EXPECT_NE(log.find("Interrupted"), std::string::npos) << tail(log);
  EXPECT_EQ(log.find("in the whole input"), std::string::npos) << tail(log);
}

// A 20 s FLV whose header promises sound that never comes: the line that
// names the missing sound says what was read, the whole input (not a
// bound the input never reached); the pictures are converted whole.
TEST(ReaderSpan, PromisedSoundThatNeverComesIsNamedForTheWholeInput) {
  constexpr double seconds = 20;
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "from a pipe" : "from the file");
    TempDir dir("promised");
    const std::string input = fixture("promised_sound_20.flv");
    RunResult r = piped ? convert_piped(input, pal_vcd, dir.path, run_timeout_ms)
                        : convert(input, pal_vcd, dir.path, run_timeout_ms);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << tail(r.err);
    const size_t whole = r.err.find("the whole input");
    ASSERT_NE(whole, std::string::npos) << tail(r.err);
    const size_t begin = r.err.rfind('\n', whole), from = begin == std::string::npos ? 0 : begin + 1,
                 end = r.err.find('\n', whole);
    const std::string line = r.err.substr(from, end == std::string::npos ? std::string::npos : end - from);
    EXPECT_NE(line.find("sound"), std::string::npos) << line;
    EXPECT_EQ(count(r.err, "120 s"), 0u) << tail(r.err);
    const MediaInfo info = probe_media(dir / "o.mpg");
    const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->duration, seconds, 0.15);
    const Onsets o = find_onsets(dir / "o.mpg", OnsetOrigin::first_media);
    ASSERT_TRUE(o.read);
    EXPECT_EQ(o.flashes.size(), every_two_seconds(seconds).size()) << list(o.flashes);
  }
}

}  // namespace
