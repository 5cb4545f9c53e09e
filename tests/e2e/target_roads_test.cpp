// Every target and codec road over generated PAL and NTSC inputs with sound,
// each output read back by independent readers: mediainfo (frame rate,
// frame count, durations), vcdimager (SVCD), dvdauthor (DVD), GStreamer's
// discoverer (DV) and mpg123 (MP3). The inputs include a 6-channel AAC
// track in Matroska and a file with one audio time stamp that goes back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "convert_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

namespace fs = std::filesystem;

// What a reader's complaint about times handed to a muxer or an encoder
// looks like on the program's standard error stream.
const char *const time_complaints[] = {"non monotonically increasing", "Invalid pts", "Can't process DV frame"};

// The '|'-separated values mediainfo prints for the template, e.g.
// "Video;%FrameRate%|%FrameCount%|".
std::vector<std::string> mediainfo(const std::string &path, const std::string &inform) {
  std::string out = command_output("mediainfo --Inform='" + inform + "' '" + path + "'");
  std::vector<std::string> values;
  std::stringstream in(out);
  for (std::string v; std::getline(in, v, '|');)
    if (v != "\n") values.push_back(v);
  return values;
}

double number(const std::vector<std::string> &values, size_t i) {
  return i < values.size() ? std::atof(values[i].c_str()) : -1;
}

