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

#include "transcoder/reader.h"
#include "transcoder/transcoder.h"

namespace {

// Sound and pictures of real recordings lose seconds, now and then a
// minute (a live stream's dropout). With nothing else in the input to
// judge it by, a jump of more than a minute (or of the discontinuity
// threshold when it is set higher) is a broken time: filling it could
// write gigabytes of silence or repeated pictures.
constexpr int64_t HOLE_LIMIT_US = 60 * 1000000LL;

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
// by the input's interleaving) are passed over. They are the packets the
// input's reader holds, and those it reads on to find it, within its bound.
Others what_others_do(TranscodeRun *run, const InputStreamState *ist, int64_t time, int64_t expected) {
  const InputFileState &file = run->files[ist->file_index];
  bool seen = false;
  Others found = Others::unknown;
  int ret = reader_scan(run->inputs[ist->file_index].reader, ist->index, [&](const AVPacket *pkt) {
    if (pkt->stream_index >= file.stream_count) return false;
    const InputStreamState *other = run->ist[file.first_stream + pkt->stream_index];
    int64_t raw = packet_raw_time(pkt);
    if (!is_media(other) || raw == AV_NOPTS_VALUE) return false;
    int64_t t = mended_time(other, raw);
    seen = true;
    // (In floating point: a broken time may lie near the ends of the range.)
    if (near(t, time) && std::fabs((double)t - (double)time) < std::fabs((double)t - (double)expected)) {
      found = Others::jump_alike;
      return true;
    }
    if ((double)t - (double)expected > BEFORE_JUMP_US) {
      found = Others::go_on;
      return true;
    }
    return false;
  });
  if (ret == 1) return found;
  // The bound reached without a packet of theirs: they have none near.
  if (ret == -1) return seen ? Others::unknown : Others::ended;
  return ret == 0 ? Others::ended : Others::unknown;
}

// Whether the input's other streams reach `time`, judged by the packets its
// reader holds or reads on to within its bound: a stream whose sound or
// pictures start (or come back) more than the bound of a hole after where
// it was is a late start when the others go on up to there, and a broken
// time when they end before, or when that lies beyond what the reader can
// hold.
bool others_reach(TranscodeRun *run, const InputStreamState *ist, int64_t time) {
  const InputFileState &file = run->files[ist->file_index];
  return reader_scan(run->inputs[ist->file_index].reader, ist->index, [&](const AVPacket *pkt) {
           if (pkt->stream_index >= file.stream_count) return false;
           const InputStreamState *other = run->ist[file.first_stream + pkt->stream_index];
           const int64_t raw = packet_raw_time(pkt);
           if (!is_media(other) || raw == AV_NOPTS_VALUE) return false;
           const int64_t t = mended_time(other, raw);
           return t >= time || near(t, time);
         }) == 1;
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
  if (beyond_bound && !overflow && off > 0 && others_reach(run, ist, time)) return Jump::hole;
  if (beyond_bound || off < 0) return Jump::broken;
  return Jump::hole;
}

// The judgement of a jump of the stream to `time`, made once: where the
// read loop's order puts a packet depends on it, and the packet is then
// taken as it was judged, though the input's other streams may have ended
// by the time it is handed on.
Jump judged_jump(TranscodeRun *run, InputStreamState *ist, int64_t time, int64_t expected) {
  if (ist->judged_for != time || ist->judged_from != expected) {
    ist->judged_for = time;
    ist->judged_from = expected;
    ist->judged = (int)judge_jump(run, ist, time, expected);
  }
  return (Jump)ist->judged;
}

// Where the stream's next packet is expected: where its last one ended, or
// for its first one where the input's sound and pictures start.
int64_t expected_time(const TranscodeRun *run, const InputStreamState *ist) {
  const InputFileState &file = run->files[ist->file_index];
  if (ist->time_seen) return ist->next_timestamp;
  return file.has_first_time ? file.first_time : AV_NOPTS_VALUE;
}

// One line names a hole or a late start and what fills it: silence, the
// last picture repeated, black before the first picture. When the input's
// other streams end within it, the line says where.
void print_hole(const TranscodeRun *run, const InputStreamState *ist, int64_t from, int64_t to) {
  if (verbose < 0) return;
  int64_t others_end = AV_NOPTS_VALUE;
  for_other_streams(run, ist, [&](const InputStreamState *other) {
    if (other->time_seen && other->next_timestamp != AV_NOPTS_VALUE)
      others_end = std::max(others_end, other->next_timestamp);
  });
  char others[96] = " while its other streams go on";
  if (others_end != AV_NOPTS_VALUE && others_end < to - AV_TIME_BASE)
    snprintf(others, sizeof others, "; its other streams end at %.3f s", others_end / 1e6);
  const char *filler = is_sound(ist)    ? "filled with silence"
                       : ist->time_seen ? "filled with repeated pictures"
                                        : "filled with black pictures";
  fprintf(stderr, "Stream #%d.%d: no %s from %.3f s to %.3f s of the input%s; %s\n", ist->file_index, ist->index,
          is_sound(ist) ? "sound" : "pictures", from / 1e6, to / 1e6, others, filler);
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
  int64_t expected = expected_time(run, ist);
  Jump jump = expected == AV_NOPTS_VALUE ? Jump::none : judged_jump(run, ist, time, expected);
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
    print_hole(run, ist, expected, time);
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

namespace {

// Where a held packet of the stream goes in the input's order of time, in
// microseconds: at its own time; a packet without one at once. A jump that
// the time rule takes out of the times (every stream jumping alike, a
// broken time) is no time to wait for: such a packet goes on at once, where
// its stream is, and is judged there. A hole or a late start waits for its
// time, while the input's other streams go on up to it.
int64_t order_time(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt) {
  const int64_t raw = packet_raw_time(pkt);
  if (raw == AV_NOPTS_VALUE) return INT64_MIN;
  const int64_t time = mended_time(ist, raw);
  if (!is_media(ist)) return time;
  const int64_t expected = expected_time(run, ist);
  if (expected == AV_NOPTS_VALUE || near(time, expected)) return time;
  switch (judged_jump(run, ist, time, expected)) {
    case Jump::none:
    case Jump::hole:
      return time;
    case Jump::closed:
    case Jump::alike:
    case Jump::alone:
      return copy_ts ? time : expected;
    case Jump::broken:
      break;
  }
  return expected;
}

// Whether the input's reader must read on before it can hand a packet on:
// a stream of sound or pictures that the run reads has no packet held (a
// still picture, such as cover art, comes once and is not waited for).
bool stream_without_packet(const TranscodeRun *run, int file_index) {
  const InputFileState &file = run->files[file_index];
  const InputReader *reader = run->inputs[file_index].reader;
  for (int k = 0; k < file.stream_count; k++) {
    if (reader_held(reader, k)) continue;
    const InputStreamState *ist = run->ist[file.first_stream + k];
    const AVStream *st = ist->stream;
    if (!is_media(ist) || st->discard == AVDISCARD_ALL || (st->disposition & AV_DISPOSITION_ATTACHED_PIC)) continue;
    return true;
  }
  return false;
}

}  // namespace

bool held_order_time(TranscodeRun *run, InputStreamState *ist, int64_t *time) {
  const AVPacket *head = reader_head(run->inputs[ist->file_index].reader, ist->index);
  if (head) *time = order_time(run, ist, head);
  return head != nullptr;
}

int next_input_packet(TranscodeRun *run, int file_index, int *index, int64_t *time) {
  InputReader *reader = run->inputs[file_index].reader;
  const InputFileState &file = run->files[file_index];
  // Reads on until every stream holds a packet, or the reader has looked
  // its whole span ahead of where the read loop is.
  while (!reader->end && (reader->count + reader->spilled == 0 ||
                          (stream_without_packet(run, file_index) && !reader_looked_far(reader)))) {
    int ret = reader_read_one(reader);
    if (ret == AVERROR(EAGAIN)) return ret;
    if (ret < 0 && !reader->end) return ret;
  }
  reader->bound_reached = stream_without_packet(run, file_index) && reader_looked_far(reader);
  int best = -1;
  int64_t best_time = 0;
  uint64_t best_seq = 0;
  for (int i = 0; i < (int)reader->queues.size(); i++) {
    if (reader->queues[i].empty()) continue;
    const AVPacket *head = reader_head(reader, i);
    if (!head) {
      // Its data could not be read back: the input cannot go on.
      reader->end = AVERROR(EIO);
      return reader->end;
    }
    // A stream the run does not know (met only now) is passed on at once.
    const int64_t t = i < file.stream_count ? order_time(run, run->ist[file.first_stream + i], head) : INT64_MIN;
    const uint64_t seq = reader->queues[i].front().seq;
    if (best < 0 || t < best_time || (t == best_time && seq < best_seq)) {
      best = i;
      best_time = t;
      best_seq = seq;
    }
  }
  if (best < 0) return reader->end ? reader->end : AVERROR_EOF;
  *index = best;
  *time = best_time;
  return 0;
}

int read_in_time_order(TranscodeRun *run, int file_index, AVPacket *pkt, int64_t *time) {
  int index = 0;
  int ret = next_input_packet(run, file_index, &index, time);
  if (ret < 0) return ret;
  reader_take(run->inputs[file_index].reader, index, pkt);
  return 0;
}
