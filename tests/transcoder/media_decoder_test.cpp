// The program's decoder look-up and decode interface.
#include <gtest/gtest.h>

#include <string>

#include "codecs/decoder.h"
#include "codecs/wmv3.h"

extern "C" {
#include <libavformat/avformat.h>
}

// Checks that find_decoder maps a codec id to a DecoderKind and that a Decoder built from one
// decodes a whole FLV file. Repeated look-ups return the same pointer, so callers may keep it. A
// Decoder's ctx is filled from the stream's parameters before decoder_open, and frames then come
// through the send/receive pair until decoder_free.
TEST(MediaDecoder, LookUpByCodecId) {
  // Other ids get libavcodec's decoder, once per id.
  const DecoderKind *flv = find_decoder(AV_CODEC_ID_FLV1);
  ASSERT_NE(flv, nullptr);
  EXPECT_EQ(flv->id, AV_CODEC_ID_FLV1);
  EXPECT_EQ(flv->codec, avcodec_find_decoder(AV_CODEC_ID_FLV1));
  ASSERT_NE(flv->codec, nullptr);
  EXPECT_STREQ(flv->name, flv->codec->name);
  EXPECT_EQ(find_decoder(AV_CODEC_ID_FLV1), flv);
  // WMV3 gets the program's own adapter, although libavcodec has a decoder
  // for it (with the same name).
  ASSERT_NE(avcodec_find_decoder(AV_CODEC_ID_WMV3), nullptr);
  const DecoderKind *wmv3 = find_decoder(AV_CODEC_ID_WMV3);
  ASSERT_NE(wmv3, nullptr);
  EXPECT_EQ(wmv3, &wmv3_decoder);
  EXPECT_EQ(wmv3->id, AV_CODEC_ID_WMV3);
  // The adapter carries no libavcodec codec, so code reading kind->codec must allow null for WMV3.
  EXPECT_EQ(wmv3->codec, nullptr);
  EXPECT_STREQ(wmv3->name, "wmv3");
  // An id with no kind gives null, and decoder_new turns a null kind into a null Decoder.
  EXPECT_EQ(find_decoder(AV_CODEC_ID_NONE), nullptr);
  EXPECT_EQ(decoder_new(nullptr), nullptr);
  Decoder *none = nullptr;
  decoder_free(&none);  // accepts nothing
}

TEST(MediaDecoder, DecodesEveryPictureOfAFile) {
  AVFormatContext *ic = nullptr;
  std::string path = std::string(ZANTOR_FIXTURES) + "/ntsc.flv";
  ASSERT_GE(avformat_open_input(&ic, path.c_str(), nullptr, nullptr), 0);
  ASSERT_GE(avformat_find_stream_info(ic, nullptr), 0);
  int video = av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(video, 0);
  Decoder *d = decoder_new(find_decoder(ic->streams[video]->codecpar->codec_id));
  ASSERT_NE(d, nullptr);
  ASSERT_GE(avcodec_parameters_to_context(d->ctx, ic->streams[video]->codecpar), 0);
  ASSERT_GE(decoder_open(d, nullptr), 0);
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  int pictures = 0, packets = 0;
  auto receive = [&] {
    int ret;
    while ((ret = decoder_receive_frame(d, frame)) >= 0) {
      EXPECT_EQ(frame->width, 320);
      EXPECT_EQ(frame->height, 240);
      pictures++;
      av_frame_unref(frame);
    }
    return ret;
  };
  while (av_read_frame(ic, pkt) >= 0) {
    if (pkt->stream_index == video) {
      packets++;
      EXPECT_GE(decoder_send_packet(d, pkt), 0);
      // Pictures must equal packets at the end, so each packet's picture comes out at once and the
      // receive loop stops on EAGAIN, never on an error.
      EXPECT_EQ(receive(), AVERROR(EAGAIN));
    }
    av_packet_unref(pkt);
  }
  // Draining gives the rest, then the end.
  EXPECT_GE(decoder_send_packet(d, nullptr), 0);
  // After the null packet the loop drains to AVERROR_EOF rather than EAGAIN.
  EXPECT_EQ(receive(), AVERROR_EOF);
  EXPECT_EQ(pictures, packets);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  decoder_free(&d);
  // decoder_free nulls the caller's pointer, and a null pointer is accepted, so freeing twice does
  // nothing.
  EXPECT_EQ(d, nullptr);
  avformat_close_input(&ic);
}
