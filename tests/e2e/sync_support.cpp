/*
 * Test helpers for end-to-end sync checks. The two writers make inputs whose pictures flash bright
 * and whose sound beeps loud during the same windows, [1,1.2), [3,3.2) and so on every two
 * seconds. find_onsets decodes a file back into the times of those flashes and beeps.
 * check_cut_roads ties the pieces together: it works out the flash and beep times each output must
 * have after cuts, runs every road at once, then checks each result's exit, log, mediainfo
 * durations and onset times.
 */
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

// Each road is the argument list after the input; its last string is the output file name, which
// check_cut_roads reads back.
const std::vector<Road> vcd_and_mkv = {{"-target", "ntsc-vcd", "o.mpg"}, {"o.mkv"}};

RunResult convert(const std::string &input, const std::vector<std::string> &args, const std::string &dir,
                  int timeout_ms) {
  // The program, then "-i input", then the road's own arguments in order.
  std::vector<std::string> argv = {zantor_exe(), "-i", input};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, "", dir, timeout_ms);
}

double mediainfo_seconds(const std::string &path, const std::string &kind) {
  std::string out = command_output("mediainfo --Inform='" + kind + ";%Duration%|' '" + path + "'");
  // The Inform template prints each stream's duration followed by '|', so a leading '|' or newline
  // means no duration; atof reads only the first stream's number, e.g. "4967|5000|" gives 4.967
  // seconds.
  if (out.empty() || out[0] == '|' || out[0] == '\n') return -1;
  return std::atof(out.c_str()) / 1000;
}

namespace {

// Owns the decoder context, which the destructor frees; st points into the format context's
// streams and is valid only while that context is open.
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
    // Setting the packet time base lets best_effort_timestamp come out in the stream's time base,
    // which drain multiplies by st->time_base.
    if (dec) dec->pkt_timebase = st->time_base;
    if (dec && avcodec_parameters_to_context(dec, st->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0)
      return true;
    // On any failure dec is left null; the flush loop below uses that to skip a stream.
    avcodec_free_context(&dec);
    return false;
  }
};

}  // namespace

