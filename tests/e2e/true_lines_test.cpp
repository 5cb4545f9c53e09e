// Runs whose lines must be true of what the run wrote: a target replaced
// before its output, an aspect beyond what a disc codes, a channel count
// whose layout the encoder's format fixes, an MP4 whose index comes after
// its media read through a pipe. Each file is read back with the media
// libraries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>

#include "convert_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

namespace fs = std::filesystem;

// The stream of a kind in a file, opened with its stream information.
struct OpenedStream {
  AVFormatContext *ic = nullptr;
  AVStream *st = nullptr;
  explicit OpenedStream(const std::string &path, AVMediaType kind) {
    if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return;
    if (avformat_find_stream_info(ic, nullptr) < 0) return;
    const int i = av_find_best_stream(ic, kind, -1, -1, nullptr, 0);
    if (i >= 0) st = ic->streams[i];
  }
  ~OpenedStream() { avformat_close_input(&ic); }
};

// The display aspect the file's pictures are shown at; 0 when it has none.
double display_aspect(const std::string &path) {
  OpenedStream in(path, AVMEDIA_TYPE_VIDEO);
  if (!in.st || in.st->codecpar->height <= 0) return 0;
  const AVCodecParameters *par = in.st->codecpar;
  AVRational sar = par->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  return av_q2d(sar) * par->width / par->height;
}

// The sound as the file's decoder gives it: its channel layout ("3.0") and
// each channel's level (root mean square, full scale 1) by its name ("FR").
struct DecodedSound {
  std::string layout;
  std::map<std::string, double> level;
};

