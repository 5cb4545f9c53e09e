// The read-ahead of the time rule: to judge a jump of the pictures the
// input's reader reads on; it keeps at most its memory bound in memory and
// what it reads beyond waits in its temporary file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "transcoder/reader.h"
#include "transcoder/time_rule.h"
#include "transcoder/transcode.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace {

namespace fs = std::filesystem;

// Writes a NUT file of `pictures` raw 1 MB pictures at 5 a second whose
// times jump by 20 s after the 20th, over PCM sound that ends at 3.6 s.
bool write_jump_file(const std::string &path, int pictures) {
  AVFormatContext *out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0) return false;
  AVStream *v = avformat_new_stream(out, nullptr), *a = avformat_new_stream(out, nullptr);
  bool ok = v && a;
  if (ok) {
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->width = 1024;
    v->codecpar->height = 512;
    v->codecpar->format = AV_PIX_FMT_GRAY16LE;
    v->time_base = {1, 5};
    v->avg_frame_rate = {5, 1};
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = 8000;
    av_channel_layout_default(&a->codecpar->ch_layout, 1);
    a->time_base = {1, 8000};
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  AVPacket *pkt = av_packet_alloc();
  for (int i = 0; ok && i < pictures; i++) {
    // The sound of the picture's 0.2 s, while it lasts.
    if (i < 18) {
      ok = av_new_packet(pkt, 3200) >= 0;
      if (!ok) break;
      memset(pkt->data, 0, 3200);
      pkt->stream_index = a->index;
      pkt->pts = pkt->dts = 1600 * i;
      pkt->duration = 1600;
      av_packet_rescale_ts(pkt, {1, 8000}, a->time_base);
      ok = av_write_frame(out, pkt) >= 0;
      av_packet_unref(pkt);
    }
    ok = ok && av_new_packet(pkt, 1024 * 512 * 2) >= 0;
    if (!ok) break;
    memset(pkt->data, 0, pkt->size);
    pkt->stream_index = v->index;
    pkt->pts = pkt->dts = i + (i >= 20 ? 100 : 0);
    pkt->duration = 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    // (The muxer may have chosen another time base.)
    av_packet_rescale_ts(pkt, {1, 5}, v->time_base);
    ok = av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// Reads the file's packets as the read loop does (in the order of their
// times, from the input's reader) and judges each one's time, the streams
// not converted; returns the most bytes the reader held, and the time of
// the first picture after the jump as judged (seconds).
struct Reading {
  int64_t most_ahead_bytes = 0;
  size_t most_spilled = 0;
  double picture_after_jump = -1;
};

Reading read_judged(const std::string &path) {
  Reading r;
  InputFile input{};
  if (avformat_open_input(&input.ctx, path.c_str(), nullptr, nullptr) < 0) return r;
  if (avformat_find_stream_info(input.ctx, nullptr) < 0) return r;
  input.reader = reader_new(input.ctx);
  TranscodeRun run;
  run.inputs = &input;
  run.nb_inputs = 1;
  run.files.resize(1);
  run.files[0].stream_count = (int)input.ctx->nb_streams;
  std::vector<std::unique_ptr<InputStreamState>> states;
  for (unsigned i = 0; i < input.ctx->nb_streams; i++) {
    states.push_back(std::make_unique<InputStreamState>());
    InputStreamState *ist = states.back().get();
    ist->index = (int)i;
    ist->stream = input.ctx->streams[i];
    ist->unmapped = 1;
    ist->next_timestamp = 0;
    run.ist.push_back(ist);
  }
  AVPacket *pkt = av_packet_alloc();
  int pictures = 0;
  int64_t time = 0;
  while (read_in_time_order(&run, 0, pkt, &time) >= 0) {
    // What the reader holds besides the packet taken.
    r.most_ahead_bytes = std::max(r.most_ahead_bytes, input.reader->bytes);
    r.most_spilled = std::max(r.most_spilled, input.reader->spilled);
    InputStreamState *ist = run.ist[pkt->stream_index];
    judge_packet_time(&run, ist, pkt);
    if (ist->stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && ++pictures == 21)
      r.picture_after_jump = pkt->dts * av_q2d(ist->stream->time_base);
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  run.ist.clear();
  reader_free(&input.reader);
  avformat_close_input(&input.ctx);
  return r;
}

// Once the sound has ended the reader reads on for more of it: the 12
// pictures (12 MB) to the end of the input, or 82 (82 MB). It keeps 8 MB
// in memory (and each stream's next packet); the pictures beyond wait in
// its temporary file. Either way the sound has ended and the pictures'
// jump is taken out.
TEST(TimeRule, ReadAheadKeepsItsMemoryBound) {
  const fs::path dir = fs::temp_directory_path() / ("time_rule_" + std::to_string(getpid()));
  fs::create_directories(dir);
  struct Case {
    int pictures;
    size_t least_spilled;
  } cases[] = {{30, 3}, {100, 70}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pictures);
    const std::string path = (dir / "jump.nut").string();
    ASSERT_TRUE(write_jump_file(path, c.pictures));
    Reading r = read_judged(path);
    EXPECT_GE(r.most_ahead_bytes, 6 << 20);
    EXPECT_LE(r.most_ahead_bytes, READER_MEMORY_BYTES + (2 << 20));
    EXPECT_GE(r.most_spilled, c.least_spilled);
    EXPECT_NEAR(r.picture_after_jump, 4.0, 0.001);
  }
  fs::remove_all(dir);
}

}  // namespace
