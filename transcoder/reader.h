// The reader of an input: the one place that takes the input's packets
// from the demuxer. It holds the packets read ahead of the one the read
// loop takes next, per stream, so that the read loop can take them in the
// order of their times (time_rule.h decides that order), the time rule can
// look ahead, and the input's opening can read on to a stream that starts
// late: the input is opened once and read once, and a pipe is read as a
// file is.
//
// Looking is not holding: how far the reader reads ahead is a span of the
// input's time (READER_LOOK_SPAN_US), whatever the bit rate or the packet
// rate. What it reads on the way is never dropped: the first packets it
// holds stay in memory, within READER_MEMORY_*; the data of those read
// beyond that goes to the reader's store (reader_store.h: a temporary file
// without a name, the input itself read again where it can seek, memory
// within a cap), and only their records stay in memory, one for a run of
// packets that follow one another by fixed steps. When no place can hold
// a packet the input is lost: the run fails, it never goes on without it.
//
// Invariants: every held packet belongs to a stream of the input (its
// stream index is below the context's stream count); the packets of one
// stream are held in the order the file stores them; `count` and `bytes`
// are the number and the bytes of the held packets in memory, `spilled`
// the number of those whose data is in the store, `runs` the number of
// records of them all.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "transcoder/reader_store.h"

