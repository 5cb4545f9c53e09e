// The transcoder's shared bottom: failure reports, the generic codec option
// store, the file tables and the crop messages. It calls only the sending
// side of the child protocol, the settings and the translations of library
// constants, none of which calls back into the transcoder.
#include "transcoder/shared.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include "transcoder/libmap.h"
#include "transcoder/progress.h"

InputFile input_files[MAX_FILES];
int nb_input_files = 0;
int input_files_failed = 0;
int output_files_failed = 0;
int output_files_unmade = 0;
int input_from_stdin = 0;
int grab_input_sync = 0;

OutputFile output_files[MAX_FILES];
int nb_output_files = 0;

AVCodecContext *default_codec_context = nullptr;
const char **set_option_names = nullptr;
int nb_set_option_names = 0;
const char **set_option_values = nullptr;

const char VERTICAL_CROP_MSG[] =
    "Vertical crop dimensions are outside the range of the original image.\n"
    "Remember to crop first and scale second.\n";
const char HORIZONTAL_CROP_MSG[] =
    "Horizontal crop dimensions are outside the range of the original image.\n"
    "Remember to crop first and scale second.\n";

// --- Failure reports ---------------------------------------------------------

int report_failure(const char *hook_text, const char *fmt, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  progress_send_report(hook_text, message);
  return -1;
}

int option_values_refused = 0;

int refuse_option_value(const char *hook_text, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  if (hook_text) hook_message(hook_text);
  option_values_refused++;
  return -1;
}

NumberText read_integer_text(const char *arg, int base, long long *out) {
  if (!arg) return NumberText::not_a_number;
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(arg, &end, base);
  if (end != arg && *end == '\0') {
    if (errno == ERANGE) return NumberText::out_of_range;
    *out = v;
    return NumberText::number;
  }
  // "1e308" or "2.5" in an integer setting is a number that does not fit.
  double d = 0;
  if (base == 10 || base == 0) {
    if (read_real_text(arg, &d) != NumberText::number) return NumberText::not_a_number;
    if (d != std::trunc(d) || !(d >= -0x1p63 && d < 0x1p63)) return NumberText::out_of_range;
    *out = static_cast<long long>(d);
    return NumberText::number;
  }
  return NumberText::not_a_number;
}

NumberText read_real_text(const char *arg, double *out) {
  if (!arg) return NumberText::not_a_number;
  char *end = nullptr;
  double v = strtod(arg, &end);
  if (end == arg || *end != '\0') return NumberText::not_a_number;
  *out = v;
  return NumberText::number;
}

void refuse_not_a_number(const char *option, const char *arg) {
  refuse_option_value("Value of an option is not a number", "Value '%s' of option '-%s' is not a number\n",
                      arg ? arg : "", option);
}

void refuse_out_of_range(const char *option, const char *arg) {
  refuse_option_value(OUT_OF_RANGE_HOOK, "Value %s of option '-%s' is out of range\n", arg ? arg : "", option);
}

bool accept_number(const char *option, const char *arg, NumberText t, bool in_range, const char *range_message) {
  if (t == NumberText::not_a_number) {
    refuse_not_a_number(option, arg);
    return false;
  }
  if (t == NumberText::out_of_range || !in_range) {
    if (range_message)
      refuse_option_value(OUT_OF_RANGE_HOOK, "%s", range_message);
    else
      refuse_out_of_range(option, arg);
    return false;
  }
  return true;
}

bool read_integer_option(const char *option, const char *arg, long long lo, long long hi, int *out, int base,
                         const char *range_message, char unit) {
  std::string text = arg ? arg : "";
  if (unit && text.size() > 1 && text.back() == unit) text.pop_back();
  long long v = 0;
  NumberText t = read_integer_text(arg ? text.c_str() : nullptr, base, &v);
  if (!accept_number(option, arg, t, v >= lo && v <= hi, range_message)) return false;
  *out = static_cast<int>(v);
  return true;
}

