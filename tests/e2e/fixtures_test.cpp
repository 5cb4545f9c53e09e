// Checks the test media that tools/gen_fixtures writes, by reading every file
// back with the media libraries: streams, codecs, sizes, rates, durations,
// decodability, and that the damaged variants are damaged as intended.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path fixtures = ZANTOR_FIXTURES;

struct InputClose {
  void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct CodecContextFree {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct StreamReport {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  AVRational shape = {0, 1};  // the pixel shape the file states (0/1: none)
  double frame_rate = 0;
  int sample_rate = 0, channels = 0;
  int64_t packets = 0;
  double first = 1e9, end = -1e9;      // seconds: earliest start, latest end of a packet
  int decoded = 0;                     // frames out of the decoder
  int decode_errors = 0;               // packets or frames the decoder refused
  std::vector<uint32_t> picture_sums;  // per decoded picture: a checksum of its luma plane
  double audio_energy = 0;             // mean square of the decoded samples, full scale 1
  int64_t audio_samples = 0;
  int audio_frame = 0;  // the largest number of samples in one decoded frame

  double span() const { return end - first; }
};

struct MediaReport {
  int open_error = 0;  // 0: opened and stream info found
  std::string format;
  double duration = 0;  // the container's duration, seconds
  int read_end = 0;     // what av_read_frame returned at the end
  std::vector<StreamReport> streams;

  const StreamReport *find(AVMediaType type) const {
    for (const StreamReport &s : streams)
      if (s.type == type) return &s;
    return nullptr;
  }
};

double sample_value(const AVFrame *f, int ch, int i) {
  const int channels = f->ch_layout.nb_channels;
  switch (f->format) {
    case AV_SAMPLE_FMT_S16:
      return reinterpret_cast<const int16_t *>(f->data[0])[i * channels + ch] / 32768.0;
    case AV_SAMPLE_FMT_S16P:
      return reinterpret_cast<const int16_t *>(f->data[ch])[i] / 32768.0;
    case AV_SAMPLE_FMT_S32P:
      return reinterpret_cast<const int32_t *>(f->data[ch])[i] / 2147483648.0;
    case AV_SAMPLE_FMT_FLT:
      return reinterpret_cast<const float *>(f->data[0])[i * channels + ch];
    case AV_SAMPLE_FMT_FLTP:
      return reinterpret_cast<const float *>(f->data[ch])[i];
    default:
      ADD_FAILURE() << "sample format " << f->format << " not handled by the test";
      return 0;
  }
}

void take_frame(StreamReport &s, const AVFrame *f) {
  ++s.decoded;
  if (s.type == AVMEDIA_TYPE_VIDEO) {
    uint32_t sum = 0;
    for (int y = 0; y < f->height; ++y)
      for (int x = 0; x < f->width; ++x) sum = sum * 31 + f->data[0][size_t(y) * f->linesize[0] + x];
    s.picture_sums.push_back(sum);
  } else {
    double energy = 0;
    for (int i = 0; i < f->nb_samples; ++i)
      for (int ch = 0; ch < f->ch_layout.nb_channels; ++ch) {
        const double v = sample_value(f, ch, i);
        energy += v * v;
      }
    const int64_t values = int64_t(f->nb_samples) * f->ch_layout.nb_channels;
    const int64_t before = s.audio_samples * f->ch_layout.nb_channels;
    if (values > 0) s.audio_energy = (s.audio_energy * double(before) + energy) / double(before + values);
    s.audio_samples += f->nb_samples;
    s.audio_frame = std::max(s.audio_frame, f->nb_samples);
  }
}

// Sends one packet (or the end of the stream) and takes every frame out.
void decode(StreamReport &s, AVCodecContext *dec, const AVPacket *pkt, AVFrame *frame) {
  if (avcodec_send_packet(dec, pkt) < 0) ++s.decode_errors;
  for (;;) {
    const int err = avcodec_receive_frame(dec, frame);
    if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) break;
    if (err < 0) {
      ++s.decode_errors;
      break;
    }
    take_frame(s, frame);
    av_frame_unref(frame);
  }
}

// Opens the file, reads every packet and, when asked, decodes them all.
MediaReport read_media(const fs::path &path, bool decode_all) {
  MediaReport r;
  AVFormatContext *raw = nullptr;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file", 0);
  r.open_error = avformat_open_input(&raw, path.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (r.open_error < 0) return r;
  InputPtr in(raw);
  r.format = raw->iformat->name;
  if ((r.open_error = avformat_find_stream_info(raw, nullptr)) < 0) return r;
  r.open_error = 0;
  if (raw->duration != AV_NOPTS_VALUE) r.duration = double(raw->duration) / AV_TIME_BASE;

  std::vector<CodecContextPtr> decoders(raw->nb_streams);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream *st = raw->streams[i];
    StreamReport s;
    s.type = st->codecpar->codec_type;
    s.codec = st->codecpar->codec_id;
    s.width = st->codecpar->width;
    s.height = st->codecpar->height;
    s.shape = st->codecpar->sample_aspect_ratio;
    s.frame_rate = av_q2d(st->avg_frame_rate);
    s.sample_rate = st->codecpar->sample_rate;
    s.channels = st->codecpar->ch_layout.nb_channels;
    r.streams.push_back(s);
    if (!decode_all) continue;
    const AVCodec *codec = avcodec_find_decoder(s.codec);
    decoders[i].reset(avcodec_alloc_context3(codec));
    if (!codec || !decoders[i] || avcodec_parameters_to_context(decoders[i].get(), st->codecpar) < 0 ||
        avcodec_open2(decoders[i].get(), codec, nullptr) < 0) {
      ADD_FAILURE() << path << ": no decoder for stream " << i;
      decoders[i].reset();
    }
  }

  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  while ((r.read_end = av_read_frame(raw, pkt.get())) >= 0) {
    const AVStream *st = raw->streams[pkt->stream_index];
    StreamReport &s = r.streams[pkt->stream_index];
    ++s.packets;
    if (pkt->pts != AV_NOPTS_VALUE) {
      const double start = double(pkt->pts) * av_q2d(st->time_base);
      s.first = std::min(s.first, start);
      s.end = std::max(s.end, start + double(pkt->duration) * av_q2d(st->time_base));
    }
    if (decoders[pkt->stream_index]) decode(s, decoders[pkt->stream_index].get(), pkt.get(), frame.get());
    av_packet_unref(pkt.get());
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i)
    if (decoders[i]) decode(r.streams[i], decoders[i].get(), nullptr, frame.get());
  return r;
}

std::vector<char> file_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct VideoExpect {
  AVCodecID codec;        // AV_CODEC_ID_NONE: no video stream
  AVCodecID other_codec;  // a second acceptable codec (an encoder that may be missing)
  int width, height;
  double rate;
};
struct AudioExpect {
  AVCodecID codec;
  AVCodecID other_codec;
  int sample_rate, channels;
};
struct MediaExpect {
  const char *name;
  const char *format;  // the demuxer's name
  VideoExpect video;
  AudioExpect audio;
  double seconds;
};

constexpr VideoExpect no_video{AV_CODEC_ID_NONE, AV_CODEC_ID_NONE, 0, 0, 0};
constexpr AudioExpect no_audio{AV_CODEC_ID_NONE, AV_CODEC_ID_NONE, 0, 0};
constexpr VideoExpect ntsc_video{AV_CODEC_ID_FLV1, AV_CODEC_ID_NONE, 320, 240, 30000.0 / 1001};
constexpr VideoExpect pal_video{AV_CODEC_ID_FLV1, AV_CODEC_ID_NONE, 352, 288, 25};
constexpr AudioExpect ntsc_audio{AV_CODEC_ID_MP3, AV_CODEC_ID_NONE, 44100, 2};
constexpr AudioExpect pal_audio{AV_CODEC_ID_MP3, AV_CODEC_ID_NONE, 22050, 1};

const MediaExpect good_media[] = {
    {"ntsc.flv", "flv", ntsc_video, ntsc_audio, 3},
    {"pal.flv", "flv", pal_video, pal_audio, 3},
    {"adpcm.flv", "flv", ntsc_video, {AV_CODEC_ID_ADPCM_SWF, AV_CODEC_ID_NONE, 22050, 1}, 2},
    {"audio_only.flv", "flv", no_video, ntsc_audio, 2},
    {"video_only.flv", "flv", ntsc_video, no_audio, 2},
    {"other.avi",
     "avi",
     {AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 320, 240, 25},
     {AV_CODEC_ID_MP3, AV_CODEC_ID_PCM_S16LE, 44100, 2},
     2},
    {"other.mkv",
     "matroska,webm",
     {AV_CODEC_ID_H264, AV_CODEC_ID_MPEG4, 320, 240, 25},
     {AV_CODEC_ID_AAC, AV_CODEC_ID_MP2, 44100, 2},
     2},
    {"surround.mkv",
     "matroska,webm",
     {AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 320, 240, 25},
     {AV_CODEC_ID_AAC, AV_CODEC_ID_NONE, 48000, 6},
     3},
    // A wide picture with mono sound, as many Flash videos are.
    {"mono.flv", "flv", {AV_CODEC_ID_FLV1, AV_CODEC_ID_NONE, 384, 216, 30000.0 / 1001}, pal_audio, 3},
    {"unstated.mp4",
     "mov,mp4,m4a,3gp,3g2,mj2",
     {AV_CODEC_ID_H264, AV_CODEC_ID_NONE, 560, 320, 25},
     {AV_CODEC_ID_AAC, AV_CODEC_ID_MP2, 44100, 2},
     2},
    {"unstated.webm",
     "matroska,webm",
     {AV_CODEC_ID_VP8, AV_CODEC_ID_NONE, 560, 320, 25},
     {AV_CODEC_ID_OPUS, AV_CODEC_ID_NONE, 48000, 2},
     2},
    {"shaped.avi",
     "avi",
     {AV_CODEC_ID_MPEG4, AV_CODEC_ID_NONE, 352, 288, 25},
     {AV_CODEC_ID_MP3, AV_CODEC_ID_PCM_S16LE, 44100, 2},
     2},
    // Cinepak at 15 fps counted in microseconds (66667/1000000), PCM sound.
    {"cinepak.avi",
     "avi",
     {AV_CODEC_ID_CINEPAK, AV_CODEC_ID_NONE, 160, 120, 1000000.0 / 66667},
     {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_NONE, 22050, 1},
     2},
    // Phone sound.
    {"phone.wav", "wav", no_video, {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_NONE, 8000, 1}, 2},
    // A camera's minute: MJPEG at 30 fps, mono PCM at 48 kHz.
    {"camera_60s.mkv",
     "matroska,webm",
     {AV_CODEC_ID_MJPEG, AV_CODEC_ID_NONE, 160, 120, 30},
     {AV_CODEC_ID_PCM_S16LE, AV_CODEC_ID_NONE, 48000, 1},
     60},
    {"name with blanks.flv", "flv", pal_video, pal_audio, 3},
    {"\xc3\xbcn\xc3\xaf"
     "c\xc3\xb8"
     "d\xc3\xa9 'quoted'.flv",
     "flv", pal_video, pal_audio, 3},
    {"long.flv", "flv", ntsc_video, ntsc_audio, 60},  // only after gen_fixtures --bench
};

void PrintTo(const MediaExpect &e, std::ostream *os) { *os << e.name; }

class GoodMedia : public testing::TestWithParam<MediaExpect> {};

TEST_P(GoodMedia, HasTheStreamsAndLengthItIsMadeFor) {
  const MediaExpect &e = GetParam();
  const fs::path path = fixtures / e.name;
  if (std::string(e.name) == "long.flv" && !fs::exists(path))
    GTEST_SKIP() << "long.flv is written for the benchmarks only";
  const MediaReport r = read_media(path, true);
  ASSERT_EQ(r.open_error, 0) << path;
  EXPECT_EQ(r.format, e.format);
  EXPECT_EQ(r.read_end, AVERROR_EOF);
  const size_t wanted = (e.video.codec != AV_CODEC_ID_NONE) + (e.audio.codec != AV_CODEC_ID_NONE);
  ASSERT_EQ(r.streams.size(), wanted);

  // "Within a frame": one video frame, or for audio-only files one 30th of a second.
  const double frame = e.video.rate > 0 ? 1 / e.video.rate : 1 / 30.0;
  if (const StreamReport *v = r.find(AVMEDIA_TYPE_VIDEO)) {
    ASSERT_NE(e.video.codec, AV_CODEC_ID_NONE);
    EXPECT_TRUE(v->codec == e.video.codec || v->codec == e.video.other_codec) << avcodec_get_name(v->codec);
    EXPECT_EQ(v->width, e.video.width);
    EXPECT_EQ(v->height, e.video.height);
    EXPECT_NEAR(v->frame_rate, e.video.rate, 0.01);
    const int64_t frames = int64_t(std::ceil(e.seconds * e.video.rate - 1e-9));
    EXPECT_EQ(v->packets, frames);
    EXPECT_EQ(v->decoded, frames);
    EXPECT_EQ(v->decode_errors, 0);
    EXPECT_NEAR(v->first, 0, frame);
    EXPECT_NEAR(v->span(), e.seconds, frame);
    // The picture moves: no two pictures a second apart are alike.
    const size_t step = size_t(std::lround(e.video.rate));
    for (size_t i = 0; i + step < v->picture_sums.size(); i += step)
      EXPECT_NE(v->picture_sums[i], v->picture_sums[i + step]) << "picture " << i;
  } else {
    EXPECT_EQ(e.video.codec, AV_CODEC_ID_NONE) << "no video stream";
  }
  if (const StreamReport *a = r.find(AVMEDIA_TYPE_AUDIO)) {
    ASSERT_NE(e.audio.codec, AV_CODEC_ID_NONE);
    EXPECT_TRUE(a->codec == e.audio.codec || a->codec == e.audio.other_codec) << avcodec_get_name(a->codec);
    EXPECT_EQ(a->sample_rate, e.audio.sample_rate);
    EXPECT_EQ(a->channels, e.audio.channels);
    EXPECT_EQ(a->decode_errors, 0);
    // Audio lasts the duration within a frame, or within one packet for a
    // codec with long packets (ADPCM packets hold 4096 samples).
    const double packet = double(a->audio_frame) / a->sample_rate;
    EXPECT_NEAR(a->first, 0, frame);
    EXPECT_NEAR(double(a->audio_samples) / a->sample_rate, e.seconds, std::max(frame, packet));
    // A tone at about a third of full scale, not silence.
    EXPECT_GT(a->audio_energy, 0.01);
    EXPECT_NEAR(r.duration, e.seconds, std::max(frame, packet)) << "the container's duration";
  } else {
    EXPECT_EQ(e.audio.codec, AV_CODEC_ID_NONE) << "no audio stream";
    EXPECT_NEAR(r.duration, e.seconds, frame) << "the container's duration";
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GoodMedia, testing::ValuesIn(good_media),
                         [](const testing::TestParamInfo<MediaExpect> &info) {
                           std::string name;
                           for (const char *c = info.param.name; *c; ++c)
                             name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return name;
                         });

// The pixel shape each file states, as the media libraries read it: most
// web videos state none, which players show with square pixels.
TEST(Fixtures, PixelShapesStatedOrNot) {
  const struct {
    const char *name;
    AVRational shape;
  } cases[] = {{"ntsc.flv", {0, 1}}, {"unstated.mp4", {0, 1}}, {"unstated.webm", {0, 1}}, {"shaped.avi", {16, 11}}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const MediaReport r = read_media(fixtures / k.name, false);
    const StreamReport *v = r.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->shape.num * k.shape.den, k.shape.num * v->shape.den) << v->shape.num << ":" << v->shape.den;
    EXPECT_EQ(v->shape.num == 0, k.shape.num == 0);
  }
}

TEST(Fixtures, OddlyNamedFilesAreCopiesOfPal) {
  const std::vector<char> pal = file_bytes(fixtures / "pal.flv");
  ASSERT_FALSE(pal.empty());
  EXPECT_EQ(file_bytes(fixtures / "name with blanks.flv"), pal);
  EXPECT_EQ(file_bytes(fixtures / "\xc3\xbcn\xc3\xaf"
                                  "c\xc3\xb8"
                                  "d\xc3\xa9 'quoted'.flv"),
            pal);
}

TEST(Fixtures, TruncatedIsTheStartOfNtscAndEndsEarly) {
  const std::vector<char> whole = file_bytes(fixtures / "ntsc.flv");
  const std::vector<char> cut = file_bytes(fixtures / "truncated.flv");
  ASSERT_FALSE(whole.empty());
  EXPECT_NEAR(double(cut.size()) / double(whole.size()), 0.6, 0.01);
  ASSERT_LE(cut.size(), whole.size());
  EXPECT_TRUE(std::equal(cut.begin(), cut.end(), whole.begin()));

  const MediaReport full = read_media(fixtures / "ntsc.flv", false);
  const MediaReport r = read_media(fixtures / "truncated.flv", false);
  ASSERT_EQ(r.open_error, 0);
  ASSERT_EQ(r.streams.size(), 2u);
  const StreamReport *v = r.find(AVMEDIA_TYPE_VIDEO);
  const StreamReport *fv = full.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(v && fv);
  // Roughly the first 60% of the pictures, and reading stops without error
  // other than the end of the file.
  EXPECT_GT(v->packets, fv->packets / 3);
  EXPECT_LT(v->packets, fv->packets * 4 / 5);
  EXPECT_LT(v->end, 3 * 0.8);
  EXPECT_EQ(r.read_end, AVERROR_EOF);
}

TEST(Fixtures, CorruptDemuxesToTheEndButSomePacketsFailToDecode) {
  const std::vector<char> whole = file_bytes(fixtures / "ntsc.flv");
  const std::vector<char> bad = file_bytes(fixtures / "corrupt.flv");
  ASSERT_EQ(bad.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.begin() + 13, bad.begin())) << "FLV header kept";
  EXPECT_NE(bad, whole);

