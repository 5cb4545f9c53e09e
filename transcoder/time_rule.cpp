// The time rule of the read loop: a jump in a stream's times is judged
// against where the input's other streams are, not against the stream's
// own last time alone. A recording whose sound came up late, or whose
// pictures stopped for a while, keeps its sound and pictures together and
// its length; a time that fits nothing in its input (a damaged time field,
// a wrapped clock) is taken out.
#include "transcoder/time_rule.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>

#include "transcoder/transcoder.h"

namespace {

// Sound and pictures of real recordings lose seconds, now and then a
// minute (a live stream's dropout). With nothing else in the input to
// judge it by, a jump of more than a minute (or of the discontinuity
// threshold when it is set higher) is a broken time: filling it could
// write gigabytes of silence or repeated pictures.
constexpr int64_t HOLE_LIMIT_US = 60 * 1000000LL;

// The packets read ahead to tell a jump of every stream from a hole in one,
// and their bytes (raw pictures run to megabytes a packet): the reading
// stops at whichever comes first.
constexpr size_t MOST_AHEAD = 2000;
constexpr int64_t MOST_AHEAD_BYTES = 32 << 20;

// How far past where a stream jumped another stream's packets may lie and
// still be its packets from before the jump (stored after the jump's
// packet by the input's interleaving); one further on goes on past it.
constexpr int64_t BEFORE_JUMP_US = 500000;

int64_t threshold_us() { return (int64_t)dts_delta_threshold * 1000000; }

bool is_media(const InputStreamState *ist) {
  AVMediaType type = ist->stream->codecpar->codec_type;
  return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO;
}

bool is_sound(const InputStreamState *ist) { return ist->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

int64_t packet_raw_time(const AVPacket *pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

// A packet time with the stream's correction, in microseconds.
int64_t mended_time(const InputStreamState *ist, int64_t raw) {
  int64_t ts;
  if (__builtin_add_overflow(raw, ist->time_correction, &ts)) ts = raw < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  return av_rescale_q(ts, ist->stream->time_base, AV_TIME_BASE_Q);
}

bool near(int64_t a, int64_t b) {
  int64_t d;
  return !__builtin_sub_overflow(a, b, &d) && std::llabs(d) <= threshold_us();
}

// The input's other streams of sound or pictures, converted or not: each
// tells where the input is.
template <typename F>
void for_other_streams(const TranscodeRun *run, const InputStreamState *ist, F f) {
  const InputFileState &file = run->files[ist->file_index];
  for (int k = 0; k < file.stream_count; k++) {
    const InputStreamState *other = run->ist[file.first_stream + k];
    if (other != ist && is_media(other)) f(other);
  }
}

bool has_other_streams(const TranscodeRun *run, const InputStreamState *ist) {
  bool any = false;
  for_other_streams(run, ist, [&](const InputStreamState *) { any = true; });
  return any;
}

// Whether `time` lands near the latest time of another stream (as mended),
// or, with `before_mending`, near where a stream whose time was taken out
// would be without that (it jumped there before).
bool near_other_stream(const TranscodeRun *run, const InputStreamState *ist, int64_t time, bool before_mending) {
  bool found = false;
  for_other_streams(run, ist, [&](const InputStreamState *other) {
    if (!other->time_seen || other->next_timestamp == AV_NOPTS_VALUE) return;
    if (!before_mending) {
      found |= near(time, other->next_timestamp);
    } else if (other->time_correction) {
      int64_t moved = av_rescale_q(other->time_correction, other->stream->time_base, AV_TIME_BASE_Q);
      found |= near(time, other->next_timestamp - moved);
    }
  });
  return found;
}

// Whether every other stream of the input has been read and ended more
// than the threshold before where the stream was (`expected`): the stream
// goes on alone.
bool others_ended(const TranscodeRun *run, const InputStreamState *ist, int64_t expected) {
  bool ended = true;
  for_other_streams(run, ist, [&](const InputStreamState *other) {
    ended &= other->time_seen && other->next_timestamp != AV_NOPTS_VALUE && other->next_timestamp < expected &&
             !near(other->next_timestamp, expected);
  });
  return ended;
}

// What the input's other streams do where a stream's time jumps from
// `expected` to `time`: jump alike (a recording paused, a clock restarted),
// go on past where it jumped (a hole in this stream, or a broken time), or
// have no packet left (it goes on alone; also when the read-ahead's bound
// is reached without a packet of theirs); unknown when the bound is reached
// after one before the jump.
enum class Others { jump_alike, go_on, ended, unknown };

// The packets of the other streams that follow tell, the first past where
// the stream jumped; those still before it (stored after the jump's packet
// by the input's interleaving) are passed over. The packets read to find
// it wait in the input's queue.
Others what_others_do(TranscodeRun *run, const InputStreamState *ist, int64_t time, int64_t expected) {
  InputFileState &file = run->files[ist->file_index];
  AVFormatContext *ic = run->inputs[ist->file_index].ctx;
  size_t count = 0;
  int64_t bytes = 0;
  bool seen = false;
  for (auto at = file.ahead.begin();; at++) {
    if (at == file.ahead.end()) {
      if (count >= MOST_AHEAD || bytes >= MOST_AHEAD_BYTES) return seen ? Others::unknown : Others::ended;
      std::unique_ptr<AVPacket, InputFileState::PacketFree> pkt(av_packet_alloc());
      if (!pkt) return Others::unknown;
      int ret = av_read_frame(ic, pkt.get());
      if (ret == AVERROR(EAGAIN)) return Others::unknown;
      if (ret < 0) return Others::ended;
      at = file.ahead.insert(at, std::move(pkt));
    }
    const AVPacket *pkt = at->get();
    count++;
    bytes += pkt->size;
    if (pkt->stream_index < 0 || pkt->stream_index >= file.stream_count) continue;
    const InputStreamState *other = run->ist[file.first_stream + pkt->stream_index];
    int64_t raw = packet_raw_time(pkt);
    if (other == ist || !is_media(other) || raw == AV_NOPTS_VALUE) continue;
    int64_t t = mended_time(other, raw);
    seen = true;
    // (In floating point: a broken time may lie near the ends of the range.)
    if (near(t, time) && std::fabs((double)t - (double)time) < std::fabs((double)t - (double)expected))
      return Others::jump_alike;
    if ((double)t - (double)expected > BEFORE_JUMP_US) return Others::go_on;
  }
}

// A jump of more than the discontinuity threshold in a stream's times
// moves the input's timestamp offset by the jump, and re-aligns its audio.
void follow_discontinuity(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt) {
  if (pkt->dts == AV_NOPTS_VALUE || ist->next_timestamp == AV_NOPTS_VALUE || copy_ts) return;
  int64_t delta = av_rescale_q(pkt->dts, ist->stream->time_base, AV_TIME_BASE_Q) - ist->next_timestamp;
  if (std::llabs(delta) <= threshold_us()) return;
  InputFile &input = run->inputs[ist->file_index];
  input.ts_offset -= delta;
  if (verbose > 2)
    fprintf(stderr, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64 "\n", delta, input.ts_offset);
  const InputFileState &file = run->files[ist->file_index];
  for (int k = 0; k < file.stream_count; k++) {
    InputStreamState *other = run->ist[file.first_stream + k];
    if (other->next_timestamp != AV_NOPTS_VALUE) other->next_timestamp += delta;
    other->at_start = 1;
  }
}

// What a jump is: none (or within the threshold), a hole or late start in
// the stream, a jump of every stream seen first in this one or after the
// others' times were taken out (taken out alike), a jump of a stream whose
// input's other streams have ended (taken out, as in an input of one
// stream), a broken time.
enum class Jump { none, hole, closed, alike, alone, broken };

// What a stream's jump from `expected` to `time` is.
Jump judge_jump(TranscodeRun *run, InputStreamState *ist, int64_t time, int64_t expected) {
  int64_t off;
  bool overflow = __builtin_sub_overflow(time, expected, &off);
  bool beyond_bound = overflow || off > broken_time_bound() || off < -broken_time_bound();
  if (!has_other_streams(run, ist)) return beyond_bound ? Jump::broken : Jump::none;
  if (!overflow && std::llabs(off) <= threshold_us()) return Jump::none;
  if (near_other_stream(run, ist, time, false)) return off > 0 ? Jump::hole : Jump::none;
  if (near_other_stream(run, ist, time, true)) return Jump::alike;
  // A stream that starts before the others within the bound: they start
  // late.
  if (!beyond_bound && off < 0 && !ist->time_seen) return Jump::none;
  if (ist->time_seen && others_ended(run, ist, expected)) return beyond_bound ? Jump::broken : Jump::alone;
  switch (what_others_do(run, ist, time, expected)) {
    case Others::jump_alike:
      return Jump::closed;
    case Others::ended:
      if (ist->time_seen) return beyond_bound ? Jump::broken : Jump::alone;
      break;
    case Others::go_on:
    case Others::unknown:
      break;
  }
  if (beyond_bound || off < 0) return Jump::broken;
  return Jump::hole;
}

void print_hole(const InputStreamState *ist, int64_t from, int64_t to) {
  if (verbose < 0) return;
  fprintf(stderr, "Stream #%d.%d: no %s from %.3f s to %.3f s of the input while its other streams go on; %s\n",
          ist->file_index, ist->index, is_sound(ist) ? "sound" : "pictures", from / 1e6, to / 1e6,
          is_sound(ist) ? "filled with silence" : "filled with repeated pictures");
}

}  // namespace

void note_first_time(TranscodeRun *run, const InputStreamState *ist, const AVPacket *pkt) {
  InputFileState &file = run->files[ist->file_index];
  int64_t raw = packet_raw_time(pkt);
  if (file.has_first_time || raw == AV_NOPTS_VALUE || !is_media(ist)) return;
  file.has_first_time = 1;
  file.first_time = av_rescale_q(raw, ist->stream->time_base, AV_TIME_BASE_Q);
}

void judge_packet_time(TranscodeRun *run, InputStreamState *ist, AVPacket *pkt) {
  int64_t raw = packet_raw_time(pkt);
  if (!is_media(ist) || raw == AV_NOPTS_VALUE) {
    if (!ist->unmapped) follow_discontinuity(run, ist, pkt);
    return;
  }
  const AVRational tb = ist->stream->time_base;
  InputFileState &file = run->files[ist->file_index];
  int64_t time = mended_time(ist, raw);
  int64_t expected = AV_NOPTS_VALUE;
  if (!ist->time_seen && file.has_first_time)
    expected = file.first_time;
  else if (ist->time_seen)
    expected = ist->next_timestamp;
  Jump jump = expected == AV_NOPTS_VALUE ? Jump::none : judge_jump(run, ist, time, expected);
  // With -copyts a jump of every stream stays in the times.
  if (copy_ts && (jump == Jump::closed || jump == Jump::alike || jump == Jump::alone)) jump = Jump::none;
  // A stream that is not converted only tells where the input is: no line.
  const bool quiet = ist->unmapped || verbose < 0;
  // A gap closed across the point the file was seeked to keeps the part
  // before that point: the output starts with what follows the gap.
  const int64_t seek = run->inputs[ist->file_index].seek_time;
  if ((jump == Jump::closed || jump == Jump::alike || jump == Jump::alone) && seek != AV_NOPTS_VALUE &&
      expected < seek && time > seek) {
    if (file.seek_keep == AV_NOPTS_VALUE) file.seek_keep = seek - expected;
    expected += std::min(file.seek_keep, time - expected);
  }
  int64_t ts = raw, moved = 0, correction = 0;
  if (jump != Jump::none && jump != Jump::hole && !__builtin_add_overflow(raw, ist->time_correction, &ts) &&
      !__builtin_sub_overflow(ts, av_rescale_q(expected, AV_TIME_BASE_Q, tb), &moved) &&
      !__builtin_sub_overflow(ist->time_correction, moved, &correction)) {
    if (!quiet) {
      const char *what = "taken as a broken time, the stream goes on from its own flow";
      if (jump == Jump::closed || jump == Jump::alike)
        what = moved > 0 ? "so do its other streams' times: the gap is closed"
                         : "so do its other streams' times: they go on from where they were";
      else if (jump == Jump::alone)
        what = moved > 0 ? "its other streams have ended: the gap is closed"
                         : "its other streams have ended: it goes on from where it was";
      fprintf(stderr, "Stream #%d.%d: its time jumps by %.0f s at %.3f s of the input; %s\n", ist->file_index,
              ist->index, (double)moved * av_q2d(tb), (double)raw * av_q2d(tb), what);
    }
    // The trace of a moved offset: here the stream's own times move, by
    // the same amount.
    if (verbose > 2 && !ist->unmapped && jump != Jump::broken)
      fprintf(stderr, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64 "\n",
              av_rescale_q(moved, tb, AV_TIME_BASE_Q),
              run->inputs[ist->file_index].ts_offset + av_rescale_q(correction, tb, AV_TIME_BASE_Q));
    ist->time_correction = correction;
    time = expected;
    // The clock goes on from here: no discontinuity either (a stream's
    // clock starts at its own start time, which is where the jump began).
    ist->next_timestamp = expected;
  } else if (jump == Jump::hole && !ist->unmapped) {
    ist->longest_hole = std::max(ist->longest_hole, time - expected);
    print_hole(ist, expected, time);
  }
  ist->time_seen = 1;
  if (!file.has_first_time) {
    file.has_first_time = 1;
    file.first_time = time;
  }
  if (ist->time_correction) {
    // The same move for both times keeps their order; a time the move
    // would carry out of range is dropped (the stream's clock goes on
    // without it).
    for (int64_t *t : {&pkt->dts, &pkt->pts})
      if (*t != AV_NOPTS_VALUE && __builtin_add_overflow(*t, ist->time_correction, t)) *t = AV_NOPTS_VALUE;
  }
  if (ist->unmapped) {
    // Nothing decodes it: its clock is where its packet ends (a picture
    // without a length lasts one picture of the stream's rate).
    AVRational rate = ist->stream->avg_frame_rate.num > 0 ? ist->stream->avg_frame_rate : ist->stream->r_frame_rate;
    int64_t length = 0;
    if (pkt->duration > 0)
      length = av_rescale_q(pkt->duration, tb, AV_TIME_BASE_Q);
    else if (!is_sound(ist) && rate.num > 0 && rate.den > 0)
      length = av_rescale_q(1, av_inv_q(rate), AV_TIME_BASE_Q);
    ist->next_timestamp = time + length;
    return;
  }
  if (!has_other_streams(run, ist)) follow_discontinuity(run, ist, pkt);
}

int64_t broken_time_bound() { return std::max<int64_t>(HOLE_LIMIT_US, threshold_us()); }

int64_t hole_fill_bound(const InputStreamState *ist) {
  // A second more than the hole, for the writers' own rounding.
  return std::max(broken_time_bound(), ist->longest_hole + 1000000);
}
