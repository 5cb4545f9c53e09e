// The time rule of the read loop: a jump in a stream's times is judged
// against where the input's other streams are, not against the stream's
// own last time alone, and against where the stream's own next packets
// are. A recording whose sound came up late, or whose pictures stopped for
// a while, keeps its sound and pictures together and its length; a time
// that fits nothing in its input (a damaged time field, a wrapped clock) is
// taken out, or, alone in its stream, put back in the stream's flow.
#include "transcoder/time_rule.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <vector>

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

// How much of a stream's own time its packets may leave its flow for and
// still be bad stamps (a damaged stretch of the file) when the stream's
// next packet comes back to the flow: a burst of a second or two, at any
// packet rate. A stream that goes on from where they took it jumps, or has
// a hole.
constexpr int64_t BAD_STAMP_SPAN_US = 3000000;

// How far the stamps of a clean file stray from their stream's flow: a
// demuxer that reckons the times between those the file carries (an MPEG
// program stream stamps a picture now and then) drifts by a picture or two
// before the next stamp sets it right, and sound that a decoder primes
// starts a few tens of milliseconds off. No threshold, 0 included, asks to
// tell that apart: it is no jump, no hole and no bad stamp.
constexpr int64_t STAMP_STRAY_US = 250000;

int64_t threshold_us() { return (int64_t)dts_delta_threshold * 1000000; }

bool is_media(const InputStreamState *ist) {
  AVMediaType type = ist->stream->codecpar->codec_type;
  return type == AVMEDIA_TYPE_AUDIO || type == AVMEDIA_TYPE_VIDEO;
}

// A still picture (cover art) comes once and has no flow: it tells nothing
// of where the input is.
bool tells_time(const InputStreamState *ist) { return is_media(ist) && !stream_is_still_picture(ist->stream); }

bool is_sound(const InputStreamState *ist) { return ist->stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO; }

// Where the stream is (microseconds, as mended): where its last packet
// ends, else its clock (AV_NOPTS_VALUE when neither is known).
int64_t stream_at(const InputStreamState *ist) {
  return ist->packet_flow != AV_NOPTS_VALUE ? ist->packet_flow : ist->next_timestamp;
}

// A packet time with the stream's correction, in microseconds.
int64_t mended_time(const InputStreamState *ist, int64_t raw) {
  int64_t ts;
  if (__builtin_add_overflow(raw, ist->time_correction, &ts)) ts = raw < 0 ? INT64_MIN / 2 : INT64_MAX / 2;
  return microseconds(ts, ist->stream->time_base);
}

// The distance between two times (microseconds), INT64_MAX when it does
// not fit.
int64_t distance(int64_t a, int64_t b) {
  int64_t d;
  return __builtin_sub_overflow(a, b, &d) || d == INT64_MIN ? INT64_MAX : std::llabs(d);
}

int64_t later(int64_t time, int64_t by) {
  int64_t t;
  return __builtin_add_overflow(time, by, &t) ? INT64_MAX : t;
}

bool near(int64_t a, int64_t b) { return distance(a, b) <= threshold_us(); }

// How far apart two streams' times may land after a jump and still land
// alike: the threshold, and however small that is, what the input's
// interleaving stores apart.
int64_t place_tolerance() { return std::max(threshold_us(), BEFORE_JUMP_US); }
bool near_place(int64_t a, int64_t b) { return distance(a, b) <= place_tolerance(); }

// Whether two streams' jumps begin at one place: where each stream's own
// times were when it jumped (a stream stored behind the others comes to the
// place later in the file, but at the same time of its own).
bool at_one_place(int64_t a, int64_t b) { return distance(a, b) <= BEFORE_JUMP_US; }

// One picture of the stream's rate, in microseconds (0: no rate known).
int64_t picture_length(const InputStreamState *ist) {
  const AVRational rate = ist->stream->avg_frame_rate.num > 0 ? ist->stream->avg_frame_rate : ist->stream->r_frame_rate;
  return rate.num > 0 && rate.den > 0 ? microseconds(1, av_inv_q(rate)) : 0;
}

