// The "wmv3" adapter over the VC-1 reference decoder stand-in, on the
// committed WMV3 sample and on damaged headers and packets.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "codecs/decoder.h"
#include "codecs/wmv3.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Built from the ZANTOR_SOURCE_DIR macro, so the fixture is found in the source tree wherever the
// test binary runs.
const std::string sample_path = std::string(ZANTOR_SOURCE_DIR) + "/tests/fixtures/wmv3_main_640x480_15fps.wmv";

// The sample's video stream: its parameters and every packet's bytes.
struct Stream {
  // Allocated with each Stream and freed by its destructor; the tests only read it.
  AVCodecParameters *par = avcodec_parameters_alloc();
  // Payloads of the video stream's packets only, copied out in file order.
  std::vector<std::vector<uint8_t>> packets;
  ~Stream() { avcodec_parameters_free(&par); }
};

// The lambda runs once, on the first call, and the Stream is never deleted, so the returned
// reference stays valid for every test. If the file cannot be opened, an empty Stream comes back:
// no packets and default parameters. The tests' size assertions then fail instead of crashing.
const Stream &sample() {
  static Stream *s = [] {
    auto *s = new Stream;
    AVFormatContext *ic = nullptr;
    if (avformat_open_input(&ic, sample_path.c_str(), nullptr, nullptr) < 0) return s;
    // Its result is not checked; the best-stream search runs either way.
    avformat_find_stream_info(ic, nullptr);
    // Negative when the file has no video stream; s then keeps no packets.
    int v = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (v >= 0) {
      avcodec_parameters_copy(s->par, ic->streams[v]->codecpar);
      AVPacket *pkt = av_packet_alloc();
      // One AVPacket is reused: each read fills it, the bytes are copied, and the unref releases
      // it before the next read.
      while (av_read_frame(ic, pkt) >= 0) {
        if (pkt->stream_index == v) s->packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
      }
      av_packet_free(&pkt);
    }
    avformat_close_input(&ic);
    return s;
  }();
  return *s;
}

// What body wrote to standard output.
std::string captured_stdout(const std::function<void()> &body) {
  // Flushed first so output already buffered by stdio does not end up in the temporary file.
  fflush(stdout);
  FILE *tmp = tmpfile();
  // A duplicate of the real standard output is kept to restore later. Pointing descriptor 1 at the
  // file catches both printf output and direct writes to that descriptor.
  int saved = dup(1);
  dup2(fileno(tmp), 1);
  body();
  // Flushed again before restoring, or text still in stdout's buffer would reach the real output
  // after the switch back.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string text;
  // After body's writes the file position is at the end; rewinding lets the loop read from the
  // start.
  rewind(tmp);
  for (int c; (c = fgetc(tmp)) != EOF;) text += (char)c;
  fclose(tmp);
  return text;
}

// Only text ending in a line feed counts. "a\nb" gives {"a"}, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(text.substr(at, nl - at));
  return lines;
}

// A decoder of the kind over the sample's parameters, extradata replaced
// when `extradata` is given and the size when width/height are.
Decoder *new_decoder(const DecoderKind *kind, const std::vector<uint8_t> *extradata = nullptr, int width = -1,
                     int height = -1) {
  // A null decoder, or one whose parameters failed to copy, is returned as is; callers assert on
  // null.
  Decoder *d = decoder_new(kind);
  if (!d || avcodec_parameters_to_context(d->ctx, sample().par) < 0) return d;
  // An empty vector leaves the context with no extradata at all (null, size 0). A null pointer
  // instead keeps the sample's four bytes.
  if (extradata) {
    av_freep(&d->ctx->extradata);
    d->ctx->extradata_size = 0;
    if (!extradata->empty()) {
      // The extra AV_INPUT_BUFFER_PADDING_SIZE bytes are zeroed padding after the copied header,
      // as libavcodec expects of extradata.
      d->ctx->extradata = (uint8_t *)av_mallocz(extradata->size() + AV_INPUT_BUFFER_PADDING_SIZE);
      memcpy(d->ctx->extradata, extradata->data(), extradata->size());
      d->ctx->extradata_size = (int)extradata->size();
    }
  }
  // -1 keeps the sample's 640x480; any other value, 0 included, replaces it.
  if (width >= 0) d->ctx->width = width;
  if (height >= 0) d->ctx->height = height;
  return d;
}

