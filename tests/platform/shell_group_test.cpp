// A program started by the shell runs in a process group of its own, so a
// started program held stopped does not outlive its starter: once the
// starter has ended, the kernel hangs up and continues it.
#include "platform/shell_internal.h"
#include "platform/win32.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace {

// The state letter of a process (R, S, T, Z...); 0 when it is gone.
char state_of(pid_t pid) {
  FILE *f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "re");
  if (!f) return 0;
  char line[512];
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = '\0';
  const char *close = strrchr(line, ')');
  return close && close[1] == ' ' ? close[2] : 0;
}

// Polls until the condition holds; false once the deadline has passed.
bool wait_until(const std::function<bool()> &condition, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct Start {
  const char *name;
  std::function<bool()> start;  // starts "sleep 60" through the shell
};

const Start starts[] = {
    {"ShellExecuteA",
     [] { return reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "sleep", "60", nullptr, SW_SHOW)) > 32; }},
    {"WinExec", [] { return WinExec("sleep 60", SW_SHOW) > 31; }},
};

TEST(ShellProcessGroup, AStoppedProgramEndsOnceItsStarterHasEnded) {
  for (const Start &s : starts) {
    // The starter: a process of its own that starts the program, stops it,
    // hands its pid over and ends.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
      close(fds[0]);
      pid_t ids[2] = {s.start() ? shell_last_child() : 0, 0};  // the program and its group
      int status = 0;
      if (ids[0] > 0) ids[1] = getpgid(ids[0]);
      if (ids[0] > 0 &&
          (kill(ids[0], SIGSTOP) != 0 || waitpid(ids[0], &status, WUNTRACED) != ids[0] || !WIFSTOPPED(status)))
        ids[0] = 0;
      if (write(fds[1], ids, sizeof ids) != sizeof ids) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    pid_t ids[2] = {0, 0};
    const bool read_ids = read(fds[0], ids, sizeof ids) == sizeof ids;
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(starter, &status, 0), starter);
    const pid_t program = ids[0];
    ASSERT_TRUE(read_ids && program > 0) << s.name << ": the program was not started and stopped";
    EXPECT_EQ(ids[1], program) << s.name << ": not in a process group of its own";
    EXPECT_TRUE(wait_until([&] { return state_of(program) == 0 || state_of(program) == 'Z'; }, 5000))
        << s.name << ": the stopped program outlived its starter (state " << state_of(program) << ")";
    if (state_of(program) == 'T') {
      kill(program, SIGKILL);
      kill(program, SIGCONT);
    }
  }
}

}  // namespace
