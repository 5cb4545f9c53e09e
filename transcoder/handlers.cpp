// The option handlers that convert one argument and store one or a few
// settings. A value that fails its check is reported (standard error and the
// failure hook) and not kept: the setting keeps the value it had.
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/eval.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The argument read whole as a real number (infinities and NaN included:
// the caller's range check refuses them with its own message), narrowed to
// a float; out-of-range values become infinities.
bool to_float(const char *arg, const char *option, float *out) {
  double v = 0;
  if (read_real_text(arg, &v) != NumberText::number) {
    refuse_not_a_number(option, arg);
    return false;
  }
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) v = v > 0 ? INFINITY : -INFINITY;
  *out = static_cast<float>(v);
  return true;
}

// A rate in kbit/s (or a size in kByte) scaled to the setting's unit;
// "64k" reads as 64, as users write rates. A negative rate, or a result
// beyond the setting's 32-bit range, is refused.
void set_scaled(int *dst, const char *arg, int factor, const char *option) {
  int v = 0;
  if (read_integer_option(option, arg, 0, INT_MAX / factor, &v, 10, nullptr, 'k')) *dst = v * factor;
}

// Quantiser to lagrange: the argument times 118, truncated toward zero.
// A number whose lagrange value fits no 32-bit integer is out of range.
NumberText to_lagrange(const char *arg, int *out) {
  double v = 0;
  if (read_real_text(arg, &v) != NumberText::number) return NumberText::not_a_number;
  v *= FF_QP2LAMBDA;
  if (!(v > INT_MIN - 1.0 && v < INT_MAX + 1.0)) return NumberText::out_of_range;
  *out = static_cast<int>(v);
  return NumberText::number;
}

// Crop band: even, not negative, strictly inside the current frame
// dimension, which shrinks by the band at once.
void set_crop(int *band, int *dimension, const char *arg, const char *option, const char *negative_msg,
              const char *odd_msg, const char *range_msg) {
  int v;
  if (!read_integer_option(option, arg, INT_MIN, INT_MAX, &v)) return;
  if (v < 0) {
    refuse_option_value(negative_msg, "%s", negative_msg);
    return;
  }
  if (v % 2 != 0) {
    refuse_option_value(odd_msg, "%s", odd_msg);
    return;
  }
  if (v >= *dimension) {
    refuse_option_value(range_msg, "%s", range_msg);
    return;
  }
  *band = v;
  *dimension -= v;
}

void set_pad(int *band, const char *arg, const char *option, const char *negative_msg, const char *odd_msg) {
  int v;
  if (!read_integer_option(option, arg, INT_MIN, INT_MAX, &v)) return;
  if (v < 0) {
    refuse_option_value(negative_msg, "%s", negative_msg);
    return;
  }
  if (v % 2 != 0) {
    refuse_option_value(odd_msg, "%s", odd_msg);
    return;
  }
  *band = v;
}

// Codec tag: a number when the whole text is one, else the first four bytes
// with the first in the lowest byte (bytes past the end count as 0).
int parse_tag(const char *arg) {
  char *end = nullptr;
  long v = strtol(arg, &end, 0);
  if (*end == '\0') return static_cast<int>(v);
  unsigned char c[4] = {0, 0, 0, 0};
  for (int i = 0; i < 4 && arg[i]; i++) c[i] = static_cast<unsigned char>(arg[i]);
  return static_cast<int>(MKTAG(c[0], c[1], c[2], c[3]));
}

// A duration in microseconds; a text that is none (or a negative one where
// only a length makes sense) keeps the old value.
void set_time(int64_t *dst, const char *arg, const char *option, bool negative_allowed = false) {
  int64_t t = 0;
  if (av_parse_time(&t, arg, 1) < 0 || (t < 0 && !negative_allowed)) {
    refuse_option_value("Invalid duration", "Invalid duration '%s' for option '-%s'\n", arg, option);
    return;
  }
  *dst = t;
}

}  // namespace