// Sends one packet of bytes; the result of the send.
int send_bytes(Decoder *d, const std::vector<uint8_t> &bytes) {
  // An empty vector sends an allocated packet with no data and size 0, not nullptr, so it is not a
  // drain request.
  AVPacket *pkt = av_packet_alloc();
  if (!bytes.empty()) {
    av_new_packet(pkt, (int)bytes.size());
    memcpy(pkt->data, bytes.data(), bytes.size());
  }
  int ret = decoder_send_packet(d, pkt);
  av_packet_free(&pkt);
  return ret;
}

// A picture's visible planes, row by row without the stride padding.
std::string planes_of(const AVFrame *f) {
  std::string bytes;
  for (int p = 0; p < 3; p++) {
    // Plane 0 is full size and planes 1 and 2 are half size rounded up (4:2:0). 640x480 gives
    // 320x240 chroma; a width of 641 would give 321.
    int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
    // Only the visible w bytes of each row are kept, so two decoders with different linesize
    // padding still compare equal. For 640x480 that is 460800 bytes in all.
    for (int y = 0; y < h; y++) bytes.append((const char *)f->data[p] + (ptrdiff_t)y * f->linesize[p], w);
  }
  return bytes;
}

// Every picture the decoder gives for the sample, one receive after each
// packet (a picture that is not ready at once is recorded as empty), then
// what draining gives.
std::vector<std::string> decode_sample(Decoder *d, std::vector<std::string> *drained) {
  // Exactly one receive follows each send. The second receive must give EAGAIN, which proves the
  // adapter never yields two pictures for one packet.
  std::vector<std::string> pictures;
  AVFrame *f = av_frame_alloc();
  for (const auto &bytes : sample().packets) {
    EXPECT_EQ(send_bytes(d, bytes), 0);
    if (decoder_receive_frame(d, f) == 0) {
      pictures.push_back(planes_of(f));
      av_frame_unref(f);
    } else {
      pictures.emplace_back();
    }
    EXPECT_EQ(decoder_receive_frame(d, f), AVERROR(EAGAIN));
  }
  // A null packet starts draining; receives then continue until they stop, and the final result
  // must be AVERROR_EOF.
  EXPECT_EQ(decoder_send_packet(d, nullptr), 0);
  int ret;
  while ((ret = decoder_receive_frame(d, f)) == 0) {
    drained->push_back(planes_of(f));
    av_frame_unref(f);
  }
  EXPECT_EQ(ret, AVERROR_EOF);
  av_frame_free(&f);
  return pictures;
}

// Each byte is written as a space and two upper-case hex digits, the form of the adapter's header
// dump. n of 0 gives an empty string.
std::string hex_line(const uint8_t *bytes, int n) {
  std::string line;
  char b[8];
  for (int i = 0; i < n; i++) {
    snprintf(b, sizeof b, " %02X", bytes[i]);
    line += b;
  }
  return line;
}

// The leading space in the format matches any amount of leading whitespace. A line that is not a
// frame trace gives -1.
int frame_number(const std::string &line) {
  int n = -1;
  return sscanf(line.c_str(), " decoding frame %d", &n) == 1 ? n : -1;
}

}  // namespace

