// Option handlers that do more than convert one value: target presets,
// codec names, quantiser matrices, the pass number and the format listing.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/pixdesc.h>
}

// --- Codec names -----------------------------------------------------------

void select_codec_by_name(int *copy_flag, AVCodecID *codec_id, const AVCodec **codec, AVMediaType kind,
                          const char *name) {
  if (!strcmp(name, "copy")) {
    *copy_flag = 1;
    return;
  }
  const AVCodec *found = nullptr;
  void *it = nullptr;
  while (const AVCodec *c = av_codec_iterate(&it)) {
    if (c->type == kind && !strcmp(c->name, name)) {
      found = c;
      break;
    }
  }
  if (!found) {
    refuse_option_value("Unknown codec", "Unknown codec '%s'\n", name);
    return;
  }
  *codec_id = found->id;
  // Several encoders share one id (mp2 and mp2fixed, libmp3lame and
  // libshine): keep the encoder that was named, when the name is one.
  const AVCodec *enc = avcodec_find_encoder_by_name(name);
  *codec = (enc && enc->type == kind) ? enc : nullptr;
}

void opt_subtitle_codec(const char *arg) {
  select_codec_by_name(&subtitle_stream_copy, &subtitle_codec_id, &subtitle_codec, AVMEDIA_TYPE_SUBTITLE, arg);
}

// --- Target presets --------------------------------------------------------

