// The "wmv3" decoder adapter over the VC-1 reference decoder.
#include "codecs/wmv3.h"

#include <cstdint>
#include <cstdio>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/macros.h>
#include <libavutil/mem.h>
}

namespace {

const Wmv3Vc1 platform_vc1 = {vc1DECBIT_InitialiseBitstream, vc1DEC_DecoderRequirements, vc1DEC_DecoderInitialise,
                              vc1DEC_DecodeSequence,         vc1DEC_DecodeFrame,         vc1DEC_DecoderRelease};
const Wmv3Vc1 *current_vc1 = &platform_vc1;

FILE *trace_stream = nullptr;  // nullptr: standard output

// Counts the frames decoded by every WMV3 decoder of the process; never reset.
int32_t wmv_frame_counter = -1;

// Fails with the given line on the trace stream.
int fail(const char *line) {
  FILE *out = wmv3_trace_stream();
  fputs(line, out);
  fputc('\n', out);
  return -1;
}

// Picture buffers are laid out so that the reference decoder can decode
// straight into them: planes and rows aligned for the widest vector
// instructions, width and height rounded up to whole macroblock rows and
// columns with rows to spare below, and bytes to spare past the last plane.
constexpr int picture_align = 64;
constexpr int picture_width_step = 128;  // keeps the chroma rows 64-byte aligned too
constexpr int picture_height_step = 32;
constexpr int picture_extra_rows = 2;  // rows the decoder may read below the picture
constexpr int picture_slack = 256;

// Takes a new picture buffer of the context's size and format. Buffers
// come from a pool: a fresh allocation of a whole picture per frame costs
// more than decoding a small frame.
int get_picture_buffer(AVCodecContext *ctx, WmvContext *s, AVFrame *picture) {
  if (ctx->width <= 0 || ctx->height <= 0) return AVERROR(EINVAL);
  const int width = FFALIGN(ctx->width, picture_width_step);
  const int height = FFALIGN(ctx->height + picture_extra_rows, picture_height_step);
  int size = av_image_get_buffer_size(ctx->pix_fmt, width, height, picture_align);
  if (size < 0) return size;
  size += picture_slack;
  if (!s->pool || s->pool_size != size) {
    av_buffer_pool_uninit(&s->pool);
    s->pool = av_buffer_pool_init(size, nullptr);
    s->pool_size = size;
    if (!s->pool) return AVERROR(ENOMEM);
  }
  picture->buf[0] = av_buffer_pool_get(s->pool);
  if (!picture->buf[0]) return AVERROR(ENOMEM);
  picture->format = ctx->pix_fmt;
  picture->width = ctx->width;
  picture->height = ctx->height;
  int ret = av_image_fill_arrays(picture->data, picture->linesize, picture->buf[0]->data, ctx->pix_fmt, width, height,
                                 picture_align);
  if (ret < 0) av_frame_unref(picture);
  return ret;
}

// ---- the adapter behind the program's decode interface ----------------------

// The decoder's state: the adapter's private data and the picture that
// came out of the last packet and waits to be received.
struct Wmv3Instance {
  WmvContext wmv;
  AVFrame *ready;
  bool has_ready;
  bool draining;
};

int wmv3_open(Decoder *d, AVDictionary **) {
  auto *inst = static_cast<Wmv3Instance *>(av_mallocz(sizeof(Wmv3Instance)));
  if (!inst) return AVERROR(ENOMEM);
  inst->ready = av_frame_alloc();
  inst->wmv.picture = av_frame_alloc();
  if (!inst->ready || !inst->wmv.picture || wmv_decode_init(d->ctx, &inst->wmv) < 0) {
    av_frame_free(&inst->ready);
    av_frame_free(&inst->wmv.picture);
    av_free(inst);
    return AVERROR_INVALIDDATA;
  }
  d->state = inst;
  return 0;
}

int wmv3_send_packet(Decoder *d, const AVPacket *packet) {
  auto *inst = static_cast<Wmv3Instance *>(d->state);
  if (inst->draining) return AVERROR_EOF;
  if (!packet) {
    inst->draining = true;
    return 0;
  }
  if (inst->has_ready) return AVERROR(EAGAIN);
  // A packet without bytes is still a (damaged) frame, not the end.
  static const uint8_t no_bytes[1] = {0};
  int got = 0;
  if (wmv_decode_frame(d->ctx, &inst->wmv, inst->ready, &got, packet->data ? packet->data : no_bytes, packet->size) < 0)
    return AVERROR_INVALIDDATA;
  inst->has_ready = got != 0;
  return 0;
}

int wmv3_receive_frame(Decoder *d, AVFrame *frame) {
  auto *inst = static_cast<Wmv3Instance *>(d->state);
  if (!inst->has_ready && inst->draining) {
    // Pictures the reference decoder held back come out one per call.
    int got = 0;
    if (inst->wmv.held > 0 && wmv_decode_frame(d->ctx, &inst->wmv, inst->ready, &got, nullptr, 0) >= 0)
      inst->has_ready = got != 0;
    if (!inst->has_ready) {
      inst->wmv.held = 0;  // nothing more will come
      return AVERROR_EOF;
    }
  }
  if (!inst->has_ready) return AVERROR(EAGAIN);
  av_frame_move_ref(frame, inst->ready);
  inst->has_ready = false;
  return 0;
}

void wmv3_close(Decoder *d) {
  auto *inst = static_cast<Wmv3Instance *>(d->state);
  if (!inst) return;
  wmv_decode_close(d->ctx, &inst->wmv);
  av_frame_free(&inst->ready);
  av_frame_free(&inst->wmv.picture);
  av_free(inst);
  d->state = nullptr;
}

}  // namespace

