// A write that fails ends the run at once, wherever it comes; a value that
// the encoder cannot take is named in one line with the value used, and
// the file and the status line hold the value used.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>

#include "convert_support.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

namespace fs = std::filesystem;

void write_text(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The names in a folder (temporary files included).
std::set<std::string> names_in(const std::string &dir) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// How often `text` occurs in `in`.
int count_of(const std::string &in, const std::string &text) {
  int n = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) n++;
  return n;
}

// A run that fills a long stretch (the input moved 50000 s later, and
// jumps up to 100000 s taken as holes, so the writers fill up to that
// much at once), on a disk that is full after 1 MB (a file size limit):
// the first failed write ends the run, in the fill or in any writer, with
// one line and status 1. Without that the run goes on filling for hours.
// The file already at the output's name keeps every byte, and no
// temporary file stays.
TEST(WriteError, EndsALongFillAtOnce) {
  constexpr long limit_blocks = 2048;  // 1 MB in blocks of 512 bytes
  // Ample for a run that ends within a second of its error, on a loaded
  // machine under the sanitizers; a run that goes on filling takes hours.
  constexpr int timeout_ms = 60000;
  const struct Road {
    const char *output;
    std::vector<std::string> args;
  } roads[] = {{"keep.mpg", {"-target", "ntsc-vcd"}}, {"keep.mp3", {}}, {"keep.dv", {"-target", "pal-dv"}}};
  for (const Road &road : roads) {
    SCOPED_TRACE(road.output);
    TempDir dir("write_error");
    write_text(dir / road.output, "keep me");
    std::vector<std::string> argv = {zantor_exe(), "-y", "-dts_delta_threshold", "100000", "-itsoffset",
                                     "50000",      "-i", fixture("ntsc.flv")};
    argv.insert(argv.end(), road.args.begin(), road.args.end());
    argv.push_back(road.output);
    RunResult r = run_program(with_file_size_limit(limit_blocks, argv), "", dir.path, timeout_ms);
    EXPECT_FALSE(r.timed_out) << "still filling after the write failed:\n" << r.err.substr(0, 4000);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(count_of(r.err, std::string("Error while writing output file '") + road.output + "': File too large\n"),
              1)
        << r.err;
    EXPECT_EQ(read_file(dir / road.output), "keep me");
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{road.output});
  }
}

// The pixel format of the file's first video stream, as the media
// libraries read it back; "" when there is none.
std::string pixel_format_of(const std::string &path) {
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return "";
  std::string name;
  if (avformat_find_stream_info(ic, nullptr) >= 0) {
    for (unsigned i = 0; i < ic->nb_streams && name.empty(); i++) {
      const AVCodecParameters *par = ic->streams[i]->codecpar;
      if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      const char *n = av_get_pix_fmt_name((AVPixelFormat)par->format);
      name = n ? n : "none";
    }
  }
  avformat_close_input(&ic);
  return name;
}

// The quality the run's last status line shows ("q=%3.1f"), "" when none.
std::string last_status_quality(const std::string &err) {
  std::string last;
  static const std::regex q("frame= *[0-9]+ q=([-0-9.]+) ");
  for (auto it = std::sregex_iterator(err.begin(), err.end(), q); it != std::sregex_iterator(); ++it)
    last = (*it)[1].str();
  return last;
}

struct ValueCase {
  const char *name;
  std::vector<std::string> args;     // after the input, before the output's name
  const char *line;                  // the line that names the change (nullptr: none)
  const char *quality;               // the q the status line shows at the end
  const char *pixel_format;          // read back from the file
  std::vector<std::string> same_as;  // a run whose file is byte for byte the same (empty: none)
  bool vcd = false;                  // vcdimager takes it as a Video CD
};

