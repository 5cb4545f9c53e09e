// The transcoder's inputs: each -i opens one media file, reads its stream
// information, makes the program's own decoder context for every stream,
// takes the input's picture and sound parameters over into the settings and
// registers the file.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace {

// The settings that stand for the old demuxer parameters go to the demuxer
// as options; demuxers that have no use for one leave it alone.
AVDictionary *demuxer_options() {
  AVDictionary *opts = nullptr;
  // Local files and pipes only: a file that names other resources (a
  // playlist, say) must not make the program read the network.
  av_dict_set(&opts, "protocol_whitelist", "file,pipe", 0);
  if (frame_rate > 0 && frame_rate_base > 0) {
    char rate[32];
    snprintf(rate, sizeof rate, "%d/%d", frame_rate, frame_rate_base);
    av_dict_set(&opts, "framerate", rate, 0);
  }
  if (audio_sample_rate > 0) av_dict_set_int(&opts, "sample_rate", audio_sample_rate, 0);
  if (audio_channels > 0) av_dict_set_int(&opts, "channels", audio_channels, 0);
  int width = frame_width + pad_left + pad_right;
  int height = frame_height + pad_top + pad_bottom;
  if (frame_width > 0 && frame_height > 0 && width > 0 && height > 0) {
    char size[32];
    snprintf(size, sizeof size, "%dx%d", width, height);
    av_dict_set(&opts, "video_size", size, 0);
  }
  if (frame_pix_fmt != AV_PIX_FMT_NONE) {
    if (const char *name = av_get_pix_fmt_name((AVPixelFormat)frame_pix_fmt))
      av_dict_set(&opts, "pixel_format", name, 0);
  }
  if (loop_input) av_dict_set_int(&opts, "loop", 1, 0);
  return opts;
}

// The input's frame aspect (width x sample aspect / height), 0 when the
// picture's size is unknown. Most files do not state their pixel shape
// (FLV never does) and every player shows them with square pixels: so
// does this one.
float input_aspect(const AVCodecParameters *par) {
  if (par->width <= 0 || par->height <= 0) return 0.0f;
  AVRational sar = par->sample_aspect_ratio;
  if (sar.num <= 0 || sar.den <= 0) sar = AVRational{1, 1};
  return (float)(par->width * av_q2d(sar) / par->height);
}

void set_stream_decoder(InputStreamSetup *setup, AVStream *st) {
  setup->decoder = nullptr;
  setup->rate_emu = 0;
  const DecoderKind *kind = find_decoder(st->codecpar->codec_id);
  if (!kind) return;
  Decoder *d = decoder_new(kind);
  if (!d) return;
  if (avcodec_parameters_to_context(d->ctx, st->codecpar) < 0) {
    decoder_free(&d);
    return;
  }
  d->ctx->pkt_timebase = st->time_base;
  setup->decoder = d;
}

