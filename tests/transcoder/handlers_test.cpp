// The value handlers, target presets, codec names, matrices and the pass
// option, driven through the real option table in a child process. Each case
// gives a command line, the settings it must leave (a rejected value leaves
// the start value or the value an earlier option set) and the message it
// must print.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "capture.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

// Maps the empty codec id to the fixed word "none", so an unset codec compares as "none" in the
// expectations.
std::string codec_name(AVCodecID id) { return id == AV_CODEC_ID_NONE ? "none" : avcodec_get_name(id); }

// Generic options recorded before the command line under test (other tests
// of this program record some in the parent process).
int generic_before = 0;

// The settings the handlers write, as "key=value" lines.
void dump_settings() {
  // Integers are printed through long long, so every integer setting uses the same "%lld" format
  // whatever its own width.
  auto i = [](const char *k, long long v) { printf("%s=%lld\n", k, v); };
  // %g keeps six significant digits, which is why 16:9 is expected as "1.77778" and 4:3 as
  // "1.33333".
  auto f = [](const char *k, double v) { printf("%s=%g\n", k, v); };
  // A null string prints as "(null)", so a case can expect a setting that no option has set.
  auto s = [](const char *k, const char *v) { printf("%s=%s\n", k, v ? v : "(null)"); };
  i("width", frame_width);
  i("height", frame_height);
  f("aspect", frame_aspect_ratio);
  // A negative pixel format means none is chosen; any other value is named through the library,
  // e.g. "yuv422p".
  s("pix_fmt", frame_pix_fmt < 0 ? "none" : av_get_pix_fmt_name(AVPixelFormat(frame_pix_fmt)));
  i("crop_top", crop_top);
  i("crop_bottom", crop_bottom);
  i("crop_left", crop_left);
  i("crop_right", crop_right);
  i("pad_top", pad_top);
  i("pad_right", pad_right);
  i("pad_y", pad_colour_y);
  i("pad_u", pad_colour_u);
  i("pad_v", pad_colour_v);
  // The rate is printed as numerator/base, e.g. "30000/1001" for NTSC and "25/1" for PAL.
  printf("rate=%d/%d\n", frame_rate, frame_rate_base);
  i("b", video_bit_rate);
  i("bt", video_bit_rate_tolerance);
  i("maxrate", video_rc_max_rate);
  i("minrate", video_rc_min_rate);
  i("bufsize", video_rc_buffer_size);
  i("ab", audio_bit_rate);
  f("qscale", video_qscale);
  f("qsquish", video_qsquish);
  f("qblur", video_qblur);
  f("qcomp", video_qcomp);
  i("threads", thread_count);
  i("qmin", video_qmin);
  i("qmax", video_qmax);
  i("qdiff", video_qdiff);
  i("lmin", video_lmin);
  i("lmax", video_lmax);
  i("mblmin", video_mb_lmin);
  i("mblmax", video_mb_lmax);
  i("bf", b_frames);
  i("me", me_method);
  i("g", gop_size);
  i("vc", video_channel);
  s("tvstd", video_standard);
  s("rc_eq", video_rc_eq);
  s("rc_override", video_rc_override);
  f("aq", audio_qscale);
  // Formats are printed by the name of the library record they point to, or "(null)" when no
  // format is forced.
  s("in_fmt", forced_input_format ? forced_input_format->name : nullptr);
  s("out_fmt", forced_output_format ? forced_output_format->name : nullptr);
  s("ab_target", audio_bit_rate_target);
  i("pgmyuv", pgmyuv_compatibility);
  i("verbose", verbose);
  i("log_level", av_log_get_level());
  i("vtag", video_codec_tag);
  i("atag", audio_codec_tag);
  i("maps", nb_stream_maps);
  // Each map prints as file:stream:sync_file:sync_stream under its index, e.g. "map0=0:1:0:1".
  for (int k = 0; k < nb_stream_maps; k++)
    printf("map%d=%d:%d:%d:%d\n", k, stream_maps[k].file, stream_maps[k].stream, stream_maps[k].sync_file,
           stream_maps[k].sync_stream);
  i("meta_maps", nb_meta_data_maps);
  for (int k = 0; k < nb_meta_data_maps; k++)
    printf("meta%d=%d:%d\n", k, meta_data_maps[k].out_file, meta_data_maps[k].in_file);
  // Durations are expected in microseconds: "-t 10" gives 10000000.
  i("t", recording_time);
  i("ss", start_time);
  i("itsoffset", input_ts_offset);
  i("timestamp", recording_timestamp);
  s("vcodec", codec_name(video_codec_id).c_str());
  s("vencoder", video_codec ? video_codec->name : nullptr);
  i("vcopy", video_stream_copy);
  s("acodec", codec_name(audio_codec_id).c_str());
  s("aencoder", audio_codec ? audio_codec->name : nullptr);
  i("acopy", audio_stream_copy);
  s("scodec", codec_name(subtitle_codec_id).c_str());
  i("ar", audio_sample_rate);
  i("fs", limit_filesize);
  i("vframes", max_frames[FRAMES_VIDEO]);
  i("error", error_rate);
  f("rc_init_cplx", video_rc_initial_cplx);
  f("muxdelay", mux_max_delay);
  i("ac", audio_channels);
  i("scan_offset", video_scan_offset);
  i("packetsize", mux_packet_size);
  i("muxrate", mux_rate);
  f("preload", mux_preload);
  i("pass", pass_number);
  // Only the first and last of the 64 coefficients are printed; matrix_text makes the last one
  // differ, so "16..17" shows that the matrix was read up to its end.
  if (intra_matrix)
    printf("intra=%d..%d\n", intra_matrix[0], intra_matrix[63]);
  else
    printf("intra=(null)\n");
  i("vhook", using_vhook);
  // Only generic options recorded from generic_before on are joined as "name=value;", so options
  // recorded earlier in the process are left out.
  std::string generic;
  for (int k = generic_before; k < nb_set_option_names; k++)
    generic += std::string(set_option_names[k]) + "=" + set_option_values[k] + ";";
  s("generic", generic.c_str());
}

// The result of one parse: each "key=value" line of the child's standard output, and the messages
// printed to standard error while the options were parsed.
struct Outcome {
  std::map<std::string, std::string> settings;
  std::string err;
};

