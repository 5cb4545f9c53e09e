// Writes the test media that the tests and benchmarks read: small synthetic
// files made with the media libraries (a gradient with a moving square, and a
// tone), plus damaged, empty, mistimed and oddly named variants.
//
//   gen_fixtures FOLDER [--bench]
//
// The output is the same bytes on every run: fixed content, single-threaded
// encoders and bit-exact flags, so no version or time stamp ends up in a file.
// --bench also writes long.flv, a minute of NTSC-like video for the benchmarks.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CodecContextFree {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFree {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFree {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwsFree {
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct SwrFree {
  void operator()(SwrContext *s) const { swr_free(&s); }
};
struct OutputFree {
  void operator()(AVFormatContext *f) const {
    if (f->pb && !(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

struct VideoSpec {
  const char *encoders;  // comma-separated, the first one installed is used
  int width;
  int height;
  AVRational rate;
  int64_t bit_rate;
  int b_frames;
  AVRational shape = {1, 1};  // the pixel shape the file states; 0/1: none, as most web videos
  int gop = 12;               // pictures from one key picture to the next
  // Key pictures only where the source asks for them (every `gop` pictures
  // of a stream cut mid-group), never where the encoder sees a cut.
  bool keys_as_told = false;
};

struct AudioSpec {
  const char *encoders;
  int sample_rate;
  int channels;
  int64_t bit_rate;
  int packet_samples = 1024;  // per packet, for encoders that take any number (PCM)
};

struct MediaSpec {
  const char *name;
  const char *format;
  const VideoSpec *video;  // nullptr: no video stream
  const AudioSpec *audio;  // nullptr: no audio stream
  int seconds;
};

constexpr VideoSpec ntsc_video{"flv", 320, 240, {30000, 1001}, 400000, 0};
constexpr VideoSpec pal_video{"flv", 352, 288, {25, 1}, 400000, 0};
constexpr VideoSpec avi_video{"mpeg4", 320, 240, {25, 1}, 400000, 0};
constexpr VideoSpec mkv_video{"libx264,mpeg4", 320, 240, {25, 1}, 300000, 2};
// A wide web video: 16:9 picture at the NTSC rate.
constexpr VideoSpec wide_video{"flv", 384, 216, {30000, 1001}, 400000, 0};
// Web videos of 7:4 that do not state their pixel shape (shown with square
// pixels), and a PAL picture stated 16:11 wide per pixel (shown 16:9).
constexpr VideoSpec unstated_h264{"libx264", 560, 320, {25, 1}, 200000, 0, {0, 1}};
constexpr VideoSpec unstated_vp8{"libvpx", 560, 320, {25, 1}, 200000, 0, {0, 1}};
constexpr VideoSpec shaped_video{"mpeg4", 352, 288, {25, 1}, 150000, 0, {16, 11}};
// An old 15 fps AVI as video capture tools wrote them: Cinepak with a frame
// time of 66667 microseconds (time base 66667/1000000), mono PCM sound.
constexpr VideoSpec cinepak_video{"cinepak", 160, 120, {1000000, 66667}, 0, 0};
constexpr AudioSpec ntsc_audio{"libmp3lame", 44100, 2, 128000};
constexpr AudioSpec pal_audio{"libmp3lame", 22050, 1, 64000};
constexpr AudioSpec adpcm_audio{"adpcm_swf", 22050, 1, 0};
constexpr AudioSpec avi_audio{"libmp3lame,pcm_s16le", 44100, 2, 128000};
constexpr AudioSpec mkv_audio{"aac,mp2", 44100, 2, 128000};
constexpr AudioSpec surround_audio{"aac", 48000, 6, 384000};
// Mono MP3 at 22050 Hz, as many Flash videos carry it.
constexpr AudioSpec mono_audio{"libmp3lame", 22050, 1, 64000};
constexpr AudioSpec opus_audio{"libopus", 48000, 2, 64000};
constexpr AudioSpec cinepak_audio{"pcm_s16le", 22050, 1, 0};
// A camera's minute: MJPEG at 30 fps with mono 48 kHz PCM whose packets of
// 2048 samples match no DV frame's share (1600, 1602 or 1920), so the DV
// writer must cut the sound into frames itself. Small pictures keep it
// quick to make and to convert; the length is what the DV tests need.
constexpr VideoSpec camera_video{"mjpeg", 160, 120, {30, 1}, 400000, 0};
constexpr AudioSpec camera_audio{"pcm_s16le", 48000, 1, 0, 2048};

constexpr MediaSpec media_files[] = {
    {"ntsc.flv", "flv", &ntsc_video, &ntsc_audio, 3},     {"pal.flv", "flv", &pal_video, &pal_audio, 3},
    {"adpcm.flv", "flv", &ntsc_video, &adpcm_audio, 2},   {"audio_only.flv", "flv", nullptr, &ntsc_audio, 2},
    {"video_only.flv", "flv", &ntsc_video, nullptr, 2},   {"other.avi", "avi", &avi_video, &avi_audio, 2},
    {"other.mkv", "matroska", &mkv_video, &mkv_audio, 2}, {"surround.mkv", "matroska", &avi_video, &surround_audio, 3},
    {"mono.flv", "flv", &wide_video, &mono_audio, 3},     {"cinepak.avi", "avi", &cinepak_video, &cinepak_audio, 2},
};
// Pixel shapes: web videos that state none (players show them with square
// pixels), and a file that states one.
constexpr MediaSpec shape_files[] = {
    {"unstated.mp4", "mp4", &unstated_h264, &mkv_audio, 2},
    {"unstated.webm", "webm", &unstated_vp8, &opus_audio, 2},
    {"shaped.avi", "avi", &shaped_video, &avi_audio, 2},
};
// Phone sound: 8 kHz mono PCM in WAV.
constexpr AudioSpec phone_audio{"pcm_s16le", 8000, 1, 0};
constexpr MediaSpec phone_file{"phone.wav", "wav", nullptr, &phone_audio, 2};
// A file whose video stream holds no packet at all (as a damaged sample
// table leaves one): its header names the stream, the sound is whole.
constexpr MediaSpec no_picture_file{"no_picture.mkv", "matroska", &avi_video, &ntsc_audio, 2};
// A minute for the DV tests.
constexpr MediaSpec camera_file{"camera_60s.mkv", "matroska", &camera_video, &camera_audio, 60};
constexpr MediaSpec bench_file{"long.flv", "flv", &ntsc_video, &ntsc_audio, 60};

std::string av_error_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// The first encoder of a comma-separated list that this libavcodec has.
const AVCodec *find_encoder(const char *names) {
  std::string list = names;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    if (const AVCodec *codec = avcodec_find_encoder_by_name(name.c_str())) return codec;
    start = end + 1;
  }
  std::fprintf(stderr, "gen_fixtures: no encoder among \"%s\"\n", names);
  return nullptr;
}

// One output stream with its encoder and the source that feeds it.
struct Track {
  CodecContextPtr enc;
  AVStream *stream = nullptr;
  FramePtr frame;
  int64_t next_pts = 0;  // in the encoder's time base
  int64_t end_pts = 0;   // frames (video) or samples (audio) to produce
  bool flushed = false;
  // Video source: an RGB picture converted to the encoder's format.
  SwsPtr sws;
  std::vector<uint8_t> rgb;
  // Audio source: interleaved 16-bit samples converted to the encoder's format.
  SwrPtr swr;
  std::vector<int16_t> pcm;
  std::vector<double> phase;
  int packet_samples = 1024;  // samples per frame when the encoder has no frame size
};

bool open_encoder(Track &t, AVFormatContext *out, const AVCodec *codec) {
  if (out->oformat->flags & AVFMT_GLOBALHEADER) t.enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  t.enc->flags |= AV_CODEC_FLAG_BITEXACT;
  t.enc->thread_count = 1;
  t.enc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  int err = avcodec_open2(t.enc.get(), codec, nullptr);
  if (err < 0) {
    std::fprintf(stderr, "gen_fixtures: cannot open encoder %s: %s\n", codec->name, av_error_text(err).c_str());
    return false;
  }
  t.stream = avformat_new_stream(out, nullptr);
  if (!t.stream || avcodec_parameters_from_context(t.stream->codecpar, t.enc.get()) < 0) return false;
  t.stream->time_base = t.enc->time_base;
  // Matroska announces the frame rate (its default duration) only when
  // told, as the tools that write real files do.
  if (t.enc->codec_type == AVMEDIA_TYPE_VIDEO && !std::strcmp(out->oformat->name, "matroska"))
    t.stream->avg_frame_rate = t.enc->framerate;
  t.frame.reset(av_frame_alloc());
  return t.frame != nullptr;
}

// An encoder told to make key pictures only where the source marks them:
// a group longer than any file, and a scene-cut score none reaches.
constexpr int never_a_key = 1 << 20;
constexpr int64_t no_scene_cut = 1000000000;

bool open_video(Track &t, AVFormatContext *out, const VideoSpec &spec, int seconds) {
  const AVCodec *codec = find_encoder(spec.encoders);
  if (!codec) return false;
  t.enc.reset(avcodec_alloc_context3(codec));
  if (!t.enc) return false;
  AVCodecContext *c = t.enc.get();
  c->width = spec.width;
  c->height = spec.height;
  c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
  c->time_base = av_inv_q(spec.rate);
  c->framerate = spec.rate;
  c->sample_aspect_ratio = spec.shape;
  c->gop_size = spec.keys_as_told ? never_a_key : spec.gop;
  if (spec.keys_as_told) av_opt_set_int(c->priv_data, "sc_threshold", no_scene_cut, 0);
  c->max_b_frames = spec.b_frames;
  c->bit_rate = spec.bit_rate;
  if (std::strcmp(codec->name, "libx264") == 0) av_opt_set(c->priv_data, "preset", "veryfast", 0);
  if (!open_encoder(t, out, codec)) return false;
  // Whole frames covering the duration: 90 frames for 3 s at 29.97 fps.
  t.end_pts = av_rescale_rnd(seconds, spec.rate.num, spec.rate.den, AV_ROUND_UP);
  t.frame->format = c->pix_fmt;
  t.frame->width = c->width;
  t.frame->height = c->height;
  if (av_frame_get_buffer(t.frame.get(), 0) < 0) return false;
  t.rgb.resize(size_t(c->width) * c->height * 3);
  t.sws.reset(sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height, c->pix_fmt,
                             SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  return t.sws != nullptr;
}

bool open_audio(Track &t, AVFormatContext *out, const AudioSpec &spec, int seconds) {
  const AVCodec *codec = find_encoder(spec.encoders);
  if (!codec) return false;
  t.enc.reset(avcodec_alloc_context3(codec));
  if (!t.enc) return false;
  AVCodecContext *c = t.enc.get();
  c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  c->sample_rate = spec.sample_rate;
  av_channel_layout_default(&c->ch_layout, spec.channels);
  c->time_base = AVRational{1, spec.sample_rate};
  c->bit_rate = spec.bit_rate;
  if (!open_encoder(t, out, codec)) return false;
  // Encoders that delay their output (MP3, AAC) give the first packet a
  // negative time stamp, and the muxer would then shift every stream; in AVI
  // that costs the video a frame. Starting the source at the delay makes the
  // first packet start at 0 and the stream end at the wanted duration.
  t.next_pts = c->initial_padding;
  t.end_pts = int64_t(seconds) * spec.sample_rate;
  t.packet_samples = spec.packet_samples;
  t.phase.assign(spec.channels, 0.0);
  SwrContext *swr = nullptr;
  if (swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &c->ch_layout, AV_SAMPLE_FMT_S16,
                          c->sample_rate, 0, nullptr) < 0)
    return false;
  t.swr.reset(swr);
  return swr_init(swr) >= 0;
}

// A diagonal gradient that drifts, with a white square bouncing across it.
bool fill_video_frame(Track &t) {
  AVCodecContext *c = t.enc.get();
  const int w = c->width, h = c->height;
  const int n = int(t.next_pts);
  const int side = h / 4;
  const int span_x = w - side, span_y = h - side;
  const int px = (n * 7) % (2 * span_x), py = (n * 5) % (2 * span_y);
  const int sx = px < span_x ? px : 2 * span_x - px;
  const int sy = py < span_y ? py : 2 * span_y - py;
  for (int y = 0; y < h; ++y) {
    uint8_t *row = t.rgb.data() + size_t(y) * w * 3;
    for (int x = 0; x < w; ++x) {
      const bool square = x >= sx && x < sx + side && y >= sy && y < sy + side;
      row[3 * x + 0] = square ? 255 : uint8_t(x * 255 / w + n * 2);
      row[3 * x + 1] = square ? 255 : uint8_t(y * 255 / h);
      row[3 * x + 2] = square ? 255 : uint8_t((x + y) / 2 + n * 3);
    }
  }
  if (av_frame_make_writable(t.frame.get()) < 0) return false;
  const uint8_t *src[] = {t.rgb.data()};
  const int stride[] = {w * 3};
  sws_scale(t.sws.get(), src, stride, 0, h, t.frame->data, t.frame->linesize);
  t.frame->pts = t.next_pts;
  t.frame->pkt_duration = 1;
  t.next_pts += 1;
  return true;
}

// A tone per channel (440 Hz, 660 Hz, ...) with a slow vibrato, at a third of
// full scale; the last frame is short when the encoder allows it, otherwise
// padded with silence.
bool fill_audio_frame(Track &t) {
  AVCodecContext *c = t.enc.get();
  const int channels = c->ch_layout.nb_channels;
  int frame_size = c->frame_size > 0 ? c->frame_size : t.packet_samples;
  const bool short_last = c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
  const int64_t left = t.end_pts - t.next_pts;
  const int real = int(left < frame_size ? left : frame_size);
  if (short_last || c->frame_size == 0) frame_size = real;
  t.pcm.assign(size_t(frame_size) * channels, 0);
  for (int i = 0; i < real; ++i) {
    const double time = double(t.next_pts + i) / c->sample_rate;
    for (int ch = 0; ch < channels; ++ch) {
      const double freq = 440.0 * (1.0 + 0.5 * ch) * (1.0 + 0.02 * std::sin(2 * M_PI * 3 * time));
      t.phase[ch] += 2 * M_PI * freq / c->sample_rate;
      t.pcm[size_t(i) * channels + ch] = int16_t(std::lrint(10000.0 * std::sin(t.phase[ch])));
    }
  }
  // A fresh buffer per frame: the encoder may still hold the previous one.
  av_frame_unref(t.frame.get());
  t.frame->nb_samples = frame_size;
  t.frame->format = c->sample_fmt;
  t.frame->sample_rate = c->sample_rate;
  if (av_channel_layout_copy(&t.frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(t.frame.get(), 0) < 0)
    return false;
  const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(t.pcm.data())};
  if (swr_convert(t.swr.get(), t.frame->data, frame_size, in, frame_size) != frame_size) return false;
  t.frame->pts = t.next_pts;
  t.next_pts += frame_size;
  return true;
}

// Media like a recording of a live stream: a dark picture over a quiet tone,
// with flashes (a white picture) and beeps (a loud 1 kHz tone) at the same
// instants, whose times are imperfect the way such recordings are: both
// streams may lose a stretch (their times then jump, the content goes on),
// and the sound may start after the first picture.
struct TimedSpec {
  const char *name;
  const char *format;
  VideoSpec video;
  AudioSpec audio;
  double seconds;                   // of content, per stream
  double hole_at = 0;               // content time where both streams lose a stretch
  double hole = 0;                  // seconds lost there (0: none)
  double audio_delay = 0;           // the sound's first sample comes this late
  double events[3];                 // file times of the flashes and beeps (0: none)
  double event_seconds;             // how long each lasts
  bool hole_in_video_only = false;  // the sound's times go on unbroken
  double period = 0;                // the events repeat this often from the first (0: no repeat)
  // File times [from, to) where the pictures or the sound are missing: no
  // packet there, the times of the rest unchanged (a stream that starts
  // late when the cut begins at 0).
  double video_cut[2] = {0, 0};
  double audio_cut[2] = {0, 0};
  // Packets in the order they are made rather than by time, as a recorder
  // writes them: a stream that starts late has its first packet first.
  bool as_made = false;
  // The sound's packets stored this many seconds after the pictures
  // recorded with them, as some muxers interleave (0: by time).
  double sound_lag = 0;
  // The sound ends after this many seconds of content (0: with the
  // pictures).
  double audio_seconds = 0;
  // Every sound packet stored before the first picture's, as a recorder
  // that writes its streams one after the other stores them.
  bool sound_first = false;
  // No frame rate in the header (Matroska's default duration): a reader
  // learns it from the pictures only.
  bool rate_unstated = false;
  // The pictures' packets stored this many seconds after the sound
  // recorded with them (0: by time).
  double picture_lag = 0;
  // Pictures of grain, dark or bright, that take many bytes each: a high
  // bit rate fills a reader's first look within a few seconds.
  bool grainy = false;
  // The pictures' cut drops the packets of a recording that ran from the
  // start (0: the recording starts after the cut): its first pictures
  // belong to a group whose key picture, and with it the sequence header,
  // was cut, and the first key picture comes this many pictures after the
  // cut, the next ones every `video.gop` pictures (keys_as_told).
  int mid_gop = 0;
};

constexpr TimedSpec timed_files[] = {
    // A 1.1 s hole in both streams after 1.5 s; flash and beep before and
    // after it.
    {"hole.flv",
     "flv",
     {"flv", 160, 120, {25, 1}, 200000, 0},
     {"libmp3lame", 22050, 2, 64000},
     3.9,
     1.5,
     1.1,
     0,
     {1.0, 3.0},
     0.12},
    // Sound that starts half a second after the pictures.
    {"late_sound.mkv",
     "matroska",
     {"mpeg4", 160, 120, {25, 1}, 200000, 0},
     {"libmp3lame", 44100, 2, 128000},
     3.0,
     0,
     0,
     0.5,
     {1.0, 2.0},
     0.12},
    // Sound that starts 60 ms after the pictures, as in many real files.
    {"slightly_late_sound.mkv",
     "matroska",
     {"mpeg4", 160, 120, {25, 1}, 200000, 0},
     {"libmp3lame", 44100, 2, 128000},
     3.0,
     0,
     0,
     0.06,
     {1.0, 2.0},
     0.12},
    // Times that jump by three hours after 1.5 s, in both streams or in the
    // pictures only (a damaged or wrapped clock, no real hole); a flash and
    // a beep together at 1.0 s and at 2.5 s of content, which is file time
    // 2.5 s in a stream that does not jump and 10802.5 s in one that does.
    {"jump_both.mkv",
     "matroska",
     {"mpeg4", 160, 120, {25, 1}, 200000, 0},
     {"libmp3lame", 44100, 2, 128000},
     3.0,
     1.5,
     10800,
     0,
     {1.0, 2.5, 10802.5},
     0.12},
    {"jump_video.mkv",
     "matroska",
     {"mpeg4", 160, 120, {25, 1}, 200000, 0},
     {"libmp3lame", 44100, 2, 128000},
     3.0,
     1.5,
     10800,
     0,
     {1.0, 2.5, 10802.5},
     0.12,
     true},
    // 0.13 s: three pictures whose times read 9.2e9 s, and Vorbis sound
    // from 0, as a muxer with a broken clock writes it.
    {"absurd_time.mkv",
     "matroska",
     {"mpeg4", 160, 120, {25, 1}, 200000, 0},
     {"libvorbis,vorbis", 44100, 2, 96000},
     0.13,
     0,
     9.2e9,
     0,
     {},
     0,
     true},
};

// A recording with a flash and a beep together every 2 s (at 1 s, 3 s,
// ...), small pictures, whose sound or pictures are missing
// for a while: at the start (a stream that came up late), in the middle
// (a dropout in one stream) or to the end (sound_ends_65.mkv: the sound
// stops 65.5 s before the pictures); and one with the same stretch missing in both
// streams (a recording paused). late_picture_16.mkv keeps its packets in
// the order they were made: its first picture comes before the sound that
// precedes it. Pictures are intra-coded, so that a cut
// leaves every picture decodable. picture_hole_10fps.flv has ten pictures a
// second, fewer than most outputs (each picture is written several times),
// and its first picture after the hole is a flash.
constexpr VideoSpec cut_video{"flv", 64, 48, {25, 1}, 100000, 0, {1, 1}, 1};
constexpr VideoSpec cut_video_10{"flv", 64, 48, {10, 1}, 100000, 0, {1, 1}, 1};
constexpr VideoSpec cut_mkv_video{"mpeg4", 64, 48, {25, 1}, 100000, 0, {1, 1}, 1};
constexpr AudioSpec cut_audio{"libmp3lame", 22050, 1, 32000};
constexpr TimedSpec cut_files[] = {
    {"late_sound_70.mkv", "matroska", cut_mkv_video, cut_audio, 76, 0, 0, 0, {1}, 0.2, false, 2, {}, {0, 70}},
    {"late_picture_70.flv", "flv", cut_video, cut_audio, 76, 0, 0, 0, {1}, 0.2, false, 2, {0, 70}, {}},
    {"late_picture_16.mkv", "matroska", cut_mkv_video, cut_audio, 20, 0, 0, 0, {1}, 0.2, false, 2, {0, 16}, {}, true},
    {"sound_hole_30.mkv", "matroska", cut_mkv_video, cut_audio, 40, 0, 0, 0, {1}, 0.2, false, 2, {}, {4.5, 34.5}},
    {"sound_hole_75.mkv", "matroska", cut_mkv_video, cut_audio, 85, 0, 0, 0, {1}, 0.2, false, 2, {}, {4.5, 79.5}},
    {"picture_hole_30.flv", "flv", cut_video, cut_audio, 40, 0, 0, 0, {1}, 0.2, false, 2, {4.5, 34.5}, {}},
    {"picture_hole_10fps.flv", "flv", cut_video_10, cut_audio, 24, 0, 0, 0, {1}, 0.2, false, 2, {4.5, 17}, {}},
    {"cut_both_30.mkv",
     "matroska",
     cut_mkv_video,
     cut_audio,
     40,
     0,
     0,
     0,
     {1},
     0.2,
     false,
     2,
     {4.5, 34.5},
     {4.5, 34.5}},
    // As late_picture_70.flv, in a container that names both streams in its
    // header, so that a reader of a pipe knows of the pictures before the
    // first one comes.
    {"late_picture_70.mkv", "matroska", cut_mkv_video, cut_audio, 76, 0, 0, 0, {1}, 0.2, false, 2, {0, 70}, {}},
    // Sound that ends 65.5 s before the pictures.
    {"sound_ends_65.mkv", "matroska", cut_mkv_video, cut_audio, 70, 0, 0, 0, {1}, 0.2, false, 2, {}, {4.5, 70}},
};

// Time-rule inputs: a recording paused for 30 s in both streams whose
// sound is stored 1.5 s behind its pictures; a clip to be joined to itself
// (TS and MPEG program stream, 18 s, a whole number of sound frames), both
// clocks restarting at the join; PCM sound in packets of 12.8 s and of
// 25.6 s (51.2 s: whole packets); pictures that jump from 16 s to 36 s after the sound ended at 6 s.
constexpr VideoSpec clip_video{"mpeg2video", 64, 48, {25, 1}, 200000, 0, {1, 1}, 1};
constexpr AudioSpec clip_audio{"mp2", 48000, 1, 64000};
constexpr AudioSpec long_pcm_audio{"pcm_s16le", 8000, 1, 0, 102400};
constexpr AudioSpec longer_pcm_audio{"pcm_s16le", 8000, 1, 0, 204800};
constexpr TimedSpec time_rule_files[] = {
    {"pause_sound_behind.mkv",
     "matroska",
     cut_mkv_video,
     cut_audio,
     40,
     0,
     0,
     0,
     {1},
     0.2,
     false,
     2,
     {4.5, 34.5},
     {4.5, 34.5},
     false,
     1.5},
    {"clip18.ts", "mpegts", clip_video, clip_audio, 18, 0, 0, 0, {1}, 0.2, false, 2},
    {"clip18.mpg", "mpeg", clip_video, clip_audio, 18, 0, 0, 0, {1}, 0.2, false, 2},
    {"pcm_12s_packets.mkv", "matroska", cut_mkv_video, long_pcm_audio, 51.2, 0, 0, 0, {1}, 0.2, false, 2},
    {"pcm_25s_packets.mkv", "matroska", cut_mkv_video, longer_pcm_audio, 51.2, 0, 0, 0, {1}, 0.2, false, 2},
    {"picture_jump_after_sound.mkv",
     "matroska",
     cut_mkv_video,
     cut_audio,
     24,
     16,
     20,
     0,
     {1},
     0.2,
     true,
     2,
     {},
     {},
     false,
     0,
     6},
};

// Recordings at other picture rates than the outputs', with a flash and a
// beep together every 2 s (at 1 s, 3 s, ...), each lasting several
// pictures, and a key picture every twelve pictures (an input seeked to a
// point starts decoding before it): 50 pictures a second in Matroska, 60
// in FLV (whole-millisecond times: 16 or 17 ms apart) and 25 in Matroska.
constexpr VideoSpec rate_video_50{"mpeg4", 64, 48, {50, 1}, 100000, 0, {1, 1}, 12};
constexpr VideoSpec rate_video_60{"flv", 64, 48, {60, 1}, 100000, 0, {1, 1}, 12};
constexpr VideoSpec rate_video_25{"mpeg4", 64, 48, {25, 1}, 100000, 0, {1, 1}, 12};
constexpr TimedSpec rate_files[] = {
    {"flash_50fps.mkv", "matroska", rate_video_50, cut_audio, 8, 0, 0, 0, {1}, 0.2, false, 2},
    {"flash_60fps.flv", "flv", rate_video_60, cut_audio, 8, 0, 0, 0, {1}, 0.2, false, 2},
    {"flash_25fps.mkv", "matroska", rate_video_25, cut_audio, 8, 0, 0, 0, {1}, 0.2, false, 2},
};

// Pictures that start well after the sound (12 s, beyond what a reader
// looks at by default before it reads the file's packets), in Matroska
// (stating no frame rate) and MP4; and 30 s of pictures whose sound, from
// 20 s on, is stored whole before them, so that a reader that stops early
// sees no picture and takes the sound's first time for the file's start.
// late_picture_170.mkv's pictures start later than a reader should look
// for them: 170 s of sound first.
constexpr TimedSpec late_files[] = {
    {"late_picture_12.mkv",
     "matroska",
     cut_mkv_video,
     cut_audio,
     16,
     0,
     0,
     0,
     {1},
     0.2,
     false,
     2,
     {0, 12},
     {},
     false,
     0,
     0,
     false,
     true},
    {"late_picture_12.mp4", "mp4", cut_mkv_video, cut_audio, 16, 0, 0, 0, {1}, 0.2, false, 2, {0, 12}, {}},
    {"sound_first_20.mkv",
     "matroska",
     cut_mkv_video,
     cut_audio,
     30,
     0,
     0,
     0,
     {1},
     0.2,
     false,
     2,
     {},
     {0, 20},
     true,
     0,
     0,
     true},
    {"late_picture_170.mkv", "matroska", cut_mkv_video, cut_audio, 172, 0, 0, 0, {1}, 0.2, false, 2, {0, 170}, {}},
};

// Inputs whose streams the file stores out of time order, or that show up
// late, each with a flash and a beep together every 2 s (at 1 s, 3 s,
// ...): the sound stored 6, 12 and 40 s behind the pictures of the same
// time, the pictures stored 120 s behind the sound (times unchanged, only
// the order in the file); MPEG-TS whose pictures start 12 s or 60 s after
// the sound (beyond the first look; a pipe cannot be read twice); an FLV
// whose header says it has sound, its first sound packet 20 s in, after
// 7.5 MB of grainy pictures at 3 Mbit/s (more than the library's first
// look reads, 5 MB); an FLV whose pictures jump 11 s forward after 1.48 s
// while its sound goes on to 3 s, so that their later packets are stored
// after the sound has ended.
constexpr VideoSpec grainy_flv_video{"flv", 320, 240, {25, 1}, 3000000, 0, {1, 1}, 1};
constexpr TimedSpec reader_files[] = {
    {.name = "sound_behind_6.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 20,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .sound_lag = 6},
    {.name = "sound_behind_12.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 24,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .sound_lag = 12},
    {.name = "sound_behind_40.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 50,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .sound_lag = 40},
    {.name = "pictures_behind_120.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 126,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .picture_lag = 120},
    {.name = "late_picture_12.ts",
     .format = "mpegts",
     .video = clip_video,
     .audio = clip_audio,
     .seconds = 16,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 12}},
    {.name = "late_picture_60.ts",
     .format = "mpegts",
     .video = clip_video,
     .audio = clip_audio,
     .seconds = 64,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 60}},
    {.name = "late_sound_20_3mbit.flv",
     .format = "flv",
     .video = grainy_flv_video,
     .audio = cut_audio,
     .seconds = 24,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .audio_cut = {0, 20},
     .grainy = true},
    {.name = "picture_jump_11_after_sound.flv",
     .format = "flv",
     .video = cut_video,
     .audio = cut_audio,
     .seconds = 3,
     .hole_at = 1.46,
     .hole = 11,
     .events = {1},
     .event_seconds = 0.2,
     .hole_in_video_only = true,
     .period = 2},
};

// Late streams the reader must look further for: MPEG-TS whose pictures
// begin 12 s and 60 s after the sound in the middle of a group, as a
// recording started at a random moment (the first 14 picture packets
// follow a key picture and sequence header that were cut, so they tell
// no picture size); MPEG-TS whose pictures begin 90 s after 96 kHz AAC
// sound (about 94 packets a second, more packets before the first picture
// than a count of 8192 reaches); Matroska files that state no picture rate
// (Matroska's clock counts milliseconds) whose first picture comes 130 s
// after the sound, or whose pictures are stored 120 s behind their sound;
// a 20 s FLV whose header promises sound that never
// comes.
constexpr VideoSpec mid_gop_video{"mpeg2video", 64, 48, {25, 1}, 200000, 0, {1, 1}, 25, true};
constexpr AudioSpec aac_96k_audio{"aac", 96000, 1, 64000};
constexpr int cut_group_pictures = 14;
constexpr TimedSpec late_stream_files[] = {
    {.name = "late_picture_12_mid_gop.ts",
     .format = "mpegts",
     .video = mid_gop_video,
     .audio = clip_audio,
     .seconds = 16,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 12},
     .mid_gop = cut_group_pictures},
    {.name = "late_picture_60_mid_gop.ts",
     .format = "mpegts",
     .video = mid_gop_video,
     .audio = clip_audio,
     .seconds = 64,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 60},
     .mid_gop = cut_group_pictures},
    {.name = "late_picture_90_aac96.ts",
     .format = "mpegts",
     .video = clip_video,
     .audio = aac_96k_audio,
     .seconds = 94,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 90}},
    {.name = "late_picture_130.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 134,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 130},
     .rate_unstated = true},
    {.name = "pictures_behind_120_no_rate.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 126,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .rate_unstated = true,
     .picture_lag = 120},
    {.name = "promised_sound_20.flv",
     .format = "flv",
     .video = cut_video,
     .audio = cut_audio,
     .seconds = 20,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .audio_cut = {0, 20}},
};

// Pictures that start late beside sound from 0, whose rate the reader must
// learn from their times: Matroska stating no rate (its clock counts
// milliseconds), 24, 30 and 60 pictures a second from 20 s, each the exact
// rate and not its NTSC twin; and MPEG-2 pictures from 140 s, whose first
// decoding time the library makes up as the input's start.
constexpr VideoSpec late_rate_video_24{"mpeg4", 64, 48, {24, 1}, 100000, 0, {1, 1}, 1};
constexpr VideoSpec late_rate_video_30{"mpeg4", 64, 48, {30, 1}, 100000, 0, {1, 1}, 1};
constexpr VideoSpec late_rate_video_60{"mpeg4", 64, 48, {60, 1}, 100000, 0, {1, 1}, 1};
constexpr TimedSpec late_rate_files[] = {
    {.name = "late_24fps_20.mkv",
     .format = "matroska",
     .video = late_rate_video_24,
     .audio = cut_audio,
     .seconds = 24,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 20},
     .rate_unstated = true},
    {.name = "late_30fps_20.mkv",
     .format = "matroska",
     .video = late_rate_video_30,
     .audio = cut_audio,
     .seconds = 24,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 20},
     .rate_unstated = true},
    {.name = "late_60fps_20.mkv",
     .format = "matroska",
     .video = late_rate_video_60,
     .audio = cut_audio,
     .seconds = 24,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 20},
     .rate_unstated = true},
    {.name = "late_mpeg2_140.mkv",
     .format = "matroska",
     .video = clip_video,
     .audio = cut_audio,
     .seconds = 144,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 140}},
};

