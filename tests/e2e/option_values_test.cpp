// Option values that the encoders, the containers or the library's types
// cannot take as given: each is taken (as the nearest value that is
// written, named in one line) or refused with one line that names it, and
// the file holds what the line says. Every line of the program's own
// starts a line of its own, and no run leaves a sanitizer report or the
// library's stray lines.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "convert_support.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

struct OptionValueCase {
  std::vector<std::string> before;   // before "-i input"
  const char *input;                 // fixture; nullptr: a file that does not exist
  std::vector<std::string> options;  // after the input, before the output
  const char *output;
  int status;
  // A line that must be on the error stream, on a line of its own;
  // nullptr: none.
  const char *line = nullptr;
  // What the file reads back as (a status-0 row): the first video
  // stream's pixel format and codec, the first audio stream's sample rate
  // and codec, and one mediainfo query with its answer; empty or 0: not
  // checked.
  const char *pix_fmt = nullptr;
  AVCodecID video_codec = AV_CODEC_ID_NONE;
  int sample_rate = 0;
  AVCodecID audio_codec = AV_CODEC_ID_NONE;
  const char *mediainfo_query = nullptr, *mediainfo_answer = nullptr;
};

constexpr AVCodecID ANY = AV_CODEC_ID_NONE;

const OptionValueCase option_value_cases[] = {
    // The demuxer's discard levels run from -16 (keep all) to 48 (drop
    // all); any other value is no level (before, 99999 was kept and read
    // as a level, and -16 was refused).
    {{"-vdt", "99999"}, "ntsc.flv", {"-t", "1"}, "o.mkv", 1, "Value 99999 of option '-vdt' is out of range\n"},
    {{"-vdt", "-16"}, "ntsc.flv", {"-t", "1"}, "o.mkv", 0, nullptr, "yuv420p", AV_CODEC_ID_H264},
    // A buffer beyond the 2046 kByte that MPEG-1 names is the largest it
    // names (before, 3/4 of it overflowed 32 bits, and the header named it
    // cut to its low bits).
    {{},
     "ntsc.flv",
     {"-t", "1", "-target", "ntsc-vcd", "-bufsize", "99999"},
     "o.mpg",
     0,
     "mpeg1video cannot code the buffer size 99999 kByte: using 2046 kByte, the nearest it can\n",
     nullptr,
     AV_CODEC_ID_MPEG1VIDEO,
     0,
     ANY,
     "Video;%BufferSize%",
     "2095104\n"},
    // MPEG-4 takes a buffer only with a maximum rate: the encoder says so,
    // and the refusal names the stream's parameters.
    {{},
     "ntsc.flv",
     {"-t", "1", "-bufsize", "99999"},
     "o.avi",
     1,
     "Error while opening the encoder mpeg4 for output stream #0.0 (320x240, yuv420p, 30000/1001 fps, 200 kbit/s): "
     "Invalid argument\n"},
    // AVI stores raw 4:2:0, 4:2:2, packed YUV, grey, BGR and RGBA pictures,
    // not 4:4:4, RGB, planar RGB or 10-bit ones (before, they were written
    // under a tag that reads back as BGR).
    {{},
     "ntsc.flv",
     {"-t", "1", "-an", "-vcodec", "rawvideo", "-pix_fmt", "yuv444p"},
     "o.avi",
     0,
     "avi cannot store raw pictures in the pixel format yuv444p: using yuv420p, the nearest it can\n",
     "yuv420p",
     AV_CODEC_ID_RAWVIDEO},
    {{},
     "ntsc.flv",
     {"-t", "1", "-an", "-vcodec", "rawvideo", "-pix_fmt", "rgb24"},
     "o.avi",
     0,
     "avi cannot store raw pictures in the pixel format rgb24: using bgr24, the nearest it can\n",
     "bgr24",
     AV_CODEC_ID_RAWVIDEO},
    {{},
     "ntsc.flv",
     {"-t", "1", "-an", "-vcodec", "rawvideo", "-pix_fmt", "gbrp"},
     "o.avi",
     0,
     "avi cannot store raw pictures in the pixel format gbrp: using bgr24, the nearest it can\n",
     "bgr24",
     AV_CODEC_ID_RAWVIDEO},
    {{},
     "ntsc.flv",
     {"-t", "1", "-an", "-vcodec", "rawvideo", "-pix_fmt", "p010le"},
     "o.avi",
     0,
     "avi cannot store raw pictures in the pixel format p010le: using yuv420p, the nearest it can\n",
     "yuv420p",
     AV_CODEC_ID_RAWVIDEO},
    {{}, "ntsc.flv", {"-t", "1", "-an", "-vcodec", "rawvideo", "-pix_fmt", "rgba"}, "o.avi", 0, nullptr, "rgba"},
    // Hardware formats hold no pixels the program could convert (before:
    // status 1 and no line at all).
    {{},
     "ntsc.flv",
     {"-t", "1", "-vcodec", "rawvideo", "-pix_fmt", "cuda"},
     "o.avi",
     1,
     "Pixel format cuda is a hardware format, of pictures held by a device: no picture can be converted to or read "
     "in it\n"},
    {{},
     "ntsc.flv",
     {"-t", "1", "-pix_fmt", "vaapi"},
     "o.mkv",
     1,
     "Pixel format vaapi is a hardware format, of pictures held by a device: no picture can be converted to or read "
     "in it\n"},
    // A codec the libraries only decode is named.
    {{},
     "ntsc.flv",
     {"-t", "1", "-vcodec", "vp6"},
     "o.avi",
     1,
     "Unsupported codec for output stream #0.0: the libraries have no vp6 encoder\n"},
    // The last target names the file: a DV target replacing a Video CD one
    // writes DV pictures and PCM sound (before, the Video CD's MPEG-1 and
    // MP2 stayed and the DV muxer refused them).
    {{},
     "ntsc.flv",
     {"-t", "1", "-target", "pal-vcd", "-target", "pal-dv"},
     "o.dv",
     0,
     nullptr,
     nullptr,
     AV_CODEC_ID_DVVIDEO,
     48000,
     AV_CODEC_ID_PCM_S16LE},
    // FLAC codes 1 to 65534 Hz and multiples of 10 up to 655340 Hz;
    // libvorbis, for two channels at 64 kbit/s, nothing below 8000 Hz and
    // nothing above 50000 Hz (before: status 1, "maybe incorrect
    // parameters").
    {{},
     "ntsc.flv",
     {"-t", "1", "-vn", "-acodec", "flac", "-ar", "768000"},
     "o.flac",
     0,
     "flac cannot code the sample rate 768000 Hz: using 655340 Hz, the nearest it can\n",
     nullptr,
     ANY,
     655340,
     AV_CODEC_ID_FLAC},
    {{},
     "ntsc.flv",
     {"-t", "1", "-vn", "-acodec", "flac", "-ar", "96001"},
     "o.flac",
     0,
     "flac cannot code the sample rate 96001 Hz: using 96000 Hz, the nearest it can\n",
     nullptr,
     ANY,
     96000,
     AV_CODEC_ID_FLAC},
    {{},
     "ntsc.flv",
     {"-t", "1", "-vn", "-acodec", "libvorbis", "-ar", "7999"},
     "o.ogg",
     0,
     "libvorbis cannot code the sample rate 7999 Hz: using 8000 Hz, the nearest it can\n",
     nullptr,
     ANY,
     8000,
     AV_CODEC_ID_VORBIS},
    {{},
     "ntsc.flv",
     {"-t", "1", "-vn", "-acodec", "libvorbis", "-ar", "1"},
     "o.ogg",
     0,
     "libvorbis cannot code the sample rate 1 Hz: using 8000 Hz, the nearest it can\n",
     nullptr,
     ANY,
     8000,
     AV_CODEC_ID_VORBIS},
    {{},
     "ntsc.flv",
     {"-t", "1", "-vn", "-acodec", "libvorbis", "-ar", "192000"},
     "o.ogg",
     0,
     "libvorbis cannot code the sample rate 192000 Hz: using 50000 Hz, the nearest it can\n",
     nullptr,
     ANY,
     50000,
     AV_CODEC_ID_VORBIS},
    // libx264 and libvpx leave qmax unset (-1) and choose it themselves:
    // a qmin alone is theirs to take (before: "qmin 10 is above qmax -1").
    {{},
     "ntsc.flv",
     {"-t", "1", "-an", "-vcodec", "libx264", "-qmin", "10"},
     "o.mkv",
     0,
     nullptr,
     nullptr,
     AV_CODEC_ID_H264},
    {{},
     "ntsc.flv",
     {"-t", "1", "-an", "-vcodec", "libvpx", "-qmin", "10"},
     "o.webm",
     0,
     nullptr,
     nullptr,
     AV_CODEC_ID_VP8},
    // The banner's last line ends before the program's first own line.
    {{}, nullptr, {}, "o.mkv", 1, "missing.flv: No such file or directory\n"},
    // Trial encoders, opened only to ask them which rates they code, are
    // closed quietly (before, the AAC encoder said "Qavg: nan" for each).
    {{}, "ntsc.flv", {"-t", "1", "-vn", "-acodec", "aac"}, "o.m4a", 0, nullptr, nullptr, ANY, 44100, AV_CODEC_ID_AAC},
};