// Returns an Onsets with read false when the file can't be opened or lacks the streams the origin
// needs: both for first_picture, either one otherwise.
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
  // Uses the average rate, or the real base rate when its numerator is 0; 25/1 inverts to 0.04
  // seconds a picture.
  if (has_video)
    o.frame_seconds = av_q2d(av_inv_q(v.st->avg_frame_rate.num ? v.st->avg_frame_rate : v.st->r_frame_rate));
  // A very early last_loud makes the first loud sample always start a beep.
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
        // A flash counts only on a dark-to-bright edge, so a run of bright pictures gives one
        // time. The writers' pictures sit far from the 128 threshold: luma 255 or 24, and grain
        // over 176 or 8.
        bool now = sum / count > 128;
        if (now && !bright) o.flashes.push_back(t);
        bright = now;
      } else {
        if (std::isnan(first_sound)) first_sound = t;
        // Decoded to planar or interleaved floats or 16-bit integers;
        // the first channel is enough.
        for (int i = 0; i < f->nb_samples; i++) {
          double s = 0;
          // For interleaved S16 the first channel's samples are nb_channels apart; planar data[0]
          // holds the first channel alone. Any other sample format leaves s at 0 and never beeps.
          if (f->format == AV_SAMPLE_FMT_S16P || f->format == AV_SAMPLE_FMT_S16)
            s = ((const int16_t *)f->data[0])[f->format == AV_SAMPLE_FMT_S16 ? i * f->ch_layout.nb_channels : i] /
                32768.0;
          else if (f->format == AV_SAMPLE_FMT_FLTP || f->format == AV_SAMPLE_FMT_FLT)
            s = ((const float *)f->data[0])[f->format == AV_SAMPLE_FMT_FLT ? i * f->ch_layout.nb_channels : i];
          double at = t + (double)i / f->sample_rate;
          // A sample above a third of full scale is loud; it starts a new beep only if the last
          // loud sample is over 50 ms back. A 1 kHz beep of 20000 (about 0.61) has loud samples
          // well under 50 ms apart, so the whole beep is one onset, and a 600 hum (about 0.02)
          // never counts.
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
    // Packets of any other stream are dropped unread.
    Decoding *d = has_video && pkt->stream_index == v.st->index   ? &v
                  : has_audio && pkt->stream_index == a.st->index ? &a
                                                                  : nullptr;
    if (d && avcodec_send_packet(d->dec, pkt) >= 0) drain(*d);
    av_packet_unref(pkt);
  }
  for (Decoding *d : {&v, &a}) {
    if (!d->dec) continue;
    // An empty packet puts the decoder in draining mode, so drain collects the pictures or sound
    // it still holds.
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
  // read is false when no frame carried a time, so start stayed NAN.
  o.read = !std::isnan(start);
  // NAN with no sound; in first_picture mode this is negative when the sound starts before the
  // first picture.
  o.first_sound = first_sound - start;
  return o;
}

// Space-separated times, for failure messages.
std::string list(const std::vector<double> &times) {
  std::ostringstream out;
  for (double t : times) out << t << " ";
  return out.str();
}

void check_cut_roads(const CutCase &k, const std::vector<Road> &roads, double within) {
  // Only when both cuts have a nonzero end is the cut span removed from the timeline, and the
  // video cut's length is what gets subtracted.
  const bool closed = k.video_cut[1] > 0 && k.audio_cut[1] > 0;
  const double gap = closed ? k.video_cut[1] - k.video_cut[0] : 0;
  // The flashes and beeps the output must have, in seconds from its start.
  std::vector<double> flashes, beeps;
  // An event counts only if its whole 0.2 s window fits. Example: seconds 10, video_cut {3,5}
  // closed: events 1,3,5,7,9; 3 is cut, 5,7,9 move to 3,5,7, giving flashes 1,3,5,7.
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
    // args and the path are copied into each task while k is captured by reference; each TempDir
    // sits behind a unique_ptr so its address stays fixed as dirs grows.
    runs.push_back(std::async(std::launch::async, [&k, args, path = dirs.back()->path] {
      return convert(fixture(k.input), args, path, 280000);
    }));
  }
  for (size_t road = 0; road < roads.size(); road++) {
    const std::string out = roads[road].back();
    SCOPED_TRACE(std::string(k.input) + " -> " + out);
    const TempDir &dir = *dirs[road];
    RunResult r = runs[road].get();
    // An ASSERT returns from the function, but the destructors of the remaining std::async futures
    // still wait for their runs to end.
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << r.err;
    if (k.line) {
      // On a miss, only the log's last 3000 characters are shown.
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
    // Counts are asserted first so the index loops below stay in range.
    ASSERT_EQ(o.flashes.size(), flashes.size()) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), beeps.size()) << list(o.beeps);
    for (size_t i = 0; i < flashes.size(); i++) EXPECT_NEAR(o.flashes[i] - start, flashes[i], within) << "flash " << i;
    for (size_t i = 0; i < beeps.size(); i++) EXPECT_NEAR(o.beeps[i] - start, beeps[i], within) << "beep " << i;
  }
}