TEST(Wmv3Adapter, SampleDecodesLikeLibavcodecPictureForPicture) {
  const Stream &s = sample();
  // Facts about the committed fixture that the later expectations depend on: 56 packets, a
  // four-byte header and 640x480 size.
  ASSERT_EQ(s.packets.size(), 56u);
  ASSERT_EQ(s.par->extradata_size, 4);
  ASSERT_EQ(s.par->width, 640);
  ASSERT_EQ(s.par->height, 480);

  const DecoderKind *kind = find_decoder(AV_CODEC_ID_WMV3);
  ASSERT_NE(kind, nullptr);
  EXPECT_STREQ(kind->name, "wmv3");
  // A null codec shows the kind is not backed by a libavcodec AVCodec.
  EXPECT_EQ(kind->codec, nullptr);  // not libavcodec's decoder

  // libavcodec's own decoder, straight.
  const AVCodec *direct_codec = avcodec_find_decoder(AV_CODEC_ID_WMV3);
  ASSERT_NE(direct_codec, nullptr);
  AVCodecContext *lav = avcodec_alloc_context3(direct_codec);
  ASSERT_GE(avcodec_parameters_to_context(lav, s.par), 0);
  ASSERT_GE(avcodec_open2(lav, direct_codec, nullptr), 0);
  std::vector<std::string> expected;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *f = av_frame_alloc();
  for (const auto &bytes : s.packets) {
    av_new_packet(pkt, (int)bytes.size());
    memcpy(pkt->data, bytes.data(), bytes.size());
    ASSERT_GE(avcodec_send_packet(lav, pkt), 0);
    av_packet_unref(pkt);
    // libavcodec may hold pictures back, so every picture it has ready is taken after each packet.
    while (avcodec_receive_frame(lav, f) == 0) {
      expected.push_back(planes_of(f));
      av_frame_unref(f);
    }
  }
  // A flush collects any held pictures, so expected holds one picture per packet, 56 in all.
  avcodec_send_packet(lav, nullptr);
  while (avcodec_receive_frame(lav, f) == 0) {
    expected.push_back(planes_of(f));
    av_frame_unref(f);
  }
  av_frame_free(&f);
  av_packet_free(&pkt);
  avcodec_free_context(&lav);
  ASSERT_EQ(expected.size(), 56u);

  // The adapter: one picture for each packet, at once, none at the end.
  Decoder *d = new_decoder(kind);
  ASSERT_NE(d, nullptr);
  std::vector<std::string> pictures, drained;
  int opened = -1;
  // Opening and decoding run inside the capture because the adapter prints its trace to standard
  // output. The trace is added to the failure message if opening fails.
  std::string out = captured_stdout([&] {
    opened = decoder_open(d, nullptr);
    if (opened >= 0) pictures = decode_sample(d, &drained);
  });
  ASSERT_GE(opened, 0) << out;
  decoder_free(&d);
  ASSERT_EQ(pictures.size(), 56u);
  EXPECT_TRUE(drained.empty());
  // The comparison sits inside EXPECT_TRUE, so a mismatch reports only the index and not two
  // 460800-byte strings.
  for (size_t i = 0; i < pictures.size(); i++) EXPECT_TRUE(pictures[i] == expected[i]) << "picture " << i << " differs";

  std::vector<std::string> lines = lines_of(out);
  // Three header lines come first, then one frame line per packet.
  ASSERT_EQ(lines.size(), 3u + 56u) << out;
  EXPECT_EQ(lines[0], "WMV3 init");
  EXPECT_EQ(lines[1], "  VC-1: Initializing with 4 bytes of extradata");
  EXPECT_EQ(lines[2], hex_line(s.par->extradata, 4));
  // The first number only has to be non-negative, since the counter carries over between decoders
  // (next test). After it, the numbers rise by one per packet.
  int first = frame_number(lines[3]);
  EXPECT_GE(first, 0);
  for (int i = 0; i < 56; i++) EXPECT_EQ(frame_number(lines[3 + i]), first + i) << lines[3 + i];
}