void PrintTo(const OptionValueCase &k, std::ostream *os) {
  for (const std::string &word : k.before) *os << word << ' ';
  *os << "-i " << (k.input ? k.input : "missing.flv");
  for (const std::string &word : k.options) *os << ' ' << word;
  *os << ' ' << k.output;
}

// The first stream of a kind as its file reads back.
struct ReadBack {
  bool found = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int format = -1;  // pixel format of video
  int sample_rate = 0;
};

ReadBack read_back(const std::string &path, AVMediaType kind) {
  ReadBack r;
  AVFormatContext *ic = nullptr;
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return r;
  if (avformat_find_stream_info(ic, nullptr) >= 0) {
    for (unsigned i = 0; i < ic->nb_streams && !r.found; i++) {
      const AVCodecParameters *par = ic->streams[i]->codecpar;
      if (par->codec_type != kind) continue;
      r = ReadBack{true, par->codec_id, par->format, par->sample_rate};
    }
  }
  avformat_close_input(&ic);
  return r;
}

class OptionValues : public ::testing::TestWithParam<OptionValueCase> {};

}  // namespace

TEST_P(OptionValues, TakenAsNamedOrRefusedWithALine) {
  const OptionValueCase &k = GetParam();
  TempDir dir;
  std::vector<std::string> argv = {zantor_exe()};
  argv.insert(argv.end(), k.before.begin(), k.before.end());
  argv.push_back("-i");
  argv.push_back(k.input ? fixture(k.input) : "missing.flv");
  argv.insert(argv.end(), k.options.begin(), k.options.end());
  argv.push_back(k.output);
  RunResult r = run_program(argv, "", dir.path);
  ASSERT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, k.status) << r.err;
  if (k.line) {
    const size_t at = r.err.find(k.line);
    EXPECT_NE(at, std::string::npos) << r.err;
    // On a line of its own: nothing of another line runs into it.
    if (at != std::string::npos) {
      EXPECT_TRUE(at == 0 || r.err[at - 1] == '\n') << r.err;
    }
  }
  for (const char *stray :
       {"runtime error", "maybe incorrect parameters", "output file will be unreadable", "Qavg: nan"})
    EXPECT_EQ(r.err.find(stray), std::string::npos) << stray << "\n" << r.err;
  if (k.status != 0) return;
  const std::string out = dir / k.output;
  if (k.pix_fmt || k.video_codec != ANY) {
    const ReadBack video = read_back(out, AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video.found);
    if (k.pix_fmt) {
      EXPECT_STREQ(av_get_pix_fmt_name((AVPixelFormat)video.format), k.pix_fmt);
    }
    if (k.video_codec != ANY) {
      EXPECT_EQ(video.codec, k.video_codec);
    }
  }
  if (k.sample_rate || k.audio_codec != ANY) {
    const ReadBack audio = read_back(out, AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(audio.found);
    if (k.sample_rate) {
      EXPECT_EQ(audio.sample_rate, k.sample_rate);
    }
    if (k.audio_codec != ANY) {
      EXPECT_EQ(audio.codec, k.audio_codec);
    }
  }
  if (k.mediainfo_query) {
    EXPECT_EQ(command_output(std::string("mediainfo --Inform='") + k.mediainfo_query + "' '" + out + "'"),
              k.mediainfo_answer);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, OptionValues, ::testing::ValuesIn(option_value_cases));
