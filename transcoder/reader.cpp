// The reader of an input: its packets from the demuxer, held per stream,
// the first in memory and the data of those beyond in its store.
#include "transcoder/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "transcoder/interrupt.h"

namespace {

// Blank packets kept to read into: one per packet the read loop has in
// hand at once is all it needs.
constexpr size_t SPARE_PACKETS = 16;

// The memory bound of the packets the reader keeps itself, and of its
// records (a test may lower them: store_caps).
int64_t memory_bound() {
  const int64_t cap = store_caps().reader_memory_bytes;
  return cap >= 0 ? cap : READER_MEMORY_BYTES;
}

int64_t record_bound() {
  const int64_t cap = store_caps().record_bytes;
  return cap >= 0 ? cap : READER_RECORD_BYTES;
}

// The k-th packet's time of a run in microseconds, the look's shift
// added; AV_NOPTS_VALUE when it has none.
int64_t run_dts(const ReaderRun &run, uint32_t k) {
  return run.dts == AV_NOPTS_VALUE ? run.dts : run.dts + (int64_t)k * run.duration;
}
int64_t run_pts(const ReaderRun &run, uint32_t k) {
  return run.pts == AV_NOPTS_VALUE ? run.pts : run.pts + (int64_t)k * run.duration;
}
int64_t run_time_us(const InputReader *reader, int index, const ReaderRun &run, uint32_t k) {
  const int64_t dts = run_dts(run, k), t = dts != AV_NOPTS_VALUE ? dts : run_pts(run, k);
  return t == AV_NOPTS_VALUE ? t : microseconds(t, reader->ctx->streams[index]->time_base) + run.shift;
}

StoreSlot run_slot(const ReaderRun &run, uint32_t k) {
  return {run.slot.at + (int64_t)k * run.slot_step, run.slot.place};
}

// Sets the times of the k-th packet of a run on out.
void run_times(const ReaderRun &run, int index, uint32_t k, AVPacket *out) {
  out->stream_index = index;
  out->dts = run_dts(run, k);
  out->pts = run_pts(run, k);
  out->duration = run.duration;
  out->flags = run.flags;
  out->size = run.size;
}

// Adds a packet put in the store to the stream's last run when its record
// follows from the run's by the run's steps; false when it does not.
bool extend_run(ReaderRun &run, uint64_t seq, const AVPacket *pkt, int64_t shift, const StoreSlot &slot) {
  if (run.pkt || run.count == UINT32_MAX || run.slot.place != slot.place || run.size != pkt->size ||
      run.flags != pkt->flags || run.shift != shift || run.duration != pkt->duration ||
      pkt->dts != run_dts(run, run.count) || pkt->pts != run_pts(run, run.count))
    return false;
  if (run.count == 1) {
    run.seq_step = seq - run.seq;
    run.slot_step = slot.at - run.slot.at;
  } else if (seq != run.seq + run.count * run.seq_step || slot.at != run_slot(run, run.count).at) {
    return false;
  }
  run.count++;
  return true;
}

// A blank packet to read into.
AVPacket *blank_packet(InputReader *reader) {
  if (reader->spare.empty()) return av_packet_alloc();
  AVPacket *pkt = reader->spare.back();
  reader->spare.pop_back();
  return pkt;
}

void recycle_packet(InputReader *reader, AVPacket *pkt) {
  av_packet_unref(pkt);
  if (reader->spare.size() < SPARE_PACKETS)
    reader->spare.push_back(pkt);
  else
    av_packet_free(&pkt);
}

// The input is lost: reported once, and nothing more is handed on.
int lose(InputReader *reader, int error, const char *what) {
  if (!reader->lost) fprintf(stderr, "%s\n", what);
  reader->lost = true;
  if (!reader->end) reader->end = error;
  return error;
}

// Holds pkt (owned) as the last packet of its stream, its data in the
// store when the reader's memory holds its bound; a negative error when
// no place can hold it.
int hold(InputReader *reader, AVPacket *pkt, int64_t shift) {
  ReaderQueue &queue = reader->queues[pkt->stream_index];
  const uint64_t seq = reader->next_seq++;
  // A stream's first held packet stays in memory, as the read loop looks
  // at it next.
  if (queue.held > 0 && (reader->count + 1 > READER_MEMORY_PACKETS || reader->bytes + pkt->size > memory_bound())) {
    if (!reader->store) reader->store = store_new(reader->ctx);
    StoreSlot slot;
    const int put = reader->store ? store_put(reader->store, pkt, &slot) : AVERROR(ENOMEM);
    if (put < 0) {
      av_packet_free(&pkt);
      const std::string why = reader->store ? store_failure(reader->store) : "out of memory";
      return lose(reader, put, ("Cannot keep what the input reads ahead: " + why).c_str());
    }
    if (put == 0) {
      reader->spilled++;
      queue.held++;
      if (queue.runs.empty() || !extend_run(queue.runs.back(), seq, pkt, shift, slot)) {
        queue.runs.push_back(
            {nullptr, slot, 0, seq, 0, pkt->dts, pkt->pts, pkt->duration, shift, 1, pkt->size, pkt->flags});
        reader->runs++;
      }
      recycle_packet(reader, pkt);
      return 0;
    }
    // Every place at its cap: the reader keeps this one and reads no
    // further (reader_full) until the store has room.
    reader->refused_size = pkt->size;
  }
  queue.runs.push_back(
      {pkt, {0, StorePlace::memory}, 0, seq, 0, pkt->dts, pkt->pts, pkt->duration, shift, 1, pkt->size, pkt->flags});
  queue.held++;
  reader->runs++;
  reader->count++;
  reader->bytes += pkt->size;
  return 0;
}

// Brings the first held packet of stream index back from the store into
// memory; false when it cannot be got back (the input is lost).
bool bring_back(InputReader *reader, int index) {
  ReaderQueue &queue = reader->queues[index];
  ReaderRun &run = queue.runs.front();
  AVPacket *times = av_packet_alloc(), *pkt = blank_packet(reader);
  bool ok = times && pkt;
  if (ok) {
    run_times(run, index, 0, times);
    errno = 0;
    ok = store_get(reader->store, run.slot, times, pkt);
  }
  if (!ok) {
    const std::string why =
        std::string("Could not get back a packet that the input's reader held: ") + strerror(errno ? errno : EIO);
    av_packet_free(&times);
    av_packet_free(&pkt);
    // (A read of the input again that gave up for a stop request loses
    // nothing: the run stops.)
    if (!interrupt_requested()) lose(reader, AVERROR(EIO), why.c_str());
    return false;
  }
  av_packet_free(&times);
  run_times(run, index, 0, pkt);
  store_give_back(reader->store, run.slot);
  ReaderRun first = run;
  first.pkt = pkt;
  first.count = 1;
  if (run.count > 1) {
    // The rest of the run begins one packet on.
    run.seq += run.seq_step;
    run.slot = run_slot(run, 1);
    run.dts = run_dts(run, 1);
    run.pts = run_pts(run, 1);
    run.count--;
    queue.runs.push_front(first);
    reader->runs++;
  } else {
    run = first;
  }
  reader->spilled--;
  reader->count++;
  reader->bytes += pkt->size;
  return true;
}

// A packet's time in microseconds, AV_NOPTS_VALUE when it has none.
int64_t time_us(const AVFormatContext *ctx, const AVPacket *pkt) {
  const int64_t t = packet_time(pkt);
  return t == AV_NOPTS_VALUE ? t : microseconds(t, ctx->streams[pkt->stream_index]->time_base);
}

}  // namespace

