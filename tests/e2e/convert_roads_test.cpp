// The converter's three roads through the real executable, checked with
// independent tools (vcdimager, mpg123) and read back with the media
// libraries; then damaged and odd inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "convert_support.h"

namespace {

namespace fs = std::filesystem;

RunResult convert(const std::vector<std::string> &args, const std::string &dir) {
  std::vector<std::string> argv = {zantor_exe()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir);
}

// Every 2324-byte pack of a Video CD stream starts with a pack header.
bool all_packs_2324(const std::string &path) {
  std::string data = read_file(path);
  if (data.empty() || data.size() % 2324) return false;
  for (size_t at = 0; at < data.size(); at += 2324)
    if (data.compare(at, 4, std::string("\0\0\1\xba", 4))) return false;
  return true;
}

struct VcdCase {
  const char *input;
  const char *target;
  int width, height;
  AVRational rate;
};

class VideoCdRoad : public ::testing::TestWithParam<VcdCase> {};

}  // namespace

TEST_P(VideoCdRoad, ProducesAValidVideoCdStream) {
  const VcdCase &k = GetParam();
  TempDir dir;
  RunResult r = convert({"-i", fixture(k.input), "-target", k.target, "out.mpg"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  // The muxer learnt the encoder's buffer size (a Video CD needs its own).
  EXPECT_EQ(r.err.find("VBV buffer size not set"), std::string::npos) << r.err;
  std::string log;
  EXPECT_TRUE(vcdimager_accepts("out.mpg", dir.path, &log)) << log;
  EXPECT_TRUE(all_packs_2324(dir / "out.mpg"));

  MediaInfo in = probe_media(fixture(k.input));
  MediaInfo out = probe_media(dir / "out.mpg");
  ASSERT_TRUE(out.opened);
  ASSERT_EQ(out.streams.size(), 2u);
  const StreamInfo *v = out.find(AVMEDIA_TYPE_VIDEO);
  const StreamInfo *a = out.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG1VIDEO);
  EXPECT_EQ(v->width, k.width);
  EXPECT_EQ(v->height, k.height);
  EXPECT_EQ(av_cmp_q(v->rate, k.rate), 0) << v->rate.num << "/" << v->rate.den;
  EXPECT_EQ(a->codec, AV_CODEC_ID_MP2);
  EXPECT_EQ(a->sample_rate, 44100);
  EXPECT_EQ(a->bit_rate, 224000);
  // Stereo whatever the input has (pal.flv is mono).
  EXPECT_EQ(a->channels, 2);

  // Same length as the input, and both streams start together.
  double frame = av_q2d(av_inv_q(k.rate));
  EXPECT_NEAR(v->duration, in.find(AVMEDIA_TYPE_VIDEO)->duration, frame);
  EXPECT_NEAR(a->duration, in.find(AVMEDIA_TYPE_AUDIO)->duration, frame);
  EXPECT_NEAR(a->start, v->start, frame);
}

INSTANTIATE_TEST_SUITE_P(Norms, VideoCdRoad,
                         ::testing::Values(VcdCase{"ntsc.flv", "ntsc-vcd", 352, 240, {30000, 1001}},
                                           VcdCase{"pal.flv", "pal-vcd", 352, 288, {25, 1}},
                                           // The norm guessed from the input.
                                           VcdCase{"pal.flv", "vcd", 352, 288, {25, 1}},
                                           VcdCase{"ntsc.flv", "vcd", 352, 240, {30000, 1001}},
                                           // Frame rates converted by dropping or repeating.
                                           VcdCase{"ntsc.flv", "pal-vcd", 352, 288, {25, 1}},
                                           VcdCase{"pal.flv", "ntsc-vcd", 352, 240, {30000, 1001}}),
                         [](const auto &info) {
                           std::string in = info.param.input[0] == 'n' ? "Ntsc" : "Pal";
                           std::string target = info.param.target;
                           if (target == "vcd") return in + "Guessed";
                           return target.compare(0, 3, in == "Ntsc" ? "nts" : "pal") == 0
                                      ? in
                                      : in + "To" + (in == "Ntsc" ? "Pal" : "Ntsc");
                         });

TEST(Mp3Road, AudioOnlyFileThatMpg123Decodes) {
  TempDir dir;
  RunResult r = convert({"-i", fixture("ntsc.flv"), "out.mp3"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  MediaInfo out = probe_media(dir / "out.mp3");
  ASSERT_EQ(out.streams.size(), 1u);
  EXPECT_EQ(out.streams[0].type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(out.streams[0].codec, AV_CODEC_ID_MP3);

  RunResult dec = run_program({"/usr/bin/mpg123", "-q", "-w", "out.wav", "out.mp3"}, "", dir.path);
  ASSERT_EQ(dec.status, 0) << dec.err;
  // The decoded length (the encoder's padding removed) matches the input.
  std::string wav = read_file(dir / "out.wav");
  ASSERT_GT(wav.size(), 44u);
  double seconds = (wav.size() - 44) / (44100.0 * 2 * 2);
  MediaInfo in = probe_media(fixture("ntsc.flv"));
  EXPECT_NEAR(seconds, in.find(AVMEDIA_TYPE_AUDIO)->duration, 1152 / 44100.0);
}

// Damaged and odd inputs: never a crash or a hang; what can be converted is.
TEST(BadInput, DamagedAndPartialInputs) {
  struct Case {
    const char *input;
    const char *output;
    bool output_expected;
    const char *message;  // on the standard error stream, or nullptr
  } cases[] = {
      {"truncated.flv", "out.mpg", true, nullptr},
      {"corrupt.flv", "out.mpg", true, "Error while decoding stream #0."},
      {"audio_only.flv", "out.mpg", true, nullptr},
      {"audio_only.flv", "out.mp3", true, nullptr},
      {"video_only.flv", "out.mpg", true, nullptr},
      {"video_only.flv", "out.mp3", false,
       "/video_only.flv' has no sound to write to the audio-only output 'out.mp3'\n"},
      {"not_media.txt", "out.mpg", false, "not_media.txt: "},
      {"empty.flv", "out.mpg", false, "empty.flv: "},
      {"missing.flv", "out.mpg", false, "missing.flv: "},
      // A video stream without a single packet: the line names it, and a
      // Video CD without pictures is no result.
      {"no_picture.mkv", "out.mpg", false,
       "/no_picture.mkv' holds no packet: nothing could be encoded for stream #0.0 of output file 'out.mpg'\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.input) + " -> " + k.output);
    TempDir dir;
    std::vector<std::string> args = {"-i", fixture(k.input)};
    if (std::string(k.output) == "out.mpg") args.insert(args.end(), {"-target", "ntsc-vcd"});
    args.push_back(k.output);
    RunResult r = convert(args, dir.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, k.output_expected ? 0 : 1) << r.err;
    if (k.message) {
      EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    }
    // An output was named: the run never says there is none.
    EXPECT_EQ(r.err.find("Must supply at least one output file"), std::string::npos) << r.err;
    if (k.output_expected) {
      EXPECT_NE(r.err.find("muxing overhead"), std::string::npos) << r.err;
      MediaInfo out = probe_media(dir / k.output);
      EXPECT_TRUE(out.opened);
      if (std::string(k.output) == "out.mpg") {
        std::string log;
        EXPECT_TRUE(vcdimager_accepts(k.output, dir.path, &log)) << log;
      }
    } else {
      EXPECT_EQ(r.err.find("muxing overhead"), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(dir / k.output));
    }
  }
}

// Each output's format is its own: the format guessed for an output that
// cannot be made is not the next one's.
TEST(BadInput, EachOutputGuessesItsOwnFormat) {
  TempDir dir;
  RunResult r = convert({"-i", fixture("video_only.flv"), "out.mp3", "out.mpg"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("/video_only.flv' has no sound to write to the audio-only output 'out.mp3'\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("'out.mpg'"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Nothing was converted: 1 output file had nothing to write.\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path)) << r.err;
}

// An output whose name gives no format fails the run before anything is
// written, like one that gets no stream: the user asked for both files.
TEST(BadInput, AnOutputWithoutAFormatFailsTheRun) {
  TempDir dir;
  RunResult r = convert({"-i", fixture("ntsc.flv"), "out.nosuch", "out.mpg"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("Unable for find a suitable output format for 'out.nosuch'\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Nothing was converted: 1 output file could not be made.\n"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.path)) << r.err;
}

// An override's quantiser is the one the pictures are coded with: the
// video that mediainfo measures shrinks as it grows (before, every
// quantiser up to 31 coded as 2).
TEST(RateControlOverride, PicturesTakeTheQuantiserGiven) {
  long long last = 0;
  std::string frames;
  for (const char *q : {"31", "5", "2"}) {
    SCOPED_TRACE(q);
    TempDir dir;
    RunResult r = convert({"-i", fixture("ntsc.flv"), "-t", "1", "-rc_override", std::string("0,1000,") + q, "out.avi"},
                          dir.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string info = command_output("mediainfo --Inform='Video;%FrameCount%|%StreamSize%' '" + dir / "out.avi" + "'");
    const size_t bar = info.find('|');
    ASSERT_NE(bar, std::string::npos) << info;
    // The same pictures each time, only coded more or less finely.
    if (frames.empty()) frames = info.substr(0, bar);
    EXPECT_EQ(info.substr(0, bar), frames);
    EXPECT_GE(std::atoi(frames.c_str()), 30);
    const long long size = std::atoll(info.c_str() + bar + 1);
    EXPECT_GT(size, last) << info;
    last = size;
  }
}

// A write that fails ends the run with one message naming the file and the
// reason, status 1, and no unfinished file; a device is never removed.
TEST(WriteFailure, EndsTheRunAndLeavesNoUnfinishedFile) {
  struct Case {
    long size_limit;  // blocks of 512 bytes, 0 for none
    const char *output;
    const char *message;
  } cases[] = {
      {0, "/dev/full", "Error while writing output file '/dev/full': No space left on device\n"},
      {300, "out.mpg", "Error while writing output file 'out.mpg': File too large\n"},
      // 24 kB of MP3 sit in the write buffer until the trailer flushes them.
      {40, "out.mp3", "Error while writing output file 'out.mp3': File too large\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.output);
    TempDir dir;
    std::vector<std::string> argv = {zantor_exe(), "-y", "-i", fixture("ntsc.flv")};
    if (std::string(k.output).find(".mp3") == std::string::npos) argv.insert(argv.end(), {"-target", "ntsc-vcd"});
    argv.push_back(k.output);
    RunResult r = run_program(k.size_limit ? with_file_size_limit(k.size_limit, argv) : argv, "", dir.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    size_t at = r.err.find(k.message);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Error while writing", at + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("muxing overhead"), std::string::npos) << r.err;
    if (k.output[0] == '/')
      EXPECT_TRUE(fs::is_character_file(k.output));
    else
      EXPECT_FALSE(fs::exists(dir / k.output));
  }
}

TEST(BadInput, CorruptPacketsReportedOnceEach) {
  TempDir dir;
  RunResult r = convert({"-i", fixture("corrupt.flv"), "out.mp3"}, dir.path);
  ASSERT_EQ(r.status, 0);
  // Each undecodable packet has exactly one line.
  size_t lines = 0;
  for (size_t at = 0; (at = r.err.find("Error while decoding stream #0.1\n", at)) != std::string::npos; at++) lines++;
  EXPECT_GT(lines, 0u);
  EXPECT_LT(lines, 20u);
  EXPECT_NE(r.err.find("muxing overhead"), std::string::npos);
}

TEST(OddNames, BlanksQuotesAndNonAscii) {
  for (const char *name : {"name with blanks.flv", "ünïcødé 'quoted'.flv"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    std::string out = std::string("out ") + name + ".mp3";
    RunResult r = convert({"-i", fixture(name), out}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    MediaInfo info = probe_media(dir / out);
    ASSERT_EQ(info.streams.size(), 1u);
    EXPECT_EQ(info.streams[0].codec, AV_CODEC_ID_MP3);
  }
}

TEST(ExistingOutput, NeverOverwrittenWithoutConsent) {
  TempDir dir;
  std::string path = dir / "out.mp3";
  FILE *f = fopen(path.c_str(), "w");
  fputs("keep me", f);
  fclose(f);
  // Standard input at its end: no consent.
  RunResult r = run_program({zantor_exe(), "-i", fixture("ntsc.flv"), "out.mp3"}, "", dir.path);
  EXPECT_NE(r.err.find("File 'out.mp3' already exists. Overwrite ? [y/N] Not overwriting - exiting\n"),
            std::string::npos)
      << r.err;
  // A failed run, but the file it kept is not removed.
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(path), "keep me");
  r = run_program({zantor_exe(), "-i", fixture("ntsc.flv"), "out.mp3"}, "n\n", dir.path);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(path), "keep me");
  r = run_program({zantor_exe(), "-i", fixture("ntsc.flv"), "out.mp3"}, "y\n", dir.path);
  EXPECT_EQ(probe_media(path).streams.size(), 1u);
  fs::remove(path);
  f = fopen(path.c_str(), "w");
  fputs("keep me", f);
  fclose(f);
  r = run_program({zantor_exe(), "-y", "-i", fixture("ntsc.flv"), "out.mp3"}, "", dir.path);
  EXPECT_EQ(r.err.find("Overwrite ?"), std::string::npos);
  EXPECT_EQ(probe_media(path).streams.size(), 1u);
}

// Hostile values on the command line: never a signal, never a sanitizer
// report, never success with an empty file (a value the run changes says
// so and writes a file that can be read). A value that is refused stops
// the run before any output is opened (status 1, "Nothing was converted"
// last); one that cannot be run ends with status 1 too. No file (final or
// temporary) is left either way. One second of input keeps each case short.
struct HostileCase {
  std::vector<std::string> before_input, after_input;
  const char *output;
  int status;
  const char *message;
  std::vector<std::string> after_output = {};
};

// Status 1 after one refused value: the run's last line says so.
constexpr int REFUSED = -1;

const HostileCase hostile_cases[] = {
    // The parser's exit frees what was opened (a leak would change the
    // status under the sanitizers) and removes the file it created.
    {{}, {"-bogus", "x"}, "out.mp3", 1, ": unrecognized option '-bogus'\n"},
    {{}, {}, "out.mp3", 1, ": unrecognized option '-bogus'\n", {"-bogus", "x"}},
    {{}, {"-lmin", "32"}, "out.mpg", 1, "lmin 3776 is above lmax 3658\n"},
    {{}, {"-lmax", "1"}, "out.mpg", 1, "lmin 236 is above lmax 118\n"},
    {{}, {"-lmin", "31", "-lmax", "2"}, "out.mpg", 1, "lmin 3658 is above lmax 236\n"},
    {{},
     {"-padleft", "2147483646", "-padright", "2147483646"},
     "out.mpg",
     1,
     "Padded frame size 4294967644x240 is too large\n"},
    {{}, {"-fs", "3000000000"}, "out.mpg", REFUSED, "Value 3000000000 of option '-fs' is out of range\n"},
    {{}, {"-fs", "-1"}, "out.mpg", REFUSED, "Value -1 of option '-fs' is out of range\n"},
    {{}, {"-vframes", "4294967306"}, "out.mpg", REFUSED, "option '-vframes' is out of range\n"},
    {{}, {"-vol", "100000000"}, "out.mp3", REFUSED, "Value 100000000 of option '-vol' is out of range\n"},
    {{}, {"-muxdelay", "nan"}, "out.mpg", REFUSED, "Value nan of option '-muxdelay' is out of range\n"},
    {{}, {"-aq", "inf"}, "out.mp3", REFUSED, "Value inf of option '-aq' is out of range\n"},
    {{"-ss", "-5"}, {}, "out.mp3", REFUSED, "Invalid duration '-5' for option '-ss'\n"},
    {{}, {"-threads", "100000"}, "out.mp3", REFUSED, "threads must be >= 1 and <= 16\n"},
    // Values that reached library assertions or undefined behaviour.
    {{}, {"-qblur", "-1"}, "out.mpg", REFUSED, "qblur must be >= 0.0 and <= 1.0\n"},
    {{}, {"-qblur", "-2147483648"}, "out.mpg", REFUSED, "qblur must be >= 0.0 and <= 1.0\n"},
    {{}, {"-qcomp", "2147483648"}, "out.mpg", REFUSED, "qcomp must be >= 0.0 and <= 1.0\n"},
    {{}, {"-qcomp", "inf"}, "out.mpg", REFUSED, "qcomp must be >= 0.0 and <= 1.0\n"},
    {{}, {"-rc_eq", "1/0"}, "out.mpg", REFUSED, "Rate control equation '1/0' gives inf"},
    {{}, {"-rc_eq", "inf"}, "out.mpg", REFUSED, "Rate control equation 'inf' gives inf"},
    {{}, {"-rc_eq", "1e308*1e308"}, "out.mpg", REFUSED, "Rate control equation '1e308*1e308' gives inf"},
    {{}, {"-rc_eq", "tex^"}, "out.mpg", REFUSED, "Invalid rate control equation 'tex^'\n"},
    {{}, {"-me_range", "-100000"}, "out.mpg", REFUSED, "me_range must be >= 0 and <= 2147483647\n"},
    // Values the encoders refuse when they are set: before, the run went on
    // without them after the library's complaints.
    {{}, {"-lmin", "-1"}, "out.mpg", REFUSED, "Value -1 of option '-lmin' is out of range\n"},
    {{}, {"-lmax", "-1"}, "out.mpg", REFUSED, "Value -1 of option '-lmax' is out of range\n"},
    {{}, {"-lmin", "-1e308"}, "out.mpg", REFUSED, "Value -1e308 of option '-lmin' is out of range\n"},
    {{}, {"-error", "-1"}, "out.mpg", REFUSED, "Value -1 of option '-error' is out of range\n"},
    {{}, {"-error", "-2147483648"}, "out.mpg", REFUSED, "Value -2147483648 of option '-error' is out of range\n"},
    {{}, {"-aspect", "2147483647"}, "out.mpg", REFUSED, "Aspect ratio 2.14748e+09 does not fit a 352x240 picture\n"},
    {{}, {"-rc_init_cplx", "-1"}, "out.mpg", REFUSED, "Value -1 of option '-rc_init_cplx' is out of range\n"},
    // Numbers that are not numbers of the option's kind: before, read up to
    // the first character that was no digit.
    {{}, {"-ab", "abc"}, "out.mpg", REFUSED, "Value 'abc' of option '-ab' is not a number\n"},
    {{}, {"-ar", "abc"}, "out.mp3", REFUSED, "Value 'abc' of option '-ar' is not a number\n"},
    {{}, {"-ar", "-2147483648"}, "out.mp3", REFUSED, "Value -2147483648 of option '-ar' is out of range\n"},
    {{}, {"-b", ""}, "out.mpg", REFUSED, "Value '' of option '-b' is not a number\n"},
    {{}, {"-fs", "1e308"}, "out.mpg", REFUSED, "Value 1e308 of option '-fs' is out of range\n"},
    {{}, {"-vframes", "1e308"}, "out.mpg", REFUSED, "Value 1e308 of option '-vframes' is out of range\n"},
    {{}, {"-pass", "1e308"}, "out.mpg", REFUSED, "Value 1e308 of option '-pass' is out of range\n"},
    {{}, {"-bf", "2.5"}, "out.mpg", REFUSED, "Value 2.5 of option '-bf' is out of range\n"},
    {{}, {"-bf", "-1e30"}, "out.mpg", REFUSED, "Value -1e30 of option '-bf' is out of range\n"},
    // Sound that no encoder codes: before, the run wrote the nearest rate,
    // two channels or the default quality without a word.
    {{}, {"-ar", "2147483647"}, "out.mp3", REFUSED, "Value 2147483647 of option '-ar' is out of range\n"},
    {{},
     {"-target", "ntsc-vcd", "-ar", "2147483647"},
     "out.mpg",
     REFUSED,
     "Value 2147483647 of option '-ar' is out of range\n"},
    {{}, {"-ac", "1000"}, "out.mp3", REFUSED, "Value 1000 of option '-ac' is out of range\n"},
    {{}, {"-aq", "2147483647"}, "out.mp3", REFUSED, "Value 2147483647 of option '-aq' is out of range\n"},
    {{}, {"-aq", "-1"}, "out.mp3", REFUSED, "Value -1 of option '-aq' is out of range for libmp3lame (0 to 9.999)\n"},
    {{}, {"-aq", "10"}, "out.mp3", REFUSED, "Value 10 of option '-aq' is out of range for libmp3lame (0 to 9.999)\n"},
    // A malformed override: before, the run went on without it.
    {{},
     {"-rc_override", "abc"},
     "out.mpg",
     REFUSED,
     "Invalid rate control override 'abc' for option '-rc_override': give start,end,q items separated by '/' "
     "(decimal digits, a minus sign only before q, no start after its end)\n"},
    {{}, {"-rc_override", "20,10,5"}, "out.mpg", REFUSED, "Invalid rate control override '20,10,5' for option"},
    // A quantiser the encoder does not code pictures with: before, moved
    // into its range without a word.
    {{},
     {"-rc_override", "0,1000,2147483647"},
     "out.mpg",
     REFUSED,
     "Quantiser 2147483647 of option '-rc_override' is outside the range 2 to 31 that mpeg1video codes with -qmin, "
     "-qmax, -lmin and -lmax as given\n"},
    {{},
     {"-rc_override", "0,10,1"},
     "out.mpg",
     REFUSED,
     "Quantiser 1 of option '-rc_override' is outside the range 2 to 31"},
    {{},
     {"-qmax", "20", "-rc_override", "0,10,5/11,20,21"},
     "out.avi",
     REFUSED,
     "Quantiser 21 of option '-rc_override' is outside the range 2 to 20 that mpeg4 codes"},
    {{},
     {"-qmax", "40", "-lmax", "40", "-rc_override", "0,10,40"},
     "out.avi",
     REFUSED,
     "Quantiser 40 of option '-rc_override' is outside the range 2 to 31 that mpeg4 codes"},
    {{},
     {"-rc_override", "0,10,2/11,x,3"},
     "out.mpg",
     REFUSED,
     "Invalid rate control override '0,10,2/11,x,3' for option '-rc_override'"},
    // A disc target's sound at a rate that cannot carry its bit rate:
    // before, the set-up failed after a line about the rate.
    {{},
     {"-target", "ntsc-vcd", "-ar", "1000"},
     "vcd.mpg",
     REFUSED,
     "The sample rate 1000 Hz does not fit the ntsc-vcd target: its 224 kbit/s mp2 sound needs 32000, 44100 or 48000 "
     "Hz\n"},
    // A sample of the other refusals: the old value is not used instead.
    {{}, {"-acodec", "nosuch"}, "out.mp3", REFUSED, "Unknown codec 'nosuch'\n"},
    {{}, {"-t", "-1"}, "out.mp3", REFUSED, "Invalid duration '-1' for option '-t'\n"},
    {{}, {"-s", "0x0"}, "out.mpg", REFUSED, "Incorrect frame size\n"},
    {{}, {"-r", "0"}, "out.mpg", REFUSED, "Incorrect frame rate\n"},
    // A rate beyond what the libraries read: before, taken as 1001000 and
    // then as the encoder's 65535 without end, the line naming neither.
    {{},
     {"-r", "2147483647"},
     "out.avi",
     REFUSED,
     "Frame rate 2147483647 of option '-r' is above 1001000, the fastest the media libraries read\n"},
    {{}, {"-pass", "3"}, "out.mpg", REFUSED, "pass number can be only 1 or 2\n"},
    {{}, {"-crf", "20"}, "out.mp3", 1, "Option 'crf' is not known to any codec chosen for this run\n"},
    {{}, {"-vcodec", "libx264", "-crf", "abc"}, "out.mkv", 1, "Invalid value 'abc' for option 'crf' of libx264\n"},
    {{"-s", "640x480", "-croptop", "200", "-cropbottom", "200"},
     {},
     "out.mpg",
     1,
     "Vertical crop dimensions are outside the range of the original image.\n"},
    // A rate control equation with no value at all is refused like the
    // other equations the encoder cannot use.
    {{}, {"-rc_eq", "0/0"}, "out.mpg", REFUSED, "Rate control equation '0/0' gives"},
    // An aspect of 0 or less is refused as "-4:3" is; one beyond the pixel
    // shapes MPEG-1 codes gets the nearest, with a line.
    {{}, {"-aspect", "-1"}, "out.mpg", REFUSED, "Incorrect aspect ratio specification.\n"},
    {{}, {"-aspect", "-2147483648"}, "out.mpg", REFUSED, "Incorrect aspect ratio specification.\n"},
    {{}, {"-aspect", "-0.5"}, "out.mpg", REFUSED, "Incorrect aspect ratio specification.\n"},
    // A pixel shape is stored as at most 255:1 either way: beyond that, an
    // aspect is refused as one too small for the picture is (before, cut to
    // 255:1 without a word, or named as 319 on a DV line).
    {{},
     {"-s", "352x288", "-aspect", "1000"},
     "out.avi",
     REFUSED,
     "Aspect ratio 1000 does not fit a 352x288 picture\n"},
    {{},
     {"-s", "352x288", "-aspect", "2147483647"},
     "out.avi",
     REFUSED,
     "Aspect ratio 2.14748e+09 does not fit a 352x288 picture\n"},
    {{}, {"-s", "352x288", "-aspect", "340"}, "out.mkv", REFUSED, "Aspect ratio 340 does not fit a 352x288 picture\n"},
    {{},
     {"-s", "352x288", "-aspect", "0.003"},
     "out.avi",
     REFUSED,
     "Aspect ratio 0.003 does not fit a 352x288 picture\n"},
    {{},
     {"-aspect", "1000", "-target", "pal-dv"},
     "out.dv",
     REFUSED,
     "Aspect ratio 1000 does not fit a 720x576 picture\n"},
    {{},
     {"-aspect", "3"},
     "out.mpg",
     0,
     "mpeg1video cannot code the display aspect 3: using 2.18, the nearest it can\n"},
    {{},
     {"-aspect", "16"},
     "out.mpg",
     0,
     "mpeg1video cannot code the display aspect 16: using 2.18, the nearest it can\n"},
    {{},
     {"-aspect", "16:1"},
     "out.mpg",
     0,
     "mpeg1video cannot code the display aspect 16: using 2.18, the nearest it can\n"},
    // Everything lies before the start: nothing to write is a failure.
    {{}, {"-ss", "10"}, "out.mpg", 1, "Nothing could be encoded for output file 'out.mpg'\n"},
    {{}, {"-ss", "10"}, "out.mp3", 1, "Nothing could be encoded for output file 'out.mp3'\n"},
};

// The case's words, for the test's name in reports.
void PrintTo(const HostileCase &k, std::ostream *os) {
  for (const auto *words : {&k.before_input, &k.after_input})
    for (const std::string &w : *words) *os << w << " ";
  *os << k.output;
  for (const std::string &w : k.after_output) *os << " " << w;
}

class HostileValues : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileValues, AreReportedAndNeverCrashOrLeaveAnEmptyFile) {
  const HostileCase &k = GetParam();
  TempDir dir;
  std::vector<std::string> args = k.before_input;
  args.insert(args.end(), {"-i", fixture("ntsc.flv"), "-t", "1"});
  args.insert(args.end(), k.after_input.begin(), k.after_input.end());
  if (std::string(k.output) == "out.mpg") args.insert(args.end(), {"-target", "ntsc-vcd"});
  args.push_back(k.output);
  args.insert(args.end(), k.after_output.begin(), k.after_output.end());
  std::string label;
  for (const std::string &w : args) label += w + " ";
  SCOPED_TRACE(label);
  RunResult r = convert(args, dir.path);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, k.status == REFUSED ? 1 : k.status) << r.err;
  EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
  const std::string last = "Nothing was converted: 1 option value was refused.\n";
  bool said_last = r.err.size() >= last.size() && r.err.compare(r.err.size() - last.size(), last.size(), last) == 0;
  EXPECT_EQ(said_last, k.status == REFUSED) << r.err;
  if (k.status == 0) {
    EXPECT_TRUE(probe_media(dir / k.output).opened) << r.err;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1) << "only the output";
  } else {
    EXPECT_TRUE(fs::is_empty(dir.path)) << r.err;
  }
}

// The values that were undefined behaviour in the set-up are taken and
// computed in 64 bits.
TEST(HostileValues, ExtremeOverridesAndRatesRunClean) {
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"-rc_override", "0,10,-2147483648", "-target", "ntsc-vcd", "out.mpg"}}) {
    TempDir dir;
    std::vector<std::string> words = {"-i", fixture("ntsc.flv"), "-t", "1"};
    words.insert(words.end(), args.begin(), args.end());
    RunResult r = convert(words, dir.path);
    SCOPED_TRACE(args[0]);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << r.err;
    EXPECT_TRUE(probe_media(dir / args.back()).opened);
  }
}

INSTANTIATE_TEST_SUITE_P(CommandLines, HostileValues, ::testing::ValuesIn(hostile_cases));

// Sound the MP3 encoder cannot code as asked: the nearest rate or channel
// count it can, with one line naming what is written; mediainfo reads the
// file back.
TEST(Mp3Road, RatesAndChannelsTheEncoderCannotCodeAreNamed) {
  const struct {
    std::vector<std::string> options;
    const char *rate, *channels;
    const char *line;
  } cases[] = {
      {{"-ar", "1000"},
       "8000",
       "2",
       "libmp3lame cannot code the sample rate 1000 Hz: using 8000 Hz, the nearest it can\n"},
      {{"-ar", "12345"},
       "12000",
       "2",
       "libmp3lame cannot code the sample rate 12345 Hz: using 12000 Hz, the nearest it can\n"},
      {{"-ac", "3"}, "44100", "2", "libmp3lame: writing 2 audio channels instead of 3\n"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.options[0] + " " + k.options[1]);
    TempDir dir;
    std::vector<std::string> args = {"-i", fixture("ntsc.flv"), "-t", "1"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back("out.mp3");
    RunResult r = convert(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    size_t at = r.err.find(k.line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(k.line, at + 1), std::string::npos) << r.err;
    std::string info = command_output("mediainfo --Inform='Audio;%SamplingRate%|%Channels%' '" + dir / "out.mp3" + "'");
    EXPECT_EQ(info, std::string(k.rate) + "|" + k.channels + "\n");
  }
}

// A bit rate the audio encoder cannot code at the sound's rate and channel
// count: the nearest one it can, with one line naming it; the file holds
// that bit rate (mediainfo) and the whole sound (the media libraries).
TEST(AudioBitRate, OneTheEncoderCannotCodeBecomesTheNearestItCan) {
  const struct {
    const char *input;
    std::vector<std::string> options;
    const char *output;
    const char *line;  // up to the bit rate used
    int sample_rate, channels;
  } cases[] = {
      // Vorbis takes no 64 kbit/s for 8 kHz mono (phone sound).
      {"phone.wav",
       {},
       "out.ogg",
       "libvorbis cannot code the bit rate 64 kbit/s for 1 channel at 8000 Hz: using ",
       8000,
       1},
      {"phone.wav",
       {},
       "out.mkv",
       "libvorbis cannot code the bit rate 64 kbit/s for 1 channel at 8000 Hz: using ",
       8000,
       1},
      // MPEG-2's half rates top out at 160 kbit/s.
      {"ntsc.flv",
       {"-ab", "224", "-ar", "16000"},
       "out.mp2",
       "mp2 cannot code the bit rate 224 kbit/s for 2 channels at 16000 Hz: using ",
       16000,
       2},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(std::string(k.input) + " -> " + k.output);
    TempDir dir;
    std::vector<std::string> args = {"-i", fixture(k.input)};
    args.insert(args.end(), k.options.begin(), k.options.end());
    args.push_back(k.output);
    RunResult r = convert(args, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    const size_t at = r.err.find(k.line);
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(k.line, at + 1), std::string::npos) << r.err;
    int kbits = 0;
    char rest[32] = "";
    ASSERT_EQ(sscanf(r.err.c_str() + at + strlen(k.line), "%d kbit/s%31[^\n]", &kbits, rest), 2) << r.err;
    EXPECT_STREQ(rest, ", the nearest it can");
    std::string info =
        command_output("mediainfo --Inform='Audio;%BitRate_Nominal%|%BitRate%|' '" + dir / k.output + "'");
    EXPECT_NE(("|" + info).find("|" + std::to_string(kbits * 1000) + "|"), std::string::npos) << info;
    MediaInfo in = probe_media(fixture(k.input)), out = probe_media(dir / k.output);
    const StreamInfo *a = out.find(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->sample_rate, k.sample_rate);
    EXPECT_EQ(a->channels, k.channels);
    EXPECT_NEAR(a->duration, in.find(AVMEDIA_TYPE_AUDIO)->duration, 0.1);
  }
}

// A plain ".mpg" from a 15 or 12.5 fps input gets a rate that MPEG-1 video
// takes at normal strictness.
TEST(PlainMpeg, LowFrameRateInputsGetAStandardRate) {
  for (const char *rate : {"15", "12.5"}) {
    SCOPED_TRACE(rate);
    TempDir dir;
    RunResult r = convert({"-i", fixture("ntsc.flv"), "-r", rate, "-vcodec", "flv", "-an", "in.flv"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    r = convert({"-i", "in.flv", "out.mpg"}, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    MediaInfo out = probe_media(dir / "out.mpg");
    const StreamInfo *v = out.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(av_cmp_q(v->rate, AVRational{24000, 1001}), 0) << v->rate.num << "/" << v->rate.den;
  }
}

// A codec's own option reaches the encoder the stream uses: libx264 writes
// its settings into the stream, and "veryslow" searches with subme=10.
TEST(CodecOptions, PresetReachesTheChosenEncoder) {
  if (!avcodec_find_encoder_by_name("libx264")) GTEST_SKIP() << "no libx264 encoder";
  TempDir dir;
  RunResult r = convert(
      {"-i", fixture("ntsc.flv"), "-vcodec", "libx264", "-preset", "veryslow", "-vframes", "3", "out.mkv"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string data = read_file(dir / "out.mkv");
  EXPECT_NE(data.find("subme=10 "), std::string::npos);
}

// An input whose frame time is counted in microseconds (15 fps as
// 66667/1000000) goes to an AVI, whose MPEG-4 encoder counts time in at most
// 16 bits per second: the file gets the nearest rate that the encoder can
// code, and one line says so.
TEST(FrameRate, FineClockInputGetsTheNearestRateTheEncoderCodes) {
  TempDir dir;
  RunResult r = convert({"-i", fixture("cinepak.avi"), "out.avi"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string line = "mpeg4 cannot code the frame rate 1000000/66667: using 15/1, the nearest it can\n";
  size_t at = r.err.find(line);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << r.err;
  EXPECT_EQ(command_output("mediainfo --Inform='Video;%Format% %FrameRate%' '" + dir / "out.avi" + "'"),
            "MPEG-4 Visual 15.000\n");
  MediaInfo out = probe_media(dir / "out.avi");
  const StreamInfo *v = out.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(av_cmp_q(v->rate, AVRational{15, 1}), 0) << v->rate.num << "/" << v->rate.den;
  EXPECT_EQ(v->packets, 30);
  ASSERT_TRUE(out.find(AVMEDIA_TYPE_AUDIO));
}

// A copied stream goes only into a container that can hold its codec: a
// Flash video (Sorenson Spark) has no place in a Video CD or an MP4, and
// is refused before anything is written; where the codec has a place (AVI,
// and Matroska through its VFW form) the copy is made.
TEST(StreamCopy, OnlyIntoAContainerThatHoldsTheCodec) {
  struct Case {
    std::vector<std::string> args;
    const char *output;
    const char *refusal;  // nullptr: the copy is made
    const char *format;   // mediainfo's name of the copied stream's format
  } cases[] = {
      {{"-target", "ntsc-vcd", "-vcodec", "copy"},
       "o.mpg",
       "Stream #0.0 cannot be copied: the vcd format cannot hold flv1 video\n",
       nullptr},
      {{"-vcodec", "copy", "-acodec", "copy"},
       "o.mp4",
       "Stream #0.0 cannot be copied: the mp4 format cannot hold flv1 video\n",
       nullptr},
      {{"-vcodec", "copy", "-an"}, "o.avi", nullptr, "Video;%Format%"},
      {{"-vcodec", "copy", "-an"}, "o.mkv", nullptr, "Video;%Format%"},
      {{"-vn", "-acodec", "copy"}, "o.mpg", nullptr, "Audio;%Format%"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.output + std::string(k.refusal ? " refused" : " made"));
    TempDir dir;
    std::vector<std::string> args = {"-y", "-i", fixture("ntsc.flv")};
    args.insert(args.end(), k.args.begin(), k.args.end());
    args.push_back(k.output);
    RunResult r = convert(args, dir.path);
    ASSERT_FALSE(r.timed_out);
    if (k.refusal) {
      EXPECT_EQ(r.status, 1) << r.err;
      size_t at = r.err.find(k.refusal);
      EXPECT_NE(at, std::string::npos) << r.err;
      EXPECT_EQ(at + strlen(k.refusal), r.err.size()) << r.err;
      EXPECT_TRUE(fs::is_empty(dir.path));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // The copied stream is there whole: its codec and the input's length.
    const bool video = k.format[0] == 'V';
    std::string read =
        command_output("mediainfo --Inform='" + std::string(k.format) + "|%Duration%' '" + dir / k.output + "'");
    size_t bar = read.find('|');
    ASSERT_NE(bar, std::string::npos) << read;
    EXPECT_EQ(read.substr(0, bar), video ? "Sorenson Spark" : "MPEG Audio");
    const MediaInfo input = probe_media(fixture("ntsc.flv"));
    const StreamInfo *source = input.find(video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(source, nullptr);
    EXPECT_NEAR(atof(read.c_str() + bar + 1) / 1000, source->duration, 0.1) << read;
  }
}

// An input offset moves the whole output by exactly the time asked, also
// beyond the bound that one hole in the input's times may fill: before, each
// packet added at most a minute (with -async, three quarters of a second),
// so an input of few packets ended far too early (an MP3 of 300 s for 600 s
// asked, a picture held 60 s for 200 s). Inputs of few packets: the last
// tenth of a second of a sound (a seek to 1.9 s of 2), and one picture.
TEST(InputOffset, MovesTheOutputByExactlyTheTimeAsked) {
  TempDir dir;
  RunResult r = convert({"-i", fixture("video_only.flv"), "-vframes", "1", "-vcodec", "mpeg4", "one.mkv"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  r = convert({"-itsoffset", "200", "-i", "one.mkv", "-r", "1", "-vcodec", "mpeg4", "picture.mkv"}, dir.path);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string read = command_output("mediainfo --Inform='Video;%Duration%' '" + dir / "picture.mkv" + "'");
  EXPECT_NEAR(std::atof(read.c_str()) / 1000, 200, 1.5) << read;

  for (const std::vector<std::string> &sync : {std::vector<std::string>{}, std::vector<std::string>{"-async", "1"}}) {
    SCOPED_TRACE(sync.empty() ? "without -async" : "-async 1");
    std::vector<std::string> args = sync;
    args.insert(args.end(), {"-itsoffset", "600", "-ss", "1.9", "-i", fixture("audio_only.flv"), "-ar", "8000", "-ac",
                             "1", "-ab", "16k", "-y", "sound.mp3"});
    r = convert(args, dir.path);
    ASSERT_EQ(r.status, 0) << r.err;
    RunResult dec = run_program({"/usr/bin/mpg123", "-q", "-w", "sound.wav", "sound.mp3"}, "", dir.path);
    ASSERT_EQ(dec.status, 0) << dec.err;
    // 16-bit mono samples after the 44-byte header: silence up to the
    // offset, then the tone, to the input's end.
    const std::string wav = read_file(dir / "sound.wav");
    ASSERT_GT(wav.size(), 44u);
    const size_t samples = (wav.size() - 44) / 2;
    size_t first = 0;
    while (first < samples && std::abs(reinterpret_cast<const int16_t *>(wav.data() + 44)[first]) < 1000) first++;
    EXPECT_NEAR(first / 8000.0, 600, 0.1);
    EXPECT_NEAR(samples / 8000.0, 600.1, 0.15);
  }
}

// An MPEG program or transport stream counts time with 33 bits at 90 kHz,
// to 95443 s: an offset that carries the output past that (the input's own
// length counts) is refused before anything is written. Before, the run
// went on filling for hours, to times the file cannot hold. A recording
// time that ends the output before it is no reason to refuse.
TEST(InputOffset, PastTheMpegClockIsRefused) {
  struct Case {
    const char *offset;
    std::vector<std::string> args;
    const char *output;
    const char *format;  // nullptr: the run is made
  } cases[] = {
      {"100000", {"-target", "ntsc-vcd"}, "out.mpg", "vcd"},
      {"95441", {"-target", "pal-dvd"}, "out.vob", "dvd"},
      {"100000", {}, "out.ts", "mpegts"},
      {"100000", {"-t", "1", "-target", "ntsc-vcd"}, "out.mpg", nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.offset) + " " + k.output);
    TempDir dir;
    std::vector<std::string> argv = {zantor_exe(), "-itsoffset", k.offset, "-i", fixture("ntsc.flv")};
    argv.insert(argv.end(), k.args.begin(), k.args.end());
    argv.push_back(k.output);
    RunResult r = run_program(argv, "", dir.path, 30000);
    ASSERT_FALSE(r.timed_out);
    if (!k.format) {
      EXPECT_EQ(r.status, 0) << r.err;
      std::string read = command_output("mediainfo --Inform='Video;%Duration%' '" + dir / k.output + "'");
      EXPECT_NEAR(std::atof(read.c_str()) / 1000, 1, 0.1) << read;
      continue;
    }
    EXPECT_EQ(r.status, 1) << r.err;
    const std::string line = "-itsoffset " + std::string(k.offset) + " carries '" + fixture("ntsc.flv") + "' to ";
    const std::string limit = " s, past the 95443 s that the " + std::string(k.format) +
                              " format's clock counts (33 bits at 90 kHz)\nNothing was converted: 1 option value "
                              "was refused.\n";
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind(limit), r.err.size() - limit.size()) << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path));
  }
}
