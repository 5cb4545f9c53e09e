// Sound values the encoders cannot take as asked: the bit rate and the
// channel count written are the ones named on the error stream, and
// mediainfo reads them back from the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "convert_support.h"

namespace {

struct AudioValueCase {
  const char *input;
  std::vector<std::string> options;  // after the input, before the output
  const char *output;
  // The one line that names the bit rate written; nullptr: no line may
  // name a bit rate.
  const char *bit_rate_line;
  int kbits;     // bit rate in the file
  int channels;  // channels in the file (never with a line about them)
};

const AudioValueCase audio_value_cases[] = {
    // MP3 frames code their bit rate as an index into the list of the
    // sound's MPEG version: 32 to 320 kbit/s at 48 kHz (MPEG-1), 8 to 160
    // at 24 kHz (MPEG-2), 8 to 64 at 8 kHz (MPEG-2.5 as libmp3lame codes
    // it). The nearest one is written, the lower of two as near.
    {"unstated.webm",
     {"-ab", "100"},
     "o.mp3",
     "libmp3lame cannot code the bit rate 100 kbit/s for 2 channels at 48000 Hz: using 96 kbit/s, the nearest it can\n",
     96,
     2},
    {"unstated.webm",
     {"-ab", "1"},
     "o.mp3",
     "libmp3lame cannot code the bit rate 1 kbit/s for 2 channels at 48000 Hz: using 32 kbit/s, the nearest it can\n",
     32,
     2},
    {"unstated.webm",
     {"-ab", "321"},
     "o.mp3",
     "libmp3lame cannot code the bit rate 321 kbit/s for 2 channels at 48000 Hz: using 320 kbit/s, the nearest it "
     "can\n",
     320,
     2},
    {"unstated.webm",
     {"-ab", "1000"},
     "o.mp3",
     "libmp3lame cannot code the bit rate 1000 kbit/s for 2 channels at 48000 Hz: using 320 kbit/s, the nearest it "
     "can\n",
     320,
     2},
    {"unstated.webm",
     {"-ab", "300", "-ar", "8000"},
     "o.mp3",
     "libmp3lame cannot code the bit rate 300 kbit/s for 2 channels at 8000 Hz: using 64 kbit/s, the nearest it can\n",
     64,
     2},
    {"unstated.webm",
     {"-ab", "150", "-ar", "24000"},
     "o.mp3",
     "libmp3lame cannot code the bit rate 150 kbit/s for 2 channels at 24000 Hz: using 144 kbit/s, the nearest it "
     "can\n",
     144,
     2},
    {"unstated.webm", {"-ab", "128"}, "o.mp3", nullptr, 128, 2},
    // AVI and FLV take MP3 sound by default.
    {"unstated.webm",
     {"-ab", "100"},
     "o.avi",
     "libmp3lame cannot code the bit rate 100 kbit/s for 2 channels at 48000 Hz: using 96 kbit/s, the nearest it can\n",
     96,
     2},
    {"unstated.webm",
     {"-ab", "1000"},
     "o.flv",
     "libmp3lame cannot code the bit rate 1000 kbit/s for 2 channels at 48000 Hz: using 320 kbit/s, the nearest it "
     "can\n",
     320,
     2},
    // Far above what the encoder codes: Vorbis takes at most 42 kbit/s for
    // 8 kHz mono, MPEG-1 Layer II at most 384.
    {"phone.wav",
     {"-acodec", "libvorbis", "-ab", "1043k"},
     "o.ogg",
     "libvorbis cannot code the bit rate 1043 kbit/s for 1 channel at 8000 Hz: using 42 kbit/s, the nearest it can\n",
     42,
     1},
    {"phone.wav",
     {"-acodec", "libvorbis", "-ab", "2000k"},
     "o.ogg",
     "libvorbis cannot code the bit rate 2000 kbit/s for 1 channel at 8000 Hz: using 42 kbit/s, the nearest it can\n",
     42,
     1},
    {"ntsc.flv",
     {"-ab", "5000k"},
     "o.mp2",
     "mp2 cannot code the bit rate 5000 kbit/s for 2 channels at 44100 Hz: using 384 kbit/s, the nearest it can\n",
     384,
     2},
    // Vorbis codes 6 and 8 channels (their lowest bit rates at 48 kHz are
    // 84 and 256 kbit/s; 64 is the default).
    {"surround.mkv",
     {"-vn", "-acodec", "libvorbis", "-ac", "6"},
     "o.ogg",
     "libvorbis cannot code the bit rate 64 kbit/s for 6 channels at 48000 Hz: using 84 kbit/s, the nearest it can\n",
     84,
     6},
    {"surround.mkv", {"-vn", "-acodec", "libvorbis", "-ac", "8", "-ab", "300"}, "o.ogg", nullptr, 300, 8},
};

// A failing row is named by its command line.
void PrintTo(const AudioValueCase &k, std::ostream *os) {
  *os << "-i " << k.input;
  for (const std::string &word : k.options) *os << ' ' << word;
  *os << ' ' << k.output;
}

class AudioValues : public ::testing::TestWithParam<AudioValueCase> {};

}  // namespace

