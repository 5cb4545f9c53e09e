// The VC-1 reference decoder stand-in over libavcodec's WMV3 decoder.
#include "platform/vc1/vc1.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/mem.h>
}

namespace {

// The decoder state the caller allocates in the size we ask for.
struct Vc1State {
  vc1DEC_Config config;
  AVCodecContext *ctx;
  AVPacket *packet;
  AVFrame *frame;
  bool draining; // the end of the stream was sent to libavcodec
};

// The WMV3 sequence header is one 32-bit big-endian word; these are the
// fields the stand-in checks (bit 31 is the first bit of the stream).
struct SequenceHeader {
  uint32_t word;
  int profile() const { return (int)(word >> 30); }
  bool bit(int n) const { return (word >> n) & 1; }
  bool interlaced_y411() const { return bit(29); }
  bool sprite() const { return bit(28); }
  bool fast_uv_mc() const { return bit(15); }
  bool extended_mv() const { return bit(14); }
  bool reserved_transtab() const { return bit(10); }
};

const int sequence_header_bytes = 4;

// The header's own rules: simple or main profile only (the other two
// values are the reserved profile and the advanced one, whose headers
// have another form), no old interlaced or sprite coding, the reserved
// transform-table bit clear, and the simple profile's fixed tools.
bool header_acceptable(SequenceHeader h) {
  if (h.profile() != vc1_ProfileSimple && h.profile() != vc1_ProfileMain)
    return false;
  if (h.interlaced_y411() || h.sprite() || h.reserved_transtab())
    return false;
  if (h.profile() == vc1_ProfileSimple && (!h.fast_uv_mc() || h.extended_mv()))
    return false;
  return true;
}

// Copies rows x bytes from src to dst and fills the rest of the target
// area (width x height) with value.
void copy_plane(uint8_t *dst, int dst_stride, int width, int height, const uint8_t *src,
                int src_stride, int src_width, int src_height, uint8_t value) {
  int w = std::min(width, src_width), h = std::min(height, src_height);
  if (w > 0 && h > 0)
    av_image_copy_plane(dst, dst_stride, src, src_stride, w, h);
  for (int y = 0; y < height; y++) {
    int from = y < h ? w : 0;
    if (from < width)
      memset(dst + (ptrdiff_t)y * dst_stride + from, value, width - from);
  }
}

// Writes the decoded frame into the caller's planes, clipped to the
// configured coded size; a smaller picture is framed in black.
int write_picture(const Vc1State *s, const AVFrame *f, vc1DEC_OutputPicture *out) {
  if (f->format != AV_PIX_FMT_YUV420P)
    return vc1_BadPicture;
  if (!out->pY || !out->pCb || !out->pCr)
    return vc1_BadArgument;
  int w = s->config.MaxCodedWidth, h = s->config.MaxCodedHeight;
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  copy_plane(out->pY, out->strideY, w, h, f->data[0], f->linesize[0], f->width, f->height, 16);
  copy_plane(out->pCb, out->strideCb, cw, ch, f->data[1], f->linesize[1], (f->width + 1) / 2,
             (f->height + 1) / 2, 128);
  copy_plane(out->pCr, out->strideCr, cw, ch, f->data[2], f->linesize[2], (f->width + 1) / 2,
             (f->height + 1) / 2, 128);
  out->written = 1;
  out->picture_type = f->pict_type;
  out->width = f->width;
  out->height = f->height;
  return vc1_ok;
}

} // namespace

int vc1DECBIT_InitialiseBitstream(vc1DECBIT_Bitstream *reader, const uint8_t *data,
                                  size_t length, uint32_t flags) {
  if (!reader || (!data && length > 0))
    return vc1_BadArgument;
  *reader = vc1DECBIT_Bitstream{data, length, 0, flags, 0};
  return vc1_ok;
}

int vc1DEC_DecoderRequirements(uint32_t *state_size, vc1DEC_Config *config,
                               vc1DECBIT_Bitstream *reader) {
  if (!state_size || !config || !reader)
    return vc1_BadArgument;
  if (!reader->data || reader->length < (size_t)sequence_header_bytes)
    return vc1_ShortHeader;
  const uint8_t *b = reader->data;
  SequenceHeader h{(uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]};
  if (!header_acceptable(h))
    return vc1_BadHeader;
  if (config->MaxCodedWidth == 0 || config->MaxCodedWidth > vc1_MaxDimension ||
      config->MaxCodedHeight == 0 || config->MaxCodedHeight > vc1_MaxDimension)
    return vc1_BadSize;
  config->eProfile = h.profile();
  *state_size = sizeof(Vc1State);
  return vc1_ok;
}

