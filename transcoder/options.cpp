// The transcoder's option table: one record per command-line option, in the
// order the parser searches them and the help lists them; and the handlers
// that print the help, the version and the licence.
#include "transcoder/transcoder.h"

#include <cstdio>

extern "C" {
#include <libavutil/avstring.h>
}

namespace {

// Records that call a handler with the argument alone.
constexpr OptionEntry call(const char *name, int flags, OptionHandler handler, const char *help,
                           const char *argname = nullptr) {
  // Starts from a value-initialized record, so every member not assigned below is zero or null.
  // The three builders differ only in which member of target they fill and in whether argname has
  // a default.
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  e.target.handler = handler;
  e.help = help;
  // Stays null for the records that take no argument, such as -L. print_option_group reads argname
  // only for records with OPTION_HAS_ARGUMENT, and it treats null there as an empty string.
  e.argname = argname;
  return e;
}

// Records that store into a setting (BOOL, STRING, INT, FLOAT).
OptionEntry store(const char *name, int flags, void *dst, const char *help, const char *argname = nullptr) {
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  // dst is the address of the setting that the record writes. In the table the flags name that
  // setting's type: &file_overwrite with OPTION_BOOL for -y, &audio_qscale with OPTION_FLOAT for
  // -aq, and &title with OPTION_STRING for -title.
  e.target.dst = dst;
  e.help = help;
  e.argname = argname;
  return e;
}

// Builds the records for OptionNamedHandler functions, kept in target.named_handler. The table's
// one such record, -default, also carries OPTION_NAMED_HANDLER. argname has no default here, so
// each caller passes one; -default passes "".
OptionEntry named(const char *name, int flags, OptionNamedHandler handler, const char *help, const char *argname) {
  OptionEntry e{};
  e.name = name;
  e.flags = flags;
  e.target.named_handler = handler;
  e.help = help;
  e.argname = argname;
  return e;
}

}  // namespace