// Streams that a file holds further in than the reader looks within its
// span (150 s of the input), each with a flash and a beep together every
// 2 s (at 1 s, 3 s, ...): an FLV whose header promises sound that begins
// 160 s in, an FLV whose pictures begin 170 s in (its first 170 s are
// sound alone), and sound stored 160 s behind the pictures of its time
// in Matroska.
constexpr TimedSpec far_stream_files[] = {
    {.name = "late_sound_160.flv",
     .format = "flv",
     .video = cut_video,
     .audio = cut_audio,
     .seconds = 170,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .audio_cut = {0, 160}},
    {.name = "late_picture_170.flv",
     .format = "flv",
     .video = cut_video,
     .audio = cut_audio,
     .seconds = 176,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .video_cut = {0, 170}},
    {.name = "sound_behind_160.mkv",
     .format = "matroska",
     .video = cut_mkv_video,
     .audio = cut_audio,
     .seconds = 170,
     .events = {1},
     .event_seconds = 0.2,
     .period = 2,
     .sound_lag = 160},
};

// Sound files with cover art, as music players and shops write them: the
// sound with a beep every 2 s (at 1 s, 3 s, ...), and a small picture
// stored once as the file's attached picture (an ID3 APIC frame in the
// MP3, a covr atom in the M4A, a picture block in the FLAC). A video
// file may carry one too, beside its pictures: a 4:3 MP4 of 320x240
// square pixels whose cover is a square of another size, stored once.
struct CoverSpec {
  const char *name;
  const char *format;
  AudioSpec audio;
  const char *picture_encoder;  // the cover's codec: PNG or JPEG, as files carry them
  double seconds;
  const VideoSpec *video = nullptr;  // pictures beside the cover (flashes with the beeps); nullptr: none
  // The cover's size: a thumbnail, as small as covers come, unless told.
  int cover_width = 96, cover_height = 96;
};
constexpr AudioSpec cover_mp3_audio{"libmp3lame", 44100, 2, 128000};
constexpr AudioSpec cover_aac_audio{"aac", 44100, 2, 128000};
constexpr AudioSpec cover_flac_audio{"flac", 44100, 2, 0};
constexpr VideoSpec cover_beside_video{"mpeg4", 320, 240, {25, 1}, 100000, 0, {1, 1}, 1};
constexpr CoverSpec cover_files[] = {
    {"cover_art.mp3", "mp3", cover_mp3_audio, "png", 20},
    {"cover_art.m4a", "ipod", cover_aac_audio, "mjpeg", 20},
    {"cover_art.flac", "flac", cover_flac_audio, "png", 20},
    {"cover_beside_video.mp4", "mp4", cover_aac_audio, "mjpeg", 4, &cover_beside_video, 300, 300},
};