// How long a packet of the stream lasts, in microseconds: its own length;
// for sound without one, its samples as its codec tells them from its size;
// for pictures, one picture of the stream's rate; 0 when none of that is
// known.
int64_t packet_length(const InputStreamState *ist, const AVPacket *pkt) {
  if (pkt->duration > 0) return microseconds(pkt->duration, ist->stream->time_base);
  if (!is_sound(ist)) return picture_length(ist);
  AVCodecParameters *par = ist->stream->codecpar;
  const int samples = par->sample_rate > 0 ? av_get_audio_frame_duration2(par, pkt->size) : 0;
  return samples > 0 ? 1000000LL * samples / par->sample_rate : 0;
}

// How far a packet's time may lie from where its stream is expected and
// still follow on, in microseconds: how far a clean file's stamps stray,
// or with `threshold` the discontinuity threshold when that is more, and
// the stamps' own precision. Times are whole ticks of the stream's time
// base, so packets whose lengths fall between ticks (26.12 ms of sound in
// milliseconds) are off by up to a tick, and so is the time the
// expectation came from; a picture stamped only with when it is shown
// lies up to the pictures a decoder reorders away from its flow; and where
// a stream states no picture rate, the length of its pictures is a guess,
// off by up to a picture.
int64_t flow_tolerance(const InputStreamState *ist, const AVPacket *pkt, bool threshold = true) {
  // (One tick in microseconds, rounded up: asked for every packet, so in
  // plain integers; a time base's terms are below 2^31.)
  const AVRational tb = ist->stream->time_base;
  const int64_t tick = tb.den > 0 ? ((int64_t)AV_TIME_BASE * tb.num + tb.den - 1) / tb.den : 1;
  int64_t slack = 2 * std::max<int64_t>(tick, 1);
  if (!is_sound(ist) && pkt->dts == AV_NOPTS_VALUE) slack += REORDERED_MOST_PICTURES * picture_length(ist);
  if (!is_sound(ist) && ist->stream->avg_frame_rate.num <= 0) slack += picture_length(ist);
  return std::max(threshold ? threshold_us() : 0, STAMP_STRAY_US) + slack;
}

// Whether the packet's time follows on from `expected`, where its stream
// was.
bool follows_flow(const InputStreamState *ist, const AVPacket *pkt, int64_t time, int64_t expected,
                  bool threshold = true) {
  return distance(time, expected) <= flow_tolerance(ist, pkt, threshold);
}

// Whether the packet's time follows on from where its stream is: where its
// last packet ends, or where its clock is, the media decoded (a decoder
// that trims its first samples lags the packets; a container whose sound
// packets state wrong lengths misleads the packets' ends).
bool follows_stream(const InputStreamState *ist, const AVPacket *pkt, int64_t time, int64_t expected,
                    bool threshold = true) {
  return follows_flow(ist, pkt, time, expected, threshold) ||
         (ist->time_seen && ist->next_timestamp != AV_NOPTS_VALUE &&
          follows_flow(ist, pkt, time, ist->next_timestamp, threshold));
}

// The input's other streams of sound or pictures (not a still picture),
// converted or not: each tells where the input is.
template <typename F>
void for_other_streams(const TranscodeRun *run, const InputStreamState *ist, F f) {
  const InputFileState &file = run->files[ist->file_index];
  for (int k = 0; k < file.stream_count; k++) {
    const InputStreamState *other = run->ist[file.first_stream + k];
    if (other != ist && tells_time(other)) f(other);
  }
}

bool has_other_streams(const TranscodeRun *run, const InputStreamState *ist) {
  bool any = false;
  for_other_streams(run, ist, [&](const InputStreamState *) { any = true; });
  return any;
}

// The other stream of the input that a held packet belongs to (nullptr for
// one that is not sound or pictures, or not known to the run), and its time
// as mended.
const InputStreamState *held_other(const TranscodeRun *run, const InputStreamState *ist, const AVPacket *pkt,
                                   int64_t *time) {
  const InputFileState &file = run->files[ist->file_index];
  if (pkt->stream_index >= file.stream_count) return nullptr;
  const InputStreamState *other = run->ist[file.first_stream + pkt->stream_index];
  const int64_t raw = packet_time(pkt);
  if (other == ist || !tells_time(other) || raw == AV_NOPTS_VALUE) return nullptr;
  *time = mended_time(other, raw);
  return other;
}