  const MediaReport full = read_media(fixtures / "ntsc.flv", true);
  const MediaReport r = read_media(fixtures / "corrupt.flv", true);
  ASSERT_EQ(r.open_error, 0);
  EXPECT_EQ(r.read_end, AVERROR_EOF);
  const StreamReport *v = r.find(AVMEDIA_TYPE_VIDEO);
  const StreamReport *a = r.find(AVMEDIA_TYPE_AUDIO);
  const StreamReport *fv = full.find(AVMEDIA_TYPE_VIDEO);
  ASSERT_TRUE(v && a && fv);
  // Tags are intact, so every video packet is still there and in place...
  EXPECT_EQ(v->packets, fv->packets);
  EXPECT_NEAR(v->span(), fv->span(), 1e-9);
  // ...but a few cannot be decoded, while the rest still can.
  EXPECT_GE(v->decode_errors, 1);
  EXPECT_LE(v->decode_errors, 3);
  EXPECT_GE(v->decoded, fv->decoded - 3);
  EXPECT_GT(a->audio_samples, 0);
}

// The same file as ntsc.flv but for one audio time stamp, 100 ms earlier
// than it should be and earlier than the one before it.
TEST(Fixtures, BackwardsHasOneAudioTimeStampThatGoesBack) {
  const std::vector<char> whole = file_bytes(fixtures / "ntsc.flv");
  const std::vector<char> odd = file_bytes(fixtures / "backwards.flv");
  ASSERT_EQ(odd.size(), whole.size());
  size_t differ = 0;
  for (size_t i = 0; i < whole.size(); i++) differ += whole[i] != odd[i];
  EXPECT_GE(differ, 1u);
  EXPECT_LE(differ, 4u);

  AVFormatContext *raw = nullptr;
  ASSERT_GE(avformat_open_input(&raw, (fixtures / "backwards.flv").c_str(), nullptr, nullptr), 0);
  InputPtr in(raw);
  ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
  PacketPtr pkt(av_packet_alloc());
  std::vector<int64_t> last(raw->nb_streams, AV_NOPTS_VALUE);
  int back[2] = {0, 0};
  while (av_read_frame(raw, pkt.get()) >= 0) {
    const int s = pkt->stream_index;
    if (last[s] != AV_NOPTS_VALUE && pkt->dts <= last[s]) {
      ++back[raw->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO];
      // One 26 ms frame on from the last one, then 100 ms back.
      EXPECT_NEAR(last[s] - pkt->dts, 100 - 26, 1);
    }
    last[s] = pkt->dts;
    av_packet_unref(pkt.get());
  }
  EXPECT_EQ(back[1], 1) << "audio";
  EXPECT_EQ(back[0], 0) << "video";
}

