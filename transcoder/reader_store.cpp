// The reader's store: a temporary file without a name, the input read
// again at a packet's place, and memory, in that order.
#include "transcoder/reader_store.h"
#include "transcoder/reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Packets go to the temporary file in writes of this size: one write per
// packet would cost a call per sound packet of one sample.
constexpr size_t WRITE_BYTES = 256 << 10;

// Reads from the file go through a few windows of this size, one per
// stream being read back at once (the streams' packets lie in different
// places of the file when one is stored behind another).
constexpr size_t READ_WINDOW_BYTES = 128 << 10;
constexpr size_t READ_WINDOWS = 4;

// The file is given back in pieces of this size, each once none of the
// packets that begin in it is held: fewer calls, and whole blocks.
constexpr int64_t PIECE_BYTES = 1 << 20;

// What a packet kept in memory costs beyond its data: its packet, its
// buffer's reference and the map's node.
constexpr int64_t MEMORY_PACKET_COST = 256;

// A reading position of the store's own reads on from where it is, rather
// than seeking, to a packet at most this far ahead.
constexpr int64_t READ_ON_BYTES = 16 << 20;

// Before each packet in the file: its position in the input and the size
// of its side data.
struct FileHead {
  int64_t pos;
  uint32_t side_size;
  uint32_t unused;
};

struct ReadWindow {
  int64_t at = -1;
  std::vector<uint8_t> bytes;
  uint64_t used = 0;  // when it was last read, for the one to reuse
};

struct TemporaryFile {
  int fd = -1;
  bool failed = false;
  std::string failure;           // "FOLDER: ERROR"
  std::vector<uint8_t> pending;  // written next, from offset `written`
  int64_t written = 0;           // the file's bytes before this are written
  int64_t punched = 0;           // the bytes before this are given back
  // Data whose write failed, by its offset: it stays in memory.
  std::map<int64_t, std::vector<uint8_t>> stranded;
  int64_t stranded_bytes = 0;
  // Per piece from first_piece: the packets that begin in it and are held.
  std::deque<uint32_t> live;
  int64_t first_piece = 0;
  uint64_t live_total = 0;
  ReadWindow windows[READ_WINDOWS];
  uint64_t reads = 0;

  int64_t end() const { return written + (int64_t)pending.size(); }
};

// A reading position of the store's own on the input, for one stream.
struct InputPosition {
  AVFormatContext *ctx = nullptr;
  int64_t last_pos = -1;  // of the packet read last
  int usable = -1;        // whether a packet of the stream came back alike: -1 not tried yet
};

}  // namespace

struct ReaderStore {
  AVFormatContext *input;  // not owned
  TemporaryFile file;
  std::vector<InputPosition> positions;  // per stream index
  std::unordered_map<int64_t, AVPacket *> memory;
  int64_t memory_next = 0;
  int64_t memory_bytes = 0;
};