// The wmv_* functions are called directly, on a context and WmvContext the test sets up, instead
// of through decoder_*.
TEST(Wmv3Adapter, OneCallShapeHoldsOnePictureAndConsumesThePacket) {
  const Stream &s = sample();
  ASSERT_GE(s.packets.size(), 2u);
  // A context with no codec, configured only by the sample's parameters.
  AVCodecContext *ctx = avcodec_alloc_context3(nullptr);
  ASSERT_GE(avcodec_parameters_to_context(ctx, s.par), 0);
  WmvContext w{};
  // The adapter keeps its current picture in the caller-supplied w.picture; the test frees this
  // AVFrame itself at the end.
  w.picture = av_frame_alloc();
  AVFrame *first = av_frame_alloc(), *second = av_frame_alloc();
  int init = -1, used[2] = {-1, -1}, got[2] = {-1, -1};
  uint8_t *held_after_first = nullptr;
  bool first_still_readable = false;
  std::string out = captured_stdout([&] {
    init = wmv_decode_init(ctx, &w);
    if (init < 0) return;
    const auto &p0 = s.packets[0], &p1 = s.packets[1];
    used[0] = wmv_decode_frame(ctx, &w, first, &got[0], p0.data(), (int)p0.size());
    // The luma pointer the adapter holds after packet 0. Below it is compared with the caller's
    // frame, to show the frame references the same buffer.
    held_after_first = w.picture->data[0];
    std::string before = planes_of(first);
    used[1] = wmv_decode_frame(ctx, &w, second, &got[1], p1.data(), (int)p1.size());
    // The caller's picture stays valid after the adapter moved on.
    first_still_readable = planes_of(first) == before;
    wmv_decode_close(ctx, &w);
  });
  ASSERT_EQ(init, 0) << out;
  EXPECT_EQ(ctx->pix_fmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(w.config.eProfile, vc1_ProfileMain);
  EXPECT_EQ(w.config.eLevel, vc1_LevelUnknown);
  EXPECT_EQ(used[0], (int)s.packets[0].size());
  EXPECT_EQ(used[1], (int)s.packets[1].size());
  EXPECT_EQ(got[0], 32);
  EXPECT_EQ(got[1], 32);
  // first shares the buffer held after packet 0, while second has a different one. So packet 1 was
  // decoded into a fresh buffer and did not overwrite the picture already handed out.
  EXPECT_EQ(first->data[0], held_after_first);
  EXPECT_NE(second->data[0], first->data[0]);
  EXPECT_TRUE(first_still_readable);
  EXPECT_EQ(first->width, 640);
  EXPECT_EQ(first->format, AV_PIX_FMT_YUV420P);
  // Close drops the adapter's reference and clears its decoder pointer, but leaves the AVFrame for
  // the caller to free.
  EXPECT_EQ(w.picture->data[0], nullptr);  // released at close
  EXPECT_EQ(w.decoder, nullptr);
  av_frame_free(&first);
  av_frame_free(&second);
  av_frame_free(&w.picture);
  avcodec_free_context(&ctx);
}

// Two decoders decode three packets each. The six traced frame numbers must be consecutive, so the
// counter is not reset when a decoder opens.
TEST(Wmv3Adapter, FrameCounterRunsOnAcrossStreams) {
  const Stream &s = sample();
  ASSERT_GE(s.packets.size(), 3u);
  std::vector<int> numbers;
  for (int stream = 0; stream < 2; stream++) {
    Decoder *d = new_decoder(find_decoder(AV_CODEC_ID_WMV3));
    std::string out = captured_stdout([&] {
      if (decoder_open(d, nullptr) < 0) return;
      AVFrame *f = av_frame_alloc();
      for (int i = 0; i < 3; i++) {
        // Results are not checked here; only the trace lines matter.
        send_bytes(d, s.packets[i]);
        decoder_receive_frame(d, f);
        av_frame_unref(f);
      }
      av_frame_free(&f);
    });
    decoder_free(&d);
    for (const std::string &line : lines_of(out))
      if (frame_number(line) >= 0) numbers.push_back(frame_number(line));
  }
  ASSERT_EQ(numbers.size(), 6u);
  for (size_t i = 1; i < numbers.size(); i++) EXPECT_EQ(numbers[i], numbers[0] + (int)i);
}

TEST(Wmv3Adapter, InitRefusesMissingOrDamagedHeaders) {
  const Stream &s = sample();
  ASSERT_EQ(s.par->extradata_size, 4);
  const uint8_t *h = s.par->extradata;
  // Reads the four header bytes as a big-endian word, clears the bits in clear, sets those in set
  // and writes it back big-endian. For example, with_word(2u << 30, 1u << 30) clears bit 30 and
  // sets bit 31, so the top two bits become 10 whatever they were.
  auto with_word = [&](uint32_t set, uint32_t clear) {
    uint32_t w = (uint32_t)h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3];
    w = (w & ~clear) | set;
    return std::vector<uint8_t>{(uint8_t)(w >> 24), (uint8_t)(w >> 16), (uint8_t)(w >> 8), (uint8_t)w};
  };
  const char *requirements = "vc1DEC_DecoderRequirements() failed";
  // Each case gives the header bytes, a size override (-1 keeps 640 or 480) and the expected last
  // trace line. The size cases keep the sample's header and set a width of 0, a width of 66176 or
  // a height of 4098.
  struct Case {
    const char *what;
    std::vector<uint8_t> extradata;
    int width, height;
    const char *failure;  // nullptr: opens
  } cases[] = {
      {"the sample's header", with_word(0, 0), -1, -1, nullptr},
      {"no extradata", {}, -1, -1, requirements},
      {"three bytes", {h[0], h[1], h[2]}, -1, -1, requirements},
      {"advanced profile", with_word(3u << 30, 0), -1, -1, requirements},
      {"reserved profile", with_word(2u << 30, 1u << 30), -1, -1, requirements},
      {"old interlaced coding", with_word(1u << 29, 0), -1, -1, requirements},
      {"sprite coding", with_word(1u << 28, 0), -1, -1, requirements},
      {"reserved transform table", with_word(1u << 10, 0), -1, -1, requirements},
      {"simple profile without fast chroma", with_word(0, 3u << 30 | 1u << 15), -1, -1, requirements},
      {"simple profile with extended vectors", with_word(1u << 15 | 1u << 14, 3u << 30), -1, -1, requirements},
      {"no width", with_word(0, 0), 0, -1, requirements},
      {"width past 16 bits", with_word(0, 0), 65536 + 640, -1, requirements},
      {"height too large", with_word(0, 0), -1, 4098, requirements},
  };
  // The adapter prints its three header lines whatever the outcome; a refused header adds exactly
  // one more line.
  for (const Case &c : cases) {
    Decoder *d = new_decoder(find_decoder(AV_CODEC_ID_WMV3), &c.extradata, c.width, c.height);
    ASSERT_NE(d, nullptr);
    int ret = 0;
    std::string out = captured_stdout([&] { ret = decoder_open(d, nullptr); });
    std::vector<std::string> lines = lines_of(out);
    ASSERT_GE(lines.size(), 3u) << c.what << "\n" << out;
    EXPECT_EQ(lines[0], "WMV3 init") << c.what;
    // The printed count is the case's own length, so "no extradata" reads 0 bytes and has an empty
    // hex line.
    EXPECT_EQ(lines[1], "  VC-1: Initializing with " + std::to_string(c.extradata.size()) + " bytes of extradata")
        << c.what;
    EXPECT_EQ(lines[2], hex_line(c.extradata.data(), (int)c.extradata.size())) << c.what;
    if (c.failure) {
      EXPECT_LT(ret, 0) << c.what;
      EXPECT_EQ(d->opened, 0) << c.what;
      ASSERT_EQ(lines.size(), 4u) << c.what << "\n" << out;
      EXPECT_EQ(lines[3], c.failure) << c.what;
    } else {
      EXPECT_EQ(ret, 0) << c.what << "\n" << out;
      EXPECT_EQ(lines.size(), 3u) << c.what;
    }
    decoder_free(&d);
  }
}