constexpr VideoSpec stamp_mov_video{"libx264,mpeg4", 64, 48, {25, 1}, 100000, 2, {1, 1}, 12};
constexpr AudioSpec stamp_mov_audio{"aac", 44100, 1, 64000};
// Clean clips with a flash and a beep together every 2 s (at 1 s, 3 s, ...),
// from which write_bad_stamps makes copies with times edited the way a
// damaged file has them.
constexpr TimedSpec stamp_clips[] = {
    {"flash_beep_40.mkv", "matroska", cut_mkv_video, cut_audio, 40, 0, 0, 0, {1}, 0.2, false, 2},
    {"flash_beep_10.flv", "flv", cut_video, cut_audio, 10, 0, 0, 0, {1}, 0.2, false, 2},
    {"flash_beep_24.flv", "flv", cut_video, cut_audio, 24, 0, 0, 0, {1}, 0.2, false, 2},
    // Clean clips in the containers whose stamps start below zero (MOV's
    // sound priming, B-pictures) or come per frame (AVI).
    {"flash_beep_10.mov", "mov", stamp_mov_video, stamp_mov_audio, 10, 0, 0, 0, {1}, 0.2, false, 2},
    {"flash_beep_10.avi", "avi", cut_mkv_video, cut_audio, 10, 0, 0, 0, {1}, 0.2, false, 2},
};

