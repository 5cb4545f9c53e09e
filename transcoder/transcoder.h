// The command-line transcoder's declarations: the option table and every
// handler the table names. It also brings in the entry and the parser
// (cmdline.h), the shared reports, tables and generic codec options
// (shared.h), the child protocol (progress.h) and the translations of
// library constants (libmap.h).
#pragma once

#include "transcoder/cmdline.h"
#include "transcoder/libmap.h"
#include "transcoder/progress.h"
#include "transcoder/settings.h"
#include "transcoder/shared.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

// ---------------------------------------------------------------------------
// Option table
// ---------------------------------------------------------------------------

constexpr int OPTION_HAS_ARGUMENT = 0x1;  // the next word is the argument
constexpr int OPTION_BOOL = 0x2;          // store 1
constexpr int OPTION_ADVANCED = 0x4;      // advanced help groups
constexpr int OPTION_STRING = 0x8;        // store a copy of the argument
constexpr int OPTION_VIDEO = 0x10;
constexpr int OPTION_AUDIO = 0x20;
constexpr int OPTION_GRAB = 0x40;
constexpr int OPTION_INT = 0x80;     // store atoi of the argument
constexpr int OPTION_FLOAT = 0x100;  // store atof as a 32-bit float
constexpr int OPTION_SUBTITLE = 0x200;
constexpr int OPTION_NAMED_HANDLER = 0x400;  // handler(name, argument), < 0: unrecognised

// A handler takes the option's argument (NULL without OPTION_HAS_ARGUMENT).
typedef void (*OptionHandler)(const char *arg);
// A named handler also takes the option name; a negative result means the
// option is not recognised.
typedef int (*OptionNamedHandler)(const char *name, const char *arg);

struct OptionEntry {
  const char *name;  // without the leading "-"; NULL in the last record
  int flags;
  union {
    void *dst;  // BOOL, STRING, INT, FLOAT: the setting
    OptionHandler handler;
    OptionNamedHandler named_handler;
  } target;
  const char *help;
  const char *argname;  // only with OPTION_HAS_ARGUMENT
};

// 134 records in command-line help order, then an all-zero record.
constexpr int OPTION_COUNT = 134;
extern const OptionEntry option_table[OPTION_COUNT + 1];

// Prints the records whose flags & mask == value under title.
void print_option_group(const OptionEntry *table, const char *title, int mask, int value);

// ---------------------------------------------------------------------------
// Handlers: help, version and licence (options.cpp)
// ---------------------------------------------------------------------------

void show_help(const char *arg);
void show_license(const char *arg);
void show_version(const char *arg);
// Prints the banner (build and library versions) to the standard error
// stream.
void print_banner();

// ---------------------------------------------------------------------------
// Handlers: values (handlers.cpp)
// ---------------------------------------------------------------------------