TEST(Wmv3Adapter, DamagedPacketsFailAndTheNextPacketDecodes) {
  const Stream &s = sample();
  ASSERT_GE(s.packets.size(), 2u);
  const std::vector<uint8_t> &key = s.packets[0], &next = s.packets[1];
  // p is taken by value and its bytes from from onward are inverted, stopping at the packet's end.
  // flipped(next, 0, 4) inverts the first four bytes of packet 1.
  auto flipped = [](std::vector<uint8_t> p, size_t from, size_t count) {
    for (size_t i = from; i < from + count && i < p.size(); i++) p[i] ^= 0xFF;
    return p;
  };
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"zero length", {}},
      {"one byte", {key[0]}},
      {"cut to two bytes", std::vector<uint8_t>(key.begin(), key.begin() + 2)},
      {"cut to half", std::vector<uint8_t>(key.begin(), key.begin() + key.size() / 2)},
      {"picture header flipped", flipped(next, 0, 4)},
      {"all zeros", std::vector<uint8_t>(key.size(), 0x00)},
      {"body flipped", flipped(key, 8, key.size() / 2)},
  };
  Decoder *d = new_decoder(find_decoder(AV_CODEC_ID_WMV3));
  ASSERT_NE(d, nullptr);
  AVFrame *f = av_frame_alloc();
  // A failed ASSERT inside the lambda only leaves the lambda, so it records a failure but the
  // cases still run.
  std::string out = captured_stdout([&] { ASSERT_EQ(decoder_open(d, nullptr), 0); });
  // One decoder gets every damaged case in turn, so each later case also checks that earlier
  // failures left no broken state.
  for (const Case &c : cases) {
    int sent = 0, received = 0, good_sent = -1, good_received = -1;
    out = captured_stdout([&] {
      sent = send_bytes(d, c.bytes);
      received = decoder_receive_frame(d, f);
      av_frame_unref(f);
      // The next whole frame decodes again.
      good_sent = send_bytes(d, key);
      good_received = decoder_receive_frame(d, f);
    });
    // Each damaged packet must fail at the send. The receive must then give EAGAIN: no picture is
    // made up for a rejected packet.
    EXPECT_LT(sent, 0) << c.what << "\n" << out;
    EXPECT_EQ(received, AVERROR(EAGAIN)) << c.what;
    // The adapter's trace must name the failed decode, whatever the damage.
    EXPECT_NE(out.find("vc1DEC_DecodeFrame() failed\n"), std::string::npos) << c.what << "\n" << out;
    EXPECT_EQ(good_sent, 0) << c.what;
    EXPECT_EQ(good_received, 0) << c.what;
    if (good_received == 0) {
      EXPECT_EQ(f->width, 640) << c.what;
    }
    av_frame_unref(f);
  }
  av_frame_free(&f);
  decoder_free(&d);
}