void take_stream_settings(int stream_index, AVStream *st, InputStreamSetup *setup) {
  AVCodecParameters *par = st->codecpar;
  AVCodecContext *dec = setup->decoder ? setup->decoder->ctx : nullptr;
  if (dec) dec->thread_count = codec_thread_count(setup->decoder->kind->codec, thread_count);
  switch (par->codec_type) {
    case AVMEDIA_TYPE_AUDIO:
      if (dec) apply_generic_options(dec, AV_OPT_FLAG_AUDIO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
      audio_channels = par->ch_layout.nb_channels;
      audio_sample_rate = par->sample_rate;
      if (audio_disable) st->discard = AVDISCARD_ALL;
      break;
    case AVMEDIA_TYPE_VIDEO: {
      if (dec) apply_generic_options(dec, AV_OPT_FLAG_VIDEO_PARAM | AV_OPT_FLAG_DECODING_PARAM);
      frame_height = par->height;
      frame_width = par->width;
      frame_aspect_ratio = input_aspect(par);
      frame_pix_fmt = par->format;
      // The real frame rate; a stream that announces none keeps the
      // previous rate rather than a 0/0 one.
      AVRational rate = st->r_frame_rate;
      if (rate.num <= 0 || rate.den <= 0) rate = st->avg_frame_rate;
      if (dec) dec->workaround_bugs = workaround_bugs;
      // The decoder no longer keeps the container's rate: a film source
      // shows as an average rate that differs from the real one.
      AVRational avg = st->avg_frame_rate;
      if (rate.num > 0 && rate.den > 0 && avg.num > 0 && avg.den > 0 && av_cmp_q(avg, rate) != 0 && verbose >= 0)
        fprintf(stderr, "\nSeems that stream %d comes from film source: %2.2f (%d/%d) -> %2.2f (%d/%d)\n", stream_index,
                av_q2d(avg), avg.num, avg.den, av_q2d(rate), rate.num, rate.den);
      if (rate.num > 0 && rate.den > 0) {
        frame_rate = rate.num;
        frame_rate_base = rate.den;
      }
      setup->rate_emu = rate_emulation;
      if (video_disable)
        st->discard = AVDISCARD_ALL;
      else if (video_discard)
        st->discard = (AVDiscard)video_discard;
      break;
    }
    default:
      // Data, subtitles, attachments and kinds the program does not know
      // are left to the stream mapping, which ignores what it cannot use.
      break;
  }
}

// How far an input is read on when the first look found no packet of one
// of its streams: two minutes of the input's time and 32 MiB of its packets,
// which the library keeps in memory until the transcode reads them. A
// damaged file whose stream never shows costs no more.
constexpr int64_t READ_ON_US = 120 * (int64_t)AV_TIME_BASE;
constexpr int64_t READ_ON_BYTES = 32 << 20;

// Opens the input with the demuxer settings; with `read_on`, the stream
// information is looked for up to the bounds above.
int open_input(const char *name, AVFormatContext **out, bool read_on) {
  AVFormatContext *ic = avformat_alloc_context();
  if (!ic) return AVERROR(ENOMEM);
  // A FIFO without a writer or a silent pipe blocks the open and the reads:
  // a stop signal makes them give up.
  ic->interrupt_callback = interrupt_input_callback();
  AVCodecID vid = pgmyuv_compatibility ? AV_CODEC_ID_PGMYUV : video_codec_id;
  ic->video_codec_id = vid;
  ic->audio_codec_id = audio_codec_id;
  // A forced codec also tells the demuxer which library decoder to probe
  // with (none for the program's own adapters).
  if (const DecoderKind *kind = vid != AV_CODEC_ID_NONE ? find_decoder(vid) : nullptr) ic->video_codec = kind->codec;
  if (const DecoderKind *kind = audio_codec_id != AV_CODEC_ID_NONE ? find_decoder(audio_codec_id) : nullptr)
    ic->audio_codec = kind->codec;
  AVDictionary *opts = demuxer_options();
  if (read_on) {
    av_dict_set_int(&opts, "analyzeduration", READ_ON_US, 0);
    av_dict_set_int(&opts, "probesize", READ_ON_BYTES, 0);
  }
  int err = avformat_open_input(&ic, name, forced_input_format, &opts);
  av_dict_free(&opts);
  *out = err < 0 ? nullptr : ic;
  return err;
}

// The library's advice after a look that found no packet of a stream (it
// could not find the stream's parameters, the probe should be larger) is
// held back: when the input is read on it no longer holds, and after
// reading on the program says itself what is still unknown.
std::string held_advice;

bool is_probe_advice(int level, const char *fmt) {
  return level >= AV_LOG_WARNING &&
         (!strncmp(fmt, "Could not find codec parameters", 31) || !strncmp(fmt, "Consider increasing", 19));
}

void hold_probe_advice(void *avcl, int level, const char *fmt, va_list args) {
  if (!is_probe_advice(level, fmt)) {
    av_log_default_callback(avcl, level, fmt, args);
    return;
  }
  if (level > av_log_get_level()) return;
  char line[1024];
  int print_prefix = 1;
  av_log_format_line(avcl, level, fmt, args, line, sizeof line, &print_prefix);
  held_advice += line;
}

// Prints the held advice (when the input is not read on) or drops it.
void release_probe_advice(bool print) {
  if (print && !held_advice.empty()) fputs(held_advice.c_str(), stderr);
  held_advice.clear();
}

int find_stream_info(AVFormatContext *ic) {
  av_log_set_callback(hold_probe_advice);
  int found = avformat_find_stream_info(ic, nullptr);
  av_log_set_callback(av_log_default_callback);
  return found;
}

// Whether a used stream of sound or pictures lacks what only its packets
// tell (no picture size or format, no sample rate): the look did not reach
// them. A stream the library cannot decode has no more to tell further on.
bool lacks_parameters(const AVCodecParameters *par) {
  if (!avcodec_find_decoder(par->codec_id)) return false;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO && !video_disable)
    return par->width <= 0 || par->height <= 0 || par->format < 0;
  if (par->codec_type == AVMEDIA_TYPE_AUDIO && !audio_disable)
    return par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || par->format < 0;
  return false;
}

