// Which picture fills which output slot: inputs faster than the output
// (50 pictures a second to PAL, 60 to NTSC) show in every slot the picture
// nearest its time, so each flash stays with its beep; inputs at the
// output's own rate lose and gain no picture; an input seeked to a point
// before it is read starts with the picture at that point; and a picture
// rate that the output's clock cannot count is refused. The instants of
// flashes and beeps are read by a small reader over the media libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "sync_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

RunResult convert(const std::vector<std::string> &args, const std::string &dir, int timeout_ms = 120000) {
  std::vector<std::string> argv = {zantor_exe(), "-y"};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir, timeout_ms);
}

// Every flash has its beep within 25 ms (a PAL slot is 40 ms: a picture
// shown a slot late is 40 ms off), and there are as many of each as asked.
void expect_in_sync(const std::string &path, size_t events) {
  Onsets o = find_onsets(path, OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  ASSERT_EQ(o.flashes.size(), events) << "flashes: " << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), events) << "beeps: " << list(o.beeps);
  for (size_t i = 0; i < events; i++) EXPECT_NEAR(o.flashes[i], o.beeps[i], 0.025) << "flash and beep " << i;
}

// The flash-and-beep clips (8 s, a flash and a beep every 2 s from 1 s) at
// 50 pictures a second to the PAL targets and at 60 (FLV, whole
// milliseconds) to the NTSC ones: each output holds its target's rate, and
// each of the four flashes comes with its beep.
TEST(SlotRoads, FasterInputsKeepEveryFlashWithItsBeep) {
  struct Case {
    const char *input, *target, *out;
    AVRational rate;
  } cases[] = {
      {"flash_50fps.mkv", "pal-vcd", "o.mpg", {25, 1}},        {"flash_50fps.mkv", "pal-dvd", "o.vob", {25, 1}},
      {"flash_50fps.mkv", "pal-dv", "o.dv", {25, 1}},          {"flash_60fps.flv", "ntsc-vcd", "o.mpg", {30000, 1001}},
      {"flash_60fps.flv", "ntsc-dvd", "o.vob", {30000, 1001}}, {"flash_60fps.flv", "ntsc-dv", "o.dv", {30000, 1001}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.input) + " -target " + c.target);
    TempDir dir;
    RunResult r = convert({"-i", fixture(c.input), "-target", c.target, c.out}, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    const MediaInfo info = probe_media(dir / c.out);
    const StreamInfo *video = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(av_cmp_q(video->rate, c.rate), 0) << video->rate.num << "/" << video->rate.den;
    expect_in_sync(dir / c.out, 4);
  }
}