namespace {

enum { NORM_PAL = 0, NORM_NTSC = 1, NORM_FILM = 2 };

const char *const norm_frame_rates[] = {"25", "30000/1001", "24000/1001"};

// The norm of a rate given in thousandths of a frame per second, or -1.
int norm_from_millirate(long long r) {
  if (r == 25000) return NORM_PAL;
  if (r == 29970 || r == 23976) return NORM_NTSC;
  return -1;
}

// The norm from the frame-rate setting, then from the inputs' video streams.
int guess_norm() {
  if (frame_rate_base > 0) {
    double r = frame_rate * 1000.0 / frame_rate_base;
    if (std::fabs(r) < 1e15) {
      int norm = norm_from_millirate(static_cast<long long>(r));
      if (norm >= 0) return norm;
    }
  }
  for (int i = 0; i < nb_input_files; i++) {
    AVFormatContext *ic = input_files[i].ctx;
    if (!ic) continue;
    for (unsigned j = 0; j < ic->nb_streams; j++) {
      const AVStream *st = ic->streams[j];
      if (st->codecpar->codec_type != AVMEDIA_TYPE_VIDEO) continue;
      // The stream's frame rate; streams that do not know theirs are skipped.
      AVRational fr = st->avg_frame_rate;
      if (fr.num <= 0 || fr.den <= 0) fr = st->r_frame_rate;
      if (fr.num <= 0 || fr.den <= 0) continue;
      int norm = norm_from_millirate(static_cast<long long>(fr.num) * 1000 / fr.den);
      if (norm >= 0) return norm;
    }
  }
  return -1;
}

// A preset's own format (one every encoder of its format takes) is not
// one the user asked for.
void set_pix_fmt_by_name(const char *name) { frame_pix_fmt = av_get_pix_fmt(name); }

// The norm a target names by its prefix, else the one the frame rate or
// the inputs suggest, or -1. *name is set to the target without prefix.
// *guessed tells whether the norm was guessed.
int target_norm(const char *arg, const char **name, bool *guessed) {
  *name = arg;
  *guessed = false;
  if (!strncmp(arg, "pal-", 4)) {
    *name = arg + 4;
    return NORM_PAL;
  }
  if (!strncmp(arg, "ntsc-", 5)) {
    *name = arg + 5;
    return NORM_NTSC;
  }
  if (!strncmp(arg, "film-", 5)) {
    *name = arg + 5;
    return NORM_FILM;
  }
  *guessed = true;
  return guess_norm();
}

// The disc formats' settings; the norm picks the frame size. A zero mux
// rate or preload leaves that setting as it was.
struct DiscTarget {
  const char *name, *video_codec, *audio_codec, *ntsc_size, *pal_size;
  int video_bit_rate, rc_max_rate, rc_min_rate, rc_buffer_size;
  bool scan_offset;
  int audio_bit_rate, audio_sample_rate;
  bool stereo;  // two audio channels whatever the input has
  int packet_size, mux_rate;
  float mux_preload;
  bool wide_or_narrow;  // the disc knows the display aspects 4:3 and 16:9 only
};

const DiscTarget disc_targets[] = {
    // The preload is the shortest initial delay a Video CD player accepts.
    {"vcd", "mpeg1video", "mp2", "352x240", "352x288", 1150000, 1150000, 1150000, 40 * 1024 * 8, false, 224000, 44100,
     true, 2324, 2352 * 75 * 8, 0.44f, false},
    {"svcd", "mpeg2video", "mp2", "480x480", "480x576", 2040000, 2516000, 0, 224 * 1024 * 8, true, 224000, 44100, true,
     2324, 0, 0.0f, true},
    {"dvd", "mpeg2video", "ac3", "720x480", "720x576", 6000000, 9000000, 0, 224 * 1024 * 8, false, 448000, 48000, false,
     2048, 10080000, 0.0f, true},
};

const DiscTarget *find_disc_target(const char *name) {
  for (const DiscTarget &t : disc_targets)
    if (!strcmp(name, t.name)) return &t;
  return nullptr;
}

// The display aspect of the picture the settings describe (the input's,
// when it was opened before the preset): the aspect it announces, else its
// width over its height; 0 when unknown.
double picture_aspect() {
  if (frame_aspect_ratio > 0) return frame_aspect_ratio;
  if (frame_width > 0 && frame_height > 0) return (double)frame_width / frame_height;
  return 0;
}

// For a disc that knows the display aspects 4:3 and 16:9 only (DVD-Video,
// Super Video CD). Unless -aspect chose one, the disc takes the one nearer
// the picture's (4:3 when that is unknown), so that the picture is
// stretched as little as can be.
void set_wide_or_narrow_aspect() {
  if (aspect_option_value > 0 && frame_aspect_ratio == aspect_option_value) return;
  const double aspect = picture_aspect();
  const double narrow = 4.0 / 3, wide = 16.0 / 9;
  frame_aspect_ratio = (float)(aspect > 0 && std::fabs(aspect - wide) < std::fabs(aspect - narrow) ? wide : narrow);
}

// The output format a target names. Only the output's: an input opened
// after the target is read as what it is (DV is also a demuxer's name).
void set_target_format(const char *name) {
  if (const AVOutputFormat *out = av_guess_format(name, nullptr, nullptr))
    forced_output_format = out;
  else
    refuse_option_value("Unknown input or output format", "Unknown input or output format: %s\n", name);
}

// The disc's picture and sound: what an input opened after the target
// writes too, so they are set again over it.
void set_disc_picture_and_sound(const DiscTarget &t, int norm) {
  const bool ntsc = norm != NORM_PAL;
  // Before the frame size changes: the aspect follows the input's picture.
  if (t.wide_or_narrow) set_wide_or_narrow_aspect();
  opt_frame_size(ntsc ? t.ntsc_size : t.pal_size);
  opt_frame_rate(norm_frame_rates[norm]);
  audio_sample_rate = t.audio_sample_rate;
  // Video CD and Super Video CD players expect stereo, and MPEG-1 Layer II
  // has no 224 kbit/s mono mode: mono input is written as two channels.
  if (t.stereo) audio_channels = 2;
}

void set_disc_target(const DiscTarget &t, int norm) {
  select_codec_by_name(&video_stream_copy, &video_codec_id, &video_codec, AVMEDIA_TYPE_VIDEO, t.video_codec);
  select_codec_by_name(&audio_stream_copy, &audio_codec_id, &audio_codec, AVMEDIA_TYPE_AUDIO, t.audio_codec);
  set_target_format(t.name);
  set_disc_picture_and_sound(t, norm);
  gop_size = norm != NORM_PAL ? 18 : 15;
  video_bit_rate = t.video_bit_rate;
  video_rc_max_rate = t.rc_max_rate;
  video_rc_min_rate = t.rc_min_rate;
  video_rc_buffer_size = t.rc_buffer_size;
  // A setting of its own rather than a generic option: a run without
  // video (-vn) has no encoder to take it, and that is no fault.
  if (t.scan_offset) video_scan_offset = 1;
  audio_bit_rate = t.audio_bit_rate;
  mux_packet_size = t.packet_size;
  if (t.mux_rate) mux_rate = t.mux_rate;
  if (t.mux_preload > 0) mux_preload = t.mux_preload;
}

// The DV formats, each a name that a target's name starts with and its
// picture format per norm.
struct DvTarget {
  const char *name, *ntsc_pix_fmt, *pal_pix_fmt;
};

// 50 Mbit/s DV is 4:2:2 in both norms; any other name starting with "dv"
// counts as "dv" (the last row).
const DvTarget dv_targets[] = {
    {"dv50", "yuv422p", "yuv422p"},
    {"dv", "yuv411p", "yuv420p"},
};

const DvTarget *find_dv_target(const char *name) {
  for (const DvTarget &t : dv_targets)
    if (!strncmp(name, t.name, strlen(t.name))) return &t;
  return nullptr;
}

// DV has no film rate: the film norm writes NTSC DV, whose rate the video
// writer reaches by repeating pictures, so the file keeps the input's
// length and all of its sound. All a DV target sets is picture and sound.
void set_dv_picture_and_sound(const DvTarget &t, int norm) {
  const bool ntsc = norm != NORM_PAL;
  opt_frame_size(ntsc ? "720x480" : "720x576");
  set_pix_fmt_by_name(ntsc ? t.ntsc_pix_fmt : t.pal_pix_fmt);
  opt_frame_rate(norm_frame_rates[ntsc ? NORM_NTSC : NORM_PAL]);
  audio_sample_rate = 48000;
  audio_channels = 2;
}

// The target given since the last output. Its settings are set at once
// and stay, as every setting does; the format it names is the next
// output's, and so is the target's name in the checks that belong to the
// disc (a sample rate that cannot carry the disc's bit rate).
struct PendingTarget {
  const char *word = nullptr;  // null: none since the last output
  const DiscTarget *disc = nullptr;
  const DvTarget *dv = nullptr;
  int norm = -1;
  // A guessed norm is named in a line once it is the one used: an input
  // opened before the target's output may still change it.
  bool guessed = false;
  const AVOutputFormat *format = nullptr;  // the output format it set
  // Its codec choices stand: no -vcodec or -acodec was given since.
  bool video_codec = false, audio_codec = false;
  // While an input opens: its codecs are held back, and its format (the
  // input's opening clears it) is to be set again.
  bool held_video_codec = false, held_audio_codec = false, format_stands = false;
};
PendingTarget pending;

// Leaves the picture and/or sound codec to be chosen by the output (the
// codecs a target set and no option changed since).
void forget_target_codecs(bool video, bool audio) {
  if (video) {
    video_codec_id = AV_CODEC_ID_NONE;
    video_codec = nullptr;
  }
  if (audio) {
    audio_codec_id = AV_CODEC_ID_NONE;
    audio_codec = nullptr;
  }
}

}  // namespace