// Runs the command line in a child through run_captured, dumps the settings there and splits the
// output back into keys and values.
Outcome parse(const std::vector<std::string> &words) {
  Captured c = run_captured([&] {
    // The context is allocated only when none is set yet, so one that is already set is reused.
    if (!default_codec_context) default_codec_context = avcodec_alloc_context3(nullptr);
    // Snapshot of the generic option count, so that the dump lists only the generic options this
    // command line adds.
    generic_before = nb_set_option_names;
    // A program name goes first, as argv[0] is not an option.
    std::vector<std::string> all{"zantor"};
    all.insert(all.end(), words.begin(), words.end());
    Args a(all);
    // The brackets mark where parsing starts and ends on standard error. If parsing ends the
    // process, the closing bracket is never written and the outcome reports that the parse did not
    // finish.
    fprintf(stderr, "[");
    parse_command_line(a.argc(), a.argv(), option_table);
    fprintf(stderr, "]");
    // Flushed before the dump, so the closing bracket is written before anything else from the
    // child.
    fflush(stderr);
    dump_settings();
    return 0;
  });
  Outcome o;
  size_t start = 0;
  // Splits standard output on newlines. A line without '=' is skipped. A last line without a
  // newline runs to the end of the text, because find gives npos there.
  while (start < c.out.size()) {
    size_t end = c.out.find('\n', start);
    std::string line = c.out.substr(start, end - start);
    size_t eq = line.find('=');
    // Only the first '=' splits, so a value may itself contain '=' (the generic list does).
    if (eq != std::string::npos) o.settings[line.substr(0, eq)] = line.substr(eq + 1);
    start = end == std::string::npos ? c.out.size() : end + 1;
  }
  // Only what the options printed, between the markers.
  size_t open = c.err.find('['), close = c.err.rfind(']');
  // The text between the first '[' and the last ']' is kept. Without both markers in that order,
  // the whole standard error text is returned behind a prefix, so the comparison fails and shows
  // what was printed.
  o.err = (open != std::string::npos && close != std::string::npos && close > open)
              ? c.err.substr(open + 1, close - open - 1)
              : "(parse did not finish) " + c.err;
  return o;
}

// One command line, the settings it must leave and the exact standard error text. Keys that are
// not listed in expect are not checked.
struct Case {
  std::vector<std::string> args;
  std::map<std::string, std::string> expect;
  std::string err;  // the whole message text the options print
};

// Runs every case and compares only the listed keys, plus the whole message text.
void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    std::string label;
    // The arguments joined with blanks label each failure through SCOPED_TRACE, so a failed
    // expectation names its command line.
    for (const std::string &w : c.args) label += w + " ";
    SCOPED_TRACE(label);
    Outcome o = parse(c.args);
    // operator[] inserts an empty string for a key the dump never printed, so a misspelt key fails
    // against its expected value instead of throwing.
    for (const auto &[key, value] : c.expect) EXPECT_EQ(o.settings[key], value) << key;
    EXPECT_EQ(o.err, c.err);
  }
}

TEST(ValueHandlers, RatesAndSizesScaleIn64Bits) {
  // -b and the other rates are given in thousands, so 1150 gives 1150000. -bufsize scales by 8192,
  // so 40 gives 327680. The product is checked against the 32-bit limit 2147483647: 2147484 × 1000
  // = 2147484000 is refused, and 262144 × 8192 = 2147483648 is one too many.
  run_cases({
      {{"-b", "1150"}, {{"b", "1150000"}}, ""},
      {{"-bufsize", "40"}, {{"bufsize", "327680"}}, ""},
      {{"-bt", "8", "-maxrate", "2516", "-minrate", "3", "-ab", "224"},
       {{"bt", "8000"}, {"maxrate", "2516000"}, {"minrate", "3000"}, {"ab", "224000"}},
       ""},
      // Rates are written with their unit as often as without.
      {{"-ab", "64k", "-b", "1150k"}, {{"ab", "64000"}, {"b", "1150000"}}, ""},
      // No rate is negative.
      {{"-minrate", "-3"}, {{"minrate", "0"}}, "Value -3 of option '-minrate' is out of range\n"},
      // Beyond 32 bits: reported, the old value stays.
      {{"-b", "500", "-b", "2147484"}, {{"b", "500000"}}, "Value 2147484 of option '-b' is out of range\n"},
      {{"-bufsize", "262144"}, {{"bufsize", "0"}}, "Value 262144 of option '-bufsize' is out of range\n"},
  });
}

TEST(ValueHandlers, QuantisersAndLagrangeLimits) {
  // Start values can be read from the refused cases: qscale 0, qmin 2, qmax 31, qdiff 3, qblur and
  // qcomp 0.5, threads 1. lmin, lmax, mblmin and mblmax are given in quantiser units and stored
  // scaled. The expected values match a factor of 118 with the fraction dropped: 1.5 gives 177,
  // and 277.6 gives 32756 rather than 32756.8. Two refused options print their messages in
  // command-line order.
  run_cases({
      {{"-qscale", "0"}, {{"qscale", "0"}}, "qscale must be > 0.0 and <= 255\n"},
      {{"-qscale", "0.5", "-qscale", "256"}, {{"qscale", "0.5"}}, "qscale must be > 0.0 and <= 255\n"},
      {{"-qscale", "255"}, {{"qscale", "255"}}, ""},
      {{"-qscale", "nan"}, {{"qscale", "0"}}, "qscale must be > 0.0 and <= 255\n"},
      {{"-qsquish", "99.5"}, {{"qsquish", "0"}}, "qsquish must be >= 0.0 and <= 99.0\n"},
      {{"-qsquish", "1"}, {{"qsquish", "1"}}, ""},
      {{"-qdiff", "0"}, {{"qdiff", "3"}}, "qdiff must be >= 1 and <= 31\n"},
      {{"-qdiff", "31"}, {{"qdiff", "31"}}, ""},
      {{"-qmin", "52", "-qmax", "51"}, {{"qmin", "2"}, {"qmax", "51"}}, "qmin must be >= 1 and <= 51\n"},
      {{"-qmax", "0"}, {{"qmax", "31"}}, "qmax must be >= 1 and <= 51\n"},
      {{"-lmin", "1.5", "-lmax", "0"}, {{"lmin", "177"}, {"lmax", "0"}}, ""},
      {{"-mblmin", "0.001"}, {{"mblmin", "236"}}, "mblmin must be >= 1 and <= 277\n"},
      {{"-mblmin", "277.6"}, {{"mblmin", "32756"}}, ""},
      {{"-mblmax", "278"}, {{"mblmax", "3658"}}, "mblmax must be >= 1 and <= 277\n"},
      {{"-bf", "0"}, {{"bf", "0"}}, "\nNumber of B frames must be higher than 0\n"},
      {{"-bf", "2", "-bf", "17"}, {{"bf", "2"}}, "\nCannot have more than 16 B frames, increase FF_MAX_B_FRAMES.\n"},
      {{"-qblur", "0.25", "-g", "7"}, {{"qblur", "0.25"}, {"g", "7"}}, ""},
      // Values no encoder can take: reported, the old value stays.
      {{"-qblur", "0.25", "-qblur", "nan"}, {{"qblur", "0.25"}}, "qblur must be >= 0.0 and <= 1.0\n"},
      {{"-qcomp", "-inf"}, {{"qcomp", "0.5"}}, "qcomp must be >= 0.0 and <= 1.0\n"},
      // Values the encoders' rate control asserts against.
      {{"-qblur", "-1", "-qcomp", "2147483648"},
       {{"qblur", "0.5"}, {"qcomp", "0.5"}},
       "qblur must be >= 0.0 and <= 1.0\nqcomp must be >= 0.0 and <= 1.0\n"},
      {{"-qblur", "0", "-qcomp", "1"}, {{"qblur", "0"}, {"qcomp", "1"}}, ""},
      {{"-threads", "4"}, {{"threads", "4"}}, ""},
      {{"-threads", "100000"}, {{"threads", "1"}}, "threads must be >= 1 and <= 16\n"},
      {{"-threads", "0"}, {{"threads", "1"}}, "threads must be >= 1 and <= 16\n"},
  });
}