// An input at the output's own rate gives one output picture per input
// picture: 25 and 50 pictures a second in Matroska (millisecond times),
// 30000/1001 and 60 in FLV (whole milliseconds, a hair before or after
// the output's slots).
TEST(SlotRoads, InputsAtTheOutputsRateKeepEveryPicture) {
  struct Case {
    const char *input, *out;
    std::vector<std::string> options;
  } cases[] = {
      {"flash_25fps.mkv", "o.mpg", {"-target", "pal-vcd"}},
      {"flash_50fps.mkv", "o.avi", {}},
      {"ntsc.flv", "o.mpg", {"-target", "ntsc-vcd"}},
      {"flash_60fps.flv", "o.avi", {"-r", "60"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    std::vector<std::string> args = {"-i", fixture(c.input)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.out);
    RunResult r = convert(args, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    const MediaInfo input = probe_media(fixture(c.input)), output = probe_media(dir / c.out);
    const StreamInfo *in = input.find(AVMEDIA_TYPE_VIDEO), *out = output.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->packets, in->packets);
  }
}

// -ss before -i seeks the input to a point between two key pictures: the
// output starts with the picture at that point, not with the one before
// it, and is as much in sync as with -ss after -i (which reads the input
// from its start, and which the AVI reader reads with the same skew: its
// MP3 sound without the encoder's delay, its pictures two late). The
// 25 fps clip (a key picture every 0.48 s) from 4 s, two flashes left, to
// .avi, .mkv and the PAL DVD and DV targets, and the 50 fps one to the
// PAL Video CD.
TEST(SlotRoads, SeekBeforeTheInputKeepsSync) {
  struct Case {
    const char *input, *target, *out;
  } cases[] = {
      {"flash_25fps.mkv", nullptr, "o.avi"},   {"flash_25fps.mkv", nullptr, "o.mkv"},
      {"flash_25fps.mkv", "pal-dvd", "o.vob"}, {"flash_25fps.mkv", "pal-dv", "o.dv"},
      {"flash_50fps.mkv", "pal-vcd", "o.mpg"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.input) + " " + c.out);
    TempDir dir;
    std::vector<std::string> target;
    if (c.target) target = {"-target", c.target};
    std::vector<Onsets> read;
    for (bool before : {true, false}) {
      std::vector<std::string> args = {"-i", fixture(c.input)};
      args.insert(before ? args.begin() : args.end(), {"-ss", "4"});
      args.insert(args.end(), target.begin(), target.end());
      args.push_back(dir / (before ? "before_" : "after_") + c.out);
      RunResult r = convert(args, dir.path);
      ASSERT_FALSE(r.timed_out);
      ASSERT_EQ(r.status, 0) << r.err;
      read.push_back(find_onsets(args.back(), OnsetOrigin::first_media));
      ASSERT_EQ(read.back().flashes.size(), 2u) << list(read.back().flashes);
      ASSERT_EQ(read.back().beeps.size(), 2u) << list(read.back().beeps);
    }
    for (size_t i = 0; i < 2; i++)
      EXPECT_NEAR(read[0].flashes[i] - read[0].beeps[i], read[1].flashes[i] - read[1].beeps[i], 0.005)
          << "flash and beep " << i;
  }
}

// -ss before -i into a pause of both streams (cut_both_30.mkv lacks 4.5 s
// to 34.5 s): the gap is closed only up to the seek point, so the output
// starts with what follows the pause, its three flashes (35, 37 and 39 s
// of the input) with their beeps.
TEST(SlotRoads, SeekIntoAPauseStartsAfterIt) {
  for (const std::vector<std::string> &road :
       {std::vector<std::string>{"o.mkv"}, std::vector<std::string>{"-target", "pal-vcd", "o.mpg"}}) {
    SCOPED_TRACE(road.back());
    TempDir dir;
    std::vector<std::string> args = {"-ss", "10", "-i", fixture("cut_both_30.mkv"), "-t", "30"};
    args.insert(args.end(), road.begin(), road.end());
    args.back() = dir / road.back();
    RunResult r = convert(args, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    expect_in_sync(args.back(), 3);
    const Onsets o = find_onsets(args.back(), OnsetOrigin::first_media);
    EXPECT_NEAR(o.flashes[0], 0.5, 0.1) << list(o.flashes);
  }
}

// A picture rate whose pictures the output's clock cannot tell apart (AVI
// makes its clock 600 ticks a second for such rates, Matroska and FLV
// count milliseconds) is refused before anything is
// written, in a line naming the format and its clock; the fastest rate a
// clock counts is written.
TEST(SlotRoads, RatesTheOutputsClockCannotCountAreRefused) {
  struct Case {
    const char *rate, *length, *out;
    const char *says;  // nullptr: converted
  } cases[] = {
      {"65535", "0.5", "o.avi", "the avi format's clock counts 600 ticks a second"},
      {"65535", "0.5", "o.mkv", "the matroska format's clock counts 1000 ticks a second"},
      {"1001000", "2", "o.mkv", "the matroska format's clock counts 1000 ticks a second"},
      {"1001000", "0.01", "o.flv", "the flv format's clock counts 1000 ticks a second"},
      {"1000", "0.2", "o.mkv", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("-r ") + c.rate + " " + c.out);
    TempDir dir;
    RunResult r = convert({"-i", fixture("flash_25fps.mkv"), "-r", c.rate, "-t", c.length, c.out}, dir.path, 60000);
    ASSERT_FALSE(r.timed_out);
    if (!c.says) {
      ASSERT_EQ(r.status, 0) << r.err;
      const MediaInfo info = probe_media(dir / c.out);
      const StreamInfo *video = info.find(AVMEDIA_TYPE_VIDEO);
      ASSERT_NE(video, nullptr);
      EXPECT_NEAR(video->packets, std::atof(c.rate) * std::atof(c.length), 2);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir / c.out));
  }
}

}  // namespace
