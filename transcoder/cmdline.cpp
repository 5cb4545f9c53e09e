// The transcoder's entry and its top: library set-up, banner, the
// command-line parser and the run. Nothing else of the transcoder calls
// into this file.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/time.h>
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