// Where the input's other streams flow as their held packets are visited
// in the file's order: per stream, the end of its last packet visited, or
// before the first, where the stream is (nothing for a stream that has not
// begun).
struct OtherFlows {
  std::vector<int64_t> at;

  // Notes the packet and returns where its stream was before it
  // (AV_NOPTS_VALUE: not known).
  int64_t step(const InputStreamState *other, const AVPacket *pkt, int64_t time) {
    if ((size_t)other->index >= at.size()) at.resize(other->index + 1, AV_NOPTS_VALUE);
    int64_t before = at[other->index];
    if (before == AV_NOPTS_VALUE && other->time_seen) before = stream_at(other);
    at[other->index] = later(time, packet_length(other, pkt));
    return before;
  }
};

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
      int64_t moved = microseconds(other->time_correction, other->stream->time_base);
      found |= near(time, other->next_timestamp - moved);
    }
  });
  return found;
}

// Whether another stream of the input had a jump of every stream taken out
// of its times where this stream, at `expected`, jumps the same way: by
// another amount, it jumps with them.
bool jumped_with_others(const TranscodeRun *run, const InputStreamState *ist, int64_t time, int64_t expected) {
  bool found = false;
  for_other_streams(run, ist, [&](const InputStreamState *other) {
    found |= other->jump_sign != 0 && (other->jump_sign > 0) == (time > expected) &&
             at_one_place(other->jump_place, expected);
  });
  return found;
}

// Whether the input's reader looks no further ahead than what it holds:
// the input has no more, or the reader has looked its whole span ahead.
bool reader_looked_all(const InputReader *reader) { return reader->end || reader_looked_far(reader); }

// Whether every other stream of the input has ended more than the threshold
// before where the stream was (`expected`): none of their packets is held
// and the reader can read no more (the input's end, or its bound). The
// stream goes on alone.
bool others_ended(const TranscodeRun *run, const InputStreamState *ist, int64_t expected) {
  InputReader *reader = run->inputs[ist->file_index].reader;
  if (!reader_looked_all(reader)) return false;
  bool ended = true;
  for_other_streams(run, ist, [&](const InputStreamState *other) {
    ended &= other->time_seen && other->next_timestamp != AV_NOPTS_VALUE && other->next_timestamp < expected &&
             !near(other->next_timestamp, expected) && !reader_head(reader, other->index);
  });
  return ended;
}

// Whether the packet's time, at any distance from its stream's flow, alone
// leaves it: the stream's next packets (after a few that leave it too,
// within a span of the stream's time) come back to where the stream is, not
// to where the packet's time would take it, or, after the packet alone, go
// on from neither. That is a damaged time field, not a jump nor a hole:
// the packet is put back in the flow. Its next packets are those the
// reader holds, or reads on to within its bound. Returns how many packets
// in a row, this one first, leave the flow; 0 when the stream does not
// come back.
int bad_stamp(TranscodeRun *run, const InputStreamState *ist, const AVPacket *pkt, int64_t time, int64_t expected) {
  InputReader *reader = run->inputs[ist->file_index].reader;
  int64_t flow = later(expected, packet_length(ist, pkt)), jumped = later(time, packet_length(ist, pkt));
  int run_length = 1;
  bool back = false;
  // The packet is judged while the reader still holds it (the first of its
  // stream), or once taken: the scan passes over it.
  bool passed = reader_head(reader, ist->index) != pkt;
  reader_scan(reader, -1, [&](const AVPacket *next) {
    if (next->stream_index != ist->index) return false;
    if (!passed) {
      passed = true;
      return false;
    }
    if (const int64_t raw = packet_time(next); raw != AV_NOPTS_VALUE) {
      const int64_t t = mended_time(ist, raw);
      back = follows_flow(ist, next, t, flow) && distance(t, flow) < distance(t, jumped);
      // A packet alone, its next one neither back nor going on from it
      // (the stream jumps from the flow, with the input's other streams,
      // say), left the flow alone too.
      if (!back && !follows_flow(ist, next, t, jumped)) back = run_length == 1;
      if (back) return true;
      // (Its times, not only its packets' lengths, bound the look: a stream
      // whose packets state no length goes on past the span too.)
      if (distance(t, time) > BAD_STAMP_SPAN_US) return true;
    }
    const int64_t length = packet_length(ist, next);
    flow = later(flow, length);
    jumped = later(jumped, length);
    run_length++;
    return distance(flow, expected) > BAD_STAMP_SPAN_US;
  });
  return back ? run_length : 0;
}

