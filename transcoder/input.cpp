// The transcoder's inputs: each -i opens one media file, reads its stream
// information, makes the program's own decoder context for every stream,
// takes the input's picture and sound parameters over into the settings and
// registers the file.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "transcoder/look_through.h"
#include "transcoder/reader.h"
#include "transcoder/time_rule.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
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

// Whether the input holds pictures that flow (a picture stream that is not
// a still picture such as cover art).
bool has_moving_pictures(const AVFormatContext *ic) {
  for (unsigned i = 0; i < ic->nb_streams; i++)
    if (ic->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !stream_is_still_picture(ic->streams[i]))
      return true;
  return false;
}

// Takes a stream's parameters over into the settings. A still picture
// beside moving pictures (a video file's cover) gives them nothing: the
// output's pictures are the moving ones, of their own size and shape.
void take_stream_settings(int stream_index, AVStream *st, InputStreamSetup *setup, bool moving_pictures) {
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
      const bool still = stream_is_still_picture(st);
      if (!still || !moving_pictures) {
        frame_height = par->height;
        frame_width = par->width;
        frame_aspect_ratio = input_aspect(par);
        frame_pix_fmt = par->format;
      }
      // The real frame rate; a stream that announces none keeps the
      // previous rate rather than a 0/0 one. Nor has an attached picture
      // (a sound file's cover art) a rate: it is one still picture, and
      // what the library states for it is its container's clock (90 kHz),
      // so the output's pictures keep the rate asked for or the default.
      AVRational rate = still ? AVRational{0, 1} : st->r_frame_rate;
      if (!still && (rate.num <= 0 || rate.den <= 0)) rate = st->avg_frame_rate;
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

// The pictures whose times a picture stream's rate is learnt from when its
// container does not state it. Times rounded to milliseconds (FLV,
// Matroska) drift from an exact rate's NTSC twin by a millisecond only
// over 30 pictures at 30 a second, 60 at 60: four dozen tell the two
// apart at every common rate.
constexpr size_t RATE_PICTURES = 48;

// Opens the input with the demuxer settings.
int open_input(const char *name, AVFormatContext **out) {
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

// The kinds of stream an FLV header promises, as the demuxer reports those
// it has not met yet (its header flags): sound and pictures.
constexpr int64_t PROMISED_SOUND = 4;
constexpr int64_t PROMISED_PICTURES = 1;

// The streams a demuxer without a header (FLV) was told of by the file but
// has not met yet (PROMISED_* bits, 0 when none): the header promises sound
// whose first packet the first look did not reach.
int64_t promised_missing(AVFormatContext *ic) {
  int64_t missing = 0;
  if (av_opt_get_int(ic, "missing_streams", AV_OPT_SEARCH_CHILDREN, &missing) < 0) return 0;
  return missing;
}

// A clock of a thousand ticks a second or more (Matroska's and FLV's
// milliseconds, MPEG-TS's 90 kHz) is no picture rate: the first look gives
// it as the rate of pictures it met too few of.
constexpr int CLOCK_TICKS_PER_SECOND = 1000;

// Whether a picture stream's rate is unknown: none stated, or only its
// container's clock.
bool rate_unknown(const AVStream *st) {
  const AVRational clock = av_inv_q(st->time_base);
  auto real = [&](AVRational r) {
    return r.num > 0 && r.den > 0 && !(av_q2d(clock) >= CLOCK_TICKS_PER_SECOND && av_cmp_q(r, clock) >= 0);
  };
  return !real(st->r_frame_rate) && !real(st->avg_frame_rate);
}

// The time of a held packet in microseconds, or AV_NOPTS_VALUE.
int64_t held_time_us(const AVStream *st, const AVPacket *pkt) {
  const int64_t t = packet_time(pkt);
  return t == AV_NOPTS_VALUE ? t : microseconds(t, st->time_base);
}

// The common picture rates, the exact ones and their NTSC twins.
constexpr AVRational COMMON_RATES[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001}, {30, 1}, {50, 1},
                                       {60000, 1001}, {60, 1}, {15, 1}, {12, 1},       {10, 1}, {5, 1}};

// How far a measured rate may lie from a common rate and still be taken as
// it (times rounded to a clock's ticks, or a little uneven): a rate further
// from every common one is taken as it is.
constexpr double COMMON_RATE_WITHIN = 0.005;

// The spacing of pictures shown at the sorted times (microseconds, at least
// two, all different): each is numbered by the slots since the first (a
// missing picture leaves a slot out), and the spacing is the slope of the
// times over the numbers, fitted by least squares, so that every time
// counts and the rounding of the first and last does not decide.
double picture_spacing(const std::vector<int64_t> &times) {
  std::vector<int64_t> steps;
  for (size_t i = 1; i < times.size(); i++) steps.push_back(times[i] - times[i - 1]);
  std::nth_element(steps.begin(), steps.begin() + (long)steps.size() / 2, steps.end());
  const double step = (double)steps[steps.size() / 2];
  std::vector<double> slot(times.size(), 0);
  for (size_t i = 1; i < times.size(); i++)
    slot[i] = slot[i - 1] + std::max(1.0, std::round((double)(times[i] - times[i - 1]) / step));
  double mean_slot = 0, mean_time = 0;
  for (size_t i = 0; i < times.size(); i++) {
    mean_slot += slot[i];
    mean_time += (double)(times[i] - times[0]);
  }
  mean_slot /= (double)times.size();
  mean_time /= (double)times.size();
  double across = 0, square = 0;
  for (size_t i = 0; i < times.size(); i++) {
    across += (slot[i] - mean_slot) * ((double)(times[i] - times[0]) - mean_time);
    square += (slot[i] - mean_slot) * (slot[i] - mean_slot);
  }
  return square > 0 ? across / square : 0;
}

// A picture rate from the times the held pictures of stream index (at most
// RATE_PICTURES) are shown at: the common rate nearest to what their
// spacing says, when one lies within COMMON_RATE_WITHIN, else the rate
// itself; 0/1 with fewer than two times. The times measured are the
// pictures' own presentation times: a stream met late may carry a first
// decoding time that the library made up (the input's start).
AVRational rate_from_times(InputReader *reader, int index) {
  if (reader_held(reader, index) < 2) return {0, 1};
  const AVStream *st = reader->ctx->streams[index];
  std::vector<int64_t> times;
  AVPacket *seen = av_packet_alloc();
  if (!seen) return {0, 1};
  for (size_t i = 0; i < reader_held(reader, index) && times.size() < RATE_PICTURES; i++) {
    reader_held_times(reader, index, i, seen);
    const int64_t shown = seen->pts != AV_NOPTS_VALUE ? seen->pts : seen->dts;
    if (shown != AV_NOPTS_VALUE) times.push_back(microseconds(shown, st->time_base));
  }
  av_packet_free(&seen);
  std::sort(times.begin(), times.end());
  times.erase(std::unique(times.begin(), times.end()), times.end());
  if (times.size() < 2) return {0, 1};
  const double spacing = picture_spacing(times);
  if (spacing <= 0) return {0, 1};
  const double rate = AV_TIME_BASE / spacing;
  const AVRational *nearest = nullptr;
  double nearest_off = COMMON_RATE_WITHIN;
  for (const AVRational &r : COMMON_RATES) {
    const double off = std::fabs(rate / av_q2d(r) - 1);
    if (off < nearest_off) {
      nearest = &r;
      nearest_off = off;
    }
  }
  if (nearest) return *nearest;
  AVRational r;
  av_reduce(&r.num, &r.den, std::llround(rate * 1001), 1001, 60000);
  return r;
}

// A stream the first look did not learn: its parameters (its decoder
// gives its first frame from the packets as they are read), or, for
// pictures, the rate its container does not state.
struct LateStream {
  int index = -1;
  StreamLearner learner;    // while its parameters are sought
  bool lacks = false;       // its parameters are unknown
  bool learnt = false;      // its decoder gave a frame
  bool wants_rate = false;  // pictures of unknown rate
  bool opened = false;      // a decoder to learn it with could be opened
  // Where a look through the file met its first packet (microseconds;
  // AV_NOPTS_VALUE: not looked for, or not met).
  int64_t found_at = AV_NOPTS_VALUE;
};

void late_stream_free(LateStream *late) { learner_free(&late->learner); }

// Opens a decoder to learn a stream's parameters with; the stream stays
// unlearnt when the library has none for it.
void late_stream_open(LateStream *late, const AVStream *st) { late->opened = learner_open(&late->learner, st); }

// Hands one packet (nullptr: the end) to the stream's decoder; the
// stream is learnt once a frame comes. The decoder takes its own reference
// of the packet, which stays held for the transcode.
void late_stream_feed(LateStream *late, AVStream *st, const AVPacket *pkt) {
  if (late->learnt || !learner_feed(&late->learner, pkt)) return;
  late->learnt =
      avcodec_parameters_from_context(st->codecpar, late->learner.dec) >= 0 && !lacks_parameters(st->codecpar);
}

bool late_stream_done(const InputReader *reader, const LateStream &late) {
  if (late.lacks && !late.learnt && late.learner.dec) return false;
  return !late.wants_rate || reader_held(reader, late.index) >= RATE_PICTURES;
}

// The late stream of stream index, made when a stream the demuxer met only
// now lacks its parameters.
LateStream *late_stream_of(std::vector<LateStream> &late, AVFormatContext *ic, int index) {
  for (LateStream &l : late)
    if (l.index == index) return &l;
  AVStream *st = ic->streams[index];
  if (!lacks_parameters(st->codecpar)) return nullptr;
  late.push_back({});
  late.back().index = index;
  late.back().lacks = true;
  late_stream_open(&late.back(), st);
  return &late.back();
}

// Reads the input on into its reader until every late stream is learnt and
// no promised stream is missing, within the reader's span.
void read_on(AVFormatContext *ic, InputReader *reader, std::vector<LateStream> &late) {
  for (;;) {
    bool wanted = promised_missing(ic) != 0;
    for (const LateStream &l : late) wanted |= !late_stream_done(reader, l);
    if (!wanted || reader_looked_far(reader) || interrupt_requested()) break;
    int index = -1;
    int ret = reader_read_one(reader, &index);
    if (ret == AVERROR(EAGAIN)) {
      av_usleep(READ_RETRY_US);
      continue;
    }
    if (ret < 0) break;
    if (index < 0) continue;
    if (LateStream *l = late_stream_of(late, ic, index)) {
      // The packet just read is in memory: the stream's first one always
      // is, and one beyond the memory bound is fed from its times and data
      // read back only when needed.
      const AVPacket *pkt = reader_last_in_memory(reader, index);
      if (pkt) {
        late_stream_feed(l, ic->streams[index], pkt);
      } else if (l->learner.dec && !l->learnt) {
        AVPacket *back = av_packet_alloc();
        if (back && reader_copy_back(reader, index, back)) late_stream_feed(l, ic->streams[index], back);
        av_packet_free(&back);
      }
    }
  }
  // A decoder that holds frames back gives them at its end.
  for (LateStream &l : late) late_stream_feed(&l, ic->streams[l.index], nullptr);
}

// Whether a stream whose frames were not met can still be set up from what
// its file's header states: the size of its pictures, or its sound's rate
// and channels.
bool unlearnt_usable(const AVCodecParameters *par) {
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) return par->width > 0 && par->height > 0;
  return par->sample_rate > 0 && par->ch_layout.nb_channels > 0;
}