TEST(ValueHandlers, FrameSizeRateAspectAndPixelFormat) {
  // "pal" is a size abbreviation for 720x576, and "ntsc" a rate one for 30000/1001. A rate is
  // stored reduced, so 2000000/2 becomes 1000000/1. An aspect is refused when it is zero,
  // negative, infinite, not a number or too small to keep (1e-50), and so is one with a zero
  // denominator.
  run_cases({
      {{"-s", "352x240"}, {{"width", "352"}, {"height", "240"}}, ""},
      {{"-s", "pal"}, {{"width", "720"}, {"height", "576"}}, ""},
      {{"-s", "352x240", "-s", "junk"}, {{"width", "352"}, {"height", "240"}}, "Incorrect frame size\n"},
      {{"-s", "351x240"}, {{"width", "0"}}, "Frame size must be a multiple of 2\n"},
      {{"-r", "ntsc"}, {{"rate", "30000/1001"}}, ""},
      {{"-r", "25", "-r", "-5"}, {{"rate", "25/1"}}, "Incorrect frame rate\n"},
      // Up to the fastest rate the libraries read, exactly; beyond it refused
      // (the library's reader would give its ceiling instead, unsaid).
      {{"-r", "1001000"}, {{"rate", "1001000/1"}}, ""},
      {{"-r", "2000000/2"}, {{"rate", "1000000/1"}}, ""},
      {{"-r", "25", "-r", "1001001"},
       {{"rate", "25/1"}},
       "Frame rate 1001001 of option '-r' is above 1001000, the fastest the media libraries read\n"},
      {{"-r", "25", "-r", "2147483647"},
       {{"rate", "25/1"}},
       "Frame rate 2147483647 of option '-r' is above 1001000, the fastest the media libraries read\n"},
      {{"-aspect", "16:9"}, {{"aspect", "1.77778"}}, ""},
      {{"-aspect", "1.3333"}, {{"aspect", "1.3333"}}, ""},
      // A picture is never 0 or less wide, nor too narrow to keep.
      {{"-aspect", "-2"}, {{"aspect", "0"}}, "Incorrect aspect ratio specification.\n"},
      {{"-aspect", "4:3", "-aspect", "-0.5"}, {{"aspect", "1.33333"}}, "Incorrect aspect ratio specification.\n"},
      {{"-aspect", "1e-50"}, {{"aspect", "0"}}, "Incorrect aspect ratio specification.\n"},
      {{"-aspect", "4:0"}, {{"aspect", "0"}}, "Incorrect aspect ratio specification.\n"},
      {{"-aspect", "16:9", "-aspect", "inf"}, {{"aspect", "1.77778"}}, "Incorrect aspect ratio specification.\n"},
      {{"-aspect", "nan"}, {{"aspect", "0"}}, "Incorrect aspect ratio specification.\n"},
      {{"-pix_fmt", "yuv422p"}, {{"pix_fmt", "yuv422p"}}, ""},
      {{"-pix_fmt", "yuv422p", "-pix_fmt", "nosuch"}, {{"pix_fmt", "yuv422p"}}, "Unknown pixel format: nosuch\n"},
  });
}

TEST(ValueHandlers, CropBandsShrinkTheFrameAndPadBandsAreEven) {
  // The same two-line message is used for a top or bottom crop that is too large.
  const std::string vertical =
      "Vertical crop dimensions are outside the range of the original image.\n"
      "Remember to crop first and scale second.\n";
  // The same two-line message is used for a left or right crop that is too large.
  const std::string horizontal =
      "Horizontal crop dimensions are outside the range of the original image.\n"
      "Remember to crop first and scale second.\n";
  // A crop shrinks the frame size at once: 240 - 8 = 232. Without -s the height is 0, so any crop
  // is out of range. After croptop 120 only 120 rows are left, so cropbottom 120 would leave none
  // and is refused. In the same way, cropleft 16 leaves width 336, and cropright 336 is refused. A
  // pad has no upper limit against the frame: 1000 is kept.
  run_cases({
      {{"-s", "352x240", "-croptop", "8"}, {{"height", "232"}, {"crop_top", "8"}}, ""},
      {{"-croptop", "8"}, {{"crop_top", "0"}, {"height", "0"}}, vertical},
      {{"-s", "352x240", "-croptop", "7"}, {{"crop_top", "0"}}, "Top crop size must be a multiple of 2\n"},
      {{"-s", "352x240", "-cropbottom", "-2"}, {{"crop_bottom", "0"}}, "Incorrect bottom crop size\n"},
      {{"-s", "352x240", "-croptop", "120", "-cropbottom", "120"},
       {{"crop_top", "120"}, {"crop_bottom", "0"}, {"height", "120"}},
       vertical},
      {{"-s", "352x240", "-cropleft", "16", "-cropright", "336"},
       {{"crop_left", "16"}, {"crop_right", "0"}, {"width", "336"}},
       horizontal},
      {{"-padtop", "-2"}, {{"pad_top", "0"}}, "Incorrect top pad size\n"},
      {{"-padright", "3"}, {{"pad_right", "0"}}, "Right pad size must be a multiple of 2\n"},
      {{"-padtop", "1000"}, {{"pad_top", "1000"}}, ""},
  });
}