// The file time of content time t in a stream: shifted by the hole after it.
double timed_file_time(const TimedSpec &spec, double t, bool audio) {
  const bool jumps = spec.hole > 0 && t >= spec.hole_at && !(audio && spec.hole_in_video_only);
  double file = t + (jumps ? spec.hole : 0);
  return audio ? file + spec.audio_delay : file;
}

bool timed_event_at(const TimedSpec &spec, double file_time) {
  for (double e : spec.events) {
    if (e <= 0 || file_time < e) continue;
    const double since = spec.period > 0 ? std::fmod(file_time - e, spec.period) : file_time - e;
    if (since < spec.event_seconds) return true;
  }
  return false;
}

// Moves a track of a timed file past the frames its stream lacks (those
// starting inside its cut).
void skip_timed_cut(Track &t, const TimedSpec &spec) {
  const bool is_video = t.enc->codec_type == AVMEDIA_TYPE_VIDEO;
  const double *cut = is_video ? spec.video_cut : spec.audio_cut;
  // (A cut mid-group is made of the packets: encode_step drops them.)
  if (cut[1] <= cut[0] || (is_video && spec.mid_gop > 0)) return;
  const int step = is_video ? 1 : (t.enc->frame_size > 0 ? t.enc->frame_size : 1024);
  while (t.next_pts < t.end_pts) {
    const double time = timed_file_time(spec, double(t.next_pts) * av_q2d(t.enc->time_base), !is_video);
    if (time < cut[0] || time >= cut[1]) return;
    t.next_pts += step;
  }
}

