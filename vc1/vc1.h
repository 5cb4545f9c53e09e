// The VC-1 reference decoder's entry points, as the WMV3 adapter calls
// them. This machine has no reference decoder, so these are a stand-in
// built over the installed libavcodec's WMV3 decoder: it checks the
// sequence header itself and writes each decoded picture into the planes
// the caller names.
//
// Every entry point returns vc1_ok (0) on success and another vc1_Result
// on failure; none of them ends the process, whatever the stream holds.
#pragma once

#include <cstddef>
#include <cstdint>

enum vc1_Result : int32_t {
  vc1_ok = 0,
  vc1_BadArgument = 1,  // a null record or data pointer
  vc1_ShortHeader = 2,  // fewer bytes than a sequence header
  vc1_BadHeader = 3,    // a header this decoder cannot take
  vc1_BadSize = 4,      // the coded size is 0 or too large
  vc1_NoMemory = 5,
  vc1_DecoderFailed = 6,  // the decoder underneath refused the header or a frame
  vc1_BadPicture = 7,     // a decoded picture in a form the output cannot hold
};

enum vc1_Profile : int32_t {
  vc1_ProfileSimple = 0,
  vc1_ProfileMain = 1,
};

// The level is found by the decoder from the stream.
constexpr int32_t vc1_LevelUnknown = 255;
// The largest coded width or height the decoder takes.
constexpr int vc1_MaxDimension = 4096;

// The bit reader: a view of the caller's bytes, which must outlive it.
// A reader over no data (null start) stands for the end of the stream.
struct vc1DECBIT_Bitstream {
  const uint8_t *data;
  size_t length;    // bytes
  size_t position;  // bits read so far
  uint32_t flags;   // the fourth argument of vc1DECBIT_InitialiseBitstream
  uint32_t reserved;
};

// The sequence configuration: the caller fills the coded size and the
// level, the decoder fills the profile.
struct vc1DEC_Config {
  uint16_t MaxCodedWidth;
  uint16_t MaxCodedHeight;
  int32_t eProfile;
  int32_t eLevel;
  uint32_t reserved0;  // left 0
  uint16_t reserved1;  // left 0
};

struct AVBufferRef;

// One output picture: the caller names three planes and their strides
// (large enough for the configuration's coded size, chroma halved and
// rounded up); the decoder fills the rest.
struct vc1DEC_OutputPicture {
  int32_t written;       // 1 when a picture went into the planes, 0 when none is ready yet
  int32_t picture_type;  // libavutil's picture type of the written picture
  uint8_t *pY;
  int32_t strideY;
  uint8_t *pCb;
  int32_t strideCb;
  uint8_t *pCr;
  int32_t strideCr;
  int32_t width, height;  // the decoded picture's size
  // The reference-counted buffer the three planes lie in, or null. With
  // it, and planes aligned and padded as libavcodec's decoder needs, the
  // picture is decoded straight into the planes and the decoder keeps a
  // reference on the buffer while it predicts from that picture; without
  // it, the picture is copied in.
  AVBufferRef *owner;
};

// Sets the reader over length bytes from data. Fails on a null reader, or
// null data with a non-zero length.
int vc1DECBIT_InitialiseBitstream(vc1DECBIT_Bitstream *reader, const uint8_t *data, size_t length, uint32_t flags);

// Reads the WMV3 sequence header at the reader's start (without consuming
// it), checks it and the configuration's coded size, fills eProfile and
// gives the size of the decoder state in *state_size. Fails on a missing,
// short or damaged header or a size out of range.
int vc1DEC_DecoderRequirements(uint32_t *state_size, vc1DEC_Config *config, vc1DECBIT_Bitstream *reader);

// Prepares state_size bytes at state (contents undefined) for the
// configuration. After success the state must be given to
// vc1DEC_DecoderRelease; after a failure it holds nothing.
int vc1DEC_DecoderInitialise(void *state, const vc1DEC_Config *config);

// Takes in the sequence header from the reader.
int vc1DEC_DecodeSequence(void *state, vc1DECBIT_Bitstream *reader);

// Decodes the frame in the reader into the output's planes. A decoder
// that holds pictures back (streams with B pictures) may write none
// (written 0); a reader over no data then asks for the next held picture,
// and written stays 0 when there is none left.
int vc1DEC_DecodeFrame(void *state, vc1DECBIT_Bitstream *reader, vc1DEC_OutputPicture *out);

// Releases what the state holds (not the state's own memory). Accepts a
// state that vc1DEC_DecoderInitialise failed on, and a repeated call.
void vc1DEC_DecoderRelease(void *state);
