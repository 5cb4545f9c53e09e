// The status line's text for the kinds of output stream it describes.
#include <gtest/gtest.h>

#include <string>

#include "capture.h"
#include "transcoder/transcode.h"

namespace {

// A run with one output file without a byte stream (size 0) and its stream
// records.
struct FakeRun {
  OutputFile file{};
  std::vector<OutputStreamState> states;
  TranscodeRun run;

  explicit FakeRun(std::vector<AVMediaType> kinds) {
    file.ctx = avformat_alloc_context();
    states.resize(kinds.size());
    for (size_t i = 0; i < kinds.size(); i++) {
      OutputStreamState &s = states[i];
      s.stream = avformat_new_stream(file.ctx, nullptr);
      s.stream->time_base = AVRational{1, 1000};
      s.enc = avcodec_alloc_context3(nullptr);
      s.enc->codec_type = kinds[i];
      s.index = (int)i;
      run.ost.push_back(&s);
    }
    run.outputs = &file;
    run.nb_outputs = 1;
  }
  ~FakeRun() {
    run.ost.clear();  // the records are the fixture's
    for (auto &s : states) avcodec_free_context(&s.enc);
    avformat_free_context(file.ctx);
  }
  std::string line(int is_last) {
    char buf[1024];
    format_status_line(buf, sizeof buf, &run, is_last);
    return buf;
  }
};

}  // namespace

TEST(MediaReport, StatusLineText) {
  struct Case {
    std::vector<AVMediaType> kinds;
    int verbose;
    int is_last;
    const char *expected;
    bool no_time = false;  // no stream has written anything yet
  } cases[] = {
      {{AVMEDIA_TYPE_AUDIO}, 1, 0, "size=       0kB time=2.0 bitrate=   0.0kbits/s"},
      {{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO},
       1,
       0,
       "frame=   12 q=2.0 size=       0kB time=1.5 bitrate=   0.0kbits/s"},
      {{AVMEDIA_TYPE_VIDEO}, 1, 1, "frame=   12 q=2.0 Lsize=       0kB time=1.5 bitrate=   0.0kbits/s"},
      {{AVMEDIA_TYPE_VIDEO}, 2, 0, "frame=   12 q=2.0 size=       0kB time=1.5 bitrate=   0.0kbits/s dup=3 drop=1"},
      // verbose 0: only the final line carries the size part.
      {{AVMEDIA_TYPE_VIDEO}, 0, 0, "frame=   12 q=2.0 "},
      // A second video stream without statistics yet.
      {{AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_VIDEO}, 0, 0, "frame=   12 q=2.0 q=-1.0 "},
      // No time yet: 0.0, not the search's start value.
      {{AVMEDIA_TYPE_AUDIO}, 1, 1, "size=       0kB time=0.0 bitrate=   0.0kbits/s", true},
  };
  for (const Case &k : cases) {
    Captured c = run_captured([&] {
      FakeRun run(k.kinds);
      verbose = k.verbose;
      run.run.totals.dup_count = 3;
      run.run.totals.drop_count = 1;
      for (OutputStreamState &s : run.states) {
        s.end_pts = k.no_time ? 0 : s.enc->codec_type == AVMEDIA_TYPE_VIDEO ? 1500 : 2000;
      }
      run.states[0].frame_count = 12;
      run.states[0].has_stats = 1;
      run.states[0].last_quality = 2 * FF_QP2LAMBDA;
      printf("%s", run.line(k.is_last).c_str());
      return 0;
    });
    EXPECT_EQ(c.out, k.expected);
  }
}