// ntsc.flv's packets, each with its time, in another order: each sound
// packet after the pictures of the following second, as muxers that
// interleave in large chunks store them.
TEST(Fixtures, SoundStoredLateIsNtscWithItsSoundASecondLater) {
  struct Packet {
    bool audio;
    int64_t dts;  // milliseconds
    int size;
    bool operator<(const Packet &o) const { return std::tie(audio, dts, size) < std::tie(o.audio, o.dts, o.size); }
    bool operator==(const Packet &o) const { return audio == o.audio && dts == o.dts && size == o.size; }
  };
  auto packets = [](const fs::path &path) {
    std::vector<Packet> list;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return list;
    InputPtr in(raw);
    PacketPtr pkt(av_packet_alloc());
    while (av_read_frame(raw, pkt.get()) >= 0) {
      list.push_back(
          {raw->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO, pkt->dts, pkt->size});
      av_packet_unref(pkt.get());
    }
    return list;
  };
  std::vector<Packet> whole = packets(fixtures / "ntsc.flv");
  std::vector<Packet> late = packets(fixtures / "sound_stored_late.flv");
  ASSERT_GT(whole.size(), 100u);
  // When a picture of 1 s or later is read, the last sound read is a
  // second older.
  int64_t sound = -1;
  for (const Packet &p : late) {
    if (p.audio) sound = p.dts;
    if (!p.audio && p.dts >= 1000) {
      EXPECT_NEAR(sound, p.dts - 1000, 30) << p.dts;
    }
  }
  std::sort(whole.begin(), whole.end());
  std::sort(late.begin(), late.end());
  EXPECT_TRUE(whole == late);
}

