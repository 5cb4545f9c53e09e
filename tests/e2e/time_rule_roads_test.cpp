// How jumps in an input's times are judged, on inputs with a flash and a
// beep together every 2 s (at 1 s, 3 s, ...): a recording paused in both
// streams whose sound is stored behind its pictures, a hole in one stream
// converted alone, two clips joined (both clocks restart), PCM sound in
// packets longer than the discontinuity threshold, pictures that jump after
// the sound has ended (also raw pictures of 460 KB a packet). Lengths are
// read back by mediainfo, flashes and beeps by the media libraries, and the
// lines the run prints are checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sync_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// One conversion and what must come out of it.
struct Road {
  std::string input;
  std::vector<std::string> args;  // the output's options, its name last
  double video, audio;            // seconds mediainfo must read (-1: no such stream)
  std::vector<double> flashes, beeps;
  std::vector<std::string> lines;   // each must be printed once
  std::vector<std::string> untrue;  // none of these may be printed
  double within = 0.025;            // of each flash and beep
  // of each length (mediainfo counts MPEG-1 pictures from the first time
  // stamp to the last, one short; an input's last picture lasts its own)
  double length_within = 0.15;
  int timeout_ms = 300000;  // a run still going then fails
};

void check_road(const Road &k) {
  const std::string out = k.args.back();
  SCOPED_TRACE(k.input + " -> " + out);
  TempDir dir;
  std::vector<std::string> argv = {zantor_exe(), "-i", k.input};
  argv.insert(argv.end(), k.args.begin(), k.args.end());
  RunResult r = run_program(argv, "", dir.path, k.timeout_ms);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string tail = r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
  for (const std::string &line : k.lines) EXPECT_EQ(count(r.err, line), 1u) << line << "\n" << tail;
  for (const std::string &line : k.untrue) EXPECT_EQ(count(r.err, line), 0u) << line << "\n" << tail;
  if (k.video >= 0) {
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Video"), k.video, k.length_within);
  }
  if (k.audio >= 0) {
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Audio"), k.audio, k.length_within);
  }
  Onsets o = find_onsets(dir / out, OnsetOrigin::first_media);
  ASSERT_TRUE(o.read);
  ASSERT_EQ(o.flashes.size(), k.flashes.size()) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), k.beeps.size()) << list(o.beeps);
  for (size_t i = 0; i < k.flashes.size(); i++) EXPECT_NEAR(o.flashes[i], k.flashes[i], k.within) << "flash " << i;
  for (size_t i = 0; i < k.beeps.size(); i++) EXPECT_NEAR(o.beeps[i], k.beeps[i], k.within) << "beep " << i;
}

const std::vector<std::string> no_fill = {"no sound from", "no pictures from", "taken as a broken time"};

// A 40 s recording paused from 4.5 s to 34.5 s in both streams, its sound
// stored 1.5 s behind its pictures: the pause is closed, 10 s, one line
// per stream; the flashes of 35 s, 37 s and 39 s come at 5 s, 7 s and 9 s.
TEST(TimeRuleRoads, PauseWithSoundStoredBehindIsClosed) {
  const std::vector<double> events = {1, 3, 5, 7, 9};
  const std::vector<std::string> lines = {"Stream #0.0: its time jumps by 30 s", "Stream #0.1: its time jumps by 30 s"};
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-target", "pal-vcd", "o.mpg"}, std::vector<std::string>{"o.mkv"}})
    check_road({fixture("pause_sound_behind.mkv"), args, 10, 10, events, events, lines, no_fill});
}

// A 30 s hole in the sound (from 4.5 s) converted without the pictures, or
// in the pictures converted without the sound: the other stream still
// tells where the input is, so the hole is filled and named.
TEST(TimeRuleRoads, HoleInTheOnlyConvertedStreamIsFilled) {
  const std::vector<double> kept = {1, 3, 35, 37, 39};
  const std::string sound = "Stream #0.1: no sound from 4.5", pictures = "Stream #0.0: no pictures from 4.5";
  const Road roads[] = {
      {fixture("sound_hole_30.mkv"), {"o.mp3"}, -1, 40, {}, kept, {sound}, {"its time jumps"}},
      {fixture("sound_hole_30.mkv"), {"-vn", "o.mkv"}, -1, 40, {}, kept, {sound}, {"its time jumps"}},
      {fixture("picture_hole_30.flv"), {"-an", "o.mkv"}, 40, -1, kept, {}, {pictures}, {"its time jumps"}},
  };
  for (const Road &k : roads) check_road(k);
}