// --- Formats and logging -----------------------------------------------------

void opt_format(const char *arg) {
  const char *name = arg;
  if (!strcmp(name, "pgmyuv")) {
    pgmyuv_compatibility = 1;
    name = "image2";
  }
  const AVInputFormat *in = av_find_input_format(name);
  const AVOutputFormat *out = av_guess_format(name, nullptr, nullptr);
  if (!in && !out) {
    refuse_option_value("Unknown input or output format", "Unknown input or output format: %s\n", name);
    return;
  }
  forced_input_format = in;
  forced_output_format = out;
}

void opt_image_format(const char *arg) {
  // The libraries have no image format list any more: no name is known.
  refuse_option_value("Unknown image format", "Unknown image format: '%s'\n", arg);
}

void opt_verbose(const char *arg) {
  int v;
  if (!read_integer_option("v", arg, INT_MIN, INT_MAX, &v)) return;
  verbose = v;
  av_log_set_level(log_level_from_verbose(verbose));
}

// --- Stream maps -------------------------------------------------------------

void opt_map(const char *arg) {
  if (nb_stream_maps >= MAX_STREAM_MAPS) {
    refuse_option_value("Too many stream maps", "Too many stream maps (at most %d)\n", MAX_STREAM_MAPS);
    return;
  }
  StreamMap *m = &stream_maps[nb_stream_maps++];
  char *p = nullptr;
  m->file = static_cast<int>(strtol(arg, &p, 0));
  if (*p) p++;
  m->stream = static_cast<int>(strtol(p, &p, 0));
  if (*p) {
    p++;
    m->sync_file = static_cast<int>(strtol(p, &p, 0));
    if (*p) p++;
    m->sync_stream = static_cast<int>(strtol(p, &p, 0));
  } else {
    m->sync_file = m->file;
    m->sync_stream = m->stream;
  }
}

void opt_map_meta_data(const char *arg) {
  if (nb_meta_data_maps >= MAX_STREAM_MAPS) {
    refuse_option_value("Too many meta data maps", "Too many meta data maps (at most %d)\n", MAX_STREAM_MAPS);
    return;
  }
  MetaDataMap *m = &meta_data_maps[nb_meta_data_maps++];
  char *p = nullptr;
  m->out_file = static_cast<int>(strtol(arg, &p, 0));
  if (*p) p++;
  m->in_file = static_cast<int>(strtol(p, &p, 0));
}

// --- Times -------------------------------------------------------------------

void opt_recording_time(const char *arg) { set_time(&recording_time, arg, "t"); }
void opt_start_time(const char *arg) { set_time(&start_time, arg, "ss"); }
void opt_input_ts_offset(const char *arg) { set_time(&input_ts_offset, arg, "itsoffset", true); }
void opt_recording_timestamp(const char *arg) {
  int64_t t = 0;
  if (av_parse_time(&t, arg, 0) < 0) {
    refuse_option_value("Invalid date", "Invalid date '%s' for option '-timestamp'\n", arg);
    return;
  }
  recording_timestamp = t / 1000000;
}

// --- Rates and sizes ----------------------------------------------------------

void opt_video_bitrate(const char *arg) { set_scaled(&video_bit_rate, arg, 1000, "b"); }
void opt_video_bitrate_tolerance(const char *arg) { set_scaled(&video_bit_rate_tolerance, arg, 1000, "bt"); }
void opt_video_bitrate_max(const char *arg) { set_scaled(&video_rc_max_rate, arg, 1000, "maxrate"); }
void opt_video_bitrate_min(const char *arg) { set_scaled(&video_rc_min_rate, arg, 1000, "minrate"); }
void opt_video_buffer_size(const char *arg) { set_scaled(&video_rc_buffer_size, arg, 8192, "bufsize"); }
void opt_audio_bitrate(const char *arg) {
  set_scaled(&audio_bit_rate, arg, 1000, "ab");
  audio_bit_rate_target = nullptr;
}