// ntsc.flv: yuv420p pictures. MPEG-1 video codes quantiser scales 1 to 31
// (with -qmin's default of 2 from 2) and pictures in yuv420p only.
const ValueCase value_cases[] = {
    {"QscaleAboveTheScale",
     {"-qscale", "99"},
     "mpeg1video cannot code the quantiser scale 99, only 2 to 31: using 31, the nearest it can\n",
     "31.0",
     "yuv420p",
     {"-qscale", "31"}},
    {"QscaleBelowQmin",
     {"-qscale", "1"},
     "mpeg1video cannot code the quantiser scale 1, only 2 to 31: using 2, the nearest it can\n",
     "2.0",
     "yuv420p",
     {"-qscale", "2"}},
    {"QscaleWithinTheScale", {"-qscale", "31"}, nullptr, "31.0", "yuv420p", {}},
    {"QscaleAboveQmax",
     {"-qmax", "10", "-qscale", "12"},
     "mpeg1video cannot code the quantiser scale 12, only 2 to 10: using 10, the nearest it can\n",
     "10.0",
     "yuv420p",
     {"-qmax", "10", "-qscale", "10"}},
    {"PixelFormatTheEncoderLacks",
     {"-pix_fmt", "rgb24"},
     "mpeg1video cannot code the pixel format rgb24, only yuv420p: using yuv420p\n",
     nullptr,
     "yuv420p",
     {}},
    {"PixelFormatOnAVideoCd",
     {"-target", "ntsc-vcd", "-pix_fmt", "rgb24"},
     "mpeg1video cannot code the pixel format rgb24, only yuv420p: using yuv420p\n",
     nullptr,
     "yuv420p",
     {"-target", "ntsc-vcd"},
     true},
    {"PixelFormatTheEncoderTakes", {"-pix_fmt", "yuv420p"}, nullptr, nullptr, "yuv420p", {}},
};

void PrintTo(const ValueCase &k, std::ostream *os) { *os << k.name; }

class ChangedValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ChangedValues, NamedOnceAndUsed) {
  const ValueCase &k = GetParam();
  TempDir dir("values");
  auto run = [&](const std::vector<std::string> &args, const std::string &output) {
    std::vector<std::string> argv = {zantor_exe(), "-i", fixture("ntsc.flv"), "-t", "1"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(output);
    return run_program(argv, "", dir.path);
  };
  RunResult r = run(k.args, "o.mpg");
  ASSERT_EQ(r.status, 0) << r.err;
  // The one line of the change, and no other of its kind.
  if (k.line) {
    EXPECT_EQ(count_of(r.err, k.line), 1) << r.err;
  }
  EXPECT_EQ(count_of(r.err, "cannot code"), k.line ? 1 : 0) << r.err;
  if (k.quality) {
    EXPECT_EQ(last_status_quality(r.err), k.quality) << r.err;
  }
  EXPECT_EQ(pixel_format_of(dir / "o.mpg"), k.pixel_format);
  MediaInfo info = probe_media(dir / "o.mpg");
  ASSERT_TRUE(info.find(AVMEDIA_TYPE_VIDEO)) << r.err;
  EXPECT_EQ(info.find(AVMEDIA_TYPE_VIDEO)->codec, AV_CODEC_ID_MPEG1VIDEO);
  EXPECT_NEAR(info.find(AVMEDIA_TYPE_VIDEO)->duration, 1.0, 0.1);
  if (!k.same_as.empty()) {
    // The value used is the whole change: the file is the one it gives.
    RunResult same = run(k.same_as, "same.mpg");
    ASSERT_EQ(same.status, 0) << same.err;
    EXPECT_TRUE(read_file(dir / "o.mpg") == read_file(dir / "same.mpg"));
  }
  if (k.vcd) {
    RunResult v =
        run_program({"/usr/bin/vcdimager", "-t", "vcd2", "-c", "c.cue", "-b", "c.bin", "o.mpg"}, "", dir.path);
    EXPECT_EQ(v.status, 0) << v.out << v.err;
  }
}

INSTANTIATE_TEST_SUITE_P(Runs, ChangedValues, ::testing::ValuesIn(value_cases),
                         [](const ::testing::TestParamInfo<ValueCase> &info) { return std::string(info.param.name); });

}  // namespace