DecodedSound decode_sound(const std::string &path) {
  DecodedSound sound;
  OpenedStream in(path, AVMEDIA_TYPE_AUDIO);
  if (!in.st) return sound;
  const AVCodec *codec = avcodec_find_decoder(in.st->codecpar->codec_id);
  AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  std::vector<double> squares;
  int64_t samples = 0;
  AVChannelLayout layout{};
  if (dec && avcodec_parameters_to_context(dec, in.st->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
    // Planar or interleaved, 16-bit or float: each sample as a value of
    // full scale 1.
    auto take = [&](const AVFrame *f) {
      if (layout.nb_channels == 0) av_channel_layout_copy(&layout, &f->ch_layout);
      const int channels = f->ch_layout.nb_channels;
      const auto format = (AVSampleFormat)f->format;
      const bool planar = av_sample_fmt_is_planar(format);
      squares.resize((size_t)channels);
      for (int c = 0; c < channels; c++)
        for (int n = 0; n < f->nb_samples; n++) {
          const int at = planar ? n : n * channels + c;
          const uint8_t *data = f->extended_data[planar ? c : 0];
          double v = 0;
          switch (av_get_packed_sample_fmt(format)) {
            case AV_SAMPLE_FMT_S16:
              v = ((const int16_t *)data)[at] / 32768.0;
              break;
            case AV_SAMPLE_FMT_S32:
              v = ((const int32_t *)data)[at] / 2147483648.0;
              break;
            case AV_SAMPLE_FMT_FLT:
              v = ((const float *)data)[at];
              break;
            default:
              break;
          }
          squares[(size_t)c] += v * v;
        }
      samples += f->nb_samples;
    };
    for (bool more = true; more;) {
      more = av_read_frame(in.ic, pkt) >= 0;
      if (more && pkt->stream_index != in.st->index) {
        av_packet_unref(pkt);
        continue;
      }
      avcodec_send_packet(dec, more ? pkt : nullptr);
      av_packet_unref(pkt);
      while (avcodec_receive_frame(dec, frame) >= 0) take(frame);
    }
  }
  char name[64] = "";
  if (layout.nb_channels > 0 && av_channel_layout_describe(&layout, name, sizeof name) >= 0) sound.layout = name;
  for (int c = 0; c < layout.nb_channels && samples > 0; c++) {
    char channel[16] = "";
    av_channel_name(channel, sizeof channel, av_channel_layout_channel_from_index(&layout, (unsigned)c));
    sound.level[channel] = std::sqrt(squares[(size_t)c] / (double)samples);
  }
  av_channel_layout_uninit(&layout);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  return sound;
}

// Writes an MP4 of `seconds` of pictures at about 8 Mbit/s whose index
// comes after its media, as an MP4 writer stores it unless told to move
// it: one grainy 352x288 picture, coded on its own (MPEG-4 part 2), stored
// for each of 25 pictures a second. Made when the test runs: 40 MB.
bool write_index_last_mp4(const std::string &path, int seconds) {
  constexpr int WIDTH = 352, HEIGHT = 288, RATE = 25;
  // The coarsest quantiser still leaves about 41 kB of grain per picture.
  constexpr int QUANTISER = 31;
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
  AVFormatContext *out = nullptr;
  if (!codec || avformat_alloc_output_context2(&out, nullptr, "mp4", path.c_str()) < 0) return false;
  AVCodecContext *enc = avcodec_alloc_context3(codec);
  AVFrame *frame = av_frame_alloc();
  AVPacket *pkt = av_packet_alloc();
  AVStream *st = avformat_new_stream(out, nullptr);
  bool ok = false;
  if (enc && frame && pkt && st) {
    enc->width = frame->width = WIDTH;
    enc->height = frame->height = HEIGHT;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    frame->format = AV_PIX_FMT_YUV420P;
    enc->time_base = AVRational{1, RATE};
    enc->flags |= AV_CODEC_FLAG_QSCALE | AV_CODEC_FLAG_GLOBAL_HEADER;
    enc->global_quality = frame->quality = FF_QP2LAMBDA * QUANTISER;
    enc->thread_count = 1;
    uint32_t seed = 12345;
    ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0 &&
         av_frame_get_buffer(frame, 0) >= 0;
    for (int p = 0; ok && p < 3; p++)
      for (int y = 0; y < (p ? HEIGHT / 2 : HEIGHT); y++)
        for (int x = 0; x < (p ? WIDTH / 2 : WIDTH); x++) {
          seed = seed * 1664525u + 1013904223u;
          frame->data[p][y * frame->linesize[p] + x] = (uint8_t)(seed >> 24);
        }
    frame->pts = 0;
    ok = ok && avcodec_send_frame(enc, frame) >= 0 && avcodec_send_frame(enc, nullptr) >= 0 &&
         avcodec_receive_packet(enc, pkt) >= 0 && avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    st->time_base = enc->time_base;
    ok = ok && avformat_write_header(out, nullptr) >= 0;
    for (int i = 0; ok && i < seconds * RATE; i++) {
      AVPacket *copy = av_packet_clone(pkt);
      ok = copy != nullptr;
      if (!ok) break;
      copy->stream_index = 0;
      copy->pts = copy->dts = av_rescale_q(i, enc->time_base, st->time_base);
      copy->duration = av_rescale_q(1, enc->time_base, st->time_base);
      copy->flags |= AV_PKT_FLAG_KEY;
      ok = av_write_frame(out, copy) >= 0;
      av_packet_free(&copy);
    }
    ok = ok && av_write_trailer(out) >= 0;
  }
  if (out->pb) avio_closep(&out->pb);
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  avformat_free_context(out);
  return ok;
}

// Whether the file's first boxes hold its media and not its index.
bool index_comes_last(const std::string &path) {
  constexpr size_t HEAD = 64;
  std::string head(HEAD, '\0');
  std::ifstream in(path, std::ios::binary);
  in.read(head.data(), (std::streamsize)HEAD);
  return head.find("mdat") != std::string::npos && head.find("moov") == std::string::npos;
}

struct Case {
  const char *name;
  std::vector<std::string> args;  // after the program's name; "@name" is a fixture
  // The input is given through a pipe: the file written by write_index_last_mp4.
  bool piped_mp4 = false;
  int status = 0;
  std::vector<std::string> says;   // lines on the error stream (or their beginnings)
  std::vector<std::string> never;  // texts that must not appear there
  // What the run wrote, read back; dir is the run's folder, err its error stream.
  std::function<void(const std::string &dir, const std::string &err)> check;
};

// A file of two channels, 440 Hz left and 660 Hz right (ntsc.flv's sound),
// written with `layout` (count and names): each input channel is in the
// channel of its name, and the others are silent. A third channel that the
// encoder was told is a low-frequency one is read as the right one.
std::function<void(const std::string &, const std::string &)> sound_written_as(std::string file, std::string layout,
                                                                               std::vector<std::string> silent) {
  return [=](const std::string &dir, const std::string &) {
    DecodedSound sound = decode_sound(dir + "/" + file);
    EXPECT_EQ(sound.layout, layout);
    // A tone at a third of full scale has a level of about 0.24.
    constexpr double HEARD = 0.1, QUIET = 0.01;
    EXPECT_GT(sound.level["FL"], HEARD) << "left";
    EXPECT_GT(sound.level["FR"], HEARD) << "right";
    for (const std::string &name : silent) EXPECT_LT(sound.level[name], QUIET) << name;
  };
}

const Case cases[] = {
    // ntsc.flv is 320x240 at 30000/1001: "vcd" alone would be NTSC, but
    // the PAL target that replaces it is what is written.
    {"ReplacedTargetsGuessedNormIsNotNamed",
     {"-i", "@ntsc.flv", "-t", "1", "-target", "vcd", "-target", "pal-vcd", "a.mpg"},
     false,
     0,
     {},
     {"Assuming NTSC"},
     [](const std::string &dir, const std::string &) {
       MediaInfo m = probe_media(dir + "/a.mpg");
       const StreamInfo *v = m.find(AVMEDIA_TYPE_VIDEO);
       ASSERT_NE(v, nullptr);
       EXPECT_EQ(v->width, 352);
       EXPECT_EQ(v->height, 288);
       EXPECT_EQ(av_cmp_q(v->rate, AVRational{25, 1}), 0) << v->rate.num << "/" << v->rate.den;
     }},
    // 256:1 is beyond a pixel shape of 255:1, the most a fraction of terms
    // up to 255 states; the line names 256, and the aspect it names as
    // written is the file's.
    {"AspectBeyondTheDiscNamesTheOneAsked",
     {"-i", "@pal.flv", "-t", "1", "-aspect", "256:1", "-target", "pal-vcd", "a.mpg"},
     false,
     0,
     {"mpeg1video cannot code the display aspect 256: using "},
     {"display aspect 255", "display aspect 257"},
     [](const std::string &dir, const std::string &err) {
       std::smatch m;
       ASSERT_TRUE(std::regex_search(err, m, std::regex("display aspect 256: using ([0-9.]+), the nearest it can")))
           << err;
       EXPECT_NEAR(display_aspect(dir + "/a.mpg"), std::atof(m[1].str().c_str()), 0.005);
     }},
    // Vorbis and FLAC fix the layout of 3 channels as 3.0 and of 4 as quad.
    {"VorbisThreeChannels",
     {"-i", "@ntsc.flv", "-t", "1", "-vn", "-acodec", "libvorbis", "-ac", "3", "a.ogg"},
     false,
     0,
     {},
     {"incorrect channel layout", "instead of"},
     sound_written_as("a.ogg", "3.0", {"FC"})},
    {"VorbisFourChannels",
     {"-i", "@ntsc.flv", "-t", "1", "-vn", "-acodec", "libvorbis", "-ac", "4", "a.ogg"},
     false,
     0,
     {},
     {"incorrect channel layout", "instead of"},
     sound_written_as("a.ogg", "quad", {"BL", "BR"})},
    {"FlacThreeChannels",
     {"-i", "@ntsc.flv", "-t", "1", "-vn", "-acodec", "flac", "-ac", "3", "a.flac"},
     false,
     0,
     {},
     {"Channel layout not supported", "instead of"},
     sound_written_as("a.flac", "3.0", {"FC"})},
    {"FlacFourChannels",
     {"-i", "@ntsc.flv", "-t", "1", "-vn", "-acodec", "flac", "-ac", "4", "a.flac"},
     false,
     0,
     {},
     {"Channel layout not supported", "instead of"},
     sound_written_as("a.flac", "quad", {"BL", "BR"})},
    // A pipe cannot go back to the media once the index is read: the line
    // names that and what to do, and what it says to do works.
    {"Mp4WithItsIndexLastThroughAPipe",
     {"-i", "-", "-target", "pal-vcd", "o.mpg"},
     true,
     1,
     {"pipe:: this file stores its index after its media, and a pipe cannot go back to the media once the index is "
      "read: give the file's name instead of a pipe\n"},
     {"Invalid picture size"},
     [](const std::string &dir, const std::string &) {
       EXPECT_FALSE(fs::exists(dir + "/o.mpg"));
       RunResult named =
           run_program({zantor_exe(), "-i", "big.mp4", "-t", "2", "-target", "pal-vcd", "n.mpg"}, "", dir);
       ASSERT_EQ(named.status, 0) << named.err;
       MediaInfo m = probe_media(dir + "/n.mpg");
       const StreamInfo *v = m.find(AVMEDIA_TYPE_VIDEO);
       ASSERT_NE(v, nullptr);
       EXPECT_EQ(v->width, 352);
       EXPECT_NEAR(v->duration, 2.0, 0.1);
     }},
};

void PrintTo(const Case &k, std::ostream *os) { *os << k.name; }

class TrueLines : public ::testing::TestWithParam<Case> {};

TEST_P(TrueLines, EachLineIsTrueOfWhatTheRunWrote) {
  const Case &k = GetParam();
  TempDir dir("true_lines");
  std::vector<std::string> argv{zantor_exe()};
  if (k.piped_mp4) {
    // 40 s at 8 Mbit/s: far more than a pipe keeps of what it read.
    constexpr int SECONDS = 40;
    const std::string mp4 = dir / "big.mp4";
    ASSERT_TRUE(write_index_last_mp4(mp4, SECONDS));
    ASSERT_TRUE(index_comes_last(mp4));
    ASSERT_GT(fs::file_size(mp4), 32u << 20);
    argv = {"/bin/sh", "-c", "input=$1; shift; cat \"$input\" | \"$0\" \"$@\"", zantor_exe(), mp4};
  }
  for (const std::string &a : k.args) argv.push_back(a[0] == '@' ? fixture(a.substr(1)) : a);
  RunResult r = run_program(argv, "", dir.path);
  EXPECT_EQ(r.status, k.status) << r.err;
  for (const std::string &line : k.says) {
    EXPECT_NE(("\n" + r.err).find("\n" + line), std::string::npos) << "no line \"" << line << "\" in:\n" << r.err;
  }
  for (const std::string &text : k.never) EXPECT_EQ(r.err.find(text), std::string::npos) << r.err;
  if (k.check) k.check(dir.path, r.err);
}

INSTANTIATE_TEST_SUITE_P(Runs, TrueLines, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

}  // namespace
