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
  LookStream *found = nullptr;
  StreamLearner learner;
  bool opened = false;      // its decoder was opened at its first packet
  bool no_decoder = false;  // none could be opened: it stays unlearnt
};

// Hands one packet (nullptr: the end) to the stream's decoder; the stream
// is learnt once a frame comes, with the parameters its decoder states.
void sought_feed(Sought *s, const AVPacket *pkt) {
  if (!s->learner.dec || s->found->learnt || !learner_feed(&s->learner, pkt)) return;
  LookStream *f = s->found;
  f->par = avcodec_parameters_alloc();
  if (f->par && avcodec_parameters_from_context(f->par, s->learner.dec) >= 0) {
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
  if (!s->opened && !s->no_decoder) {
    s->opened = learner_open(&s->learner, st);
    s->no_decoder = !s->opened;
  }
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

bool learner_open(StreamLearner *learner, const AVStream *st) {
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return false;
  learner->dec = avcodec_alloc_context3(codec);
  learner->frame = av_frame_alloc();
  bool opened = learner->dec && learner->frame && avcodec_parameters_to_context(learner->dec, st->codecpar) >= 0;
  if (opened) {
    // One thread: a frame comes out for the packet that completes it.
    learner->dec->thread_count = 1;
    learner->dec->pkt_timebase = st->time_base;
    opened = avcodec_open2(learner->dec, codec, nullptr) >= 0;
  }
  if (!opened) learner_free(learner);
  return opened;
}

bool learner_feed(StreamLearner *learner, const AVPacket *pkt) {
  if (!learner->dec) return false;
  avcodec_send_packet(learner->dec, pkt);
  return avcodec_receive_frame(learner->dec, learner->frame) >= 0;
}

void learner_free(StreamLearner *learner) {
  avcodec_free_context(&learner->dec);
  av_frame_free(&learner->frame);
}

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
  for (LookStream &f : *found) {
    sought.emplace_back();
    sought.back().found = &f;
  }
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
  for (Sought &s : sought) learner_free(&s.learner);
  av_log_set_level(log_level);
  return end;
}

void look_streams_free(std::vector<LookStream> *found) {
  for (LookStream &f : *found) avcodec_parameters_free(&f.par);
  found->clear();
}
