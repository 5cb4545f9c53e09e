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
// beyond that waits in a temporary file of the reader's own (only their
// times stay in memory), which no other process can open and which goes
// with the process however it ends.
//
// Invariants: every held packet belongs to a stream of the input (its
// stream index is below the context's stream count); the packets of one
// stream are held in the order the file stores them; `count` and `bytes`
// are the number and the bytes of the held packets in memory, `spilled`
// the number of those whose data is in the temporary file.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// A packet's time as the file gives it: its decoding time, else its
// presentation time (AV_NOPTS_VALUE when it has neither), in its stream's
// time base.
inline int64_t packet_time(const AVPacket *pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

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
// gap) costs disk, not memory: a gap or a stream stored behind leaves the
// program's memory as the same input without it, and 8 MB are a few
// seconds of any picture stream that a Video CD or DVD is made from.
constexpr size_t READER_MEMORY_PACKETS = 2048;
constexpr int64_t READER_MEMORY_BYTES = 8 << 20;

// The most the reader holds in all, whatever the span says: a look of two
// and a half minutes through 100 Mbit/s pictures is 2 GB on disk, and
// through 1-sample sound packets a million times (their times stay in
// memory, under 100 bytes each). Beyond either the look stops there.
constexpr size_t READER_MOST_PACKETS = 1 << 20;
constexpr int64_t READER_MOST_DISK_BYTES = 2LL << 30;

struct ReaderPacket {
  AVPacket *pkt;      // owned; in the temporary file (the times below) when null
  uint64_t seq;       // the order in which the file stores it
  int64_t offset;     // of its data in the temporary file
  uint64_t spill_no;  // its number among the packets written there
  int64_t dts, pts, duration, pos;
  int64_t time_us;  // packet_time in microseconds, AV_NOPTS_VALUE when none
  int size, side_size, flags, stream_index;
};

// A stream's held packets, first in first out: a ring that grows by
// doubling (and gives memory back once it holds a quarter), so that
// holding and taking a packet costs no allocation.
struct ReaderQueue {
  std::vector<ReaderPacket> ring;  // its size is 0 or a power of two
  size_t first = 0, held = 0;

  bool empty() const { return held == 0; }
  size_t size() const { return held; }
  ReaderPacket &operator[](size_t i) { return ring[(first + i) & (ring.size() - 1)]; }
  const ReaderPacket &operator[](size_t i) const { return ring[(first + i) & (ring.size() - 1)]; }
  ReaderPacket &front() { return (*this)[0]; }
  const ReaderPacket &front() const { return (*this)[0]; }
  ReaderPacket &back() { return (*this)[held - 1]; }
  void push_back(const ReaderPacket &p);
  void pop_front();
  void clear();
};

struct ReaderSpill;

struct InputReader {
  AVFormatContext *ctx;             // not owned
  std::vector<ReaderQueue> queues;  // held packets, per stream index
  size_t count = 0;                 // held in memory
  int64_t bytes = 0;                // held in memory
  size_t spilled = 0;               // held in the temporary file
  uint64_t next_seq = 0;
  ReaderSpill *spill = nullptr;  // owned; the temporary file, once needed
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
  // Whether a held packet's data could not be read back from the
  // temporary file: the input cannot be converted whole.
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
// Whether the reader holds as much as it may at all (READER_MOST_*, or
// its memory bound when the temporary file cannot be written): it reads no
// further until the read loop takes packets.
bool reader_full(const InputReader *reader);
// Whether the reader has looked its whole span ahead of where the read
// loop is (or holds as much as it may): a stream it holds no packet of is
// missing for now.
bool reader_looked_far(const InputReader *reader);
// Reads one packet from the demuxer and holds it; *index (when given)
// becomes its stream, or -1 when nothing was held (a packet of no known
// stream). Returns 0; AVERROR(EAGAIN) when the demuxer has none for now;
// or, once the input has no more, the end (also kept in `end`). A read
// that gave up for a stop request is no end of the input: its error is
// returned and `end` stays 0.
int reader_read_one(InputReader *reader, int *index = nullptr);
// The first held packet of stream index (nullptr when none is held); one
// whose data waits in the temporary file is brought back into memory
// (reader_head_back; nullptr when that fails, which is reported).
const AVPacket *reader_head_back(InputReader *reader, int index);
inline const AVPacket *reader_head(InputReader *reader, int index) {
  if (index < 0 || (size_t)index >= reader->queues.size() || reader->queues[index].empty()) return nullptr;
  const AVPacket *head = reader->queues[index].front().pkt;
  return head ? head : reader_head_back(reader, index);
}
// Moves the first held packet of stream index into pkt; false when none
// (or when its data could not be read back, which is reported).
bool reader_take(InputReader *reader, int index, AVPacket *pkt);
// The number of packets of stream index held.
inline size_t reader_held(const InputReader *reader, int index) {
  return index >= 0 && (size_t)index < reader->queues.size() ? reader->queues[index].size() : 0;
}

// A copy of the last held packet of stream index, its data read back
// from the temporary file when it waits there; false when none is held or
// it could not be read.
bool reader_copy_back(InputReader *reader, int index, AVPacket *out);

// The held packet as the scans see it: its stream and times, without its
// data (which may be in the temporary file).
void reader_packet_times(const ReaderPacket &held, AVPacket *out);

// Visits the held packets of every stream but `skip` (-1: none) in the
// order the file stores them, reading on while the visitor wants more and
// the reader may look further: visit(pkt) returns true to stop. The packet
// visited carries its stream and times, not its data. Returns 1 when the
// visitor stopped, 0 when the input has no more packets, AVERROR(EAGAIN)
// when the demuxer has none for now, and -1 when the reader looked its
// whole span ahead.
template <typename Visit>
int reader_scan(InputReader *reader, int skip, Visit visit) {
  std::vector<size_t> at(reader->queues.size(), 0);
  AVPacket *seen = av_packet_alloc();
  if (!seen) return -1;
  int result = -1;
  for (;;) {
    // The held packet that the file stores first among those not visited.
    int best = -1;
    for (int i = 0; i < (int)reader->queues.size(); i++) {
      if (i == skip || at[i] >= reader->queues[i].size()) continue;
      if (best < 0 || reader->queues[i][at[i]].seq < reader->queues[best][at[best]].seq) best = i;
    }
    if (best >= 0) {
      reader_packet_times(reader->queues[best][at[best]++], seen);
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
    if (reader_looked_far(reader)) break;
    int ret = reader_read_one(reader);
    if (ret == AVERROR(EAGAIN)) {
      result = ret;
      break;
    }
    if (ret < 0 && !reader->end) break;
    at.resize(reader->queues.size(), 0);
  }
  av_packet_free(&seen);
  return result;
}
