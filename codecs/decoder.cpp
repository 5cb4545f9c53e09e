#include "codecs/decoder.h"

#include "codecs/wmv3.h"

#include <map>

namespace {

int lav_open(Decoder *d, AVDictionary **options) { return avcodec_open2(d->ctx, d->kind->codec, options); }

int lav_send_packet(Decoder *d, const AVPacket *packet) { return avcodec_send_packet(d->ctx, packet); }

int lav_receive_frame(Decoder *d, AVFrame *frame) { return avcodec_receive_frame(d->ctx, frame); }

void lav_close(Decoder *) {}

}  // namespace

const DecoderKind *find_decoder(AVCodecID id) {
  // The program's own adapters come first: every WMV3 stream goes through
  // the reference decoder, never libavcodec's WMV3 decoder.
  if (id == wmv3_decoder.id) return &wmv3_decoder;
  // One entry per codec id, made on first use and kept for the process.
  static std::map<AVCodecID, DecoderKind> kinds;
  auto it = kinds.find(id);
  if (it != kinds.end()) return &it->second;
  const AVCodec *codec = avcodec_find_decoder(id);
  if (!codec) return nullptr;
  DecoderKind kind{codec->name, id, codec, lav_open, lav_send_packet, lav_receive_frame, lav_close};
  return &kinds.emplace(id, kind).first->second;
}

Decoder *decoder_new(const DecoderKind *kind) {
  if (!kind) return nullptr;
  auto *d = new Decoder{kind, avcodec_alloc_context3(kind->codec), nullptr, 0};
  if (!d->ctx) {
    delete d;
    return nullptr;
  }
  return d;
}

int decoder_open(Decoder *d, AVDictionary **options) {
  int ret = d->kind->open(d, options);
  if (ret >= 0) d->opened = 1;
  return ret;
}

int decoder_send_packet(Decoder *d, const AVPacket *packet) { return d->kind->send_packet(d, packet); }

int decoder_receive_frame(Decoder *d, AVFrame *frame) { return d->kind->receive_frame(d, frame); }

int decoder_decode_subtitle(Decoder *d, AVSubtitle *sub, int *got, const AVPacket *packet) {
  // Subtitle decoders have no send/receive form in libavcodec; an adapter
  // that decodes subtitles would need its own entry here.
  if (!d->kind->codec) return AVERROR(ENOSYS);
  return avcodec_decode_subtitle2(d->ctx, sub, got, const_cast<AVPacket *>(packet));
}

void decoder_free(Decoder **pd) {
  if (!pd || !*pd) return;
  Decoder *d = *pd;
  if (d->opened) d->kind->close(d);
  avcodec_free_context(&d->ctx);
  delete d;
  *pd = nullptr;
}

void decoder_set_trace_stream(FILE *stream) { wmv3_set_trace_stream(stream); }
