// Fuzz target for the wmv3 adapter and the VC-1 stand-in: the bytes of a
// WMV3 stream as the demuxer hands them over, a sequence header and
// packets, fed through the program's decode interface.
//
// Input: 4 bytes of sequence header, 1 byte picking the coded size, then
// packets, each a 2-byte little-endian length and that many bytes.
//
// Built with -DZANTOR_FUZZ=ON (clang) it is a libFuzzer target. Otherwise
// it is a program: `wmv3_fuzz FILE...` runs the target on each file, and
// `wmv3_fuzz --seed SAMPLE.wmv [N]` makes an input from the sample's
// first packets and runs it and N deterministic mutations of it (cut,
// flipped, zeroed and shuffled bytes), as CTest does;
// `wmv3_fuzz --write-seed SAMPLE.wmv FILE` writes that input for a
// libFuzzer corpus.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/decoder.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

const int sizes[][2] = {{16, 16}, {176, 144}, {320, 240}, {640, 480}, {0, 0}, {4098, 16}};

void quiet() {
  static bool done = false;
  if (done) return;
  done = true;
  av_log_set_level(AV_LOG_QUIET);
  // The adapter's progress lines.
  fflush(stdout);
  int fd = open("/dev/null", O_WRONLY);
  if (fd >= 0) {
    dup2(fd, 1);
    close(fd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  quiet();
  if (size < 5) return 0;
  Decoder *d = decoder_new(find_decoder(AV_CODEC_ID_WMV3));
  if (!d) return 0;
  const int *dims = sizes[data[4] % (sizeof sizes / sizeof sizes[0])];
  d->ctx->width = dims[0];
  d->ctx->height = dims[1];
  d->ctx->extradata = static_cast<uint8_t *>(av_mallocz(4 + AV_INPUT_BUFFER_PADDING_SIZE));
  if (d->ctx->extradata) {
    memcpy(d->ctx->extradata, data, 4);
    d->ctx->extradata_size = 4;
  }
  if (decoder_open(d, nullptr) >= 0) {
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    size_t at = 5;
    while (pkt && frame && at + 2 <= size) {
      size_t n = data[at] | (size_t)data[at + 1] << 8;
      at += 2;
      n = std::min(n, size - at);
      if (av_new_packet(pkt, (int)n) < 0) break;
      memcpy(pkt->data, data + at, n);
      at += n;
      decoder_send_packet(d, pkt);
      av_packet_unref(pkt);
      while (decoder_receive_frame(d, frame) == 0) av_frame_unref(frame);
    }
    decoder_send_packet(d, nullptr);
    while (frame && decoder_receive_frame(d, frame) == 0) av_frame_unref(frame);
    av_frame_free(&frame);
    av_packet_free(&pkt);
  }
  decoder_free(&d);
  return 0;
}

#ifndef ZANTOR_LIBFUZZER

namespace {

// The sample's sequence header and first packets in the target's format.
std::vector<uint8_t> seed_from(const char *path, int packets) {
  std::vector<uint8_t> seed;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path, nullptr, nullptr) < 0) return seed;
  avformat_find_stream_info(ic, nullptr);
  int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0 && ic->streams[v]->codecpar->extradata_size >= 4) {
    seed.assign(ic->streams[v]->codecpar->extradata, ic->streams[v]->codecpar->extradata + 4);
    seed.push_back(3);  // 640 x 480
    AVPacket *pkt = av_packet_alloc();
    while (packets > 0 && av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == v && pkt->size < 65536) {
        seed.push_back((uint8_t)pkt->size);
        seed.push_back((uint8_t)(pkt->size >> 8));
        seed.insert(seed.end(), pkt->data, pkt->data + pkt->size);
        packets--;
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&ic);
  return seed;
}

// A small fixed-seed generator, so that every run checks the same inputs.
uint32_t next_random(uint32_t *state) {
  *state = *state * 1664525u + 1013904223u;
  return *state >> 8;
}

std::vector<uint8_t> mutate(std::vector<uint8_t> in, uint32_t *state) {
  if (in.empty()) return in;
  switch (next_random(state) % 4) {
    case 0:  // cut
      in.resize(next_random(state) % in.size());
      break;
    case 1:  // flip bytes
      for (int i = 0, n = 1 + next_random(state) % 16; i < n; i++)
        in[next_random(state) % in.size()] ^= (uint8_t)(1 + next_random(state) % 255);
      break;
    case 2: {  // zero a run
      size_t from = next_random(state) % in.size();
      size_t n = std::min<size_t>(in.size() - from, 1 + next_random(state) % 64);
      memset(in.data() + from, 0, n);
      break;
    }
    default:  // copy a run elsewhere
      size_t from = next_random(state) % in.size(), to = next_random(state) % in.size();
      size_t n = std::min({in.size() - from, in.size() - to, (size_t)(1 + next_random(state) % 256)});
      memmove(in.data() + to, in.data() + from, n);
      break;
  }
  return in;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && !strcmp(argv[1], "--write-seed")) {
    std::vector<uint8_t> seed = seed_from(argv[2], 6);
    FILE *f = seed.empty() ? nullptr : fopen(argv[3], "wb");
    if (!f || fwrite(seed.data(), 1, seed.size(), f) != seed.size() || fclose(f) != 0) {
      fprintf(stderr, "no seed written to %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (argc >= 3 && !strcmp(argv[1], "--seed")) {
    std::vector<uint8_t> seed = seed_from(argv[2], 6);
    if (seed.empty()) {
      fprintf(stderr, "%s: no WMV3 video stream\n", argv[2]);
      return 1;
    }
    int runs = argc > 3 ? atoi(argv[3]) : 100;
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    uint32_t state = 1;
    for (int i = 0; i < runs; i++) {
      std::vector<uint8_t> input = mutate(seed, &state);
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    fprintf(stderr, "%d inputs decoded\n", runs + 1);
    return 0;
  }
  for (int i = 1; i < argc; i++) {
    FILE *f = fopen(argv[i], "rb");
    if (!f) {
      fprintf(stderr, "%s: cannot open\n", argv[i]);
      return 1;
    }
    std::vector<uint8_t> input;
    for (int c; (c = fgetc(f)) != EOF;) input.push_back((uint8_t)c);
    fclose(f);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  return 0;
}

#endif
