// The program's decoder look-up and its one decode interface.
//
// The transcoder never asks libavcodec for a decoder itself: it calls
// find_decoder(), which may hand back the program's own adapters (such as
// the "wmv3" one) or libavcodec's decoder for the id. Every decoder is then
// driven through the decoder_* functions below, so an adapter can keep its
// own shape behind them.
#pragma once

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
}

struct Decoder;

// One entry of the program's decoder list: a name, the codec id it serves
// and the functions that drive it. Every callback returns >= 0 on success
// or a negative AVERROR code.
struct DecoderKind {
  const char *name;
  AVCodecID id;
  const AVCodec *codec;  // libavcodec's decoder, or nullptr for an adapter
  // Opens the decoder on d->ctx (parameters already set on it).
  int (*open)(Decoder *d, AVDictionary **options);
  // Hands one packet to the decoder; a null packet starts draining.
  int (*send_packet)(Decoder *d, const AVPacket *packet);
  // Takes one decoded frame: 0, AVERROR(EAGAIN) or AVERROR_EOF.
  int (*receive_frame)(Decoder *d, AVFrame *frame);
  // Releases what open() made (the context itself is freed by decoder_free).
  void (*close)(Decoder *d);
};

// A decoder instance: the codec context carries the stream's parameters and
// the settings made before opening; `state` belongs to an adapter.
struct Decoder {
  const DecoderKind *kind;
  AVCodecContext *ctx;
  void *state;
  int opened;
};

// The decoder for a codec id, or nullptr when the program has none.
const DecoderKind *find_decoder(AVCodecID id);

// A new, not yet opened decoder of that kind (nullptr on allocation failure).
Decoder *decoder_new(const DecoderKind *kind);
int decoder_open(Decoder *d, AVDictionary **options);
int decoder_send_packet(Decoder *d, const AVPacket *packet);
int decoder_receive_frame(Decoder *d, AVFrame *frame);
// Subtitles keep libavcodec's one-call shape: 0 or more bytes used, <0 on error.
int decoder_decode_subtitle(Decoder *d, AVSubtitle *sub, int *got, const AVPacket *packet);
// Frees the decoder and its context; accepts nullptr.
void decoder_free(Decoder **d);

// Where the program's own adapters write their progress and failure lines:
// standard output unless set otherwise. A program whose output data goes to
// standard output sends them to the error stream instead, before it opens
// its decoders, so that no line lands among the data. Each adapter keeps
// its own stream; this sets it on all of them.
void decoder_set_trace_stream(FILE *stream);
