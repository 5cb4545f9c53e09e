// Conversion benchmark: the converter's Video CD and MP3 roads run by zantor
// against a minimal pipeline written with the same libraries (decode, scale,
// encode, mux and nothing else: the floor). Prints wall times, their ratio
// and the peak memory of each process.
//
//   bench_convert ZANTOR INPUT.flv WORKDIR [RUNS]
//   bench_convert --floor vcd|mp3 INPUT OUTPUT     (the floor itself)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "bench_support.h"

namespace {

// ---- the floor --------------------------------------------------------------

struct Floor {
  // Shared by all the helpers below: run_floor fills every field before the read loop, and the
  // callbacks then use them in place. The `ic` context is the input and `oc` the output.
  AVFormatContext *ic = nullptr, *oc = nullptr;
  // Stream indexes into `ic`. In MP3 mode `vin` stays -1, so picture packets match neither branch
  // of the read loop and are dropped.
  int vin = -1, ain = -1;
  // In MP3 mode `vdec` and `venc` stay null. The null `vdec` is what tells the end of run_floor to
  // skip draining pictures.
  AVCodecContext *vdec = nullptr, *adec = nullptr, *venc = nullptr, *aenc = nullptr;
  AVStream *vst = nullptr, *ast = nullptr;
  SwsContext *sws = nullptr;
  SwrContext *swr = nullptr;
  // Holds resampled sound until a whole encoder frame of it is ready.
  AVAudioFifo *fifo = nullptr;
  // One frame that receives every scaled picture in turn.
  AVFrame *scaled = nullptr;
  // `vpts` counts pictures in the encoder's 1001/30000 time base. `apts` counts samples at
  // 1/44100.
  int64_t vpts = 0, apts = 0;
};

// Drains every packet the encoder has ready. Each packet is rescaled from the encoder's time base
// to the stream's, because the muxer may change the stream's time base when the header is written.
void write_packets(Floor &f, AVCodecContext *enc, AVStream *st) {
  AVPacket *pkt = av_packet_alloc();
  while (avcodec_receive_packet(enc, pkt) >= 0) {
    av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
    pkt->stream_index = st->index;
    av_interleaved_write_frame(f.oc, pkt);
  }
  av_packet_free(&pkt);
}

// Cuts the fifo into encoder frames of `frame_size` samples. With `flush`, the remainder goes too.
// Example: with a frame size of 1152 and 2500 samples queued, two frames go out and 196 samples
// stay; a flush then sends those 196.
void encode_audio(Floor &f, bool flush) {
  int n = f.aenc->frame_size;
  while (av_audio_fifo_size(f.fifo) >= n || (flush && av_audio_fifo_size(f.fifo) > 0)) {
    AVFrame *fr = av_frame_alloc();
    fr->nb_samples = std::min(n, av_audio_fifo_size(f.fifo));
    fr->format = f.aenc->sample_fmt;
    av_channel_layout_copy(&fr->ch_layout, &f.aenc->ch_layout);
    fr->sample_rate = f.aenc->sample_rate;
    av_frame_get_buffer(fr, 0);
    av_audio_fifo_read(f.fifo, (void **)fr->data, fr->nb_samples);
    // An encoder without small-last-frame support gets the short frame padded with silence. The
    // 196 samples become 1152, of which 956 are silence.
    if (fr->nb_samples < n && !(f.aenc->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
      av_samples_set_silence(fr->data, fr->nb_samples, n - fr->nb_samples, fr->ch_layout.nb_channels,
                             (AVSampleFormat)fr->format);
      fr->nb_samples = n;
    }
    fr->pts = f.apts;
    // The padding counts too, so `apts` stays the number of samples sent.
    f.apts += fr->nb_samples;
    avcodec_send_frame(f.aenc, fr);
    av_frame_free(&fr);
    write_packets(f, f.aenc, f.ast);
  }
}

// Each decoded picture becomes exactly one output picture. Its pts is just the running count,
// whatever the input's times were.
void on_video_frame(Floor &f, AVFrame *in) {
  sws_scale(f.sws, in->data, in->linesize, 0, in->height, f.scaled->data, f.scaled->linesize);
  f.scaled->pts = f.vpts++;
  avcodec_send_frame(f.venc, f.scaled);
  write_packets(f, f.venc, f.vst);
  // The encoder may still hold a reference to `scaled`'s buffers. Making the frame writable gives
  // the next sws_scale a buffer of its own instead of overwriting one the encoder holds.
  av_frame_make_writable(f.scaled);
}

void on_audio_frame(Floor &f, AVFrame *in) {
  // An upper bound on the output for these input samples, including samples the resampler already
  // holds.
  int cap = swr_get_out_samples(f.swr, in->nb_samples);
  uint8_t **buf = nullptr;
  av_samples_alloc_array_and_samples(&buf, nullptr, f.aenc->ch_layout.nb_channels, cap, f.aenc->sample_fmt, 0);
  int got = swr_convert(f.swr, buf, cap, (const uint8_t **)in->extended_data, in->nb_samples);
  if (got > 0) av_audio_fifo_write(f.fifo, (void **)buf, got);
  av_freep(&buf[0]);
  av_freep(&buf);
  encode_audio(f, false);
}

// Sends one packet, where null asks the decoder to drain. Every frame that comes out is handed to
// the picture or sound path and then unreferenced.
void decode(Floor &f, AVCodecContext *dec, const AVPacket *pkt, bool video) {
  avcodec_send_packet(dec, pkt);
  AVFrame *fr = av_frame_alloc();
  while (avcodec_receive_frame(dec, fr) >= 0) {
    if (video)
      on_video_frame(f, fr);
    else
      on_audio_frame(f, fr);
    av_frame_unref(fr);
  }
  av_frame_free(&fr);
}

AVCodecContext *open_decoder(AVStream *st) {
  const AVCodec *c = avcodec_find_decoder(st->codecpar->codec_id);
  AVCodecContext *ctx = avcodec_alloc_context3(c);
  avcodec_parameters_to_context(ctx, st->codecpar);
  // Lets the decoder read packet times in the stream's time base.
  ctx->pkt_timebase = st->time_base;
  avcodec_open2(ctx, c, nullptr);
  return ctx;
}

// Builds the plainest NTSC Video CD (MPEG-1 pictures with MP2 sound) or MP3-only pipeline. It then
// reads, decodes, drains and writes the trailer. It returns 1 only when opening, probing or
// writing the header fails.
int run_floor(bool vcd, const char *in, const char *out) {
  Floor f;
  if (avformat_open_input(&f.ic, in, nullptr, nullptr) < 0 || avformat_find_stream_info(f.ic, nullptr) < 0) return 1;
  f.ain = av_find_best_stream(f.ic, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (vcd) f.vin = av_find_best_stream(f.ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  avformat_alloc_output_context2(&f.oc, nullptr, vcd ? "vcd" : "mp3", out);
  AVDictionary *mux = nullptr;
  if (vcd) {
    AVStream *ist = f.ic->streams[f.vin];
    f.vdec = open_decoder(ist);
    const AVCodec *c = avcodec_find_encoder(AV_CODEC_ID_MPEG1VIDEO);
    f.venc = avcodec_alloc_context3(c);
    // NTSC VCD pictures: 352x240 at 30000/1001, a constant 1150000 bit/s (minimum equals maximum)
    // and a 327680-bit buffer that starts 3/4 full (245760).
    f.venc->width = 352;
    f.venc->height = 240;
    f.venc->pix_fmt = AV_PIX_FMT_YUV420P;
    f.venc->time_base = AVRational{1001, 30000};
    f.venc->gop_size = 18;
    f.venc->bit_rate = 1150000;
    f.venc->rc_max_rate = f.venc->rc_min_rate = 1150000;
    f.venc->rc_buffer_size = 327680;
    f.venc->rc_initial_buffer_occupancy = 327680 * 3 / 4;
    avcodec_open2(f.venc, c, nullptr);
    f.vst = avformat_new_stream(f.oc, nullptr);
    avcodec_parameters_from_context(f.vst->codecpar, f.venc);
    f.vst->time_base = f.venc->time_base;
    // Copies the encoder's coded side data onto the output stream so the muxer sees it at header
    // time.
    for (int i = 0; i < f.venc->nb_coded_side_data; i++) {
      const AVPacketSideData &sd = f.venc->coded_side_data[i];
      memcpy(av_stream_new_side_data(f.vst, sd.type, sd.size), sd.data, sd.size);
    }
    f.sws = sws_getContext(f.vdec->width, f.vdec->height, f.vdec->pix_fmt, 352, 240, AV_PIX_FMT_YUV420P, SWS_BICUBIC,
                           nullptr, nullptr, nullptr);
    f.scaled = av_frame_alloc();
    f.scaled->width = 352;
    f.scaled->height = 240;
    f.scaled->format = AV_PIX_FMT_YUV420P;
    av_frame_get_buffer(f.scaled, 0);
    // VCD sector payload size. The muxrate and preload below reach the muxer only through the
    // dictionary given to avformat_write_header.
    f.oc->packet_size = 2324;
    av_dict_set_int(&mux, "muxrate", 1411200, 0);
    av_dict_set_int(&mux, "preload", 440000, 0);
  }
  AVStream *ist = f.ic->streams[f.ain];
  f.adec = open_decoder(ist);
  const AVCodec *ac = avcodec_find_encoder(vcd ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3);
  f.aenc = avcodec_alloc_context3(ac);
  f.aenc->sample_rate = 44100;
  // Keeps the input's channel count, using the default layout for that count.
  av_channel_layout_default(&f.aenc->ch_layout, f.adec->ch_layout.nb_channels);
  // Interleaved samples for MP2, planar for MP3. The resampler and the fifo are both built from
  // this choice, so they always agree with the encoder.
  f.aenc->sample_fmt = vcd ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S16P;
  f.aenc->bit_rate = vcd ? 224000 : 64000;
  f.aenc->time_base = AVRational{1, 44100};
  avcodec_open2(f.aenc, ac, nullptr);
  f.ast = avformat_new_stream(f.oc, nullptr);
  avcodec_parameters_from_context(f.ast->codecpar, f.aenc);
  f.ast->time_base = f.aenc->time_base;
  // Converts from whatever the decoder gives to the encoder's rate, format and layout.
  swr_alloc_set_opts2(&f.swr, &f.aenc->ch_layout, f.aenc->sample_fmt, 44100, &f.adec->ch_layout, f.adec->sample_fmt,
                      f.adec->sample_rate, 0, nullptr);
  swr_init(f.swr);
  // Starts with room for 4096 samples. Writing to the fifo makes it larger when needed.
  f.fifo = av_audio_fifo_alloc(f.aenc->sample_fmt, f.aenc->ch_layout.nb_channels, 4096);

  avio_open(&f.oc->pb, out, AVIO_FLAG_WRITE);
  if (avformat_write_header(f.oc, &mux) < 0) return 1;
  AVPacket *pkt = av_packet_alloc();
  // Dispatches by stream index. Packets of any other stream are skipped.
  while (av_read_frame(f.ic, pkt) >= 0) {
    if (pkt->stream_index == f.vin)
      decode(f, f.vdec, pkt, true);
    else if (pkt->stream_index == f.ain)
      decode(f, f.adec, pkt, false);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // Picture drain order: decoder first, so its last pictures still get encoded, then the encoder
  // flush.
  if (f.vdec) {
    decode(f, f.vdec, nullptr, true);
    avcodec_send_frame(f.venc, nullptr);
    write_packets(f, f.venc, f.vst);
  }
  // Sound drain: decoder, then the fifo's remainder, then the encoder flush. The trailer must come
  // after all three.
  decode(f, f.adec, nullptr, false);
  encode_audio(f, true);
  avcodec_send_frame(f.aenc, nullptr);
  write_packets(f, f.aenc, f.ast);
  av_write_trailer(f.oc);
  avio_closep(&f.oc->pb);
  av_dict_free(&mux);
  avformat_free_context(f.oc);
  avformat_close_input(&f.ic);
  avcodec_free_context(&f.vdec);
  avcodec_free_context(&f.adec);
  avcodec_free_context(&f.venc);
  avcodec_free_context(&f.aenc);
  sws_freeContext(f.sws);
  swr_free(&f.swr);
  av_audio_fifo_free(f.fifo);
  av_frame_free(&f.scaled);
  return 0;
}

// Path of this executable, so the benchmark can start its own --floor mode as a child process.
// Returns empty when readlink fails.
std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, n) : "";
}

}  // namespace

int main(int argc, char **argv) {
  // Floor mode: any mode word other than "vcd" runs the MP3 pipeline.
  if (argc == 5 && !strcmp(argv[1], "--floor")) return run_floor(!strcmp(argv[2], "vcd"), argv[3], argv[4]);
  if (argc < 4) {
    fprintf(stderr, "usage: %s ZANTOR INPUT WORKDIR [RUNS]\n", argv[0]);
    return 2;
  }
  std::string zantor = argv[1], input = argv[2], dir = argv[3];
  int runs = argc > 4 ? atoi(argv[4]) : 3;
  // One row of the table. `args` are zantor's arguments and `out` is where the floor writes.
  struct Road {
    const char *name;
    const char *floor;  // nullptr: no floor for this road
    std::vector<std::string> args;
    std::string out;
  } roads[] = {
      {"ntsc-vcd", "vcd", {"-y", "-i", input, "-target", "ntsc-vcd", dir + "/z.mpg"}, dir + "/f.mpg"},
      {"mp3", "mp3", {"-y", "-i", input, dir + "/z.mp3"}, dir + "/f.mp3"},
      // Asking for threads must never make the run slower than one thread.
      {"vcd -thr 1",
       "vcd",
       {"-y", "-threads", "1", "-i", input, "-target", "ntsc-vcd", dir + "/z.mpg"},
       dir + "/f.mpg"},
      {"vcd -thr 4",
       "vcd",
       {"-y", "-threads", "4", "-i", input, "-target", "ntsc-vcd", dir + "/z.mpg"},
       dir + "/f.mpg"},
      // Pictures scaled up to DVD and DV sizes: each scaled picture is also
      // the one a hole repeats, and must cost no allocation of its own.
      {"ntsc-dvd", nullptr, {"-y", "-i", input, "-target", "ntsc-dvd", dir + "/z.vob"}, ""},
      {"pal-dv", nullptr, {"-y", "-i", input, "-target", "pal-dv", dir + "/z.dv"}, ""},
  };
  printf("%-10s %10s %10s %7s %12s %12s %12s %14s\n", "road", "zantor s", "floor s", "ratio", "zantor cpu s",
         "zantor MB", "floor MB", "zantor minflt");
  for (Road &r : roads) {
    std::vector<double> zt, ft, zc;
    long zmem = 0, fmem = 0;
    std::vector<long> zf;
    // zantor and the floor run in turn within each run.
    for (int i = 0; i < runs; i++) {
      // Side by side, alternating, so both see the same machine load.
      std::vector<std::string> za = {zantor};
      za.insert(za.end(), r.args.begin(), r.args.end());
      Measure z = run_measured(za);
      // A road without a floor starts no second process, and its row prints dashes in the floor
      // columns.
      Measure f = r.floor ? run_measured({self_path(), "--floor", r.floor, input, r.out}) : Measure{1, 0, 0, 0, 0};
      // Unlike bench_fill, any failed run ends the whole benchmark with status 1.
      if (z.status || f.status) {
        fprintf(stderr, "%s: a run failed (zantor %d, floor %d)\n", r.name, z.status, f.status);
        return 1;
      }
      zt.push_back(z.seconds);
      zc.push_back(z.cpu_seconds);
      zf.push_back(z.minor_faults);
      ft.push_back(f.seconds);
      // Peak memory is the maximum over all runs, while times and faults are medians.
      zmem = std::max(zmem, z.peak_kb);
      fmem = std::max(fmem, f.peak_kb);
    }
    std::sort(zt.begin(), zt.end());
    std::sort(ft.begin(), ft.end());
    std::sort(zc.begin(), zc.end());
    std::sort(zf.begin(), zf.end());
    // Median by index size/2. With 3 runs that is the middle value; with 4 it is the upper of the
    // two middle ones.
    double zm = zt[zt.size() / 2], fm = ft[ft.size() / 2];
    // The ratio is zantor's time over the floor's, so 1.000 means as fast as the minimal pipeline.
    if (r.floor)
      printf("%-10s %10.3f %10.3f %7.3f %12.3f %12.1f %12.1f %14ld\n", r.name, zm, fm, zm / fm, zc[zc.size() / 2],
             zmem / 1024.0, fmem / 1024.0, zf[zf.size() / 2]);
    else
      printf("%-10s %10.3f %10s %7s %12.3f %12.1f %12s %14ld\n", r.name, zm, "-", "-", zc[zc.size() / 2], zmem / 1024.0,
             "-", zf[zf.size() / 2]);
  }
  return 0;
}
