// Sound files with cover art (an MP3 and a FLAC with a PNG cover, an M4A
// of AAC with a JPEG cover; gen_fixtures' cover files, 20 s with a beep
// every 2 s from 1 s): the cover is one picture stored once, the file's
// attached picture. To an output with pictures it becomes a still picture
// at the output's own rate, as long as the sound, also when the output
// starts later than the input; to an MP3 the sound goes alone. The sound
// is whole, every beep at its time. A cover beside a video's pictures
// gives them nothing. Read back by the media libraries, mediainfo and
// vcdimager.
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <memory>

#include "sync_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

constexpr double COVER_SOUND_SECONDS = 20;

struct CoverRoad {
  const char *input;
  Road road;
  AVRational rate;  // of the output's pictures; 0/1: no picture stream
  bool video_cd;    // checked by vcdimager
  // The part of the input the output holds (-ss and -t after the input),
  // in seconds.
  double from = 0, to = COVER_SOUND_SECONDS;
};

const AVRational no_pictures{0, 1}, default_rate{25, 1}, ntsc_rate{30000, 1001};

const CoverRoad cover_roads[] = {
    {"cover_art.mp3", {"o.mkv"}, default_rate, false},
    {"cover_art.mp3", {"-target", "ntsc-vcd", "o.mpg"}, ntsc_rate, true},
    {"cover_art.mp3", {"o.mp3"}, no_pictures, false},
    {"cover_art.m4a", {"o.mkv"}, default_rate, false},
    {"cover_art.m4a", {"-target", "ntsc-vcd", "o.mpg"}, ntsc_rate, true},
    // The output starting 10 s into the input: the cover, stored once at
    // the input's start, is still what it shows.
    {"cover_art.mp3", {"-ss", "10", "o.mkv"}, default_rate, false, 10},
    {"cover_art.mp3", {"-ss", "10", "-target", "pal-vcd", "o.mpg"}, default_rate, true, 10},
    {"cover_art.flac", {"-ss", "10", "-t", "5", "o.mkv"}, default_rate, false, 10, 15},
};

// The cover's look: a white square in the middle of a dark picture.
constexpr int WHITE_LUMA = 200, DARK_LUMA = 100;

// How many pictures the file's picture stream decodes to, and how many of
// them show the cover (bright in the middle, dark in a corner): a black
// fill or a lost picture shows as pictures that are not the cover.
struct CoverPictures {
  int decoded = 0, covers = 0;
};

CoverPictures count_cover_pictures(const std::string &path) {
  CoverPictures n;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return n;
  const int index = avformat_find_stream_info(ic, nullptr) >= 0
                        ? av_find_best_stream(ic, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                        : -1;
  const AVCodec *codec = index >= 0 ? avcodec_find_decoder(ic->streams[index]->codecpar->codec_id) : nullptr;
  AVCodecContext *dec = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket *pkt = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  if (dec && pkt && frame && avcodec_parameters_to_context(dec, ic->streams[index]->codecpar) >= 0 &&
      avcodec_open2(dec, codec, nullptr) >= 0) {
    auto take = [&] {
      while (avcodec_receive_frame(dec, frame) >= 0) {
        const uint8_t *luma = frame->data[0];
        const int stride = frame->linesize[0];
        n.decoded++;
        n.covers += luma[frame->height / 2 * stride + frame->width / 2] > WHITE_LUMA &&
                    luma[frame->height / 20 * stride + frame->width / 20] < DARK_LUMA;
      }
    };
    while (av_read_frame(ic, pkt) >= 0) {
      if (pkt->stream_index == index && avcodec_send_packet(dec, pkt) >= 0) take();
      av_packet_unref(pkt);
    }
    if (avcodec_send_packet(dec, nullptr) >= 0) take();
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&ic);
  return n;
}

// One output: exit 0; the sound of the input's length with every beep at
// its time in the input (within 25 ms); the cover as pictures of the
// output's rate (never its container's clock), every one of them the
// cover, as long as the sound; or no picture stream at all.
void check_cover_output(const CoverRoad &k, const RunResult &r, const std::string &dir) {
  const std::string out = dir + "/" + k.road.back();
  const double seconds = k.to - k.from;
  ASSERT_FALSE(r.timed_out);
  ASSERT_EQ(r.status, 0) << tail(r.err);
  EXPECT_NEAR(mediainfo_seconds(out, "Audio"), seconds, 0.15);
  const MediaInfo info = probe_media(out);
  const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO), *a = info.find(AVMEDIA_TYPE_AUDIO);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->duration, seconds, 0.15);
  // The beeps where the input has them (within the part the output
  // holds), from the first sound or picture (the cover lies where the
  // sound starts).
  const Onsets in = find_onsets(fixture(k.input), OnsetOrigin::first_media);
  const Onsets o = find_onsets(out, OnsetOrigin::first_media);
  ASSERT_TRUE(in.read && o.read);
  ASSERT_EQ(in.beeps.size(), 10u) << list(in.beeps);
  std::vector<double> beeps;
  for (double b : in.beeps)
    if (b >= k.from && b < k.to) beeps.push_back(b - k.from);
  EXPECT_TRUE(o.flashes.empty()) << list(o.flashes);
  ASSERT_EQ(o.beeps.size(), beeps.size()) << list(o.beeps);
  for (size_t j = 0; j < o.beeps.size(); j++) EXPECT_NEAR(o.beeps[j], beeps[j], 0.025) << "beep " << j;
  if (k.rate.num == 0) {
    EXPECT_EQ(v, nullptr);
    return;
  }
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(av_cmp_q(v->rate, k.rate), 0) << v->rate.num << "/" << v->rate.den;
  // (mediainfo counts MPEG-1 pictures from the first time stamp to the
  // last, one short.)
  EXPECT_NEAR(mediainfo_seconds(out, "Video"), seconds, 0.15);
  EXPECT_NEAR(v->duration, seconds, 0.15);
  // One picture per slot of the rate, no more and no fewer, each of them
  // the cover.
  EXPECT_NEAR(v->packets, seconds * av_q2d(k.rate), 3);
  const CoverPictures pictures = count_cover_pictures(out);
  EXPECT_EQ(pictures.decoded, v->packets);
  EXPECT_EQ(pictures.covers, pictures.decoded);
  if (k.video_cd) {
    std::string log;
    EXPECT_TRUE(vcdimager_accepts(k.road.back(), dir, &log)) << log;
  }
}

