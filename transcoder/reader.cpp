// The reader of an input: its packets from the demuxer, held per stream
// within one bound.
#include "transcoder/reader.h"

#include <new>

#include "transcoder/transcode.h"

InputReader *reader_new(AVFormatContext *ctx) {
  InputReader *reader = new (std::nothrow) InputReader{};
  if (reader) reader->ctx = ctx;
  return reader;
}

void reader_clear(InputReader *reader) {
  for (auto &queue : reader->queues)
    for (ReaderPacket &held : queue) av_packet_free(&held.pkt);
  reader->queues.clear();
  reader->count = 0;
  reader->bytes = 0;
  reader->end = 0;
}

void reader_free(InputReader **reader) {
  if (!*reader) return;
  reader_clear(*reader);
  delete *reader;
  *reader = nullptr;
}

bool reader_full(const InputReader *reader) {
  return reader->count >= READER_MOST_PACKETS || reader->bytes >= READER_MOST_BYTES;
}

int reader_read_one(InputReader *reader, int *index) {
  if (index) *index = -1;
  if (reader->end) return reader->end;
  AVPacket *pkt = av_packet_alloc();
  if (!pkt) return AVERROR(ENOMEM);
  int ret = av_read_frame(reader->ctx, pkt);
  if (ret < 0) {
    av_packet_free(&pkt);
    if (ret != AVERROR(EAGAIN) && !interrupt_requested()) reader->end = ret;
    return ret;
  }
  // A stream the demuxer met only now (FLV makes its streams as their first
  // packets come) gets its queue here.
  if (pkt->stream_index < 0 || pkt->stream_index >= (int)reader->ctx->nb_streams) {
    av_packet_free(&pkt);
    return 0;
  }
  if ((size_t)pkt->stream_index >= reader->queues.size()) reader->queues.resize(pkt->stream_index + 1);
  if (index) *index = pkt->stream_index;
  reader->queues[pkt->stream_index].push_back({pkt, reader->next_seq++});
  reader->count++;
  reader->bytes += pkt->size;
  return 0;
}

const AVPacket *reader_head(const InputReader *reader, int index) {
  if (index < 0 || (size_t)index >= reader->queues.size() || reader->queues[index].empty()) return nullptr;
  return reader->queues[index].front().pkt;
}

bool reader_take(InputReader *reader, int index, AVPacket *pkt) {
  if (!reader_head(reader, index)) return false;
  AVPacket *held = reader->queues[index].front().pkt;
  reader->queues[index].pop_front();
  reader->count--;
  reader->bytes -= held->size;
  av_packet_move_ref(pkt, held);
  av_packet_free(&held);
  return true;
}
