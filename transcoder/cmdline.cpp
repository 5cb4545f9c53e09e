// The transcoder's entry and its top: library set-up, banner, the
// command-line parser and the run. Nothing else of the transcoder calls
// into this file.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cerrno>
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
    {"loop_output", -1, INT_MAX},  // -1: play once
    {"skip_exp", -10, 1000000},    // the encoders' own limits
    {"vol", 0, 65536},             // samples times the volume stay in 32 bits
    // The discard levels of the demuxer, from keeping every picture
    // (AVDISCARD_NONE) to dropping all (AVDISCARD_ALL); a value beyond
    // them is no level.
    {"vdt", AVDISCARD_NONE, AVDISCARD_ALL},
    {"muxdelay", 0, INT_MAX / 1e6},  // seconds, kept in microseconds in 32 bits
    {"muxpreload", 0, INT_MAX / 1e6},
    // A quality no encoder takes: its lagrange value is a 32-bit number
    // (each encoder's own scale is checked when its stream is set up).
    {"aq", INT_MIN / FF_QP2LAMBDA, INT_MAX / FF_QP2LAMBDA},
};

static ValueRange range_of(const char *name) {
  for (const ValueRange &r : value_ranges)
    if (!strcmp(r.name, name)) return r;
  return ValueRange{name, 0, INT_MAX};
}

// The argument read whole as a number in the option's range; anything
// else is refused under the option's name.
static void store_int_value(const char *name, const char *arg, int *dst) {
  ValueRange r = range_of(name);
  read_integer_option(name, arg, static_cast<long long>(r.lo), static_cast<long long>(r.hi), dst);
}

static void store_float_value(const char *name, const char *arg, float *dst) {
  ValueRange r = range_of(name);
  double v = 0;
  if (read_real_option(name, arg, r.lo, r.hi, &v)) *dst = static_cast<float>(v);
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
    } else if (po->flags & OPTION_INT) {
      // A value that is no number in the setting's range is reported and
      // not kept.
      store_int_value(name, arg ? arg : "", static_cast<int *>(po->target.dst));
    } else if (po->flags & OPTION_FLOAT) {
      store_float_value(name, arg ? arg : "", static_cast<float *>(po->target.dst));
    } else if (po->flags & OPTION_NAMED_HANDLER) {
      if (po->target.named_handler(name, arg) < 0) {
        fprintf(stderr, "%s: unrecognized option '%s'\n", argv[0], word);
        parser_exit();
      }
    } else {
      po->target.handler(arg);
    }
  }
  // A target whose output never came still names the norm it used.
  end_target();
}

// --- Entry ---------------------------------------------------------------------

// The end of a run that stops before converting anything: the window gets
// its failure mark, and what the command line opened is closed (no output
// file was opened yet).
static int end_before_run() {
  progress_send_failed();
  close_output_files();
  close_input_files();
  av_freep(&intra_matrix);
  av_freep(&inter_matrix);
  return 1;
}

int app2_main(int argc, char **argv) {
  if (!default_codec_context) default_codec_context = avcodec_alloc_context3(nullptr);

  interrupt_install();
  print_banner();
  if (argc <= 1) show_help(nullptr);

  int refused_before = option_values_refused;
  int failed_before = input_files_failed;
  int outputs_failed_before = output_files_failed;
  int outputs_unmade_before = output_files_unmade;
  parse_command_line(argc, argv, option_table);

  // A stop signal while an input was being opened (a FIFO without a writer,
  // a silent pipe) ends the run before anything is written.
  if (interrupt_requested()) {
    fprintf(stderr, "Interrupted: nothing was converted\n");
    return end_before_run();
  }

  // Settings that were not applied would make some other file than the one
  // asked for: nothing is converted, and no output was opened yet.
  if (int refused = option_values_refused - refused_before) {
    report_failure("Nothing was converted: option values were refused",
                   "Nothing was converted: %d option value%s refused.\n", refused, refused == 1 ? " was" : "s were");
    return end_before_run();
  }

  // An output the user named that cannot be made was reported when it was
  // named; the others are not written without it.
  if (int unmade = output_files_unmade - outputs_unmade_before) {
    report_failure("Nothing was converted: output files could not be made",
                   "Nothing was converted: %d output file%s could not be made.\n", unmade, unmade == 1 ? "" : "s");
    return end_before_run();
  }

  // An output named on the command line that has nothing to write was
  // reported when it was named; the others are not written without it.
  if (int failed = output_files_failed - outputs_failed_before) {
    report_failure("Nothing was converted: output files had nothing to write",
                   "Nothing was converted: %d output file%s had nothing to write.\n", failed, failed == 1 ? "" : "s");
    return end_before_run();
  }

  if (nb_output_files <= 0) {
    report_failure("Must supply at least one output file\n", "Must supply at least one output file\n");
    return end_before_run();
  }

  // An input the user named that cannot be read fails the run, even when
  // other inputs could be: the outputs would lack what it holds.
  if (int failed = input_files_failed - failed_before) {
    report_failure("Nothing was converted: input files could not be opened",
                   "Nothing was converted: %d input file%s could not be opened.\n", failed, failed == 1 ? "" : "s");
    return end_before_run();
  }

  // Only a run that is going to write asks about existing files.
  if (confirm_output_files() < 0) return end_before_run();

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
  // convert what it was asked to; a stop that came once the files were in
  // place found the run done. A child run stopped is a cancelled one.
  return transcoded != 0 || (progress_window && interrupt_requested()) ? 1 : 0;
}
