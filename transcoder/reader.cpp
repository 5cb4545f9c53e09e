// The reader of an input: its packets from the demuxer, held per stream,
// the first in memory and those beyond in a temporary file.
#include "transcoder/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "transcoder/interrupt.h"

// The temporary file that holds the data of the packets read beyond the
// memory bound. It is opened without a name (or its name is removed at
// once), so nothing is left behind however the process ends. The data of
// packets is appended; what the read loop has taken is given back to the
// file system as it goes (a hole punched up to the first packet still
// held), and the file starts over when it holds nothing.
struct ReaderSpill {
  int fd = -1;
  bool failed = false;   // writing failed once: no more packets go there
  int64_t end = 0;       // where the next packet's data goes
  int64_t released = 0;  // the bytes before this are given back
  // The packets written, in the order of their offsets: their offset and
  // whether they were taken (read back), so that the first still held is
  // known.
  std::deque<std::pair<int64_t, bool>> written;
  uint64_t first_written = 0;  // the number of the first in `written`
};

namespace {

// Blank packets kept to read into: one per packet the read loop has in
// hand at once is all it needs.
constexpr size_t SPARE_PACKETS = 16;

// Holes are punched a megabyte at a time: fewer calls, and whole blocks.
constexpr int64_t RELEASE_STEP_BYTES = 1 << 20;

// The folder for temporary files: TMPDIR, else /tmp.
std::string temporary_folder() {
  const char *dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// A file without a name in the temporary folder (or, where the file system
// cannot make one, a named one removed at once); -1 when neither works.
int open_spill_file() {
  const std::string dir = temporary_folder();
#ifdef O_TMPFILE
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = dir + "/zantor-read-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// Moves size bytes between memory and the file at `at` with pread or
// pwrite, going on after a signal or a short transfer; false when the
// file fails.
template <typename Transfer>
bool transfer_all(Transfer transfer, int fd, uint8_t *data, size_t size, int64_t at) {
  while (size > 0) {
    ssize_t n = transfer(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= (size_t)n;
    at += n;
  }
  return true;
}

bool write_all(int fd, const uint8_t *data, size_t size, int64_t at) {
  return transfer_all([](int f, uint8_t *d, size_t n, off_t o) { return pwrite(f, d, n, o); }, fd,
                      const_cast<uint8_t *>(data), size, at);
}

bool read_all(int fd, uint8_t *data, size_t size, int64_t at) { return transfer_all(pread, fd, data, size, at); }

// A packet's side data as it goes to the file: for each, its type and
// size (4 bytes each) and its bytes.
std::string side_data_bytes(const AVPacket *pkt) {
  std::string out;
  for (int i = 0; i < pkt->side_data_elems; i++) {
    const AVPacketSideData &sd = pkt->side_data[i];
    const uint32_t head[2] = {(uint32_t)sd.type, (uint32_t)sd.size};
    out.append((const char *)head, sizeof head);
    out.append((const char *)sd.data, sd.size);
  }
  return out;
}

bool add_side_data(AVPacket *pkt, const uint8_t *bytes, size_t size) {
  size_t at = 0;
  while (at + 8 <= size) {
    uint32_t head[2];
    memcpy(head, bytes + at, sizeof head);
    at += sizeof head;
    if (head[1] > size - at) return false;
    uint8_t *data = av_packet_new_side_data(pkt, (AVPacketSideDataType)head[0], head[1]);
    if (!data) return false;
    memcpy(data, bytes + at, head[1]);
    at += head[1];
  }
  return at == size;
}

ReaderSpill *spill_of(InputReader *reader) {
  if (!reader->spill) reader->spill = new (std::nothrow) ReaderSpill{};
  ReaderSpill *spill = reader->spill;
  if (spill && spill->fd < 0 && !spill->failed) {
    spill->fd = open_spill_file();
    if (spill->fd < 0) spill->failed = true;
  }
  return spill && !spill->failed ? spill : nullptr;
}

// Writes the data of a packet that is held to the temporary file and lets
// go of it in memory; false (the packet stays in memory) when that fails.
bool spill_packet(InputReader *reader, ReaderPacket *held) {
  if (reader->spill && (reader->spill->end >= READER_MOST_DISK_BYTES)) return false;
  ReaderSpill *spill = spill_of(reader);
  if (!spill) return false;
  const std::string side = side_data_bytes(held->pkt);
  if (!write_all(spill->fd, held->pkt->data, held->pkt->size, spill->end) ||
      !write_all(spill->fd, (const uint8_t *)side.data(), side.size(), spill->end + held->pkt->size)) {
    // (A full disk, say: the reader holds what it has in memory.)
    spill->failed = true;
    return false;
  }
  held->offset = spill->end;
  held->spill_no = spill->first_written + spill->written.size();
  held->side_size = (int)side.size();
  spill->end += held->pkt->size + (int64_t)side.size();
  spill->written.emplace_back(held->offset, false);
  av_packet_free(&held->pkt);
  reader->spilled++;
  return true;
}

// Gives back to the file system what lies before the first packet the
// file still holds, or starts the file over when it holds none.
void release_taken(ReaderSpill *spill) {
  while (!spill->written.empty() && spill->written.front().second) {
    spill->written.pop_front();
    spill->first_written++;
  }
  if (spill->written.empty()) {
    if (spill->end > 0 && ftruncate(spill->fd, 0) == 0) {
      spill->end = 0;
      spill->released = 0;
    }
    return;
  }
  const int64_t keep = spill->written.front().first / RELEASE_STEP_BYTES * RELEASE_STEP_BYTES;
  if (keep - spill->released < RELEASE_STEP_BYTES) return;
#ifdef FALLOC_FL_PUNCH_HOLE
  // Where the file system cannot punch holes the file keeps its size until
  // it holds nothing.
  if (fallocate(spill->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, spill->released, keep - spill->released) == 0)
    spill->released = keep;
#endif
}

// Reads the data of a held packet back from the temporary file into a new
// packet; nullptr when it could not be read (reported).
AVPacket *read_back(const ReaderSpill *spill, const ReaderPacket &held) {
  AVPacket *pkt = av_packet_alloc();
  bool ok = pkt && av_new_packet(pkt, held.size) >= 0 && read_all(spill->fd, pkt->data, held.size, held.offset);
  if (ok && held.side_size > 0) {
    std::string side(held.side_size, '\0');
    ok = read_all(spill->fd, (uint8_t *)side.data(), side.size(), held.offset + held.size) &&
         add_side_data(pkt, (const uint8_t *)side.data(), side.size());
  }
  if (!ok) {
    av_packet_free(&pkt);
    fprintf(stderr, "Could not read back a packet held in the temporary file: %s\n", strerror(errno ? errno : EIO));
    return nullptr;
  }
  reader_packet_times(held, pkt);
  return pkt;
}

// Brings the data of a held packet back into memory; false when it could
// not be read (reported).
bool unspill_packet(InputReader *reader, ReaderPacket *held) {
  ReaderSpill *spill = reader->spill;
  AVPacket *pkt = read_back(spill, *held);
  if (!pkt) {
    reader->lost = true;
    return false;
  }
  held->pkt = pkt;
  reader->spilled--;
  reader->count++;
  reader->bytes += pkt->size;
  // Its place in the file is free to give back once those before it are.
  const uint64_t n = held->spill_no - spill->first_written;
  if (n < spill->written.size()) spill->written[n].second = true;
  release_taken(spill);
  return true;
}

// A packet's time in microseconds, AV_NOPTS_VALUE when it has none.
int64_t time_us(const AVFormatContext *ctx, const AVPacket *pkt) {
  const int64_t t = packet_time(pkt);
  return t == AV_NOPTS_VALUE ? t : microseconds(t, ctx->streams[pkt->stream_index]->time_base);
}

}  // namespace

void ReaderQueue::push_back(const ReaderPacket &p) {
  if (held == ring.size()) {
    // (A first ring of 64 holds a few seconds of any interleaving.)
    std::vector<ReaderPacket> grown(ring.empty() ? 64 : ring.size() * 2);
    for (size_t i = 0; i < held; i++) grown[i] = (*this)[i];
    ring.swap(grown);
    first = 0;
  }
  ring[(first + held) & (ring.size() - 1)] = p;
  held++;
}

void ReaderQueue::pop_front() {
  first = (first + 1) & (ring.size() - 1);
  held--;
  if (ring.size() > 1024 && held < ring.size() / 4) {
    std::vector<ReaderPacket> shrunk(ring.size() / 2);
    for (size_t i = 0; i < held; i++) shrunk[i] = (*this)[i];
    ring.swap(shrunk);
    first = 0;
  }
}

void ReaderQueue::clear() {
  ring.clear();
  ring.shrink_to_fit();
  first = held = 0;
}

InputReader *reader_new(AVFormatContext *ctx) {
  InputReader *reader = new (std::nothrow) InputReader{};
  if (reader) reader->ctx = ctx;
  return reader;
}

void reader_clear(InputReader *reader) {
  for (ReaderQueue &queue : reader->queues)
    for (size_t i = 0; i < queue.size(); i++) av_packet_free(&queue[i].pkt);
  reader->queues.clear();
  reader->count = 0;
  reader->bytes = 0;
  reader->spilled = 0;
  reader->end = 0;
  reader->latest_time = reader->taken_time = reader->first_time = AV_NOPTS_VALUE;
  reader->look_last.clear();
  reader->look_shift.clear();
  reader->bound_reached = false;
  if (ReaderSpill *spill = reader->spill) {
    spill->written.clear();
    if (spill->fd >= 0 && ftruncate(spill->fd, 0) == 0) spill->end = spill->released = 0;
  }
}

void reader_free(InputReader **reader) {
  if (!*reader) return;
  reader_clear(*reader);
  for (AVPacket *&pkt : (*reader)->spare) av_packet_free(&pkt);
  if (ReaderSpill *spill = (*reader)->spill) {
    if (spill->fd >= 0) close(spill->fd);
    delete spill;
  }
  delete *reader;
  *reader = nullptr;
}

bool reader_full(const InputReader *reader) {
  if (reader->count + reader->spilled >= READER_MOST_PACKETS) return true;
  const ReaderSpill *spill = reader->spill;
  if (spill && spill->end >= READER_MOST_DISK_BYTES) return true;
  // Without the temporary file the reader holds what memory may.
  return spill && spill->failed && (reader->count >= READER_MEMORY_PACKETS || reader->bytes >= READER_MEMORY_BYTES);
}

bool reader_looked_far(const InputReader *reader) {
  if (reader_full(reader)) return true;
  if (reader->latest_time == AV_NOPTS_VALUE) return false;
  const int64_t from = reader->taken_time != AV_NOPTS_VALUE ? reader->taken_time : reader->first_time;
  int64_t ahead;
  return !__builtin_sub_overflow(reader->latest_time, from, &ahead) && ahead >= READER_LOOK_SPAN_US;
}

int reader_read_one(InputReader *reader, int *index) {
  if (index) *index = -1;
  if (reader->end) return reader->end;
  AVPacket *pkt = nullptr;
  if (!reader->spare.empty()) {
    pkt = reader->spare.back();
    reader->spare.pop_back();
  } else if (!(pkt = av_packet_alloc())) {
    return AVERROR(ENOMEM);
  }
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
  int64_t t = time_us(reader->ctx, pkt);
  if (t != AV_NOPTS_VALUE) {
    const size_t k = pkt->stream_index;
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
    t += reader->look_shift[k];
    if (reader->first_time == AV_NOPTS_VALUE) reader->first_time = t;
    if (reader->latest_time == AV_NOPTS_VALUE || t > reader->latest_time) reader->latest_time = t;
  }
  reader->bytes_read += pkt->size;
  ReaderQueue &queue = reader->queues[pkt->stream_index];
  queue.push_back({pkt, reader->next_seq++, 0, 0, pkt->dts, pkt->pts, pkt->duration, pkt->pos, t, pkt->size, 0,
                   pkt->flags, pkt->stream_index});
  reader->count++;
  reader->bytes += pkt->size;
  // Beyond the memory bound the data goes to the temporary file; a
  // stream's first held packet stays, as the read loop looks at it next.
  if (queue.size() > 1 && (reader->count > READER_MEMORY_PACKETS || reader->bytes > READER_MEMORY_BYTES) &&
      spill_packet(reader, &queue.back())) {
    reader->count--;
    reader->bytes -= queue.back().size;
  }
  return 0;
}

const AVPacket *reader_head_back(InputReader *reader, int index) {
  ReaderPacket &head = reader->queues[index].front();
  if (!head.pkt && !unspill_packet(reader, &head)) return nullptr;
  return head.pkt;
}

bool reader_take(InputReader *reader, int index, AVPacket *pkt) {
  if (!reader_head(reader, index)) return false;
  ReaderQueue &queue = reader->queues[index];
  AVPacket *held = queue.front().pkt;
  if (queue.front().time_us != AV_NOPTS_VALUE) reader->taken_time = queue.front().time_us;
  queue.pop_front();
  reader->count--;
  reader->bytes -= held->size;
  av_packet_move_ref(pkt, held);
  // The blank packet is read into next, rather than allocated anew.
  if (reader->spare.size() < SPARE_PACKETS)
    reader->spare.push_back(held);
  else
    av_packet_free(&held);
  return true;
}

bool reader_copy_back(InputReader *reader, int index, AVPacket *out) {
  if (!reader_held(reader, index)) return false;
  const ReaderPacket &held = reader->queues[index].back();
  if (held.pkt) return av_packet_ref(out, held.pkt) >= 0;
  AVPacket *pkt = read_back(reader->spill, held);
  if (!pkt) return false;
  av_packet_move_ref(out, pkt);
  av_packet_free(&pkt);
  return true;
}

void reader_packet_times(const ReaderPacket &held, AVPacket *out) {
  out->stream_index = held.stream_index;
  out->dts = held.dts;
  out->pts = held.pts;
  out->duration = held.duration;
  out->pos = held.pos;
  out->flags = held.flags;
  out->size = held.size;
}