TEST(ValueHandlers, PadColourMotionMethodFormatsAndLogging) {
  // The colour is converted from RGB to YUV at full range: black gives Y 0 and white Y 255, with U
  // and V at 128. The untouched start value of Y is 16, as the refused 1FFFFFF case shows. Motion
  // method names match case by case: "iter" is 9, and "ITER" is refused. A format only written
  // ("vcd") sets just the output format. pgmyuv selects image2 both ways and sets its own flag.
  // "-vc 0x10" is read as hexadecimal.
  run_cases({
      {{"-padcolor", "FF0000"}, {{"pad_y", "76"}, {"pad_u", "85"}, {"pad_v", "255"}}, ""},
      {{"-padcolor", "000000"}, {{"pad_y", "0"}, {"pad_u", "128"}, {"pad_v", "128"}}, ""},
      {{"-padcolor", "FFFFFF"}, {{"pad_y", "255"}, {"pad_u", "128"}, {"pad_v", "128"}}, ""},
      {{"-padcolor", "1FFFFFF"},
       {{"pad_y", "16"}, {"pad_u", "128"}, {"pad_v", "128"}},
       "Pad color must be between 000000 and FFFFFF\n"},
      {{"-me", "iter"}, {{"me", "9"}}, ""},
      {{"-me", "zero", "-me", "ITER"}, {{"me", "1"}}, "Unknown motion estimation method 'ITER'\n"},
      {{"-f", "mp3"}, {{"in_fmt", "mp3"}, {"out_fmt", "mp3"}}, ""},
      {{"-f", "vcd"}, {{"in_fmt", "(null)"}, {"out_fmt", "vcd"}}, ""},
      {{"-f", "mp3", "-f", "nosuch"}, {{"out_fmt", "mp3"}}, "Unknown input or output format: nosuch\n"},
      // A long argument is printed whole and the message ends its line.
      {{"-f", std::string(600, 'x')}, {}, "Unknown input or output format: " + std::string(600, 'x') + "\n"},
      {{"-f", "pgmyuv"}, {{"pgmyuv", "1"}, {"out_fmt", "image2"}, {"in_fmt", "image2"}}, ""},
      {{"-img", "jpeg"}, {}, "Unknown image format: 'jpeg'\n"},
      {{"-v", "0"}, {{"verbose", "0"}, {"log_level", std::to_string(AV_LOG_ERROR)}}, ""},
      {{"-v", "2"}, {{"verbose", "2"}, {"log_level", std::to_string(AV_LOG_DEBUG)}}, ""},
      {{"-vhook", "x.so a b"},
       {{"vhook", "1"}},
       "Video hooking not compiled into this version\nFailed to add video hook function: x.so a b\n"},
      {{"-vc", "0x10", "-tvstd", "pal", "-tvstd", "secam", "-rc_eq", "tex"},
       {{"vc", "16"}, {"tvstd", "secam"}, {"rc_eq", "tex"}},
       ""},
  });
}

TEST(ValueHandlers, CodecTags) {
  // A four-character tag is packed with its first character in the lowest byte: D, X, 5, 0 from
  // low to high.
  const long long dx50 = 'D' | ('X' << 8) | ('5' << 16) | (static_cast<long long>('0') << 24);
  // The byte 0xE9 counts as 233, not as a negative char, and the two missing high bytes count as
  // 0.
  const long long high = 0xE9 | ('a' << 8);
  // The literal is split after "\xE9" because "\xE9a" would be read as one hex escape. "020" is
  // octal and "0x10" hexadecimal, so both tags give 16.
  run_cases({
      {{"-vtag", "DX50"}, {{"vtag", std::to_string(dx50)}}, ""},
      {{"-vtag", "0x10", "-atag", "020"}, {{"vtag", "16"}, {"atag", "16"}}, ""},
      // Bytes count unsigned; missing bytes count as 0.
      {{"-atag",
        "\xE9"
        "a"},
       {{"atag", std::to_string(high)}},
       ""},
  });
}

// A numeric argument is read whole: a text with no number, or with text
// after its number, is refused under the option's name, and so is a number
// the setting cannot hold (beyond 32 bits, not whole where a whole number
// is wanted, a negative size, rate or count, a value the encoders refuse).
// The setting keeps its old value.
TEST(ValueHandlers, NumbersAreReadWholeAndMustFitTheSetting) {
  // Message for text that is not read whole as a number; the value is quoted.
  auto nan_ = [](const char *option, const char *value) {
    return std::string("Value '") + value + "' of option '-" + option + "' is not a number\n";
  };
  // Message for a number the setting cannot hold; the value is printed without quotes.
  auto range = [](const char *option, const char *value) {
    return std::string("Value ") + value + " of option '-" + option + "' is out of range\n";
  };
  // Each refused case keeps the start value: ab 64000, b 200000, ar 44100, ac 1, g 12, verbose 1,
  // aq -99999, lmin 236, lmax 3658, muxdelay 0.7, vframes 2147483647. "-ar 0 -ac 2.5" shows that
  // the first refusal does not stop the parse: both messages follow in order. In the last case
  // "1e3" counts as the whole number 1000 and " 20" with a leading blank as 20.
  run_cases({
      // Handlers that scale, store or check a number.
      {{"-ab", "abc"}, {{"ab", "64000"}}, nan_("ab", "abc")},
      {{"-b", ""}, {{"b", "200000"}}, nan_("b", "")},
      {{"-bufsize", "40x"}, {{"bufsize", "0"}}, nan_("bufsize", "40x")},
      {{"-ar", "abc"}, {{"ar", "44100"}}, nan_("ar", "abc")},
      {{"-ar", "-2147483648"}, {{"ar", "44100"}}, range("ar", "-2147483648")},
      {{"-ar", "0", "-ac", "2.5"}, {{"ar", "44100"}, {"ac", "1"}}, range("ar", "0") + range("ac", "2.5")},
      {{"-g", "7x"}, {{"g", "12"}}, nan_("g", "7x")},
      {{"-g", "1e308"}, {{"g", "12"}}, range("g", "1e308")},
      {{"-v", "2abc"}, {{"verbose", "1"}}, nan_("v", "2abc")},
      {{"-qmin", "abc"}, {{"qmin", "2"}}, nan_("qmin", "abc")},
      {{"-qscale", "2q"}, {{"qscale", "0"}}, nan_("qscale", "2q")},
      {{"-s", "352x240", "-croptop", "8px"}, {{"crop_top", "0"}, {"height", "240"}}, nan_("croptop", "8px")},
      {{"-aspect", "16:9x"}, {{"aspect", "0"}}, nan_("aspect", "16:9x")},
      {{"-aspect", "wide"}, {{"aspect", "0"}}, nan_("aspect", "wide")},
      {{"-padcolor", "xyz"}, {{"pad_y", "16"}}, nan_("padcolor", "xyz")},
      {{"-pass", "1e308"}, {{"pass", "0"}}, range("pass", "1e308")},
      {{"-pass", "one"}, {{"pass", "0"}}, nan_("pass", "one")},
      {{"-bf", "2", "-bf", "2.5"}, {{"bf", "2"}}, range("bf", "2.5")},
      {{"-bf", "-1e30"}, {{"bf", "0"}}, range("bf", "-1e30")},
      {{"-bf", "many"}, {{"bf", "0"}}, nan_("bf", "many")},
      // Sound no encoder codes: above the top studio rate (PCM takes a
      // 352.8 kHz WAV), more channels than any layout has, a quality beyond
      // 32 bits.
      {{"-ar", "2147483647"}, {{"ar", "44100"}}, range("ar", "2147483647")},
      {{"-ar", "352800", "-ar", "768001"}, {{"ar", "352800"}}, range("ar", "768001")},
      {{"-ar", "1000", "-ac", "3"}, {{"ar", "1000"}, {"ac", "3"}}, ""},
      {{"-ac", "1000"}, {{"ac", "1"}}, range("ac", "1000")},
      {{"-ac", "25", "-ac", "24"}, {{"ac", "24"}}, range("ac", "25")},
      {{"-aq", "2147483647"}, {{"aq", "-99999"}}, range("aq", "2147483647")},
      {{"-aq", "-1"}, {{"aq", "-1"}}, ""},
      // Values the encoders refuse when they are set.
      {{"-lmin", "-1"}, {{"lmin", "236"}}, range("lmin", "-1")},
      {{"-lmax", "-1"}, {{"lmax", "3658"}}, range("lmax", "-1")},
      {{"-lmin", "-1e308"}, {{"lmin", "236"}}, range("lmin", "-1e308")},
      {{"-error", "-1"}, {{"error", "0"}}, range("error", "-1")},
      {{"-error", "-2147483648"}, {{"error", "0"}}, range("error", "-2147483648")},
      {{"-rc_init_cplx", "-1"}, {{"rc_init_cplx", "0"}}, range("rc_init_cplx", "-1")},
      // Options the parser stores itself.
      {{"-fs", "1e308"}, {{"fs", "0"}}, range("fs", "1e308")},
      {{"-vframes", "1e308"}, {{"vframes", "2147483647"}}, range("vframes", "1e308")},
      {{"-vframes", "10abc"}, {{"vframes", "2147483647"}}, nan_("vframes", "10abc")},
      {{"-muxdelay", "0.5s"}, {{"muxdelay", "0.7"}}, nan_("muxdelay", "0.5s")},
      // Whole numbers may be written as such in any form.
      {{"-vframes", "1e3", "-fs", " 20", "-muxdelay", "0.5", "-error", "3"},
       {{"vframes", "1000"}, {"fs", "20"}, {"muxdelay", "0.5"}, {"error", "3"}},
       ""},
  });
}

