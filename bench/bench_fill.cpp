// Fill benchmark: the peak memory and time of runs with a long fill (a
// 30 s hole in the sound to pal-dv, -itsoffset 3600 to ntsc-vcd, on the
// whole input or on its sound alone) or with the sound stored 20 s behind
// its pictures, beside the same runs without it. The inputs are made here:
// a copy of the input without its sound packets from 15 s to 45 s, and one
// that stores each sound packet after the pictures of 20 s later. Raw
// recordings made here add a 300 s sound hole and a sound 300 s late in a
// 360 s input of 2 Mbit/s, sound stored 40 s behind 8 Mbit/s pictures, and
// 8 kHz sound in packets of one sample (the reader's cost per packet),
// alone and beside 2 Mbit/s pictures stored together or 140 s behind;
// and an MP3 with cover art (one picture for the whole sound, the input's
// sound looped with a cover) of 120 s beside one of 1200 s.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "bench_support.h"

namespace {

// Copies the input's packets into out, leaving out the sound packets
// whose time is in [from, to) seconds, and storing each sound packet `lag`
// seconds after the pictures of its time (its times unchanged).
bool write_copy(const std::string &in_path, const std::string &out_path, double from, double to, double lag) {
  AVFormatContext *in = nullptr, *out = nullptr;
  if (avformat_open_input(&in, in_path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0 &&
            avformat_alloc_output_context2(&out, nullptr, nullptr, out_path.c_str()) >= 0;
  for (unsigned i = 0; ok && i < in->nb_streams; i++) {
    AVStream *st = avformat_new_stream(out, nullptr);
    ok = st && avcodec_parameters_copy(st->codecpar, in->streams[i]->codecpar) >= 0;
    if (ok) {
      st->codecpar->codec_tag = 0;
      st->time_base = in->streams[i]->time_base;
    }
  }
  ok = ok && avio_open(&out->pb, out_path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  AVPacket *pkt = av_packet_alloc();
  std::vector<AVPacket *> behind;  // sound waiting for the pictures of its time plus the lag
  auto write = [&](AVPacket *p) {
    const AVStream *ist = in->streams[p->stream_index];
    av_packet_rescale_ts(p, ist->time_base, out->streams[p->stream_index]->time_base);
    p->pos = -1;
    // Written in the order given: the lag is in the file's order.
    return av_write_frame(out, p) >= 0;
  };
  while (ok && av_read_frame(in, pkt) >= 0) {
    const AVStream *ist = in->streams[pkt->stream_index];
    const double t = pkt->pts == AV_NOPTS_VALUE ? -1 : pkt->pts * av_q2d(ist->time_base);
    const bool sound = ist->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (sound && t >= from && t < to) {
      av_packet_unref(pkt);
      continue;
    }
    if (sound && lag > 0) {
      behind.push_back(av_packet_clone(pkt));
      av_packet_unref(pkt);
      continue;
    }
    // The sound stored behind comes once the pictures are `lag` past it.
    while (!behind.empty() && ok &&
           behind.front()->pts * av_q2d(in->streams[behind.front()->stream_index]->time_base) + lag <= t) {
      ok = write(behind.front());
      av_packet_free(&behind.front());
      behind.erase(behind.begin());
    }
    ok = ok && write(pkt);
    av_packet_unref(pkt);
  }
  for (AVPacket *&p : behind) {
    ok = ok && write(p);
    av_packet_free(&p);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  if (out) {
    avio_closep(&out->pb);
    avformat_free_context(out);
  }
  avformat_close_input(&in);
  return ok;
}

// A raw recording in NUT: pictures of width x height (none when width is
// 0), 25 a second, over 8 kHz PCM in packets of `sound_packet` samples;
// the sound lacks [hole_from, hole_to) seconds and each of its packets is
// stored `sound_lag` seconds after the pictures of its time; each picture
// is stored `picture_lag` seconds after the sound of its time.
struct RawRecording {
  int width = 0, height = 0;
  double seconds = 0;
  double hole_from = 0, hole_to = 0;
  double sound_lag = 0, picture_lag = 0;
  int sound_packet = 800;
};

bool write_raw(const std::string &path, const RawRecording &k) {
  constexpr int fps = 25, sample_rate = 8000;
  AVFormatContext *out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0) return false;
  AVStream *v = k.width ? avformat_new_stream(out, nullptr) : nullptr, *a = avformat_new_stream(out, nullptr);
  bool ok = a && (v || !k.width);
  if (ok && v) {
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->width = k.width;
    v->codecpar->height = k.height;
    v->codecpar->format = AV_PIX_FMT_YUV420P;
    v->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_YUV420P);
    v->time_base = {1, fps};
    v->avg_frame_rate = {fps, 1};
  }
  if (ok) {
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = sample_rate;
    av_channel_layout_default(&a->codecpar->ch_layout, 1);
    a->time_base = {1, sample_rate};
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  const int luma = k.width * k.height, frame_bytes = luma * 3 / 2;
  const int64_t frames = v ? std::lround(k.seconds * fps) : 0, samples = std::lround(k.seconds * sample_rate);
  int64_t frame = 0, sample = 0;
  AVPacket *pkt = av_packet_alloc();
  while (ok && pkt && (frame < frames || sample < samples)) {
    const double sound_at = (double)sample / sample_rate;
    if (sample < samples && sound_at >= k.hole_from && sound_at < k.hole_to) {
      sample += k.sound_packet;
      continue;
    }
    const bool picture =
        frame < frames && (sample >= samples || (double)frame / fps + k.picture_lag <= sound_at + k.sound_lag);
    if (picture) {
      ok = av_new_packet(pkt, frame_bytes) >= 0;
      if (!ok) break;
      // A moving ramp: the encoder has something to code.
      for (int i = 0; i < luma; i++) pkt->data[i] = uint8_t(i + frame);
      memset(pkt->data + luma, 128, frame_bytes - luma);
      pkt->stream_index = v->index;
      pkt->pts = pkt->dts = frame++;
      pkt->duration = 1;
    } else {
      const int n = (int)std::min<int64_t>(k.sound_packet, samples - sample);
      ok = av_new_packet(pkt, 2 * n) >= 0;
      if (!ok) break;
      for (int i = 0; i < n; i++) {
        const int16_t s = (int16_t)std::lrint(3000 * std::sin(2 * M_PI * 440 * (double)(sample + i) / sample_rate));
        memcpy(pkt->data + 2 * i, &s, 2);
      }
      pkt->stream_index = a->index;
      pkt->pts = pkt->dts = sample;
      pkt->duration = n;
      sample += n;
    }
    pkt->flags |= AV_PKT_FLAG_KEY;
    // (The muxer may have chosen another time base than the one set.)
    av_packet_rescale_ts(pkt, picture ? AVRational{1, fps} : AVRational{1, sample_rate},
                         out->streams[pkt->stream_index]->time_base);
    ok = av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// The side of the cover: a common size for cover art.
constexpr int COVER_SIDE = 500;

// A PNG picture of the cover (a gradient) in pkt; false when it cannot be
// made.
bool encode_cover(AVCodecParameters *par, AVPacket *pkt) {
  const AVCodec *png = avcodec_find_encoder(AV_CODEC_ID_PNG);
  AVCodecContext *enc = png ? avcodec_alloc_context3(png) : nullptr;
  AVFrame *frame = av_frame_alloc();
  bool ok = enc && frame;
  if (ok) {
    enc->width = enc->height = COVER_SIDE;
    enc->pix_fmt = AV_PIX_FMT_RGB24;
    enc->time_base = AVRational{1, 1};
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = frame->height = COVER_SIDE;
    ok = avcodec_open2(enc, png, nullptr) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
  }
  for (int y = 0; ok && y < COVER_SIDE; y++)
    for (int x = 0; x < COVER_SIDE; x++) {
      uint8_t *px = frame->data[0] + y * frame->linesize[0] + 3 * x;
      px[0] = (uint8_t)(x * 255 / COVER_SIDE);
      px[1] = (uint8_t)(y * 255 / COVER_SIDE);
      px[2] = 96;
    }
  ok = ok && avcodec_send_frame(enc, frame) >= 0 && avcodec_send_frame(enc, nullptr) >= 0 &&
       avcodec_receive_packet(enc, pkt) >= 0 && avcodec_parameters_from_context(par, enc) >= 0;
  av_frame_free(&frame);
  avcodec_free_context(&enc);
  return ok;
}

// Writes an MP3 of the input's sound packets, looped to `seconds`, with a
// cover stored once as its attached picture.
bool write_cover_art(const std::string &in_path, const std::string &out_path, double seconds) {
  AVFormatContext *in = nullptr, *out = nullptr;
  if (avformat_open_input(&in, in_path.c_str(), nullptr, nullptr) < 0) return false;
  const int sound = avformat_find_stream_info(in, nullptr) >= 0
                        ? av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                        : -1;
  bool ok = sound >= 0 && in->streams[sound]->codecpar->codec_id == AV_CODEC_ID_MP3 &&
            avformat_alloc_output_context2(&out, nullptr, "mp3", out_path.c_str()) >= 0;
  AVStream *a = ok ? avformat_new_stream(out, nullptr) : nullptr;
  AVStream *v = a ? avformat_new_stream(out, nullptr) : nullptr;
  AVPacket *cover = av_packet_alloc();
  AVPacket *pkt = av_packet_alloc();
  ok = v && cover && pkt && avcodec_parameters_copy(a->codecpar, in->streams[sound]->codecpar) >= 0 &&
       encode_cover(v->codecpar, cover);
  if (ok) {
    a->codecpar->codec_tag = 0;
    a->time_base = in->streams[sound]->time_base;
    v->disposition = AV_DISPOSITION_ATTACHED_PIC;
    cover->stream_index = v->index;
    cover->pts = cover->dts = 0;
    ok = avio_open(&out->pb, out_path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0 &&
         av_write_frame(out, cover) >= 0;
  }
  // The input's sound, held once; each round of it follows the one before.
  std::vector<AVPacket *> rounds;
  while (ok && av_read_frame(in, pkt) >= 0) {
    if (pkt->stream_index == sound && pkt->pts != AV_NOPTS_VALUE) rounds.push_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
  }
  const AVRational tb = sound >= 0 ? in->streams[sound]->time_base : AVRational{1, 1};
  const int64_t round = rounds.empty() ? 0 : rounds.back()->pts + std::max<int64_t>(rounds.back()->duration, 1);
  ok = ok && round > 0;
  for (int64_t start = 0; ok && start * av_q2d(tb) < seconds; start += round)
    for (const AVPacket *p : rounds) {
      if ((start + p->pts) * av_q2d(tb) >= seconds) break;
      ok = ok && av_packet_ref(pkt, p) >= 0;
      if (!ok) break;
      pkt->pts = pkt->dts = start + p->pts;
      av_packet_rescale_ts(pkt, tb, a->time_base);
      pkt->stream_index = a->index;
      pkt->pos = -1;
      ok = av_write_frame(out, pkt) >= 0;
      av_packet_unref(pkt);
    }
  for (AVPacket *&p : rounds) av_packet_free(&p);
  ok = ok && av_write_trailer(out) >= 0;
  av_packet_free(&pkt);
  av_packet_free(&cover);
  if (out) {
    avio_closep(&out->pb);
    avformat_free_context(out);
  }
  avformat_close_input(&in);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: %s ZANTOR INPUT WORKDIR [RUNS [ROAD]]\n", argv[0]);
    return 2;
  }
  const std::string zantor = argv[1], input = argv[2], dir = argv[3];
  const int runs = argc > 4 ? std::max(1, atoi(argv[4])) : 1;
  // Only the rows whose name holds ROAD, when given.
  const std::string only = argc > 5 ? argv[5] : "";
  const std::string hole = dir + "/sound_hole.flv", lagged = dir + "/sound_behind_20.mkv";
  if (!write_copy(input, hole, 15, 45, 0) || !write_copy(input, lagged, 0, 0, 20)) {
    fprintf(stderr, "cannot write %s or %s\n", hole.c_str(), lagged.c_str());
    return 1;
  }
  // Raw pictures of 96x72 at 25 a second are 2.1 Mbit/s, of 192x144 8.3
  // Mbit/s. The 360 s inputs: whole, without 300 s of their sound, and with
  // their sound from 300 s on.
  const RawRecording two_mbit{96, 72, 360}, eight_mbit{192, 144, 60};
  RawRecording sound_hole = two_mbit, late_sound = two_mbit, behind = eight_mbit, one_sample;
  // 300 s of sound in packets of one sample (2.4 million) beside 2 Mbit/s
  // pictures, stored together and with the pictures 140 s behind.
  RawRecording one_sample_together = two_mbit;
  one_sample_together.seconds = 300;
  one_sample_together.sound_packet = 1;
  RawRecording one_sample_behind = one_sample_together;
  one_sample_behind.picture_lag = 140;
  sound_hole.hole_from = 30;
  sound_hole.hole_to = 330;
  late_sound.hole_to = 300;
  behind.sound_lag = 40;
  one_sample.seconds = 60;
  one_sample.sound_packet = 1;
  const std::string raw2 = dir + "/raw_2mbit.nut", raw2_hole = dir + "/raw_2mbit_hole_300.nut",
                    raw2_late = dir + "/raw_2mbit_late_300.nut", raw8 = dir + "/raw_8mbit.nut",
                    raw8_behind = dir + "/raw_8mbit_behind_40.nut", pcm1 = dir + "/pcm_1_sample_packets.nut",
                    pcm1_raw2 = dir + "/pcm_1_sample_2mbit.nut",
                    pcm1_raw2_behind = dir + "/pcm_1_sample_2mbit_behind_140.nut";
  const std::pair<const std::string *, const RawRecording *> raws[] = {{&raw2, &two_mbit},
                                                                       {&raw2_hole, &sound_hole},
                                                                       {&raw2_late, &late_sound},
                                                                       {&raw8, &eight_mbit},
                                                                       {&raw8_behind, &behind},
                                                                       {&pcm1, &one_sample},
                                                                       {&pcm1_raw2, &one_sample_together},
                                                                       {&pcm1_raw2_behind, &one_sample_behind}};
  for (const auto &[path, k] : raws)
    if (!write_raw(*path, *k)) {
      fprintf(stderr, "cannot write %s\n", path->c_str());
      return 1;
    }
  const std::string cover_short = dir + "/cover_art_120.mp3", cover_long = dir + "/cover_art_1200.mp3";
  if (!write_cover_art(input, cover_short, 120) || !write_cover_art(input, cover_long, 1200)) {
    fprintf(stderr, "cannot write %s or %s\n", cover_short.c_str(), cover_long.c_str());
    return 1;
  }
  struct Row {
    const char *name;
    std::vector<std::string> args;
  } rows[] = {
      {"pal-dv", {"-y", "-i", input, "-target", "pal-dv", dir + "/z.dv"}},
      {"pal-dv 30 s sound hole", {"-y", "-i", hole, "-target", "pal-dv", dir + "/z.dv"}},
      {"ntsc-vcd", {"-y", "-i", input, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd -itsoffset 3600", {"-y", "-itsoffset", "3600", "-i", input, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd sound -itsoffset 3600",
       {"-y", "-i", input, "-itsoffset", "3600", "-i", input, "-map", "0:0", "-map", "1:1", "-target", "ntsc-vcd",
        dir + "/z.mpg"}},
      {"pal-dv sound 20 s behind", {"-y", "-i", lagged, "-target", "pal-dv", dir + "/z.dv"}},
      {"ntsc-vcd sound 20 s behind", {"-y", "-i", lagged, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd 2 Mbit/s 360 s", {"-y", "-i", raw2, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd 2 Mbit/s 300 s sound hole", {"-y", "-i", raw2_hole, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd 2 Mbit/s sound 300 s late", {"-y", "-i", raw2_late, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"pal-vcd 8 Mbit/s", {"-y", "-i", raw8, "-target", "pal-vcd", dir + "/z.mpg"}},
      {"pal-vcd 8 Mbit/s sound 40 s behind", {"-y", "-i", raw8_behind, "-target", "pal-vcd", dir + "/z.mpg"}},
      {"mp3 8 kHz 1-sample packets", {"-y", "-i", pcm1, dir + "/z.mp3"}},
      {"ntsc-vcd 1-sample sound 300 s", {"-y", "-i", pcm1_raw2, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd 1-sample sound pictures 140 s behind",
       {"-y", "-i", pcm1_raw2_behind, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd cover art 120 s", {"-y", "-i", cover_short, "-target", "ntsc-vcd", dir + "/z.mpg"}},
      {"ntsc-vcd cover art 1200 s", {"-y", "-i", cover_long, "-target", "ntsc-vcd", dir + "/z.mpg"}},
  };
  printf("%-36s %10s %10s %10s\n", "road", "seconds", "cpu s", "peak MB");
  int status = 0;
  for (const Row &r : rows) {
    if (std::string(r.name).find(only) == std::string::npos) continue;
    std::vector<double> times, cpu;
    long peak = 0;
    int failed = 0;
    for (int i = 0; i < runs && !failed; i++) {
      std::vector<std::string> args = {zantor};
      args.insert(args.end(), r.args.begin(), r.args.end());
      Measure m = run_measured(args);
      failed = m.status;
      times.push_back(m.seconds);
      cpu.push_back(m.cpu_seconds);
      peak = std::max(peak, m.peak_kb);
    }
    // A build that fails a road still gets the other rows measured.
    if (failed) {
      printf("%-36s %10s %10s %10s  (the run failed: %d)\n", r.name, "-", "-", "-", failed);
      status = 1;
      continue;
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    printf("%-36s %10.3f %10.3f %10.1f\n", r.name, times[times.size() / 2], cpu[cpu.size() / 2], peak / 1024.0);
  }
  return status;
}