// An 18 s clip joined to itself byte for byte (TS and MPEG program
// stream): every stream's clock goes back 18 s at the join, together. The
// output lasts 36 s, every flash and beep at its time, one true line per
// stream. (The program stream's pictures carry their decoding times, a
// picture before their presentation: its flashes come out one picture
// late, the clip's alone too; the join adds nothing to that.)
TEST(TimeRuleRoads, JoinedClipsGoOn) {
  const std::vector<double> events = every_two_seconds(36);
  const std::vector<std::string> lines = {"Stream #0.0: its time jumps by -18 s",
                                          "Stream #0.1: its time jumps by -18 s"};
  for (const char *input : {"joined.ts", "joined.mpg"})
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-target", "pal-vcd", "o.mpg"}, std::vector<std::string>{"o.mkv"}})
      check_road({fixture(input), args, 36, 36, events, events, lines, no_fill,
                  std::string(input) == "joined.mpg" ? 0.055 : 0.025});
}

// PCM sound in packets of 12.8 s and 25.6 s, longer than the discontinuity
// threshold: every sample is kept, each beep with its flash.
TEST(TimeRuleRoads, SoundInLongPacketsKeepsEverySample) {
  const std::vector<double> events = every_two_seconds(51.2);
  const std::vector<std::string> none = {"its time jumps", "no sound from", "no pictures from"};
  for (const char *input : {"pcm_12s_packets.mkv", "pcm_25s_packets.mkv"})
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"o.mkv"}, std::vector<std::string>{"-target", "pal-vcd", "o.mpg"},
          std::vector<std::string>{"-target", "pal-dvd", "o.mpg"}})
      check_road({fixture(input), args, 51.2, 51.2, events, events, {}, none});
}

// Pictures that jump from 16 s to 36 s after the sound ended at 6 s: the
// pictures are alone, the jump is closed (24 s of pictures) and the line
// says so. The sound that ended is completed with silence up to the
// pictures' end, as on every road.
TEST(TimeRuleRoads, JumpAfterTheSoundEndedIsClosed) {
  const std::string line = "Stream #0.0: its time jumps by 20 s at 36.000 s of the input; its other streams have ended";
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-target", "pal-vcd", "o.mpg"}, std::vector<std::string>{"o.mkv"}})
    check_road(
        {fixture("picture_jump_after_sound.mkv"), args, 24, 24, every_two_seconds(24), {1, 3, 5}, {line}, no_fill});
}

// Raw pictures that jump after the sound has ended, 2 s before the jump
// (the read-ahead finds no more sound; the pictures after the jump are more
// than it holds) or 4 s before it with fewer pictures after: closed as for
// the pictures alone (the sound completed with silence to their end).
TEST(TimeRuleRoads, RawPicturesJumpAfterTheSoundEnded) {
  struct Case {
    double seconds, jump_at, sound_end;
  } cases[] = {{24, 8, 6}, {12, 8, 4}};
  for (const Case &c : cases) {
    TempDir inputs("raw");
    const std::string input = inputs / "raw_jump.nut";
    ASSERT_TRUE(write_raw_recording(input, 5, c.seconds, c.jump_at, 20, c.sound_end));
    std::vector<double> beeps = every_two_seconds(c.sound_end);
    check_road({input,
                {"-target", "pal-vcd", "o.mpg"},
                c.seconds,
                c.seconds,
                every_two_seconds(c.seconds),
                beeps,
                {"Stream #0.0: its time jumps by 20 s at 28.000 s of the input; its other streams have ended"},
                no_fill,
                0.2,
                0.25});
  }
}