void opt_frame_size(const char *arg) {
  int w = 0, h = 0;
  if (av_parse_video_size(&w, &h, arg) < 0) {
    refuse_option_value("Incorrect frame size", "Incorrect frame size\n");
    return;
  }
  if (w % 2 != 0 || h % 2 != 0) {
    refuse_option_value("Frame size must be a multiple of 2", "Frame size must be a multiple of 2\n");
    return;
  }
  frame_width = w;
  frame_height = h;
}

// The fastest frame rate a run takes: 1001000 a second, the most that the
// libraries' rate reader gives (it takes a faster one as that, without a
// word, and the encoders' rate line would then name a rate nobody asked
// for). A rate beyond it is a mistake: 2147483647 would repeat each
// picture millions of times.
constexpr int MAX_FRAME_RATE = 1001000;

void opt_frame_rate(const char *arg) {
  AVRational q;
  if (av_parse_video_rate(&q, arg) < 0) {
    refuse_option_value("Incorrect frame rate", "Incorrect frame rate\n");
    return;
  }
  // Read once more without the reader's ceiling, to tell a rate beyond it.
  AVRational asked;
  if (av_parse_ratio(&asked, arg, INT_MAX, AV_LOG_MAX_OFFSET, nullptr) >= 0 && asked.den > 0 &&
      av_cmp_q(asked, AVRational{MAX_FRAME_RATE, 1}) > 0) {
    refuse_option_value(OUT_OF_RANGE_HOOK,
                        "Frame rate %s of option '-r' is above %d, the fastest the media libraries read\n", arg,
                        MAX_FRAME_RATE);
    return;
  }
  frame_rate = q.num;
  frame_rate_base = q.den;
}

void opt_aspect_ratio(const char *arg) {
  double ratio = 0;
  const char *colon = strchr(arg, ':');
  if (colon) {
    // Both sides whole numbers: "16:9".
    std::string left(arg, colon);
    long long w = 0, h = 0;
    if (read_integer_text(left.c_str(), 10, &w) == NumberText::not_a_number ||
        read_integer_text(colon + 1, 10, &h) == NumberText::not_a_number) {
      refuse_not_a_number("aspect", arg);
      return;
    }
    if (w > 0 && h > 0) ratio = static_cast<double>(w) / static_cast<double>(h);
  } else if (read_real_text(arg, &ratio) != NumberText::number) {
    refuse_not_a_number("aspect", arg);
    return;
  }
  // A picture is never 0 or less wide (as "-4:3" is refused, so are "-1"
  // and a ratio too small to keep); infinite or undefined ratios give the
  // encoder an invalid aspect.
  if (!std::isfinite(ratio) || ratio > FLT_MAX || !(static_cast<float>(ratio) > 0)) {
    refuse_option_value("Incorrect aspect ratio specification.", "Incorrect aspect ratio specification.\n");
    return;
  }
  frame_aspect_ratio = static_cast<float>(ratio);
  aspect_option_value = frame_aspect_ratio;
}