// Writes a NUT file of raw YUV420P pictures and 8 kHz mono 16-bit sound; returns false on any
// failed step. Pictures at or after jump_at get their timestamps moved by `by` seconds.
bool write_raw_recording(const std::string &path, int fps, double seconds, double jump_at, double by, double sound_end,
                         double sound_lag, int width, int height) {
  AVFormatContext *out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0) return false;
  AVStream *v = avformat_new_stream(out, nullptr), *a = avformat_new_stream(out, nullptr);
  bool ok = v && a;
  if (ok) {
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->width = width;
    v->codecpar->height = height;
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
  // True in the event windows: t = 3.1 gives fmod(4.1, 2) = 0.1.
  auto event = [](double t) { return std::fmod(t + 1, 2.0) < 0.2; };
  // A 4:2:0 picture holds a full luma plane plus two quarter-size chroma planes, 1.5 times the
  // luma; 800 samples are 0.1 s at 8000.
  const int luma = width * height, frame_bytes = luma * 3 / 2, sound_packet = 800;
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
      // Neutral chroma of 128 keeps the picture grey; only luma carries the flash.
      memset(pkt->data, event(t) ? 255 : 24, luma);
      memset(pkt->data + luma, 128, frame_bytes - luma);
      pkt->stream_index = v->index;
      // The jump is rounded to whole pictures: by 2 at 25 fps adds 50.
      pkt->pts = pkt->dts = frame + (t >= jump_at ? std::lround(by * fps) : 0);
      pkt->duration = 1;
      pkt->flags |= AV_PKT_FLAG_KEY;
      // Writing the header may change the stream's time base, so the picture-count times are
      // rescaled into it.
      av_packet_rescale_ts(pkt, {1, fps}, v->time_base);
      frame++;
    } else {
      ok = av_new_packet(pkt, 2 * sound_packet) >= 0;
      if (!ok) break;
      for (int i = 0; i < sound_packet; i++) {
        const double t = (double)(sample + i) / 8000;
        // A loud 1 kHz beep during events and a quiet 300 Hz hum otherwise, on either side of
        // find_onsets' one-third threshold.
        const double value = event(t) ? 20000 * std::sin(2 * M_PI * 1000 * t) : 600 * std::sin(2 * M_PI * 300 * t);
        const int16_t s = (int16_t)std::lrint(value);
        memcpy(pkt->data + 2 * i, &s, 2);
      }
      pkt->stream_index = a->index;
      // Packets are always 800 samples, so the sound can run up to 799 samples past sound_end.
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

namespace {

// Encodes one grainy 320x240 picture (bright or dark) as a key picture of
// the FLV's codec; empty when the encoder fails.
std::vector<uint8_t> grainy_picture(AVCodecContext *enc, AVFrame *frame, uint32_t seed, bool bright) {
  // Grain of 64 levels over a dark or bright ground: noise costs the most
  // bits, so a small picture takes many bytes.
  constexpr int grain_levels = 64, bright_ground = 176, dark_ground = 8;
  std::vector<uint8_t> bytes;
  if (av_frame_make_writable(frame) < 0) return bytes;
  // Multiplying the seed spreads nearby seeds apart before the linear congruential steps below.
  uint32_t state = seed * 2654435761u + 1;
  for (int plane = 0; plane < 3; plane++) {
    // Chroma planes are half width and half height in 4:2:0.
    const int w = plane ? enc->width / 2 : enc->width, h = plane ? enc->height / 2 : enc->height;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) {
        state = state * 1664525u + 1013904223u;
        // The top six bits give grain 0..63: luma 8..71 dark or 176..239 bright, chroma 96..159
        // around neutral.
        const int grain = int(state >> 26) % grain_levels;
        frame->data[plane][(ptrdiff_t)y * frame->linesize[plane] + x] =
            uint8_t(plane ? 128 - grain_levels / 2 + grain : (bright ? bright_ground : dark_ground) + grain);
      }
  }
  // Forcing a key picture with the fixed quality makes each picture decodable alone.
  frame->pict_type = AV_PICTURE_TYPE_I;
  frame->quality = enc->global_quality;
  AVPacket *pkt = av_packet_alloc();
  // Expects one packet straight back per picture; if none comes the bytes stay empty and the
  // caller fails.
  if (pkt && avcodec_send_frame(enc, frame) >= 0 && avcodec_receive_packet(enc, pkt) >= 0)
    bytes.assign(pkt->data, pkt->data + pkt->size);
  av_packet_free(&pkt);
  return bytes;
}

}  // namespace