void opt_format(const char *arg);
void opt_image_format(const char *arg);
void opt_map(const char *arg);
void opt_map_meta_data(const char *arg);
void opt_recording_time(const char *arg);
void opt_start_time(const char *arg);
void opt_input_ts_offset(const char *arg);
void opt_recording_timestamp(const char *arg);
void opt_verbose(const char *arg);
void opt_thread_count(const char *arg);
void opt_video_bitrate(const char *arg);
void opt_video_bitrate_tolerance(const char *arg);
void opt_video_bitrate_max(const char *arg);
void opt_video_bitrate_min(const char *arg);
void opt_video_buffer_size(const char *arg);
void opt_audio_bitrate(const char *arg);
void opt_frame_rate(const char *arg);
void opt_frame_size(const char *arg);
void opt_aspect_ratio(const char *arg);
void opt_frame_pix_fmt(const char *arg);
void opt_frame_crop_top(const char *arg);
void opt_frame_crop_bottom(const char *arg);
void opt_frame_crop_left(const char *arg);
void opt_frame_crop_right(const char *arg);
void opt_frame_pad_top(const char *arg);
void opt_frame_pad_bottom(const char *arg);
void opt_frame_pad_left(const char *arg);
void opt_frame_pad_right(const char *arg);
void opt_pad_color(const char *arg);
void opt_gop_size(const char *arg);
void opt_qscale(const char *arg);
void opt_qmin(const char *arg);
void opt_qmax(const char *arg);
void opt_lmin(const char *arg);
void opt_lmax(const char *arg);
void opt_mb_lmin(const char *arg);
void opt_mb_lmax(const char *arg);
void opt_qdiff(const char *arg);
void opt_qblur(const char *arg);
void opt_qsquish(const char *arg);
void opt_qcomp(const char *arg);
void opt_rc_initial_cplx(const char *arg);
void opt_b_qfactor(const char *arg);
void opt_i_qfactor(const char *arg);
void opt_b_qoffset(const char *arg);
void opt_i_qoffset(const char *arg);
void opt_ibias(const char *arg);
void opt_pbias(const char *arg);
void opt_video_rc_eq(const char *arg);
void opt_video_rc_override_string(const char *arg);
// Parses an rate control equation and evaluates it once on sample values
// of its names; 0 and *value, or a negative error when it does not parse.
int rc_eq_sample_value(const char *text, double *value);
void opt_motion_estimation_method(const char *arg);
void opt_me_threshold(const char *arg);
void opt_mb_threshold(const char *arg);
void opt_b_frames(const char *arg);
void opt_pre_me(const char *arg);
void opt_workaround_bugs(const char *arg);
void opt_packet_size(const char *arg);
void opt_error_rate(const char *arg);
void opt_strict(const char *arg);
void opt_video_hook(const char *arg);
void opt_top_field_first(const char *arg);
void opt_sc_threshold(const char *arg);
void opt_me_range(const char *arg);
void opt_video_tag(const char *arg);
void opt_audio_rate(const char *arg);
void opt_audio_channels(const char *arg);
void opt_audio_tag(const char *arg);
void opt_video_device(const char *arg);
void opt_video_channel(const char *arg);
void opt_video_standard(const char *arg);
void opt_audio_device(const char *arg);
void opt_grab_device(const char *arg);

// ---------------------------------------------------------------------------
// Handlers: presets, codec names, matrices, pass, formats (presets.cpp)
// ---------------------------------------------------------------------------

// A target sets its settings at once, and they stay for every later
// output, as any setting does. What is its own output's alone is the format
// it names and its name in the checks that belong to the disc.
void opt_target(const char *arg);
// The target given since the last output, when the next output takes its
// format (no -f replaced it); NULL otherwise.
const char *output_target();
// That target's encoder for the kind (video or audio), or NULL.
const AVCodec *output_target_codec(AVMediaType kind);
// A guessed norm is named once it is final: when the target's output is
// made, another target replaces it, or the command line ends.
void settle_target();
// The output (or the command line) a target was given for is done: its
// norm is named, and the next output has no target of its own.
void end_target();
// An input opened after a target and before its output is read without
// the target's codecs; the target's picture, sound and format are set
// again over what the input set, in the input's norm when it was guessed.
void target_before_input();
void target_after_input();
void opt_video_codec(const char *arg);
void opt_audio_codec(const char *arg);
void opt_subtitle_codec(const char *arg);
// "copy" sets *copy_flag; otherwise the first registered codec with that
// name and kind stores its id in *codec_id, and *codec becomes the encoder of
// that name (NULL when the name is only a decoder's).
void select_codec_by_name(int *copy_flag, AVCodecID *codec_id, const AVCodec **codec, AVMediaType kind,
                          const char *name);
void opt_intra_matrix(const char *arg);
void opt_inter_matrix(const char *arg);
void opt_pass(const char *arg);
void show_formats(const char *arg);

// ---------------------------------------------------------------------------
// Handlers of the input and output modules (input.cpp, output.cpp; their
// file tables are in shared.h, the rest of them in transcode.h)
// ---------------------------------------------------------------------------

void opt_input_file(const char *name);
void opt_grab(const char *format);
void opt_output_file(const char *name);
void opt_new_video_stream(const char *arg);
void opt_new_audio_stream(const char *arg);
void opt_new_subtitle_stream(const char *arg);