InputReader *reader_new(AVFormatContext *ctx) {
  InputReader *reader = new (std::nothrow) InputReader{};
  if (reader) reader->ctx = ctx;
  return reader;
}

void reader_clear(InputReader *reader) {
  for (ReaderQueue &queue : reader->queues)
    for (ReaderRun &run : queue.runs) av_packet_free(&run.pkt);
  reader->queues.clear();
  reader->count = 0;
  reader->bytes = 0;
  reader->spilled = 0;
  reader->runs = 0;
  reader->end = 0;
  reader->latest_time = reader->taken_time = reader->first_time = AV_NOPTS_VALUE;
  reader->look_last.clear();
  reader->look_shift.clear();
  reader->bound_reached = false;
  if (reader->store) store_clear(reader->store);
}

void reader_free(InputReader **reader) {
  if (!*reader) return;
  reader_clear(*reader);
  for (AVPacket *&pkt : (*reader)->spare) av_packet_free(&pkt);
  store_free(&(*reader)->store);
  delete *reader;
  *reader = nullptr;
}

bool reader_full(const InputReader *reader) {
  if ((int64_t)(reader->runs * sizeof(ReaderRun)) >= record_bound()) return true;
  // Beyond its memory bound the reader holds what its store may.
  return reader->refused_size >= 0 && (reader->count >= READER_MEMORY_PACKETS || reader->bytes >= memory_bound()) &&
         store_full(reader->store, reader->refused_size);
}

bool reader_looked_far(const InputReader *reader) {
  if (reader->latest_time == AV_NOPTS_VALUE) return false;
  const int64_t from = reader->taken_time != AV_NOPTS_VALUE ? reader->taken_time : reader->first_time;
  int64_t ahead;
  return !__builtin_sub_overflow(reader->latest_time, from, &ahead) && ahead >= READER_LOOK_SPAN_US;
}