// Lines of text that begin with a prefix.
int lines_starting(const std::string &text, const std::string &prefix) {
  int n = 0;
  std::stringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// The presentation times of every packet of the file's first audio stream,
// in seconds, read with the media libraries.
std::vector<double> audio_packet_times(const std::string &path) {
  std::vector<double> times;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return times;
  avformat_find_stream_info(ic, nullptr);
  int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacket *pkt = av_packet_alloc();
  while (a >= 0 && av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == a && pkt->pts != AV_NOPTS_VALUE)
      times.push_back(pkt->pts * av_q2d(ic->streams[a]->time_base));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return times;
}

// mediainfo and GStreamer read a 50 Mbit/s DV frame as two 25 Mbit/s ones;
// the count follows from the size of a DV50 frame, twice the DIF sequences
// of DV (24 of 12000 bytes for PAL, 20 for NTSC).
double dv50_frames(const std::string &path, int height) {
  return fs::file_size(path) / (height == 576 ? 288000.0 : 240000.0);
}

// Video CD and Super Video CD sound: stereo MPEG-1 Layer II at 44100 Hz
// and 224 kbit/s (Layer II has no 224 kbit/s mono mode), whatever the
// input's sound.
void expect_disc_sound(const std::string &path) {
  std::vector<std::string> audio = mediainfo(path, "Audio;%Format%|%Channels%|%SamplingRate%|%BitRate%|");
  ASSERT_GE(audio.size(), 4u) << command_output("mediainfo '" + path + "'");
  EXPECT_EQ(audio[0], "MPEG Audio");
  EXPECT_EQ(number(audio, 1), 2);
  EXPECT_EQ(number(audio, 2), 44100);
  EXPECT_EQ(number(audio, 3), 224000);
}

enum class Reader { vcd, svcd, dvd, dv, dv50, none };

struct Road {
  const char *name;
  const char *input;
  std::vector<std::string> options;  // between the input and the output name
  const char *output;
  AVRational rate;
  int width, height;
  Reader reader;
  bool sound = true;           // the output has an audio stream
  double aspect = 0;           // the display aspect mediainfo reads, within 3 % (0: not checked)
  const char *says = nullptr;  // a line the run prints on the error stream
};

// Display aspects: the FLV inputs state no pixel shape and show with square
// pixels (ntsc.flv 320x240, pal.flv 352x288, mono.flv 384x216), as do
// unstated.mp4 and unstated.webm (560x320); shaped.avi (352x288) states
// pixels 16:11 wide, and surround.mkv (320x240) square ones. MPEG-1 codes
// 14 pixel shapes, so a Video CD keeps the picture's shape within 3 % (as
// mediainfo reads them).
constexpr double four_by_three = 4.0 / 3, sixteen_by_nine = 16.0 / 9;

void PrintTo(const Road &k, std::ostream *os) { *os << k.name; }

const Road roads[] = {
    {"PalVcd", "pal.flv", {"-target", "pal-vcd"}, "out.mpg", {25, 1}, 352, 288, Reader::vcd, true, 352.0 / 288},
    {"NtscVcd",
     "ntsc.flv",
     {"-target", "ntsc-vcd"},
     "out.mpg",
     {30000, 1001},
     352,
     240,
     Reader::vcd,
     true,
     four_by_three},
    // Super Video CD and DVD take 4:3 or 16:9, whichever is nearer.
    {"PalSvcd", "pal.flv", {"-target", "pal-svcd"}, "out.mpg", {25, 1}, 480, 576, Reader::svcd, true, four_by_three},
    {"NtscSvcd",
     "ntsc.flv",
     {"-target", "ntsc-svcd"},
     "out.mpg",
     {30000, 1001},
     480,
     480,
     Reader::svcd,
     true,
     four_by_three},
    {"PalDvd",
     "pal.flv",
     {"-aspect", "4:3", "-target", "pal-dvd"},
     "out.vob",
     {25, 1},
     720,
     576,
     Reader::dvd,
     true,
     four_by_three},
    {"NtscDvd",
     "ntsc.flv",
     {"-target", "ntsc-dvd"},
     "out.vob",
     {30000, 1001},
     720,
     480,
     Reader::dvd,
     true,
     four_by_three},
    {"PalDv", "pal.flv", {"-target", "pal-dv"}, "out.dv", {25, 1}, 720, 576, Reader::dv},
    {"NtscDv", "ntsc.flv", {"-target", "ntsc-dv"}, "out.dv", {30000, 1001}, 720, 480, Reader::dv},
    {"DvGuessedNtsc", "ntsc.flv", {"-target", "dv"}, "out.dv", {30000, 1001}, 720, 480, Reader::dv},
    {"PalDv50", "pal.flv", {"-target", "pal-dv50"}, "out.dv", {25, 1}, 720, 576, Reader::dv50},
    {"NtscDv50", "ntsc.flv", {"-target", "ntsc-dv50"}, "out.dv", {30000, 1001}, 720, 480, Reader::dv50},
    {"Mpeg2At25", "pal.flv", {"-vcodec", "mpeg2video"}, "out.mpg", {25, 1}, 352, 288, Reader::none, true, 352.0 / 288},
    {"Mpeg2At15", "pal.flv", {"-r", "15", "-vcodec", "mpeg2video"}, "out.m2v", {15, 1}, 352, 288, Reader::none, false},
    {"SurroundAacToPalVcd",
     "surround.mkv",
     {"-target", "pal-vcd"},
     "out.mpg",
     {25, 1},
     352,
     288,
     Reader::vcd,
     true,
     four_by_three},
    {"BackwardsToNtscVcd", "backwards.flv", {"-target", "ntsc-vcd"}, "out.mpg", {30000, 1001}, 352, 240, Reader::vcd},
    {"BackwardsToNtscDvd",
     "backwards.flv",
     {"-aspect", "4:3", "-target", "ntsc-dvd"},
     "out.vob",
     {30000, 1001},
     720,
     480,
     Reader::dvd},
    // Mono sound becomes stereo on every Video CD and Super Video CD road.
    {"MonoToPalVcd",
     "mono.flv",
     {"-target", "pal-vcd"},
     "out.mpg",
     {25, 1},
     352,
     288,
     Reader::vcd,
     true,
     sixteen_by_nine},
    {"MonoToNtscVcd",
     "mono.flv",
     {"-target", "ntsc-vcd"},
     "out.mpg",
     {30000, 1001},
     352,
     240,
     Reader::vcd,
     true,
     sixteen_by_nine},
    {"MonoToNtscSvcd",
     "mono.flv",
     {"-target", "ntsc-svcd"},
     "out.mpg",
     {30000, 1001},
     480,
     480,
     Reader::svcd,
     true,
     sixteen_by_nine},
    {"MonoToPalSvcd",
     "mono.flv",
     {"-target", "pal-svcd"},
     "out.mpg",
     {25, 1},
     480,
     576,
     Reader::svcd,
     true,
     sixteen_by_nine},
    // A picture of another size keeps its shape.
    {"ResizedMpeg1",
     "ntsc.flv",
     {"-s", "352x288"},
     "out.mpg",
     {30000, 1001},
     352,
     288,
     Reader::none,
     true,
     four_by_three},
    // Without -aspect a DVD takes the one of 4:3 and 16:9 nearer the
    // input's picture (pal.flv 352x288, mono.flv 384x216); -aspect wins.
    {"PalDvdTakesFourByThree",
     "pal.flv",
     {"-target", "pal-dvd"},
     "out.vob",
     {25, 1},
     720,
     576,
     Reader::dvd,
     true,
     four_by_three},
    {"WideToNtscDvdTakesSixteenByNine",
     "mono.flv",
     {"-target", "ntsc-dvd"},
     "out.vob",
     {30000, 1001},
     720,
     480,
     Reader::dvd,
     true,
     sixteen_by_nine},
    {"WideToPalDvdKeepsTheAspectAsked",
     "mono.flv",
     {"-aspect", "4:3", "-target", "pal-dvd"},
     "out.vob",
     {25, 1},
     720,
     576,
     Reader::dvd,
     true,
     four_by_three},
    // DV has no film rate: the film norm writes NTSC DV at the input's length.
    {"FilmDv",
     "ntsc.flv",
     {"-target", "film-dv"},
     "out.dv",
     {30000, 1001},
     720,
     480,
     Reader::dv,
     true,
     0,
     "DV has no film rate: writing NTSC DV at 30000/1001"},
    {"FilmDv50",
     "ntsc.flv",
     {"-target", "film-dv50"},
     "out.dv",
     {30000, 1001},
     720,
     480,
     Reader::dv50,
     true,
     0,
     "DV has no film rate: writing NTSC DV at 30000/1001"},
    // MPEG-1 codes eight rates: 15 fps becomes the nearest, with a line.
    {"Mpeg1At15",
     "pal.flv",
     {"-r", "15"},
     "out.mpg",
     {24000, 1001},
     352,
     288,
     Reader::none,
     true,
     0,
     "mpeg1video cannot code the frame rate 15/1: using 24000/1001, the nearest it can"},
    // An aspect beyond the pixel shapes MPEG-1 codes gets the nearest, with a line.
    {"Mpeg1AtAspectThree",
     "ntsc.flv",
     {"-aspect", "3"},
     "out.mpg",
     {30000, 1001},
     320,
     240,
     Reader::none,
     true,
     1.98,
     "mpeg1video cannot code the display aspect 3: using 1.98, the nearest it can"},
    // DV marks its pictures 4:3 or 16:9 only: a 1.22 picture becomes 4:3,
    // and the line names the shape written.
    {"PalDvFrom122",
     "pal.flv",
     {"-target", "pal-dv"},
     "out.dv",
     {25, 1},
     720,
     576,
     Reader::dv,
     true,
     four_by_three,
     "dvvideo cannot code the display aspect 1.22: using 1.33, the nearest it can"},
};

// The display aspect from web videos of 7:4 that state no pixel shape, and
// from a file that states pixels 16:11 wide (16:9), on every disc target and
// a plain MPEG-1 file; the disc readers take each one. (Their lengths are
// not checked here: mediainfo reads MPEG-1 from these inputs two pictures
// short, and the MP4's sound holds its encoder's unmarked delay.)
const Road shape_roads[] = {
    {"UnstatedMp4ToNtscVcd",
     "unstated.mp4",
     {"-target", "ntsc-vcd"},
     "out.mpg",
     {30000, 1001},
     352,
     240,
     Reader::vcd,
     true,
     1.75},
    {"UnstatedMp4ToNtscSvcd",
     "unstated.mp4",
     {"-target", "ntsc-svcd"},
     "out.mpg",
     {30000, 1001},
     480,
     480,
     Reader::svcd,
     true,
     sixteen_by_nine},
    {"UnstatedWebmToPalVcd",
     "unstated.webm",
     {"-target", "pal-vcd"},
     "out.mpg",
     {25, 1},
     352,
     288,
     Reader::vcd,
     true,
     1.75},
    {"UnstatedWebmToPalDvd",
     "unstated.webm",
     {"-target", "pal-dvd"},
     "out.vob",
     {25, 1},
     720,
     576,
     Reader::dvd,
     true,
     sixteen_by_nine},
    {"ShapedToNtscVcd",
     "shaped.avi",
     {"-target", "ntsc-vcd"},
     "out.mpg",
     {30000, 1001},
     352,
     240,
     Reader::vcd,
     true,
     sixteen_by_nine},
    {"ShapedToPalSvcd",
     "shaped.avi",
     {"-target", "pal-svcd"},
     "out.mpg",
     {25, 1},
     480,
     576,
     Reader::svcd,
     true,
     sixteen_by_nine},
    {"ShapedToNtscDvd",
     "shaped.avi",
     {"-target", "ntsc-dvd"},
     "out.vob",
     {30000, 1001},
     720,
     480,
     Reader::dvd,
     true,
     sixteen_by_nine},
    {"ShapedToMpeg1", "shaped.avi", {}, "out.mpg", {25, 1}, 352, 288, Reader::none, true, sixteen_by_nine},
    // Encoders that code any shape, and DV from pictures within 3 % of its
    // 4:3 and 16:9 (7:4 is 1.6 % from 16:9): the shape is kept, no line.
    {"FlvToAvi", "ntsc.flv", {}, "out.avi", {30000, 1001}, 320, 240, Reader::none, true, four_by_three},
    {"FlvToMkv", "ntsc.flv", {}, "out.mkv", {30000, 1001}, 320, 240, Reader::none, true, four_by_three},
    {"FlvToFlv", "ntsc.flv", {}, "out.flv", {30000, 1001}, 320, 240, Reader::none, true, four_by_three},
    {"FlvToMp4", "ntsc.flv", {}, "out.mp4", {30000, 1001}, 320, 240, Reader::none, true, four_by_three},
    {"ShapedToAvi", "shaped.avi", {}, "out.avi", {25, 1}, 352, 288, Reader::none, true, sixteen_by_nine},
    {"FlvToNtscDv",
     "ntsc.flv",
     {"-target", "ntsc-dv"},
     "out.dv",
     {30000, 1001},
     720,
     480,
     Reader::none,
     true,
     four_by_three},
    {"UnstatedMp4ToPalDv",
     "unstated.mp4",
     {"-target", "pal-dv"},
     "out.dv",
     {25, 1},
     720,
     576,
     Reader::none,
     true,
     sixteen_by_nine},
};

class TargetRoad : public ::testing::TestWithParam<Road> {};

// What the reader of each kind of output says about it.
void check_with_reader(const Road &k, const TempDir &dir, double seconds) {
  const std::string out = dir / k.output;
  const double frame = av_q2d(av_inv_q(k.rate));
  switch (k.reader) {
    case Reader::vcd: {
      RunResult r =
          run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "c.cue", "-b", "c.bin", k.output}, "", dir.path);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      expect_disc_sound(out);
      break;
    }
    case Reader::svcd: {
      // Accepted as a Super Video CD without a guess about its resolution,
      // and read as MPEG-2 of its norm's size and rate.
      RunResult r =
          run_program({"/usr/bin/vcdimager", "-t", "svcd", "-c", "c.cue", "-b", "c.bin", k.output}, "", dir.path);
      EXPECT_EQ(r.status, 0) << r.out << r.err;
      EXPECT_EQ((r.out + r.err).find("WARN"), std::string::npos) << r.out << r.err;
      std::string info = command_output("vcdxminfo -i '" + out + "'");
      EXPECT_NE(info.find("<version>2</version>"), std::string::npos) << info;
      EXPECT_NE(info.find("<horizontal-size>" + std::to_string(k.width) + "<"), std::string::npos) << info;
      EXPECT_NE(info.find("<vertical-size>" + std::to_string(k.height) + "<"), std::string::npos) << info;
      char rate[64];
      snprintf(rate, sizeof rate, "<frame-rate>%f</frame-rate>", av_q2d(k.rate));
      EXPECT_NE(info.find(rate), std::string::npos) << info;
      expect_disc_sound(out);
      break;
    }
    case Reader::dvd: {
      RunResult r = run_program({"/usr/bin/dvdauthor", "-o", "dvd", "-t", k.output}, "", dir.path);
      EXPECT_EQ(r.status, 0) << r.err;
      std::string log = r.out + r.err;
      EXPECT_EQ(lines_starting(log, "WARN"), 0) << log;
      EXPECT_EQ(lines_starting(log, "ERR"), 0) << log;
      break;
    }
    case Reader::dv:
      EXPECT_NEAR(discoverer_seconds(out), seconds, frame);
      break;
    case Reader::dv50: {
      const double frames = dv50_frames(out, k.height);
      EXPECT_EQ(frames, std::floor(frames)) << "whole frames";
      break;
    }
    case Reader::none:
      break;
  }
}

