// The transcoder's settings with their start values. Text start values are
// copies made when the program starts, so every text setting is released the
// same way.
#include "transcoder/settings.h"

#include <climits>

extern "C" {
#include <libavutil/mem.h>
}

// Picture geometry
int frame_width = 0;
int frame_height = 0;
float frame_aspect_ratio = 0.0f;
float aspect_option_value = 0.0f;
int frame_pix_fmt = AV_PIX_FMT_NONE;
int pix_fmt_option_value = AV_PIX_FMT_NONE;
int crop_top = 0, crop_bottom = 0, crop_left = 0, crop_right = 0;
int pad_top = 0, pad_bottom = 0, pad_left = 0, pad_right = 0;
// Luma 16 is the bottom of the limited video range and 128 the neutral middle of each chroma
// channel, so these three values make black rather than a dark green or purple.
int pad_colour_y = 16, pad_colour_u = 128, pad_colour_v = 128;  // black

// Frame counts and rates
int max_frames[4] = {INT_MAX, INT_MAX, INT_MAX, INT_MAX};
// The rate is frame_rate / frame_rate_base, so 25 / 1 gives 25 frames per second; a rate such as
// 30000 / 1001 needs both values.
int frame_rate = 25;
int frame_rate_base = 1;

// Video coding
int video_bit_rate = 200000;
int video_bit_rate_tolerance = 4000000;
float video_qscale = 0.0f;
int video_qmin = 2, video_qmax = 31;
// The lambda limits are the quantizer limits 2 and 31 scaled by FF_QP2LAMBDA. Changing video_qmin
// or video_qmax does not move them.
int video_lmin = 2 * FF_QP2LAMBDA, video_lmax = 31 * FF_QP2LAMBDA;
int video_mb_lmin = 2 * FF_QP2LAMBDA, video_mb_lmax = 31 * FF_QP2LAMBDA;
int video_qdiff = 3;
float video_qblur = 0.5f, video_qsquish = 0.0f, video_qcomp = 0.5f;
uint16_t *intra_matrix = nullptr;
uint16_t *inter_matrix = nullptr;
const char *video_rc_override = nullptr;
// A heap copy made at static initialisation, so that settings_set_text can av_free this start
// value like any text set later. A string literal here would be freed by the allocator that never
// made it.
const char *video_rc_eq = av_strdup("tex^qComp");
int video_rc_buffer_size = 0;
int video_scan_offset = 0;
float video_rc_buffer_aggressivity = 1.0f;
int video_rc_max_rate = 0, video_rc_min_rate = 0;
float video_rc_initial_cplx = 0.0f;
float video_b_qfactor = 1.25f, video_b_qoffset = 1.25f;
float video_i_qfactor = -0.8f, video_i_qoffset = 0.0f;
int video_intra_quant_bias = 999999, video_inter_quant_bias = 999999;
int me_method = 5;  // epzs
int me_range = 0;
int me_threshold = 0;
int mb_threshold = 0;
int me_penalty_compensation = 256;
int pre_me = 0;
int sc_threshold = 0;
int b_frames = 0;
int gop_size = 12;
int intra_only = 0;
int same_quality = 0;
int intra_dc_precision = 8;
int top_field_first = -1;
int do_deinterlace = 0;
int workaround_bugs = 1;
int packet_size = 0;
int error_rate = 0;
int strict = 0;
int frame_skip_threshold = 0, frame_skip_factor = 0, frame_skip_exp = 0;
AVCodecID video_codec_id = AV_CODEC_ID_NONE;
const AVCodec *video_codec = nullptr;
int video_codec_tag = 0;
int video_stream_copy = 0;
int video_disable = 0;
int video_discard = 0;
int video_global_header = 0;
int video_sync_method = 1;
int thread_count = 1;
int pass_number = 0;
const char *pass_log_file = nullptr;
int do_psnr = 0;
int do_vstats = 0;
int qp_hist = 0;

// Audio and subtitles
int audio_sample_rate = 44100;
int audio_bit_rate = 64000;
const char *audio_bit_rate_target = nullptr;
float audio_qscale = -99999.0f;
int audio_channels = 1;
AVCodecID audio_codec_id = AV_CODEC_ID_NONE;
const AVCodec *audio_codec = nullptr;
int audio_codec_tag = 0;
int audio_stream_copy = 0;
int audio_disable = 0;
const char *audio_language = nullptr;
int audio_volume = 256;
int audio_sync_method = 0;
AVCodecID subtitle_codec_id = AV_CODEC_ID_NONE;
const AVCodec *subtitle_codec = nullptr;
int subtitle_stream_copy = 0;
const char *subtitle_language = nullptr;

// Files and muxing
const AVInputFormat *forced_input_format = nullptr;
const AVOutputFormat *forced_output_format = nullptr;
const void *forced_image_format = nullptr;
int pgmyuv_compatibility = 0;
int file_overwrite = 0;
int limit_filesize = 0;
int64_t recording_time = 0;
int64_t start_time = 0;
int64_t input_ts_offset = 0;
int64_t recording_timestamp = 0;
const char *title = nullptr;
const char *author = nullptr;
const char *copyright = nullptr;
const char *comment = nullptr;
int mux_rate = 0;
int mux_packet_size = 0;
float mux_preload = 0.5f;
float mux_max_delay = 0.7f;
int loop_output = -1;
int loop_input = 0;
int copy_ts = 0;
int shortest = 0;
int genpts = 0;
int rate_emulation = 0;
int dts_delta_threshold = 10;

// Reporting and control
int verbose = 1;
int benchmark = 0;
int dump_packets = 0;
int dump_payload = 0;
int using_vhook = 0;

// Grabbing
const char *video_grab_format = av_strdup("video4linux");
const char *audio_grab_format = av_strdup("audio_device");
const char *video_device = nullptr;
const char *grab_device = nullptr;
const char *audio_device = nullptr;
const char *video_standard = av_strdup("ntsc");
int video_channel = 0;

// Per-stream maps
StreamMap stream_maps[MAX_STREAM_MAPS];
int nb_stream_maps = 0;
MetaDataMap meta_data_maps[MAX_STREAM_MAPS];
int nb_meta_data_maps = 0;

// The copy is made before the old text is freed, so a failed allocation leaves the setting as it
// was. A NULL text leaves copy as nullptr, which frees the old text and clears the setting.
bool settings_set_text(const char **setting, const char *text) {
  char *copy = nullptr;
  // When text is NULL no copy is attempted. Otherwise a failed av_strdup returns here before
  // *setting is touched.
  if (text && !(copy = av_strdup(text))) return false;
  // The const_cast is needed because settings are declared const char * but own av_malloc'd
  // memory. A setting that was already NULL is passed to av_free, which does nothing with NULL.
  av_free(const_cast<char *>(*setting));
  *setting = copy;
  return true;
}