// ---- a reference decoder that holds pictures back ---------------------------

namespace {

// Writes each frame's first byte as the grey level of its picture, held
// back by `delay` frames, like a decoder of a stream with B pictures.
struct DelayingVc1 {
  // Static so the plain function pointers in delaying_vc1 can reach this state. The test resets
  // all three fields before each run.
  static inline int delay = 2;
  static inline std::vector<uint8_t> queue;
  static inline int released = 0;

  // A non-null pointer with length 0 fails with 1. Otherwise the first byte is queued, and a
  // picture comes out only once more than delay bytes wait. A null data pointer (draining)
  // releases one queued byte per call. With delay 2, levels 10 and 20 give nothing, 30 gives 10,
  // 40 gives 20, and draining gives 30 and then 40.
  static int decode_frame(void *, vc1DECBIT_Bitstream *r, vc1DEC_OutputPicture *out) {
    out->written = 0;
    if (r->data) {
      if (r->length == 0) return 1;
      queue.push_back(r->data[0]);
      if ((int)queue.size() <= delay) return 0;
    } else if (queue.empty()) {
      return 0;
    }
    // Only the first luma row is filled with the level, enough for the test, which reads
    // data[0][0].
    memset(out->pY, queue.front(), out->strideY);
    queue.erase(queue.begin());
    out->written = 1;
    return 0;
  }
  static int sequence(void *, vc1DECBIT_Bitstream *) { return 0; }
  // Counts calls so the test can check the adapter releases each decoder exactly once.
  static void release(void *) { released++; }
};

// The bitstream reader and requirements check are the real functions, so the sample's header is
// still checked. Initialisation always succeeds, and sequence, decoding and release come from
// DelayingVc1.
const Wmv3Vc1 delaying_vc1 = {
    vc1DECBIT_InitialiseBitstream, vc1DEC_DecoderRequirements, [](void *, const vc1DEC_Config *) { return 0; },
    DelayingVc1::sequence,         DelayingVc1::decode_frame,  DelayingVc1::release};

}  // namespace

