// WMV3 decoding benchmark: the program's "wmv3" adapter (the reference
// decoder stand-in behind the decode interface) against libavcodec's WMV3
// decoder alone, on the same packets. The input's video packets are read
// once and decoded LOOPS times over in one decoder; runs alternate side by
// side and the table shows the median wall time of each and their ratio.
//
//   bench_wmv3 INPUT.wmv [LOOPS] [RUNS]
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

struct Input {
  AVCodecParameters *par = avcodec_parameters_alloc();
  std::vector<AVPacket *> packets;
};

bool read_input(const char *path, Input *in) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path, nullptr, nullptr) < 0) return false;
  avformat_find_stream_info(ic, nullptr);
  int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v < 0 || ic->streams[v]->codecpar->codec_id != AV_CODEC_ID_WMV3) {
    avformat_close_input(&ic);
    return false;
  }
  avcodec_parameters_copy(in->par, ic->streams[v]->codecpar);
  AVPacket *pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == v) in->packets.push_back(av_packet_clone(pkt));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return !in->packets.empty();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libavcodec's decoder alone. Returns the pictures decoded.
long decode_direct(const Input &in, int loops, double *seconds) {
  auto start = std::chrono::steady_clock::now();
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_WMV3);
  AVCodecContext *ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, in.par);
  long pictures = 0;
  if (avcodec_open2(ctx, codec, nullptr) >= 0) {
    AVFrame *f = av_frame_alloc();
    for (int l = 0; l < loops; l++)
      for (AVPacket *p : in.packets) {
        avcodec_send_packet(ctx, p);
        while (avcodec_receive_frame(ctx, f) == 0) {
          pictures++;
          av_frame_unref(f);
        }
      }
    avcodec_send_packet(ctx, nullptr);
    while (avcodec_receive_frame(ctx, f) == 0) {
      pictures++;
      av_frame_unref(f);
    }
    av_frame_free(&f);
  }
  avcodec_free_context(&ctx);
  *seconds = seconds_since(start);
  return pictures;
}

// The program's decoder for WMV3 (the adapter), through its decode
// interface. Its lines go to standard output, sent to /dev/null here.
long decode_adapter(const Input &in, int loops, double *seconds) {
  auto start = std::chrono::steady_clock::now();
  Decoder *d = decoder_new(find_decoder(AV_CODEC_ID_WMV3));
  long pictures = 0;
  if (d && avcodec_parameters_to_context(d->ctx, in.par) >= 0 && decoder_open(d, nullptr) >= 0) {
    AVFrame *f = av_frame_alloc();
    for (int l = 0; l < loops; l++)
      for (AVPacket *p : in.packets) {
        decoder_send_packet(d, p);
        while (decoder_receive_frame(d, f) == 0) {
          pictures++;
          av_frame_unref(f);
        }
      }
    decoder_send_packet(d, nullptr);
    while (decoder_receive_frame(d, f) == 0) {
      pictures++;
      av_frame_unref(f);
    }
    av_frame_free(&f);
  }
  decoder_free(&d);
  fflush(stdout);
  *seconds = seconds_since(start);
  return pictures;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s INPUT.wmv [LOOPS] [RUNS]\n", argv[0]);
    return 2;
  }
  int loops = argc > 2 ? atoi(argv[2]) : 20;
  int runs = argc > 3 ? atoi(argv[3]) : 5;
  Input in;
  if (!read_input(argv[1], &in)) {
    fprintf(stderr, "%s: no WMV3 video stream\n", argv[1]);
    return 1;
  }
  // The adapter's progress lines would dominate a terminal's time.
  fflush(stdout);
  int null_fd = open("/dev/null", O_WRONLY);
  if (null_fd >= 0) {
    dup2(null_fd, 1);
    close(null_fd);
  }
  std::vector<double> direct, adapter;
  long direct_pictures = 0, adapter_pictures = 0;
  // One run of each to warm the caches, then pairs in alternating order.
  double t;
  decode_direct(in, 1, &t);
  decode_adapter(in, 1, &t);
  for (int r = 0; r < runs; r++) {
    for (int side = 0; side < 2; side++) {
      if ((side == 0) == (r % 2 == 0)) {
        direct_pictures = decode_direct(in, loops, &t);
        direct.push_back(t);
      } else {
        adapter_pictures = decode_adapter(in, loops, &t);
        adapter.push_back(t);
      }
    }
  }
  fprintf(stderr, "WMV3 decoding, %zu packets x %d loops, %d runs (median wall time)\n", in.packets.size(), loops,
          runs);
  fprintf(stderr, "  %-10s %8ld pictures %8.3f s\n", "direct", direct_pictures, median(direct));
  fprintf(stderr, "  %-10s %8ld pictures %8.3f s\n", "adapter", adapter_pictures, median(adapter));
  fprintf(stderr, "  ratio adapter/direct %.3f (goal <= 1.05)\n", median(adapter) / median(direct));
  for (AVPacket *p : in.packets) av_packet_free(&p);
  avcodec_parameters_free(&in.par);
  return direct_pictures == adapter_pictures ? 0 : 1;
}
