// The reader's store: where the data of the packets that the reader holds
// beyond its memory waits until the read loop takes them. Only the reader
// (reader.cpp) calls it: put a packet, get it back, give back what was
// handed on.
//
// Its places, in the order they are tried for each packet:
// - a temporary file of its own in the temporary folder ($TMPDIR, else
//   /tmp), which has no name (no other process can open it, and it goes
//   with the process however it ends), within STORE_DISK_BYTES of what it
//   holds now: what was given back is given back to the file system as it
//   goes (holes punched), and the file starts over when it holds nothing;
// - for an input that can seek (a file), the packet's own place in the
//   input: nothing is kept but its place, and it is read again from there
//   by a reading position of the store's own when its turn comes;
// - memory, within STORE_MEMORY_BYTES.
// A packet that no place can hold is refused: either every place is at
// its cap (store_full: the reader looks no further for now), or the
// temporary file failed and the others cannot hold it (the input cannot
// be converted whole: store_failure says why, naming the folder).
//
// Invariants: the data of a packet put and not yet given back can be got
// back (unless the file system loses it: store_get fails then); what the
// store holds now (store_disk_held, store_memory_held) counts only packets
// not given back, and the file's pieces that still hold some.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

// The most the temporary file holds at once: a look of two and a half
// minutes through 100 Mbit/s pictures is under 2 GB.
constexpr int64_t STORE_DISK_BYTES = 2LL << 30;

// The most the store keeps in memory when neither the temporary file nor
// the input can hold a packet (a pipe with no room in the temporary
// folder): two minutes of 16 Mbit/s pictures, beyond any Video CD's or
// DVD's rate.
constexpr int64_t STORE_MEMORY_BYTES = 256LL << 20;

// Where a stored packet's data is.
enum class StorePlace : uint8_t { temporary_file, input, memory };

// A stored packet: its place and where in it (an offset in the temporary
// file, its position in the input, or a number in memory). The slots of
// packets put one after the other of the same size in the same place
// differ by fixed steps, so a run of them is one slot and a step.
struct StoreSlot {
  int64_t at;
  StorePlace place;
};

// Caps that a test may lower (below), else the constants above and the
// reader's own.
struct StoreCaps {
  int64_t disk_bytes = STORE_DISK_BYTES;
  int64_t memory_bytes = STORE_MEMORY_BYTES;
  int64_t reader_memory_bytes = -1;  // -1: the reader's own
  int64_t record_bytes = -1;         // -1: the reader's own
};

// The caps, read once: for tests only, the environment variable
// ZANTOR_TEST_READER_CAPS lowers them ("disk=BYTES,memory=BYTES,
// held=BYTES,records=BYTES", any of them), so that a test can show with a
// small input what a cap does. Never set in use.
const StoreCaps &store_caps();

struct ReaderStore;

// A store for the packets of the open input ctx (not owned); nullptr when
// memory ran out. Nothing is opened before the first packet is put.
ReaderStore *store_new(AVFormatContext *ctx);
// Frees the store, its file and its reading positions; clears the
// caller's pointer.
void store_free(ReaderStore **store);
// Gives back every packet (after a seek, say): the file starts over.
void store_clear(ReaderStore *store);

// Keeps the data, side data and position of pkt (which stays the
// caller's); *slot becomes its place. Returns 0; 1 when every place is at
// its cap (nothing failed: the caller holds the packet itself or reads no
// further); or a negative error when no place can hold it and the
// temporary file failed (store_failure says why).
int store_put(ReaderStore *store, const AVPacket *pkt, StoreSlot *slot);
// Whether a packet of `size` bytes would be refused for the caps alone
// (never once the temporary file failed: the packet makes the input lost).
bool store_full(const ReaderStore *store, int size);
// The data, side data and position of the packet stored at slot, into out
// (blank), whose times the caller sets; `held` gives the stream, size and
// times that it was put with. False when it cannot be read back.
bool store_get(ReaderStore *store, const StoreSlot &slot, const AVPacket *held, AVPacket *out);
// The packet at slot was handed on: what only it held is given back.
void store_give_back(ReaderStore *store, const StoreSlot &slot);

// What the store holds now: bytes of the temporary file's data (holes
// given back excluded), and bytes in memory (packets kept there, and what
// waits to be written).
int64_t store_disk_held(const ReaderStore *store);
int64_t store_memory_held(const ReaderStore *store);
// Why the store is full: "FOLDER: the reader's file holds its most (N
// MB), and memory its most (M MB)".
std::string store_full_reason(const ReaderStore *store);
// Why the store refused a packet: "FOLDER: ERROR" of the temporary file
// ("" when it never failed).
const std::string &store_failure(const ReaderStore *store);