bool fill_timed_video(Track &t, const TimedSpec &spec) {
  AVCodecContext *c = t.enc.get();
  const double time = timed_file_time(spec, double(t.next_pts) * av_q2d(c->time_base), false);
  const bool flash = timed_event_at(spec, time);
  std::fill(t.rgb.begin(), t.rgb.end(), flash ? 255 : 24);
  t.frame->pict_type = AV_PICTURE_TYPE_NONE;
  if (spec.mid_gop > 0) {
    // The first picture, then the first after the cut's group and every
    // group from there, are key pictures.
    const int64_t first_key = std::lrint(spec.video_cut[1] * av_q2d(spec.video.rate)) + spec.mid_gop;
    const int64_t n = t.next_pts;
    if (n == 0 || (n >= first_key && (n - first_key) % spec.video.gop == 0)) t.frame->pict_type = AV_PICTURE_TYPE_I;
  }
  if (spec.grainy) {
    // The same grain on every run: a fixed sequence per picture.
    uint32_t state = uint32_t(t.next_pts) * 2654435761u + 1;
    for (uint8_t &b : t.rgb) {
      state = state * 1664525u + 1013904223u;
      b = uint8_t((flash ? 192 : 0) + (state >> 26));
    }
  }
  if (av_frame_make_writable(t.frame.get()) < 0) return false;
  const uint8_t *src[] = {t.rgb.data()};
  const int stride[] = {c->width * 3};
  sws_scale(t.sws.get(), src, stride, 0, c->height, t.frame->data, t.frame->linesize);
  t.frame->pts = t.next_pts;
  t.frame->pkt_duration = 1;
  t.next_pts += 1;
  return true;
}

// Whole frames of the encoder's size; the source's sample n is content time
// n / rate, the encoder's packet times count its delay off (as write_media's).
bool fill_timed_audio(Track &t, const TimedSpec &spec) {
  AVCodecContext *c = t.enc.get();
  const int channels = c->ch_layout.nb_channels;
  const int frame_size = c->frame_size > 0 ? c->frame_size : t.packet_samples;
  t.pcm.assign(size_t(frame_size) * channels, 0);
  for (int i = 0; i < frame_size; ++i) {
    const double content = double(t.next_pts + i) / c->sample_rate;
    if (content < 0 || content >= spec.seconds) continue;
    const bool beep = timed_event_at(spec, timed_file_time(spec, content, true));
    const double value = std::sin(2 * M_PI * (beep ? 1000.0 : 300.0) * content) * (beep ? 20000.0 : 600.0);
    for (int ch = 0; ch < channels; ++ch) t.pcm[size_t(i) * channels + ch] = int16_t(std::lrint(value));
  }
  av_frame_unref(t.frame.get());
  t.frame->nb_samples = frame_size;
  t.frame->format = c->sample_fmt;
  t.frame->sample_rate = c->sample_rate;
  if (av_channel_layout_copy(&t.frame->ch_layout, &c->ch_layout) < 0 || av_frame_get_buffer(t.frame.get(), 0) < 0)
    return false;
  const uint8_t *in[] = {reinterpret_cast<const uint8_t *>(t.pcm.data())};
  if (swr_convert(t.swr.get(), t.frame->data, frame_size, in, frame_size) != frame_size) return false;
  t.frame->pts = t.next_pts;
  t.next_pts += frame_size;
  return true;
}

// Packets held back to be written in another order than by time: where
// each goes in the file (seconds), and the packet.
using HeldPackets = std::vector<std::pair<double, PacketPtr>>;

// Sends the next frame (or the end of the stream) and writes what comes out.
// A timed file's packets move to their file times; those of a file whose
// sound is stored late wait in `held`.
bool encode_step(Track &t, AVFormatContext *out, AVPacket *pkt, const TimedSpec *timed, HeldPackets *held) {
  const bool is_video = t.enc->codec_type == AVMEDIA_TYPE_VIDEO;
  int err;
  if (timed) skip_timed_cut(t, *timed);
  if (t.next_pts < t.end_pts) {
    const bool filled = timed ? (is_video ? fill_timed_video(t, *timed) : fill_timed_audio(t, *timed))
                              : (is_video ? fill_video_frame(t) : fill_audio_frame(t));
    if (!filled) return false;
    err = avcodec_send_frame(t.enc.get(), t.frame.get());
  } else {
    err = avcodec_send_frame(t.enc.get(), nullptr);
    t.flushed = true;
  }
  if (err < 0) {
    std::fprintf(stderr, "gen_fixtures: encoding failed: %s\n", av_error_text(err).c_str());
    return false;
  }
  while ((err = avcodec_receive_packet(t.enc.get(), pkt)) >= 0) {
    if (is_video && pkt->duration == 0) pkt->duration = 1;
    int64_t shift = 0;
    if (timed) {
      const double content = double(pkt->pts) * av_q2d(t.enc->time_base);
      shift = std::lrint((timed_file_time(*timed, content, !is_video) - content) * 1000);
    }
    av_packet_rescale_ts(pkt, t.enc->time_base, t.stream->time_base);
    if (shift) {
      pkt->pts += av_rescale_q(shift, AVRational{1, 1000}, t.stream->time_base);
      pkt->dts += av_rescale_q(shift, AVRational{1, 1000}, t.stream->time_base);
    }
    pkt->stream_index = t.stream->index;
    if (timed && is_video && timed->mid_gop > 0) {
      const double at = pkt->pts * av_q2d(t.stream->time_base);
      if (at >= timed->video_cut[0] && at < timed->video_cut[1]) {
        av_packet_unref(pkt);
        continue;
      }
    }
    if (timed && (timed->sound_lag > 0 || timed->picture_lag > 0)) {
      // In the order of recording: a stream's cut took no time (a pause),
      // the stored-behind stream comes its lag later.
      const double *cut = is_video ? timed->video_cut : timed->audio_cut;
      double at = pkt->dts * av_q2d(t.stream->time_base) + (is_video ? timed->picture_lag : timed->sound_lag);
      if (cut[1] > cut[0] && at >= cut[1]) at -= cut[1] - cut[0];
      held->emplace_back(at, PacketPtr(av_packet_clone(pkt)));
      av_packet_unref(pkt);
      if (!held->back().second) return false;
      continue;
    }
    if ((err = timed && timed->as_made ? av_write_frame(out, pkt) : av_interleaved_write_frame(out, pkt)) < 0) {
      std::fprintf(stderr, "gen_fixtures: writing failed: %s\n", av_error_text(err).c_str());
      return false;
    }
  }
  return err == AVERROR(EAGAIN) || err == AVERROR_EOF;
}

// Writes the file of the opened tracks: header, packets, trailer; an
// attached picture (`cover`) right after the header.
bool mux_tracks(AVFormatContext *raw, const std::string &path, std::vector<Track> &tracks, const TimedSpec *timed,
                AVPacket *cover = nullptr) {
  int err = avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE);
  if (err < 0 || (err = avformat_write_header(raw, nullptr)) < 0) {
    std::fprintf(stderr, "gen_fixtures: cannot start %s: %s\n", path.c_str(), av_error_text(err).c_str());
    return false;
  }
  if (cover && (err = av_write_frame(raw, cover)) < 0) {
    std::fprintf(stderr, "gen_fixtures: cannot write the cover of %s: %s\n", path.c_str(), av_error_text(err).c_str());
    return false;
  }
  PacketPtr pkt(av_packet_alloc());
  if (!pkt) return false;
  HeldPackets held;
  // Feed the stream that is furthest behind, so the muxer's queue stays short.
  for (;;) {
    Track *next = nullptr;
    for (Track &t : tracks) {
      if (t.flushed) continue;
      if (timed && timed->sound_first && t.enc->codec_type == AVMEDIA_TYPE_AUDIO) {
        next = &t;
        break;
      }
      if (!next || av_compare_ts(t.next_pts, t.enc->time_base, next->next_pts, next->enc->time_base) < 0) next = &t;
    }
    if (!next) break;
    if (!encode_step(*next, raw, pkt.get(), timed, &held)) return false;
  }
  // Packets of one place keep their order.
  std::stable_sort(held.begin(), held.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (auto &h : held) {
    if ((err = av_write_frame(raw, h.second.get())) < 0) {
      std::fprintf(stderr, "gen_fixtures: writing failed: %s\n", av_error_text(err).c_str());
      return false;
    }
  }
  if ((err = av_write_trailer(raw)) < 0) {
    std::fprintf(stderr, "gen_fixtures: cannot finish %s: %s\n", path.c_str(), av_error_text(err).c_str());
    return false;
  }
  return true;
}

