// What the transcoder needs to know of an output format, told from the
// format's own properties (its MIME type, its default codecs, its codec
// tables) rather than from its name, so that a muxer of another name with
// the same nature is treated alike.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

// An MPEG program stream or one of its disc forms (Video CD, SVCD, DVD):
// the MPEG video formats that carry sound too.
bool is_program_stream(const AVOutputFormat *fmt);

// A raw DV stream: DV frames one after the other, each with its own sound.
bool is_dv_stream(const AVOutputFormat *fmt);

// Whether the format times its packets with 33 bits of a 90 kHz clock (the
// program and transport streams), which wraps after 2^33 / 90000 s
// (95443.7 s, 26.5 hours): a later time reads back as one near 0, and
// readers take the file for a short or broken one.
bool clock_wraps_at_33_bits(const AVOutputFormat *fmt);