TEST_P(AudioValues, TheValuesWrittenAreTheOnesNamed) {
  const AudioValueCase &k = GetParam();
  TempDir dir;
  std::vector<std::string> argv = {zantor_exe(), "-i", fixture(k.input)};
  argv.insert(argv.end(), k.options.begin(), k.options.end());
  argv.push_back(k.output);
  RunResult r = run_program(argv, "", dir.path);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  if (k.bit_rate_line) {
    const size_t at = r.err.find(k.bit_rate_line);
    EXPECT_NE(at, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("the bit rate", at + strlen(k.bit_rate_line)), std::string::npos) << r.err;
  } else {
    EXPECT_EQ(r.err.find("the bit rate"), std::string::npos) << r.err;
  }
  EXPECT_EQ(r.err.find("audio channel"), std::string::npos) << r.err;
  const std::string info =
      command_output("mediainfo --Inform='Audio;%BitRate_Nominal%|%BitRate%|%Channels%' '" + dir / k.output + "'");
  // Vorbis files state their nominal bit rate, MP3 and MP2 frames their
  // bit rate.
  EXPECT_NE(("|" + info).find("|" + std::to_string(k.kbits * 1000) + "|"), std::string::npos) << info;
  EXPECT_EQ(info.substr(info.rfind('|') + 1), std::to_string(k.channels) + "\n") << info;
}

INSTANTIATE_TEST_SUITE_P(Rows, AudioValues, ::testing::ValuesIn(audio_value_cases));

namespace {

namespace fs = std::filesystem;

// Channel counts the encoder lists in layouts that are not the libraries'
// default one of the count, and counts it codes in no layout.
struct ChannelCountCase {
  std::vector<std::string> options;  // after "-i surround.mkv -t 1 -vn"
  const char *output;
  // Channels in the file; 0: refused before anything is written.
  int channels;
  // The one line naming the count written, or the refusal; nullptr: no
  // line may name a channel count.
  const char *line;
};

const ChannelCountCase channel_count_cases[] = {
    // ALAC lists 3.0, 6.1 and 7.1 with wide channels (not the defaults
    // 2.1, 6.1 with a front centre, 7.1 with side channels): before, its
    // refusal of the default layout failed the run.
    {{"-acodec", "alac", "-ac", "3"}, "o.m4a", 3, nullptr},
    {{"-acodec", "alac", "-ac", "7"}, "o.m4a", 7, nullptr},
    {{"-acodec", "alac", "-ac", "8"}, "o.mka", 8, nullptr},
    // Beyond its 8: the 8 that the line names are written (before, the
    // line came and then the run failed).
    {{"-acodec", "alac", "-ac", "9"}, "o.m4a", 8, "alac: writing 8 audio channels instead of 9\n"},
    {{"-acodec", "alac", "-ac", "16"}, "o.mka", 8, "alac: writing 8 audio channels instead of 16\n"},
    // The TrueHD encoder opens only with -strict -2: without it no count
    // is written, so no line names one (before, "writing 2 audio channels
    // instead of 1" came first).
    {{"-acodec", "truehd", "-ac", "1"}, "o.thd", 0, "The encoder 'truehd' is experimental"},
    {{"-acodec", "truehd", "-ac", "3"}, "o.thd", 0, "The encoder 'truehd' is experimental"},
    {{"-acodec", "truehd", "-ac", "8"}, "o.mka", 0, "The encoder 'truehd' is experimental"},
};

void PrintTo(const ChannelCountCase &k, std::ostream *os) {
  for (const std::string &word : k.options) *os << word << ' ';
  *os << k.output;
}

class ChannelCounts : public ::testing::TestWithParam<ChannelCountCase> {};

}  // namespace

TEST_P(ChannelCounts, TheCountWrittenIsTheOneNamed) {
  const ChannelCountCase &k = GetParam();
  TempDir dir;
  std::vector<std::string> argv = {zantor_exe(), "-i", fixture("surround.mkv"), "-t", "1", "-vn"};
  argv.insert(argv.end(), k.options.begin(), k.options.end());
  argv.push_back(k.output);
  RunResult r = run_program(argv, "", dir.path);
  ASSERT_FALSE(r.timed_out);
  if (k.line) {
    EXPECT_NE(r.err.find(k.line), std::string::npos) << r.err;
  }
  // A line naming a count names the one written, and comes alone.
  int count_lines = 0;
  for (size_t at = r.err.find("audio channel"); at != std::string::npos; at = r.err.find("audio channel", at + 1))
    count_lines++;
  EXPECT_EQ(count_lines, k.channels && k.line ? 1 : 0) << r.err;
  if (!k.channels) {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(fs::is_empty(dir.path)) << r.err;
    return;
  }
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string info = command_output("mediainfo --Inform='Audio;%Channels%' '" + dir / k.output + "'");
  EXPECT_EQ(info, std::to_string(k.channels) + "\n");
  const MediaInfo media = probe_media(dir / k.output);
  const StreamInfo *audio = media.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(audio->codec, AV_CODEC_ID_ALAC);
  EXPECT_EQ(audio->channels, k.channels);
  EXPECT_NEAR(audio->duration, 1.0, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Rows, ChannelCounts, ::testing::ValuesIn(channel_count_cases));