// The roads run side by side; each output is then checked on its own.
TEST(CoverArt, StillPictureAtTheOutputsRateWithTheWholeSound) {
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::future<RunResult>> runs;
  for (const CoverRoad &k : cover_roads) {
    dirs.push_back(std::make_unique<TempDir>("cover"));
    runs.push_back(std::async(std::launch::async, [&k, path = dirs.back()->path] {
      return convert(fixture(k.input), k.road, path, 280000);
    }));
  }
  for (size_t i = 0; i < std::size(cover_roads); i++) {
    const CoverRoad &k = cover_roads[i];
    std::string road;
    for (const std::string &word : k.road) road += " " + word;
    SCOPED_TRACE(std::string(k.input) + " ->" + road);
    check_cover_output(k, runs[i].get(), dirs[i]->path);
  }
}

// A 4:3 video of 320x240 square pixels with a 300x300 cover stored beside
// its pictures (cover_beside_video.mp4, 4 s, a flash and a beep every 2 s
// from 1 s): the output's pictures are the video's, of its own size and
// shape (a Video CD's size at 4:3), never the cover's; every flash comes
// with its beep.
TEST(CoverArt, CoverBesideAVideoGivesItsPicturesNothing) {
  constexpr double seconds = 4;
  const struct {
    Road road;
    int width, height;
    bool video_cd;
  } roads[] = {
      {{"o.mkv"}, 320, 240, false},
      {{"-target", "pal-vcd", "o.mpg"}, 352, 288, true},
  };
  for (const auto &k : roads) {
    SCOPED_TRACE(k.road.back());
    TempDir dir("cover_beside");
    const RunResult r = convert(fixture("cover_beside_video.mp4"), k.road, dir.path, 120000);
    ASSERT_FALSE(r.timed_out);
    ASSERT_EQ(r.status, 0) << tail(r.err);
    const std::string out = dir / k.road.back();
    int width = 0, height = 0;
    double aspect = 0;
    const std::string shape =
        command_output("mediainfo --Inform='Video;%Width% %Height% %DisplayAspectRatio%' '" + out + "'");
    ASSERT_EQ(std::sscanf(shape.c_str(), "%d %d %lf", &width, &height, &aspect), 3) << shape;
    EXPECT_EQ(width, k.width);
    EXPECT_EQ(height, k.height);
    // (MPEG-1 codes a few pixel shapes: a Video CD keeps 4:3 within 3 %.)
    EXPECT_NEAR(aspect, 4.0 / 3, 0.03 * 4 / 3);
    const MediaInfo info = probe_media(out);
    const StreamInfo *v = info.find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->packets, seconds * 25, 2);
    EXPECT_EQ(count_cover_pictures(out).covers, 0);
    const Onsets o = find_onsets(out);
    ASSERT_TRUE(o.read);
    const std::vector<double> events = every_two_seconds(seconds);
    ASSERT_EQ(o.flashes.size(), events.size()) << list(o.flashes);
    ASSERT_EQ(o.beeps.size(), events.size()) << list(o.beeps);
    for (size_t j = 0; j < events.size(); j++) {
      EXPECT_NEAR(o.flashes[j], events[j], 0.06) << "flash " << j;
      EXPECT_NEAR(o.beeps[j], events[j], 0.06) << "beep " << j;
    }
    if (k.video_cd) {
      std::string log;
      EXPECT_TRUE(vcdimager_accepts(k.road.back(), dir.path, &log)) << log;
    }
  }
}

}  // namespace