// Rate control overrides are start,end,q items separated by "/", each a
// whole number; any other text is refused whole.
TEST(ValueHandlers, RateControlOverridesMustParse) {
  // Builds the one message for every refused override. Its wording lists exactly the rules the
  // cases below check.
  auto refused = [](const std::string &text) {
    return "Invalid rate control override '" + text +
           "' for option '-rc_override': give start,end,q items separated by '/' (decimal digits, a minus sign "
           "only before q, no start after its end)\n";
  };
  // q takes any 32-bit value, so -2147483648 is kept and 2147483648 is refused, as is "-0"'s
  // opposite "--5". A start equal to its end ("5,5") is kept. A refusal keeps the previous text,
  // "1,2,3", or null when none was set.
  run_cases({
      {{"-rc_override", "0,100,2/101,200,-50"}, {{"rc_override", "0,100,2/101,200,-50"}}, ""},
      {{"-rc_override", "0,10,-2147483648"}, {{"rc_override", "0,10,-2147483648"}}, ""},
      {{"-rc_override", "abc"}, {{"rc_override", "(null)"}}, refused("abc")},
      {{"-rc_override", "1,2,3", "-rc_override", "1,2"}, {{"rc_override", "1,2,3"}}, refused("1,2")},
      {{"-rc_override", "1,2,3/"}, {{"rc_override", "(null)"}}, refused("1,2,3/")},
      {{"-rc_override", "1,2,3x"}, {{"rc_override", "(null)"}}, refused("1,2,3x")},
      {{"-rc_override", "1e3,2,3"}, {{"rc_override", "(null)"}}, refused("1e3,2,3")},
      {{"-rc_override", "1,2,2147483648"}, {{"rc_override", "(null)"}}, refused("1,2,2147483648")},
      {{"-rc_override", ""}, {{"rc_override", "(null)"}}, refused("")},
      // Only what the message describes: no blanks, no plus sign, no
      // negative frame, no end before its start.
      {{"-rc_override", "5,5,31/6,9,-0"}, {{"rc_override", "5,5,31/6,9,-0"}}, ""},
      {{"-rc_override", " 0,10,5"}, {{"rc_override", "(null)"}}, refused(" 0,10,5")},
      {{"-rc_override", "0, 10,5"}, {{"rc_override", "(null)"}}, refused("0, 10,5")},
      {{"-rc_override", "0,10,5 "}, {{"rc_override", "(null)"}}, refused("0,10,5 ")},
      {{"-rc_override", "+0,10,5"}, {{"rc_override", "(null)"}}, refused("+0,10,5")},
      {{"-rc_override", "0,10,+5"}, {{"rc_override", "(null)"}}, refused("0,10,+5")},
      {{"-rc_override", "-1,10,5"}, {{"rc_override", "(null)"}}, refused("-1,10,5")},
      {{"-rc_override", "0,10,--5"}, {{"rc_override", "(null)"}}, refused("0,10,--5")},
      {{"-rc_override", "0,10,-"}, {{"rc_override", "(null)"}}, refused("0,10,-")},
      {{"-rc_override", "20,10,5"}, {{"rc_override", "(null)"}}, refused("20,10,5")},
      {{"-rc_override", "0,10,5/20,10,5"}, {{"rc_override", "(null)"}}, refused("0,10,5/20,10,5")},
      {{"-rc_override", "0,10,5,6"}, {{"rc_override", "(null)"}}, refused("0,10,5,6")},
  });
}

TEST(ValueHandlers, StreamAndMetadataMaps) {
  // Builds 21 maps, "0:0" to "0:20", one more than the limit of 20.
  std::vector<std::string> many;
  for (int k = 0; k < 21; k++) {
    many.push_back("-map");
    many.push_back("0:" + std::to_string(k));
  }
  // Without a sync part, a map syncs to its own file and stream: "0:1" becomes 0:1:0:1. With only
  // a sync file, the sync stream is 0. '.' separates as well as ':'. After the 20th map the 21st
  // is refused, the count stays 20 and the last kept map is 0:19.
  run_cases({
      {{"-map", "0:1"}, {{"maps", "1"}, {"map0", "0:1:0:1"}}, ""},
      {{"-map", "0:1:0:0", "-map", "0.1"}, {{"maps", "2"}, {"map0", "0:1:0:0"}, {"map1", "0:1:0:1"}}, ""},
      {{"-map", "1:2:3"}, {{"map0", "1:2:3:0"}}, ""},
      {{"-map_meta_data", "1:0"}, {{"meta_maps", "1"}, {"meta0", "1:0"}}, ""},
      {many, {{"maps", "20"}, {"map19", "0:19:0:19"}}, "Too many stream maps (at most 20)\n"},
  });
}

