// The reader of an input: what it reads beyond its memory bound waits in a
// temporary file that has no name in the temporary folder, and comes back
// byte for byte, side data and times included, in the order the file
// stores each stream's packets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "transcoder/reader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

namespace fs = std::filesystem;

constexpr int PICTURES = 120;
constexpr int PICTURE_BYTES = 200 * 1024;  // 24 MB of pictures in all

// The byte at position i of picture n: every picture differs from the next.
uint8_t picture_byte(int n, int i) { return (uint8_t)(n * 7 + i * 13); }

// A NUT file at path, its header written, with two streams: raw 16-bit
// grey pictures of side x side at 25 a second (stream 0) and 8 kHz mono
// PCM (stream 1); time stamped sync points, which keep packets' side
// data, when asked. nullptr when it cannot be made.
AVFormatContext *open_nut_pair(const std::string &path, int side, bool timestamped) {
  AVFormatContext *out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0) return nullptr;
  if (timestamped) out->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  AVStream *v = avformat_new_stream(out, nullptr), *a = avformat_new_stream(out, nullptr);
  bool ok = v && a;
  if (ok) {
    v->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    v->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    v->codecpar->width = side;
    v->codecpar->height = side;
    v->codecpar->format = AV_PIX_FMT_GRAY16LE;
    v->time_base = {1, 25};
    a->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    a->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
    a->codecpar->sample_rate = 8000;
    av_channel_layout_default(&a->codecpar->ch_layout, 1);
    a->time_base = {1, 8000};
    AVDictionary *opts = nullptr;
    if (timestamped) av_dict_set(&opts, "syncpoints", "timestamped", 0);
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, &opts) >= 0;
    av_dict_free(&opts);
  }
  if (!ok) {
    avio_closep(&out->pb);
    avformat_free_context(out);
    return nullptr;
  }
  return out;
}

