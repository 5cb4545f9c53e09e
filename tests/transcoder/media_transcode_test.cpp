// Whole transcode runs inside a forked child: stream maps, limits, two-pass
// logs, statistics files and the status line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "capture.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

namespace {

std::string fixture(const char *name) { return std::string(ZANTOR_FIXTURES) + "/" + name; }

struct TempDir {
  std::string path;
  TempDir() {
    char buf[] = "/tmp/zantor_media_runXXXXXX";
    path = mkdtemp(buf);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const char *name) const { return path + "/" + name; }
};

// Runs app2_main on the words in `dir`.
Captured run_transcoder(std::vector<std::string> words, const std::string &dir) {
  words.insert(words.begin(), "zantor");
  return run_captured([&] {
    if (chdir(dir.c_str()) != 0) return 99;
    freopen("/dev/null", "r", stdin);
    Args args(words);
    return app2_main(args.argc(), args.argv());
  });
}

// Packets per stream kind of a file.
std::pair<int, int> count_packets(const std::string &path) {
  AVFormatContext *ic = nullptr;
  std::pair<int, int> n{-1, -1};
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return n;
  n = {0, 0};
  AVPacket *pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    AVMediaType t = ic->streams[pkt->stream_index]->codecpar->codec_type;
    (t == AVMEDIA_TYPE_VIDEO ? n.first : n.second)++;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return n;
}

}  // namespace

TEST(MediaTranscode, StreamMapFailures) {
  struct Case {
    std::vector<std::string> maps;
    const char *message;
  } cases[] = {
      {{"-map", "0:0"}, "Number of stream maps must match number of output streams\n"},
      {{"-map", "0:0", "-map", "0:-1"}, "Could not find input stream #0.-1\n"},
      {{"-map", "0:0", "-map", "1:0"}, "Could not find input stream #1.0\n"},
      {{"-map", "0:0", "-map", "0:1:0:7"}, "Could not find sync stream #0.7\n"},
      {{"-map", "0:1", "-map", "0:1"}, "Codec type mismatch for mapping #0.1 -> #0.0\n"},
  };
  for (const Case &k : cases) {
    TempDir dir;
    std::vector<std::string> words = {"-i", fixture("ntsc.flv")};
    words.insert(words.end(), k.maps.begin(), k.maps.end());
    words.insert(words.end(), {"-target", "ntsc-vcd", "out.mpg"});
    Captured c = run_transcoder(words, dir.path);
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find(k.message), std::string::npos) << k.message << "\n" << c.err;
    // The file opened for the output is taken away again after a set-up failure.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.mpg"));
  }
}

TEST(MediaTranscode, MappedSyncStreamIsListed) {
  TempDir dir;
  Captured c = run_transcoder(
      {"-i", fixture("ntsc.flv"), "-map", "0:0:0:1", "-map", "0:1", "-vframes", "5", "-target", "ntsc-vcd", "o.mpg"},
      dir.path);
  EXPECT_NE(c.err.find("  Stream #0.0 -> #0.0 [sync #0.1]\n  Stream #0.1 -> #0.1\n"), std::string::npos) << c.err;
}

TEST(MediaTranscode, FrameLimitAndDuration) {
  TempDir dir;
  Captured c = run_transcoder({"-i", fixture("ntsc.flv"), "-vframes", "12", "-target", "ntsc-vcd", "a.mpg"}, dir.path);
  ASSERT_EQ(c.status, 0) << c.err;
  EXPECT_EQ(count_packets(dir / "a.mpg").first, 12);

  c = run_transcoder({"-i", fixture("ntsc.flv"), "-t", "1", "b.mp3"}, dir.path);
  ASSERT_EQ(c.status, 0) << c.err;
  // One second of 1152-sample frames at 44100 Hz, give or take the last.
  int frames = count_packets(dir / "b.mp3").second;
  EXPECT_GE(frames, 38);
  EXPECT_LE(frames, 41);
}