TEST(ValueHandlers, TimesKeepTheOldValueOnBadText) {
  // "1:30" reads as minutes and seconds, 90 s. The timestamp is stored in whole seconds since the
  // Unix epoch: 946684800 for the date and 10 for the time. It is not in microseconds like the
  // durations.
  run_cases({
      {{"-t", "10"}, {{"t", "10000000"}}, ""},
      {{"-t", "1:30", "-ss", "1.5", "-itsoffset", "-2"},
       {{"t", "90000000"}, {"ss", "1500000"}, {"itsoffset", "-2000000"}},
       ""},
      {{"-t", "10", "-t", "ten"}, {{"t", "10000000"}}, "Invalid duration 'ten' for option '-t'\n"},
      // Only the input offset may be negative.
      {{"-ss", "-5"}, {{"ss", "0"}}, "Invalid duration '-5' for option '-ss'\n"},
      {{"-t", "-1"}, {{"t", "0"}}, "Invalid duration '-1' for option '-t'\n"},
      {{"-timestamp", "2000-01-01 00:00:10Z"}, {{"timestamp", "946684810"}}, ""},
      {{"-timestamp", "garbage"}, {{"timestamp", "0"}}, "Invalid date 'garbage' for option '-timestamp'\n"},
  });
}

// --- Codec names, matrices, pass ---------------------------------------------------

std::string matrix_text(int count, int value) {
  // Gives count comma-separated copies of value, with the last one raised by 1. For example, (3,
  // 16) gives "16,16,17".
  std::string t;
  for (int k = 0; k < count; k++) {
    if (k) t += ',';
    t += std::to_string(value + (k == count - 1 ? 1 : 0));
  }
  return t;
}

TEST(PresetHandlers, CodecNamesMatricesAndPass) {
  // m64 is a full matrix. m63 is one coefficient short, and the error names coefficient 63. m70
  // has 70 values of 8, and its expected "8..8" shows that only the first 64 are taken. zero
  // starts with a 0 coefficient, which is refused, and no matrix is kept.
  const std::string m63 = matrix_text(63, 16), m64 = matrix_text(64, 16), m70 = matrix_text(70, 8);
  const std::string zero = "0," + matrix_text(63, 16);
  // The copy flag set by "copy" stays 1 after a later codec name. Codec names match case by case.
  // An audio option refuses a video codec name. "dvdsub" resolves to the codec id named
  // dvd_subtitle.
  run_cases({
      {{"-vcodec", "copy", "-vcodec", "mpeg1video"},
       {{"vcopy", "1"}, {"vcodec", "mpeg1video"}, {"vencoder", "mpeg1video"}},
       ""},
      {{"-vcodec", "COPY"}, {{"vcopy", "0"}, {"vcodec", "none"}}, "Unknown codec 'COPY'\n"},
      // The encoder that was named is kept, not just its codec id.
      {{"-acodec", "mp2fixed"}, {{"acodec", "mp2"}, {"aencoder", "mp2fixed"}}, ""},
      {{"-acodec", "mpeg1video"}, {{"acodec", "none"}}, "Unknown codec 'mpeg1video'\n"},
      {{"-scodec", "dvdsub"}, {{"scodec", "dvd_subtitle"}}, ""},
      {{"-intra_matrix", m64}, {{"intra", "16..17"}}, ""},
      {{"-intra_matrix", m70}, {{"intra", "8..8"}}, ""},
      {{"-intra_matrix", m64, "-intra_matrix", m63},
       {{"intra", "16..17"}},
       "Syntax error in matrix \"" + m63 + "\" at coeff 63\n"},
      {{"-intra_matrix", zero},
       {{"intra", "(null)"}},
       "Coefficient 0 of matrix \"" + zero + "\" must be between 1 and 255\n"},
      {{"-pass", "2", "-pass", "3"}, {{"pass", "2"}}, "pass number can be only 1 or 2\n"},
  });
}

// --- Target presets ------------------------------------------------------------------