void settle_target() {
  if (!pending.word || !pending.guessed) return;
  pending.guessed = false;
  if (verbose) fprintf(stderr, "Assuming %s for target.\n", pending.norm == NORM_PAL ? "PAL" : "NTSC");
}

void end_target() {
  settle_target();
  pending = PendingTarget{};
}

const char *output_target() {
  return pending.word && pending.format && forced_output_format == pending.format ? pending.word : nullptr;
}

const AVCodec *output_target_codec(AVMediaType kind) {
  if (!output_target() || !pending.disc) return nullptr;
  const char *name = kind == AVMEDIA_TYPE_VIDEO   ? pending.disc->video_codec
                     : kind == AVMEDIA_TYPE_AUDIO ? pending.disc->audio_codec
                                                  : nullptr;
  return name ? avcodec_find_encoder_by_name(name) : nullptr;
}

void opt_target(const char *arg) {
  const char *name = arg;
  bool guessed = false;
  int norm = target_norm(arg, &name, &guessed);
  if (norm < 0) {
    refuse_option_value("Could not determine norm (PAL/NTSC/NTSC-Film) for target",
                        "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
                        "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
                        "or set a framerate with \"-r xxx\".\n");
    return;
  }
  const DiscTarget *disc = find_disc_target(name);
  const DvTarget *dv = disc ? nullptr : find_dv_target(name);
  if (!disc && !dv) {
    refuse_option_value("Unknown target(opt_target)", "Unknown target: %s\n", name);
    return;
  }
  // It replaces a target given before it that has no output yet: that
  // one's settings stay where this one sets none. Its guessed norm goes
  // unnamed: the picture size and rate, which make the norm of the file,
  // are this one's.
  // The codecs of a replaced disc target are no DV file's: a DV target
  // after it leaves the DV format's own (its other settings stay, as DV
  // sets none of them).
  if (dv && pending.disc) forget_target_codecs(pending.video_codec, pending.audio_codec);
  pending = PendingTarget{};
  if (disc) {
    set_disc_target(*disc, norm);
    audio_bit_rate_target = arg;
  } else {
    if (norm == NORM_FILM && verbose >= 0)
      fprintf(stderr, "DV has no film rate: writing NTSC DV at %s\n", norm_frame_rates[NORM_NTSC]);
    set_target_format("dv");
    set_dv_picture_and_sound(*dv, norm);
    audio_bit_rate_target = nullptr;
  }
  pending.word = arg;
  pending.disc = disc;
  pending.dv = dv;
  pending.norm = norm;
  pending.guessed = guessed;
  pending.format = forced_output_format;
  pending.video_codec = pending.audio_codec = disc != nullptr;
}