// The extra element holds the closing OptionEntry{}, whose null name stops print_option_group's
// walk. If fewer records than OPTION_COUNT are listed, the leftover elements are zeroed and the
// first of them already ends the walk. More than OPTION_COUNT + 1 initializers does not compile.
const OptionEntry option_table[OPTION_COUNT + 1] = {
    // main options
    call("L", 0, show_license, "show license"),
    call("h", 0, show_help, "show help"),
    call("version", 0, show_version, "show version"),
    call("formats", 0, show_formats, "show available formats, codecs, protocols, ..."),
    call("f", OPTION_HAS_ARGUMENT, opt_format, "force format", "fmt"),
    call("img", OPTION_HAS_ARGUMENT, opt_image_format, "force image format", "img_fmt"),
    call("i", OPTION_HAS_ARGUMENT, opt_input_file, "input file name", "filename"),
    store("y", OPTION_BOOL, &file_overwrite, "overwrite output files"),
    call("map", OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_map, "set input stream mapping",
         "file:stream[:syncfile:syncstream]"),
    call("map_meta_data", OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_map_meta_data,
         "set meta data information of outfile from infile", "outfile:infile"),
    call("t", OPTION_HAS_ARGUMENT, opt_recording_time, "set the recording time", "duration"),
    store("fs", OPTION_INT | OPTION_HAS_ARGUMENT, &limit_filesize, "set the limit file size", "limit_size"),
    call("ss", OPTION_HAS_ARGUMENT, opt_start_time, "set the start time offset", "time_off"),
    call("itsoffset", OPTION_HAS_ARGUMENT, opt_input_ts_offset, "set the input ts offset", "time_off"),
    store("title", OPTION_STRING | OPTION_HAS_ARGUMENT, &title, "set the title", "string"),
    call("timestamp", OPTION_HAS_ARGUMENT, opt_recording_timestamp, "set the timestamp", "time"),
    store("author", OPTION_STRING | OPTION_HAS_ARGUMENT, &author, "set the author", "string"),
    store("copyright", OPTION_STRING | OPTION_HAS_ARGUMENT, &copyright, "set the copyright", "string"),
    store("comment", OPTION_STRING | OPTION_HAS_ARGUMENT, &comment, "set the comment", "string"),
    store("benchmark", OPTION_ADVANCED | OPTION_BOOL, &benchmark, "add timings for benchmarking"),
    store("dump", OPTION_ADVANCED | OPTION_BOOL, &dump_packets, "dump each input packet"),
    store("hex", OPTION_ADVANCED | OPTION_BOOL, &dump_payload, "when dumping packets, also dump the payload"),
    store("re", OPTION_ADVANCED | OPTION_BOOL, &rate_emulation, "read input at native frame rate"),
    store("loop_input", OPTION_ADVANCED | OPTION_BOOL, &loop_input, "loop (current only works with images)"),
    store("loop_output", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &loop_output,
          "number of times to loop output in formats that support looping (0 loops forever)", ""),
    call("v", OPTION_HAS_ARGUMENT, opt_verbose, "control amount of logging", "verbose"),
    call("target", OPTION_HAS_ARGUMENT, opt_target,
         "specify target file type (\"vcd\", \"svcd\", \"dvd\", \"dv\", \"dv50\", \"pal-vcd\", "
         "\"ntsc-svcd\", ...)",
         "type"),
    call("threads", OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_thread_count, "thread count", "count"),
    store("vsync", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &video_sync_method, "video sync method", ""),
    store("async", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &audio_sync_method, "audio sync method", ""),
    store("vglobal", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &video_global_header,
          "video global header storage type", ""),
    store("copyts", OPTION_ADVANCED | OPTION_BOOL, &copy_ts, "copy timestamps"),
    store("shortest", OPTION_ADVANCED | OPTION_BOOL, &shortest, "finish encoding within shortest input"),
    store("dts_delta_threshold", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &dts_delta_threshold,
          "timestamp discontinuity delta threshold", ""),

    // video options
    call("b", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_video_bitrate, "set video bitrate (in kbit/s)", "bitrate"),
    store("vframes", OPTION_VIDEO | OPTION_INT | OPTION_HAS_ARGUMENT, &max_frames[FRAMES_VIDEO],
          "set the number of video frames to record", "number"),
    store("aframes", OPTION_AUDIO | OPTION_INT | OPTION_HAS_ARGUMENT, &max_frames[FRAMES_AUDIO],
          "set the number of audio frames to record", "number"),
    store("dframes", OPTION_INT | OPTION_HAS_ARGUMENT, &max_frames[FRAMES_DATA],
          "set the number of data frames to record", "number"),
    call("r", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_rate, "set frame rate (Hz value, fraction or abbreviation)",
         "rate"),
    call("s", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_size, "set frame size (WxH or abbreviation)", "size"),
    call("aspect", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_aspect_ratio,
         "set aspect ratio (4:3, 16:9 or 1.3333, 1.7777)", "aspect"),
    call("pix_fmt", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_frame_pix_fmt, "set pixel format",
         "format"),
    call("croptop", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_crop_top, "set top crop band size (in pixels)",
         "size"),
    call("cropbottom", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_crop_bottom,
         "set bottom crop band size (in pixels)", "size"),
    call("cropleft", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_crop_left, "set left crop band size (in pixels)",
         "size"),
    call("cropright", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_crop_right, "set right crop band size (in pixels)",
         "size"),
    call("padtop", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_pad_top, "set top pad band size (in pixels)", "size"),
    call("padbottom", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_pad_bottom, "set bottom pad band size (in pixels)",
         "size"),
    call("padleft", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_pad_left, "set left pad band size (in pixels)",
         "size"),
    call("padright", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_frame_pad_right, "set right pad band size (in pixels)",
         "size"),
    call("padcolor", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_pad_color,
         "set color of pad bands (Hex 000000 thru FFFFFF)", "color"),
    call("g", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_gop_size, "set the group of picture size",
         "gop_size"),
    store("intra", OPTION_VIDEO | OPTION_ADVANCED | OPTION_BOOL, &intra_only, "use only intra frames"),
    store("vn", OPTION_VIDEO | OPTION_BOOL, &video_disable, "disable video"),
    store("vdt", OPTION_VIDEO | OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &video_discard, "discard threshold",
          "n"),
    call("qscale", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qscale,
         "use fixed video quantiser scale (VBR)", "q"),
    call("qmin", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qmin, "min video quantiser scale (VBR)",
         "q"),
    call("qmax", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qmax, "max video quantiser scale (VBR)",
         "q"),
    call("lmin", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_lmin, "min video lagrange factor (VBR)",
         "lambda"),
    call("lmax", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_lmax, "max video lagrange factor (VBR)",
         "lambda"),
    call("mblmin", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_mb_lmin,
         "min macroblock quantiser scale (VBR)", "q"),
    call("mblmax", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_mb_lmax,
         "max macroblock quantiser scale (VBR)", "q"),
    call("qdiff", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qdiff,
         "max difference between the quantiser scale (VBR)", "q"),
    call("qblur", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qblur, "video quantiser scale blur (VBR)",
         "blur"),
    call("qsquish", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qsquish,
         "how to keep quantiser between qmin and qmax (0 = clip, 1 = use differentiable function)", "squish"),
    call("qcomp", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_qcomp,
         "video quantiser scale compression (VBR)", "compression"),
    call("rc_init_cplx", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_rc_initial_cplx,
         "initial complexity for 1-pass encoding", "complexity"),
    call("b_qfactor", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_b_qfactor,
         "qp factor between p and b frames", "factor"),
    call("i_qfactor", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_i_qfactor,
         "qp factor between p and i frames", "factor"),
    call("b_qoffset", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_b_qoffset,
         "qp offset between p and b frames", "offset"),
    call("i_qoffset", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_i_qoffset,
         "qp offset between p and i frames", "offset"),
    call("ibias", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_ibias, "intra quant bias", "bias"),
    call("pbias", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_pbias, "inter quant bias", "bias"),
    call("rc_eq", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_rc_eq, "set rate control equation",
         "equation"),
    call("rc_override", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_rc_override_string,
         "rate control override for specific intervals", "override"),
    call("bt", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_video_bitrate_tolerance,
         "set video bitrate tolerance (in kbit/s)", "tolerance"),
    call("maxrate", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_video_bitrate_max,
         "set max video bitrate tolerance (in kbit/s)", "bitrate"),
    call("minrate", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_video_bitrate_min,
         "set min video bitrate tolerance (in kbit/s)", "bitrate"),
    call("bufsize", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_video_buffer_size, "set ratecontrol buffer size (in kByte)",
         "size"),
    call("vcodec", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_video_codec, "force video codec ('copy' to copy stream)",
         "codec"),
    call("me", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_motion_estimation_method,
         "set motion estimation method", "method"),
    call("me_threshold", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_me_threshold,
         "motion estimaton threshold", ""),
    call("mb_threshold", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_mb_threshold, "macroblock threshold",
         ""),
    call("bf", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_b_frames, "use 'frames' B frames", "frames"),
    call("preme", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_pre_me, "pre motion estimation", ""),
    call("bug", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_workaround_bugs,
         "workaround not auto detected encoder bugs", "param"),
    call("ps", OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_packet_size, "set packet size in bits", "size"),
    call("error", OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_error_rate, "error rate", "rate"),
    call("strict", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_strict,
         "how strictly to follow the standards", "strictness"),
    store("sameq", OPTION_VIDEO | OPTION_BOOL, &same_quality, "use same video quality as source (implies VBR)"),
    call("pass", OPTION_VIDEO | OPTION_HAS_ARGUMENT, opt_pass, "select the pass number (1 or 2)", "n"),
    store("passlogfile", OPTION_VIDEO | OPTION_STRING | OPTION_HAS_ARGUMENT, &pass_log_file,
          "select two pass log file name", "file"),
    store("deinterlace", OPTION_VIDEO | OPTION_ADVANCED | OPTION_BOOL, &do_deinterlace, "deinterlace pictures"),
    store("psnr", OPTION_VIDEO | OPTION_ADVANCED | OPTION_BOOL, &do_psnr, "calculate PSNR of compressed frames"),
    store("vstats", OPTION_VIDEO | OPTION_ADVANCED | OPTION_BOOL, &do_vstats, "dump video coding statistics to file"),
    call("vhook", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_hook,
         "insert video processing module", "module"),
    call("intra_matrix", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_intra_matrix,
         "specify intra matrix coeffs", "matrix"),
    call("inter_matrix", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_inter_matrix,
         "specify inter matrix coeffs", "matrix"),
    call("top", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_top_field_first,
         "top=1/bottom=0/auto=-1 field first", ""),
    call("sc_threshold", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_sc_threshold,
         "scene change threshold", "threshold"),
    call("me_range", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_me_range,
         "limit motion vectors range (1023 for DivX player)", "range"),
    store("dc", OPTION_VIDEO | OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &intra_dc_precision,
          "intra_dc_precision", "precision"),
    store("mepc", OPTION_VIDEO | OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &me_penalty_compensation,
          "motion estimation bitrate penalty compensation", "factor (1.0 = 256)"),
    call("vtag", OPTION_VIDEO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_tag, "force video tag/fourcc",
         "fourcc/tag"),
    store("skip_threshold", OPTION_VIDEO | OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &frame_skip_threshold,
          "frame skip threshold", "threshold"),
    store("skip_factor", OPTION_VIDEO | OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &frame_skip_factor,
          "frame skip factor", "factor"),
    store("skip_exp", OPTION_VIDEO | OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &frame_skip_exp,
          "frame skip exponent", "exponent"),
    call("newvideo", OPTION_VIDEO, opt_new_video_stream, "add a new video stream to the current output stream"),
    store("genpts", OPTION_VIDEO | OPTION_ADVANCED | OPTION_BOOL, &genpts, "generate pts"),
    store("qphist", OPTION_VIDEO | OPTION_ADVANCED | OPTION_BOOL, &qp_hist, "show QP histogram"),

    // audio options
    call("ab", OPTION_AUDIO | OPTION_HAS_ARGUMENT, opt_audio_bitrate, "set audio bitrate (in kbit/s)", "bitrate"),
    store("aq", OPTION_AUDIO | OPTION_FLOAT | OPTION_HAS_ARGUMENT, &audio_qscale, "set audio quality (codec-specific)",
          "quality"),
    call("ar", OPTION_AUDIO | OPTION_HAS_ARGUMENT, opt_audio_rate, "set audio sampling rate (in Hz)", "rate"),
    call("ac", OPTION_AUDIO | OPTION_HAS_ARGUMENT, opt_audio_channels, "set number of audio channels", "channels"),
    store("an", OPTION_AUDIO | OPTION_BOOL, &audio_disable, "disable audio"),
    call("acodec", OPTION_AUDIO | OPTION_HAS_ARGUMENT, opt_audio_codec, "force audio codec ('copy' to copy stream)",
         "codec"),
    call("atag", OPTION_AUDIO | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_audio_tag, "force audio tag/fourcc",
         "fourcc/tag"),
    store("vol", OPTION_AUDIO | OPTION_INT | OPTION_HAS_ARGUMENT, &audio_volume, "change audio volume (256=normal)",
          "volume"),
    call("newaudio", OPTION_AUDIO, opt_new_audio_stream, "add a new audio stream to the current output stream"),
    store("alang", OPTION_AUDIO | OPTION_STRING | OPTION_HAS_ARGUMENT, &audio_language,
          "set the ISO 639 language code (3 letters) of the current audio stream", "code"),

    // subtitle options
    call("scodec", OPTION_SUBTITLE | OPTION_HAS_ARGUMENT, opt_subtitle_codec,
         "force subtitle codec ('copy' to copy stream)", "codec"),
    call("newsubtitle", OPTION_SUBTITLE, opt_new_subtitle_stream,
         "add a new subtitle stream to the current output stream"),
    store("slang", OPTION_SUBTITLE | OPTION_STRING | OPTION_HAS_ARGUMENT, &subtitle_language,
          "set the ISO 639 language code (3 letters) of the current subtitle stream", "code"),

    // grab options
    call("vd", OPTION_VIDEO | OPTION_GRAB | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_device,
         "set video grab device", "device"),
    call("vc", OPTION_VIDEO | OPTION_GRAB | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_channel,
         "set video grab channel (DV1394 only)", "channel"),
    call("tvstd", OPTION_VIDEO | OPTION_GRAB | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_video_standard,
         "set television standard (NTSC, PAL (SECAM))", "standard"),
    call("ad", OPTION_AUDIO | OPTION_GRAB | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_audio_device, "set audio device",
         "device"),
    call("grab", OPTION_GRAB | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_grab, "request grabbing using", "format"),
    call("gd", OPTION_VIDEO | OPTION_GRAB | OPTION_ADVANCED | OPTION_HAS_ARGUMENT, opt_grab_device, "set grab device",
         "device"),

    // muxer options
    store("muxrate", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &mux_rate, "set mux rate", "rate"),
    store("packetsize", OPTION_ADVANCED | OPTION_INT | OPTION_HAS_ARGUMENT, &mux_packet_size, "set packet size",
          "size"),
    store("muxdelay", OPTION_ADVANCED | OPTION_FLOAT | OPTION_HAS_ARGUMENT, &mux_max_delay,
          "set the maximum demux-decode delay", "seconds"),
    store("muxpreload", OPTION_ADVANCED | OPTION_FLOAT | OPTION_HAS_ARGUMENT, &mux_preload,
          "set the initial demux-decode delay", "seconds"),

    named("default", OPTION_VIDEO | OPTION_AUDIO | OPTION_ADVANCED | OPTION_NAMED_HANDLER | OPTION_HAS_ARGUMENT,
          opt_default, "generic catch all option", ""),
    OptionEntry{},
};