void opt_frame_pix_fmt(const char *arg) {
  AVPixelFormat f = av_get_pix_fmt(arg);
  if (f == AV_PIX_FMT_NONE) {
    refuse_option_value("Unknown pixel format", "Unknown pixel format: %s\n", arg);
    return;
  }
  // A hardware format (cuda, vaapi, ...) names pictures held by a device,
  // not pixels in memory: no picture of the program's is ever in one.
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(f);
  if (desc && (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) {
    refuse_option_value("Hardware pixel format",
                        "Pixel format %s is a hardware format, of pictures held by a device: "
                        "no picture can be converted to or read in it\n",
                        arg);
    return;
  }
  frame_pix_fmt = f;
  pix_fmt_option_value = f;
}

void opt_frame_crop_top(const char *arg) {
  set_crop(&crop_top, &frame_height, arg, "croptop", "Incorrect top crop size\n",
           "Top crop size must be a multiple of 2\n", VERTICAL_CROP_MSG);
}
void opt_frame_crop_bottom(const char *arg) {
  set_crop(&crop_bottom, &frame_height, arg, "cropbottom", "Incorrect bottom crop size\n",
           "Bottom crop size must be a multiple of 2\n", VERTICAL_CROP_MSG);
}
void opt_frame_crop_left(const char *arg) {
  set_crop(&crop_left, &frame_width, arg, "cropleft", "Incorrect left crop size\n",
           "Left crop size must be a multiple of 2\n", HORIZONTAL_CROP_MSG);
}
void opt_frame_crop_right(const char *arg) {
  set_crop(&crop_right, &frame_width, arg, "cropright", "Incorrect right crop size\n",
           "Right crop size must be a multiple of 2\n", HORIZONTAL_CROP_MSG);
}

void opt_frame_pad_top(const char *arg) {
  set_pad(&pad_top, arg, "padtop", "Incorrect top pad size\n", "Top pad size must be a multiple of 2\n");
}
void opt_frame_pad_bottom(const char *arg) {
  set_pad(&pad_bottom, arg, "padbottom", "Incorrect bottom pad size\n", "Bottom pad size must be a multiple of 2\n");
}
void opt_frame_pad_left(const char *arg) {
  set_pad(&pad_left, arg, "padleft", "Incorrect left pad size\n", "Left pad size must be a multiple of 2\n");
}
void opt_frame_pad_right(const char *arg) {
  set_pad(&pad_right, arg, "padright", "Incorrect right pad size\n", "Right pad size must be a multiple of 2\n");
}

void opt_pad_color(const char *arg) {
  // Values beyond FFFFFF would put the colour outside the 8-bit planes.
  int c = 0;
  if (!read_integer_option("padcolor", arg, 0, 0xFFFFFF, &c, 16, "Pad color must be between 000000 and FFFFFF\n"))
    return;
  int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
  pad_colour_y = (306 * r + 601 * g + 117 * b + 512) >> 10;
  pad_colour_u = ((512 * b - 173 * r - 339 * g + 511) >> 10) + 128;
  pad_colour_v = ((512 * r - 429 * g - 83 * b + 511) >> 10) + 128;
}

// --- Quantisers ----------------------------------------------------------------

void opt_qscale(const char *arg) {
  float q;
  if (!to_float(arg, "qscale", &q)) return;
  if (!(q > 0.0f && q <= 255.0f)) {
    refuse_option_value("qscale must be > 0.0 and <= 255", "qscale must be > 0.0 and <= 255\n");
    return;
  }
  video_qscale = q;
}

void opt_qsquish(const char *arg) {
  float q;
  if (!to_float(arg, "qsquish", &q)) return;
  if (!(q >= 0.0f && q <= 99.0f)) {
    refuse_option_value("qsquish must be >= 0.0 and <= 99.0", "qsquish must be >= 0.0 and <= 99.0\n");
    return;
  }
  video_qsquish = q;
}

// Stores an integer setting when it lies in lo..hi; otherwise reports the
// range under the option's name and keeps the old value.
static void set_int_in_range(const char *arg, const char *name, int lo, int hi, int *setting) {
  char range[128];
  snprintf(range, sizeof range, "%s must be >= %d and <= %d\n", name, lo, hi);
  read_integer_option(name, arg, lo, hi, setting, 10, range);
}

void opt_qmin(const char *arg) { set_int_in_range(arg, "qmin", 1, 51, &video_qmin); }
void opt_qmax(const char *arg) { set_int_in_range(arg, "qmax", 1, 51, &video_qmax); }
void opt_qdiff(const char *arg) { set_int_in_range(arg, "qdiff", 1, 31, &video_qdiff); }

// Stores a lagrange setting given in quantiser units, or refuses the value
// and keeps the old one. The encoders take no negative lagrange limit.
static void set_lagrange(const char *arg, const char *option, int *setting, int lo = 0, int hi = INT_MAX,
                         const char *range_message = nullptr) {
  int l = 0;
  NumberText t = to_lagrange(arg, &l);
  if (accept_number(option, arg, t, l >= lo && l <= hi, range_message)) *setting = l;
}

void opt_lmin(const char *arg) { set_lagrange(arg, "lmin", &video_lmin); }
void opt_lmax(const char *arg) { set_lagrange(arg, "lmax", &video_lmax); }

constexpr int LAMBDA_MAX = 32767;

// The macroblock lagrange limits: also capped at LAMBDA_MAX, and their
// message names the allowed range in quantiser units.
static void set_mb_lagrange(const char *arg, const char *name, int *setting) {
  char range[128];
  snprintf(range, sizeof range, "%s must be >= 1 and <= %d\n", name, LAMBDA_MAX / FF_QP2LAMBDA);
  set_lagrange(arg, name, setting, 1, LAMBDA_MAX, range);
}

void opt_mb_lmin(const char *arg) { set_mb_lagrange(arg, "mblmin", &video_mb_lmin); }
void opt_mb_lmax(const char *arg) { set_mb_lagrange(arg, "mblmax", &video_mb_lmax); }

// The largest number of consecutive B frames the encoders take.
constexpr int MAX_B_FRAMES = 16;

void opt_b_frames(const char *arg) {
  int n = 0;
  if (!read_integer_option("bf", arg, INT_MIN, INT_MAX, &n)) return;
  if (n > MAX_B_FRAMES) {
    refuse_option_value("Too many B frames", "\nCannot have more than %d B frames, increase FF_MAX_B_FRAMES.\n",
                        MAX_B_FRAMES);
    return;
  }
  if (n < 1) {
    refuse_option_value("Number of B frames must be higher than 0", "\nNumber of B frames must be higher than 0\n");
    return;
  }
  b_frames = n;
}

// Stores a finite float setting in lo..hi; NaN and infinities are refused.
static void set_finite(const char *arg, const char *option, float *setting, double lo = -FLT_MAX, double hi = FLT_MAX) {
  double v = 0;
  if (read_real_option(option, arg, lo, hi, &v)) *setting = static_cast<float>(v);
}

// Stores a float setting when it lies in lo..hi; otherwise reports the
// range under the option's name and keeps the old value.
static void set_float_in_range(const char *arg, const char *name, float lo, float hi, float *setting) {
  float v;
  if (!to_float(arg, name, &v)) return;
  if (!(v >= lo && v <= hi)) {
    refuse_option_value(OUT_OF_RANGE_HOOK, "%s must be >= %.1f and <= %.1f\n", name, lo, hi);
    return;
  }
  *setting = v;
}

// The rate control blurs the quantiser by qblur (the weight of the past
// kept at each picture) and compresses it by qcomp (the exponent of the
// default equation): beyond 0..1 the quantiser leaves the positive finite
// numbers that the encoders assert.
void opt_qblur(const char *arg) { set_float_in_range(arg, "qblur", 0.0f, 1.0f, &video_qblur); }
void opt_qcomp(const char *arg) { set_float_in_range(arg, "qcomp", 0.0f, 1.0f, &video_qcomp); }
// The rate control takes the logarithm of the initial complexity: a
// negative one makes its equation fail on every picture.
void opt_rc_initial_cplx(const char *arg) { set_finite(arg, "rc_init_cplx", &video_rc_initial_cplx, 0.0); }
void opt_b_qfactor(const char *arg) { set_finite(arg, "b_qfactor", &video_b_qfactor); }
void opt_i_qfactor(const char *arg) { set_finite(arg, "i_qfactor", &video_i_qfactor); }
void opt_b_qoffset(const char *arg) { set_finite(arg, "b_qoffset", &video_b_qoffset); }
void opt_i_qoffset(const char *arg) { set_finite(arg, "i_qoffset", &video_i_qoffset); }

// --- Plain integers --------------------------------------------------------------

// Each whole number in the range its setting has a meaning for: sizes,
// counts and the motion thresholds are not negative (the encoders refuse a
// negative error rate when it is set).
void opt_gop_size(const char *arg) { read_integer_option("g", arg, 0, INT_MAX, &gop_size); }
void opt_pre_me(const char *arg) { read_integer_option("preme", arg, INT_MIN, INT_MAX, &pre_me); }
void opt_workaround_bugs(const char *arg) { read_integer_option("bug", arg, INT_MIN, INT_MAX, &workaround_bugs); }
void opt_me_threshold(const char *arg) { read_integer_option("me_threshold", arg, 0, INT_MAX, &me_threshold); }
void opt_mb_threshold(const char *arg) { read_integer_option("mb_threshold", arg, 0, INT_MAX, &mb_threshold); }
void opt_ibias(const char *arg) { read_integer_option("ibias", arg, INT_MIN, INT_MAX, &video_intra_quant_bias); }
void opt_pbias(const char *arg) { read_integer_option("pbias", arg, INT_MIN, INT_MAX, &video_inter_quant_bias); }
void opt_packet_size(const char *arg) { read_integer_option("ps", arg, 0, INT_MAX, &packet_size); }
void opt_error_rate(const char *arg) { read_integer_option("error", arg, 0, INT_MAX, &error_rate); }
void opt_strict(const char *arg) { read_integer_option("strict", arg, INT_MIN, INT_MAX, &strict); }
// 1 top field first, 0 bottom, -1 automatic.
void opt_top_field_first(const char *arg) { read_integer_option("top", arg, -1, 1, &top_field_first); }
void opt_sc_threshold(const char *arg) { read_integer_option("sc_threshold", arg, INT_MIN, INT_MAX, &sc_threshold); }
// 0 means the encoder's own limit; a negative range makes its search
// window inside out.
void opt_me_range(const char *arg) { set_int_in_range(arg, "me_range", 0, INT_MAX, &me_range); }
// More threads than this only cost memory and time: the codecs do not
// split their work further.
constexpr int MAX_THREADS = 16;

void opt_thread_count(const char *arg) { set_int_in_range(arg, "threads", 1, MAX_THREADS, &thread_count); }

// The highest sample rate a run takes: 768 kHz, the top rate of studio
// converters. The encoders that name their rates stop at 192 kHz, but PCM
// takes any rate (FLAC up to 655340 Hz), so a 352.8 kHz WAV is real; a rate
// beyond this is a mistake (2147483647 would resample a second of sound
// into gigabytes).
constexpr int MAX_SAMPLE_RATE = 768000;

// The most channels that a channel layout of the libraries has.
static int most_layout_channels() {
  int most = 0;
  void *it = nullptr;
  while (const AVChannelLayout *layout = av_channel_layout_standard(&it)) most = std::max(most, layout->nb_channels);
  return most;
}

// No sound has 0 samples a second or 0 channels: those would pick some
// rate or layout the user did not ask for. A rate or a channel count that
// no encoder or layout has is refused here; one that only the chosen
// encoder cannot code is replaced by the nearest one it can, with a word
// (output set-up).
void opt_audio_rate(const char *arg) { read_integer_option("ar", arg, 1, MAX_SAMPLE_RATE, &audio_sample_rate); }
void opt_audio_channels(const char *arg) { read_integer_option("ac", arg, 1, most_layout_channels(), &audio_channels); }
void opt_video_channel(const char *arg) { read_integer_option("vc", arg, INT_MIN, INT_MAX, &video_channel, 0); }

// --- Texts ------------------------------------------------------------------------

// The names the encoders' rate control gives an rc_eq expression, with a
// sample value each (a mid-size P picture at the default settings).
static const char *const rc_eq_names[] = {"PI",     "E",        "iTex",     "pTex",     "tex",      "mv",     "fCode",
                                          "iCount", "mcVar",    "var",      "isI",      "isP",      "isB",    "avgQP",
                                          "qComp",  "avgIITex", "avgPITex", "avgPPTex", "avgBPTex", "avgTex", nullptr};
static const double rc_eq_samples[] = {M_PI, M_E, 2000, 8000, 10000, 1500, 2,   0.1,  3000, 4000,
                                       0,    1,   0,    8,    0.5,   2e5,  2e5, 8000, 4000, 2e4};
static double rc_eq_bits2qp(void *, double bits) { return bits > 0 ? 1e5 / bits : 31; }
static double rc_eq_qp2bits(void *, double qp) { return qp > 0 ? 1e5 / qp : 1e5; }
static const char *const rc_eq_func_names[] = {"bits2qp", "qp2bits", nullptr};
static double (*const rc_eq_funcs[])(void *, double) = {rc_eq_bits2qp, rc_eq_qp2bits, nullptr};

int rc_eq_sample_value(const char *text, double *value) {
  AVExpr *e = nullptr;
  int ret = av_expr_parse(&e, text, rc_eq_names, rc_eq_func_names, rc_eq_funcs, nullptr, nullptr, 0, nullptr);
  if (ret < 0) return ret;
  *value = av_expr_eval(e, rc_eq_samples, nullptr);
  av_expr_free(e);
  return 0;
}

// The encoder evaluates the equation for every picture and asserts that
// the quantiser it gives is a positive number: one that does not parse, or
// that gives no finite positive number on sample values, is refused.
void opt_video_rc_eq(const char *arg) {
  double v = 0;
  if (rc_eq_sample_value(arg, &v) < 0) {
    refuse_option_value("Invalid rate control equation", "Invalid rate control equation '%s'\n", arg);
    return;
  }
  if (!(std::isfinite(v) && v > 0)) {
    refuse_option_value("Invalid rate control equation",
                        "Rate control equation '%s' gives %g, not a finite positive number\n", arg, v);
    return;
  }
  settings_set_text(&video_rc_eq, arg);
}
// Rate control overrides: any text that read_rc_override does not read is
// refused here, so that the set-up never meets one it cannot read. The
// quantisers are checked there, against the chosen encoder's range.
void opt_video_rc_override_string(const char *arg) {
  std::vector<RcOverrideItem> items;
  if (!read_rc_override(arg, &items)) {
    refuse_option_value("Invalid rate control override",
                        "Invalid rate control override '%s' for option '-rc_override': "
                        "give start,end,q items separated by '/' (decimal digits, a minus sign only before q, "
                        "no start after its end)\n",
                        arg);
    return;
  }
  settings_set_text(&video_rc_override, arg);
}
void opt_video_device(const char *arg) { settings_set_text(&video_device, arg); }
void opt_grab_device(const char *arg) { settings_set_text(&grab_device, arg); }
void opt_video_standard(const char *arg) { settings_set_text(&video_standard, arg); }
void opt_audio_device(const char *arg) { settings_set_text(&audio_device, arg); }

// --- Names and tags -----------------------------------------------------------------

static const char *const motion_methods[] = {"zero", "full", "log", "phods", "epzs", "x1", "hex", "umh", "iter"};

void opt_motion_estimation_method(const char *arg) {
  for (size_t i = 0; i < sizeof motion_methods / sizeof motion_methods[0]; i++) {
    if (!strcmp(motion_methods[i], arg)) {
      me_method = static_cast<int>(i) + 1;
      return;
    }
  }
  refuse_option_value("Unknown motion estimation method", "Unknown motion estimation method '%s'\n", arg);
}

void opt_video_tag(const char *arg) { video_codec_tag = parse_tag(arg); }
void opt_audio_tag(const char *arg) { audio_codec_tag = parse_tag(arg); }

void opt_video_hook(const char *arg) {
  // The libraries have no video hooks: the option always fails.
  using_vhook = 1;
  fprintf(stderr, "Video hooking not compiled into this version\n");
  refuse_option_value("Failed to add video hook function", "Failed to add video hook function: %s\n", arg);
}