// The recordings with imperfect times: hole.flv has one jump of 1.1 s in
// both streams' times after 1.5 s; late_sound.mkv's sound starts 0.5 s
// after its first picture, slightly_late_sound.mkv's 60 ms after it;
// jump_both.mkv's times jump by three hours after 1.5 s in both streams,
// jump_video.mkv's in the pictures only; absurd_time.mkv's pictures start
// at 9.2e9 s, its sound at 0. The recordings with a stretch missing: the
// sound or the pictures start 70 s (or 16 s, the first picture's packet
// first in the file) late, the sound lacks 30 s or 75 s from 4.5 s on, the
// pictures 30 s (or 12.5 s in a file of ten pictures a second, whose last
// picture before the hole is at 4.4 s), both streams 30 s; the sound ends
// 65.5 s before the pictures; picture_jump_11_after_sound.flv's pictures jump 11 s after 1.44 s (its
// sound goes on to 3 s). Each stream's
// first time and its jumps (a step between packets more than 0.2 s longer
// than the stream's usual one), in seconds.
TEST(Fixtures, TimedFilesHaveTheirHolesAndLateStart) {
  struct Case {
    const char *name;
    double first[2];        // video, audio
    double jump_at;         // where the streams jump; 0: no jump
    double hole;            // by how much more than a packet's own length
    bool jumps[2];          // which streams jump (video, audio)
    double packet = 0.04;   // the longest packet's own length
    double within = 0.001;  // how near the first times are
  } cases[] = {{"hole.flv", {0, 0}, 1.5, 1.1, {true, true}},
               {"late_sound.mkv", {0, 0.5}, 0, 0, {}},
               {"slightly_late_sound.mkv", {0, 0.06}, 0, 0, {}},
               {"jump_both.mkv", {0, 0}, 1.5, 10800, {true, true}},
               {"jump_video.mkv", {0, 0}, 1.5, 10800, {true, false}},
               {"absurd_time.mkv", {9.2e9, 0}, 0, 0, {}},
               {"late_sound_70.mkv", {0, 70}, 0, 0, {}, 0.06, 0.06},
               {"late_picture_70.flv", {70, 0}, 0, 0, {}, 0.06, 0.06},
               {"late_picture_16.mkv", {16, 0}, 0, 0, {}, 0.06, 0.06},
               {"sound_hole_30.mkv", {0, 0}, 4.5, 30, {false, true}, 0.06, 0.06},
               {"sound_hole_75.mkv", {0, 0}, 4.5, 75, {false, true}, 0.06, 0.06},
               {"picture_hole_30.flv", {0, 0}, 4.5, 30, {true, false}, 0.06, 0.06},
               {"picture_hole_10fps.flv", {0, 0}, 4.4, 12.5, {true, false}, 0.1, 0.06},
               {"cut_both_30.mkv", {0, 0}, 4.5, 30, {true, true}, 0.06, 0.06},
               {"late_picture_70.mkv", {70, 0}, 0, 0, {}, 0.06, 0.06},
               {"sound_ends_65.mkv", {0, 0}, 0, 0, {}, 0.06, 0.06},
               {"late_picture_12.mkv", {12, 0}, 0, 0, {}, 0.06, 0.06},
               {"late_picture_12.mp4", {12, 0}, 0, 0, {}, 0.06, 0.06},
               {"sound_first_20.mkv", {0, 20}, 0, 0, {}, 0.06, 0.06},
               {"late_picture_170.mkv", {170, 0}, 0, 0, {}, 0.06, 0.06},
               {"picture_jump_11_after_sound.flv", {0, 0}, 1.44, 11, {true, false}, 0.06, 0.001}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    AVFormatContext *raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, (fixtures / k.name).c_str(), nullptr, nullptr), 0);
    InputPtr in(raw);
    ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
    ASSERT_EQ(raw->nb_streams, 2u);
    PacketPtr pkt(av_packet_alloc());
    std::vector<double> first(2, NAN), last(2, NAN);
    std::vector<std::vector<std::pair<double, double>>> jumps(2);  // (from, step)
    while (av_read_frame(raw, pkt.get()) >= 0) {
      AVStream *st = raw->streams[pkt->stream_index];
      const int audio = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
      const double t = pkt->pts * av_q2d(st->time_base);
      if (std::isnan(first[audio])) first[audio] = t;
      if (!std::isnan(last[audio]) && t - last[audio] > 0.2 + 0.04)
        jumps[audio].emplace_back(last[audio], t - last[audio]);
      last[audio] = t;
      av_packet_unref(pkt.get());
    }
    for (int audio = 0; audio < 2; audio++) {
      SCOPED_TRACE(audio ? "audio" : "video");
      // (Matroska keeps milliseconds; 9.2e9 s comes back within a few.)
      EXPECT_NEAR(first[audio], k.first[audio], k.first[audio] > 1e6 ? 0.01 : k.within);
      if (!k.jumps[audio]) {
        EXPECT_TRUE(jumps[audio].empty());
        continue;
      }
      ASSERT_EQ(jumps[audio].size(), 1u);
      EXPECT_NEAR(jumps[audio][0].first, k.jump_at, k.packet);
      // The step holds the hole and one packet's own length.
      EXPECT_GE(jumps[audio][0].second, k.hole);
      EXPECT_LE(jumps[audio][0].second, k.hole + k.packet + 0.005);
    }
  }
}

