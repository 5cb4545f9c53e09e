// The VC-1 reference decoder stand-in over libavcodec's WMV3 decoder.
#include "vc1/vc1.h"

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
  bool draining;  // the end of the stream was sent to libavcodec
  // The caller's picture while a frame is being decoded: libavcodec's
  // first picture buffer request for the frame is served from it.
  const vc1DEC_OutputPicture *target;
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
  if (h.profile() != vc1_ProfileSimple && h.profile() != vc1_ProfileMain) return false;
  if (h.interlaced_y411() || h.sprite() || h.reserved_transtab()) return false;
  if (h.profile() == vc1_ProfileSimple && (!h.fast_uv_mc() || h.extended_mv())) return false;
  return true;
}

// Copies rows x bytes from src to dst and fills the rest of the target
// area (width x height) with value.
void copy_plane(uint8_t *dst, int dst_stride, int width, int height, const uint8_t *src, int src_stride, int src_width,
                int src_height, uint8_t value) {
  int w = std::min(width, src_width), h = std::min(height, src_height);
  if (w > 0 && h > 0) av_image_copy_plane(dst, dst_stride, src, src_stride, w, h);
  for (int y = 0; y < height; y++) {
    int from = y < h ? w : 0;
    if (from < width) memset(dst + (ptrdiff_t)y * dst_stride + from, value, width - from);
  }
}

// Whether libavcodec may decode a picture of the frame's size straight
// into the target's planes: each plane aligned, its stride a multiple of
// what the decoder needs, and the decoder's rounded-up size (plus the
// bytes it may read past a plane's end) inside the owning buffer.
bool target_fits(AVCodecContext *ctx, const AVFrame *frame, const vc1DEC_OutputPicture *t,
                 const vc1DEC_Config &config) {
  if (!t->owner || frame->format != AV_PIX_FMT_YUV420P || frame->width != config.MaxCodedWidth ||
      frame->height != config.MaxCodedHeight)
    return false;
  int w = frame->width, h = frame->height;
  int stride_align[AV_NUM_DATA_POINTERS];
  avcodec_align_dimensions2(ctx, &w, &h, stride_align);
  const uint8_t *start = t->owner->data, *end = t->owner->data + t->owner->size;
  uint8_t *const planes[3] = {t->pY, t->pCb, t->pCr};
  const int strides[3] = {t->strideY, t->strideCb, t->strideCr};
  const int slack = 16 + 64;
  for (int p = 0; p < 3; p++) {
    int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h;
    if (!planes[p] || strides[p] < pw || stride_align[p] <= 0 || strides[p] % stride_align[p] ||
        (uintptr_t)planes[p] % 64 || planes[p] < start || end - planes[p] < (ptrdiff_t)strides[p] * ph + slack)
      return false;
  }
  return true;
}

int get_picture_buffer(AVCodecContext *ctx, AVFrame *frame, int flags) {
  auto *s = static_cast<Vc1State *>(ctx->opaque);
  const vc1DEC_OutputPicture *t = s->target;
  s->target = nullptr;
  if (t && target_fits(ctx, frame, t, s->config)) {
    frame->buf[0] = av_buffer_ref(t->owner);
    if (!frame->buf[0]) return AVERROR(ENOMEM);
    frame->data[0] = t->pY;
    frame->data[1] = t->pCb;
    frame->data[2] = t->pCr;
    frame->linesize[0] = t->strideY;
    frame->linesize[1] = t->strideCb;
    frame->linesize[2] = t->strideCr;
    frame->extended_data = frame->data;
    return 0;
  }
  return avcodec_default_get_buffer2(ctx, frame, flags);
}

// Writes the decoded frame into the caller's planes, clipped to the
// configured coded size; a smaller picture is framed in black.
int write_picture(const Vc1State *s, const AVFrame *f, vc1DEC_OutputPicture *out) {
  if (f->format != AV_PIX_FMT_YUV420P) return vc1_BadPicture;
  if (!out->pY || !out->pCb || !out->pCr) return vc1_BadArgument;
  int w = s->config.MaxCodedWidth, h = s->config.MaxCodedHeight;
  int cw = (w + 1) / 2, ch = (h + 1) / 2;
  // A picture decoded in place needs no copy.
  if (f->data[0] != out->pY || f->data[1] != out->pCb || f->data[2] != out->pCr) {
    copy_plane(out->pY, out->strideY, w, h, f->data[0], f->linesize[0], f->width, f->height, 16);
    copy_plane(out->pCb, out->strideCb, cw, ch, f->data[1], f->linesize[1], (f->width + 1) / 2, (f->height + 1) / 2,
               128);
    copy_plane(out->pCr, out->strideCr, cw, ch, f->data[2], f->linesize[2], (f->width + 1) / 2, (f->height + 1) / 2,
               128);
  }
  out->written = 1;
  out->picture_type = f->pict_type;
  out->width = f->width;
  out->height = f->height;
  return vc1_ok;
}

}  // namespace

