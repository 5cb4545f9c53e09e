// The toolkit allocator and its error log. The public entry points carry the
// app_ prefix because every toolkit module calls them as the application's
// allocator, but they are this module's functions, not the App record's:
// the App code lives in app.cpp, the allocator here.
#include "toolkit/core/memory.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The two allocator sets behind the hook table.
static void *mem_plain_alloc(int size);
static void *mem_plain_realloc(void *ptr, int size);
static void mem_plain_free(void *ptr);
static void *mem_checked_alloc(int size);
static void *mem_checked_realloc(void *ptr, int size);
static void mem_checked_free(void *ptr);

namespace {

// A live block carries the start and end markers; free overwrites them with the freed markers, so
// a later check can tell a freed block from one whose guards were overwritten.
constexpr uint32_t GUARD_START = 0x5AFEC0DE;
constexpr uint32_t GUARD_START_FREED = 0xDECEA5ED;
constexpr uint32_t GUARD_END = 0x5AFE1DEA;
constexpr uint32_t GUARD_END_FREED = 0xDEADD0D0;
constexpr unsigned char FILL = 0x55;
// Header bytes before the user pointer: a 4-byte size word, then the 4-byte start guard.
constexpr int HEADER = 8;

// The plain set is in place from start-up until app_mem_debug switches it.
Allocator allocator = {mem_plain_alloc, mem_plain_realloc, mem_plain_free};

// Kept in 64 bits so that a long-running plain set, which only ever adds,
// cannot overflow; app_mem_in_use saturates when it reports.
int64_t bytes_in_use = 0;
// Makes app_mem_log write its header only before the first message of the process.
int log_header_written = 0;
// Only the guarded entry points increment these counters, so under the plain set the log header
// reports zeros.
int64_t alloc_calls = 0;  // 64 bits: a long debug run must not overflow them
int64_t realloc_calls = 0;
int64_t free_calls = 0;
// User pointer of the newest guarded alloc or realloc; each guarded call checks it first, so an
// overrun of that block is caught at the next call. Free clears it when that block goes.
void *last_block = nullptr;

// Guarded layout: [size][start guard][user bytes][fill 0x55 ...][end guard],
// the end guard at user offset (size & ~3) + 4.
unsigned char *block_base(void *user) { return static_cast<unsigned char *>(user) - HEADER; }
// The words are copied with memcpy, so the byte pointer need not be aligned for a 32-bit read.
int32_t read_word(const unsigned char *p) {
  int32_t v;
  memcpy(&v, p, 4);
  return v;
}
uint32_t read_uword(const unsigned char *p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
void write_word(unsigned char *p, uint32_t v) { memcpy(p, &v, 4); }
// Header 8 + rounded size + 4 to reach the end guard + 4 for the guard; a size of 5 gives 4 + 16 =
// 20 bytes.
int heap_size(int size) { return (size & ~3) + 16; }
// Always 1 to 4 bytes past size: size 4 gives 8 (4 fill bytes), size 5 gives 8 (3), size 7 gives 8
// (1).
int end_offset(int size) { return (size & ~3) + 4; }

// Writes the fill bytes and the end guard behind a block of size user bytes.
void write_tail(unsigned char *user, int size) {
  int end = end_offset(size);
  memset(user + size, FILL, static_cast<size_t>(end - size));
  write_word(user + end, GUARD_END);
}

// Checked before the caller's own work, so a fault in the newest block is reported even if the
// current call never touches it.
void check_last(const char *message) {
  if (last_block) app_mem_check(last_block, message);
}

}  // namespace

void *app_alloc(int size) { return allocator.alloc(size); }

// Only the size user bytes are zeroed; a guarded block's fill bytes and end guard are left intact.
void *app_calloc(int size) {
  void *p = allocator.alloc(size);
  if (p) memset(p, 0, static_cast<size_t>(size));
  return p;
}

void *app_realloc(void *ptr, int size) { return allocator.realloc(ptr, size); }

void app_free(void *ptr) { allocator.free(ptr); }

// Clamped in both directions, because the guarded realloc and free can subtract as well as add.
int app_mem_in_use() {
  if (bytes_in_use > INT32_MAX) return INT32_MAX;
  if (bytes_in_use < INT32_MIN) return INT32_MIN;
  return static_cast<int>(bytes_in_use);
}

// A guarded free or realloc reads the header 8 bytes before the pointer, which a plain block does
// not have; this is why switching after blocks exist is ruled out.
int app_mem_debug(int flag) {
  if (flag)
    allocator = {mem_checked_alloc, mem_checked_realloc, mem_checked_free};
  else
    allocator = {mem_plain_alloc, mem_plain_realloc, mem_plain_free};
  return flag;
}

void app_mem_log(const char *format, ...) {
  // The file is opened and closed for each message, so every message is on disk before an abort
  // that may follow.
  FILE *f = fopen("apperror.txt", "a");
  if (!f) return;
  if (!log_header_written) {
    log_header_written = 1;
    time_t now = time(nullptr);
    struct tm local;
    char stamp[64] = "";
    // If the local time cannot be read, the stamp stays the empty string it started as.
    if (localtime_r(&now, &local)) asctime_r(&local, stamp);
    fprintf(f, "\nApp memory error happened at ");
    fprintf(f, "%s\n", stamp);
    fprintf(f, "  app_alloc has been called:   %ld times\n", static_cast<long>(alloc_calls));
    fprintf(f, "  app_realloc has been called: %ld times\n", static_cast<long>(realloc_calls));
    fprintf(f, "  app_free has been called:    %ld times\n", static_cast<long>(free_calls));
  }
  fputs("  ", f);
  va_list args;
  va_start(args, format);
  vfprintf(f, format, args);
  va_end(args);
  fflush(f);
  fclose(f);
}

// --- plain set -------------------------------------------------------------

static void *mem_plain_alloc(int size) {
  // A size below 1 returns NULL before malloc and is not added to the byte count.
  if (size < 1) return nullptr;
  void *p = malloc(static_cast<size_t>(size));
  if (!p) {
    app_mem_log("app_alloc: ran out of memory.\n");
    exit(1);
  }
  // This is the only place the plain set changes bytes_in_use; its realloc and free leave it
  // alone, so the figure only grows.
  bytes_in_use += size;
  return p;
}

// A size below 1 frees ptr, and a NULL ptr is passed to the plain alloc, which then counts the
// bytes.
static void *mem_plain_realloc(void *ptr, int size) {
  if (size < 1) {
    mem_plain_free(ptr);
    return nullptr;
  }
  if (!ptr) return mem_plain_alloc(size);
  void *p = realloc(ptr, static_cast<size_t>(size));
  if (!p) {
    app_mem_log("app_realloc: ran out of memory.\n");
    exit(1);
  }
  return p;
}

static void mem_plain_free(void *ptr) {
  if (ptr) free(ptr);
}

// --- guarded set -----------------------------------------------------------

void app_mem_check(void *ptr, const char *message) {
  // The start guard is checked first, and the size is bounded next, before it is used to find the
  // end guard; a corrupt size would otherwise send that read outside the block.
  if (!ptr) return;
  unsigned char *base = block_base(ptr);
  unsigned char *user = static_cast<unsigned char *>(ptr);
  int32_t size = read_word(base);
  uint32_t start = read_uword(base + 4);
  unsigned long s = start;
  long len = size;

  if (start == GUARD_START_FREED) {
    app_mem_log("%s", message);
    app_mem_log("app_mem_check: block has already been freed.\n");
    app_mem_log(" Start buffer is 0x%-8.8lX\n", s);
    abort();
  }
  if (start != GUARD_START) {
    app_mem_log("%s", message);
    app_mem_log("app_mem_check: block start buffer is wrong.\n");
    app_mem_log(" Start buffer is 0x%-8.8lX\n", s);
    abort();
  }
  if (size < 0) {
    app_mem_log("%s", message);
    app_mem_log("app_mem_check: block size is negative (size is corrupt?).\n");
    app_mem_log(" Block length is %ld.\n", len);
    app_mem_log(" Start buffer is 0x%-8.8lX\n", s);
    abort();
  }
  if (size > MEM_CHECKED_MAX) {
    app_mem_log("%s", message);
    app_mem_log("app_mem_check: block is too big (size is corrupt?).\n");
    app_mem_log(" Block length is %ld.\n", len);
    app_mem_log(" Start buffer is 0x%-8.8lX\n", s);
    abort();
  }
  uint32_t end = read_uword(user + end_offset(size));
  unsigned long e = end;
  // A freed end marker behind a live start marker means the two guards disagree about the block's
  // state.
  if (end == GUARD_END_FREED) {
    app_mem_log("%s", message);
    app_mem_log("app_mem_check: block buffers disagree.\n");
    app_mem_log(" Block length is %ld.\n", len);
    app_mem_log(" Start buffer is 0x%-8.8lX.\n", s);
    app_mem_log(" End buffer is 0x%-8.8lX.\n", e);
    abort();
  }
  if (end != GUARD_END) {
    app_mem_log("%s", message);
    app_mem_log("app_mem_check: end of block was overwritten.\n");
    app_mem_log(" Block length is %ld.\n", len);
    app_mem_log(" Start buffer is 0x%-8.8lX.\n", s);
    app_mem_log(" End buffer is 0x%-8.8lX.\n", e);
    abort();
  }
  // The bytes between the user size and the end guard must still hold the fill value: for a size
  // of 5 these are offsets 5, 6 and 7.
  for (int i = size; i < end_offset(size); i++) {
    if (user[i] != FILL) {
      app_mem_log("%s", message);
      app_mem_log("app_mem_check: end buffer corrupted at offset %d.\n", i);
      app_mem_log(" Block length is %ld.\n", len);
      app_mem_log(" Start buffer is 0x%-8.8lX.\n", s);
      app_mem_log(" End buffer is 0x%-8.8lX.\n", e);
      abort();
    }
  }
}

// Only blocks from the guarded set have the size word this reads; the check runs before the size
// is trusted.
int app_mem_length(void *ptr) {
  if (!ptr) return 0;
  app_mem_check(ptr, "app_mem_length: error with the pointer passed in\n");
  return read_word(block_base(ptr));
}

// The call is counted and the newest block is checked even when this call then returns NULL for a
// zero size; a negative size aborts instead.
static void *mem_checked_alloc(int size) {
  alloc_calls++;
  check_last("app_alloc: error when checking last allocated pointer\n");
  if (size == 0) return nullptr;
  if (size < 0) {
    app_mem_log("app_alloc: requested size is negative (%ld)\n", static_cast<long>(size));
    abort();
  }
  if (size > MEM_CHECKED_MAX) {
    app_mem_log("app_alloc: requested size is too big (%ld)\n", static_cast<long>(size));
    abort();
  }
  // Counted before the malloc, so a failed malloc aborts with the bytes already added.
  bytes_in_use += size;
  unsigned char *base = static_cast<unsigned char *>(malloc(static_cast<size_t>(heap_size(size))));
  if (!base) {
    app_mem_log("app_alloc: ran out of memory.\n");
    abort();
  }
  // The header and the tail are written before the pointer is handed out, so the block passes
  // app_mem_check at once.
  write_word(base, static_cast<uint32_t>(size));
  write_word(base + 4, GUARD_START);
  write_tail(base + HEADER, size);
  last_block = base + HEADER;
  return last_block;
}

static void *mem_checked_realloc(void *ptr, int size) {
  realloc_calls++;
  check_last("app_realloc: error when checking last allocated pointer\n");
  // A NULL ptr goes through the guarded alloc, so the call counts as both a realloc and an alloc
  // and the newest block is checked twice.
  if (!ptr) return mem_checked_alloc(size);
  if (size == 0) {
    mem_checked_free(ptr);
    return nullptr;
  }
  if (size < 0) {
    app_mem_log("app_realloc: requested size is negative (%ld)\n", static_cast<long>(size));
    abort();
  }
  if (size > MEM_CHECKED_MAX) {
    app_mem_log("app_realloc: requested size is too big (%ld)\n", static_cast<long>(size));
    abort();
  }
  // The block is checked before its size word is read, so a corrupt header aborts instead of
  // feeding the byte count.
  app_mem_check(ptr, "app_realloc: error with pointer passed in\n");
  int old_size = read_word(block_base(ptr));
  // Added as a 64-bit difference: shrinking a block lowers the count, growing it raises it.
  bytes_in_use += static_cast<int64_t>(size) - old_size;
  // realloc keeps the header bytes, so the start guard survives and only the size word and tail
  // are rewritten; when the block grows, the bytes past the old size keep whatever they held, old
  // fill and guard bytes included.
  unsigned char *base = static_cast<unsigned char *>(realloc(block_base(ptr), static_cast<size_t>(heap_size(size))));
  if (!base) {
    app_mem_log("app_realloc: ran out of memory.\n");
    abort();
  }
  write_word(base, static_cast<uint32_t>(size));
  write_tail(base + HEADER, size);
  last_block = base + HEADER;
  return last_block;
}

static void mem_checked_free(void *ptr) {
  // Counted and preceded by the newest-block check even for a NULL ptr.
  free_calls++;
  check_last("app_free: error when checking last allocated pointer\n");
  if (!ptr) return;
  // The newest block was just checked by check_last, so it is not checked again; clearing
  // last_block keeps later calls from checking a block that is gone.
  if (ptr == last_block)
    last_block = nullptr;
  else
    app_mem_check(ptr, "app_free: error with pointer passed in\n");
  unsigned char *base = block_base(ptr);
  int size = read_word(base);
  bytes_in_use -= size;
  // The freed markers are written before the free, so a later check of this pointer finds them if
  // the heap has not reused the memory.
  write_word(base + 4, GUARD_START_FREED);
  write_word(base + HEADER + end_offset(size), GUARD_END_FREED);
  // The fill covers the user bytes and the fill bytes up to the end guard, stopping just before
  // it, so the freed end marker written above stays.
  memset(base + HEADER, FILL, static_cast<size_t>(end_offset(size)));
  free(base);
}
