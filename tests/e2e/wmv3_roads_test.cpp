// The committed WMV3 sample through the real executable on the three
// roads, checked with vcdimager and mpg123; and a sample whose sequence
// header is damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "convert_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

namespace fs = std::filesystem;

const std::string sample = std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv";

RunResult convert(const std::string &input, const std::vector<std::string> &args, const std::string &dir) {
  std::vector<std::string> argv = {zantor_exe(), "-i", input};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir);
}

// Seconds of sound in the file's audio stream, decoded with libavcodec:
// the sample's packets announce less than they hold.
double decoded_audio_seconds(const std::string &path) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(ic, nullptr);
  int a = av_find_best_stream(ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  double seconds = -1;
  const AVCodec *codec = a >= 0 ? avcodec_find_decoder(ic->streams[a]->codecpar->codec_id) : nullptr;
  AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
  if (dec && avcodec_parameters_to_context(dec, ic->streams[a]->codecpar) >= 0 &&
      avcodec_open2(dec, codec, nullptr) >= 0) {
    int64_t samples = 0;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    auto receive = [&] {
      while (avcodec_receive_frame(dec, f) == 0) {
        samples += f->nb_samples;
        av_frame_unref(f);
      }
    };
    while (av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == a && avcodec_send_packet(dec, pkt) >= 0) receive();
      av_packet_unref(pkt);
    }
    avcodec_send_packet(dec, nullptr);
    receive();
    seconds = (double)samples / dec->sample_rate;
    av_frame_free(&f);
    av_packet_free(&pkt);
  }
  avcodec_free_context(&dec);
  avformat_close_input(&ic);
  return seconds;
}

int count_lines_starting(const std::string &text, const std::string &start) {
  int n = 0;
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    if (text.compare(at, start.size(), start) == 0) n++;
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return n;
}

struct Road {
  const char *target;
  int width, height;
  AVRational rate;
};

class Wmv3VideoCdRoad : public ::testing::TestWithParam<Road> {};

}  // namespace

TEST_P(Wmv3VideoCdRoad, SampleBecomesAValidVideoCd) {
  const Road &k = GetParam();
  TempDir dir;
  RunResult r = convert(sample, {"-target", k.target, "out.mpg"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  // Decoded by the program's adapter: its lines, one per packet.
  EXPECT_EQ(r.out.rfind("WMV3 init\n  VC-1: Initializing with 4 bytes of extradata\n", 0), 0u) << r.out.substr(0, 200);
  EXPECT_EQ(count_lines_starting(r.out, " decoding frame "), 56);
  EXPECT_EQ(r.out.find("failed"), std::string::npos);

  RunResult check =
      run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "check.cue", "-b", "check.bin", "out.mpg"}, "", dir.path);
  EXPECT_EQ(check.status, 0) << check.out << check.err;

  MediaInfo in = probe_media(sample);
  MediaInfo out = probe_media(dir / "out.mpg");
  const StreamInfo *iv = in.find(AVMEDIA_TYPE_VIDEO);
  const StreamInfo *v = out.find(AVMEDIA_TYPE_VIDEO);
  const StreamInfo *a = out.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(iv && v && a);
  EXPECT_EQ(iv->packets, 56);
  EXPECT_EQ(v->width, k.width);
  EXPECT_EQ(v->height, k.height);
  EXPECT_EQ(av_cmp_q(v->rate, k.rate), 0);
  // The sample skips pictures (56 over 5.6 s at 15 fps). Converting the
  // rate repeats a picture by whole output frames and shows the last one
  // for one output frame, so the video ends within an input frame and an
  // output frame of the input's end.
  double in_frame = 1.0 / 15, out_frame = av_q2d(av_inv_q(k.rate));
  EXPECT_NEAR(v->duration, iv->duration, in_frame + out_frame);
  EXPECT_LE(v->duration, iv->duration + out_frame);
  // All the sound, in 1152-sample layer II frames, and as it ends 1.2 s
  // before the pictures, completed with silence to their end.
  const double sound = a->packets * 1152 / 44100.0;
  EXPECT_GE(sound, decoded_audio_seconds(sample));
  EXPECT_NEAR(sound, v->duration, 2 * 1152 / 44100.0);
}