// What the read-on read, for the lines that say what was not found in it.
std::string what_was_read(const InputReader *reader) {
  if (reader->end) return "the whole input";
  const double seconds = reader->latest_time != AV_NOPTS_VALUE && reader->first_time != AV_NOPTS_VALUE
                             ? (double)(reader->latest_time - reader->first_time) / AV_TIME_BASE
                             : 0;
  char text[96];
  snprintf(text, sizeof text, "the first %.0f s (%.0f MB) of the input", seconds,
           (double)reader->bytes_read / (1 << 20));
  return text;
}

// The kinds of stream named by PROMISED_* bits, for the lines.
const char *promised_kinds(int64_t kinds) {
  return (kinds & PROMISED_SOUND) && (kinds & PROMISED_PICTURES) ? "sound and pictures"
         : (kinds & PROMISED_SOUND)                              ? "sound"
                                                                 : "pictures";
}

// Whether the input is a file that can be read again from another
// position (not a pipe): a stream its reader did not reach can be looked
// for further in it without holding what lies before.
bool can_look_further(const char *name, const AVFormatContext *ic) {
  return ic->pb && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL) && strncmp(name, "pipe:", 5) != 0;
}

// Makes in the input's context the stream a look found for a kind its
// header promised, as the look's demuxer and decoder state it: the input's
// demuxer takes it for that kind's packets when it meets them (FLV makes
// a stream only for a kind it has no stream of). Returns its index, -1
// when memory ran out.
int add_found_stream(AVFormatContext *ic, const LookStream &f) {
  AVStream *st = avformat_new_stream(ic, nullptr);
  if (!st || avcodec_parameters_copy(st->codecpar, f.par) < 0) return -1;
  st->time_base = f.time_base;
  st->pts_wrap_bits = f.pts_wrap_bits;
  st->avg_frame_rate = f.avg_frame_rate;
  st->r_frame_rate = f.r_frame_rate;
  return st->index;
}