TEST(Wmv3Adapter, HeldBackPicturesAreNeitherLostNorInvented) {
  for (int delay : {0, 1, 2}) {
    DelayingVc1::delay = delay;
    DelayingVc1::queue.clear();
    DelayingVc1::released = 0;
    // Returns the table in use before, which is put back once the run ends so later tests decode
    // with it.
    const Wmv3Vc1 *before = wmv3_use_vc1(&delaying_vc1);
    Decoder *d = new_decoder(find_decoder(AV_CODEC_ID_WMV3));
    std::vector<int> at_once, drained;  // grey levels, -1 for no picture
    std::string out = captured_stdout([&] {
      if (decoder_open(d, nullptr) < 0) return;
      AVFrame *f = av_frame_alloc();
      for (uint8_t level : {10, 20, 30, 40}) {
        // Two-byte packets: the first byte is the grey level, and the length is non-zero so it is
        // not treated as damaged.
        EXPECT_EQ(send_bytes(d, {level, 0}), 0);
        at_once.push_back(decoder_receive_frame(d, f) == 0 ? f->data[0][0] : -1);
        av_frame_unref(f);
      }
      decoder_send_packet(d, nullptr);
      while (decoder_receive_frame(d, f) == 0) {
        drained.push_back(f->data[0][0]);
        av_frame_unref(f);
      }
      av_frame_free(&f);
    });
    wmv3_use_vc1(before);
    decoder_free(&d);
    std::vector<int> all;
    for (int v : at_once)
      if (v >= 0) all.push_back(v);
    all.insert(all.end(), drained.begin(), drained.end());
    // The pictures received at once, followed by the drained ones, must be exactly the four levels
    // in order.
    EXPECT_EQ(all, (std::vector<int>{10, 20, 30, 40})) << "delay " << delay;
    // No picture before the decoder had one, and only the held ones at the end.
    for (int i = 0; i < 4; i++) EXPECT_EQ(at_once[i] < 0, i < delay) << "delay " << delay << " packet " << i;
    EXPECT_EQ((int)drained.size(), delay);
    // One line per frame: draining decodes no frame.
    int frames = 0;
    for (const std::string &line : lines_of(out)) frames += frame_number(line) >= 0;
    EXPECT_EQ(frames, 4);
    // Checked after decoder_free, so release has run exactly once by then.
    EXPECT_EQ(DelayingVc1::released, 1);
  }
}

TEST(Vc1StandIn, ReaderAndRequirementsRefuseBadArguments) {
  vc1DECBIT_Bitstream r{};
  const uint8_t bytes[4] = {0x4F, 0xF9, 0x08, 0x01};
  // A null reader, or null data with a non-zero length, is refused; null data with length 0 is
  // accepted.
  EXPECT_NE(vc1DECBIT_InitialiseBitstream(nullptr, bytes, 4, 0), vc1_ok);
  EXPECT_NE(vc1DECBIT_InitialiseBitstream(&r, nullptr, 4, 0), vc1_ok);
  EXPECT_EQ(vc1DECBIT_InitialiseBitstream(&r, nullptr, 0, 0), vc1_ok);
  EXPECT_EQ(vc1DECBIT_InitialiseBitstream(&r, bytes, 4, 0), vc1_ok);
  EXPECT_EQ(r.data, bytes);
  EXPECT_EQ(r.length, 4u);
  // The config starts without a known profile, and requirements must fill in vc1_ProfileMain from
  // the header bytes.
  vc1DEC_Config config{640, 480, -1, vc1_LevelUnknown, 0, 0};
  uint32_t size = 0;
  EXPECT_EQ(vc1DEC_DecoderRequirements(&size, &config, &r), vc1_ok);
  EXPECT_EQ(config.eProfile, vc1_ProfileMain);
  EXPECT_GT(size, 0u);
  EXPECT_EQ(r.position, 0u);  // the header is still there for the sequence
  // A null size pointer is refused.
  EXPECT_NE(vc1DEC_DecoderRequirements(nullptr, &config, &r), vc1_ok);
  // A decoder that was never given its sequence decodes nothing.
  std::vector<uint8_t> state(size);
  // The state buffer has exactly the size requirements reported.
  ASSERT_EQ(vc1DEC_DecoderInitialise(state.data(), &config), vc1_ok);
  vc1DEC_OutputPicture out{};
  // r still points at the header bytes, but without DecodeSequence the frame decode must fail.
  EXPECT_NE(vc1DEC_DecodeFrame(state.data(), &r, &out), vc1_ok);
  vc1DEC_DecoderRelease(state.data());
  // A second release of the same state is made too; the test only needs it to return normally.
  vc1DEC_DecoderRelease(state.data());
}