// Converts the road's input with its options into DIR.
RunResult run_road(const Road &k, const TempDir &dir) {
  std::vector<std::string> argv = {zantor_exe(), "-i", fixture(k.input)};
  argv.insert(argv.end(), k.options.begin(), k.options.end());
  argv.push_back(k.output);
  return run_program(argv, "", dir.path);
}

}  // namespace

TEST_P(TargetRoad, WritesAFileTheReadersTakeAtTheRightRateAndLength) {
  const Road &k = GetParam();
  TempDir dir;
  RunResult r = run_road(k, dir);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char *complaint : time_complaints) EXPECT_EQ(r.err.find(complaint), std::string::npos) << r.err;
  if (k.says) {
    EXPECT_EQ(lines_starting(r.err, k.says), 1) << r.err;
  }

  const std::string out = dir / k.output;
  if (k.aspect > 0) {
    EXPECT_NEAR(number(mediainfo(out, "Video;%DisplayAspectRatio%|"), 0), k.aspect, 0.03 * k.aspect);
  }
  MediaInfo in = probe_media(fixture(k.input));
  ASSERT_NE(in.find(AVMEDIA_TYPE_VIDEO), nullptr);
  const double seconds = in.find(AVMEDIA_TYPE_VIDEO)->duration;
  const double rate = av_q2d(k.rate), frame = 1 / rate;

  std::vector<std::string> video = mediainfo(out, "Video;%Width%|%Height%|%FrameRate%|%FrameCount%|");
  ASSERT_GE(video.size(), 4u) << command_output("mediainfo '" + out + "'");
  EXPECT_EQ(number(video, 0), k.width);
  EXPECT_EQ(number(video, 1), k.height);
  EXPECT_NEAR(number(video, 2), rate, 0.001);
  // One output frame per frame time of the input: within 2 %, or within
  // the video sync's window of 1.1 frames for these short inputs.
  double frames = number(video, 3);
  if (k.reader == Reader::dv50) frames = dv50_frames(out, k.height);
  EXPECT_NEAR(frames, seconds * rate, std::max(0.02 * seconds * rate, 1.5));
  if (k.sound) {
    // mediainfo reads the sound of DV50 at twice its length, as it does
    // the pictures; the media libraries read it right.
    double sound = k.reader == Reader::dv50 ? probe_media(out).find(AVMEDIA_TYPE_AUDIO)->duration
                                            : number(mediainfo(out, "Audio;%Duration%|"), 0) / 1000;
    // (mediainfo counts MPEG-1 pictures from the first to the last time
    // stamp, one short, so the sound is held against the input.)
    EXPECT_NEAR(sound, seconds, frame) << "audio and video last as long as the input";
  }
  check_with_reader(k, dir, seconds);
}