// One sound packet whose time alone is wrong, the packets after it going
// on from where the stream is: 32.768 s early or 16.384 s late in
// Matroska (one bit of its block's time), 16 s late in FLV. The packet is
// placed where its stream is, with one line: nothing is filled, nothing
// left out, both streams keep the clip's length and every beep its flash.
TEST(TimeRuleRoads, OneBadTimeStampIsPlacedByItsStream) {
  const std::vector<std::string> untrue = {"no sound from", "no pictures from", "its time jumps", "broken time",
                                           "left out"};
  const std::vector<double> clip40 = every_two_seconds(40), clip10 = every_two_seconds(10);
  const std::string early = "Stream #0.1: one packet's time reads 3.751 s",
                    late = "Stream #0.1: one packet's time reads 36.890 s",
                    tag = "Stream #0.1: one packet's time reads 21.016 s";
  const Road roads[] = {
      {fixture("sound_stamp_early.mkv"), {"-target", "ntsc-vcd", "o.mpg"}, 40, 40, clip40, clip40, {early}, untrue},
      {fixture("sound_stamp_early.mkv"), {"-target", "pal-dv", "o.dv"}, 40, 40, clip40, clip40, {early}, untrue},
      {fixture("sound_stamp_late.mkv"), {"-target", "ntsc-vcd", "o.mpg"}, 40, 40, clip40, clip40, {late}, untrue},
      {fixture("sound_tag_late.flv"), {"-target", "ntsc-vcd", "o.mpg"}, 10, 10, clip10, clip10, {tag}, untrue},
  };
  for (Road k : roads) {
    // (25 pictures a second on NTSC's 29.97 come out within one of its
    // pictures, as from the clean clip.)
    if (k.args.back() == "o.mpg") k.within = 1001.0 / 30000;
    check_road(k);
  }
}

// Every stream of a 10 s FLV jumps at 4 s: by 1,000,000 s, the sound's
// first packet coming only after the jump; the sound by 600 s and the
// pictures by 611 s; back by 62 s and 73 s across the 32-bit clock's wrap
// (read as 4,294,909 s and 4,294,898 s). Each is a jump of every stream:
// closed for each, no fill, the clip's length, every beep with its flash.
// (Runs that filled the gap wrote hundreds of MB: the timeout fails them.)
TEST(TimeRuleRoads, JumpOfEveryStreamIsClosedForEach) {
  const std::vector<double> clip = every_two_seconds(10);
  const std::vector<std::string> vcd = {"-target", "ntsc-vcd", "o.mpg"};
  const Road roads[] = {
      {fixture("jump_sound_after.flv"),
       vcd,
       10,
       10,
       clip,
       {5, 7, 9},
       {"Stream #0.0: its time jumps by 1000000 s at 1000004.000 s of the input; so do its other streams' times",
        "Stream #0.1: its first time, 1000004.023 s of the input, lies past a jump of its other streams' times"},
       no_fill},
      {fixture("jump_apart.flv"),
       vcd,
       10,
       10,
       clip,
       clip,
       {"Stream #0.0: its time jumps by 611 s at 615.000 s of the input; so do its other streams' times",
        "Stream #0.1: its time jumps by 600 s at 604.023 s of the input; so do its other streams' times"},
       no_fill},
      {fixture("jump_wrap.flv"),
       vcd,
       10,
       10,
       clip,
       clip,
       {"Stream #0.0: its time jumps by 4294894 s at 4294898.296 s of the input; so do its other streams' times",
        "Stream #0.1: its time jumps by 4294905 s at 4294909.319 s of the input; so do its other streams' times"},
       no_fill},
  };
  for (Road k : roads) {
    k.timeout_ms = 60000;
    check_road(k);
  }
}

// Packets whose times alone leave their stream's flow, by less than the
// discontinuity threshold or more, the stream's next packets going on from
// where it is, in copies of one clean 24 s clip: one picture 6 s late; one
// sound packet 1 s or 6 s late; three sound packets in a row 6 s early;
// every 10th picture 1 s late; six or forty (a second's) sound packets in
// a row 16 s late; and in
// a TS clip joined to itself (every clock going back 18 s), the first
// sound packet after the join 19 s late, a second past where the times
// were before the join. Each is placed by its stream's flow,
// one line per packet or run: every flash with its beep, the clean clip's
// length, nothing filled, left out or closed.
TEST(TimeRuleRoads, BadStampsAreJudgedByTheirStreamsFlowAtAnyDistance) {
  struct Case {
    const char *input;
    double seconds;
    std::vector<std::string> lines;
  } cases[] = {
      {"picture_stamp_6.flv", 24, {"Stream #0.0: one packet's time reads 16.000 s"}},
      {"sound_stamp_1.flv", 24, {"Stream #0.1: one packet's time reads 11.005 s"}},
      {"sound_stamp_6.flv", 24, {"Stream #0.1: one packet's time reads 16.005 s"}},
      {"sound_early_3x6.flv", 24, {"Stream #0.1: 3 packets' times in a row read from 4.005 s"}},
      {"picture_every_10th_1.flv", 24, {"Stream #0.0: one packet's time reads 1.160 s"}},
      {"sound_run_6x16.flv", 24, {"Stream #0.1: 6 packets' times in a row read from 26.005 s"}},
      {"sound_run_40x16.flv", 24, {"Stream #0.1: 40 packets' times in a row read from 26.005 s"}},
      {"joined_sound_19.ts",
       36,
       {"Stream #0.0: its time jumps by -18 s", "Stream #0.1: its time jumps by -18 s",
        "Stream #0.1: one packet's time reads 19.040 s"}},
  };
  const std::vector<std::string> untrue = {"no sound from", "no pictures from", "broken time",  "left out",
                                           "have ended",    "jumps by 0 s",     "jumps by -0 s"};
  for (const Case &c : cases) {
    const std::vector<double> events = every_two_seconds(c.seconds);
    Road k{fixture(c.input), {"-target", "ntsc-vcd", "o.mpg"}, c.seconds, c.seconds, events, events, c.lines, untrue};
    // (25 pictures a second on NTSC's 29.97 come out within one of its
    // pictures, as from the clean clip.)
    k.within = 1001.0 / 30000;
    check_road(k);
  }
}