void opt_video_codec(const char *arg) {
  pending.video_codec = false;
  select_codec_by_name(&video_stream_copy, &video_codec_id, &video_codec, AVMEDIA_TYPE_VIDEO, arg);
}

void opt_audio_codec(const char *arg) {
  pending.audio_codec = false;
  select_codec_by_name(&audio_stream_copy, &audio_codec_id, &audio_codec, AVMEDIA_TYPE_AUDIO, arg);
}

void target_before_input() {
  if (!pending.word) return;
  // The input is read as what it is, not as the target's codecs.
  pending.held_video_codec = pending.video_codec;
  pending.held_audio_codec = pending.audio_codec;
  forget_target_codecs(pending.held_video_codec, pending.held_audio_codec);
  pending.format_stands = pending.format && forced_output_format == pending.format;
}

void target_after_input() {
  if (!pending.word) return;
  // The input wrote its picture and sound into the settings: the target's
  // are set again over them, in the norm of the input when the norm was
  // guessed, as if the target had come after the input.
  int norm = pending.norm;
  if (pending.guessed) {
    const int input_norm = guess_norm();
    if (input_norm >= 0) norm = input_norm;
  }
  if (pending.disc) {
    set_disc_picture_and_sound(*pending.disc, norm);
    if (norm != pending.norm) gop_size = norm != NORM_PAL ? 18 : 15;
    if (pending.held_video_codec)
      select_codec_by_name(&video_stream_copy, &video_codec_id, &video_codec, AVMEDIA_TYPE_VIDEO,
                           pending.disc->video_codec);
    if (pending.held_audio_codec)
      select_codec_by_name(&audio_stream_copy, &audio_codec_id, &audio_codec, AVMEDIA_TYPE_AUDIO,
                           pending.disc->audio_codec);
  } else {
    set_dv_picture_and_sound(*pending.dv, norm);
  }
  pending.norm = norm;
  if (pending.format_stands) forced_output_format = pending.format;
  pending.held_video_codec = pending.held_audio_codec = pending.format_stands = false;
}

// --- Quantiser matrices ----------------------------------------------------

// Reads 64 comma-separated coefficients. A coefficient outside 1..255 is
// rejected: a zero divides by zero in the encoder. A rejected matrix leaves
// the setting as it was.
static void parse_matrix(uint16_t **dst, const char *text) {
  uint16_t *m = static_cast<uint16_t *>(av_mallocz(64 * sizeof(uint16_t)));
  if (!m) return;
  const char *p = text;
  for (int i = 0; i < 64; i++) {
    long v = strtol(p, nullptr, 10);
    if (v < 1 || v > 255) {
      refuse_option_value("Matrix coefficient out of range",
                          "Coefficient %d of matrix \"%s\" must be between 1 and 255\n", i, text);
      av_free(m);
      return;
    }
    m[i] = static_cast<uint16_t>(v);
    if (i == 63) break;
    p = strchr(p, ',');
    if (!p) {
      // The coefficient that could not be found is the next one.
      refuse_option_value("Syntax error in matrix", "Syntax error in matrix \"%s\" at coeff %d\n", text, i + 1);
      av_free(m);
      return;
    }
    p++;
  }
  av_free(*dst);
  *dst = m;
}

void opt_intra_matrix(const char *arg) { parse_matrix(&intra_matrix, arg); }
void opt_inter_matrix(const char *arg) { parse_matrix(&inter_matrix, arg); }

// --- Pass --------------------------------------------------------------------

void opt_pass(const char *arg) {
  int n = 0;
  if (!read_integer_option("pass", arg, INT_MIN, INT_MAX, &n)) return;
  if (n != 1 && n != 2) {
    refuse_option_value("pass number can be only 1 or 2", "pass number can be only 1 or 2\n");
    return;
  }
  pass_number = n;
}