bool read_real_option(const char *option, const char *arg, double lo, double hi, double *out) {
  double v = 0;
  NumberText t = read_real_text(arg, &v);
  if (!accept_number(option, arg, t, std::isfinite(v) && v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

// One number of an override: decimal digits, a minus sign first where the
// number may be negative, read by the whole-number reader and in 32 bits.
static bool read_override_number(const std::string &text, bool may_be_negative, int *out) {
  size_t digits = may_be_negative && !text.empty() && text[0] == '-' ? 1 : 0;
  if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  long long v = 0;
  if (read_integer_text(text.c_str(), 10, &v) != NumberText::number || v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool read_rc_override(const char *text, std::vector<RcOverrideItem> *items) {
  items->clear();
  if (!text) return false;
  std::string rest = text;
  for (;;) {
    const size_t slash = rest.find('/');
    std::string item = rest.substr(0, slash);
    int v[3];
    for (int k = 0; k < 3; k++) {
      const size_t comma = k < 2 ? item.find(',') : std::string::npos;
      if (k < 2 && comma == std::string::npos) return false;
      if (!read_override_number(item.substr(0, comma), k == 2, &v[k])) return false;
      item = k < 2 ? item.substr(comma + 1) : "";
    }
    if (v[1] < v[0]) return false;
    items->push_back(RcOverrideItem{v[0], v[1], v[2]});
    if (slash == std::string::npos) return true;
    rest = rest.substr(slash + 1);
  }
}

void print_open_error(const char *filename, int err) {
  const char *text = open_error_text(err, forced_input_format != nullptr);
  // The catch-all text names no cause; the system's or the library's reason
  // does ("No such file or directory", "Permission denied").
  if (strstr(text, "Error while opening file")) {
    char reason[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(err, reason, sizeof reason);
    fprintf(stderr, "%s: %s\n", filename, reason);
    return;
  }
  fprintf(stderr, text, filename);
}

// --- Generic codec options -----------------------------------------------------

// The first codec whose private options know `name`, or NULL.
static const AVCodec *find_private_option_codec(const char *name) {
  void *it = nullptr;
  while (const AVCodec *codec = av_codec_iterate(&it)) {
    if (!codec->priv_class) continue;
    const AVClass *cls = codec->priv_class;
    if (av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) return codec;
  }
  return nullptr;
}

static void record_generic_option(const char *name, const char *value) {
  int n = nb_set_option_names;
  set_option_names = static_cast<const char **>(av_realloc(set_option_names, (n + 1) * sizeof(char *)));
  set_option_values = static_cast<const char **>(av_realloc(set_option_values, (n + 1) * sizeof(char *)));
  if (!set_option_names || !set_option_values) {
    fprintf(stderr, "Out of memory\n");
    exit(1);
  }
  set_option_names[n] = name;
  set_option_values[n] = av_strdup(value);
  nb_set_option_names = n + 1;
}

int opt_default(const char *name, const char *arg) {
  const AVOption *o = av_opt_find(default_codec_context, name, nullptr, 0, 0);
  if (o) {
    if (av_opt_set(default_codec_context, name, arg, 0) < 0) {
      refuse_option_value("Invalid value for a codec option", "Invalid value '%s' for option '%s'\n", arg, name);
      return 0;
    }
  } else {
    // Options of one encoder or decoder only (lmin, rc_eq, preset, ...) live
    // in its private options. Codecs that share a name may take different
    // values (an AV1 encoder's preset is a number, libx264's a word), so the
    // value is checked where it is applied: on the codecs the streams use.
    const AVCodec *codec = find_private_option_codec(name);
    if (!codec) return -1;
    const AVClass *cls = codec->priv_class;
    o = av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
    if (!o) return -1;
  }
  record_generic_option(o->name, arg);
  // The bit-exact flag has no format-wide switch any more: encoders take it
  // through the generic options applied to each stream.
  if (default_codec_context->debug) av_log_set_level(AV_LOG_DEBUG);
  return 0;
}

// Which recorded options some codec context took (same index as the names).
static std::vector<char> set_option_taken;

int generic_options_failed = 0;

int apply_generic_options(AVCodecContext *ctx, int required_flags) {
  int applied = 0;
  set_option_taken.resize(nb_set_option_names);
  for (int i = 0; i < nb_set_option_names; i++) {
    const char *name = set_option_names[i];
    if (!av_opt_find(ctx, name, nullptr, required_flags, AV_OPT_SEARCH_CHILDREN)) continue;
    set_option_taken[i] = 1;
    if (av_opt_set(ctx, name, set_option_values[i], AV_OPT_SEARCH_CHILDREN) >= 0) {
      applied++;
      continue;
    }
    const char *codec = ctx->codec ? ctx->codec->name : "codec";
    report_failure("Invalid value for a codec option", "Invalid value '%s' for option '%s' of %s\n",
                   set_option_values[i], name, codec);
    generic_options_failed = 1;
  }
  return applied;
}

int check_generic_options_taken() {
  set_option_taken.resize(nb_set_option_names);
  int result = 0;
  for (int i = 0; i < nb_set_option_names; i++) {
    // Options of the generic context are checked when given; a codec's own
    // option must be known to a codec that this run uses.
    if (set_option_taken[i] || av_opt_find(default_codec_context, set_option_names[i], nullptr, 0, 0)) continue;
    result = report_failure("Codec option not known to the chosen codecs",
                            "Option '%s' is not known to any codec chosen for this run\n", set_option_names[i]);
  }
  return generic_options_failed ? -1 : result;
}
