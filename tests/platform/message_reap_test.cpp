// A child started by ShellExecuteA that ends is reaped by the message pump
// alone: the program does nothing but fetch messages, and no zombie stays
// behind until the next start.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/shell_internal.h"
#include "platform/win32.h"

namespace {

// 'Z' for a zombie, another state letter while it runs, 0 when the process
// is gone (reaped).
char process_state(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return 0;
  size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() ? stat[paren + 2] : '?';
}

// Starts a program that exits with status 3 and waits until it has ended,
// without reaping it: afterwards it is a zombie until somebody waits for it.
pid_t start_and_let_end() {
  HINSTANCE r = ShellExecuteA(nullptr, "open", "/bin/sh", "-c \"exit 3\"", nullptr, SW_SHOW);
  if (reinterpret_cast<intptr_t>(r) <= 32) return 0;
  pid_t pid = shell_last_child();
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0) return 0;
  return pid;
}

TEST(MessageReap, EndedChildIsReapedByThePump) {
  struct Case {
    const char *pump;
    bool (*fetch)();
  };
  const Case cases[] = {
      {"PeekMessageA",
       [] {
         MSG m;
         PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
         return true;
       }},
      {"GetMessageA",
       [] {
         // A thread message posted first, so that the fetch returns.
         PostMessageA(nullptr, WM_USER + 7, 0, 0);
         MSG m;
         return GetMessageA(&m, nullptr, 0, 0) == TRUE && m.message == WM_USER + 7;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pump);
    // The first fetch sets up the watch; the child ends after that.
    MSG m;
    PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
    pid_t pid = start_and_let_end();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(process_state(pid), 'Z');
    ASSERT_TRUE(c.fetch());
    EXPECT_EQ(process_state(pid), 0) << "still a zombie after the pump ran";
    // The layer itself reaped it and kept the status.
    int status = shell_child_exit_status(pid);
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
  }
}

}  // namespace
