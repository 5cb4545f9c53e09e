// The transcoder's process-wide settings: the variables that the command-line
// options set, each with its start value (in settings.cpp). Each process
// converts once, so the settings are set once and never reset as a whole;
// the input and output modules reset the per-file and per-stream ones after
// use.
//
// Text settings own their text: every one is NULL or an av_malloc'd copy,
// start values included (copied when the program starts). A text is stored
// with settings_set_text, which frees the one it replaces; code that clears
// a text releases it with av_freep.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Number of entries of the stream-map tables and of the file tables.
constexpr int MAX_STREAM_MAPS = 20;
constexpr int MAX_FILES = 20;

// Frame-count limits are indexed by stream kind.
enum { FRAMES_VIDEO = 0, FRAMES_AUDIO = 1, FRAMES_DATA = 2, FRAMES_SUBTITLE = 3 };

// One -map option: the input stream an output stream takes, and the input
// stream whose timing it follows.
struct StreamMap {
  int file;
  int stream;
  int sync_file;
  int sync_stream;
};

// One -map_meta_data option: the output file that takes the metadata of an
// input file.
struct MetaDataMap {
  int out_file;
  int in_file;
};

// --- Picture geometry ------------------------------------------------------
extern int frame_width;
extern int frame_height;
extern float frame_aspect_ratio;
// The last value -aspect set (0: none). A preset that picks an aspect of
// its own keeps frame_aspect_ratio while it still holds this value.
extern float aspect_option_value;
extern int frame_pix_fmt;  // AV_PIX_FMT_NONE: no format chosen
// The last format -pix_fmt set (AV_PIX_FMT_NONE: none). While
// frame_pix_fmt still holds it (no input read since gave its own), the
// format was asked for, and an output that cannot take it says so.
extern int pix_fmt_option_value;
extern int crop_top, crop_bottom, crop_left, crop_right;
extern int pad_top, pad_bottom, pad_left, pad_right;
extern int pad_colour_y, pad_colour_u, pad_colour_v;

// --- Frame counts and rates ------------------------------------------------
extern int max_frames[4];  // by FRAMES_*; INT_MAX means no limit
extern int frame_rate;     // the rate is frame_rate / frame_rate_base
extern int frame_rate_base;

// --- Video coding ----------------------------------------------------------
extern int video_bit_rate;
extern int video_bit_rate_tolerance;
extern float video_qscale;
extern int video_qmin, video_qmax;
extern int video_lmin, video_lmax;
extern int video_mb_lmin, video_mb_lmax;
extern int video_qdiff;
extern float video_qblur, video_qsquish, video_qcomp;
extern uint16_t *intra_matrix;  // NULL or 64 coefficients (av_mallocz)
extern uint16_t *inter_matrix;
extern const char *video_rc_override;
extern const char *video_rc_eq;
extern int video_rc_buffer_size;
// 1: MPEG-2 encoders reserve room for the scan offsets a Super Video CD
// player reads (a preset sets it; encoders without the option ignore it).
extern int video_scan_offset;
extern float video_rc_buffer_aggressivity;
extern int video_rc_max_rate, video_rc_min_rate;
extern float video_rc_initial_cplx;
extern float video_b_qfactor, video_b_qoffset, video_i_qfactor, video_i_qoffset;
extern int video_intra_quant_bias, video_inter_quant_bias;  // 999999: codec chooses
extern int me_method;  // 1 zero, 2 full, 3 log, 4 phods, 5 epzs, 6 x1, 7 hex, 8 umh, 9 iter
extern int me_range;
extern int me_threshold;
extern int mb_threshold;
extern int me_penalty_compensation;
extern int pre_me;
extern int sc_threshold;
extern int b_frames;
extern int gop_size;
extern int intra_only;
extern int same_quality;
extern int intra_dc_precision;
extern int top_field_first;  // -1 automatic
extern int do_deinterlace;
extern int workaround_bugs;
extern int packet_size;
extern int error_rate;
extern int strict;
extern int frame_skip_threshold, frame_skip_factor, frame_skip_exp;
extern AVCodecID video_codec_id;
extern const AVCodec *video_codec;  // the encoder named by -vcodec/-target, or NULL
extern int video_codec_tag;
extern int video_stream_copy;
extern int video_disable;
extern int video_discard;
extern int video_global_header;
extern int video_sync_method;
extern int thread_count;
extern int pass_number;
extern const char *pass_log_file;
extern int do_psnr;
extern int do_vstats;
extern int qp_hist;

// --- Audio and subtitles ---------------------------------------------------
extern int audio_sample_rate;
extern int audio_bit_rate;
// The disc target that set audio_bit_rate; NULL once -ab or a target
// without one set it. The rate stays for later outputs, but only the
// target's own output holds it to the disc's sample rates.
extern const char *audio_bit_rate_target;
extern float audio_qscale;  // -99999.0: not set
extern int audio_channels;
extern AVCodecID audio_codec_id;
extern const AVCodec *audio_codec;  // the encoder named by -acodec/-target, or NULL
extern int audio_codec_tag;
extern int audio_stream_copy;
extern int audio_disable;
extern const char *audio_language;
extern int audio_volume;  // 256 = unchanged
extern int audio_sync_method;
extern AVCodecID subtitle_codec_id;
extern const AVCodec *subtitle_codec;  // the encoder named by -scodec, or NULL
extern int subtitle_stream_copy;
extern const char *subtitle_language;

// --- Files and muxing ------------------------------------------------------
extern const AVInputFormat *forced_input_format;
extern const AVOutputFormat *forced_output_format;
extern const void *forced_image_format;  // the libraries have no image formats: always NULL
extern int pgmyuv_compatibility;
extern int file_overwrite;
extern int limit_filesize;
extern int64_t recording_time;       // microseconds; 0: no limit
extern int64_t start_time;           // microseconds
extern int64_t input_ts_offset;      // microseconds
extern int64_t recording_timestamp;  // seconds
extern const char *title;
extern const char *author;
extern const char *copyright;
extern const char *comment;
extern int mux_rate;
extern int mux_packet_size;
extern float mux_preload;    // seconds
extern float mux_max_delay;  // seconds
extern int loop_output;      // -1: no loop, 0: loop forever
extern int loop_input;       // passed to the image demuxers as their "loop" option
extern int copy_ts;
extern int shortest;
extern int genpts;
extern int rate_emulation;
extern int dts_delta_threshold;

// --- Reporting and control -------------------------------------------------
extern int verbose;
extern int benchmark;
extern int dump_packets;
extern int dump_payload;
extern int using_vhook;

// --- Grabbing (the libraries have no grab devices; stored only) -------------
extern const char *video_grab_format;
extern const char *audio_grab_format;
extern const char *video_device;
extern const char *grab_device;
extern const char *audio_device;
extern const char *video_standard;
extern int video_channel;

// --- Per-stream maps -------------------------------------------------------
extern StreamMap stream_maps[MAX_STREAM_MAPS];
extern int nb_stream_maps;
extern MetaDataMap meta_data_maps[MAX_STREAM_MAPS];
extern int nb_meta_data_maps;

// Stores a copy of text (NULL clears) in a text setting and frees the text
// it held. Returns false when memory ran out: the setting then keeps its
// old text.
bool settings_set_text(const char **setting, const char *text);
