// What a jump in the time of an input's sound or pictures is: a hole in
// one stream (or its late start), filled by the writers; a jump of every
// stream of the input together, closed; or a broken time, taken out. The
// read loop asks it about each packet, the writers how much one hole may
// cost.
#pragma once

#include <cstdint>

#include "transcoder/transcode.h"

// Notes the time of a packet of an unused stream: the first one still
// tells where the input's sound and pictures start.
void note_first_time(TranscodeRun *run, const InputStreamState *ist, const AVPacket *pkt);

// Judges the time of a packet before it is decoded, in steps; a packet of
// a stream that is not converted only moves that stream's clock, silently.
// Flow: a time where the stream's last packet ends, to the stamps'
// precision and stray, is taken. Bad stamp: a time that leaves the flow,
// by any distance, while the stream's next packets (within a few seconds
// of its time) come back to it, is put back in the flow, with one line
// for the packet or its run. A departure within the discontinuity
// threshold is otherwise taken as its time says. Hole and jump: a
// jump beyond the discontinuity threshold that lands near where the
// input's other streams are is a late start or a hole: kept, one line
// names it. One that lands up to the bound of a hole ahead of them all is
// (or one back) is told apart by the packets of the other streams read
// ahead, the first past where the stream jumped: when they jump alike
// every stream's times are moved over the jump, one line per stream; when
// they go on it is a hole (or, back, a broken time). Other streams that
// have ended leave the stream alone: its times are moved over a jump up to
// the bound. Any other is a broken time: the stream goes on from its own
// flow (the packet's times are moved), one warning line per jump. An input
// with one stream has its offset moved over a jump beyond the threshold,
// and takes one beyond the bound as a broken time.
void judge_packet_time(TranscodeRun *run, InputStreamState *ist, AVPacket *pkt);

// The longest jump of the times of an input with one stream (microseconds)
// that is a hole rather than a broken time: a minute, or the discontinuity
// threshold when it is set higher.
int64_t broken_time_bound();

// The most the writers add for one hole of the stream (silence or repeated
// pictures), in microseconds: the bound of a hole, or the longest hole the
// read loop found in the stream next to the input's other streams.
int64_t hole_fill_bound(const InputStreamState *ist);

// Where the stream goes on in the read loop's order of time: *time becomes
// the place of its next packet that the input's reader holds, as
// next_input_packet puts it (INT64_MIN for one without a time). False when
// none is held.
bool held_order_time(TranscodeRun *run, InputStreamState *ist, int64_t *time);

// The order of time in which the read loop takes an input's packets from
// its reader: a stream's packets never wait behind another's later ones,
// however far behind the file stores them, as long as the reader's bound
// holds them. The next packet: its stream index and where it goes in time
// (microseconds of the input's times, INT64_MIN for a packet without a
// time). The reader reads on until every stream of sound or pictures of the
// input holds a packet, or its bound is reached, or the input has no more.
// Returns 0, AVERROR(EAGAIN), a read's failure (a stop request), or the
// input's end once nothing is held.
int next_input_packet(TranscodeRun *run, int file_index, int *index, int64_t *time);
// Takes that packet into pkt, and where it goes in time into *time;
// returns as next_input_packet.
int read_in_time_order(TranscodeRun *run, int file_index, AVPacket *pkt, int64_t *time);

// How long a read waits before asking a demuxer that has no packet for now
// (AVERROR(EAGAIN): a pipe whose writer is slow) again, in microseconds.
constexpr unsigned READ_RETRY_US = 10000;