// A bit-exact output of the named format, so the generator writes the same
// bytes on every run.
OutputPtr new_output(const std::string &path, const char *format) {
  AVFormatContext *raw = nullptr;
  if (avformat_alloc_output_context2(&raw, nullptr, format, path.c_str()) < 0) return nullptr;
  raw->flags |= AVFMT_FLAG_BITEXACT;
  return OutputPtr(raw);
}

// The file a MediaSpec describes; without video packets, its video stream is in the
// header only.
bool write_media(const fs::path &dir, const MediaSpec &spec, bool video_packets = true) {
  const std::string path = (dir / spec.name).string();
  OutputPtr out = new_output(path, spec.format);
  if (!out) return false;
  AVFormatContext *raw = out.get();

  std::vector<Track> tracks(2);
  size_t count = 0;
  if (spec.video && !open_video(tracks[count++], raw, *spec.video, spec.seconds)) return false;
  if (spec.audio && !open_audio(tracks[count++], raw, *spec.audio, spec.seconds)) return false;
  tracks.resize(count);
  if (spec.video && !video_packets) tracks[0].flushed = true;
  return mux_tracks(raw, path, tracks, nullptr);
}

bool write_timed_media(const fs::path &dir, const TimedSpec &spec) {
  const std::string path = (dir / spec.name).string();
  OutputPtr out = new_output(path, spec.format);
  if (!out) return false;
  AVFormatContext *raw = out.get();
  std::vector<Track> tracks(2);
  const int whole_seconds = int(std::ceil(spec.seconds));
  if (!open_video(tracks[0], raw, spec.video, whole_seconds) || !open_audio(tracks[1], raw, spec.audio, whole_seconds))
    return false;
  tracks[0].end_pts = std::lrint(spec.seconds * av_q2d(spec.video.rate));
  tracks[1].end_pts = std::lrint((spec.audio_seconds > 0 ? spec.audio_seconds : spec.seconds) * spec.audio.sample_rate);
  if (spec.rate_unstated) tracks[0].stream->avg_frame_rate = AVRational{0, 1};
  return mux_tracks(raw, path, tracks, &spec);
}