// Each packet's time in seconds and its stream's kind, in the order the
// file stores them.
struct Stored {
  bool audio;
  double time;
  int size;
};
std::vector<Stored> stored_packets(const fs::path &path) {
  std::vector<Stored> list;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return list;
  InputPtr in(raw);
  PacketPtr pkt(av_packet_alloc());
  while (av_read_frame(raw, pkt.get()) >= 0) {
    const AVStream *st = raw->streams[pkt->stream_index];
    list.push_back({st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO, pkt->dts * av_q2d(st->time_base), pkt->size});
    av_packet_unref(pkt.get());
  }
  return list;
}

// The sound stored 6, 12 and 40 s behind the pictures of its time, the
// pictures 120 s behind the sound: each stream's times go on as recorded
// (from 0, never back), and when a packet of the leading stream at time t
// is read, the last one read of the other is at t less the lag (within a
// sound packet, 52 ms), none before.
TEST(Fixtures, StreamsStoredBehindByTheirLag) {
  const struct {
    const char *name;
    bool audio_behind;
    double lag, seconds;
  } cases[] = {{"sound_behind_6.mkv", true, 6, 20},
               {"sound_behind_12.mkv", true, 12, 24},
               {"sound_behind_40.mkv", true, 40, 50},
               {"pictures_behind_120.mkv", false, 120, 126},
               {"sound_behind_160.mkv", true, 160, 170}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<Stored> packets = stored_packets(fixtures / k.name);
    ASSERT_GT(packets.size(), 100u);
    double last[2] = {-1, -1};  // video, audio
    int checked = 0;
    for (const Stored &p : packets) {
      ASSERT_GE(p.time, last[p.audio]) << (p.audio ? "sound" : "pictures") << " go back";
      if (last[p.audio] < 0) {
        EXPECT_NEAR(p.time, 0, 0.001);
      }
      last[p.audio] = p.time;
      if (p.audio == k.audio_behind) continue;
      const double behind = last[k.audio_behind];
      if (p.time < k.lag - 0.1) {
        EXPECT_LT(behind, 0) << p.time;
      } else if (p.time > k.lag + 0.1) {
        EXPECT_NEAR(behind, p.time - k.lag, 0.06) << p.time;
        checked++;
      }
    }
    EXPECT_GT(checked, 100);
    EXPECT_NEAR(last[0], k.seconds - 0.04, 0.001);
    EXPECT_NEAR(last[1], k.seconds, 0.06);
  }
}