// Pictures come out the same whether the stand-in decodes in place or
// copies (no owning buffer, or one too small for decoding in place).
TEST(Vc1StandIn, CopiedPicturesEqualTheAdaptersPictures) {
  // Reference pictures for the first four packets, taken through the adapter.
  const Stream &s = sample();
  ASSERT_GE(s.packets.size(), 4u);
  std::vector<std::string> adapter;
  Decoder *d = new_decoder(find_decoder(AV_CODEC_ID_WMV3));
  captured_stdout([&] {
    if (decoder_open(d, nullptr) < 0) return;
    AVFrame *f = av_frame_alloc();
    for (int i = 0; i < 4; i++) {
      send_bytes(d, s.packets[i]);
      if (decoder_receive_frame(d, f) == 0) adapter.push_back(planes_of(f));
      av_frame_unref(f);
    }
    av_frame_free(&f);
  });
  decoder_free(&d);
  ASSERT_EQ(adapter.size(), 4u);

  for (bool with_owner : {false, true}) {
    vc1DECBIT_Bitstream r{};
    vc1DEC_Config config{640, 480, -1, vc1_LevelUnknown, 0, 0};
    uint32_t size = 0;
    ASSERT_EQ(vc1DECBIT_InitialiseBitstream(&r, s.par->extradata, s.par->extradata_size, 0), 0);
    ASSERT_EQ(vc1DEC_DecoderRequirements(&size, &config, &r), 0);
    std::vector<uint8_t> state(size);
    ASSERT_EQ(vc1DEC_DecoderInitialise(state.data(), &config), 0);
    // The sequence header is decoded before any frame, the order the previous test shows is
    // required.
    ASSERT_EQ(vc1DEC_DecodeSequence(state.data(), &r), 0);
    for (int i = 0; i < 4; i++) {
      AVFrame *f = av_frame_alloc();
      f->format = AV_PIX_FMT_YUV420P;
      f->width = 640;
      f->height = 480;
      // Alignment 1 gives rows with as little padding as the allocator allows; the frame's own
      // buffer is what owner refers to when with_owner is true.
      ASSERT_GE(av_frame_get_buffer(f, 1), 0);
      vc1DEC_OutputPicture out{};
      out.pY = f->data[0];
      out.strideY = f->linesize[0];
      out.pCb = f->data[1];
      out.strideCb = f->linesize[1];
      out.pCr = f->data[2];
      out.strideCr = f->linesize[2];
      out.owner = with_owner ? f->buf[0] : nullptr;
      // The same reader is reset over each packet in turn, since the header has already been
      // consumed.
      ASSERT_EQ(vc1DECBIT_InitialiseBitstream(&r, s.packets[i].data(), s.packets[i].size(), 0), 0);
      EXPECT_EQ(vc1DEC_DecodeFrame(state.data(), &r, &out), 0);
      EXPECT_EQ(out.written, 1);
      // Each picture, however it was produced, must match the adapter's picture byte for byte in
      // its visible planes.
      EXPECT_TRUE(planes_of(f) == adapter[i]) << "picture " << i << " owner " << with_owner;
      av_frame_free(&f);
    }
    vc1DEC_DecoderRelease(state.data());
  }
}