// --- Banner, help, version, licence -----------------------------------------

void print_banner() {
  // The versions are those of the library headers this program was built with.
  fputs("  configuration:  system shared libraries\n", stderr);
  // AV_STRINGIFY expands the version macro first and then makes a string literal of it. The
  // compiler joins that literal with the ones on either side, so each line is one fixed string and
  // needs no format argument.
  fputs("  libavutil version: " AV_STRINGIFY(LIBAVUTIL_VERSION) "\n", stderr);
  fputs("  libavcodec version: " AV_STRINGIFY(LIBAVCODEC_VERSION) "\n", stderr);
  fputs("  libavformat version: " AV_STRINGIFY(LIBAVFORMAT_VERSION) "\n", stderr);
  // Its own line: the program's and the libraries' lines start below it.
  fputs("  built on " __DATE__ " " __TIME__ "\n", stderr);
}

// A record joins the group when its flags, masked by mask, equal value exactly. Bits outside mask
// are ignored, and bits inside it must all match. The title is printed just before the first
// selected record, so a group that selects none prints nothing, not even its title.
void print_option_group(const OptionEntry *table, const char *title, int mask, int value) {
  bool first = true;
  // Walks until the record with a null name, the zeroed one that closes option_table. Any table
  // passed here must end the same way.
  for (const OptionEntry *po = table; po->name; po++) {
    if ((po->flags & mask) != value) continue;
    if (first) {
      printf("%s", title);
      first = false;
    }
    // av_strlcpy and av_strlcat cut to fit the 64 bytes and keep the terminator, so a "name
    // argname" longer than 63 characters is cut short. The longest in the table, "map
    // file:stream[:syncfile:syncstream]", has 37.
    char buf[64];
    av_strlcpy(buf, po->name, sizeof buf);
    if (po->flags & OPTION_HAS_ARGUMENT) {
      av_strlcat(buf, " ", sizeof buf);
      // A null argname counts as empty. An empty one, as for -loop_output or -vsync, leaves the
      // name followed by a lone space.
      av_strlcat(buf, po->argname ? po->argname : "", sizeof buf);
    }
    // %-17s pads the name on the right to 17 characters, so for -y the help text starts after the
    // dash, 17 columns and two spaces. A longer name, such as "dts_delta_threshold " at 20
    // characters, is printed whole and pushes its help text to the right.
    printf("-%-17s  %s\n", buf, po->help);
  }
}