// The MPEG-TS files' pictures start 12 s and 60 s after their sound (the
// file's times from 1.4 s); the FLV whose sound starts 20 s in says in its
// header that it has sound and stores 7.5 MB of pictures before it, more
// than the library's first look reads (5 MB): that look ends with the
// pictures alone, the sound stream is made when its first packet is read.
TEST(Fixtures, LateStreamsOfTheReaderFiles) {
  for (const auto &[name, late] : {std::pair{"late_picture_12.ts", 12.0}, std::pair{"late_picture_60.ts", 60.0}}) {
    SCOPED_TRACE(name);
    const std::vector<Stored> packets = stored_packets(fixtures / name);
    double first[2] = {NAN, NAN};
    for (const Stored &p : packets)
      if (std::isnan(first[p.audio])) first[p.audio] = p.time;
    EXPECT_NEAR(first[0] - first[1], late, 0.05);
  }
  const std::vector<char> flv = file_bytes(fixtures / "late_sound_20_3mbit.flv");
  ASSERT_GT(flv.size(), 13u);
  EXPECT_EQ(flv[4] & 0x05, 0x05) << "the header names pictures and sound";
  int64_t before_sound = 0;
  double first_sound = NAN;
  for (const Stored &p : stored_packets(fixtures / "late_sound_20_3mbit.flv")) {
    if (p.audio) {
      first_sound = p.time;
      break;
    }
    before_sound += p.size;
  }
  EXPECT_GT(before_sound, 7000000);
  EXPECT_NEAR(first_sound, 20, 0.06);
  AVFormatContext *raw = nullptr;
  ASSERT_GE(avformat_open_input(&raw, (fixtures / "late_sound_20_3mbit.flv").c_str(), nullptr, nullptr), 0);
  InputPtr in(raw);
  ASSERT_GE(avformat_find_stream_info(raw, nullptr), 0);
  EXPECT_EQ(raw->nb_streams, 1u);
}

