// The transcoder's entry: library set-up, banner, the command-line parser,
// help, version and licence, the catch-all for generic codec options, the
// failure hook and the sending side of the progress protocol.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/avstring.h>
#include <libavutil/mem.h>
#include <libavutil/time.h>
}

int grab_input_sync = 0;
AVCodecContext *default_codec_context = nullptr;
const char **set_option_names = nullptr;
int nb_set_option_names = 0;
const char **set_option_values = nullptr;

HWND progress_window = nullptr;
int progress_done_sent = 0;

int hook_to_error_stream = 0;

namespace {

// The window reads a child's error stream: each short text goes there on a
// line of its own (see CHILD_REPORT_START), with the message printed for
// the user when there is one, so that the window can name the cause.
void forward_hook(const char *text, const char *detail) {
  if (!hook_to_error_stream) return;
  fprintf(stderr, "%c%s", CHILD_REPORT_START, text ? text : "");
  if (detail) {
    fputc(CHILD_REPORT_DETAIL, stderr);
    for (const char *p = detail; *p; p++) fputc(*p == '\n' || *p == '\r' ? ' ' : *p, stderr);
  }
  fputc('\n', stderr);
  fflush(stderr);
}

}  // namespace

void hook_message(const char *text) { forward_hook(text, nullptr); }

