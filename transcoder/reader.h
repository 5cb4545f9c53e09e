// The reader of an input: the one place that takes the input's packets
// from the demuxer. It holds the packets read ahead of the one the read
// loop takes next, per stream, within one bound, so that the read loop can
// take them in the order of their times (time_rule.h decides that order),
// the time rule can look ahead, and the input's opening can read on to a
// stream that starts late: the input is opened once and read once, and a
// pipe is read as a file is.
//
// Invariants: every held packet belongs to a stream of the input (its
// stream index is below the context's stream count); the packets of one
// stream are held in the order the file stores them; `count` and `bytes`
// are the number and the bytes of all held packets.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

// How much an input's reader holds at most: a few thousand packets and
// 32 MB. A file may store one stream's packets well behind the others' (a
// recorder that writes its streams one after the other, or sound
// interleaved seconds after its pictures): 8192 packets are two minutes of
// the sound of any common codec (MP3 at 48 kHz makes 42 packets a second)
// next to the pictures; 32 MB are half a minute of 8 Mbit/s pictures. A
// stream with no packet within the bound is missing for now: a gap, or a
// stream that starts late.
constexpr size_t READER_MOST_PACKETS = 8192;
constexpr int64_t READER_MOST_BYTES = 32 << 20;

// A packet's time in its stream's time base: its decoding time, else its
// presentation time (AV_NOPTS_VALUE when it has neither). Packets are read
// and ordered by it: the decoding times follow the file's order.
inline int64_t packet_time(const AVPacket *pkt) { return pkt->dts != AV_NOPTS_VALUE ? pkt->dts : pkt->pts; }

struct ReaderPacket {
  AVPacket *pkt;  // owned
  uint64_t seq;   // the order in which the file stores it
};

struct InputReader {
  AVFormatContext *ctx;                          // not owned
  std::vector<std::deque<ReaderPacket>> queues;  // held packets, per stream index
  size_t count = 0;
  int64_t bytes = 0;
  uint64_t next_seq = 0;
  // The demuxer's last answer once it has no more packets (AVERROR_EOF at
  // the end of the input, or a read error); 0 while it reads.
  int end = 0;
  // Whether the packet handed on last was chosen with a stream holding
  // none because the bound was reached: such a stream is missing for now.
  bool bound_reached = false;
};

// A reader of the open input ctx; nullptr when memory ran out.
InputReader *reader_new(AVFormatContext *ctx);
// Frees the reader and its held packets; clears the caller's pointer.
void reader_free(InputReader **reader);
// Drops every held packet (after a seek, say) and forgets the end.
void reader_clear(InputReader *reader);
// Whether the reader holds as much as its bound allows.
bool reader_full(const InputReader *reader);
// Reads one packet from the demuxer and holds it; *index (when given)
// becomes its stream, or -1 when nothing was held (a packet of no known
// stream). Returns 0; AVERROR(EAGAIN) when the demuxer has none for now;
// or, once the input has no more, the end (also kept in `end`). A read
// that gave up for a stop request is no end of the input: its error is
// returned and `end` stays 0.
int reader_read_one(InputReader *reader, int *index = nullptr);
// The first held packet of stream index (nullptr when none is held).
const AVPacket *reader_head(const InputReader *reader, int index);
// Moves the first held packet of stream index into pkt; false when none.
bool reader_take(InputReader *reader, int index, AVPacket *pkt);

// Visits the held packets of every stream but `skip` (-1: none) in the
// order the file stores them, reading on while the visitor wants more and
// the bound allows: visit(pkt) returns true to stop. Returns 1 when the
// visitor stopped, 0 when the input has no more packets, AVERROR(EAGAIN)
// when the demuxer has none for now, and -1 when the bound was reached.
template <typename Visit>
int reader_scan(InputReader *reader, int skip, Visit visit) {
  std::vector<size_t> at(reader->queues.size(), 0);
  for (;;) {
    // The held packet that the file stores first among those not visited.
    int best = -1;
    for (int i = 0; i < (int)reader->queues.size(); i++) {
      if (i == skip || at[i] >= reader->queues[i].size()) continue;
      if (best < 0 || reader->queues[i][at[i]].seq < reader->queues[best][at[best]].seq) best = i;
    }
    if (best >= 0) {
      if (visit(reader->queues[best][at[best]++].pkt)) return 1;
      continue;
    }
    if (reader->end) return 0;
    if (reader_full(reader)) return -1;
    int ret = reader_read_one(reader);
    if (ret == AVERROR(EAGAIN)) return ret;
    if (ret < 0 && !reader->end) return -1;
    at.resize(reader->queues.size(), 0);
  }
}