TEST(Targets, EachWordSetsItsWholeParameterSet) {
  // Every setting that a Video CD preset must leave for NTSC.
  const std::map<std::string, std::string> ntsc_vcd = {{"vcodec", "mpeg1video"},
                                                       {"acodec", "mp2"},
                                                       {"out_fmt", "vcd"},
                                                       {"width", "352"},
                                                       {"height", "240"},
                                                       {"rate", "30000/1001"},
                                                       {"g", "18"},
                                                       {"b", "1150000"},
                                                       {"maxrate", "1150000"},
                                                       {"minrate", "1150000"},
                                                       {"bufsize", "327680"},
                                                       {"ab", "224000"},
                                                       {"ar", "44100"},
                                                       {"ac", "2"},
                                                       {"packetsize", "2324"},
                                                       {"muxrate", "1411200"},
                                                       {"preload", "0.44"}};
  // PAL Video CD differs from NTSC only in height, rate and group size.
  std::map<std::string, std::string> pal_vcd = ntsc_vcd;
  pal_vcd["height"] = "288";
  pal_vcd["rate"] = "25/1";
  pal_vcd["g"] = "15";
  // "generic" is expected empty: the preset records no generic option of its own.
  const std::map<std::string, std::string> film_svcd = {{"vcodec", "mpeg2video"},
                                                        {"acodec", "mp2"},
                                                        {"out_fmt", "svcd"},
                                                        {"width", "480"},
                                                        {"height", "480"},
                                                        {"rate", "24000/1001"},
                                                        {"g", "18"},
                                                        {"b", "2040000"},
                                                        {"maxrate", "2516000"},
                                                        {"minrate", "0"},
                                                        {"bufsize", "1835008"},
                                                        {"ab", "224000"},
                                                        {"ar", "44100"},
                                                        {"packetsize", "2324"},
                                                        {"muxrate", "0"},
                                                        {"ac", "2"},
                                                        {"preload", "0.5"},
                                                        {"scan_offset", "1"},
                                                        {"generic", ""},
                                                        {"aspect", "1.33333"}};
  // For PAL DVD, "ac" keeps its start value 1, as the preset leaves the channel count as it was.
  const std::map<std::string, std::string> pal_dvd = {{"vcodec", "mpeg2video"},
                                                      {"acodec", "ac3"},
                                                      {"out_fmt", "dvd"},
                                                      {"width", "720"},
                                                      {"height", "576"},
                                                      {"rate", "25/1"},
                                                      {"g", "15"},
                                                      {"b", "6000000"},
                                                      {"maxrate", "9000000"},
                                                      {"minrate", "0"},
                                                      {"bufsize", "1835008"},
                                                      {"ab", "448000"},
                                                      {"ar", "48000"},
                                                      {"packetsize", "2048"},
                                                      {"muxrate", "10080000"},
                                                      {"ac", "1"},
                                                      {"aspect", "1.33333"},
                                                      {"scan_offset", "0"}};
  // The DV presets choose no codecs and leave "b" at its start value 200000. Only format, size,
  // pixel format, rate and sound are set.
  const std::map<std::string, std::string> ntsc_dv = {
      {"vcodec", "none"},     {"acodec", "none"},     {"out_fmt", "dv"}, {"width", "720"}, {"height", "480"},
      {"pix_fmt", "yuv411p"}, {"rate", "30000/1001"}, {"ar", "48000"},   {"ac", "2"},      {"g", "12"},
      {"b", "200000"}};
  // DV50 differs from NTSC DV in height, rate and pixel format, and the dvx preset differs from it
  // only in pixel format.
  std::map<std::string, std::string> pal_dv50 = ntsc_dv;
  pal_dv50["height"] = "576";
  pal_dv50["rate"] = "25/1";
  pal_dv50["pix_fmt"] = "yuv422p";
  std::map<std::string, std::string> pal_dvx = pal_dv50;
  pal_dvx["pix_fmt"] = "yuv420p";
  // Without a prefix, the start rate 25/1 selects PAL, and "-r 30000/1001" selects NTSC. "film-dv"
  // is written as NTSC DV with a message. An aspect given earlier is kept whole, even 2.35. A
  // 1280x720 picture is nearer 16:9, so Super Video CD takes 1.77778, while a Video CD leaves the
  // aspect at its start value 0.
  run_cases({
      {{"-target", "ntsc-vcd"}, ntsc_vcd, ""},
      {{"-target", "pal-vcd"}, pal_vcd, ""},
      // Without a prefix the frame-rate setting decides; 25/1 is PAL.
      {{"-target", "vcd"}, pal_vcd, "Assuming PAL for target.\n"},
      {{"-r", "30000/1001", "-target", "vcd"}, ntsc_vcd, "Assuming NTSC for target.\n"},
      {{"-target", "film-svcd"}, film_svcd, ""},
      {{"-target", "pal-dvd"}, pal_dvd, ""},
      {{"-target", "ntsc-dv"}, ntsc_dv, ""},
      {{"-target", "pal-dv50"}, pal_dv50, ""},
      {{"-target", "pal-dvx"}, pal_dvx, ""},
      {{"-target", "film-dv"}, ntsc_dv, "DV has no film rate: writing NTSC DV at 30000/1001\n"},
      // An aspect given before the preset stays; without one, Super Video
      // CD and DVD take 4:3 or 16:9, whichever is nearer the picture's,
      // and a Video CD keeps the picture's.
      {{"-aspect", "16:9", "-target", "ntsc-dvd"}, {{"aspect", "1.77778"}}, ""},
      {{"-aspect", "2.35", "-target", "pal-svcd"}, {{"aspect", "2.35"}}, ""},
      {{"-s", "1280x720", "-target", "pal-svcd"}, {{"aspect", "1.77778"}}, ""},
      {{"-s", "1280x720", "-target", "ntsc-vcd"}, {{"aspect", "0"}}, ""},
  });
}

TEST(Targets, UnknownWordsAndUndeterminedNormsChangeNothing) {
  // "pal-cd" names only the part after the prefix and sets nothing. Rate 15 is neither norm, so
  // nothing is set and a three-line hint follows.
  run_cases({
      {{"-target", "pal-cd"}, {{"out_fmt", "(null)"}, {"vcodec", "none"}, {"b", "200000"}}, "Unknown target: cd\n"},
      {{"-r", "15", "-target", "vcd"},
       {{"out_fmt", "(null)"}, {"width", "0"}, {"rate", "15/1"}},
       "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
       "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
       "or set a framerate with \"-r xxx\".\n"},
      // With logging off the guess is silent.
      {{"-v", "0", "-target", "vcd"}, {{"height", "288"}}, ""},
  });
}

TEST(Targets, NormGuessedFromTheInputsVideoStream) {
  // ZANTOR_FIXTURES locates the test media. The assertion stops the test if the file is absent,
  // instead of letting the later checks fail for another reason.
  std::filesystem::path ntsc = std::filesystem::path(ZANTOR_FIXTURES) / "ntsc.flv";
  ASSERT_TRUE(std::filesystem::exists(ntsc));
  // The input sets the frame-rate setting; a frame rate that decides
  // nothing afterwards makes the preset look at the input's video stream.
  Outcome o = parse({"-v", "-1", "-i", ntsc.string(), "-r", "15", "-target", "vcd"});
  // Only the norm-dependent keys are checked, and the message text is not.
  EXPECT_EQ(o.settings["height"], "240");
  EXPECT_EQ(o.settings["rate"], "30000/1001");
}