const DecoderKind wmv3_decoder = {"wmv3",           AV_CODEC_ID_WMV3,   nullptr,   wmv3_open,
                                  wmv3_send_packet, wmv3_receive_frame, wmv3_close};

void wmv3_set_trace_stream(FILE *stream) { trace_stream = stream; }

FILE *wmv3_trace_stream() { return trace_stream ? trace_stream : stdout; }

const Wmv3Vc1 *wmv3_use_vc1(const Wmv3Vc1 *vc1) {
  const Wmv3Vc1 *before = current_vc1;
  current_vc1 = vc1 ? vc1 : &platform_vc1;
  return before;
}

int wmv_decode_init(AVCodecContext *ctx, WmvContext *s) {
  FILE *out = wmv3_trace_stream();
  fputs("WMV3 init\n", out);
  s->vc1 = current_vc1;
  s->decoder = nullptr;
  s->held = 0;
  s->pool = nullptr;
  s->pool_size = 0;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  s->config.eLevel = vc1_LevelUnknown;
  // The configuration holds 16-bit sizes: a larger one becomes 0, which
  // the reference decoder refuses, rather than a wrapped small size.
  s->config.MaxCodedWidth = ctx->width > 0 && ctx->width <= UINT16_MAX ? (uint16_t)ctx->width : 0;
  s->config.MaxCodedHeight = ctx->height > 0 && ctx->height <= UINT16_MAX ? (uint16_t)ctx->height : 0;

  int size = ctx->extradata ? ctx->extradata_size : 0;
  fprintf(out, "  VC-1: Initializing with %d bytes of extradata\n", size);
  for (int i = 0; i < size; i++) fprintf(out, " %02X", ctx->extradata[i]);
  fputc('\n', out);

  if (s->vc1->initialise_bitstream(&s->bitstream, ctx->extradata, size > 0 ? (size_t)size : 0, 0))
    return fail("vc1DECBIT_InitialiseBitstream() failed");
  uint32_t state_size = 0;
  if (s->vc1->requirements(&state_size, &s->config, &s->bitstream)) return fail("vc1DEC_DecoderRequirements() failed");
  s->decoder = av_malloc(state_size);
  if (!s->decoder) return fail("no more memory");
  // A failed step frees the state again: the caller does not close a
  // decoder that did not open.
  if (s->vc1->initialise(s->decoder, &s->config)) {
    s->vc1->release(s->decoder);
    av_freep(&s->decoder);
    return fail("vc1DEC_DecoderInitialise() failed");
  }
  if (s->vc1->decode_sequence(s->decoder, &s->bitstream)) {
    s->vc1->release(s->decoder);
    av_freep(&s->decoder);
    return fail("vc1DEC_DecodeSequence() failed");
  }
  return 0;
}

int wmv_decode_frame(AVCodecContext *ctx, WmvContext *s, AVFrame *out, int *got, const uint8_t *data, int size) {
  *got = 0;
  const bool end_of_stream = data == nullptr;
  if (!end_of_stream) {
    wmv_frame_counter++;
    fprintf(wmv3_trace_stream(), " decoding frame %d\n", wmv_frame_counter);
  }
  if (s->picture->data[0]) av_frame_unref(s->picture);
  if (get_picture_buffer(ctx, s, s->picture) < 0) return fail("wmv_decode_frame get_buffer() failed");

  vc1DEC_OutputPicture picture{};
  picture.pY = s->picture->data[0];
  picture.strideY = s->picture->linesize[0];
  picture.pCb = s->picture->data[1];
  picture.strideCb = s->picture->linesize[1];
  picture.pCr = s->picture->data[2];
  picture.strideCr = s->picture->linesize[2];
  picture.owner = s->picture->buf[0];

  if (s->vc1->initialise_bitstream(&s->bitstream, data, size > 0 ? (size_t)size : 0, 0))
    return fail("vc1DECBIT_InitialiseBitstream failed");
  if (s->vc1->decode_frame(s->decoder, &s->bitstream, &picture)) return fail("vc1DEC_DecodeFrame() failed");

  // Each frame goes in once and comes out once: a frame that gave no
  // picture is held inside the reference decoder until a later call.
  if (!end_of_stream) s->held++;
  if (!picture.written) return end_of_stream ? 0 : size;
  s->held--;
  if (av_frame_ref(out, s->picture) < 0) return fail("wmv_decode_frame get_buffer() failed");
  *got = 32;
  return end_of_stream ? 0 : size;
}

int wmv_decode_close(AVCodecContext *, WmvContext *s) {
  if (s->picture && s->picture->data[0]) av_frame_unref(s->picture);
  // Pictures still held by callers keep the pool alive until they go.
  av_buffer_pool_uninit(&s->pool);
  if (s->decoder) {
    s->vc1->release(s->decoder);
    av_freep(&s->decoder);
  }
  return 0;
}