// --- Format listing -----------------------------------------------------------

namespace {

// Every muxer and demuxer name once, in byte order, marked D (reads) and
// E (writes), with the muxer's long name before the demuxer's.
void show_file_formats() {
  struct FormatMarks {
    bool decode = false, encode = false;
    const char *long_name = nullptr;
    const char *out_long_name = nullptr;
  };
  // Byte order of the names, as unsigned characters.
  std::map<std::string, FormatMarks> formats;
  void *it = nullptr;
  while (const AVOutputFormat *f = av_muxer_iterate(&it)) {
    FormatMarks &m = formats[f->name];
    m.encode = true;
    if (!m.out_long_name) m.out_long_name = f->long_name;
  }
  it = nullptr;
  while (const AVInputFormat *f = av_demuxer_iterate(&it)) {
    FormatMarks &m = formats[f->name];
    m.decode = true;
    if (!m.long_name) m.long_name = f->long_name;
  }
  printf("File formats:\n");
  for (const auto &[name, m] : formats) {
    if (name <= "000") continue;
    const char *long_name = m.out_long_name ? m.out_long_name : m.long_name;
    printf(" %s%s %-15s %s\n", m.decode ? "D" : " ", m.encode ? "E" : " ", name.c_str(), long_name ? long_name : " ");
  }
  printf("\n");
}

// Every codec name once, in byte order, with its kind and capabilities.
void show_codecs() {
  struct CodecMarks {
    bool decode = false, encode = false;
    AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
    bool typed = false;
    int capabilities = 0;
  };
  std::map<std::string, CodecMarks> codecs;
  void *it = nullptr;
  while (const AVCodec *c = av_codec_iterate(&it)) {
    CodecMarks &m = codecs[c->name];
    if (av_codec_is_decoder(c)) m.decode = true;
    if (av_codec_is_encoder(c)) m.encode = true;
    if (!m.typed) {
      m.type = c->type;
      m.typed = true;
    }
    m.capabilities |= c->capabilities;
  }
  printf("Codecs:\n");
  for (const auto &[name, m] : codecs) {
    if (name <= "000") continue;
    const char *type = m.type == AVMEDIA_TYPE_VIDEO      ? "V"
                       : m.type == AVMEDIA_TYPE_AUDIO    ? "A"
                       : m.type == AVMEDIA_TYPE_SUBTITLE ? "S"
                                                         : "?";
    printf(" %s%s%s%s%s%s %s\n", m.decode ? "D" : " ", m.encode ? "E" : " ", type,
           (m.capabilities & AV_CODEC_CAP_DRAW_HORIZ_BAND) ? "S" : " ", (m.capabilities & AV_CODEC_CAP_DR1) ? "D" : " ",
           (m.capabilities & AV_CODEC_CAP_TRUNCATED) ? "T" : " ", name.c_str());
  }
  printf("\n");
}

void show_motion_methods() {
  printf("Motion estimation methods:\n");
  static const char *const methods[] = {"zero", "full", "log", "phods", "epzs", "x1", "hex", "umh", "iter"};
  for (int i = 0; i < 9; i++) {
    printf(" %s", methods[i]);
    if (i == 0)
      printf("(fastest)");
    else if (i == 1)
      printf("(slowest)");
    else if (i == 4)
      printf("(default)");
  }
  printf("\n\n");
}

}  // namespace

void show_formats(const char *) {
  show_file_formats();

  // The libraries keep no separate list of image formats.
  printf("Image formats (filename extensions, if any, follow):\n");
  printf("\n");

  show_codecs();

  // Inputs are opened with only these protocols allowed; the list names
  // what the program really reads and writes, not all the library knows.
  printf("Supported file protocols:\n");
  printf(" file: pipe:\n");

  printf(
      "Frame size, frame rate abbreviations:\n ntsc pal qntsc qpal sntsc spal film ntsc-film "
      "sqcif qcif cif 4cif\n");
  show_motion_methods();
  printf(
      "Note, the names of encoders and decoders dont always match, so there are\n"
      "several cases where the above table shows encoder only or decoder only entries\n"
      "even though both encoding and decoding are supported for example, the h263\n"
      "decoder corresponds to the h263 and h263p encoders, for file formats its even\n"
      "worse\n");
  hook_message("the names of encoders and decoders dont always match.");
}