int reader_read_one(InputReader *reader, int *index) {
  if (index) *index = -1;
  if (reader->end) return reader->end;
  // Reading on is wanted (a stream holds no packet within the span) and
  // nothing can hold more: the input cannot be converted whole.
  if (reader_full(reader)) {
    const std::string why =
        (int64_t)(reader->runs * sizeof(ReaderRun)) >= record_bound()
            ? "the records of the packets held take their most (" + std::to_string(record_bound() >> 20) + " MB)"
            : store_full_reason(reader->store);
    return lose(reader, AVERROR(ENOSPC), ("Cannot keep what the input reads ahead: " + why).c_str());
  }
  AVPacket *pkt = blank_packet(reader);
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
  const int stream = pkt->stream_index;
  mend_made_up_decoding_time(reader->ctx->streams[stream], pkt);
  int64_t t = time_us(reader->ctx, pkt), shift = 0;
  if (t != AV_NOPTS_VALUE) {
    const size_t k = stream;
    if (k >= reader->look_last.size()) {
      reader->look_last.resize(k + 1, AV_NOPTS_VALUE);
      reader->look_shift.resize(k + 1, 0);
    }
    int64_t step;
    // A stream's first packet is measured against how far the reader has
    // looked.
    const int64_t last = reader->look_last[k] != AV_NOPTS_VALUE ? reader->look_last[k] : reader->latest_time;
    // (A stream's first packet behind them is one stored behind.)
    if (last != AV_NOPTS_VALUE && !__builtin_sub_overflow(t, last, &step) &&
        (step > READER_LOOK_SPAN_US || (step < -READER_LOOK_SPAN_US && reader->look_last[k] != AV_NOPTS_VALUE)))
      reader->look_shift[k] = reader->look_last[k] != AV_NOPTS_VALUE ? reader->look_shift[k] - step : -step;
    reader->look_last[k] = t;
    shift = reader->look_shift[k];
    t += shift;
    if (reader->first_time == AV_NOPTS_VALUE) reader->first_time = t;
    if (reader->latest_time == AV_NOPTS_VALUE || t > reader->latest_time) reader->latest_time = t;
  }
  reader->bytes_read += pkt->size;
  ret = hold(reader, pkt, shift);
  if (ret < 0) return ret;
  if (index) *index = stream;
  return 0;
}

const AVPacket *reader_head(InputReader *reader, int index) {
  if (reader->lost || !reader_held(reader, index)) return nullptr;
  const ReaderRun &head = reader->queues[index].runs.front();
  if (head.pkt) return head.pkt;
  return bring_back(reader, index) ? reader->queues[index].runs.front().pkt : nullptr;
}

bool reader_take(InputReader *reader, int index, AVPacket *pkt) {
  if (!reader_head(reader, index)) return false;
  ReaderQueue &queue = reader->queues[index];
  ReaderRun &run = queue.runs.front();
  const int64_t t = run_time_us(reader, index, run, 0);
  if (t != AV_NOPTS_VALUE) reader->taken_time = t;
  AVPacket *held = run.pkt;
  queue.runs.pop_front();
  queue.held--;
  reader->runs--;
  reader->count--;
  reader->bytes -= held->size;
  av_packet_move_ref(pkt, held);
  // The blank packet is read into next, rather than allocated anew.
  recycle_packet(reader, held);
  return true;
}

const AVPacket *reader_last_in_memory(const InputReader *reader, int index) {
  return reader_held(reader, index) ? reader->queues[index].runs.back().pkt : nullptr;
}

bool reader_copy_back(InputReader *reader, int index, AVPacket *out) {
  if (!reader_held(reader, index)) return false;
  const ReaderRun &run = reader->queues[index].runs.back();
  if (run.pkt) return av_packet_ref(out, run.pkt) >= 0;
  const uint32_t k = run.count - 1;
  AVPacket *times = av_packet_alloc(), *pkt = av_packet_alloc();
  bool ok = times && pkt;
  if (ok) {
    run_times(run, index, k, times);
    ok = store_get(reader->store, run_slot(run, k), times, pkt);
  }
  if (ok) {
    run_times(run, index, k, pkt);
    av_packet_move_ref(out, pkt);
  }
  av_packet_free(&times);
  av_packet_free(&pkt);
  return ok;
}

void reader_cursor_times(const InputReader *reader, int index, const ReaderCursor &at, AVPacket *out) {
  const ReaderRun &run = reader->queues[index].runs[at.run];
  run_times(run, index, at.k, out);
  out->pos = run.pkt ? run.pkt->pos : run.slot.place == StorePlace::input ? run_slot(run, at.k).at : -1;
}

void reader_held_times(const InputReader *reader, int index, size_t i, AVPacket *out) {
  ReaderCursor at;
  const ReaderQueue &queue = reader->queues[index];
  while (i >= queue.runs[at.run].count) i -= queue.runs[at.run++].count;
  at.k = (uint32_t)i;
  reader_cursor_times(reader, index, at, out);
}

int64_t reader_disk_held(const InputReader *reader) { return reader->store ? store_disk_held(reader->store) : 0; }

int64_t reader_memory_held(const InputReader *reader) {
  return reader->bytes + (int64_t)(reader->runs * sizeof(ReaderRun)) +
         (reader->store ? store_memory_held(reader->store) : 0);
}