int vc1DEC_DecoderInitialise(void *state, const vc1DEC_Config *config) {
  if (!state || !config)
    return vc1_BadArgument;
  auto *s = static_cast<Vc1State *>(state);
  *s = Vc1State{*config, nullptr, nullptr, nullptr, false};
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_WMV3);
  if (!codec)
    return vc1_DecoderFailed;
  s->ctx = avcodec_alloc_context3(codec);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->ctx || !s->packet || !s->frame) {
    vc1DEC_DecoderRelease(s);
    return vc1_NoMemory;
  }
  s->ctx->width = config->MaxCodedWidth;
  s->ctx->height = config->MaxCodedHeight;
  // One picture in, one out, in the calling thread, as a reference
  // decoder works.
  s->ctx->thread_count = 1;
  return vc1_ok;
}

int vc1DEC_DecodeSequence(void *state, vc1DECBIT_Bitstream *reader) {
  auto *s = static_cast<Vc1State *>(state);
  if (!s || !s->ctx || !reader || !reader->data)
    return vc1_BadArgument;
  if (avcodec_is_open(s->ctx))
    return vc1_DecoderFailed;
  // libavcodec reads the header with a bit reader that may look past the
  // end, so it gets its own padded copy.
  av_freep(&s->ctx->extradata);
  s->ctx->extradata_size = 0;
  s->ctx->extradata = static_cast<uint8_t *>(av_mallocz(reader->length + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!s->ctx->extradata)
    return vc1_NoMemory;
  memcpy(s->ctx->extradata, reader->data, reader->length);
  s->ctx->extradata_size = (int)reader->length;
  if (avcodec_open2(s->ctx, s->ctx->codec, nullptr) < 0)
    return vc1_DecoderFailed;
  reader->position = reader->length * 8;
  return vc1_ok;
}

int vc1DEC_DecodeFrame(void *state, vc1DECBIT_Bitstream *reader, vc1DEC_OutputPicture *out) {
  auto *s = static_cast<Vc1State *>(state);
  if (!s || !reader || !out)
    return vc1_BadArgument;
  if (!s->ctx || !avcodec_is_open(s->ctx))
    return vc1_DecoderFailed;
  out->written = 0;
  int ret;
  if (!reader->data) {
    // The end of the stream: hand out what the decoder still holds.
    if (!s->draining) {
      s->draining = true;
      ret = avcodec_send_packet(s->ctx, nullptr);
      if (ret < 0 && ret != AVERROR_EOF)
        return vc1_DecoderFailed;
    }
  } else {
    if (reader->length == 0 || reader->length > (size_t)INT32_MAX)
      return vc1_DecoderFailed;
    if (s->draining) {
      // A frame after the end: start a new stream.
      avcodec_flush_buffers(s->ctx);
      s->draining = false;
    }
    if (av_new_packet(s->packet, (int)reader->length) < 0)
      return vc1_NoMemory;
    memcpy(s->packet->data, reader->data, reader->length);
    ret = avcodec_send_packet(s->ctx, s->packet);
    av_packet_unref(s->packet);
    if (ret < 0)
      return vc1_DecoderFailed;
    reader->position = reader->length * 8;
  }
  ret = avcodec_receive_frame(s->ctx, s->frame);
  if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF)
    return vc1_ok;
  if (ret < 0)
    return vc1_DecoderFailed;
  // libavcodec hides a damaged frame behind a concealed picture; a
  // reference decoder reports the bitstream error instead.
  if (s->frame->decode_error_flags || (s->frame->flags & AV_FRAME_FLAG_CORRUPT)) {
    av_frame_unref(s->frame);
    return vc1_DecoderFailed;
  }
  ret = write_picture(s, s->frame, out);
  av_frame_unref(s->frame);
  return ret;
}

void vc1DEC_DecoderRelease(void *state) {
  auto *s = static_cast<Vc1State *>(state);
  if (!s)
    return;
  avcodec_free_context(&s->ctx);
  av_packet_free(&s->packet);
  av_frame_free(&s->frame);
}