int vc1DECBIT_InitialiseBitstream(vc1DECBIT_Bitstream *reader, const uint8_t *data, size_t length, uint32_t flags) {
  if (!reader || (!data && length > 0)) return vc1_BadArgument;
  *reader = vc1DECBIT_Bitstream{data, length, 0, flags, 0};
  return vc1_ok;
}

int vc1DEC_DecoderRequirements(uint32_t *state_size, vc1DEC_Config *config, vc1DECBIT_Bitstream *reader) {
  if (!state_size || !config || !reader) return vc1_BadArgument;
  if (!reader->data || reader->length < (size_t)sequence_header_bytes) return vc1_ShortHeader;
  const uint8_t *b = reader->data;
  SequenceHeader h{(uint32_t)b[0] << 24 | (uint32_t)b[1] << 16 | (uint32_t)b[2] << 8 | b[3]};
  if (!header_acceptable(h)) return vc1_BadHeader;
  if (config->MaxCodedWidth == 0 || config->MaxCodedWidth > vc1_MaxDimension || config->MaxCodedHeight == 0 ||
      config->MaxCodedHeight > vc1_MaxDimension)
    return vc1_BadSize;
  config->eProfile = h.profile();
  *state_size = sizeof(Vc1State);
  return vc1_ok;
}

int vc1DEC_DecoderInitialise(void *state, const vc1DEC_Config *config) {
  if (!state || !config) return vc1_BadArgument;
  auto *s = static_cast<Vc1State *>(state);
  *s = Vc1State{*config, nullptr, nullptr, nullptr, false, nullptr};
  const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_WMV3);
  if (!codec) return vc1_DecoderFailed;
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
  s->ctx->thread_type = 0;
  s->ctx->opaque = s;
  s->ctx->get_buffer2 = get_picture_buffer;
  return vc1_ok;
}

int vc1DEC_DecodeSequence(void *state, vc1DECBIT_Bitstream *reader) {
  auto *s = static_cast<Vc1State *>(state);
  if (!s || !s->ctx || !reader || !reader->data) return vc1_BadArgument;
  if (avcodec_is_open(s->ctx)) return vc1_DecoderFailed;
  // libavcodec reads the header with a bit reader that may look past the
  // end, so it gets its own padded copy.
  av_freep(&s->ctx->extradata);
  s->ctx->extradata_size = 0;
  s->ctx->extradata = static_cast<uint8_t *>(av_mallocz(reader->length + AV_INPUT_BUFFER_PADDING_SIZE));
  if (!s->ctx->extradata) return vc1_NoMemory;
  memcpy(s->ctx->extradata, reader->data, reader->length);
  s->ctx->extradata_size = (int)reader->length;
  if (avcodec_open2(s->ctx, s->ctx->codec, nullptr) < 0) return vc1_DecoderFailed;
  reader->position = reader->length * 8;
  return vc1_ok;
}

int vc1DEC_DecodeFrame(void *state, vc1DECBIT_Bitstream *reader, vc1DEC_OutputPicture *out) {
  auto *s = static_cast<Vc1State *>(state);
  if (!s || !reader || !out) return vc1_BadArgument;
  if (!s->ctx || !avcodec_is_open(s->ctx)) return vc1_DecoderFailed;
  out->written = 0;
  int ret;
  if (!reader->data) {
    // The end of the stream: hand out what the decoder still holds.
    if (!s->draining) {
      s->draining = true;
      ret = avcodec_send_packet(s->ctx, nullptr);
      if (ret < 0 && ret != AVERROR_EOF) return vc1_DecoderFailed;
    }
  } else {
    if (reader->length == 0 || reader->length > (size_t)INT32_MAX) return vc1_DecoderFailed;
    if (s->draining) {
      // A frame after the end: start a new stream.
      avcodec_flush_buffers(s->ctx);
      s->draining = false;
    }
    if (av_new_packet(s->packet, (int)reader->length) < 0) return vc1_NoMemory;
    memcpy(s->packet->data, reader->data, reader->length);
    s->target = out;
    ret = avcodec_send_packet(s->ctx, s->packet);
    s->target = nullptr;
    av_packet_unref(s->packet);
    if (ret < 0) return vc1_DecoderFailed;
    reader->position = reader->length * 8;
  }
  ret = avcodec_receive_frame(s->ctx, s->frame);
  if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return vc1_ok;
  if (ret < 0) return vc1_DecoderFailed;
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
  if (!s) return;
  avcodec_free_context(&s->ctx);
  av_packet_free(&s->packet);
  av_frame_free(&s->frame);
}
