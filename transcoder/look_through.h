// A look through an input file for the streams its reader has not learnt
// within its span: a stream whose first packets lie further in (sound that
// begins minutes in, pictures that come after minutes of sound), or one
// that a file without a header promises but has not shown yet. A file can
// be read again from another position, so finding where such a stream
// starts and what it is needs no holding: a second context on the same
// file reads forward and lets go of every packet it reads, until each
// stream asked for has given its first frame, the file ends, or a stop is
// requested. What it learnt is handed back; the input's own context and
// reader are not touched.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// A decoder opened to learn a stream's parameters from its first packets:
// they are learnt once it gives its first frame, and its context then
// states them.
struct StreamLearner {
  AVCodecContext *dec = nullptr;  // owned
  AVFrame *frame = nullptr;       // owned
};
// Opens the decoder for the stream as its demuxer states it; false (and
// nothing held) when the library has none for it or it cannot be opened.
bool learner_open(StreamLearner *learner, const AVStream *st);
// Hands one packet (nullptr: the end) to the decoder, which takes its own
// reference; true once a frame came out.
bool learner_feed(StreamLearner *learner, const AVPacket *pkt);
void learner_free(StreamLearner *learner);

// A stream the look was asked for, and what it found of it.
struct LookStream {
  int index = -1;  // in the look's context (-1: not met)
  AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
  bool learnt = false;               // its decoder gave a frame: par holds what it states
  AVCodecParameters *par = nullptr;  // owned; the parameters, once learnt
  AVRational time_base{0, 1};        // of its packets' times
  int pts_wrap_bits = 0;
  AVRational avg_frame_rate{0, 1}, r_frame_rate{0, 1};  // as the look's demuxer states them
  int64_t first_time = AV_NOPTS_VALUE;                  // of its first packet, microseconds
};

// What the look is asked for: the streams of these indices (those the
// input's context knows that lack their parameters), and for each kind in
// `kinds`, the first stream of that kind the look's context makes beyond
// the `known` streams the input's context has (a stream a file without a
// header had promised).
struct LookRequest {
  std::vector<int> indices;
  std::vector<AVMediaType> kinds;
  int known = 0;
};

enum class LookEnd {
  learnt,   // every stream asked for gave its first frame
  ended,    // the file ended (or could not be read further) first
  stopped,  // a stop was requested
};

// Reads `look`, a context opened on the input's file as the input was
// (same options), from where it stands, letting go of every packet, until
// each stream of `request` has given its first frame, the file ends, or a
// stop is requested. *found gets one entry per stream asked for (the
// indices first, then the kinds, in order): free them with
// look_streams_free. Nothing but the look's own context is read.
LookEnd look_through(AVFormatContext *look, const LookRequest &request, std::vector<LookStream> *found);
void look_streams_free(std::vector<LookStream> *found);
