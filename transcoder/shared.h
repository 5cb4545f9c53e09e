// What every step of the transcoder shares: the one way a failure is
// reported, the generic codec option store, the input and output file
// tables and the crop messages. shared.cpp calls only the files below it
// (the child protocol's sender, the settings, the translations of library
// constants), so the option handlers, the set-up and the transcode loop all
// use it without calling each other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "codecs/decoder.h"
#include "transcoder/settings.h"

// ---- Failure reports -----------------------------------------------------

// Reports a failure the one way the transcoder does: the printf-style
// message to the standard error stream, then hook_text (NULL: none) to
// hook_message. Returns -1, so a failing step can return the report.
int report_failure(const char *hook_text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// Reports an option value that its handler refuses, as report_failure
// does, and counts it: a run with a refused value converts nothing.
int refuse_option_value(const char *hook_text, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Option values refused since the process started.
extern int option_values_refused;

// The hook text of an audio-only output whose inputs have no sound.
constexpr char NO_SOUND_FOR_AUDIO_OUTPUT_HOOK[] = "The input has no sound for an audio-only output";

// The hook text of an option value that its setting cannot hold.
constexpr char OUT_OF_RANGE_HOOK[] = "Value of an option is out of range";

// How an option's argument reads as a number: the whole text must be one
// (leading blanks aside). An integer may be written as a real number with
// an integral value ("1e3"); any other real number, or one beyond 64 bits,
// does not fit an integer setting.
enum class NumberText { number, not_a_number, out_of_range };
// base as for strtoll (0: "0x" and a leading "0" select hex and octal).
NumberText read_integer_text(const char *arg, int base, long long *out);
// Infinities and NaN read as numbers: the setting's range decides.
NumberText read_real_text(const char *arg, double *out);

// The two refusals of a numeric argument, naming the option (without its
// dash) and the value.
void refuse_not_a_number(const char *option, const char *arg);
void refuse_out_of_range(const char *option, const char *arg);

// Whether a numeric argument, read as t and checked against its setting's
// range (in_range), is taken; else the refusal: not a number, or out of
// range with range_message when the option has its own wording for it
// (printed as it is), else with the generic message above. Every reader of
// numeric arguments below ends with it.
bool accept_number(const char *option, const char *arg, NumberText t, bool in_range,
                   const char *range_message = nullptr);

// The one reader of whole-number arguments: the argument of the option in
// lo..hi, or a refusal and false (the setting keeps its value). A text that
// is no number is refused as not a number; a number outside lo..hi with
// range_message when the option has its own wording for it (printed as it
// is), else as out of range. unit: a letter the number may end with, as in
// "64k" for kbit/s (0: none).
bool read_integer_option(const char *option, const char *arg, long long lo, long long hi, int *out, int base = 10,
                         const char *range_message = nullptr, char unit = 0);
// The same for a real argument: finite and in lo..hi.
bool read_real_option(const char *option, const char *arg, double lo, double hi, double *out);

// One rate control override: frames start to end coded at quantiser q
// (q > 0), or at a quality factor of -q/100.
struct RcOverrideItem {
  int start, end, q;
};
// Reads rate control overrides: "start,end,q" items separated by "/", each
// number decimal digits alone (q may start with a minus sign) and in 32
// bits, an item's end not before its start; false for any other text (the
// items before the first that does not read are in *items).
bool read_rc_override(const char *text, std::vector<RcOverrideItem> *items);

// Prints the message for a failed open of file name with a libavformat
// error code.
void print_open_error(const char *filename, int err);

// The messages of crop bands that leave no picture.
extern const char VERTICAL_CROP_MSG[];
extern const char HORIZONTAL_CROP_MSG[];

// ---- Generic codec options (the catch-all "default" record) --------------

// The generic codec context that holds the generic options set by name.
extern AVCodecContext *default_codec_context;
// Names of the accepted generic options, in command-line order, one entry
// per accepted option (a repeated option is recorded twice). Each points to
// the name in the library's option record.
extern const char **set_option_names;
extern int nb_set_option_names;
// The value text given with each entry of set_option_names (same index).
extern const char **set_option_values;

// The handler of the catch-all record: sets the option on the generic
// context, or records it for the codecs whose private options know it.
// Returns -1 when no codec knows the name, else 0 (a refused value is
// reported and counted).
int opt_default(const char *name, const char *arg);

// Sets every recorded generic option whose option flags contain all bits of
// required_flags (e.g. AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM)
// on ctx, in command-line order, including options that only the codec's
// private options know. Options the codec lacks are skipped. Returns the
// number of options set.
// An option whose value the codec refuses is reported and sets
// generic_options_failed: the run then fails at set-up.
int apply_generic_options(AVCodecContext *ctx, int required_flags);
extern int generic_options_failed;
// After every codec context is made: reports each recorded codec-private
// option that no context of the run took. Returns -1 when an option was not
// taken or a value was refused, else 0.
int check_generic_options_taken();

// ---- File tables -----------------------------------------------------------
// Filled while the command line is parsed (input.cpp, output.cpp), read by
// the transcode run.

// What an input stream carries from the moment its file is opened: the
// program's own decoder context (the library keeps none in the stream).
struct InputStreamSetup {
  Decoder *decoder;  // nullptr when the program has no decoder for it
  int rate_emu;      // read at native frame rate (-re)
};

struct InputReader;

struct InputFile {
  AVFormatContext *ctx;
  int64_t ts_offset;  // microseconds added to every timestamp of the file
  // The offset the user gave the file (-itsoffset), in microseconds: it
  // moves the whole input later and is no hole in its times.
  int64_t asked_offset = 0;
  // Where the file was seeked to before it was read (-ss before -i), in
  // microseconds of its own times; AV_NOPTS_VALUE when it was not.
  int64_t seek_time = AV_NOPTS_VALUE;
  std::vector<InputStreamSetup> streams;
  // Takes the file's packets from the demuxer (owned; reader.h).
  InputReader *reader = nullptr;
};

extern InputFile input_files[MAX_FILES];
extern int nb_input_files;
// Inputs named on the command line that could not be opened.
extern int input_files_failed;
// Outputs named on the command line that got no stream to write.
extern int output_files_failed;
// Outputs named on the command line that could not be made at all (no
// format fits the name, or one output too many).
extern int output_files_unmade;
// Set once an input is read from the standard input: an existing output
// cannot be confirmed there.
extern int input_from_stdin;
// Set to 1 when no input file was given; the transcode loop reads it.
extern int grab_input_sync;

// One output stream with the program's own encoder context.
struct OutputStreamSetup {
  AVStream *stream;
  AVCodecContext *enc;  // encoder settings; for a copied stream only the kind
  int stream_copy;
  float quality;  // fixed quality (lambda) asked for with -qscale/-aq
};

struct OutputFile {
  AVFormatContext *ctx;
  std::vector<OutputStreamSetup> streams;
  int ready;                    // 1 once the output is set up and may be written
  AVDictionary *muxer_options;  // muxer private options for the header
  int64_t packets;              // packets written to it by this run
  int finished;                 // 1 once its trailer is written and its file closed
  // The regular file this run opened for writing (its temporary file, or
  // the output itself when written directly), by path and identity:
  // removed again when the run ends before finishing it.
  std::string created_path;
  dev_t created_dev;
  ino_t created_ino;
  // The file a complete output lands in: its temporary file is renamed to
  // it, or copied over it; empty when the output is written directly (pipe,
  // device).
  std::string final_path;
  // The file at the output's name, open for writing, while its output is
  // written in the temporary folder to be copied over it once complete
  // (the file's folder takes no new file); -1 otherwise.
  int copy_over_fd = -1;
  // The target whose format the output has (its name), or NULL: the
  // checks that belong to that disc apply to this output alone, and a
  // stream added to it without a codec of its own (-newaudio) takes the
  // disc's codec of its kind (NULL: the format's default).
  const char *target = nullptr;
  const AVCodec *target_video_codec = nullptr, *target_audio_codec = nullptr;
};

extern OutputFile output_files[MAX_FILES];
extern int nb_output_files;

// Asks about each existing output file that the run would overwrite, once
// the command line is known to run (no question for a run that will not
// write). An output the user does not let the run overwrite is not ready.
// Returns -1 when an output may not be written, else 0.
int confirm_output_files();