TEST(MediaTranscode, StatusLineAndSummary) {
  TempDir dir;
  Captured c = run_transcoder({"-i", fixture("ntsc.flv"), "o.mp3"}, dir.path);
  ASSERT_EQ(c.status, 0);
  // An audio-only output: the line starts with the size.
  size_t summary = c.err.find("video:0kB audio:");
  ASSERT_NE(summary, std::string::npos) << c.err;
  size_t line = c.err.rfind("\r", summary);
  ASSERT_NE(line, std::string::npos);
  size_t start = c.err.rfind("\n", line) + 1;
  EXPECT_EQ(c.err.compare(start, 6, "size= "), 0) << c.err.substr(start, line - start);
  EXPECT_NE(c.err.find("time=3.0 "), std::string::npos);

  // Quiet: nothing of the status, not even the summary.
  c = run_transcoder({"-y", "-v", "-1", "-i", fixture("ntsc.flv"), "o.mp3"}, dir.path);
  EXPECT_EQ(c.err.find("size="), std::string::npos);
  EXPECT_EQ(c.err.find("muxing overhead"), std::string::npos);
}

// The final status line and the summary after it, from the run's report
// that ends at or after `from`; empty when there is none.
std::string final_report(const std::string &err, size_t from) {
  size_t summary = err.find("\nvideo:", from);
  if (summary == std::string::npos || summary < 1) return "";
  size_t start = err.find_last_of("\r\n", summary - 2) + 1;
  return err.substr(start, err.find('\n', summary + 1) - start);
}

// Two runs in one process: the second counts only what it wrote itself,
// so its totals, duplicate and drop counts equal those of the first.
TEST(MediaTranscode, SecondRunInOneProcessStartsClean) {
  TempDir dir;
  Captured c = run_captured([&] {
    if (chdir(dir.path.c_str()) != 0) return 99;
    for (const char *name : {"a.mpg", "b.mpg"}) {
      // 25 pictures a second made 30000/1001: some are written twice.
      Args args({"zantor", "-v", "2", "-i", fixture("pal.flv"), "-vframes", "20", "-target", "ntsc-vcd", name});
      if (app2_main(args.argc(), args.argv()) != 0) return 1;
    }
    return 0;
  });
  ASSERT_EQ(c.status, 0) << c.err;
  std::string first = final_report(c.err, 0);
  size_t second_start = c.err.find("Stream mapping:", c.err.find(first) + first.size());
  ASSERT_NE(second_start, std::string::npos) << c.err;
  std::string second = final_report(c.err, second_start);
  EXPECT_NE(first.find(" dup="), std::string::npos) << first;
  EXPECT_EQ(first.find(" dup=0 "), std::string::npos) << first;
  EXPECT_NE(first.find("muxing overhead"), std::string::npos) << first;
  EXPECT_EQ(second, first);
}

TEST(MediaTranscode, TwoPassLogs) {
  TempDir dir;
  // Pass 2 without a log from pass 1.
  Captured c = run_transcoder(
      {"-i", fixture("ntsc.flv"), "-pass", "2", "-vframes", "5", "-target", "ntsc-vcd", "p.mpg"}, dir.path);
  EXPECT_NE(c.err.find("zantor2pass-0.log: No such file or directory"), std::string::npos) << c.err;

  c = run_transcoder({"-y", "-i", fixture("ntsc.flv"), "-pass", "1", "-vframes", "10", "-target", "ntsc-vcd", "p.mpg"},
                     dir.path);
  ASSERT_EQ(c.status, 0);
  std::string log = read_file((dir / "zantor2pass-0.log").c_str());
  EXPECT_NE(log.find("in:0 "), std::string::npos) << log;
  c = run_transcoder({"-y", "-i", fixture("ntsc.flv"), "-pass", "2", "-vframes", "10", "-target", "ntsc-vcd", "p.mpg"},
                     dir.path);
  EXPECT_NE(c.err.find("muxing overhead"), std::string::npos) << c.err;
  EXPECT_EQ(count_packets(dir / "p.mpg").first, 10);
}

// The pad colour is a YUV triple: an encoder that takes RGB pictures
// cannot be padded, and the run says so instead of leaving the bands out.
TEST(MediaTranscode, PaddingNeedsAYuvEncoder) {
  TempDir dir;
  Captured c = run_transcoder({"-i", fixture("ntsc.flv"), "-vframes", "2", "-padtop", "8", "-padcolor", "FF0000",
                               "-vcodec", "png", "-an", "o.avi"},
                              dir.path);
  EXPECT_NE(c.status, 0);
  EXPECT_NE(c.err.find("Padding needs an encoder with a planar YUV pixel format, not rgb24\n"), std::string::npos)
      << c.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "o.avi"));
}