// Clean clips of every container the fixtures have, converted with a
// discontinuity threshold of 0 and with the default: neither run names a
// jump, a hole or a bad stamp, and both write the same bytes.
TEST(TimeRuleRoads, ThresholdZeroWritesWhatTheDefaultWrites) {
  struct Case {
    const char *input, *output;
  } cases[] = {
      {"flash_beep_10.flv", "o.mpg"}, {"flash_beep_40.mkv", "o.mpg"}, {"flash_beep_10.mov", "o.mpg"},
      {"flash_beep_10.avi", "o.mpg"}, {"clip18.ts", "o.mpg"},         {"clip18.mpg", "o.mpg"},
      {"unstated.mp4", "o.mpg"},      {"unstated.webm", "o.mpg"},     {"cover_art.m4a", "o.mp3"},
      {"cover_art.mp3", "o.mp2"},     {"phone.wav", "o.mp2"},
  };
  const std::vector<std::string> untrue = {"its time jumps", "no sound from",  "no pictures from",
                                           "packet's time",  "packets' times", "left out"};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.input);
    std::string bytes[2];
    for (int zero = 0; zero < 2; zero++) {
      TempDir dir;
      std::vector<std::string> argv = {zantor_exe(), "-i", fixture(c.input)};
      if (zero) argv.insert(argv.end(), {"-dts_delta_threshold", "0"});
      if (std::string(c.output) == "o.mpg") argv.insert(argv.end(), {"-target", "ntsc-vcd"});
      argv.push_back(c.output);
      RunResult r = run_program(argv, "", dir.path);
      ASSERT_EQ(r.status, 0) << r.err;
      for (const std::string &line : untrue) EXPECT_EQ(count(r.err, line), 0u) << line << (zero ? " (0)" : "");
      std::ifstream in(dir / c.output, std::ios::binary);
      bytes[zero].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_FALSE(bytes[0].empty());
    EXPECT_TRUE(bytes[0] == bytes[1]) << bytes[0].size() << " bytes by default, " << bytes[1].size() << " with 0";
  }
}

// A discontinuity threshold of 0 on clean clips (FLV times in whole
// milliseconds: sound packets of 26.1 ms, pictures of 40 ms or of 16.7 ms)
// finds no jump: the stamps' rounding is no jump. No line, the same file.
TEST(TimeRuleRoads, ThresholdZeroFindsNoJumpInACleanClip) {
  const std::vector<std::string> untrue = {"its time jumps", "no sound from", "no pictures from", "one packet's time",
                                           "have ended"};
  const std::vector<double> clip10 = every_two_seconds(10), clip8 = every_two_seconds(8);
  const Road roads[] = {
      {fixture("flash_beep_10.flv"),
       {"-dts_delta_threshold", "0", "-target", "ntsc-vcd", "o.mpg"},
       10,
       10,
       clip10,
       clip10,
       {},
       untrue},
      {fixture("flash_beep_10.flv"), {"-dts_delta_threshold", "0", "o.mp3"}, -1, 10, {}, clip10, {}, untrue},
      {fixture("flash_60fps.flv"),
       {"-dts_delta_threshold", "0", "-target", "ntsc-vcd", "o.mpg"},
       8,
       8,
       clip8,
       clip8,
       {},
       untrue},
  };
  for (const Road &k : roads) check_road(k);
}

}  // namespace