// A target's format is the output's after it: an input opened between
// them is not read with the target's codecs or format, and does not replace
// the target's picture and sound. Once the output is made, its format and
// codec choices end with it and every other setting stays. ntsc.flv:
// 320x240 at 30000/1001, stereo sound at 44100 Hz.
TEST(Targets, BelongToTheOutputAfterThem) {
  // The fixture's path as a string, for use as a command-line word.
  const std::string ntsc = (std::filesystem::path(ZANTOR_FIXTURES) / "ntsc.flv").string();
  // in_fmt stays null, so the input was not opened with the target's format. ab_target records the
  // target word while the audio rate is still the preset's.
  const std::map<std::string, std::string> ntsc_vcd = {
      {"vcodec", "mpeg1video"}, {"acodec", "mp2"}, {"out_fmt", "vcd"},
      {"in_fmt", "(null)"},     {"width", "352"},  {"height", "240"},
      {"rate", "30000/1001"},   {"ab", "224000"},  {"ab_target", "ntsc-vcd"},
      {"ar", "44100"},          {"ac", "2"}};
  // After the output name "o.mpg", the codecs and the output format are reset to none or null.
  // Every other setting the preset made stays.
  const std::map<std::string, std::string> after_output = {{"vcodec", "none"},
                                                           {"acodec", "none"},
                                                           {"out_fmt", "(null)"},
                                                           {"width", "352"},
                                                           {"height", "240"},
                                                           {"rate", "30000/1001"},
                                                           {"ab", "224000"},
                                                           {"ar", "44100"},
                                                           {"ac", "2"},
                                                           {"g", "18"},
                                                           {"b", "1150000"},
                                                           {"maxrate", "1150000"},
                                                           {"minrate", "1150000"},
                                                           {"bufsize", "327680"},
                                                           {"packetsize", "2324"},
                                                           {"muxrate", "1411200"},
                                                           {"preload", "0.44"}};
  // "pal-dv" with an FLV input: the input still opens, and its 320x240 picture gives aspect 4:3.
  // An explicit "-ab" after the target clears ab_target. Options placed after the target and
  // before the output name override the preset's values, such as the size 160x120.
  run_cases({
      {{"-v", "-1", "-target", "ntsc-vcd", "-i", ntsc}, ntsc_vcd, ""},
      // The norm is guessed from the input opened after the target, and
      // only the one used is named.
      {{"-v", "-1", "-target", "vcd", "-i", ntsc},
       {{"width", "352"}, {"height", "240"}, {"rate", "30000/1001"}, {"g", "18"}, {"ab_target", "vcd"}},
       "Assuming NTSC for target.\n"},
      // DV is also a demuxer's name: the FLV input is not read as DV (it
      // opens, and its picture's aspect is taken).
      {{"-v", "-1", "-target", "pal-dv", "-i", ntsc},
       {{"aspect", "1.33333"}, {"out_fmt", "dv"}, {"height", "576"}},
       ""},
      {{"-v", "-1", "-target", "ntsc-vcd", "-ab", "128", "-i", ntsc},
       {{"ab", "128000"}, {"ab_target", "(null)"}, {"width", "352"}},
       ""},
      {{"-v", "-1", "-i", ntsc, "-target", "ntsc-vcd", "o.mpg"}, after_output, ""},
      {{"-v", "-1", "-i", ntsc, "-target", "ntsc-vcd", "-ab", "128", "-s", "160x120", "o.mpg"},
       {{"ab", "128000"}, {"width", "160"}, {"height", "120"}, {"vcodec", "none"}, {"ar", "44100"}},
       ""},
  });
}

}  // namespace

namespace {

TEST(Formats, ListingHasItsSectionsInOrderWithMergedMarks) {
  // The listing is printed in a child, so its output can be searched as text.
  Captured c = run_captured([] {
    show_formats(nullptr);
    return 0;
  });
  const std::string &out = c.out;
  // Each search starts where the previous section was found, so the sections must appear in this
  // order.
  const char *sections[] = {"File formats:\n",
                            "\nImage formats (filename extensions, if any, follow):\n",
                            "\nCodecs:\n",
                            "\nSupported file protocols:\n",
                            "Frame size, frame rate abbreviations:\n ntsc pal qntsc qpal sntsc spal "
                            "film ntsc-film sqcif qcif cif 4cif\n",
                            "Motion estimation methods:\n zero(fastest) full(slowest) log phods "
                            "epzs(default) x1 hex umh iter\n\n",
                            "Note, the names of encoders and decoders dont always match"};
  size_t at = 0;
  for (const char *s : sections) {
    size_t found = out.find(s, at);
    ASSERT_NE(found, std::string::npos) << s;
    at = found;
  }
  // A format both read and written, one only written; codecs merge the
  // marks of their encoder and decoder.
  EXPECT_NE(out.find("\n DE mp3             MP3 (MPEG audio layer 3)\n"), std::string::npos);
  EXPECT_NE(out.find("\n  E vcd "), std::string::npos);
  EXPECT_NE(out.find("\n DEV"), std::string::npos);
  // The line holding mpeg1video starts at the newline before its name; its first four characters
  // must be the merged marks " DEV".
  size_t mpeg1 = out.find(" mpeg1video\n");
  ASSERT_NE(mpeg1, std::string::npos);
  EXPECT_EQ(out.substr(out.rfind('\n', mpeg1) + 1, 4), " DEV");
  // Only the protocols the program opens files with.
  const std::string protocols = "\nSupported file protocols:\n file: pipe:\n";
  // The section loop above has already asserted that this heading exists, so the position is a
  // valid offset for compare.
  size_t at_protocols = out.find("\nSupported file protocols:\n");
  // On a mismatch, the first 80 characters of the section are shown.
  EXPECT_EQ(out.compare(at_protocols, protocols.size(), protocols), 0) << out.substr(at_protocols, 80);
  // Names in ascending byte order.
  size_t a = out.find("\n DE avi "), m = out.find("\n D  matroska,webm "), w = out.find("\n DE wav ");
  EXPECT_TRUE(a < m && m < w) << a << " " << m << " " << w;
}

}  // namespace

namespace {

// Every option that takes an argument, given arguments no user should type,
// reports or stores and lets the parse go on: no crash, no undefined
// behaviour, no exit.
TEST(ValueHandlers, EveryOptionSurvivesOddArguments) {
  // Empty text, a negative value, an integer beyond 64 bits, not-a-number, a value beyond double
  // range, a colon list and bytes outside ASCII.
  const char *odd[] = {"", "-1", "99999999999999999999", "nan", "1e400", "x:y:z", "\xff\xfe"};
  for (const char *arg : odd) {
    SCOPED_TRACE(std::string("argument [") + arg + "]");
    // One child per argument runs every option in turn, so settings changed by one option are
    // still in place for the next.
    Captured c = run_captured([&] {
      if (!default_codec_context) default_codec_context = avcodec_alloc_context3(nullptr);
      // The table ends with an entry whose name is null.
      for (const OptionEntry *po = option_table; po->name; po++) {
        // Inputs are opened by their own module; "default" has no record of
        // its own name in the library.
        if (!(po->flags & OPTION_HAS_ARGUMENT) || !strcmp(po->name, "i") || !strcmp(po->name, "grab") ||
            !strcmp(po->name, "default"))
          continue;
        // Each name is flushed before its parse, so if the child stops, standard output ends with
        // the option it was parsing.
        printf("%s\n", po->name);
        fflush(stdout);
        std::string word = std::string("-") + po->name;
        // Each option is parsed as its own command line with the odd argument.
        Args a({"zantor", word, arg});
        parse_command_line(a.argc(), a.argv(), option_table);
      }
      printf("all done\n");
      return 0;
    });
    // A crash or an exit from a handler shows as a nonzero status and a missing "all done".
    EXPECT_EQ(c.status, 0);
    // The failure message shows the last name printed before the child stopped, followed by
    // standard error.
    EXPECT_NE(c.out.find("all done\n"), std::string::npos)
        << "stopped after: " << c.out.substr(c.out.rfind('\n', c.out.size() - 2) + 1) << c.err;
  }
}

}  // namespace