// The FLVs of streams beyond the reader's span: each header names
// pictures and sound; late_sound_160.flv's sound begins 160 s in, after
// its pictures from 0, late_picture_170.flv's pictures 170 s in, after
// its sound from 0; both last to their end (170 s, 176 s).
TEST(Fixtures, FlvStreamsBeyondTheReadersSpan) {
  const struct {
    const char *name;
    double first[2];  // pictures, sound
    double seconds;
  } cases[] = {{"late_sound_160.flv", {0, 160}, 170}, {"late_picture_170.flv", {170, 0}, 176}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<char> flv = file_bytes(fixtures / k.name);
    ASSERT_GT(flv.size(), 13u);
    EXPECT_EQ(flv[4] & 0x05, 0x05) << "the header names pictures and sound";
    double first[2] = {NAN, NAN}, last[2] = {NAN, NAN};
    for (const Stored &p : stored_packets(fixtures / k.name)) {
      if (std::isnan(first[p.audio])) first[p.audio] = p.time;
      last[p.audio] = p.time;
    }
    for (int audio = 0; audio < 2; audio++) {
      EXPECT_NEAR(first[audio], k.first[audio], 0.06) << audio;
      EXPECT_NEAR(last[audio], k.seconds, 0.1) << audio;
    }
  }
}