// A packet's time as the file gives it: its decoding time, else its
// presentation time (AV_NOPTS_VALUE when it has neither), in its stream's
// time base.
inline int64_t packet_time(const AVPacket *pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

// How many pictures a decoder may show out of their decoding order (H.264
// holds at most 16).
constexpr int REORDERED_MOST_PICTURES = 16;

// A picture's decoding time more than that many pictures before the time
// it is shown is none of the file's: the demuxer makes one up for the first
// picture of a stream stamped only with when it is shown (as the input's
// start, or where it was seeked to), so that pictures starting late in a
// Matroska would seem to start at 0. Such a packet is decoded just before
// it is shown. Every reader of the input's packets mends them alike, so
// that a packet read again is the one read first.
inline void mend_made_up_decoding_time(const AVStream *st, AVPacket *pkt) {
  if (st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE &&
      pkt->duration > 0 && pkt->pts > pkt->dts && pkt->pts - pkt->dts > REORDERED_MOST_PICTURES * pkt->duration)
    pkt->dts = pkt->pts - pkt->duration;
}

// Whether a stream is one still picture stored once (the attached picture
// of a sound or video file: its cover art) rather than a flow of pictures:
// it has no rate and no times that say where the input is, and it gives
// the input's picture settings nothing when pictures come beside it.
inline bool stream_is_still_picture(const AVStream *st) { return st->disposition & AV_DISPOSITION_ATTACHED_PIC; }

// A time of a stream's time base in microseconds, as av_rescale_q gives it
// (rounded to the nearest, halves away from zero): asked several times for
// every packet, so in plain integers where the product fits.
inline int64_t microseconds(int64_t v, AVRational tb) {
  int64_t product;
  if (v != INT64_MIN && tb.num > 0 && tb.den > 0 &&
      !__builtin_mul_overflow(v < 0 ? -v : v, (int64_t)AV_TIME_BASE * tb.num, &product) &&
      product <= INT64_MAX - tb.den / 2) {
    const int64_t us = (product + tb.den / 2) / tb.den;
    return v < 0 ? -us : us;
  }
  return av_rescale_q(v, tb, AV_TIME_BASE_Q);
}

// How far the reader looks ahead for a stream that holds no packet, in the
// input's time: a stream that starts late (a recording whose sound comes
// up after a while) or one that the file stores behind the others (a
// recorder that writes its streams one after the other) is found if it
// lies within two and a half minutes, so that a stream stored two minutes
// behind is found with room to spare. A stream with no packet within it is
// missing for now: a gap, a late start beyond it, or an end.
constexpr int64_t READER_LOOK_SPAN_US = 150 * 1000000LL;

// What the reader keeps in memory: the packets the read loop takes next.
// Reading ahead beyond this (a stream stored far behind, a look through a
// gap) goes to the reader's store (reader_store.h): a gap or a stream
// stored behind leaves the program's memory as the same input without it,
// and 8 MB are a few seconds of any picture stream that a Video CD or DVD
// is made from.
constexpr size_t READER_MEMORY_PACKETS = 2048;
constexpr int64_t READER_MEMORY_BYTES = 8 << 20;

// The most memory the records of the held packets take (their times and
// their places in the store): packets of a stream that follow one another
// by fixed steps (sound of a fixed packet size, pictures at a fixed rate)
// share one record, so a look of two and a half minutes through sound of
// any packet rate beside 25 pictures a second takes a few thousand; a
// record a packet (packets of varying sizes) is about 400,000 packets, 6
// minutes of 48 kHz sound in 1024-sample packets. Beyond it the look
// stops there.
constexpr int64_t READER_RECORD_BYTES = 32 << 20;

// Held packets of one stream that follow one another: one packet, or
// `count` packets in the store whose records follow from the first's by
// fixed steps (times by the duration, the file's order by seq_step, the
// place in the store by slot_step).
struct ReaderRun {
  AVPacket *pkt;   // owned: the one packet, in memory; nullptr: in the store
  StoreSlot slot;  // of the first, in the store
  int64_t slot_step;
  uint64_t seq, seq_step;      // the order in which the file stores it
  int64_t dts, pts, duration;  // of the first
  int64_t shift;               // what the look adds to its times (microseconds)
  uint32_t count;
  int size, flags;
};

// A stream's held packets, first in first out.
struct ReaderQueue {
  std::deque<ReaderRun> runs;
  size_t held = 0;  // packets in all
};

// A place among a stream's held packets: its run, and which of the run.
struct ReaderCursor {
  size_t run = 0;
  uint32_t k = 0;
};

struct InputReader {
  AVFormatContext *ctx;             // not owned
  std::vector<ReaderQueue> queues;  // held packets, per stream index
  size_t count = 0;                 // held in memory
  int64_t bytes = 0;                // held in memory
  size_t spilled = 0;               // held in the store
  size_t runs = 0;                  // records of held packets
  uint64_t next_seq = 0;
  ReaderStore *store = nullptr;  // owned; once needed
  // The latest time of a packet read and the time of the packet handed on
  // last (microseconds, AV_NOPTS_VALUE before the first): how far the
  // reader has looked ahead of where the read loop is.
  int64_t latest_time = AV_NOPTS_VALUE;
  int64_t taken_time = AV_NOPTS_VALUE;
  int64_t first_time = AV_NOPTS_VALUE;  // of the first packet read
  // Per stream: the time of its last packet read, and what is added to its
  // times for the look so that a jump of more than the span (a broken or
  // wrapped clock, every stream jumping, a bad stamp) is no time looked
  // through.
  std::vector<int64_t> look_last, look_shift;
  int64_t bytes_read = 0;         // of every packet read
  std::vector<AVPacket *> spare;  // owned, blank: packets to read into
  // The demuxer's last answer once it has no more packets (AVERROR_EOF at
  // the end of the input, or a read error); 0 while it reads.
  int end = 0;
  // Whether the packet handed on last was chosen with a stream holding
  // none after the reader had looked its whole span ahead: such a stream is
  // missing for now.
  bool bound_reached = false;
  // The size of the last packet the store refused for its caps (it stays
  // in memory; -1 when none was): the reader reads no further while its
  // memory holds its bound and the store would refuse such a packet.
  int refused_size = -1;
  // Whether a packet read could not be held (no place of the store could
  // keep it) or its data could not be got back from the store: the input
  // cannot be converted whole, and the reader hands nothing more on.
  bool lost = false;
};

// A reader of the open input ctx; nullptr when memory ran out.
InputReader *reader_new(AVFormatContext *ctx);
// Frees the reader, its held packets and its temporary file; clears the
// caller's pointer.
void reader_free(InputReader **reader);
// Drops every held packet (after a seek, say) and forgets the end and the
// times.
void reader_clear(InputReader *reader);
// Whether the reader holds as much as it may at all (the records' memory
// at READER_RECORD_BYTES, or every place of its store at its cap): a scan
// reads no further until the read loop takes packets, and a read asked for
// all the same (a stream holds no packet within the span) makes the input
// lost, rather than a stream taken for missing. A store that failed is not
// full: the next packet that cannot be held makes the input lost.
bool reader_full(const InputReader *reader);
// Whether the reader has looked its whole span ahead of where the read
// loop is: a stream it holds no packet of is missing for now.
bool reader_looked_far(const InputReader *reader);
// Reads one packet from the demuxer and holds it; *index (when given)
// becomes its stream, or -1 when nothing was held (a packet of no known
// stream). Returns 0; AVERROR(EAGAIN) when the demuxer has none for now;
// or, once the input has no more, the end (also kept in `end`). A read
// that gave up for a stop request is no end of the input: its error is
// returned and `end` stays 0. A packet that no place can hold, or a read
// while the reader is full, makes the input lost (reported, naming the
// temporary folder): its error is returned and kept in `end`.
int reader_read_one(InputReader *reader, int *index = nullptr);
// The first held packet of stream index (nullptr when none is held, or
// when the input is lost); one whose data waits in the store is brought
// back into memory (nullptr when that fails, which is reported and makes
// the input lost).
const AVPacket *reader_head(InputReader *reader, int index);
// Moves the first held packet of stream index into pkt; false when none
// (or when its data could not be got back, which is reported).
bool reader_take(InputReader *reader, int index, AVPacket *pkt);
// The number of packets of stream index held.
inline size_t reader_held(const InputReader *reader, int index) {
  return index >= 0 && (size_t)index < reader->queues.size() ? reader->queues[index].held : 0;
}
// The number of stream indexes the reader has met (each may hold packets).
inline int reader_streams(const InputReader *reader) { return (int)reader->queues.size(); }
// Whether the reader holds any packet, in memory or in its store.
inline bool reader_holds_any(const InputReader *reader) { return reader->count + reader->spilled > 0; }
// The place in the file's order of the first held packet of stream index
// (held: reader_held is not 0).
inline uint64_t reader_head_order(const InputReader *reader, int index) {
  return reader->queues[index].runs.front().seq;
}

// The last held packet of stream index when its data is in memory (the
// packet just read, most often), else nullptr.
const AVPacket *reader_last_in_memory(const InputReader *reader, int index);
// A copy of the last held packet of stream index, its data got back from
// the store when it waits there; false when none is held or it could not
// be got back.
bool reader_copy_back(InputReader *reader, int index, AVPacket *out);

// The times of the i-th held packet of stream index (i below
// reader_held), as the scans see it: its stream and times, size and
// flags, without its data (which may be in the store); its position in
// the input when known, else -1.
void reader_held_times(const InputReader *reader, int index, size_t i, AVPacket *out);

// What the reader holds now: packets in memory and their bytes, packets in
// its store, and the bytes its store holds on disk and in memory, and its
// records' memory.
int64_t reader_disk_held(const InputReader *reader);
int64_t reader_memory_held(const InputReader *reader);

// The scans' walk over a stream's held packets (reader_scan).
void reader_cursor_times(const InputReader *reader, int index, const ReaderCursor &at, AVPacket *out);
inline bool reader_cursor_valid(const InputReader *reader, int index, const ReaderCursor &at) {
  return at.run < reader->queues[index].runs.size();
}
inline uint64_t reader_cursor_seq(const InputReader *reader, int index, const ReaderCursor &at) {
  const ReaderRun &run = reader->queues[index].runs[at.run];
  return run.seq + at.k * run.seq_step;
}
inline void reader_cursor_next(const InputReader *reader, int index, ReaderCursor *at) {
  if (++at->k >= reader->queues[index].runs[at->run].count) {
    at->run++;
    at->k = 0;
  }
}

// Visits the held packets of every stream but `skip` (-1: none) in the
// order the file stores them, reading on while the visitor wants more and
// the reader may look further: visit(pkt) returns true to stop. The packet
// visited carries its stream and times, not its data. Returns 1 when the
// visitor stopped, 0 when the input has no more packets, AVERROR(EAGAIN)
// when the demuxer has none for now, and -1 when the reader looked its
// whole span ahead or holds as much as it may.
template <typename Visit>
int reader_scan(InputReader *reader, int skip, Visit visit) {
  std::vector<ReaderCursor> at(reader->queues.size());
  AVPacket *seen = av_packet_alloc();
  if (!seen) return -1;
  int result = -1;
  for (;;) {
    // The held packet that the file stores first among those not visited.
    int best = -1;
    uint64_t best_seq = 0;
    for (int i = 0; i < (int)reader->queues.size(); i++) {
      if (i == skip || !reader_cursor_valid(reader, i, at[i])) continue;
      const uint64_t seq = reader_cursor_seq(reader, i, at[i]);
      if (best < 0 || seq < best_seq) {
        best = i;
        best_seq = seq;
      }
    }
    if (best >= 0) {
      reader_cursor_times(reader, best, at[best], seen);
      reader_cursor_next(reader, best, &at[best]);
      if (visit(seen)) {
        result = 1;
        break;
      }
      continue;
    }
    if (reader->end) {
      result = 0;
      break;
    }
    if (reader_looked_far(reader) || reader_full(reader)) break;
    int ret = reader_read_one(reader);
    if (ret == AVERROR(EAGAIN)) {
      result = ret;
      break;
    }
    if (ret < 0 && !reader->end) break;
    at.resize(reader->queues.size());
  }
  av_packet_free(&seen);
  return result;
}