// Encodes the cover, a dark gradient with a white square in its middle
// (darker on the whole than the flash of a timed file), into
// one packet of the picture encoder, and adds its stream to out as the
// attached picture.
PacketPtr encode_cover(AVFormatContext *out, const char *encoder, int width, int height) {
  const AVCodec *codec = find_encoder(encoder);
  if (!codec) return nullptr;
  CodecContextPtr enc(avcodec_alloc_context3(codec));
  if (!enc) return nullptr;
  AVCodecContext *c = enc.get();
  c->width = width;
  c->height = height;
  c->pix_fmt = codec->pix_fmts ? codec->pix_fmts[0] : AV_PIX_FMT_RGB24;
  c->time_base = AVRational{1, 1};
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  c->thread_count = 1;
  c->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
  if (avcodec_open2(c, codec, nullptr) < 0) return nullptr;
  FramePtr frame(av_frame_alloc());
  if (!frame) return nullptr;
  frame->format = c->pix_fmt;
  frame->width = c->width;
  frame->height = c->height;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  std::vector<uint8_t> rgb(size_t(c->width) * c->height * 3);
  for (int y = 0; y < c->height; ++y)
    for (int x = 0; x < c->width; ++x) {
      const bool square = std::abs(x - c->width / 2) < c->width / 6 && std::abs(y - c->height / 2) < c->height / 6;
      uint8_t *px = rgb.data() + (size_t(y) * c->width + x) * 3;
      px[0] = square ? 255 : uint8_t(x * 128 / c->width);
      px[1] = square ? 255 : uint8_t(y * 128 / c->height);
      px[2] = square ? 255 : 48;
    }
  SwsPtr sws(sws_getContext(c->width, c->height, AV_PIX_FMT_RGB24, c->width, c->height, c->pix_fmt,
                            SWS_BILINEAR | SWS_BITEXACT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  if (!sws) return nullptr;
  const uint8_t *src[] = {rgb.data()};
  const int stride[] = {c->width * 3};
  sws_scale(sws.get(), src, stride, 0, c->height, frame->data, frame->linesize);
  frame->pts = 0;
  PacketPtr pkt(av_packet_alloc());
  if (!pkt || avcodec_send_frame(c, frame.get()) < 0 || avcodec_send_frame(c, nullptr) < 0 ||
      avcodec_receive_packet(c, pkt.get()) < 0)
    return nullptr;
  AVStream *st = avformat_new_stream(out, nullptr);
  if (!st || avcodec_parameters_from_context(st->codecpar, c) < 0) return nullptr;
  st->disposition = AV_DISPOSITION_ATTACHED_PIC;
  pkt->stream_index = st->index;
  pkt->pts = pkt->dts = 0;
  pkt->flags |= AV_PKT_FLAG_KEY;
  return pkt;
}

bool write_cover_media(const fs::path &dir, const CoverSpec &spec) {
  const std::string path = (dir / spec.name).string();
  OutputPtr out = new_output(path, spec.format);
  if (!out) return false;
  std::vector<Track> tracks;
  const int whole_seconds = int(std::ceil(spec.seconds));
  if (spec.video) {
    tracks.emplace_back();
    if (!open_video(tracks.back(), out.get(), *spec.video, whole_seconds)) return false;
    tracks.back().end_pts = std::lrint(spec.seconds * av_q2d(spec.video->rate));
  }
  tracks.emplace_back();
  if (!open_audio(tracks.back(), out.get(), spec.audio, whole_seconds)) return false;
  tracks.back().end_pts = std::lrint(spec.seconds * spec.audio.sample_rate);
  PacketPtr cover = encode_cover(out.get(), spec.picture_encoder, spec.cover_width, spec.cover_height);
  if (!cover) return false;
  // The beeps of a timed file, with flashes where there are pictures.
  TimedSpec beeps{};
  if (spec.video) beeps.video = *spec.video;
  beeps.seconds = spec.seconds;
  beeps.events[0] = 1;
  beeps.event_seconds = 0.2;
  beeps.period = 2;
  return mux_tracks(out.get(), path, tracks, &beeps, cover.get());
}

bool read_file(const fs::path &path, std::vector<uint8_t> &bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

bool write_file(const fs::path &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char *>(data), std::streamsize(size));
  out.close();
  return bool(out);
}

uint32_t garbage_state = 0x2545f491;
uint8_t garbage_byte() {
  garbage_state = garbage_state * 1664525u + 1013904223u;
  return uint8_t(garbage_state >> 24);
}

// Overwrites the payload of a few audio and video tags (after each tag's
// first byte, which names the codec) with garbage. The FLV header, the tag
// headers and the tag sizes stay intact, so the file still demuxes to the end
// but some packets cannot be decoded.
bool write_corrupt(const fs::path &dir, const std::vector<uint8_t> &source) {
  std::vector<uint8_t> bytes = source;
  if (bytes.size() < 13 || std::memcmp(bytes.data(), "FLV", 3) != 0) return false;
  size_t pos = (size_t(bytes[5]) << 24 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 8 | bytes[8]) + 4;
  int video_tags = 0, audio_tags = 0, garbled = 0;
  while (pos + 11 <= bytes.size()) {
    const int type = bytes[pos] & 0x1f;
    const size_t size = size_t(bytes[pos + 1]) << 16 | size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
    const size_t data = pos + 11;
    if (data + size > bytes.size()) return false;
    bool garble = false;
    if (type == 9) {
      ++video_tags;
      garble = video_tags == 6 || video_tags == 20 || video_tags == 45;
    } else if (type == 8) {
      ++audio_tags;
      garble = audio_tags == 10 || audio_tags == 40;
    }
    if (garble && size > 1) {
      for (size_t i = data + 1; i < data + size; ++i) bytes[i] = garbage_byte();
      ++garbled;
    }
    pos = data + size + 4;
  }
  return garbled == 5 && write_file(dir / "corrupt.flv", bytes.data(), bytes.size());
}

// Moves the time stamp of the 30th audio tag 100 ms back, before the tags
// around it: one backwards time stamp in an otherwise sound file.
bool write_backwards(const fs::path &dir, const std::vector<uint8_t> &source) {
  std::vector<uint8_t> bytes = source;
  if (bytes.size() < 13 || std::memcmp(bytes.data(), "FLV", 3) != 0) return false;
  size_t pos = (size_t(bytes[5]) << 24 | size_t(bytes[6]) << 16 | size_t(bytes[7]) << 8 | bytes[8]) + 4;
  int audio_tags = 0;
  while (pos + 11 <= bytes.size()) {
    const size_t size = size_t(bytes[pos + 1]) << 16 | size_t(bytes[pos + 2]) << 8 | bytes[pos + 3];
    if ((bytes[pos] & 0x1f) == 8 && ++audio_tags == 30) {
      // 24 bits of milliseconds, then the upper 8 bits.
      uint32_t ms = uint32_t(bytes[pos + 4]) << 16 | uint32_t(bytes[pos + 5]) << 8 | bytes[pos + 6] |
                    uint32_t(bytes[pos + 7]) << 24;
      if (ms < 100) return false;
      ms -= 100;
      bytes[pos + 4] = uint8_t(ms >> 16);
      bytes[pos + 5] = uint8_t(ms >> 8);
      bytes[pos + 6] = uint8_t(ms);
      bytes[pos + 7] = uint8_t(ms >> 24);
      return write_file(dir / "backwards.flv", bytes.data(), bytes.size());
    }
    pos += 11 + size + 4;
  }
  return false;
}

// The same tags with each audio tag stored after the video tags of the
// following second, as muxers that interleave in large chunks store them:
// every time stamp stays, only the order in the file changes, so a reader
// that stops early has read the pictures a second further than the sound.
bool write_sound_stored_late(const fs::path &dir, const std::vector<uint8_t> &source) {
  constexpr uint32_t lag_ms = 1000;
  if (source.size() < 13 || std::memcmp(source.data(), "FLV", 3) != 0) return false;
  const size_t header = (size_t(source[5]) << 24 | size_t(source[6]) << 16 | size_t(source[7]) << 8 | source[8]) + 4;
  struct Tag {
    uint64_t key;  // where the tag goes: its time, a second later for sound
    size_t begin, end;
  };
  std::vector<Tag> tags;
  for (size_t pos = header; pos + 11 <= source.size();) {
    const size_t end = pos + 11 + (size_t(source[pos + 1]) << 16 | size_t(source[pos + 2]) << 8 | source[pos + 3]) + 4;
    if (end > source.size()) return false;
    const uint32_t ms = uint32_t(source[pos + 4]) << 16 | uint32_t(source[pos + 5]) << 8 | source[pos + 6] |
                        uint32_t(source[pos + 7]) << 24;
    tags.push_back({(source[pos] & 0x1f) == 8 ? uint64_t(ms) + lag_ms : ms, pos, end});
    pos = end;
  }
  // Tags of one time keep their order.
  std::stable_sort(tags.begin(), tags.end(), [](const Tag &a, const Tag &b) { return a.key < b.key; });
  std::vector<uint8_t> bytes(source.begin(), source.begin() + long(header));
  for (const Tag &t : tags) bytes.insert(bytes.end(), source.begin() + long(t.begin), source.begin() + long(t.end));
  return bytes.size() == source.size() && write_file(dir / "sound_stored_late.flv", bytes.data(), bytes.size());
}

// Two copies of a clip joined byte for byte, as files joined with cat:
// every stream's clock restarts at the join.
bool write_joined(const fs::path &dir, const char *clip, const char *joined) {
  std::vector<uint8_t> bytes;
  if (!read_file(dir / clip, bytes) || bytes.empty()) return false;
  const std::vector<uint8_t> clip_bytes = bytes;
  bytes.insert(bytes.end(), clip_bytes.begin(), clip_bytes.end());
  return write_file(dir / joined, bytes.data(), bytes.size());
}

// Reads an EBML number (an element's id, kept whole, or its size, with its
// length marker taken off) at p; returns its length in bytes, 0 when it
// does not read.
size_t ebml_number(const std::vector<uint8_t> &bytes, size_t p, bool is_size, uint64_t *value) {
  if (p >= bytes.size()) return 0;
  size_t length = 1;
  uint8_t marker = 0x80;
  while (length <= 8 && !(bytes[p] & marker)) {
    marker >>= 1;
    ++length;
  }
  if (length > 8 || p + length > bytes.size()) return 0;
  uint64_t v = is_size ? bytes[p] & (marker - 1) : bytes[p];
  for (size_t i = 1; i < length; ++i) v = v << 8 | bytes[p + i];
  *value = v;
  return length;
}

// Where the 16-bit time (relative to its cluster's, in ms) of the first block
// of Matroska track `track` at or after `at_ms` lies in the file; 0 when
// there is none. Walks the segment, its clusters and their block groups.
size_t find_block_time(const std::vector<uint8_t> &bytes, uint64_t track, int64_t at_ms) {
  constexpr uint64_t segment = 0x18538067, cluster = 0x1F43B675, block_group = 0xA0, cluster_time = 0xE7,
                     simple_block = 0xA3, block = 0xA1;
  int64_t cluster_ms = 0;
  size_t found = 0;
  auto walk = [&](auto &self, size_t p, size_t end) -> void {
    while (p < end && !found) {
      uint64_t id = 0, size = 0;
      const size_t id_length = ebml_number(bytes, p, false, &id);
      const size_t size_length = id_length ? ebml_number(bytes, p + id_length, true, &size) : 0;
      if (!size_length) return;
      const size_t data = p + id_length + size_length;
      const size_t next = std::min<size_t>(end, data + size);
      if (id == segment || id == cluster || id == block_group) {
        self(self, data, next);
      } else if (id == cluster_time) {
        cluster_ms = 0;
        for (size_t i = data; i < next; ++i) cluster_ms = cluster_ms << 8 | bytes[i];
      } else if (id == simple_block || id == block) {
        uint64_t number = 0;
        const size_t number_length = ebml_number(bytes, data, true, &number);
        const size_t time_at = data + number_length;
        if (number_length && number == track && time_at + 2 <= next) {
          const int16_t relative = int16_t(bytes[time_at] << 8 | bytes[time_at + 1]);
          if (cluster_ms + relative >= at_ms) found = time_at;
        }
      }
      p = next;
    }
  };
  walk(walk, 0, bytes.size());
  return found;
}

// Copies of a clean clip with one sound packet's time made wrong by one bit
// of its block's 16-bit time, as a damaged file has it: 32.768 s early
// (bit 15, the block's time goes negative) and 16.384 s late (bit 14).
bool write_bad_block_times(const fs::path &dir) {
  struct Edit {
    const char *name;
    int64_t at_ms;  // the first sound block at or after this
    uint8_t bit;    // of the time's high byte
  } edits[] = {{"sound_stamp_early.mkv", 36500, 0x80}, {"sound_stamp_late.mkv", 20500, 0x40}};
  std::vector<uint8_t> clip;
  if (!read_file(dir / "flash_beep_40.mkv", clip)) return false;
  // Matroska numbers its tracks from 1: the sound is the second stream.
  constexpr uint64_t sound_track = 2;
  for (const Edit &e : edits) {
    std::vector<uint8_t> bytes = clip;
    const size_t at = find_block_time(bytes, sound_track, e.at_ms);
    // A cluster's blocks lie within a few seconds of it: the bit is clear.
    if (!at || (bytes[at] & e.bit)) return false;
    bytes[at] |= e.bit;
    if (!write_file(dir / e.name, bytes.data(), bytes.size())) return false;
  }
  return true;
}

// A copy of an FLV file with each tag's time (ms) as `retime` gives it for
// its kind (8 sound, 9 pictures); a tag it gives a negative time is left
// out. Times are written in all 32 bits of the tag, as the demuxer reads
// them.
template <typename Retime>
bool write_retimed_flv(const fs::path &path, const std::vector<uint8_t> &source, Retime retime) {
  if (source.size() < 13 || std::memcmp(source.data(), "FLV", 3) != 0) return false;
  const size_t header = (size_t(source[5]) << 24 | size_t(source[6]) << 16 | size_t(source[7]) << 8 | source[8]) + 4;
  std::vector<uint8_t> bytes(source.begin(), source.begin() + long(header));
  for (size_t pos = header; pos + 11 <= source.size();) {
    const size_t end = pos + 11 + (size_t(source[pos + 1]) << 16 | size_t(source[pos + 2]) << 8 | source[pos + 3]) + 4;
    if (end > source.size()) return false;
    const uint32_t ms = uint32_t(source[pos + 4]) << 16 | uint32_t(source[pos + 5]) << 8 | source[pos + 6] |
                        uint32_t(source[pos + 7]) << 24;
    const int64_t time = retime(source[pos] & 0x1f, ms);
    if (time >= 0) {
      const size_t at = bytes.size();
      bytes.insert(bytes.end(), source.begin() + long(pos), source.begin() + long(end));
      bytes[at + 4] = uint8_t(time >> 16);
      bytes[at + 5] = uint8_t(time >> 8);
      bytes[at + 6] = uint8_t(time);
      bytes[at + 7] = uint8_t(time >> 24);
    }
    pos = end;
  }
  return write_file(path, bytes.data(), bytes.size());
}

// Copies of the clean 10 s FLV clip with edited tag times: one sound tag
// (the first at 5 s or after) 16 s late; every tag from 4 s on 1,000,000 s
// later, the sound before that left out (its first packet lies after the
// jump); from 4 s on the sound 600 s and the pictures 611 s later (every
// stream jumps at one place, by different amounts); and from 4 s on the
// sound 62 s and the pictures 73 s earlier, across the 32-bit clock's wrap
// (the times read about 4,294,909 s).
bool write_bad_tag_times(const fs::path &dir) {
  constexpr int sound = 8;
  constexpr uint32_t jump_ms = 4000;
  constexpr uint64_t wrap = uint64_t(1) << 32;
  std::vector<uint8_t> clip;
  if (!read_file(dir / "flash_beep_10.flv", clip)) return false;
  bool moved = false;
  const bool late = write_retimed_flv(dir / "sound_tag_late.flv", clip, [&](int kind, uint32_t ms) -> int64_t {
    if (kind != sound || moved || ms < 5000) return ms;
    moved = true;
    return ms + 16000;
  });
  return late && moved &&
         write_retimed_flv(dir / "jump_sound_after.flv", clip,
                           [&](int kind, uint32_t ms) -> int64_t {
                             if (ms >= jump_ms) return ms + int64_t(1000000000);
                             return kind == sound ? -1 : int64_t(ms);
                           }) &&
         write_retimed_flv(dir / "jump_apart.flv", clip,
                           [&](int kind, uint32_t ms) -> int64_t {
                             if (ms < jump_ms) return ms;
                             return ms + (kind == sound ? 600000 : 611000);
                           }) &&
         write_retimed_flv(dir / "jump_wrap.flv", clip, [&](int kind, uint32_t ms) -> int64_t {
           if (ms < jump_ms) return ms;
           return int64_t((ms + wrap - (kind == sound ? 62000 : 73000)) % wrap);
         });
}

// Copies of the clean 24 s FLV clip with the times of a few tags from 10 s
// on edited, as a damaged file has them, the tags after them going on from
// where their stream is: one picture 6 s late; one sound tag 1 s or 6 s
// late; three sound tags in a row 6 s early; every 10th picture 1 s late
// (from the 5th); six sound tags in a row 16 s late, or forty (a second).
bool write_bad_stamp_runs(const fs::path &dir) {
  constexpr int sound = 8, pictures = 9;
  struct Edit {
    const char *name;
    int kind;
    int64_t by_ms;
    int count;  // tags in a row from 10 s on; 0: every 10th from the start
  } edits[] = {
      {"picture_stamp_6.flv", pictures, 6000, 1},      {"sound_stamp_1.flv", sound, 1000, 1},
      {"sound_stamp_6.flv", sound, 6000, 1},           {"sound_early_3x6.flv", sound, -6000, 3},
      {"picture_every_10th_1.flv", pictures, 1000, 0}, {"sound_run_6x16.flv", sound, 16000, 6},
      {"sound_run_40x16.flv", sound, 16000, 40},
  };
  std::vector<uint8_t> clip;
  if (!read_file(dir / "flash_beep_24.flv", clip)) return false;
  for (const Edit &e : edits) {
    int seen = 0, moved = 0;
    const bool ok = write_retimed_flv(dir / e.name, clip, [&](int kind, uint32_t ms) -> int64_t {
      if (kind != e.kind) return ms;
      if (e.count == 0) return ++seen % 10 == 5 ? (++moved, ms + e.by_ms) : ms;
      if (ms < 10000 || moved == e.count) return ms;
      ++moved;
      return ms + e.by_ms;
    });
    if (!ok || moved == 0) return false;
  }
  return true;
}

// The 33-bit time of an MPEG PES header's five bytes at p.
int64_t pes_time(const uint8_t *p) {
  return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 | p[4] >> 1;
}

void set_pes_time(uint8_t *p, int64_t t) {
  t &= (int64_t(1) << 33) - 1;
  p[0] = uint8_t((p[0] & 0xF1) | (t >> 29 & 0x0E));
  p[1] = uint8_t(t >> 22);
  p[2] = uint8_t((t >> 14 & 0xFE) | 1);
  p[3] = uint8_t(t >> 7);
  p[4] = uint8_t((t << 1 & 0xFE) | 1);
}

// The joined TS with the first sound packet after the join 19 s late, a
// second past where the times were before they went back at the join: its
// PES times moved.
bool write_joined_sound_late(const fs::path &dir) {
  std::vector<uint8_t> bytes, clip;
  if (!read_file(dir / "joined.ts", bytes) || !read_file(dir / "clip18.ts", clip)) return false;
  constexpr size_t ts = 188;
  constexpr int64_t late = 19 * 90000;
  for (size_t at = 0; at + ts <= bytes.size(); at += ts) {
    uint8_t *p = &bytes[at];
    if (p[0] != 0x47 || !(p[1] & 0x40) || !(p[3] & 0x10)) continue;
    size_t payload = 4 + ((p[3] & 0x20) ? 1 + size_t(p[4]) : 0);
    if (payload + 14 > ts) continue;
    uint8_t *pes = p + payload;
    // A sound PES (stream ids 0xC0 to 0xDF) with its presentation time.
    if (pes[0] != 0 || pes[1] != 0 || pes[2] != 1 || (pes[3] & 0xE0) != 0xC0 || !(pes[7] & 0x80)) continue;
    if (at < clip.size()) continue;
    set_pes_time(pes + 9, pes_time(pes + 9) + late);
    if ((pes[7] & 0xC0) == 0xC0) set_pes_time(pes + 14, pes_time(pes + 14) + late);
    return write_file(dir / "joined_sound_19.ts", bytes.data(), bytes.size());
  }
  return false;
}

bool write_variants(const fs::path &dir) {
  std::vector<uint8_t> ntsc;
  if (!read_file(dir / "ntsc.flv", ntsc)) return false;
  if (!write_file(dir / "truncated.flv", ntsc.data(), ntsc.size() * 6 / 10)) return false;
  if (!write_corrupt(dir, ntsc)) return false;
  if (!write_backwards(dir, ntsc)) return false;
  if (!write_sound_stored_late(dir, ntsc)) return false;
  static const char text[] =
      "This is a plain text file, not a media file.\n"
      "A converter given this file must report that it cannot read it.\n";
  if (!write_file(dir / "not_media.txt", text, sizeof text - 1)) return false;
  if (!write_file(dir / "empty.flv", "", 0)) return false;
  std::error_code ec;
  for (const char *name : {"name with blanks.flv",
                           "\xc3\xbcn\xc3\xaf"
                           "c\xc3\xb8"
                           "d\xc3\xa9 'quoted'.flv"}) {
    fs::copy_file(dir / "pal.flv", dir / name, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "gen_fixtures: cannot copy to %s: %s\n", name, ec.message().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  const bool bench = argc == 3 && std::strcmp(argv[2], "--bench") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !bench)) {
    std::fprintf(stderr, "usage: gen_fixtures FOLDER [--bench]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  const fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::vector<MediaSpec> files(std::begin(media_files), std::end(media_files));
  files.insert(files.end(), std::begin(shape_files), std::end(shape_files));
  files.push_back(phone_file);
  files.push_back(camera_file);
  for (const MediaSpec &spec : files) {
    if (!write_media(dir, spec)) {
      std::fprintf(stderr, "gen_fixtures: failed to write %s\n", spec.name);
      return 1;
    }
  }
  if (!write_media(dir, no_picture_file, false)) {
    std::fprintf(stderr, "gen_fixtures: failed to write %s\n", no_picture_file.name);
    return 1;
  }
  if (bench && !write_media(dir, bench_file)) {
    std::fprintf(stderr, "gen_fixtures: failed to write %s\n", bench_file.name);
    return 1;
  }
  std::vector<TimedSpec> timed(std::begin(timed_files), std::end(timed_files));
  timed.insert(timed.end(), std::begin(cut_files), std::end(cut_files));
  timed.insert(timed.end(), std::begin(time_rule_files), std::end(time_rule_files));
  timed.insert(timed.end(), std::begin(rate_files), std::end(rate_files));
  timed.insert(timed.end(), std::begin(late_files), std::end(late_files));
  timed.insert(timed.end(), std::begin(reader_files), std::end(reader_files));
  timed.insert(timed.end(), std::begin(late_stream_files), std::end(late_stream_files));
  timed.insert(timed.end(), std::begin(late_rate_files), std::end(late_rate_files));
  timed.insert(timed.end(), std::begin(far_stream_files), std::end(far_stream_files));
  timed.insert(timed.end(), std::begin(stamp_clips), std::end(stamp_clips));
  for (const TimedSpec &spec : timed) {
    if (!write_timed_media(dir, spec)) {
      std::fprintf(stderr, "gen_fixtures: failed to write %s\n", spec.name);
      return 1;
    }
  }
  for (const CoverSpec &spec : cover_files) {
    if (!write_cover_media(dir, spec)) {
      std::fprintf(stderr, "gen_fixtures: failed to write %s\n", spec.name);
      return 1;
    }
  }
  if (!write_joined(dir, "clip18.ts", "joined.ts") || !write_joined(dir, "clip18.mpg", "joined.mpg")) {
    std::fprintf(stderr, "gen_fixtures: failed to join the clips\n");
    return 1;
  }
  if (!write_bad_block_times(dir) || !write_bad_tag_times(dir) || !write_bad_stamp_runs(dir) ||
      !write_joined_sound_late(dir)) {
    std::fprintf(stderr, "gen_fixtures: failed to write the copies with edited times\n");
    return 1;
  }
  if (!write_variants(dir)) {
    std::fprintf(stderr, "gen_fixtures: failed to write the damaged and renamed copies\n");
    return 1;
  }
  return 0;
}