INSTANTIATE_TEST_SUITE_P(Targets, TargetRoad, ::testing::ValuesIn(roads),
                         [](const auto &info) { return std::string(info.param.name); });

class ShapeRoad : public ::testing::TestWithParam<Road> {};

TEST_P(ShapeRoad, KeepsThePicturesDisplayAspect) {
  const Road &k = GetParam();
  TempDir dir;
  RunResult r = run_road(k, dir);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("cannot code the display aspect"), std::string::npos) << r.err;
  std::vector<std::string> video = mediainfo(dir / k.output, "Video;%Width%|%Height%|%DisplayAspectRatio%|");
  ASSERT_EQ(video.size(), 3u) << command_output("mediainfo '" + dir / k.output + "'");
  EXPECT_EQ(number(video, 0), k.width);
  EXPECT_EQ(number(video, 1), k.height);
  EXPECT_NEAR(number(video, 2), k.aspect, 0.03 * k.aspect);
  check_with_reader(k, dir, 0);
}

INSTANTIATE_TEST_SUITE_P(Targets, ShapeRoad, ::testing::ValuesIn(shape_roads),
                         [](const auto &info) { return std::string(info.param.name); });

// Six channels of 48 kHz AAC become stereo MP2 at 44100 Hz whose packets
// follow each other exactly: the times count the samples from the first,
// however the input clock and the resampler's delay move.
TEST(SurroundRoad, StereoAudioWithEvenTimesFromTheStart) {
  TempDir dir;
  RunResult r =
      run_program({zantor_exe(), "-i", fixture("surround.mkv"), "-target", "pal-vcd", "out.mpg"}, "", dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> audio = mediainfo(dir / "out.mpg", "Audio;%Format%|%Channels%|%SamplingRate%|");
  ASSERT_GE(audio.size(), 3u);
  EXPECT_EQ(audio[0], "MPEG Audio");
  EXPECT_EQ(number(audio, 1), 2);
  EXPECT_EQ(number(audio, 2), 44100);
  std::vector<double> times = audio_packet_times(dir / "out.mpg");
  ASSERT_GT(times.size(), 100u);
  const double step = 1152 / 44100.0;
  for (size_t i = 1; i < times.size(); i++) {
    ASSERT_NEAR(times[i] - times[i - 1], step, 2 / 90000.0) << "packet " << i;
  }
}

// The MP3 road from the same odd inputs: an audio file mpg123 decodes at the
// input's length, with no complaint about times on the way.
TEST(Mp3FromOddInputs, DecodesAtTheInputsLength) {
  for (const char *input : {"surround.mkv", "backwards.flv"}) {
    SCOPED_TRACE(input);
    TempDir dir;
    RunResult r = run_program({zantor_exe(), "-i", fixture(input), "out.mp3"}, "", dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *complaint : time_complaints) EXPECT_EQ(r.err.find(complaint), std::string::npos) << r.err;
    RunResult dec = run_program({"/usr/bin/mpg123", "-q", "-w", "out.wav", "out.mp3"}, "", dir.path);
    ASSERT_EQ(dec.status, 0) << dec.err;
    std::vector<std::string> audio = mediainfo(dir / "out.mp3", "Audio;%Channels%|%SamplingRate%|");
    ASSERT_GE(audio.size(), 2u);
    const double channels = number(audio, 0), rate = number(audio, 1);
    ASSERT_GT(channels * rate, 0);
    double seconds = (fs::file_size(dir / "out.wav") - 44) / (rate * 2 * channels);
    EXPECT_NEAR(seconds, probe_media(fixture(input)).find(AVMEDIA_TYPE_AUDIO)->duration, 1152 / rate);
  }
}

// A copied stream carries the input's backwards time stamp to the muxer:
// it is raised with one warning naming the stream, and the run goes on.
TEST(BackwardsTimeStamp, CopiedStreamIsMendedWithOneWarning) {
  TempDir dir;
  RunResult r = run_program(
      {zantor_exe(), "-i", fixture("backwards.flv"), "-vcodec", "copy", "-acodec", "copy", "out.flv"}, "", dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_starting(r.err, "Time stamp "), 1) << r.err;
  EXPECT_NE(r.err.find(" of stream #0.1 of output file 'out.flv' is not after the last one"), std::string::npos)
      << r.err;
  std::vector<std::string> general = mediainfo(dir / "out.flv", "General;%Duration%|");
  EXPECT_NEAR(number(general, 0) / 1000, 3, 0.1);
  std::vector<double> times = audio_packet_times(dir / "out.flv");
  ASSERT_FALSE(times.empty());
  for (size_t i = 1; i < times.size(); i++) EXPECT_GT(times[i], times[i - 1]) << "packet " << i;
}

// A disc target without video (-vn) writes its sound alone: a value the
// preset sets is never one the run refuses.
TEST(AudioOnlyTargets, WriteTheSoundAlone) {
  const struct {
    const char *target, *format;
  } cases[] = {
      {"ntsc-svcd", "MPEG Audio"},
      {"pal-svcd", "MPEG Audio"},
      {"pal-vcd", "MPEG Audio"},
      {"pal-dvd", "AC-3"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.target);
    TempDir dir;
    RunResult r =
        run_program({zantor_exe(), "-i", fixture("pal.flv"), "-target", k.target, "-vn", "out.mpg"}, "", dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> general = mediainfo(dir / "out.mpg", "General;%VideoCount%|%AudioCount%|");
    ASSERT_EQ(general.size(), 2u) << command_output("mediainfo '" + dir / "out.mpg" + "'");
    EXPECT_EQ(general[0], "");
    EXPECT_EQ(general[1], "1");
    EXPECT_EQ(mediainfo(dir / "out.mpg", "Audio;%Format%|"), std::vector<std::string>{k.format});
  }
}

// A minute of MJPEG at 30 fps with mono 48 kHz PCM in Matroska, whose
// sound comes in packets of its own size (2048 samples, no DV frame's
// share): NTSC DV (and the film norm, which writes NTSC DV) takes the whole
// minute and all its sound, as PAL does; the channel conversion is set up
// once, not once per packet; no temporary file is left.
TEST(DvFromLongPcm, WritesTheWholeMinuteWithItsSound) {
  const std::string input = fixture("camera_60s.mkv");
  ASSERT_TRUE(fs::exists(input)) << input;
  for (const char *target : {"ntsc-dv", "film-dv", "pal-dv"}) {
    SCOPED_TRACE(target);
    TempDir dir;
    RunResult r =
        run_program({zantor_exe(), "-v", "3", "-i", input, "-target", target, "out.dv"}, "", dir.path, 600000);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    for (const char *complaint : time_complaints) EXPECT_EQ(r.err.find(complaint), std::string::npos);
    size_t setups = 0;
    for (size_t at = 0; (at = r.err.find("internally between filters", at)) != std::string::npos; at++) setups++;
    // The channel conversion and the input's own sample format conversion.
    EXPECT_LE(setups, 2u);
    // The camera's full-range pictures are scaled by one scaler for the
    // whole run, not one built anew for every picture.
    size_t scalers = 0;
    for (size_t at = 0; (at = r.err.find("deprecated pixel format", at)) != std::string::npos; at++) scalers++;
    EXPECT_LE(scalers, 1u);
    std::vector<std::string> left;
    for (const auto &e : fs::directory_iterator(dir.path))
      if (e.path().filename() != "out.dv") left.push_back(e.path().filename());
    EXPECT_TRUE(left.empty()) << left[0];
    const double frame = std::string(target) == "pal-dv" ? 1.0 / 25 : 1001.0 / 30000;
    std::vector<std::string> video = mediainfo(dir / "out.dv", "Video;%Duration%|");
    std::vector<std::string> audio = mediainfo(dir / "out.dv", "Audio;%Duration%|%Channels%|");
    ASSERT_GE(audio.size(), 2u) << command_output("mediainfo '" + dir / "out.dv" + "'");
    EXPECT_NEAR(number(video, 0) / 1000, 60, 2 * frame);
    EXPECT_NEAR(number(audio, 0) / 1000, 60, 2 * frame);
    EXPECT_EQ(number(audio, 1), 2);
    EXPECT_NEAR(discoverer_seconds(dir / "out.dv"), 60, 2 * frame);
  }
}

namespace {

// The decoded pictures of a file, each as a checksum of its luma plane, in
// output order.
std::vector<uint64_t> picture_sums(const std::string &path) {
  std::vector<uint64_t> sums;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return sums;
  int v = avformat_find_stream_info(ic, nullptr) >= 0 ? av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                                                      : -1;
  const AVCodec *codec = v >= 0 ? avcodec_find_decoder(ic->streams[v]->codecpar->codec_id) : nullptr;
  AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (dec && avcodec_parameters_to_context(dec, ic->streams[v]->codecpar) >= 0 &&
      avcodec_open2(dec, codec, nullptr) >= 0) {
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    auto drain = [&] {
      while (avcodec_receive_frame(dec, f) == 0) {
        uint64_t sum = 1469598103934665603ull;
        for (int y = 0; y < f->height; y++)
          for (int x = 0; x < f->width; x++)
            sum = (sum ^ f->data[0][(ptrdiff_t)y * f->linesize[0] + x]) * 1099511628211ull;
        sums.push_back(sum);
        av_frame_unref(f);
      }
    };
    while (av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == v && avcodec_send_packet(dec, pkt) >= 0) drain();
      av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    drain();
    av_frame_free(&f);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&dec);
  avformat_close_input(&ic);
  return sums;
}

}  // namespace

// A decoder that works on several frames at once (H.264 with B-frames, or
// MPEG-4 part 2 where no H.264 encoder was there to make the fixture) hands
// each picture over some packets after its own: every picture still keeps
// its own time, so the Video CD holds the same pictures at the same frames
// whatever the thread count.
TEST(ThreadedDecoding, SamePicturesAtTheSameFramesForEveryThreadCount) {
  std::vector<uint64_t> single;
  for (const char *threads : {"1", "4", "8"}) {
    SCOPED_TRACE(std::string("-threads ") + threads);
    TempDir dir;
    RunResult r =
        run_program({zantor_exe(), "-threads", threads, "-i", fixture("other.mkv"), "-target", "ntsc-vcd", "out.mpg"},
                    "", dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> video = mediainfo(dir / "out.mpg", "Video;%FrameCount%|");
    std::vector<uint64_t> sums = picture_sums(dir / "out.mpg");
    ASSERT_FALSE(sums.empty());
    EXPECT_EQ(number(video, 0) + 1, (double)sums.size()) << "mediainfo counts one short";
    if (single.empty()) {
      single = sums;
      continue;
    }
    ASSERT_EQ(sums.size(), single.size());
    for (size_t i = 0; i < sums.size(); i++) EXPECT_EQ(sums[i], single[i]) << "frame " << i;
  }
}