// The first stream that lacks its parameters; -1 when there is none.
int stream_lacking_parameters(const AVFormatContext *ic) {
  for (unsigned i = 0; i < ic->nb_streams; i++)
    if (lacks_parameters(ic->streams[i]->codecpar)) return (int)i;
  return -1;
}

void free_input(InputFile *in) {
  for (auto &s : in->streams) decoder_free(&s.decoder);
  in->streams.clear();
  avformat_close_input(&in->ctx);
}

void open_input_file(const char *name) {
  if (!strcmp(name, "-")) name = "pipe:";
  if (!strncmp(name, "pipe:", 5) || !strcmp(name, "/dev/stdin")) input_from_stdin = 1;
  if (nb_input_files >= MAX_FILES) {
    report_failure("Too many input files", "Too many input files (at most %d)\n", MAX_FILES);
    input_files_failed++;
    return;
  }

  // After a stop signal no further input is opened: it could block again.
  if (interrupt_requested()) return;

  AVFormatContext *ic = nullptr;
  // A file whose sound or pictures start late (or whose streams are stored
  // one after the other) may show no packet of a stream within what the
  // first look reads: the file is opened again and read further, within a
  // bound.
  bool read_on = false;
  std::vector<bool> lacked;  // per stream, on the first look
  for (;;) {
    int err = open_input(name, &ic, read_on);
    if (err < 0 && interrupt_requested()) return;
    if (err < 0) {
      // Say why: otherwise the only message the user sees is a later one
      // about a missing input stream.
      print_open_error(name, err);
      hook_message("Error while av open input file");
      input_files_failed++;
      return;
    }
    if (genpts) ic->flags |= AVFMT_FLAG_GENPTS;
    // Only a file can be opened again; a pipe's bytes are gone.
    const bool can_read_on = !read_on && !input_from_stdin && ic->pb && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL);
    int found = find_stream_info(ic);
    int lacking = found >= 0 ? stream_lacking_parameters(ic) : -1;
    // An input read to its end already has nothing more to show.
    bool again = lacking >= 0 && can_read_on && !avio_feof(ic->pb) && !interrupt_requested();
    // A look that read on names a stream still unknown in a line of its
    // own.
    release_probe_advice(!again && !read_on);
    if (interrupt_requested()) {
      avformat_close_input(&ic);
      return;
    }
    if (found < 0 && verbose >= 0) {
      report_failure("could not find codec parameters", "%s: could not find codec parameters\n", name);
      avformat_close_input(&ic);
      input_files_failed++;
      return;
    }
    if (!again) {
      if (lacking >= 0 && read_on && verbose >= 0)
        fprintf(stderr,
                "%s: stream #%d.%d has no %s in the first %d s (%d MB) of the input: its parameters are unknown\n",
                name, nb_input_files, lacking,
                ic->streams[lacking]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "picture" : "sound",
                (int)(READ_ON_US / AV_TIME_BASE), (int)(READ_ON_BYTES >> 20));
      break;
    }
    for (unsigned i = 0; i < ic->nb_streams; i++) lacked.push_back(lacks_parameters(ic->streams[i]->codecpar));
    avformat_close_input(&ic);
    read_on = true;
  }

  int64_t timestamp = start_time;
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  const int64_t seek_time = start_time != 0 ? timestamp : AV_NOPTS_VALUE;
  if (start_time != 0) {
    if (av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
      fprintf(stderr, "%s: could not seek to position %0.3f\n", name, (double)timestamp / 1000000.0);
    start_time = 0;
  }

  InputFile &in = input_files[nb_input_files];
  in.ctx = ic;
  in.streams.assign(ic->nb_streams, InputStreamSetup{nullptr, 0});
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    set_stream_decoder(&in.streams[i], ic->streams[i]);
    take_stream_settings((int)i, ic->streams[i], &in.streams[i]);
    // Read on to a stream's first packets, the look knows where it begins.
    if (i < lacked.size() && lacked[i] && !lacks_parameters(ic->streams[i]->codecpar) &&
        ic->streams[i]->start_time != AV_NOPTS_VALUE)
      in.streams[i].seen_start = av_rescale_q(ic->streams[i]->start_time, ic->streams[i]->time_base, AV_TIME_BASE_Q);
  }
  in.ts_offset = input_ts_offset - (copy_ts ? 0 : timestamp);
  in.asked_offset = input_ts_offset;
  in.seek_time = seek_time;
  if (verbose >= 0) av_dump_format(ic, nb_input_files, name, 0);
  nb_input_files++;

  forced_input_format = nullptr;
  forced_output_format = nullptr;
  forced_image_format = nullptr;
  av_freep(&grab_device);
  video_channel = 0;
  rate_emulation = 0;
}

}  // namespace

