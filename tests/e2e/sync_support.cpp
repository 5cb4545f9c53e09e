#include "sync_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

const std::vector<Road> vcd_and_mkv = {{"-target", "ntsc-vcd", "o.mpg"}, {"o.mkv"}};

RunResult convert(const std::string &input, const std::vector<std::string> &args, const std::string &dir,
                  int timeout_ms) {
  std::vector<std::string> argv = {zantor_exe(), "-i", input};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir, timeout_ms);
}

double mediainfo_seconds(const std::string &path, const std::string &kind) {
  std::string out = command_output("mediainfo --Inform='" + kind + ";%Duration%|' '" + path + "'");
  if (out.empty() || out[0] == '|' || out[0] == '\n') return -1;
  return std::atof(out.c_str()) / 1000;
}

namespace {

struct Decoding {
  AVCodecContext *dec = nullptr;
  AVStream *st = nullptr;
  ~Decoding() { avcodec_free_context(&dec); }
  bool open(AVFormatContext *ic, AVMediaType type) {
    int i = av_find_best_stream(ic, type, -1, -1, nullptr, 0);
    if (i < 0) return false;
    st = ic->streams[i];
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec) dec->pkt_timebase = st->time_base;
    if (dec && avcodec_parameters_to_context(dec, st->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0)
      return true;
    avcodec_free_context(&dec);
    return false;
  }
};

}  // namespace

Onsets find_onsets(const std::string &path, OnsetOrigin origin) {
  Onsets o;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return o;
  // (A program stream's streams are found by the probe.)
  Decoding v, a;
  const bool probed = avformat_find_stream_info(ic, nullptr) >= 0;
  const bool has_video = probed && v.open(ic, AVMEDIA_TYPE_VIDEO);
  const bool has_audio = probed && a.open(ic, AVMEDIA_TYPE_AUDIO);
  if (origin == OnsetOrigin::first_picture ? !(has_video && has_audio) : !(has_video || has_audio)) {
    avformat_close_input(&ic);
    return o;
  }
  if (has_video)
    o.frame_seconds = av_q2d(av_inv_q(v.st->avg_frame_rate.num ? v.st->avg_frame_rate : v.st->r_frame_rate));
  double first_picture = NAN, first_sound = NAN, last_loud = -1e9;
  bool bright = false;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *f = av_frame_alloc();
  auto drain = [&](Decoding &d) {
    while (avcodec_receive_frame(d.dec, f) == 0) {
      // (A DVD file's last picture may come out of the decoder without a
      // time: it starts no flash.)
      if (f->best_effort_timestamp == AV_NOPTS_VALUE) {
        av_frame_unref(f);
        continue;
      }
      double t = f->best_effort_timestamp * av_q2d(d.st->time_base);
      if (d.dec->codec_type == AVMEDIA_TYPE_VIDEO) {
        if (std::isnan(first_picture)) first_picture = t;
        // Every fourth pixel of every fourth row: flashes are whole
        // pictures.
        double sum = 0, count = 0;
        for (int y = 0; y < f->height; y += 4)
          for (int x = 0; x < f->width; x += 4, count++) sum += f->data[0][(ptrdiff_t)y * f->linesize[0] + x];
        bool now = sum / count > 128;
        if (now && !bright) o.flashes.push_back(t);
        bright = now;
      } else {
        if (std::isnan(first_sound)) first_sound = t;
        // Decoded to planar or interleaved floats or 16-bit integers;
        // the first channel is enough.
        for (int i = 0; i < f->nb_samples; i++) {
          double s = 0;
          if (f->format == AV_SAMPLE_FMT_S16P || f->format == AV_SAMPLE_FMT_S16)
            s = ((const int16_t *)f->data[0])[f->format == AV_SAMPLE_FMT_S16 ? i * f->ch_layout.nb_channels : i] /
                32768.0;
          else if (f->format == AV_SAMPLE_FMT_FLTP || f->format == AV_SAMPLE_FMT_FLT)
            s = ((const float *)f->data[0])[f->format == AV_SAMPLE_FMT_FLT ? i * f->ch_layout.nb_channels : i];
          double at = t + (double)i / f->sample_rate;
          if (std::fabs(s) > 1.0 / 3) {
            if (at - last_loud > 0.05) o.beeps.push_back(at);
            last_loud = at;
          }
        }
      }
      av_frame_unref(f);
    }
  };
  while (av_read_frame(ic, pkt) >= 0) {
    Decoding *d = has_video && pkt->stream_index == v.st->index   ? &v
                  : has_audio && pkt->stream_index == a.st->index ? &a
                                                                  : nullptr;
    if (d && avcodec_send_packet(d->dec, pkt) >= 0) drain(*d);
    av_packet_unref(pkt);
  }
  for (Decoding *d : {&v, &a}) {
    if (!d->dec) continue;
    avcodec_send_packet(d->dec, nullptr);
    drain(*d);
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  double start = first_picture;
  if (origin == OnsetOrigin::first_media) start = std::fmin(first_picture, first_sound);  // fmin skips a NAN
  for (double &t : o.flashes) t -= start;
  for (double &t : o.beeps) t -= start;
  o.read = !std::isnan(start);
  o.first_sound = first_sound - start;
  return o;
}

std::string list(const std::vector<double> &times) {
  std::ostringstream out;
  for (double t : times) out << t << " ";
  return out.str();
}

void check_cut_roads(const CutCase &k, const std::vector<Road> &roads, double within) {
  const bool closed = k.video_cut[1] > 0 && k.audio_cut[1] > 0;
  const double gap = closed ? k.video_cut[1] - k.video_cut[0] : 0;
  // The flashes and beeps the output must have, in seconds from its start.
  std::vector<double> flashes, beeps;
  for (double e = 1; e + 0.2 < k.seconds; e += 2) {
    const double at = closed && e >= k.video_cut[1] ? e - gap : e;
    if (!(e >= k.video_cut[0] && e < k.video_cut[1])) flashes.push_back(at);
    if (!(e >= k.audio_cut[0] && e < k.audio_cut[1])) beeps.push_back(at);
  }
  // The roads run side by side; each is then checked on its own.
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<RunResult>> runs;
  for (const Road &args : roads) {
    dirs.push_back(std::make_unique<TempDir>());
    runs.push_back(std::async(std::launch::async, [&k, args, path = dirs.back()->path] {
      return convert(fixture(k.input), args, path, 280000);
    }));
  }
  for (size_t road = 0; road < roads.size(); road++) {
    const std::string out = roads[road].back();
    SCOPED_TRACE(std::string(k.input) + " -> " + out);
    const TempDir &dir = *dirs[road];
    RunResult r = runs[road].get();
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    if (k.line) {
      EXPECT_NE(r.err.find(k.line), std::string::npos) << r.err.substr(r.err.size() > 3000 ? r.err.size() - 3000 : 0);
    }
    EXPECT_EQ(r.err.find("Can't process DV frame"), std::string::npos);
    EXPECT_EQ(r.err.find("taken as a broken time"), std::string::npos);
    // (mediainfo counts MPEG-1 pictures from the first time stamp to the
    // last, one short.)
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Video"), k.seconds - gap, 0.15);
    EXPECT_NEAR(mediainfo_seconds(dir / out, "Audio"), k.seconds - gap, 0.15);
    Onsets o = find_onsets(dir / out);
    ASSERT_TRUE(o.read);
    // From the output's start: its first picture, or its first sound.
    const double start = std::min(0.0, o.first_sound);
    ASSERT_EQ(o.flashes.size(), flashes.size()) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), beeps.size()) << list(o.beeps);
    for (size_t i = 0; i < flashes.size(); i++) EXPECT_NEAR(o.flashes[i] - start, flashes[i], within) << "flash " << i;
    for (size_t i = 0; i < beeps.size(); i++) EXPECT_NEAR(o.beeps[i] - start, beeps[i], within) << "beep " << i;
  }
}