namespace {

int64_t parse_cap(const char *text, const char *name, int64_t fallback) {
  const char *at = strstr(text, name);
  const size_t n = strlen(name);
  if (!at || at[n] != '=') return fallback;
  return strtoll(at + n + 1, nullptr, 10);
}

std::string temporary_folder() {
  const char *dir = getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

// A file without a name in the temporary folder (or, where the file system
// cannot make one, a named one removed at once); -1 with errno when
// neither works.
int open_temporary_file(const std::string &dir) {
#ifdef O_TMPFILE
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  const int tmpfile_error = errno;
#endif
  std::string name = dir + "/zantor-read-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) {
    unlink(name.c_str());
    return fd;
  }
#ifdef O_TMPFILE
  // (The first error says more: a folder that is not one, say.)
  if (errno == EINVAL || errno == EISDIR || errno == EOPNOTSUPP) errno = tmpfile_error;
#endif
  return -1;
}

// Moves size bytes between memory and the file at `at`, going on after a
// signal or a short transfer; false (errno set) when the file fails.
template <typename Transfer>
bool transfer_all(Transfer transfer, int fd, uint8_t *data, size_t size, int64_t at) {
  while (size > 0) {
    ssize_t n = transfer(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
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

// A packet's side data as it is stored: for each, its type and size (4
// bytes each) and its bytes.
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

void file_fail(TemporaryFile &f, int error) {
  f.failed = true;
  f.failure = temporary_folder() + ": " + strerror(error);
}

// Writes what waits to be written; when that fails, it stays in memory
// (the packets in it are held all the same) and no more goes to the file.
void file_flush(TemporaryFile &f) {
  if (f.pending.empty()) return;
  const int64_t size = (int64_t)f.pending.size();
  if (!write_all(f.fd, f.pending.data(), f.pending.size(), f.written)) {
    file_fail(f, errno ? errno : EIO);
    f.stranded_bytes += size;
    f.stranded[f.written].swap(f.pending);
  }
  f.written += size;
  f.pending.clear();
}

// What the file holds now, what waits to be written included: the bytes
// it was given less the pieces given back.
int64_t file_held(const TemporaryFile &f) { return f.end() - f.punched; }

// Keeps pkt in the temporary file; 0, 1 at its cap, -1 when it failed.
int file_put(TemporaryFile &f, const AVPacket *pkt, int64_t cap, int64_t *at) {
  if (f.failed) return -1;
  const std::string side = side_data_bytes(pkt);
  const int64_t need = (int64_t)sizeof(FileHead) + pkt->size + (int64_t)side.size();
  if (file_held(f) + need > cap) return 1;
  if (f.fd < 0) {
    f.fd = open_temporary_file(temporary_folder());
    if (f.fd < 0) {
      file_fail(f, errno);
      return -1;
    }
  }
  *at = f.end();
  const FileHead head = {pkt->pos, (uint32_t)side.size(), 0};
  const uint8_t *h = (const uint8_t *)&head;
  f.pending.insert(f.pending.end(), h, h + sizeof head);
  f.pending.insert(f.pending.end(), pkt->data, pkt->data + pkt->size);
  f.pending.insert(f.pending.end(), side.begin(), side.end());
  const size_t piece = (size_t)(*at / PIECE_BYTES - f.first_piece);
  if (f.live.size() <= piece) f.live.resize(piece + 1, 0);
  f.live[piece]++;
  f.live_total++;
  if (f.pending.size() >= WRITE_BYTES) file_flush(f);
  return 0;
}

// Where the bytes the file holds from `at` on end: where what waits to be
// written begins, or data kept in memory.
int64_t file_data_end(const TemporaryFile &f, int64_t at) {
  auto s = f.stranded.upper_bound(at);
  return s == f.stranded.end() ? f.written : std::min(f.written, s->first);
}

// The file's bytes [at, at + size) into out; false (errno set) when the
// file fails.
bool file_read(TemporaryFile &f, int64_t at, uint8_t *out, size_t size) {
  while (size > 0) {
    size_t n = 0;
    if (at >= f.written) {
      const size_t from = (size_t)(at - f.written);
      if (from + size > f.pending.size()) {
        errno = EIO;
        return false;
      }
      memcpy(out, f.pending.data() + from, size);
      return true;
    }
    auto s = f.stranded.upper_bound(at);
    if (s != f.stranded.begin() && at < std::prev(s)->first + (int64_t)std::prev(s)->second.size()) {
      --s;
      n = std::min(size, (size_t)(s->first + (int64_t)s->second.size() - at));
      memcpy(out, s->second.data() + (at - s->first), n);
    } else if (size >= READ_WINDOW_BYTES) {
      n = std::min(size, (size_t)(file_data_end(f, at) - at));
      if (!read_all(f.fd, out, n, at)) return false;
    } else {
      ReadWindow *w = nullptr;
      for (ReadWindow &c : f.windows)
        if (c.at >= 0 && at >= c.at && at < c.at + (int64_t)c.bytes.size()) w = &c;
      if (!w) {
        w = &f.windows[0];
        for (ReadWindow &c : f.windows)
          if (c.used < w->used) w = &c;
        const size_t fill = (size_t)std::min<int64_t>(READ_WINDOW_BYTES, file_data_end(f, at) - at);
        w->bytes.resize(fill);
        w->at = -1;
        if (!read_all(f.fd, w->bytes.data(), fill, at)) return false;
        w->at = at;
      }
      w->used = ++f.reads;
      n = std::min(size, (size_t)(w->at + (int64_t)w->bytes.size() - at));
      memcpy(out, w->bytes.data() + (at - w->at), n);
    }
    out += n;
    size -= n;
    at += n;
  }
  return true;
}

bool file_get(TemporaryFile &f, int64_t at, int size, AVPacket *out) {
  FileHead head;
  if (!file_read(f, at, (uint8_t *)&head, sizeof head)) return false;
  if (av_new_packet(out, size) < 0) return false;
  if (!file_read(f, at + (int64_t)sizeof head, out->data, size)) return false;
  if (head.side_size > 0) {
    std::string side(head.side_size, '\0');
    if (!file_read(f, at + (int64_t)sizeof head + size, (uint8_t *)side.data(), side.size()) ||
        !add_side_data(out, (const uint8_t *)side.data(), side.size())) {
      errno = errno ? errno : EIO;
      return false;
    }
  }
  out->pos = head.pos;
  return true;
}

// Starts the file over: it holds nothing.
void file_restart(TemporaryFile &f) {
  if (f.fd >= 0 && f.written > 0 && ftruncate(f.fd, 0) != 0) return;
  f.pending.clear();
  f.written = f.punched = 0;
  f.stranded.clear();
  f.stranded_bytes = 0;
  f.live.clear();
  f.first_piece = 0;
  f.live_total = 0;
  for (ReadWindow &w : f.windows) w.at = -1;
}

// The packet at `at` was handed on: the pieces before the first that
// begins a held packet go back to the file system, or the file starts over
// when it holds none.
void file_give_back(TemporaryFile &f, int64_t at) {
  const int64_t piece = at / PIECE_BYTES - f.first_piece;
  if (piece < 0 || piece >= (int64_t)f.live.size() || !f.live[piece]) return;
  f.live[piece]--;
  f.live_total--;
  if (f.live_total == 0) {
    file_restart(f);
    return;
  }
  // (A piece the file still writes into may yet begin a packet.)
  while (!f.live.empty() && f.live.front() == 0 && (f.first_piece + 1) * PIECE_BYTES <= f.end()) {
    f.live.pop_front();
    f.first_piece++;
  }
  const int64_t free_to = f.first_piece * PIECE_BYTES;
  while (!f.stranded.empty() && f.stranded.begin()->first + (int64_t)f.stranded.begin()->second.size() <= free_to) {
    f.stranded_bytes -= (int64_t)f.stranded.begin()->second.size();
    f.stranded.erase(f.stranded.begin());
  }
  const int64_t keep = std::min(free_to, f.written) / PIECE_BYTES * PIECE_BYTES;
  if (keep - f.punched < PIECE_BYTES) return;
#ifdef FALLOC_FL_PUNCH_HOLE
  // Where the file system cannot punch holes the file keeps its size until
  // it holds nothing.
  if (fallocate(f.fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, f.punched, keep - f.punched) == 0) f.punched = keep;
#endif
}

// Whether the input can be read again at a packet's place: a file that
// can seek, of a format that names packets' places.
bool input_can_seek(const AVFormatContext *ic) {
  return ic && ic->pb && (ic->pb->seekable & AVIO_SEEKABLE_NORMAL) && ic->iformat && ic->url && *ic->url &&
         !(ic->iformat->flags & AVFMT_NOFILE);
}

void position_close(InputPosition &p) {
  avformat_close_input(&p.ctx);
  p.last_pos = -1;
}

bool position_open(const AVFormatContext *ic, InputPosition &p) {
  position_close(p);
  // The protocols the input was opened with, and no others: a file that
  // names other resources (a playlist) must not make a second reading of
  // it reach further than the first. A demuxer that needs the options the
  // input was opened with fails to open here, and its packets stay in the
  // store's other places.
  AVDictionary *opts = nullptr;
  if (ic->protocol_whitelist) av_dict_set(&opts, "protocol_whitelist", ic->protocol_whitelist, 0);
  if (ic->protocol_blacklist) av_dict_set(&opts, "protocol_blacklist", ic->protocol_blacklist, 0);
  const int err = avformat_open_input(&p.ctx, ic->url, ic->iformat, &opts);
  av_dict_free(&opts);
  if (err < 0) return false;
  p.ctx->interrupt_callback = ic->interrupt_callback;
  return true;
}

// Whether a packet of the store's reading position is of stream index of
// the input: the same kind and codec.
bool same_stream(const AVFormatContext *ic, const AVFormatContext *own, const AVPacket *pkt, int index) {
  if (pkt->stream_index < 0 || pkt->stream_index >= (int)own->nb_streams) return false;
  const AVCodecParameters *a = own->streams[pkt->stream_index]->codecpar, *b = ic->streams[index]->codecpar;
  return a->codec_type == b->codec_type && a->codec_id == b->codec_id;
}

// Whether a packet read again is the one held: of its stream, at its
// place, of its size and times (packets that a parser cut from one piece
// of the file share its place).
bool same_packet(const AVFormatContext *ic, const AVFormatContext *own, const AVPacket *pkt, int index, int64_t pos,
                 const AVPacket *held) {
  return same_stream(ic, own, pkt, index) && pkt->pos == pos && pkt->size == held->size && pkt->dts == held->dts &&
         pkt->pts == held->pts;
}

// Reads on from where the position is to the packet of stream index at
// pos that is `held`; false when it is passed or the input ends first.
bool position_read_on(const AVFormatContext *ic, InputPosition &p, int index, int64_t pos, const AVPacket *held,
                      AVPacket *out) {
  for (;;) {
    av_packet_unref(out);
    if (av_read_frame(p.ctx, out) < 0) break;
    if (out->stream_index >= 0 && out->stream_index < (int)p.ctx->nb_streams)
      mend_made_up_decoding_time(p.ctx->streams[out->stream_index], out);
    if (same_packet(ic, p.ctx, out, index, pos, held)) {
      p.last_pos = pos;
      return true;
    }
    if (same_stream(ic, p.ctx, out, index) && out->pos > pos) break;
  }
  av_packet_unref(out);
  p.last_pos = -1;
  return false;
}

// The packet of stream index at pos, read again from the input: read on
// when it lies a little ahead, else from a seek to its time, else from the
// input's start.
bool input_get(ReaderStore *store, int index, int64_t pos, const AVPacket *held, AVPacket *out) {
  const AVFormatContext *ic = store->input;
  if ((size_t)index >= store->positions.size()) store->positions.resize(index + 1);
  InputPosition &p = store->positions[index];
  if (p.ctx && p.last_pos >= 0 && pos >= p.last_pos && pos - p.last_pos <= READ_ON_BYTES &&
      position_read_on(ic, p, index, pos, held, out))
    return true;
  const int64_t t = held->dts != AV_NOPTS_VALUE ? held->dts : held->pts;
  if (t != AV_NOPTS_VALUE && (p.ctx || position_open(ic, p)) && index < (int)p.ctx->nb_streams &&
      same_stream(ic, p.ctx, held, index) && av_seek_frame(p.ctx, index, t, AVSEEK_FLAG_BACKWARD) >= 0 &&
      position_read_on(ic, p, index, pos, held, out))
    return true;
  return position_open(ic, p) && position_read_on(ic, p, index, pos, held, out);
}

// Keeps pkt's place in the input when it can be read again from there:
// the first packet of each stream is read back at once and compared.
bool input_put(ReaderStore *store, const AVPacket *pkt) {
  if (pkt->pos < 0 || !input_can_seek(store->input)) return false;
  const int index = pkt->stream_index;
  if ((size_t)index >= store->positions.size()) store->positions.resize(index + 1);
  InputPosition &p = store->positions[index];
  if (p.usable < 0) {
    AVPacket *again = av_packet_alloc();
    p.usable = again && input_get(store, index, pkt->pos, pkt, again) && again->size == pkt->size &&
               memcmp(again->data, pkt->data, pkt->size) == 0;
    av_packet_free(&again);
    if (!p.usable) position_close(p);
  }
  return p.usable == 1;
}

}  // namespace

const StoreCaps &store_caps() {
  static const StoreCaps caps = [] {
    StoreCaps c;
    if (const char *text = getenv("ZANTOR_TEST_READER_CAPS")) {
      c.disk_bytes = parse_cap(text, "disk", c.disk_bytes);
      c.memory_bytes = parse_cap(text, "memory", c.memory_bytes);
      c.reader_memory_bytes = parse_cap(text, "held", c.reader_memory_bytes);
      c.record_bytes = parse_cap(text, "records", c.record_bytes);
    }
    return c;
  }();
  return caps;
}

ReaderStore *store_new(AVFormatContext *ctx) {
  ReaderStore *store = new (std::nothrow) ReaderStore{};
  if (store) store->input = ctx;
  return store;
}

void store_clear(ReaderStore *store) {
  for (auto &kept : store->memory) av_packet_free(&kept.second);
  store->memory.clear();
  store->memory_bytes = 0;
  file_restart(store->file);
}

void store_free(ReaderStore **store) {
  if (!*store) return;
  store_clear(*store);
  if ((*store)->file.fd >= 0) close((*store)->file.fd);
  for (InputPosition &p : (*store)->positions) position_close(p);
  delete *store;
  *store = nullptr;
}

int store_put(ReaderStore *store, const AVPacket *pkt, StoreSlot *slot) {
  const StoreCaps &caps = store_caps();
  int64_t at = 0;
  if (file_put(store->file, pkt, caps.disk_bytes, &at) == 0) {
    *slot = {at, StorePlace::temporary_file};
    return 0;
  }
  if (input_put(store, pkt)) {
    *slot = {pkt->pos, StorePlace::input};
    return 0;
  }
  const int64_t cost = pkt->size + MEMORY_PACKET_COST;
  if (store_memory_held(store) + cost <= caps.memory_bytes) {
    AVPacket *kept = av_packet_alloc();
    if (kept && av_packet_ref(kept, pkt) >= 0) {
      *slot = {store->memory_next++, StorePlace::memory};
      store->memory.emplace(slot->at, kept);
      store->memory_bytes += cost;
      return 0;
    }
    av_packet_free(&kept);
  }
  return store->file.failed ? AVERROR(ENOSPC) : 1;
}

bool store_full(const ReaderStore *store, int size) {
  const StoreCaps &caps = store_caps();
  const TemporaryFile &f = store->file;
  if (f.failed) return false;
  if (file_held(f) + (int64_t)sizeof(FileHead) + size <= caps.disk_bytes) return false;
  for (const InputPosition &p : store->positions)
    if (p.usable == 1) return false;
  return store_memory_held(store) + size + MEMORY_PACKET_COST > caps.memory_bytes;
}

bool store_get(ReaderStore *store, const StoreSlot &slot, const AVPacket *held, AVPacket *out) {
  switch (slot.place) {
    case StorePlace::temporary_file:
      return file_get(store->file, slot.at, held->size, out);
    case StorePlace::input:
      return input_get(store, held->stream_index, slot.at, held, out);
    case StorePlace::memory: {
      auto kept = store->memory.find(slot.at);
      return kept != store->memory.end() && av_packet_ref(out, kept->second) >= 0;
    }
  }
  return false;
}

void store_give_back(ReaderStore *store, const StoreSlot &slot) {
  switch (slot.place) {
    case StorePlace::temporary_file:
      file_give_back(store->file, slot.at);
      break;
    case StorePlace::input:
      break;
    case StorePlace::memory: {
      auto kept = store->memory.find(slot.at);
      if (kept == store->memory.end()) break;
      store->memory_bytes -= kept->second->size + MEMORY_PACKET_COST;
      av_packet_free(&kept->second);
      store->memory.erase(kept);
      break;
    }
  }
}

int64_t store_disk_held(const ReaderStore *store) {
  return store->file.written - store->file.punched - store->file.stranded_bytes;
}

int64_t store_memory_held(const ReaderStore *store) {
  return store->memory_bytes + (int64_t)store->file.pending.size() + store->file.stranded_bytes;
}

std::string store_full_reason(const ReaderStore *) {
  const StoreCaps &caps = store_caps();
  return temporary_folder() + ": the reader's file holds its most (" + std::to_string(caps.disk_bytes >> 20) +
         " MB), and memory its most (" + std::to_string(caps.memory_bytes >> 20) + " MB)";
}

const std::string &store_failure(const ReaderStore *store) { return store->file.failure; }