// sound_first_20.mkv stores every sound packet before the first picture's;
// late_picture_12.mkv states no frame rate in its header.
TEST(Fixtures, SoundFirstAndUnstatedRate) {
  AVFormatContext *raw = nullptr;
  ASSERT_GE(avformat_open_input(&raw, (fixtures / "sound_first_20.mkv").c_str(), nullptr, nullptr), 0);
  InputPtr in(raw);
  PacketPtr pkt(av_packet_alloc());
  int sound = 0, pictures = 0, sound_after_pictures = 0;
  while (av_read_frame(raw, pkt.get()) >= 0) {
    const bool audio = raw->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    sound += audio;
    pictures += !audio;
    sound_after_pictures += audio && pictures > 0;
    av_packet_unref(pkt.get());
  }
  EXPECT_GT(sound, 100);
  EXPECT_EQ(pictures, 750);
  EXPECT_EQ(sound_after_pictures, 0);
  raw = nullptr;
  ASSERT_GE(avformat_open_input(&raw, (fixtures / "late_picture_12.mkv").c_str(), nullptr, nullptr), 0);
  InputPtr unstated(raw);
  ASSERT_EQ(raw->streams[0]->codecpar->codec_type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(raw->streams[0]->avg_frame_rate.num, 0);
}

// A video stream in the header, MPEG-4 320x240, without one packet; the
// sound is whole.
TEST(Fixtures, NoPictureHasAVideoStreamWithoutPackets) {
  const MediaReport r = read_media(fixtures / "no_picture.mkv", false);
  ASSERT_EQ(r.open_error, 0);
  EXPECT_EQ(r.read_end, AVERROR_EOF);
  const StreamReport *v = r.find(AVMEDIA_TYPE_VIDEO);
  const StreamReport *a = r.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(v && a);
  EXPECT_EQ(v->codec, AV_CODEC_ID_MPEG4);
  EXPECT_EQ(v->width, 320);
  EXPECT_EQ(v->height, 240);
  EXPECT_EQ(v->packets, 0);
  EXPECT_GT(a->packets, 0);
  EXPECT_NEAR(a->span(), 2, 0.05);
}

// Sound files with cover art: 20 s of sound, and one picture (96x96, PNG
// in the MP3 and the FLAC, JPEG in the M4A) stored once as the attached
// picture.
TEST(Fixtures, CoverArtIsOneAttachedPicture) {
  const struct {
    const char *name;
    AVCodecID sound, picture;
  } covers[] = {{"cover_art.mp3", AV_CODEC_ID_MP3, AV_CODEC_ID_PNG},
                {"cover_art.m4a", AV_CODEC_ID_AAC, AV_CODEC_ID_MJPEG},
                {"cover_art.flac", AV_CODEC_ID_FLAC, AV_CODEC_ID_PNG}};
  for (const auto &k : covers) {
    SCOPED_TRACE(k.name);
    const MediaReport r = read_media(fixtures / k.name, true);
    ASSERT_EQ(r.open_error, 0);
    const StreamReport *v = r.find(AVMEDIA_TYPE_VIDEO);
    const StreamReport *a = r.find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(v && a);
    EXPECT_EQ(a->codec, k.sound);
    EXPECT_NEAR(double(a->audio_samples) / a->sample_rate, 20, 0.1);
    EXPECT_EQ(v->codec, k.picture);
    EXPECT_EQ(v->width, 96);
    EXPECT_EQ(v->height, 96);
    EXPECT_EQ(v->packets, 1);
    EXPECT_EQ(v->decoded, 1);
    AVFormatContext *raw = nullptr;
    ASSERT_GE(avformat_open_input(&raw, (fixtures / k.name).c_str(), nullptr, nullptr), 0);
    InputPtr in(raw);
    bool attached = false;
    for (unsigned i = 0; i < raw->nb_streams; ++i)
      attached |= raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                  (raw->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC);
    EXPECT_TRUE(attached);
  }
}

TEST(Fixtures, NonMediaFilesDoNotOpen) {
  for (const char *name : {"not_media.txt", "empty.flv"}) {
    const MediaReport r = read_media(fixtures / name, false);
    EXPECT_LT(r.open_error, 0) << name << " opened as " << r.format;
  }
  EXPECT_TRUE(fs::exists(fixtures / "empty.flv"));
  EXPECT_EQ(fs::file_size(fixtures / "empty.flv"), 0u);
  EXPECT_GT(fs::file_size(fixtures / "not_media.txt"), 0u);
}

// Two runs of the generator write the same bytes (fixed content, bit-exact
// encoding, no time stamps), so results that depend on the media are stable.
TEST(Fixtures, GeneratorIsDeterministic) {
  const fs::path dir = fs::temp_directory_path() / ("zantor_fixtures_" + std::to_string(getpid()));
  fs::remove_all(dir);
  const std::string command = std::string("'") + ZANTOR_TOOLS_DIR + "/gen_fixtures' '" + dir.string() + "'";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  int compared = 0;
  for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
    const fs::path name = entry.path().filename();
    EXPECT_EQ(file_bytes(entry.path()), file_bytes(fixtures / name)) << name;
    ++compared;
  }
  EXPECT_EQ(compared, 99);
  fs::remove_all(dir);
}

}  // namespace