// The argument is unused; it lets show_help fit OptionHandler for the -h record. The banner goes
// to stderr, while the usage lines and option groups go to stdout, so stdout redirected to a file
// holds the listing without the banner.
void show_help(const char *) {
  print_banner();
  printf(
      "usage: zantor [[infile options] -i infile]... {[outfile options] outfile}...\n"
      "Hyper fast Audio and Video encoder\n");
  printf("\n");
  // Groups by kind and level; the grab records go to their own group only,
  // the subtitle records both to theirs and to the main options.
  constexpr int KIND = OPTION_VIDEO | OPTION_AUDIO;
  // LEVEL tests kind and advanced level together. GROUP also tests OPTION_GRAB, so no group masked
  // with GROUP takes a grab record. OPTION_SUBTITLE is in neither mask.
  constexpr int LEVEL = KIND | OPTION_ADVANCED;
  constexpr int GROUP = LEVEL | OPTION_GRAB;
  // Takes records with none of video, audio or advanced. So -y shows here, and so does -dframes
  // (OPTION_INT | OPTION_HAS_ARGUMENT), though it sits among the video records. -benchmark
  // (advanced) and -vframes (video) do not show here.
  print_option_group(option_table, "Main options:\n", LEVEL, 0);
  // Takes OPTION_VIDEO with no audio, advanced or grab bit: -b and -vframes show here. -pix_fmt,
  // which adds OPTION_ADVANCED, goes to the next group. -vd, which adds OPTION_GRAB, goes to
  // neither video group.
  print_option_group(option_table, "\nVideo options:\n", GROUP, OPTION_VIDEO);
  print_option_group(option_table, "\nAdvanced Video options:\n", GROUP, OPTION_VIDEO | OPTION_ADVANCED);
  // The group follows the flags, not the position in the table. -aframes (OPTION_AUDIO |
  // OPTION_INT | OPTION_HAS_ARGUMENT) is listed here although it sits among the video records.
  print_option_group(option_table, "\nAudio options:\n", GROUP, OPTION_AUDIO);
  print_option_group(option_table, "\nAdvanced Audio options:\n", GROUP, OPTION_AUDIO | OPTION_ADVANCED);
  // The mask includes OPTION_GRAB, so a grab record carrying OPTION_SUBTITLE would be kept out.
  // Video, audio and advanced bits are not tested, so -scodec, already listed under the main
  // options, shows again here.
  print_option_group(option_table, "\nSubtitle options:\n", OPTION_SUBTITLE | OPTION_GRAB, OPTION_SUBTITLE);
  // Only OPTION_GRAB is tested, so -vd, -ad and -grab all show here whatever their kind or level.
  print_option_group(option_table, "\nAudio/Video grab options:\n", OPTION_GRAB, OPTION_GRAB);
  // Takes OPTION_ADVANCED without video, audio or grab, for example -map, -threads and -muxrate.
  // -default carries both OPTION_VIDEO and OPTION_AUDIO, so it matches none of the masks above and
  // is never listed.
  print_option_group(option_table, "\nAdvanced options:\n", GROUP, OPTION_ADVANCED);
  // The library prints its generic option listing through its log, after
  // what was printed so far.
  fflush(stdout);
  // Skipped when default_codec_context is null. av_opt_show2 with no log context lists the
  // context's options that carry the encoding or the decoding flag. Its last argument, 0, rejects
  // none.
  if (default_codec_context)
    av_opt_show2(default_codec_context, nullptr, AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_DECODING_PARAM, 0);
}

// %s is filled at run time with avcodec_license(), the licence text that the loaded libavcodec
// reports. Unlike the banner and the version, this text goes to stdout.
void show_license(const char *) {
  printf(
      "zantor is a media converter built on libavutil, libavcodec and libavformat.\n"
      "Those libraries are licensed under the %s; a copy of this program as built\n"
      "links them and is distributed subject to that licence.\n"
      "zantor comes with ABSOLUTELY NO WARRANTY.\n",
      avcodec_license());
}

// Each *_VERSION_INT macro packs major, minor and micro into one integer, and %d prints that
// packed number rather than dotted parts. Like the banner, these are the header values from the
// build, and they go to stderr.
void show_version(const char *) {
  fprintf(stderr, "zantor      SVN-r\nlibavutil   %d\nlibavcodec  %d\nlibavformat %d\n", LIBAVUTIL_VERSION_INT,
          LIBAVCODEC_VERSION_INT, LIBAVFORMAT_VERSION_INT);
  hook_message("(show_version)");
}