// Writes a NUT file of PICTURES 200 KB pictures at 25 a second, each with
// a palette side data of its own, whose one sound packet, of time 0, the
// file stores after all of them: the reader must look through 24 MB of
// pictures for it.
bool write_sound_last(const std::string &path) {
  // (The NUT version that stores packets' side data: with time stamped
  // sync points, which is experimental.)
  AVFormatContext *out = open_nut_pair(path, 320, true);
  if (!out) return false;
  AVStream *v = out->streams[0], *a = out->streams[1];
  bool ok = true;
  AVPacket *pkt = av_packet_alloc();
  for (int n = 0; ok && n <= PICTURES; n++) {
    const bool sound = n == PICTURES;
    ok = av_new_packet(pkt, sound ? 1600 : PICTURE_BYTES) >= 0;
    if (!ok) break;
    for (int i = 0; i < pkt->size; i++) pkt->data[i] = sound ? 0 : picture_byte(n, i);
    pkt->stream_index = sound ? a->index : v->index;
    pkt->pts = pkt->dts = sound ? 0 : n;
    pkt->duration = sound ? 800 : 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    if (!sound) {
      uint8_t *side = av_packet_new_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, 4);
      ok = side != nullptr;
      if (ok) memcpy(side, &n, 4);
    }
    av_packet_rescale_ts(pkt, sound ? AVRational{1, 8000} : AVRational{1, 25},
                         out->streams[pkt->stream_index]->time_base);
    ok = ok && av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// With the temporary folder there, the data beyond the memory bound waits
// in the temporary file; with it missing, a file input is read again at
// each packet's place: nothing of it is kept on disk or in memory.
TEST(Reader, WhatItReadsBeyondItsMemoryComesBackWhole) {
  const fs::path dir = fs::temp_directory_path() / ("reader_" + std::to_string(getpid()));
  const fs::path spill_dir = dir / "tmp";
  fs::create_directories(spill_dir);
  const std::string path = (dir / "sound_last.nut").string();
  ASSERT_TRUE(write_sound_last(path));
  const char *old_tmpdir = getenv("TMPDIR");
  const std::string saved = old_tmpdir ? old_tmpdir : "";
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "in the temporary file" : "read again from the input");
    // The temporary file goes where TMPDIR says.
    setenv("TMPDIR", (folder ? spill_dir : spill_dir / "missing").c_str(), 1);
    AVFormatContext *ctx = nullptr;
    ASSERT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
    InputReader *reader = reader_new(ctx);
    ASSERT_NE(reader, nullptr);
    // Looks for the sound: every picture is read first.
    while (!reader_held(reader, 1) && !reader->end) ASSERT_EQ(reader_read_one(reader), 0);
    ASSERT_EQ(reader_held(reader, 1), 1u);
    EXPECT_EQ(reader_held(reader, 0), (size_t)PICTURES);
    // Memory holds its bound (and a picture more, and the records), the
    // rest waits in the store: in a file that has no name, or in the
    // input.
    EXPECT_LE(reader_memory_held(reader), READER_MEMORY_BYTES + PICTURE_BYTES + (1 << 20));
    EXPECT_GT(reader->spilled, (size_t)PICTURES / 2);
    if (folder)
      EXPECT_GT(reader_disk_held(reader), (int64_t)PICTURES / 2 * PICTURE_BYTES);
    else
      EXPECT_EQ(reader_disk_held(reader), 0);
    EXPECT_TRUE(fs::is_empty(spill_dir));
    // The scans see every packet's times, those in the store too.
    int seen = 0;
    EXPECT_EQ(reader_scan(reader, 1,
                          [&](const AVPacket *p) {
                            EXPECT_EQ(p->pts, seen * av_rescale_q(1, {1, 25}, ctx->streams[0]->time_base));
                            return ++seen == PICTURES;
                          }),
              1);

    AVPacket *pkt = av_packet_alloc();
    for (int n = 0; n < PICTURES; n++) {
      SCOPED_TRACE(n);
      ASSERT_TRUE(reader_take(reader, 0, pkt));
      ASSERT_EQ(pkt->size, PICTURE_BYTES);
      EXPECT_EQ(av_rescale_q(pkt->pts, ctx->streams[0]->time_base, {1, 25}), n);
      bool same = true;
      for (int i = 0; i < pkt->size && same; i++) same = pkt->data[i] == picture_byte(n, i);
      EXPECT_TRUE(same);
      size_t side_size = 0;
      const uint8_t *side = av_packet_get_side_data(pkt, AV_PKT_DATA_NEW_EXTRADATA, &side_size);
      ASSERT_NE(side, nullptr);
      ASSERT_EQ(side_size, 4u);
      int number = -1;
      memcpy(&number, side, 4);
      EXPECT_EQ(number, n);
      av_packet_unref(pkt);
    }
    ASSERT_TRUE(reader_take(reader, 1, pkt));
    EXPECT_EQ(pkt->size, 1600);
    EXPECT_EQ(reader->spilled, 0u);
    EXPECT_FALSE(reader->lost);
    av_packet_free(&pkt);
    reader_free(&reader);
    EXPECT_EQ(reader, nullptr);
    avformat_close_input(&ctx);
    EXPECT_TRUE(fs::is_empty(spill_dir));
  }
  if (old_tmpdir)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
  fs::remove_all(dir);
}

// A temporary file that loses its data (cut short by another hand, a
// failing disk): the packet whose data cannot be read back is not handed
// on, and the reader says the input is lost, so no run passes for whole.
TEST(Reader, DataThatCannotBeReadBackIsLost) {
  const fs::path dir = fs::temp_directory_path() / ("reader_lost_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "sound_last.nut").string();
  ASSERT_TRUE(write_sound_last(path));
  AVFormatContext *ctx = nullptr;
  ASSERT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
  InputReader *reader = reader_new(ctx);
  ASSERT_NE(reader, nullptr);
  while (!reader_held(reader, 1) && !reader->end) ASSERT_EQ(reader_read_one(reader), 0);
  ASSERT_GT(reader->spilled, 0u);
  // The reader's temporary file is the one open file without a name.
  int cut = 0;
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.find("(deleted)") != std::string::npos) {
      cut += ftruncate(std::stoi(entry.path().filename().string()), 0) == 0;
    }
  }
  ASSERT_EQ(cut, 1);
  AVPacket *pkt = av_packet_alloc();
  bool taken = true;
  for (int n = 0; n < PICTURES && taken; n++) {
    taken = reader_take(reader, 0, pkt);
    av_packet_unref(pkt);
  }
  EXPECT_FALSE(taken);
  EXPECT_TRUE(reader->lost);
  av_packet_free(&pkt);
  reader_free(&reader);
  avformat_close_input(&ctx);
  fs::remove_all(dir);
}