// What the input's other streams do where a stream's time jumps from
// `expected` to `time`: jump alike (a recording paused, a clock restarted,
// or every stream's times jumping the same way at one place, each by its
// own amount), go on past where it jumped (a hole in this stream, or a
// broken time), or have no packet left (it goes on alone; also when the
// read-ahead's bound is reached without a packet of theirs); unknown when
// the bound is reached after one before the jump.
enum class Others { jump_alike, go_on, ended, unknown };

// The packets of the other streams that follow tell, the first past where
// the stream jumped, or one that leaves its own stream's flow there; those
// still before it (stored after the jump's packet by the input's
// interleaving) are passed over. They are the packets the input's reader
// holds, and those it reads on to find it, within its bound.
Others what_others_do(TranscodeRun *run, const InputStreamState *ist, int64_t time, int64_t expected) {
  bool seen = false;
  Others found = Others::unknown;
  OtherFlows flows;
  int ret = reader_scan(run->inputs[ist->file_index].reader, ist->index, [&](const AVPacket *pkt) {
    int64_t t = 0;
    const InputStreamState *other = held_other(run, ist, pkt, &t);
    if (!other) return false;
    const int64_t before = flows.step(other, pkt, t);
    seen = true;
    // (In floating point: a broken time may lie near the ends of the range.)
    const bool lands_alike =
        near_place(t, time) && std::fabs((double)t - (double)time) < std::fabs((double)t - (double)expected);
    const bool jumps_here = ist->time_seen && before != AV_NOPTS_VALUE && !follows_flow(other, pkt, t, before) &&
                            (t > before) == (time > expected) && at_one_place(before, expected);
    if (lands_alike || jumps_here) {
      found = Others::jump_alike;
      return true;
    }
    // (A packet that leaves its own stream's flow, a bad stamp of its own
    // say, tells nothing of where its stream goes on.)
    if ((double)t - (double)expected > BEFORE_JUMP_US &&
        (before == AV_NOPTS_VALUE || follows_flow(other, pkt, t, before, false))) {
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

// How the input's other streams reach `time`, judged by the packets its
// reader holds or reads on to within its bound: not at all; going on up to
// there (a stream that starts or comes back there is late, or has a hole);
// or only across a jump of their times beyond the bound of a hole (a jump
// of every stream, or a broken time, never a hole to fill).
enum class Reach { none, going_on, across_jump };

Reach others_reach(TranscodeRun *run, const InputStreamState *ist, int64_t time) {
  Reach reach = Reach::none;
  OtherFlows flows;
  // Per stream: its times jumped beyond the bound of a hole on the way; it
  // begins only there (nothing goes on up to there).
  std::vector<bool> jumped, begins;
  reader_scan(run->inputs[ist->file_index].reader, ist->index, [&](const AVPacket *pkt) {
    int64_t t = 0;
    const InputStreamState *other = held_other(run, ist, pkt, &t);
    if (!other) return false;
    const int64_t before = flows.step(other, pkt, t);
    if ((size_t)other->index >= jumped.size()) {
      jumped.resize(other->index + 1, false);
      begins.resize(other->index + 1, false);
    }
    if (before == AV_NOPTS_VALUE) begins[other->index] = t >= time || near(t, time);
    if (before != AV_NOPTS_VALUE && distance(t, before) > broken_time_bound()) jumped[other->index] = true;
    if ((t < time && !near(t, time)) || begins[other->index]) return false;
    reach = jumped[other->index] ? Reach::across_jump : Reach::going_on;
    return true;
  });
  return reach;
}

// Where a stream's first packet lies when its time comes after a jump of
// the input's other streams beyond the bound of a hole (taken out of their
// times already, or ahead in the reader): as far past the place they jumped
// from as its time lies past where they landed, and not before that place.
// *shift becomes what is taken out of its times. False when its time lies
// past no such jump.
bool after_others_jump(TranscodeRun *run, const InputStreamState *ist, int64_t time, int64_t *shift) {
  int64_t place = AV_NOPTS_VALUE, by = 0;
  for_other_streams(run, ist, [&](const InputStreamState *other) {
    if (other->jump_sign == 0 || place != AV_NOPTS_VALUE) return;
    const int64_t moved = -microseconds(other->time_correction, other->stream->time_base);
    if (distance(moved, 0) > broken_time_bound() && later(time, place_tolerance()) >= later(other->jump_place, moved)) {
      place = other->jump_place;
      by = moved;
    }
  });
  if (place == AV_NOPTS_VALUE) {
    OtherFlows flows;
    reader_scan(run->inputs[ist->file_index].reader, ist->index, [&](const AVPacket *pkt) {
      int64_t t = 0;
      const InputStreamState *other = held_other(run, ist, pkt, &t);
      if (!other) return false;
      const int64_t before = flows.step(other, pkt, t);
      if (before != AV_NOPTS_VALUE && distance(t, before) > broken_time_bound() &&
          t <= later(time, place_tolerance())) {
        place = before;
        by = t - before;
        return true;
      }
      // Reached without such a jump: a late start.
      return t >= time;
    });
  }
  if (place == AV_NOPTS_VALUE) return false;
  const int64_t landing = std::max(time - by, place);
  *shift = time - landing;
  return true;
}

// A jump of more than the discontinuity threshold in a stream's times
// moves the input's timestamp offset by the jump, and re-aligns its audio.
void follow_discontinuity(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt) {
  const int64_t at = stream_at(ist);
  if (pkt->dts == AV_NOPTS_VALUE || at == AV_NOPTS_VALUE || copy_ts) return;
  int64_t delta = microseconds(pkt->dts, ist->stream->time_base) - at;
  if (distance(delta, 0) <= flow_tolerance(ist, pkt)) return;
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
// stream), a broken time; a bad stamp (one packet's time alone, put back in
// the stream's flow); the first time of a stream that lies past a jump of
// the others (taken out as theirs was).
enum class Jump { none, hole, closed, alike, alone, broken, bad_stamp, after_jump };

// What a stream's jump from `expected` to `time` at packet pkt is;
// *shift becomes what an after_jump takes out, *bad_run how many packets a
// bad stamp's run holds.
Jump judge_jump(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt, int64_t time, int64_t expected,
                int64_t *shift, int *bad_run) {
  int64_t off;
  bool overflow = __builtin_sub_overflow(time, expected, &off);
  bool beyond_bound = overflow || off > broken_time_bound() || off < -broken_time_bound();
  // The stream's flow: a packet at its place, to the stamps' precision.
  if (follows_stream(ist, pkt, time, expected, false)) return Jump::none;
  // A bad stamp (or a short run of them), however far it lies.
  if ((*bad_run = bad_stamp(run, ist, pkt, time, expected)) > 0) return Jump::bad_stamp;
  // Within the threshold the stream is taken where its times say.
  if (follows_stream(ist, pkt, time, expected)) return Jump::none;
  if (!has_other_streams(run, ist)) return beyond_bound ? Jump::broken : Jump::none;
  if (near_other_stream(run, ist, time, false)) return off > 0 ? Jump::hole : Jump::none;
  if (!ist->time_seen) {
    // A stream that begins past a jump of the others begins where they go
    // on.
    if (off > 0 && (beyond_bound || near_other_stream(run, ist, time, true)) &&
        after_others_jump(run, ist, time, shift))
      return Jump::after_jump;
  } else if (near_other_stream(run, ist, time, true) || jumped_with_others(run, ist, time, expected)) {
    return Jump::alike;
  }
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
  if (beyond_bound && !overflow && off > 0) {
    switch (others_reach(run, ist, time)) {
      case Reach::going_on:
        return Jump::hole;
      case Reach::across_jump:
        // Their times jump too: a jump of every stream, never filled.
        if (ist->time_seen) return Jump::alike;
        break;
      case Reach::none:
        break;
    }
  }
  if (beyond_bound || off < 0) return Jump::broken;
  return Jump::hole;
}

// The judgement of a jump of the stream to `time`, made once: where the
// read loop's order puts a packet depends on it, and the packet is then
// taken as it was judged, though the input's other streams may have ended
// by the time it is handed on.
Jump judged_jump(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt, int64_t time, int64_t expected) {
  if (ist->judged_for != time || ist->judged_from != expected) {
    ist->judged_for = time;
    ist->judged_from = expected;
    ist->judged_shift = 0;
    ist->judged_run = 0;
    ist->judged = (int)judge_jump(run, ist, pkt, time, expected, &ist->judged_shift, &ist->judged_run);
  }
  return (Jump)ist->judged;
}

// Where the stream's next packet is expected: where its last one ended, or
// for its first one where the input's sound and pictures start.
int64_t expected_time(const TranscodeRun *run, const InputStreamState *ist) {
  const InputFileState &file = run->files[ist->file_index];
  if (ist->time_seen) return stream_at(ist);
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

// The hole step: a hole or a late start in the stream, from `from` to
// `to`, is kept in its times; the writers fill it, up to the longest one
// found, and one line names it.
void name_hole(const TranscodeRun *run, InputStreamState *ist, int64_t from, int64_t to) {
  ist->longest_hole = std::max(ist->longest_hole, to - from);
  print_hole(run, ist, from, to);
}

// Moves both times of the packet by `by` (in its stream's time base),
// keeping their order; a time the move would carry out of range is
// dropped (the stream's clock goes on without it).
void move_packet_times(AVPacket *pkt, int64_t by) {
  if (!by) return;
  for (int64_t *t : {&pkt->dts, &pkt->pts})
    if (*t != AV_NOPTS_VALUE && __builtin_add_overflow(*t, by, t)) *t = AV_NOPTS_VALUE;
}

// The bad stamp step: the packet is put where its stream is, by its flow
// (its times dropped when the move does not fit: its stream's clock places
// it, where its last packet ended). One line names it, or the short run of
// packets it begins. Returns what is added to its times beyond the
// stream's correction (in its time base); *time becomes where it lies.
int64_t place_bad_stamp(InputStreamState *ist, AVPacket *pkt, int64_t raw, int64_t expected, bool quiet,
                        int64_t *time) {
  const AVRational tb = ist->stream->time_base;
  if (ist->bad_run_left > 0) {
    ist->bad_run_left--;
  } else {
    ist->bad_run_left = std::max(ist->judged_run, 1) - 1;
    if (!quiet && ist->judged_run > 1) {
      fprintf(stderr,
              "Stream #%d.%d: %d packets' times in a row read from %.3f s of the input where the stream is at "
              "%.3f s, and its next packets go on from there: bad time stamps, the packets are put there\n",
              ist->file_index, ist->index, ist->judged_run, (double)raw * av_q2d(tb), expected / 1e6);
    } else if (!quiet) {
      fprintf(stderr,
              "Stream #%d.%d: one packet's time reads %.3f s of the input where the stream is at %.3f s, and its "
              "next packets go on from there: a bad time stamp, the packet is put there\n",
              ist->file_index, ist->index, (double)raw * av_q2d(tb), expected / 1e6);
    }
  }
  int64_t ts = 0, placed = 0;
  if (__builtin_add_overflow(raw, ist->time_correction, &ts) ||
      __builtin_sub_overflow(av_rescale_q(expected, AV_TIME_BASE_Q, tb), ts, &placed)) {
    pkt->dts = pkt->pts = AV_NOPTS_VALUE;
    placed = 0;
  }
  *time = expected;
  return placed;
}

// The first time of a stream that lies past a jump of the input's other
// streams: taken out as theirs was; what lies between where the input
// starts and where the stream then starts is a late start, named.
void take_out_first_time(const TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt, int64_t raw,
                         int64_t expected, bool quiet, int64_t *time) {
  const AVRational tb = ist->stream->time_base;
  const int64_t moved = av_rescale_q(ist->judged_shift, AV_TIME_BASE_Q, tb);
  int64_t correction = 0;
  if (__builtin_sub_overflow(ist->time_correction, moved, &correction)) return;
  if (!quiet)
    fprintf(stderr,
            "Stream #%d.%d: its first time, %.3f s of the input, lies past a jump of its other streams' times by "
            "%.0f s: taken out alike\n",
            ist->file_index, ist->index, (double)raw * av_q2d(tb), ist->judged_shift / 1e6);
  ist->time_correction = correction;
  *time -= ist->judged_shift;
  if (!follows_flow(ist, pkt, *time, expected) && *time > expected && !ist->unmapped)
    name_hole(run, ist, expected, *time);
}

// The jump step: a jump of every stream, of a stream alone, or a broken
// time is taken out of the stream's times, so that it goes on from where it
// was (`expected`); one line names it. When the move does not fit the
// times are kept.
void take_out_jump(const TranscodeRun *run, InputStreamState *ist, Jump jump, int64_t raw, int64_t expected, bool quiet,
                   int64_t *time) {
  const AVRational tb = ist->stream->time_base;
  int64_t ts = 0, moved = 0, correction = 0;
  if (__builtin_add_overflow(raw, ist->time_correction, &ts) ||
      __builtin_sub_overflow(ts, av_rescale_q(expected, AV_TIME_BASE_Q, tb), &moved) ||
      __builtin_sub_overflow(ist->time_correction, moved, &correction))
    return;
  if (!quiet) {
    const char *what = "taken as a broken time, the stream goes on from its own flow";
    if (jump == Jump::closed || jump == Jump::alike)
      what = moved > 0 ? "so do its other streams' times: the gap is closed"
                       : "so do its other streams' times: they go on from where they were";
    else if (jump == Jump::alone)
      what = moved > 0 ? "its other streams have ended: the gap is closed"
                       : "its other streams have ended: it goes on from where it was";
    fprintf(stderr, "Stream #%d.%d: its time jumps by %.0f s at %.3f s of the input; %s\n", ist->file_index, ist->index,
            (double)moved * av_q2d(tb), (double)raw * av_q2d(tb), what);
  }
  // The trace of a moved offset: here the stream's own times move, by the
  // same amount.
  if (verbose > 2 && !ist->unmapped && jump != Jump::broken)
    fprintf(stderr, "timestamp discontinuity %" PRId64 ", new offset= %" PRId64 "\n", microseconds(moved, tb),
            run->inputs[ist->file_index].ts_offset + microseconds(correction, tb));
  if (jump == Jump::closed || jump == Jump::alike) {
    ist->jump_place = expected;
    ist->jump_sign = moved > 0 ? 1 : -1;
  }
  ist->time_correction = correction;
  *time = expected;
  // The clock goes on from here: no discontinuity either (a stream's clock
  // starts at its own start time, which is where the jump began).
  ist->next_timestamp = expected;
}

// The flow step, after the judgement: the packet's times are moved as
// judged, and the stream's flow goes on from where the packet (at `time`)
// ends.
void go_on_from(TranscodeRun *run, InputStreamState *ist, AVPacket *pkt, int64_t time, int64_t placed) {
  InputFileState &file = run->files[ist->file_index];
  ist->time_seen = 1;
  if (!file.has_first_time) {
    file.has_first_time = 1;
    file.first_time = time;
  }
  move_packet_times(pkt, ist->time_correction);
  move_packet_times(pkt, placed);
  const int64_t end = later(time, packet_length(ist, pkt));
  if (ist->unmapped) {
    // Nothing decodes it: its clock is where its packet ends.
    ist->next_timestamp = end;
  } else if (!has_other_streams(run, ist)) {
    follow_discontinuity(run, ist, pkt);
  }
  // A picture stamped only with when it is shown may lie pictures ahead of
  // its stream's flow: the flow goes on from those stamped with their
  // decoding time (until one comes, the stream's clock tells, as it does
  // after a packet whose length is not known).
  if (end == time)
    ist->packet_flow = AV_NOPTS_VALUE;
  else if (pkt->dts != AV_NOPTS_VALUE || is_sound(ist))
    ist->packet_flow = end;
}

// What the judgement of a stream's jump is, as the run takes it: with
// -copyts a jump of every stream stays in the times.
Jump judgement(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt, int64_t time, int64_t expected) {
  if (expected == AV_NOPTS_VALUE) return Jump::none;
  Jump jump = judged_jump(run, ist, pkt, time, expected);
  if (copy_ts && (jump == Jump::closed || jump == Jump::alike || jump == Jump::alone || jump == Jump::after_jump))
    return Jump::none;
  return jump;
}

}  // namespace

void note_first_time(TranscodeRun *run, const InputStreamState *ist, const AVPacket *pkt) {
  InputFileState &file = run->files[ist->file_index];
  int64_t raw = packet_time(pkt);
  if (file.has_first_time || raw == AV_NOPTS_VALUE || !is_media(ist)) return;
  file.has_first_time = 1;
  file.first_time = microseconds(raw, ist->stream->time_base);
}

void judge_packet_time(TranscodeRun *run, InputStreamState *ist, AVPacket *pkt) {
  const int64_t raw = packet_time(pkt);
  if (!is_media(ist) || raw == AV_NOPTS_VALUE) {
    if (!ist->unmapped) follow_discontinuity(run, ist, pkt);
    return;
  }
  int64_t time = mended_time(ist, raw);
  int64_t expected = expected_time(run, ist);
  const Jump jump = judgement(run, ist, pkt, time, expected);
  if (jump != Jump::bad_stamp) ist->bad_run_left = 0;
  // A stream that is not converted only tells where the input is: no line.
  const bool quiet = ist->unmapped || verbose < 0;
  // A gap closed across the point the file was seeked to keeps the part
  // before that point: the output starts with what follows the gap.
  const int64_t seek = run->inputs[ist->file_index].seek_time;
  InputFileState &file = run->files[ist->file_index];
  if ((jump == Jump::closed || jump == Jump::alike || jump == Jump::alone) && seek != AV_NOPTS_VALUE &&
      expected < seek && time > seek) {
    if (file.seek_keep == AV_NOPTS_VALUE) file.seek_keep = seek - expected;
    expected += std::min(file.seek_keep, time - expected);
  }
  int64_t placed = 0;
  switch (jump) {
    case Jump::none:
      break;
    case Jump::bad_stamp:
      placed = place_bad_stamp(ist, pkt, raw, expected, quiet, &time);
      break;
    case Jump::hole:
      if (!ist->unmapped) name_hole(run, ist, expected, time);
      break;
    case Jump::after_jump:
      take_out_first_time(run, ist, pkt, raw, expected, quiet, &time);
      break;
    case Jump::closed:
    case Jump::alike:
    case Jump::alone:
    case Jump::broken:
      take_out_jump(run, ist, jump, raw, expected, quiet, &time);
      break;
  }
  go_on_from(run, ist, pkt, time, placed);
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
// its stream is, and is judged there; so is a bad stamp. A hole or a late
// start waits for its time, while the input's other streams go on up to
// it, and so does a stream's first packet past a jump of the others, where
// it lands.
int64_t order_time(TranscodeRun *run, InputStreamState *ist, const AVPacket *pkt) {
  const int64_t raw = packet_time(pkt);
  if (raw == AV_NOPTS_VALUE) return INT64_MIN;
  const int64_t time = mended_time(ist, raw);
  if (!is_media(ist)) return time;
  const int64_t expected = expected_time(run, ist);
  if (expected == AV_NOPTS_VALUE || follows_stream(ist, pkt, time, expected, false)) return time;
  switch (judged_jump(run, ist, pkt, time, expected)) {
    case Jump::none:
    case Jump::hole:
      return time;
    case Jump::after_jump:
      return copy_ts ? time : time - ist->judged_shift;
    case Jump::closed:
    case Jump::alike:
    case Jump::alone:
      return copy_ts ? time : expected;
    case Jump::broken:
    case Jump::bad_stamp:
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
    if (!is_media(ist) || st->discard == AVDISCARD_ALL || stream_is_still_picture(st)) continue;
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
  while (!reader->end &&
         (!reader_holds_any(reader) || (stream_without_packet(run, file_index) && !reader_looked_far(reader)))) {
    int ret = reader_read_one(reader);
    if (ret == AVERROR(EAGAIN)) return ret;
    if (ret < 0 && !reader->end) return ret;
  }
  reader->bound_reached = stream_without_packet(run, file_index) && reader_looked_far(reader);
  int best = -1;
  int64_t best_time = 0;
  uint64_t best_seq = 0;
  for (int i = 0; i < reader_streams(reader); i++) {
    if (!reader_held(reader, i)) continue;
    const AVPacket *head = reader_head(reader, i);
    if (!head) {
      // Its data could not be read back: the input cannot go on.
      reader->end = AVERROR(EIO);
      return reader->end;
    }
    // A stream the run does not know (met only now) is passed on at once.
    const int64_t t = i < file.stream_count ? order_time(run, run->ist[file.first_stream + i], head) : INT64_MIN;
    const uint64_t seq = reader_head_order(reader, i);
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