bool write_raw_recording(const std::string &path, int fps, double seconds, double jump_at, double by, double sound_end,
                         double sound_lag) {
  AVFormatContext *out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0) return false;
  AVStream *v = avformat_new_stream(out, nullptr), *a = avformat_new_stream(out, nullptr);
  bool ok = v && a;
  if (ok) {
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->width = 640;
    v->codecpar->height = 480;
    v->codecpar->format = AV_PIX_FMT_YUV420P;
    // (The tag tells a reader the pictures' layout.)
    v->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_YUV420P);
    v->time_base = {1, fps};
    v->avg_frame_rate = {fps, 1};
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = 8000;
    av_channel_layout_default(&a->codecpar->ch_layout, 1);
    a->time_base = {1, 8000};
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  auto event = [](double t) { return std::fmod(t + 1, 2.0) < 0.2; };
  const int frame_bytes = 640 * 480 * 3 / 2, sound_packet = 800;
  const int64_t frames = std::lround(seconds * fps), samples = std::lround(sound_end * 8000);
  int64_t frame = 0, sample = 0;
  AVPacket *pkt = av_packet_alloc();
  while (ok && (frame < frames || sample < samples)) {
    // The sound is stored after the pictures of its time plus the lag.
    const bool picture =
        frame < frames && (sample >= samples || (double)frame / fps <= (double)sample / 8000 + sound_lag);
    if (picture) {
      const double t = (double)frame / fps;
      ok = av_new_packet(pkt, frame_bytes) >= 0;
      if (!ok) break;
      memset(pkt->data, event(t) ? 255 : 24, 640 * 480);
      memset(pkt->data + 640 * 480, 128, frame_bytes - 640 * 480);
      pkt->stream_index = v->index;
      pkt->pts = pkt->dts = frame + (t >= jump_at ? std::lround(by * fps) : 0);
      pkt->duration = 1;
      pkt->flags |= AV_PKT_FLAG_KEY;
      av_packet_rescale_ts(pkt, {1, fps}, v->time_base);
      frame++;
    } else {
      ok = av_new_packet(pkt, 2 * sound_packet) >= 0;
      if (!ok) break;
      for (int i = 0; i < sound_packet; i++) {
        const double t = (double)(sample + i) / 8000;
        const double value = event(t) ? 20000 * std::sin(2 * M_PI * 1000 * t) : 600 * std::sin(2 * M_PI * 300 * t);
        const int16_t s = (int16_t)std::lrint(value);
        memcpy(pkt->data + 2 * i, &s, 2);
      }
      pkt->stream_index = a->index;
      pkt->pts = pkt->dts = sample;
      pkt->duration = sound_packet;
      pkt->flags |= AV_PKT_FLAG_KEY;
      av_packet_rescale_ts(pkt, {1, 8000}, a->time_base);
      sample += sound_packet;
    }
    ok = av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}