// Writes a NUT file of `seconds` of 32 KB pictures at 25 a second (800
// KB/s) over 8 kHz sound in 0.1 s packets, each sound packet stored after
// the pictures of `lag` seconds later.
bool write_sound_behind(const std::string &path, int seconds, int lag) {
  AVFormatContext *out = open_nut_pair(path, 128, false);
  if (!out) return false;
  AVStream *v = out->streams[0], *a = out->streams[1];
  bool ok = true;
  AVPacket *pkt = av_packet_alloc();
  const int pictures = seconds * 25, sounds = seconds * 10;
  int sound = 0;
  for (int n = 0; ok && (n < pictures || sound < sounds);) {
    // The next sound packet goes once the pictures of its time plus the
    // lag are written.
    const bool is_sound = sound < sounds && (n >= pictures || sound * 0.1 + lag < n / 25.0);
    ok = av_new_packet(pkt, is_sound ? 1600 : 32768) >= 0;
    if (!ok) break;
    memset(pkt->data, is_sound ? 0 : n & 0xff, pkt->size);
    pkt->stream_index = is_sound ? a->index : v->index;
    pkt->pts = pkt->dts = is_sound ? sound * 800 : n;
    pkt->duration = is_sound ? 800 : 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(pkt, is_sound ? AVRational{1, 8000} : AVRational{1, 25},
                         out->streams[pkt->stream_index]->time_base);
    ok = av_write_frame(out, pkt) >= 0;
    av_packet_unref(pkt);
    (is_sound ? sound : n)++;
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(out) >= 0;
  avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

// Sound stored 20 s (16 MB of pictures) behind in a 60 s input, taken in
// the order of the packets' times as the read loop takes them: what the
// reader's store holds on disk stays near the bytes between the streams,
// though three times as much goes through it (what was handed on is given
// back as it goes), and every packet comes back.
TEST(Reader, DiskHeldStaysNearTheBytesBetweenTheStreams) {
  constexpr int seconds = 60, lag = 20;
  constexpr int64_t between = lag * 25 * 32768;
  const fs::path dir = fs::temp_directory_path() / ("reader_held_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string path = (dir / "sound_behind.nut").string();
  ASSERT_TRUE(write_sound_behind(path, seconds, lag));
  AVFormatContext *ctx = nullptr;
  ASSERT_EQ(avformat_open_input(&ctx, path.c_str(), nullptr, nullptr), 0);
  InputReader *reader = reader_new(ctx);
  ASSERT_NE(reader, nullptr);
  AVPacket *pkt = av_packet_alloc();
  int64_t most_held = 0;
  int taken[2] = {0, 0};
  for (;;) {
    // Reads on until both streams hold a packet, then takes the earlier.
    while (!reader->end && (!reader_held(reader, 0) || !reader_held(reader, 1))) {
      const int ret = reader_read_one(reader);
      ASSERT_TRUE(ret == 0 || ret == AVERROR_EOF) << ret;
    }
    int best = -1;
    double best_time = 0;
    for (int i = 0; i < 2; i++) {
      const AVPacket *head = reader_head(reader, i);
      if (!head) continue;
      const double t = head->pts * av_q2d(ctx->streams[i]->time_base);
      if (best < 0 || t < best_time) {
        best = i;
        best_time = t;
      }
    }
    if (best < 0) break;
    ASSERT_TRUE(reader_take(reader, best, pkt));
    av_packet_unref(pkt);
    taken[best]++;
    most_held = std::max(most_held, reader_disk_held(reader));
  }
  EXPECT_FALSE(reader->lost);
  EXPECT_EQ(taken[0], seconds * 25);
  EXPECT_EQ(taken[1], seconds * 10);
  EXPECT_GE(reader->bytes_read, 3 * between);
  // (The store was used; a piece of the file and what waits to be written
  // beyond the bytes between.)
  EXPECT_GE(most_held, between - READER_MEMORY_BYTES);
  EXPECT_LE(most_held, between + (2 << 20));
  EXPECT_EQ(reader_disk_held(reader), 0);
  av_packet_free(&pkt);
  reader_free(&reader);
  avformat_close_input(&ctx);
  fs::remove_all(dir);
}

}  // namespace