INSTANTIATE_TEST_SUITE_P(Norms, Wmv3VideoCdRoad,
                         ::testing::Values(Road{"ntsc-vcd", 352, 240, {30000, 1001}},
                                           Road{"pal-vcd", 352, 288, {25, 1}}),
                         [](const auto &info) { return std::string(info.param.target[0] == 'n' ? "Ntsc" : "Pal"); });

TEST(Wmv3Mp3Road, SampleSoundThatMpg123Decodes) {
  TempDir dir;
  RunResult r = convert(sample, {"out.mp3"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  MediaInfo out = probe_media(dir / "out.mp3");
  ASSERT_EQ(out.streams.size(), 1u);
  EXPECT_EQ(out.streams[0].codec, AV_CODEC_ID_MP3);
  RunResult dec = run_program({"/usr/bin/mpg123", "-q", "-w", "out.wav", "out.mp3"}, "", dir.path);
  ASSERT_EQ(dec.status, 0) << dec.err;
  std::string wav = read_file(dir / "out.wav");
  ASSERT_GT(wav.size(), 44u);
  int channels = out.streams[0].channels;
  ASSERT_GT(channels, 0);
  double seconds = (wav.size() - 44) / (44100.0 * 2 * channels);
  EXPECT_NEAR(seconds, decoded_audio_seconds(sample), 1152 / 44100.0);
}

// A sample whose sequence header names the advanced profile: the
// adapter refuses it at init and the run says the decoder could not open.
TEST(Wmv3BadHeader, RunReportsTheDecoderCouldNotOpen) {
  TempDir dir;
  std::string data = read_file(sample);
  // The header follows the picture format record that names WMV3.
  AVFormatContext *ic = nullptr;
  ASSERT_GE(avformat_open_input(&ic, sample.c_str(), nullptr, nullptr), 0);
  std::string header((const char *)ic->streams[0]->codecpar->extradata, ic->streams[0]->codecpar->extradata_size);
  avformat_close_input(&ic);
  ASSERT_EQ(header.size(), 4u);
  size_t at = data.find(header, data.find("WMV3"));
  ASSERT_NE(at, std::string::npos);
  data[at] = (char)0xC0;
  std::ofstream(dir / "bad.wmv", std::ios::binary) << data;

  RunResult r = convert(dir / "bad.wmv", {"-target", "ntsc-vcd", "out.mpg"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 1) << "a run whose decoder cannot open has failed";
  EXPECT_FALSE(fs::exists(dir / "out.mpg")) << "the unfinished output is removed";
  EXPECT_NE(r.out.find("vc1DEC_DecoderRequirements() failed\n"), std::string::npos) << r.out;
  // The decoder is named.
  EXPECT_NE(r.err.find("Error while opening codec for input stream #0.0 (the wmv3 decoder): "), std::string::npos)
      << r.err;
}

namespace {

// The sample with its 4-byte sequence header changed by XOR with `flip`,
// and the picture size in its bitmap header set to width x height.
std::string damaged_sample(const uint8_t flip[4], int width, int height) {
  std::string data = read_file(sample);
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, sample.c_str(), nullptr, nullptr) < 0) return "";
  std::string header((const char *)ic->streams[0]->codecpar->extradata, ic->streams[0]->codecpar->extradata_size);
  avformat_close_input(&ic);
  size_t fourcc = data.find("WMV3");
  size_t at = data.find(header, fourcc);
  if (header.size() != 4 || fourcc == std::string::npos || at == std::string::npos) return "";
  for (int i = 0; i < 4; i++) data[at + i] = (char)(data[at + i] ^ flip[i]);
  // The bitmap header's width and height (32-bit little-endian) end four
  // bytes before its compression code.
  for (int i = 0; i < 4; i++) {
    data[fourcc - 12 + i] = (char)(width >> (8 * i));
    data[fourcc - 8 + i] = (char)(height >> (8 * i));
  }
  return data;
}

}  // namespace

// Damage that the decoder opens with but that no picture survives, and a
// header without a picture height: each run fails with a message that
// names what is wrong, and leaves no file.
TEST(Wmv3DamagedHeader, FailsTheRunWithTheReason) {
  struct Case {
    uint8_t flip[4];
    int width, height;
    std::vector<std::string> args;
    const char *message;
  } cases[] = {
      // Range reduction, B-frames and the quantiser mode switched: every
      // picture fails to decode, so the video stream gets nothing.
      {{0x00, 0x0e, 0xc0, 0x80},
       640,
       480,
       {"-target", "pal-vcd", "out.mpg"},
       "Nothing could be encoded for stream #0.0 of output file 'out.mpg'\n"},
      {{0, 0, 0, 0}, 1024, 0, {"-target", "pal-vcd", "out.mpg"}, "Invalid picture size 0x0 of input stream #0.0\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.message);
    TempDir dir;
    std::string data = damaged_sample(k.flip, k.width, k.height);
    ASSERT_FALSE(data.empty());
    std::ofstream(dir / "bad.wmv", std::ios::binary) << data;
    RunResult r = convert(dir / "bad.wmv", k.args, dir.path);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("crop"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.mpg"));
  }
}

// The sample's sound ends before its pictures: a DV frame needs the sound
// of its own time, so the sound is completed with silence and the file
// lasts as long as the pictures, for GStreamer and mediainfo alike.
TEST(Wmv3DvRoad, SoundShorterThanThePicturesIsCompleted) {
  TempDir dir;
  RunResult r = convert(sample, {"-target", "pal-dv", "out.dv"}, dir.path);
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << r.err;
  MediaInfo in = probe_media(sample);
  const StreamInfo *iv = in.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_NE(iv, nullptr);
  const double tolerance = 1.0 / 15 + 1.0 / 25;
  std::string discovered = command_output("gst-discoverer-1.0 '" + dir / "out.dv" + "'");
  size_t at = discovered.find("Duration: ");
  int h = -1, m = -1;
  double s = -1;
  ASSERT_NE(at, std::string::npos) << discovered;
  ASSERT_EQ(sscanf(discovered.c_str() + at, "Duration: %d:%d:%lf", &h, &m, &s), 3) << discovered;
  EXPECT_NEAR(h * 3600 + m * 60 + s, iv->duration, tolerance);
  std::string frames = command_output("mediainfo --Inform='Video;%FrameCount%' '" + dir / "out.dv" + "'");
  EXPECT_NEAR(atof(frames.c_str()) / 25, iv->duration, tolerance);
  std::string sound = command_output("mediainfo --Inform='Audio;%Duration%' '" + dir / "out.dv" + "'");
  EXPECT_NEAR(atof(sound.c_str()) / 1000, atof(frames.c_str()) / 25, 1.0 / 25);
}

// With an output on standard output the adapter's lines go to the error
// stream, so the piped bytes are the MPEG stream alone: the same bytes as
// the file the same run writes, and a Video CD vcdimager accepts.
TEST(Wmv3ToStandardOutput, PipedBytesHoldOnlyTheStream) {
  for (const char *name : {"-", "pipe:1", "/dev/stdout"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    RunResult r = convert(sample, {"-y", "-target", "ntsc-vcd", "out.mpg", "-target", "ntsc-vcd", name}, dir.path);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("WMV3 init"), std::string::npos);
    EXPECT_EQ(r.out.find(" decoding frame "), std::string::npos);
    // Counted anywhere in a line: the status line ends in a carriage
    // return, so a frame line may follow it on the same line.
    int frame_lines = 0;
    for (size_t at = r.err.find(" decoding frame "); at != std::string::npos;
         at = r.err.find(" decoding frame ", at + 1))
      frame_lines++;
    EXPECT_EQ(frame_lines, 56);
    EXPECT_TRUE(r.out == read_file(dir / "out.mpg")) << r.out.size() << " bytes piped";
    std::ofstream(dir / "piped.mpg", std::ios::binary) << r.out;
    RunResult check = run_program(
        {"/usr/bin/vcdimager", "-t", "vcd2", "-c", "check.cue", "-b", "check.bin", "piped.mpg"}, "", dir.path);
    EXPECT_EQ(check.status, 0) << check.out << check.err;
  }
}
