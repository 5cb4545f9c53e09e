// The transcoder's option table: one record per command-line option, in the
// order the parser searches them and the help lists them.
#include "transcoder/transcoder.h"

namespace {

// Records that call a handler with the argument alone.
constexpr OptionEntry call(const char *name, int flags, OptionHandler handler, const char *help,
                           const char *argname = nullptr) {
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  e.target.handler = handler;
  e.help = help;
  e.argname = argname;
  return e;
}

// Records that store into a setting (BOOL, STRING, INT, FLOAT).
OptionEntry store(const char *name, int flags, void *dst, const char *help,
                  const char *argname = nullptr) {
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  e.target.dst = dst;
  e.help = help;
  e.argname = argname;
  return e;
}

OptionEntry named(const char *name, int flags, OptionNamedHandler handler, const char *help,
                  const char *argname) {
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  e.target.named_handler = handler;
  e.help = help;
  e.argname = argname;
  return e;
}

}  // namespace

const OptionEntry option_table[OPTION_COUNT + 1] = {
    // main options
    call("L", 0x0, show_license, "show license"),
    call("h", 0x0, show_help, "show help"),
    call("version", 0x0, show_version, "show version"),
    call("formats", 0x0, show_formats, "show available formats, codecs, protocols, ..."),
    call("f", 0x1, opt_format, "force format", "fmt"),
    call("img", 0x1, opt_image_format, "force image format", "img_fmt"),
    call("i", 0x1, opt_input_file, "input file name", "filename"),
    store("y", 0x2, &file_overwrite, "overwrite output files"),
    call("map", 0x5, opt_map, "set input stream mapping", "file:stream[:syncfile:syncstream]"),
    call("map_meta_data", 0x5, opt_map_meta_data,
         "set meta data information of outfile from infile", "outfile:infile"),
    call("t", 0x1, opt_recording_time, "set the recording time", "duration"),
    store("fs", 0x81, &limit_filesize, "set the limit file size", "limit_size"),
    call("ss", 0x1, opt_start_time, "set the start time offset", "time_off"),
    call("itsoffset", 0x1, opt_input_ts_offset, "set the input ts offset", "time_off"),
    store("title", 0x9, &title, "set the title", "string"),
    call("timestamp", 0x1, opt_recording_timestamp, "set the timestamp", "time"),
    store("author", 0x9, &author, "set the author", "string"),
    store("copyright", 0x9, &copyright, "set the copyright", "string"),
    store("comment", 0x9, &comment, "set the comment", "string"),
    store("benchmark", 0x6, &benchmark, "add timings for benchmarking"),
    store("dump", 0x6, &dump_packets, "dump each input packet"),
    store("hex", 0x6, &dump_payload, "when dumping packets, also dump the payload"),
    store("re", 0x6, &rate_emulation, "read input at native frame rate"),
    store("loop_input", 0x6, &loop_input, "loop (current only works with images)"),
    store("loop_output", 0x85, &loop_output,
          "number of times to loop output in formats that support looping (0 loops forever)", ""),
    call("v", 0x1, opt_verbose, "control amount of logging", "verbose"),
    call("target", 0x1, opt_target,
         "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", \"pal-vcd\", "
         "\"ntsc-svcd\", ...)",
         "type"),
    call("threads", 0x5, opt_thread_count, "thread count", "count"),
    store("vsync", 0x85, &video_sync_method, "video sync method", ""),
    store("async", 0x85, &audio_sync_method, "audio sync method", ""),
    store("vglobal", 0x85, &video_global_header, "video global header storage type", ""),
    store("copyts", 0x6, &copy_ts, "copy timestamps"),
    store("shortest", 0x6, &shortest, "finish encoding within shortest input"),
    store("dts_delta_threshold", 0x85, &dts_delta_threshold,
          "timestamp discontinuity delta threshold", ""),

    // video options
    call("b", 0x11, opt_video_bitrate, "set video bitrate (in kbit/s)", "bitrate"),
    store("vframes", 0x91, &max_frames[FRAMES_VIDEO], "set the number of video frames to record",
          "number"),
    store("aframes", 0xa1, &max_frames[FRAMES_AUDIO], "set the number of audio frames to record",
          "number"),
    store("dframes", 0x81, &max_frames[FRAMES_DATA], "set the number of data frames to record",
          "number"),
    call("r", 0x11, opt_frame_rate, "set frame rate (Hz value, fraction or abbreviation)", "rate"),
    call("s", 0x11, opt_frame_size, "set frame size (WxH or abbreviation)", "size"),
    call("aspect", 0x11, opt_aspect_ratio, "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)",
         "aspect"),
    call("pix_fmt", 0x15, opt_frame_pix_fmt, "set pixel format", "format"),
    call("croptop", 0x11, opt_frame_crop_top, "set top crop band size (in pixels)", "size"),
    call("cropbottom", 0x11, opt_frame_crop_bottom, "set bottom crop band size (in pixels)",
         "size"),
    call("cropleft", 0x11, opt_frame_crop_left, "set left crop band size (in pixels)", "size"),
    call("cropright", 0x11, opt_frame_crop_right, "set right crop band size (in pixels)", "size"),
    call("padtop", 0x11, opt_frame_pad_top, "set top pad band size (in pixels)", "size"),
    call("padbottom", 0x11, opt_frame_pad_bottom, "set bottom pad band size (in pixels)", "size"),
    call("padleft", 0x11, opt_frame_pad_left, "set left pad band size (in pixels)", "size"),
    call("padright", 0x11, opt_frame_pad_right, "set right pad band size (in pixels)", "size"),
    call("padcolor", 0x11, opt_pad_color, "set color of pad bands (Hex 000000 thru FFFFFF)",
         "color"),
    call("g", 0x15, opt_gop_size, "set the group of picture size", "gop_size"),
    store("intra", 0x16, &intra_only, "use only intra frames"),
    store("vn", 0x12, &video_disable, "disable video"),
    store("vdt", 0x95, &video_discard, "discard threshold", "n"),
    call("qscale", 0x15, opt_qscale, "use fixed video quantiser scale (VBR)", "q"),
    call("qmin", 0x15, opt_qmin, "min video quantiser scale (VBR)", "q"),
    call("qmax", 0x15, opt_qmax, "max video quantiser scale (VBR)", "q"),
    call("lmin", 0x15, opt_lmin, "min video lagrange factor (VBR)", "lambda"),
    call("lmax", 0x15, opt_lmax, "max video lagrange factor (VBR)", "lambda"),
    call("mblmin", 0x15, opt_mb_lmin, "min macroblock quantiser scale (VBR)", "q"),
    call("mblmax", 0x15, opt_mb_lmax, "max macroblock quantiser scale (VBR)", "q"),
    call("qdiff", 0x15, opt_qdiff, "max difference between the quantiser scale (VBR)", "q"),
    call("qblur", 0x15, opt_qblur, "video quantiser scale blur (VBR)", "blur"),
    call("qsquish", 0x15, opt_qsquish,
         "how to keep quantiser between qmin and qmax (0 = clip, 1 = use differentiable function)",
         "squish"),
    call("qcomp", 0x15, opt_qcomp, "video quantiser scale compression (VBR)", "compression"),
    call("rc_init_cplx", 0x15, opt_rc_initial_cplx, "initial complexity for 1-pass encoding",
         "complexity"),
    call("b_qfactor", 0x15, opt_b_qfactor, "qp factor between p and b frames", "factor"),
    call("i_qfactor", 0x15, opt_i_qfactor, "qp factor between p and i frames", "factor"),
    call("b_qoffset", 0x15, opt_b_qoffset, "qp offset between p and b frames", "offset"),
    call("i_qoffset", 0x15, opt_i_qoffset, "qp offset between p and i frames", "offset"),
    call("ibias", 0x15, opt_ibias, "intra quant bias", "bias"),
    call("pbias", 0x15, opt_pbias, "inter quant bias", "bias"),
    call("rc_eq", 0x15, opt_video_rc_eq, "set rate control equation", "equation"),
    call("rc_override", 0x15, opt_video_rc_override_string,
         "rate control override for specific intervals", "override"),
    call("bt", 0x11, opt_video_bitrate_tolerance, "set video bitrate tolerance (in kbit/s)",
         "tolerance"),
    call("maxrate", 0x11, opt_video_bitrate_max, "set max video bitrate tolerance (in kbit/s)",
         "bitrate"),
    call("minrate", 0x11, opt_video_bitrate_min, "set min video bitrate tolerance (in kbit/s)",
         "bitrate"),
    call("bufsize", 0x11, opt_video_buffer_size, "set ratecontrol buffer size (in kByte)", "size"),
    call("vcodec", 0x11, opt_video_codec, "force video codec ('copy' to copy stream)", "codec"),
    call("me", 0x15, opt_motion_estimation_method, "set motion estimation method", "method"),
    call("me_threshold", 0x15, opt_me_threshold, "motion estimaton threshold", ""),
    call("mb_threshold", 0x15, opt_mb_threshold, "macroblock threshold", ""),
    call("bf", 0x15, opt_b_frames, "use 'frames' B frames", "frames"),
    call("preme", 0x15, opt_pre_me, "pre motion estimation", ""),
    call("bug", 0x15, opt_workaround_bugs, "workaround not auto detected encoder bugs", "param"),
    call("ps", 0x5, opt_packet_size, "set packet size in bits", "size"),
    call("error", 0x5, opt_error_rate, "error rate", "rate"),
    call("strict", 0x15, opt_strict, "how strictly to follow the standards", "strictness"),
    store("sameq", 0x12, &same_quality, "use same video quality as source (implies VBR)"),
    call("pass", 0x11, opt_pass, "select the pass number (1 or 2)", "n"),
    store("passlogfile", 0x19, &pass_log_file, "select two pass log file name", "file"),
    store("deinterlace", 0x16, &do_deinterlace, "deinterlace pictures"),
    store("psnr", 0x16, &do_psnr, "calculate PSNR of compressed frames"),
    store("vstats", 0x16, &do_vstats, "dump video coding statistics to file"),
    call("vhook", 0x15, opt_video_hook, "insert video processing module", "module"),
    call("intra_matrix", 0x15, opt_intra_matrix, "specify intra matrix coeffs", "matrix"),
    call("inter_matrix", 0x15, opt_inter_matrix, "specify inter matrix coeffs", "matrix"),
    call("top", 0x15, opt_top_field_first, "top=1/bottom=0/auto=-1 field first", ""),
    call("sc_threshold", 0x15, opt_sc_threshold, "scene change threshold", "threshold"),
    call("me_range", 0x15, opt_me_range, "limit motion vectors range (1023 for DivX player)",
         "range"),
    store("dc", 0x95, &intra_dc_precision, "intra_dc_precision", "precision"),
    store("mepc", 0x95, &me_penalty_compensation,
          "motion estimation bitrate penalty compensation", "factor (1.0 = 256)"),
    call("vtag", 0x15, opt_video_tag, "force video tag/fourcc", "fourcc/tag"),
    store("skip_threshold", 0x95, &frame_skip_threshold, "frame skip threshold", "threshold"),
    store("skip_factor", 0x95, &frame_skip_factor, "frame skip factor", "factor"),
    store("skip_exp", 0x95, &frame_skip_exp, "frame skip exponent", "exponent"),
    call("newvideo", 0x10, opt_new_video_stream,
         "add a new video stream to the current output stream"),
    store("genpts", 0x16, &genpts, "generate pts"),
    store("qphist", 0x16, &qp_hist, "show QP histogram"),

    // audio options
    call("ab", 0x21, opt_audio_bitrate, "set audio bitrate (in kbit/s)", "bitrate"),
    store("aq", 0x121, &audio_qscale, "set audio quality (codec-specific)", "quality"),
    call("ar", 0x21, opt_audio_rate, "set audio sampling rate (in Hz)", "rate"),
    call("ac", 0x21, opt_audio_channels, "set number of audio channels", "channels"),
    store("an", 0x22, &audio_disable, "disable audio"),
    call("acodec", 0x21, opt_audio_codec, "force audio codec ('copy' to copy stream)", "codec"),
    call("atag", 0x25, opt_audio_tag, "force audio tag/fourcc", "fourcc/tag"),
    store("vol", 0xa1, &audio_volume, "change audio volume (256=normal)", "volume"),
    call("newaudio", 0x20, opt_new_audio_stream,
         "add a new audio stream to the current output stream"),
    store("alang", 0x29, &audio_language,
          "set the ISO 639 language code (3 letters) of the current audio stream", "code"),

    // subtitle options
    call("scodec", 0x201, opt_subtitle_codec, "force subtitle codec ('copy' to copy stream)",
         "codec"),
    call("newsubtitle", 0x200, opt_new_subtitle_stream,
         "add a new subtitle stream to the current output stream"),
    store("slang", 0x209, &subtitle_language,
          "set the ISO 639 language code (3 letters) of the current subtitle stream", "code"),

    // grab options
    call("vd", 0x55, opt_video_device, "set video grab device", "device"),
    call("vc", 0x55, opt_video_channel, "set video grab channel (DV1394 only)", "channel"),
    call("tvstd", 0x55, opt_video_standard, "set television standard (NTSC, PAL (SECAM))",
         "standard"),
    call("ad", 0x65, opt_audio_device, "set audio device", "device"),
    call("grab", 0x45, opt_grab, "request grabbing using", "format"),
    call("gd", 0x55, opt_grab_device, "set grab device", "device"),

    // muxer options
    store("muxrate", 0x85, &mux_rate, "set mux rate", "rate"),
    store("packetsize", 0x85, &mux_packet_size, "set packet size", "size"),
    store("muxdelay", 0x105, &mux_max_delay, "set the maximum demux-decode delay", "seconds"),
    store("muxpreload", 0x105, &mux_preload, "set the initial demux-decode delay", "seconds"),

    named("default", 0x435, opt_default, "generic catch all option", ""),
    OptionEntry{},
};