// A target given before the input is the output's: the input is opened
// without it, and it is set again once the input's settings are taken.
void opt_input_file(const char *name) {
  target_before_input();
  open_input_file(name);
  target_after_input();
}

void opt_grab(const char *format) {
  forced_input_format = av_find_input_format(format);
  opt_input_file("");
}

namespace {

// Opens a grab input through its format; the libraries the program is
// built with have no capture devices, so this fails in practice.
int open_grab(const char *format_name, const char *device, const char *failure, const char *hook) {
  const AVInputFormat *fmt = format_name ? av_find_input_format(format_name) : nullptr;
  AVFormatContext *ic = nullptr;
  AVDictionary *opts = nullptr;
  av_dict_set(&opts, "protocol_whitelist", "file,pipe", 0);
  int err = avformat_open_input(&ic, device ? device : "", fmt, &opts);
  av_dict_free(&opts);
  if (err < 0 || nb_input_files >= MAX_FILES) {
    avformat_close_input(&ic);
    report_failure(hook, "%s\n", failure);
    return -1;
  }
  if ((ic->ctx_flags & AVFMTCTX_NOHEADER) && avformat_find_stream_info(ic, nullptr) < 0) {
    avformat_close_input(&ic);
    report_failure("Could not find video grab parameters", "Could not find video grab parameters\n");
    return -1;
  }
  InputFile &in = input_files[nb_input_files];
  in.ctx = ic;
  in.ts_offset = 0;
  in.asked_offset = 0;
  in.streams.assign(ic->nb_streams, InputStreamSetup{nullptr, 0});
  for (unsigned i = 0; i < ic->nb_streams; i++) set_stream_decoder(&in.streams[i], ic->streams[i]);
  if (verbose >= 0) av_dump_format(ic, nb_input_files, "", 0);
  nb_input_files++;
  return 0;
}

}  // namespace

void open_grab_inputs() {
  bool has_video = false, has_audio = false;
  for (int i = 0; i < nb_output_files; i++) {
    for (const OutputStreamSetup &s : output_files[i].streams) {
      if (s.enc->codec_type == AVMEDIA_TYPE_AUDIO)
        has_audio = true;
      else if (s.enc->codec_type == AVMEDIA_TYPE_VIDEO)
        has_video = true;
      // Subtitle streams play no part in sizing a capture.
    }
  }
  if (!has_video && !has_audio) {
    report_failure("Output file must have at least one audio or video stream",
                   "Output file must have at least one audio or video stream\n");
    return;
  }
  if (has_video && open_grab(video_grab_format, video_device, "Could not find video grab device",
                             "Could not find video grab device") < 0)
    return;
  if (has_audio && audio_grab_format)
    open_grab(audio_grab_format, audio_device, "Could not find audio grab device", "Could not find audio grab device");
}

void close_input_files() {
  for (int i = 0; i < nb_input_files; i++) free_input(&input_files[i]);
  nb_input_files = 0;
}