// Looks through the file beyond what the reader read, with a second
// context of its own that keeps nothing, for the late streams still not
// learnt and the kinds of stream its header promises and has not shown.
// A stream found is learnt there and goes on as one that starts late
// (found_at); one of a promised kind is made in the input's context.
// Returns the PROMISED_* kinds found; *whole tells whether the look read
// the file to its end.
int64_t look_further(const char *name, AVFormatContext *ic, InputReader *reader, std::vector<LateStream> &late,
                     bool *whole) {
  *whole = false;
  if (reader->end || interrupt_requested() || !can_look_further(name, ic)) return 0;
  LookRequest request;
  request.known = (int)ic->nb_streams;
  for (const LateStream &l : late)
    if (l.lacks && !l.learnt && l.opened) request.indices.push_back(l.index);
  const int64_t missing = promised_missing(ic);
  // (A kind the run does not use, -an or -vn, is not looked for.)
  if ((missing & PROMISED_PICTURES) && !video_disable) request.kinds.push_back(AVMEDIA_TYPE_VIDEO);
  if ((missing & PROMISED_SOUND) && !audio_disable) request.kinds.push_back(AVMEDIA_TYPE_AUDIO);
  if (request.indices.empty() && request.kinds.empty()) return 0;
  // (The look may read a large file whole: what it does is said first.)
  const std::string read = what_was_read(reader);
  if (verbose >= 0) {
    for (int index : request.indices)
      fprintf(stderr, "%s: stream #%d.%d has no %s%s in %s: looking for it further in the file\n", name, nb_input_files,
              index, ic->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "picture" : "sound",
              reader_held(reader, index) ? " that decodes" : "", read.c_str());
    if (!request.kinds.empty())
      fprintf(stderr, "%s: its header promises %s, but none came in %s: looking for it further in the file\n", name,
              request.kinds.size() > 1                 ? "sound and pictures"
              : request.kinds[0] == AVMEDIA_TYPE_VIDEO ? "pictures"
                                                       : "sound",
              read.c_str());
  }
  AVFormatContext *look = nullptr;
  if (open_input(name, &look) < 0) return 0;
  std::vector<LookStream> found;
  const LookEnd end = look_through(look, request, &found);
  avformat_close_input(&look);
  *whole = end == LookEnd::ended;
  int64_t kinds = 0;
  for (const LookStream &f : found) {
    if (!f.learnt || lacks_parameters(f.par)) continue;
    int index = f.index;
    if (f.index >= request.known) {
      // A promised kind: made here, learnt already.
      index = add_found_stream(ic, f);
      if (index < 0) continue;
      kinds |= f.kind == AVMEDIA_TYPE_VIDEO ? PROMISED_PICTURES : PROMISED_SOUND;
      late.push_back({});
      late.back().index = index;
      late.back().lacks = true;
      late.back().opened = true;
    } else if (ic->streams[index]->codecpar->codec_id != f.par->codec_id ||
               avcodec_parameters_copy(ic->streams[index]->codecpar, f.par) < 0) {
      // (The look's context numbers the streams as the input's does; one
      // of another codec is not the stream asked for.)
      continue;
    }
    for (LateStream &l : late) {
      if (l.index != index) continue;
      l.learnt = true;
      l.found_at = f.first_time;
    }
    if (verbose >= 0 && f.first_time != AV_NOPTS_VALUE)
      fprintf(stderr, "%s: stream #%d.%d: its first %s is at %.3f s of the input\n", name, nb_input_files, index,
              ic->streams[index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? "picture" : "sound",
              (double)f.first_time / AV_TIME_BASE);
  }
  look_streams_free(&found);
  return kinds;
}

// Reads on when the first look did not reach a stream (its parameters, or
// the rate of its pictures), and learns each such stream from its packets
// as they come; the packets read wait in the reader. A file is then looked
// through further for what is still not found. A stream that cannot be
// learnt is left out, with a line that says what was read.
void find_late_streams(const char *name, AVFormatContext *ic, InputReader *reader, std::vector<LateStream> &late) {
  read_on(ic, reader, late);
  if (interrupt_requested()) return;
  bool whole = false;
  const int64_t found_kinds = look_further(name, ic, reader, late, &whole);
  if (interrupt_requested()) return;
  const std::string read = whole ? "the whole input" : what_was_read(reader);
  int64_t start = ic->start_time;
  for (LateStream &l : late) {
    AVStream *st = ic->streams[l.index];
    const bool pictures = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    // A stream no decoder can be opened for is not a matter of reading: the
    // transcode's own decoder says why.
    if (l.lacks && !l.learnt && !l.opened) continue;
    if (l.lacks && !l.learnt) {
      // A stream whose header states its size (or its sound's rate and
      // channels) goes on with that: its frames tell the rest when they
      // come. One of which nothing is known is left out.
      const bool usable = unlearnt_usable(st->codecpar);
      if (verbose >= 0)
        fprintf(stderr, "%s: stream #%d.%d has no %s%s in %s: %s\n", name, nb_input_files, l.index,
                pictures ? "picture" : "sound", reader_held(reader, l.index) ? " that decodes" : "", read.c_str(),
                usable ? "it goes on with what the file's header states" : "it is left out");
      if (!usable) {
        // Nothing uses it: no output stream takes it, and its packets, if
        // any, only pass.
        st->discard = AVDISCARD_ALL;
        st->codecpar->codec_type = AVMEDIA_TYPE_UNKNOWN;
        continue;
      }
    }
    if (pictures && (l.lacks || l.wants_rate)) {
      // The rate from the pictures' times; with fewer than two of them it
      // stays unknown rather than the container's clock.
      const AVRational rate = rate_from_times(reader, l.index);
      if (rate.num > 0 || rate_unknown(st)) st->avg_frame_rate = st->r_frame_rate = rate;
    }
    // Where it begins: its first held packet, or where the look through
    // the file met its first one. The first look never met it, and gave
    // it the start of the streams it did meet.
    int64_t t = AV_NOPTS_VALUE;
    if (reader_held(reader, l.index) && (l.lacks || st->start_time == AV_NOPTS_VALUE)) {
      AVPacket *first = av_packet_alloc();
      if (first) {
        reader_held_times(reader, l.index, 0, first);
        t = held_time_us(st, first);
      }
      av_packet_free(&first);
    } else if (l.found_at != AV_NOPTS_VALUE) {
      t = l.found_at;
    }
    if (t != AV_NOPTS_VALUE) {
      st->start_time = av_rescale_q(t, AV_TIME_BASE_Q, st->time_base);
      if (start == AV_NOPTS_VALUE || t < start) start = t;
    }
  }
  // The input starts where its earliest stream does, also one found late.
  ic->start_time = start;
  // A promised stream not found is none of the input's: nothing of it is
  // converted, even if it comes later.
  const int64_t missing = promised_missing(ic) & ~found_kinds;
  if (missing && verbose >= 0)
    fprintf(stderr, "%s: its header promises %s, but none came in %s: it is left out\n", name, promised_kinds(missing),
            read.c_str());
}

// Whether a stream that lacks its parameters has its media behind what
// the input can go back to: a file that stores its index after its media
// (an MP4 written without moving its index to the front) is read up to the
// index before any media, and a pipe keeps only its last buffer of what it
// read. Reading on cannot help then: the media is gone. Only media that the
// index read with the header (which ended at header_end) places before it
// counts: packets the first look read lie after it, and are held.
bool media_behind_pipe(AVFormatContext *ic, const std::vector<bool> &lacked, int64_t header_end) {
  AVIOContext *pb = ic->pb;
  if (!pb || (pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
  // The first byte the input still holds.
  const int64_t held_from = std::min(header_end, avio_tell(pb) - (int64_t)(pb->buf_ptr - pb->buffer));
  for (unsigned i = 0; i < ic->nb_streams && i < lacked.size(); i++) {
    if (!lacked[i]) continue;
    const AVIndexEntry *first = avformat_index_get_entry(ic->streams[i], 0);
    if (first && first->pos >= 0 && first->pos < held_from) return true;
  }
  return false;
}

void free_input(InputFile *in) {
  for (auto &s : in->streams) decoder_free(&s.decoder);
  in->streams.clear();
  reader_free(&in->reader);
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
  int err = open_input(name, &ic);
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
  const int64_t header_end = ic->pb ? avio_tell(ic->pb) : 0;
  int found = find_stream_info(ic);
  // A file whose sound or pictures start late (or whose streams are stored
  // one after the other) may show no packet of a stream within what the
  // first look reads, and a file without a header may not show a stream it
  // promises: the input is read on, within a bound. Its reader holds what
  // was read for the transcode, so a pipe is read on as a file is.
  std::vector<LateStream> late;
  for (unsigned i = 0; i < ic->nb_streams && found >= 0; i++) {
    AVStream *st = ic->streams[i];
    LateStream l;
    l.index = (int)i;
    l.lacks = lacks_parameters(st->codecpar);
    l.wants_rate = st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video_disable && !stream_is_still_picture(st) &&
                   rate_unknown(st);
    if (l.lacks) late_stream_open(&l, st);
    if (l.lacks || l.wants_rate) late.push_back(l);
  }
  const bool again = found >= 0 && (!late.empty() || promised_missing(ic) != 0);
  if (again) {
    std::vector<bool> lacked;
    for (unsigned i = 0; i < ic->nb_streams; i++) lacked.push_back(lacks_parameters(ic->streams[i]->codecpar));
    if (media_behind_pipe(ic, lacked, header_end)) {
      release_probe_advice(false);
      report_failure("The file's index lies after its media",
                     "%s: this file stores its index after its media, and a pipe cannot go back to the media once "
                     "the index is read: give the file's name instead of a pipe\n",
                     name);
      for (LateStream &l : late) late_stream_free(&l);
      avformat_close_input(&ic);
      input_files_failed++;
      return;
    }
  }
  // After reading on, the program says itself what is still unknown.
  release_probe_advice(!again);
  InputReader *reader = interrupt_requested() ? nullptr : reader_new(ic);
  if (!reader) {
    for (LateStream &l : late) late_stream_free(&l);
    avformat_close_input(&ic);
    return;
  }
  if (found < 0 && verbose >= 0) {
    report_failure("could not find codec parameters", "%s: could not find codec parameters\n", name);
    reader_free(&reader);
    avformat_close_input(&ic);
    input_files_failed++;
    return;
  }
  if (again) find_late_streams(name, ic, reader, late);
  for (LateStream &l : late) late_stream_free(&l);
  if (interrupt_requested()) {
    reader_free(&reader);
    avformat_close_input(&ic);
    return;
  }

  int64_t timestamp = start_time;
  if (ic->start_time != AV_NOPTS_VALUE) timestamp += ic->start_time;
  const int64_t seek_time = start_time != 0 ? timestamp : AV_NOPTS_VALUE;
  if (start_time != 0) {
    if (av_seek_frame(ic, -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0)
      fprintf(stderr, "%s: could not seek to position %0.3f\n", name, (double)timestamp / 1000000.0);
    else
      reader_clear(reader);  // what was read on lies before the seek point
    start_time = 0;
  }

  InputFile &in = input_files[nb_input_files];
  in.ctx = ic;
  in.reader = reader;
  in.streams.assign(ic->nb_streams, InputStreamSetup{nullptr, 0});
  const bool moving_pictures = has_moving_pictures(ic);
  for (unsigned i = 0; i < ic->nb_streams; i++) {
    set_stream_decoder(&in.streams[i], ic->streams[i]);
    take_stream_settings((int)i, ic->streams[i], &in.streams[i], moving_pictures);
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
  in.reader = reader_new(ic);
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
