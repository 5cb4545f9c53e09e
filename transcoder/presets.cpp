// Option handlers that do more than convert one value: target presets,
// codec names, quantiser matrices, the pass number and the format listing.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avio.h>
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

void opt_video_codec(const char *arg) {
  select_codec_by_name(&video_stream_copy, &video_codec_id, &video_codec, AVMEDIA_TYPE_VIDEO, arg);
}

void opt_audio_codec(const char *arg) {
  select_codec_by_name(&audio_stream_copy, &audio_codec_id, &audio_codec, AVMEDIA_TYPE_AUDIO, arg);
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

void set_pix_fmt_by_name(const char *name) { opt_frame_pix_fmt(name); }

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

void set_disc_target(const DiscTarget &t, bool ntsc, const char *rate) {
  // Before the frame size changes: the aspect follows the input's picture.
  if (t.wide_or_narrow) set_wide_or_narrow_aspect();
  opt_video_codec(t.video_codec);
  opt_audio_codec(t.audio_codec);
  opt_format(t.name);
  opt_frame_size(ntsc ? t.ntsc_size : t.pal_size);
  opt_frame_rate(rate);
  gop_size = ntsc ? 18 : 15;
  video_bit_rate = t.video_bit_rate;
  video_rc_max_rate = t.rc_max_rate;
  video_rc_min_rate = t.rc_min_rate;
  video_rc_buffer_size = t.rc_buffer_size;
  // A setting of its own rather than a generic option: a run without
  // video (-vn) has no encoder to take it, and that is no fault.
  if (t.scan_offset) video_scan_offset = 1;
  audio_bit_rate = t.audio_bit_rate;
  audio_sample_rate = t.audio_sample_rate;
  // Video CD and Super Video CD players expect stereo, and MPEG-1 Layer II
  // has no 224 kbit/s mono mode: mono input is written as two channels.
  if (t.stereo) audio_channels = 2;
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
// length and all of its sound.
void set_dv_target(const DvTarget &t, int norm, bool say) {
  const bool ntsc = norm != NORM_PAL;
  const char *rate = norm_frame_rates[ntsc ? NORM_NTSC : NORM_PAL];
  if (say && norm == NORM_FILM && verbose >= 0) fprintf(stderr, "DV has no film rate: writing NTSC DV at %s\n", rate);
  opt_format("dv");
  opt_frame_size(ntsc ? "720x480" : "720x576");
  set_pix_fmt_by_name(ntsc ? t.ntsc_pix_fmt : t.pal_pix_fmt);
  opt_frame_rate(rate);
  audio_sample_rate = 48000;
  audio_channels = 2;
}

// Sets the preset the word names; false (with the reason printed) when it
// names none, and then nothing is changed. said_norm is the norm a line
// already named for this target (-1: none): a guess is named only when it
// differs.
bool apply_target(const char *arg, int said_norm, int *norm_out) {
  const char *name = arg;
  bool guessed = false;
  int norm = target_norm(arg, &name, &guessed);
  if (norm < 0) {
    refuse_option_value("Could not determine norm (PAL/NTSC/NTSC-Film) for target",
                        "Could not determine norm (PAL/NTSC/NTSC-Film) for target.\n"
                        "Please prefix target with \"pal-\", \"ntsc-\" or \"film-\",\n"
                        "or set a framerate with \"-r xxx\".\n");
    return false;
  }
  const DiscTarget *disc = find_disc_target(name);
  const DvTarget *dv = disc ? nullptr : find_dv_target(name);
  if (!disc && !dv) {
    refuse_option_value("Unknown target(opt_target)", "Unknown target: %s\n", name);
    return false;
  }
  if (guessed && verbose && norm != said_norm)
    fprintf(stderr, "Assuming %s for target%s.\n", norm == NORM_PAL ? "PAL" : "NTSC",
            said_norm >= 0 ? ", as the input after it is" : "");
  *norm_out = norm;
  bool ntsc = norm != NORM_PAL;
  if (disc) {
    set_disc_target(*disc, ntsc, norm_frame_rates[norm]);
    audio_bit_rate_target = arg;
  } else {
    set_dv_target(*dv, norm, said_norm < 0);
    audio_bit_rate_target = nullptr;
  }
  return true;
}

// --- The output a target is given for ----------------------------------------

// A target's settings belong to the next output: an input opened between
// the target and that output neither is read with them (the target's
// codecs and format are not the input's) nor replaces them, and the output
// after it starts without them. Each setting a target sets is kept twice:
// as it was before the target and as the target left it. A setting that
// another option changed after the target is that option's and is left
// alone.
struct Field {
  void *value;
  size_t size;
};

template <class T>
Field field(T &value) {
  return Field{&value, sizeof value};
}

const Field target_fields[] = {
    field(video_codec_id),    field(video_codec),           field(audio_codec_id),
    field(audio_codec),       field(forced_input_format),   field(forced_output_format),
    field(frame_width),       field(frame_height),          field(frame_rate),
    field(frame_rate_base),   field(frame_pix_fmt),         field(frame_aspect_ratio),
    field(gop_size),          field(video_bit_rate),        field(video_rc_max_rate),
    field(video_rc_min_rate), field(video_rc_buffer_size),  field(video_scan_offset),
    field(audio_bit_rate),    field(audio_bit_rate_target), field(audio_sample_rate),
    field(audio_channels),    field(mux_packet_size),       field(mux_rate),
    field(mux_preload),
};
constexpr size_t nb_target_fields = sizeof target_fields / sizeof target_fields[0];

// The values of the fields, one after the other.
using Snapshot = std::vector<unsigned char>;

Snapshot take_settings() {
  Snapshot s;
  for (const Field &f : target_fields) {
    const unsigned char *p = static_cast<const unsigned char *>(f.value);
    s.insert(s.end(), p, p + f.size);
  }
  return s;
}

void put_settings(const Snapshot &s) {
  size_t at = 0;
  for (const Field &f : target_fields) {
    memcpy(f.value, s.data() + at, f.size);
    at += f.size;
  }
}

// Whether field i holds the same value in a and b.
bool same_field(const Snapshot &a, const Snapshot &b, size_t i) {
  size_t at = 0;
  for (size_t k = 0; k < i; k++) at += target_fields[k].size;
  return !memcmp(a.data() + at, b.data() + at, target_fields[i].size);
}

// Field i of `to` takes its value in `from`.
void copy_field(Snapshot *to, const Snapshot &from, size_t i) {
  size_t at = 0;
  for (size_t k = 0; k < i; k++) at += target_fields[k].size;
  memcpy(to->data() + at, from.data() + at, target_fields[i].size);
}

struct PendingTarget {
  const char *word = nullptr;  // null: no target waits for its output
  int norm = -1;
  Snapshot before;  // the settings as they were without it
  Snapshot set;     // as it left them
  // While an input opens: the settings before it, as the options left them.
  Snapshot at_input;
};
PendingTarget pending;

// The target of the output made last, for the streams added to it
// afterwards (-newaudio and the like): the settings as they were put back
// after it, and as it had left them.
struct EndedTarget {
  bool active = false;
  Snapshot after, set;
};
EndedTarget ended;

// The settings `now` without the pending target: each one that still holds
// the target's value takes the one it had before.
Snapshot without_target(const Snapshot &now) {
  Snapshot plain = now;
  for (size_t i = 0; i < nb_target_fields; i++)
    if (same_field(now, pending.set, i)) copy_field(&plain, pending.before, i);
  return plain;
}

// The pending target's settings go back to what they were without it.
void drop_pending_target() {
  if (!pending.word) return;
  put_settings(without_target(take_settings()));
  pending.word = nullptr;
}

}  // namespace

void opt_target(const char *arg) {
  // A target replaces the one before it that has no output yet.
  drop_pending_target();
  Snapshot before = take_settings();
  int norm = -1;
  if (!apply_target(arg, -1, &norm)) return;
  pending.word = arg;
  pending.norm = norm;
  pending.before = std::move(before);
  pending.set = take_settings();
}

void end_target() {
  ended.active = pending.word != nullptr;
  if (!ended.active) return;
  drop_pending_target();
  ended.after = take_settings();
  ended.set = pending.set;
}

void with_last_output_target(const std::function<void()> &add) {
  if (!ended.active) {
    add();
    return;
  }
  // Each setting that no option changed since the output was made holds
  // the target's value while the stream is added.
  const Snapshot now = take_settings();
  Snapshot with = now;
  for (size_t i = 0; i < nb_target_fields; i++)
    if (same_field(now, ended.after, i)) copy_field(&with, ended.set, i);
  put_settings(with);
  add();
  // What the stream reset (its codec choice) stays reset; the rest is put
  // back.
  Snapshot after = take_settings();
  for (size_t i = 0; i < nb_target_fields; i++)
    if (same_field(after, with, i)) copy_field(&after, now, i);
  put_settings(after);
}

void target_before_input() {
  if (!pending.word) return;
  pending.at_input = take_settings();
  put_settings(without_target(pending.at_input));
}

void target_after_input() {
  if (!pending.word) return;
  // What the input set (its picture and sound) is where the target would
  // have found it had it come after the input: the target is set again
  // over it, so that a guessed norm and the aspect follow the input too.
  const Snapshot plain = without_target(pending.at_input);
  const Snapshot opened = take_settings();
  const Snapshot options = pending.at_input, target_set = pending.set;
  const char *word = pending.word;
  pending.word = nullptr;
  int norm = -1;
  if (!apply_target(word, pending.norm, &norm)) return;
  Snapshot now = take_settings();
  pending.word = word;
  pending.norm = norm;
  pending.before = opened;
  pending.set = now;
  // An option given after the target and before the input, on a setting
  // that the input left alone, keeps its value.
  for (size_t i = 0; i < nb_target_fields; i++)
    if (!same_field(options, target_set, i) && same_field(opened, plain, i)) copy_field(&now, options, i);
  put_settings(now);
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
