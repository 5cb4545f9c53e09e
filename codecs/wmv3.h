// The "wmv3" decoder adapter: WMV3 (simple and main profile VC-1) decoded by
// the VC-1 reference decoder, behind the program's decode interface.
//
// find_decoder(AV_CODEC_ID_WMV3) hands out wmv3_decoder. Its open, send and
// receive functions drive the adapter's one-call functions below, which
// keep the reference decoder's shape: init reads the sequence header from
// the extradata, each packet is one frame decoded into a picture buffer
// the adapter holds until the next call, close frees the state. The
// adapter prints its progress and failure lines on its trace stream
// (standard output unless set).
#pragma once

#include "codecs/decoder.h"
#include "vc1/vc1.h"

extern const DecoderKind wmv3_decoder;

// The adapter's trace stream: nullptr sets standard output.
void wmv3_set_trace_stream(FILE *stream);
FILE *wmv3_trace_stream();

// The reference decoder's entry points the adapter calls. The platform's
// are used unless a test puts others in their place.
struct Wmv3Vc1 {
  int (*initialise_bitstream)(vc1DECBIT_Bitstream *, const uint8_t *, size_t, uint32_t);
  int (*requirements)(uint32_t *, vc1DEC_Config *, vc1DECBIT_Bitstream *);
  int (*initialise)(void *, const vc1DEC_Config *);
  int (*decode_sequence)(void *, vc1DECBIT_Bitstream *);
  int (*decode_frame)(void *, vc1DECBIT_Bitstream *, vc1DEC_OutputPicture *);
  void (*release)(void *);
};

// Makes decoders opened from now on call vc1's entry points (nullptr: the
// platform's). Returns the table used before.
const Wmv3Vc1 *wmv3_use_vc1(const Wmv3Vc1 *vc1);

// The adapter's private data, one per opened decoder.
struct WmvContext {
  void *decoder;                  // the reference decoder's state (av_malloc), or nullptr
  vc1DECBIT_Bitstream bitstream;  // over the extradata at init, then over each packet
  vc1DEC_Config config;
  AVFrame *picture;  // the held picture buffer (data[0] set while one is held)
  int held;          // frames taken in that have not come out as pictures yet
  const Wmv3Vc1 *vc1;
  AVBufferPool *pool;  // picture buffers of the context's size, reused once every holder let go
  int pool_size;       // bytes per buffer in pool
};

// 0, or -1 after printing what failed. ctx carries the size, the pixel
// format is set here and the extradata holds the sequence header.
int wmv_decode_init(AVCodecContext *ctx, WmvContext *s);
// Decodes size bytes at data, one frame. *got is 32 when out received a
// picture (a new reference to the held buffer) and 0 when the decoder
// gave none for this frame. data nullptr asks for a picture the decoder
// still holds (the end of the stream), without a frame line. Returns the
// bytes used (all of them), or -1 after printing what failed.
int wmv_decode_frame(AVCodecContext *ctx, WmvContext *s, AVFrame *out, int *got, const uint8_t *data, int size);
// Releases the held picture and the reference decoder's state; 0.
int wmv_decode_close(AVCodecContext *ctx, WmvContext *s);