TEST(MediaTranscode, VideoStatisticsFile) {
  TempDir dir;
  Captured c =
      run_transcoder({"-i", fixture("ntsc.flv"), "-vstats", "-vframes", "6", "-target", "ntsc-vcd", "v.mpg"}, dir.path);
  ASSERT_EQ(c.status, 0);
  std::string stats;
  for (const auto &e : std::filesystem::directory_iterator(dir.path))
    if (e.path().filename().string().rfind("vstats_", 0) == 0) stats = read_file(e.path().c_str());
  ASSERT_FALSE(stats.empty());
  // One line per coded picture, in coding order, starting with the key
  // frame; each names its own picture, the last one included.
  std::istringstream lines(stats);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    n++;
    char head[32];
    snprintf(head, sizeof head, "frame= %5d q= ", n);
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    EXPECT_NE(line.find(" f_size= "), std::string::npos) << line;
    if (n == 1) {
      EXPECT_NE(line.find("type= I"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(n, 6) << stats;
  EXPECT_NE(stats.find("type= P\n"), std::string::npos) << stats;
}

TEST(MediaTranscode, CopiedAudioKeepsItsPackets) {
  TempDir dir;
  Captured c = run_transcoder({"-i", fixture("ntsc.flv"), "-acodec", "copy", "c.mp3"}, dir.path);
  ASSERT_EQ(c.status, 0);
  EXPECT_NE(c.err.find("muxing overhead"), std::string::npos) << c.err;
  // Every MP3 packet of the input, unchanged.
  EXPECT_EQ(count_packets(dir / "c.mp3").second, count_packets(fixture("ntsc.flv")).second);
}

TEST(MediaReport, Psnr) {
  EXPECT_TRUE(std::isinf(psnr(0)));
  EXPECT_DOUBLE_EQ(psnr(0.01), 20.0);
  EXPECT_NEAR(psnr(1e-4), 40.0, 1e-9);
}

TEST(MediaTranscode, TextSubtitlesAreReencodedWithTheirTimes) {
  TempDir dir;
  FILE *f = fopen((dir / "s.srt").c_str(), "w");
  ASSERT_TRUE(f);
  fputs("1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,800\nWorld\n", f);
  fclose(f);
  // Matroska's default video encoder (H.264) must open with the default settings too.
  Captured c = run_transcoder(
      {"-i", fixture("ntsc.flv"), "-i", "s.srt", "out.mkv", "-scodec", "subrip", "-newsubtitle"}, dir.path);
  ASSERT_EQ(c.status, 0);
  ASSERT_NE(c.err.find("muxing overhead"), std::string::npos) << c.err;

  AVFormatContext *ic = nullptr;
  ASSERT_GE(avformat_open_input(&ic, (dir / "out.mkv").c_str(), nullptr, nullptr), 0);
  std::vector<std::pair<double, double>> subs;
  int video = 0;
  AVPacket *pkt = av_packet_alloc();
  while (av_read_frame(ic, pkt) >= 0) {
    AVStream *st = ic->streams[pkt->stream_index];
    if (st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE)
      subs.emplace_back(pkt->pts * av_q2d(st->time_base), pkt->duration * av_q2d(st->time_base));
    video += st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  EXPECT_EQ(video, 90);
  ASSERT_EQ(subs.size(), 2u);
  // The muxer may shift every stream by a few milliseconds together.
  EXPECT_NEAR(subs[0].first, 0.5, 0.01);
  EXPECT_NEAR(subs[0].second, 1.0, 0.001);
  EXPECT_NEAR(subs[1].first, 2.0, 0.01);
  EXPECT_NEAR(subs[1].second, 0.8, 0.001);
}

TEST(MediaTranscode, EndConditionsAndAudioSync) {
  struct Case {
    std::vector<std::string> args;  // the output is out.mpg or out.mp3
    int video_min, video_max, audio_min, audio_max;
  } cases[] = {
      // Whole input: 3 s of 1152-sample frames.
      {{"-i", fixture("ntsc.flv"), "out.mp3"}, 0, 0, 114, 118},
      // Audio half a second late: padded with silence at the start.
      {{"-async", "1", "-itsoffset", "0.5", "-i", fixture("ntsc.flv"), "out.mp3"}, 0, 0, 133, 137},
      // A minute late: the silence is added piece by piece, never all at once.
      {{"-async", "1", "-itsoffset", "60", "-i", fixture("ntsc.flv"), "out.mp3"}, 0, 0, 2405, 2420},
      // The first input to end (2 s of audio) ends the run.
      {{"-i", fixture("ntsc.flv"), "-i", fixture("audio_only.flv"), "-map", "0:0", "-map", "1:0", "-shortest",
        "-target", "ntsc-vcd", "out.mpg"},
       55,
       64,
       70,
       80},
      // -fs: about 100 kB of Video CD.
      {{"-i", fixture("ntsc.flv"), "-fs", "100", "-target", "ntsc-vcd", "out.mpg"}, 10, 30, 5, 40},
  };
  for (const Case &k : cases) {
    TempDir dir;
    std::string out = k.args.back();
    SCOPED_TRACE(k.args[0] + " ... " + out);
    Captured c = run_transcoder(k.args, dir.path);
    ASSERT_EQ(c.status, 0);
    auto n = count_packets(dir / out.c_str());
    EXPECT_GE(n.first, k.video_min);
    EXPECT_LE(n.first, k.video_max);
    EXPECT_GE(n.second, k.audio_min);
    EXPECT_LE(n.second, k.audio_max);
  }
}

namespace {

// A copy of ntsc.flv whose timestamps jump forward by `jump_ms` after 1.5 s.
bool write_jumping_copy(const std::string &path, int64_t jump_ms) {
  AVFormatContext *ic = nullptr, *oc = nullptr;
  if (avformat_open_input(&ic, fixture("ntsc.flv").c_str(), nullptr, nullptr) < 0 ||
      avformat_find_stream_info(ic, nullptr) < 0 ||
      avformat_alloc_output_context2(&oc, nullptr, "flv", path.c_str()) < 0)
    return false;
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    AVStream *st = avformat_new_stream(oc, nullptr);
    avcodec_parameters_copy(st->codecpar, ic->streams[i]->codecpar);
    st->codecpar->codec_tag = 0;
    st->time_base = ic->streams[i]->time_base;
  }
  bool ok = avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(oc, nullptr) >= 0;
  AVPacket *pkt = av_packet_alloc();
  while (ok && av_read_frame(ic, pkt) >= 0) {
    AVRational tb = ic->streams[pkt->stream_index]->time_base;
    int64_t ms = av_rescale_q(pkt->dts, tb, AVRational{1, 1000});
    if (ms >= 1500) {
      int64_t shift = av_rescale_q(jump_ms, AVRational{1, 1000}, tb);
      pkt->dts += shift;
      pkt->pts += shift;
    }
    av_packet_rescale_ts(pkt, tb, oc->streams[pkt->stream_index]->time_base);
    pkt->pos = -1;
    ok = av_interleaved_write_frame(oc, pkt) >= 0;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  ok = ok && av_write_trailer(oc) >= 0;
  avio_closep(&oc->pb);
  avformat_free_context(oc);
  avformat_close_input(&ic);
  return ok;
}

}  // namespace

TEST(MediaTranscode, TimestampJumpShiftsTheInputOffset) {
  TempDir dir;
  ASSERT_TRUE(write_jumping_copy(dir / "jump.flv", 20000));
  struct Case {
    const char *threshold;
    bool shifted;
    int video_min, video_max;
  } cases[] = {
      // The 20 s gap is closed: 3 s of pictures, not 23.
      {"10", true, 85, 95},
      // Below the threshold the gap stays and is filled with repeated pictures.
      {"30", false, 650, 700},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.threshold);
    Captured c = run_transcoder({"-v", "3", "-dts_delta_threshold", k.threshold, "-i", dir / "jump.flv", "-y",
                                 "-target", "ntsc-vcd", "out.mpg"},
                                dir.path);
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.err.find("timestamp discontinuity ") != std::string::npos, k.shifted);
    auto n = count_packets(dir / "out.mpg");
    EXPECT_GE(n.first, k.video_min);
    EXPECT_LE(n.first, k.video_max);
  }
}
