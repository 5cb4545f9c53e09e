// The look through an input file for the streams its reader has not
// learnt: a second context reads the file forward and lets go of what it
// reads; a decoder per stream asked for tells when that stream is learnt.
#include "transcoder/look_through.h"

#include "transcoder/interrupt.h"
#include "transcoder/reader.h"
#include "transcoder/time_rule.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/time.h>
}

namespace {

// A stream being looked for: what is found, and the decoder that learns it.
struct Sought {
  LookStream *found;
  AVCodecContext *dec = nullptr;  // owned; opened at the stream's first packet
  AVFrame *frame = nullptr;       // owned
  bool no_decoder = false;        // none could be opened: it stays unlearnt
};

void sought_free(Sought *s) {
  avcodec_free_context(&s->dec);
  av_frame_free(&s->frame);
}

// Opens a decoder for the stream as the look's demuxer states it at its
// first packet; false when there is none.
bool sought_open(Sought *s, const AVStream *st) {
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return false;
  s->dec = avcodec_alloc_context3(codec);
  s->frame = av_frame_alloc();
  if (!s->dec || !s->frame || avcodec_parameters_to_context(s->dec, st->codecpar) < 0) return false;
  // One thread: a frame comes out for the packet that completes it.
  s->dec->thread_count = 1;
  s->dec->pkt_timebase = st->time_base;
  return avcodec_open2(s->dec, codec, nullptr) >= 0;
}

// Hands one packet (nullptr: the end) to the stream's decoder; the stream
// is learnt once a frame comes, with the parameters its decoder states.
void sought_feed(Sought *s, const AVPacket *pkt) {
  if (!s->dec || s->found->learnt) return;
  avcodec_send_packet(s->dec, pkt);
  if (avcodec_receive_frame(s->dec, s->frame) < 0) return;
  LookStream *f = s->found;
  f->par = avcodec_parameters_alloc();
  if (f->par && avcodec_parameters_from_context(f->par, s->dec) >= 0) {
    f->learnt = true;
  } else {
    avcodec_parameters_free(&f->par);
    s->no_decoder = true;
  }
}

// The stream sought that a packet of stream `index` belongs to, nullptr
// for one not asked for. A stream the look's context made beyond those the
// input knows is claimed by the first kind asked for that it is of.
Sought *sought_of(std::vector<Sought> &sought, const LookRequest &request, const AVFormatContext *look, int index) {
  for (Sought &s : sought)
    if (s.found->index == index) return &s;
  const AVMediaType kind = look->streams[index]->codecpar->codec_type;
  for (Sought &s : sought) {
    if (index < request.known || s.found->index >= 0 || s.found->kind != kind) continue;
    s.found->index = index;
    return &s;
  }
  // Nothing asks for it: the demuxer need not read it.
  look->streams[index]->discard = AVDISCARD_ALL;
  return nullptr;
}

// Notes a packet of a stream sought: its first time, and its data to the
// stream's decoder.
void sought_packet(Sought *s, const AVStream *st, const AVPacket *pkt) {
  LookStream *f = s->found;
  if (f->first_time == AV_NOPTS_VALUE && packet_time(pkt) != AV_NOPTS_VALUE) {
    f->first_time = microseconds(packet_time(pkt), st->time_base);
    f->time_base = st->time_base;
    f->pts_wrap_bits = st->pts_wrap_bits;
  }
  if (!s->dec && !s->no_decoder) s->no_decoder = !sought_open(s, st);
  sought_feed(s, pkt);
  f->avg_frame_rate = st->avg_frame_rate;
  f->r_frame_rate = st->r_frame_rate;
}

bool all_done(const std::vector<Sought> &sought) {
  for (const Sought &s : sought)
    if (!s.found->learnt && !s.no_decoder) return false;
  return true;
}

}  // namespace

LookEnd look_through(AVFormatContext *look, const LookRequest &request, std::vector<LookStream> *found) {
  found->clear();
  for (int index : request.indices) {
    found->push_back({});
    found->back().index = index;
    if (index >= 0 && (unsigned)index < look->nb_streams)
      found->back().kind = look->streams[index]->codecpar->codec_type;
  }
  for (AVMediaType kind : request.kinds) {
    found->push_back({});
    found->back().kind = kind;
  }
  std::vector<Sought> sought;
  for (LookStream &f : *found) sought.push_back({&f});
  // The streams the input knows and that are not asked for are not read.
  for (unsigned i = 0; i < look->nb_streams && (int)i < request.known; i++) {
    bool asked = false;
    for (int index : request.indices) asked |= index == (int)i;
    if (!asked) look->streams[i]->discard = AVDISCARD_ALL;
  }
  // What the libraries say of what the look reads (damaged data, packets
  // that do not decode) they say again when the transcode reads it: the
  // look itself is quiet, or a damaged stream looked for through a whole
  // file would print a line for every packet.
  const int log_level = av_log_get_level();
  av_log_set_level(AV_LOG_FATAL);
  AVPacket *pkt = av_packet_alloc();
  LookEnd end = LookEnd::ended;
  while (pkt) {
    if (all_done(sought)) {
      end = LookEnd::learnt;
      break;
    }
    if (interrupt_requested()) {
      end = LookEnd::stopped;
      break;
    }
    const int ret = av_read_frame(look, pkt);
    if (ret == AVERROR(EAGAIN)) {
      av_usleep(READ_RETRY_US);
      continue;
    }
    if (ret < 0) {
      end = interrupt_requested() ? LookEnd::stopped : LookEnd::ended;
      break;
    }
    if (pkt->stream_index >= 0 && (unsigned)pkt->stream_index < look->nb_streams) {
      if (Sought *s = sought_of(sought, request, look, pkt->stream_index)) {
        mend_made_up_decoding_time(look->streams[pkt->stream_index], pkt);
        sought_packet(s, look->streams[pkt->stream_index], pkt);
      }
    }
    av_packet_unref(pkt);
  }
  // A decoder that holds frames back gives them at its end.
  if (end == LookEnd::ended)
    for (Sought &s : sought) sought_feed(&s, nullptr);
  av_packet_free(&pkt);
  for (Sought &s : sought) sought_free(&s);
  av_log_set_level(log_level);
  return end;
}

void look_streams_free(std::vector<LookStream> *found) {
  for (LookStream &f : *found) avcodec_parameters_free(&f.par);
  found->clear();
}