int report_failure(const char *hook_text, const char *fmt, ...) {
  char message[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof message, fmt, ap);
  va_end(ap);
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
  forward_hook(hook_text, message);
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

void progress_send(WPARAM wparam, LPARAM lparam) {
  if (progress_window) SendMessageA(progress_window, MSG_CONVERSION_PROGRESS, wparam, lparam);
}

void progress_send_failed() {
  if (!progress_window || progress_done_sent) return;
  progress_send(PROGRESS_DONE, PROGRESS_FAILED);
  progress_done_sent = 1;
}

// --- Banner, help, version, licence -----------------------------------------

static void print_banner() {
  // The versions are those of the library headers this program was built with.
  fputs("  configuration:  system shared libraries\n", stderr);
  fputs("  libavutil version: " AV_STRINGIFY(LIBAVUTIL_VERSION) "\n", stderr);
  fputs("  libavcodec version: " AV_STRINGIFY(LIBAVCODEC_VERSION) "\n", stderr);
  fputs("  libavformat version: " AV_STRINGIFY(LIBAVFORMAT_VERSION) "\n", stderr);
  fputs("  built on " __DATE__ " " __TIME__, stderr);
}

void print_option_group(const OptionEntry *table, const char *title, int mask, int value) {
  bool first = true;
  for (const OptionEntry *po = table; po->name; po++) {
    if ((po->flags & mask) != value) continue;
    if (first) {
      printf("%s", title);
      first = false;
    }
    char buf[64];
    av_strlcpy(buf, po->name, sizeof buf);
    if (po->flags & OPTION_HAS_ARGUMENT) {
      av_strlcat(buf, " ", sizeof buf);
      av_strlcat(buf, po->argname ? po->argname : "", sizeof buf);
    }
    printf("-%-17s  %s\n", buf, po->help);
  }
}

void show_help(const char *) {
  print_banner();
  printf(
      "usage: zantor [[infile options] -i infile]... {[outfile options] outfile}...\n"
      "Hyper fast Audio and Video encoder\n");
  printf("\n");
  // Groups by kind and level; the grab records go to their own group only,
  // the subtitle records both to theirs and to the main options.
  constexpr int KIND = OPTION_VIDEO | OPTION_AUDIO;
  constexpr int LEVEL = KIND | OPTION_ADVANCED;
  constexpr int GROUP = LEVEL | OPTION_GRAB;
  print_option_group(option_table, "Main options:\n", LEVEL, 0);
  print_option_group(option_table, "\nVideo options:\n", GROUP, OPTION_VIDEO);
  print_option_group(option_table, "\nAdvanced Video options:\n", GROUP, OPTION_VIDEO | OPTION_ADVANCED);
  print_option_group(option_table, "\nAudio options:\n", GROUP, OPTION_AUDIO);
  print_option_group(option_table, "\nAdvanced Audio options:\n", GROUP, OPTION_AUDIO | OPTION_ADVANCED);
  print_option_group(option_table, "\nSubtitle options:\n", OPTION_SUBTITLE | OPTION_GRAB, OPTION_SUBTITLE);
  print_option_group(option_table, "\nAudio/Video grab options:\n", OPTION_GRAB, OPTION_GRAB);
  print_option_group(option_table, "\nAdvanced options:\n", GROUP, OPTION_ADVANCED);
  // The library prints its generic option listing through its log, after
  // what was printed so far.
  fflush(stdout);
  if (default_codec_context)
    av_opt_show2(default_codec_context, nullptr, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_DECODING_PARAM, 0);
}

void show_license(const char *) {
  printf(
      "zantor is a media converter built on libavutil, libavcodec and libavformat.\n"
      "Those libraries are licensed under the %s; a copy of this program as built\n"
      "links them and is distributed subject to that licence.\n"
      "zantor comes with ABSOLUTELY NO WARRANTY.\n",
      avcodec_license());
}

void show_version(const char *) {
  fprintf(stderr, "zantor      SVN-r\nlibavutil   %d\nlibavcodec  %d\nlibavformat %d\n", LIBAVUTIL_VERSION_INT,
          LIBAVCODEC_VERSION_INT, LIBAVFORMAT_VERSION_INT);
  hook_message("(show_version)");
}

void print_open_error(const char *filename, int err) {
  fprintf(stderr, open_error_text(err, forced_input_format != nullptr), filename);
}

// --- Generic codec options ---------------------------------------------------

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

// --- Parser ------------------------------------------------------------------

void take_file_argument(const char *word) { opt_output_file(word); }

static const OptionEntry *find_option(const OptionEntry *table, const char *name) {
  for (const OptionEntry *po = table; po->name; po++)
    if (!strcmp(po->name, name)) return po;
  return nullptr;
}

// The range of an integer or float setting stored directly by the parser.
// Settings not listed take whole numbers from 0 to INT_MAX.
struct ValueRange {
  const char *name;
  double lo, hi;
};

static const ValueRange value_ranges[] = {
    {"loop_output", -1, INT_MAX},    // -1: play once
    {"skip_exp", -10, 1000000},      // the encoders' own limits
    {"vol", 0, 65536},               // samples times the volume stay in 32 bits
    {"muxdelay", 0, INT_MAX / 1e6},  // seconds, kept in microseconds in 32 bits
    {"muxpreload", 0, INT_MAX / 1e6},
    {"aq", -FLT_MAX, FLT_MAX},
};

static ValueRange range_of(const char *name) {
  for (const ValueRange &r : value_ranges)
    if (!strcmp(r.name, name)) return r;
  return ValueRange{name, 0, INT_MAX};
}

// The number the argument begins with, when it lies in the option's range
// (text after the number is ignored, as it always was); else false.
static bool parse_int_value(const char *name, const char *arg, int *out) {
  char *end = nullptr;
  errno = 0;
  long long v = strtoll(arg, &end, 10);
  ValueRange r = range_of(name);
  if (end == arg || errno || v < r.lo || v > r.hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// The finite number the argument begins with, when it lies in the option's
// range; else false.
static bool parse_float_value(const char *name, const char *arg, float *out) {
  char *end = nullptr;
  double v = strtod(arg, &end);
  ValueRange r = range_of(name);
  if (end == arg || !std::isfinite(v) || v < r.lo || v > r.hi || std::fabs(v) > FLT_MAX) return false;
  *out = static_cast<float>(v);
  return true;
}

// The parser's end of the process: what the command line opened so far is
// closed, and output files it created are removed, before status 1.
[[noreturn]] static void parser_exit() {
  remove_unfinished_outputs();
  close_output_files();
  close_input_files();
  exit(1);
}

void parse_command_line(int argc, char **argv, const OptionEntry *table) {
  int i = 1;
  while (i < argc) {
    const char *word = argv[i++];
    if (word[0] != '-' || word[1] == '\0') {
      take_file_argument(word);
      continue;
    }
    const char *name = word + 1;
    const OptionEntry *po = find_option(table, name);
    if (!po) po = find_option(table, "default");
    if (!po) {
      fprintf(stderr, "%s: unrecognized option '%s'\n", argv[0], word);
      parser_exit();
    }
    const char *arg = nullptr;
    if (po->flags & OPTION_HAS_ARGUMENT) {
      if (i >= argc) {
        fprintf(stderr, "%s: missing argument for option '%s'\n", argv[0], word);
        parser_exit();
      }
      arg = argv[i++];
    }
    if (po->flags & OPTION_STRING) {
      settings_set_text(static_cast<const char **>(po->target.dst), arg ? arg : "");
    } else if (po->flags & OPTION_BOOL) {
      *static_cast<int *>(po->target.dst) = 1;
    } else if (po->flags & (OPTION_INT | OPTION_FLOAT)) {
      // A value that is no number in the setting's range is reported and
      // not kept.
      bool ok = po->flags & OPTION_INT ? parse_int_value(name, arg ? arg : "", static_cast<int *>(po->target.dst))
                                       : parse_float_value(name, arg ? arg : "", static_cast<float *>(po->target.dst));
      if (!ok)
        refuse_option_value(OUT_OF_RANGE_HOOK, "Value %s of option '%s' is out of range\n", arg ? arg : "", word);
    } else if (po->flags & OPTION_NAMED_HANDLER) {
      if (po->target.named_handler(name, arg) < 0) {
        fprintf(stderr, "%s: unrecognized option '%s'\n", argv[0], word);
        parser_exit();
      }
    } else {
      po->target.handler(arg);
    }
  }
}

// --- Entry ---------------------------------------------------------------------

int app2_main(int argc, char **argv) {
  if (!default_codec_context) default_codec_context = avcodec_alloc_context3(nullptr);

  interrupt_install();
  print_banner();
  if (argc <= 1) show_help(nullptr);

  int refused_before = option_values_refused;
  parse_command_line(argc, argv, option_table);

  // Settings that were not applied would make some other file than the one
  // asked for: nothing is converted, and no output was opened yet.
  if (int refused = option_values_refused - refused_before) {
    report_failure("Nothing was converted: option values were refused",
                   "Nothing was converted: %d option values were refused.\n", refused);
    progress_send_failed();
    close_output_files();
    close_input_files();
    av_freep(&intra_matrix);
    av_freep(&inter_matrix);
    return 1;
  }

  if (nb_output_files <= 0) {
    report_failure("Must supply at least one output file\n", "Must supply at least one output file\n");
    progress_send_failed();
    close_input_files();
    return 1;
  }

  if (nb_input_files == 0) {
    grab_input_sync = 1;
    open_grab_inputs();
  }

  int64_t ti = av_gettime();
  int transcoded = transcode(output_files, nb_output_files, input_files, nb_input_files, stream_maps, nb_stream_maps);
  ti = av_gettime() - ti;
  if (benchmark) printf("bench: utime=%0.3fs\n", ti / 1000000.0);

  // Outputs close only the byte streams they opened; encoders own copies of
  // the matrices, so the settings' matrices are freed here once.
  close_output_files();
  close_input_files();
  av_freep(&intra_matrix);
  av_freep(&inter_matrix);
  // An interrupted run finished its files with what it had, but it did not
  // convert what it was asked to.
  return transcoded < 0 || interrupt_requested() ? 1 : 0;
}