// Writes an FLV of 25 fps key pictures and 22050 Hz mono 16-bit sound that starts only at
// sound_from; returns false on any failed step.
bool write_grainy_flv(const std::string &path, double seconds, double sound_from) {
  constexpr int fps = 25, sample_rate = 22050, sound_packet = sample_rate / 10;
  // A fine quantiser keeps the grain: about 40 KB a picture.
  constexpr int grain_quantiser = 6;
  // Pictures of grain repeat in a short cycle: their bytes are made once.
  constexpr int dark_pictures = 4;
  const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_FLV1);
  AVCodecContext *enc = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVFrame *frame = av_frame_alloc();
  bool ok = enc && frame;
  std::vector<std::vector<uint8_t>> pictures;
  if (ok) {
    enc->width = 320;
    enc->height = 240;
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->time_base = {1, fps};
    enc->gop_size = 1;
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // With the qscale flag, the global quality fixes the quantiser at 6 for every picture.
    enc->global_quality = FF_QP2LAMBDA * grain_quantiser;
    frame->format = enc->pix_fmt;
    frame->width = enc->width;
    frame->height = enc->height;
    ok = avcodec_open2(enc, codec, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    // Five pictures: seeds 0..3 dark, and the last, index dark_pictures, bright.
    for (int i = 0; ok && i <= dark_pictures; i++) {
      pictures.push_back(grainy_picture(enc, frame, i, i == dark_pictures));
      ok = !pictures.back().empty();
    }
  }
  AVFormatContext *out = nullptr;
  ok = ok && avformat_alloc_output_context2(&out, nullptr, "flv", path.c_str()) >= 0;
  AVStream *v = ok ? avformat_new_stream(out, nullptr) : nullptr, *a = ok ? avformat_new_stream(out, nullptr) : nullptr;
  ok = v && a && avcodec_parameters_from_context(v->codecpar, enc) >= 0;
  if (ok) {
    // Stream times are kept in milliseconds, and packet times are rescaled to them below.
    v->time_base = {1, 1000};
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = sample_rate;
    a->codecpar->bits_per_coded_sample = 16;
    av_channel_layout_default(&a->codecpar->ch_layout, 1);
    a->time_base = {1, 1000};
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  auto event = [](double t) { return std::fmod(t + 1, 2.0) < 0.2; };
  const int64_t frames = std::lround(seconds * fps), samples = std::lround(seconds * sample_rate);
  int64_t frame_at = 0, sample = std::lround(sound_from * sample_rate);
  AVPacket *pkt = av_packet_alloc();
  // In the order of time, the picture first at a tie.
  while (ok && pkt && (frame_at < frames || sample < samples)) {
    // Compares frame_at/fps with sample/sample_rate by cross-multiplying, with no rounding:
    // picture 1 (40 ms) and sample 882 (40 ms) give 22050 <= 22050, so the picture goes first.
    const bool picture = frame_at < frames && (sample >= samples || frame_at * sample_rate <= sample * fps);
    if (picture) {
      const double t = (double)frame_at / fps;
      // Event pictures use the bright one; others cycle through the four dark ones.
      const std::vector<uint8_t> &bytes = pictures[event(t) ? dark_pictures : frame_at % dark_pictures];
      ok = av_new_packet(pkt, (int)bytes.size()) >= 0;
      if (!ok) break;
      memcpy(pkt->data, bytes.data(), bytes.size());
      pkt->stream_index = v->index;
      // Milliseconds: picture 3 is at 120, each lasting 1000/25 = 40.
      pkt->pts = pkt->dts = av_rescale(frame_at, 1000, fps);
      pkt->duration = 1000 / fps;
      pkt->flags |= AV_PKT_FLAG_KEY;
      frame_at++;
    } else {
      // Packets are 2205 samples (0.1 s), the last cut short at the end of the sound.
      const int n = (int)std::min<int64_t>(sound_packet, samples - sample);
      ok = av_new_packet(pkt, 2 * n) >= 0;
      if (!ok) break;
      for (int i = 0; i < n; i++) {
        const double t = (double)(sample + i) / sample_rate;
        const double value = event(t) ? 20000 * std::sin(2 * M_PI * 1000 * t) : 600 * std::sin(2 * M_PI * 300 * t);
        const int16_t s = (int16_t)std::lrint(value);
        memcpy(pkt->data + 2 * i, &s, 2);
      }
      pkt->stream_index = a->index;
      pkt->pts = pkt->dts = av_rescale(sample, 1000, sample_rate);
      pkt->duration = av_rescale(n, 1000, sample_rate);
      pkt->flags |= AV_PKT_FLAG_KEY;
      sample += n;
    }
    ok = av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  // out stays null when an earlier step failed before it was allocated.
  if (out) {
    avio_closep(&out->pb);
    avformat_free_context(out);
  }
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  return ok;
}

size_t count(const std::string &text, const std::string &what) {
  size_t n = 0;
  // Advancing by one counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at++) n++;
  return n;
}

// Keeps the last 3000 characters of text, or all of it when shorter.
std::string tail(const std::string &text) { return text.substr(text.size() > 3000 ? text.size() - 3000 : 0); }

std::vector<double> every_two_seconds(double end, double from) {
  std::vector<double> at;
  // Times from `from`, two seconds apart, while below end minus 0.1: end 10, from 1 gives
  // 1,3,5,7,9.
  for (double e = from; e < end - 0.1; e += 2) at.push_back(e);
  return at;
}
