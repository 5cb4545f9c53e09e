// The allocator: plain and guarded sets, the error log, the out-of-memory
// exit and the guard checks. Everything that ends the process, switches the
// allocator set or exhausts the byte counter runs in a child process.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <climits>
#include <cstring>
#include <ctime>

#include "toolkit/core/memory.h"
#include "toolkit_test_util.h"

#if defined(__SANITIZE_ADDRESS__)
// Let the address sanitizer's allocator report failure by NULL, as the C
// library does, so that the allocator's own out-of-memory path runs.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// Limits the child's address space so that a 2 GiB block cannot be had.
void limit_address_space() {
  std::ifstream status("/proc/self/status");
  std::string line;
  rlim_t size_kb = 0;
  while (std::getline(status, line))
    if (line.rfind("VmSize:", 0) == 0) size_kb = std::strtoull(line.c_str() + 7, nullptr, 10);
  struct rlimit limit;
  limit.rlim_cur = limit.rlim_max = (size_kb + 256 * 1024) * 1024;
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(98);
}

// The log as a failing run writes it: the header with the time of the first
// message, then rest (the three call counts and the messages).
bool log_is(const std::string &log, const std::string &rest) {
  const std::string head = "\nApp memory error happened at ";
  if (log.rfind(head, 0) != 0) return false;
  size_t line_end = log.find('\n', head.size());
  if (line_end == std::string::npos) return false;
  std::string stamp = log.substr(head.size(), line_end - head.size());
  struct tm when = {};
  const char *parsed = strptime(stamp.c_str(), "%a %b %d %H:%M:%S %Y", &when);
  return parsed && !*parsed && log.substr(line_end) == "\n\n" + rest;
}

bool ends_with(const std::string &s, const std::string &tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

const char *const ZERO_COUNTS =
    "  app_alloc has been called:   0 times\n"
    "  app_realloc has been called: 0 times\n"
    "  app_free has been called:    0 times\n";

void *kept_block;  // a global, so the leak checker sees it as reachable at exit

}  // namespace

TEST(MemoryPlain, SizesBelowOneResizesAndTheByteCounter) {
  InTempDir dir;
  int before = app_mem_in_use();
  EXPECT_EQ(app_alloc(0), nullptr);
  EXPECT_EQ(app_alloc(-5), nullptr);
  EXPECT_EQ(app_calloc(0), nullptr);
  EXPECT_EQ(app_mem_in_use(), before);

  char *p = static_cast<char *>(app_realloc(nullptr, 10));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(app_mem_in_use(), before + 10);
  memcpy(p, "abcdefghi", 10);
  p = static_cast<char *>(app_realloc(p, 4000));
  EXPECT_STREQ(p, "abcdefghi");
  EXPECT_EQ(app_mem_in_use(), before + 10) << "a resize does not count";
  EXPECT_EQ(app_realloc(p, 0), nullptr);  // frees: the leak checker would see it otherwise
  EXPECT_EQ(app_mem_in_use(), before + 10) << "the plain set never lowers the count";

  unsigned char *z = static_cast<unsigned char *>(app_calloc(300));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(z[i], 0) << i;
  app_free(z);
  app_free(nullptr);
  EXPECT_FALSE(std::filesystem::exists("apperror.txt"));
}

TEST(MemoryPlain, ByteCounterSaturatesInsteadOfOverflowing) {
  TempDir dir;
  // 40 blocks of 64 MiB add up to 2.5 GiB, past the 32-bit range.
  int status = run_in_child(dir.path, [] {
    for (int i = 0; i < 40; i++) app_free(app_alloc(64 << 20));
    _exit(app_mem_in_use() == INT_MAX ? 0 : 3);
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(MemoryPlain, OutOfMemoryLogsAndExitsWithStatusOne) {
  struct Case {
    const char *name;
    void (*run)();
    const char *log_tail;
  } cases[] = {
      {"alloc", [] { app_alloc(INT_MAX); }, "  first 7\n  app_alloc: ran out of memory.\n"},
      {"realloc",
       [] {
         kept_block = app_alloc(16);
         app_realloc(kept_block, INT_MAX);
       },
       "  first 7\n  app_realloc: ran out of memory.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int status = run_in_child(dir.path, [&c] {
      app_mem_log("first %d\n", 7);  // the header is written before this one only
      limit_address_space();
      c.run();
      _exit(4);  // the failing call must not return
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string log = read_file(dir / "apperror.txt");
    EXPECT_TRUE(log_is(log, std::string(ZERO_COUNTS) + c.log_tail)) << log;
  }
}

TEST(MemoryGuarded, LayoutCountsAndResize) {
  TempDir dir;
  int status = run_in_child(dir.path, [] {
    app_mem_debug(1);
    int before = app_mem_in_use();
    unsigned char *p = static_cast<unsigned char *>(app_alloc(5));
    if (app_mem_length(p) != 5 || app_mem_in_use() != before + 5) _exit(10);
    uint32_t guard;
    // 5 user bytes, 3 fill bytes 0x55, the end guard at offset 8.
    if (p[5] != 0x55 || p[6] != 0x55 || p[7] != 0x55) _exit(11);
    memcpy(&guard, p + 8, 4);
    if (guard != 0x5AFE1DEA) _exit(12);
    memcpy(p, "abcd", 5);
    p = static_cast<unsigned char *>(app_realloc(p, 9));
    memcpy(&guard, p + 12, 4);
    if (strcmp(reinterpret_cast<char *>(p), "abcd") != 0 || app_mem_length(p) != 9 || guard != 0x5AFE1DEA) _exit(13);
    if (app_mem_in_use() != before + 9) _exit(14);
    app_free(p);
    if (app_mem_in_use() != before) _exit(15);
    void *big = app_alloc(MEM_CHECKED_MAX);  // the largest size is accepted
    if (!big) _exit(16);
    app_free(big);
    if (app_alloc(0) != nullptr) _exit(17);
    void *q = app_realloc(nullptr, 3);  // a NULL block is allocated
    if (app_mem_length(q) != 3) _exit(18);
    if (app_realloc(q, 0) != nullptr || app_mem_in_use() != before) _exit(19);  // size 0 frees
  });
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "apperror.txt"));
}

TEST(MemoryGuarded, FaultsAreLoggedAndAbort) {
  struct Case {
    const char *name;
    void (*run)();
    const char *log_tail;
  } cases[] = {
      {"negative size", [] { app_alloc(-1); }, "  app_alloc: requested size is negative (-1)\n"},
      {"too big", [] { app_alloc(MEM_CHECKED_MAX + 1); }, "  app_alloc: requested size is too big (134217729)\n"},
      {"overrun of the last block",
       [] {
         kept_block = app_alloc(5);
         static_cast<char *>(kept_block)[5] = 'X';
         app_alloc(1);
       },
       "  app_alloc: error when checking last allocated pointer\n"
       "  app_mem_check: end buffer corrupted at offset 5.\n"
       "   Block length is 5.\n"
       "   Start buffer is 0x5AFEC0DE.\n"
       "   End buffer is 0x5AFE1DEA.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    int status = run_in_child(dir.path, [&c] {
      app_mem_debug(1);
      c.run();
      _exit(4);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    std::string log = read_file(dir / "apperror.txt");
    EXPECT_TRUE(ends_with(log, c.log_tail)) << log;
    EXPECT_EQ(log.rfind("\nApp memory error happened at ", 0), 0u) << log;
  }
}
