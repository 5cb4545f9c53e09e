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

// Judges the time of a packet before it is decoded; a packet of a stream
// that is not converted only moves that stream's clock, silently. A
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
