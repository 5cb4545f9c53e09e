// The shell's process side: console control events (SIGINT, SIGHUP and
// SIGTERM handed to handlers inside the message wait), the process id of a
// process handle, and the name a program started through a process's "exe"
// link sees as argv[0].
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell_internal.h"
#include "platform/win32.h"

namespace {

std::vector<DWORD> events_seen;

BOOL WINAPI take_and_quit(DWORD event) {
  events_seen.push_back(event);
  PostQuitMessage(0);
  return TRUE;
}

BOOL WINAPI decline(DWORD) { return FALSE; }

// Each signal reaches the handler as its event, in the message wait and not
// in the signal handler: nothing is seen before the wait.
TEST(ConsoleControlEvents, SignalsReachTheHandlerInTheMessageWait) {
  ASSERT_TRUE(SetConsoleCtrlHandler(take_and_quit, TRUE));
  const struct {
    int sig;
    DWORD event;
  } cases[] = {{SIGINT, CTRL_C_EVENT}, {SIGHUP, CTRL_CLOSE_EVENT}, {SIGTERM, CTRL_SHUTDOWN_EVENT}};
  for (const auto &c : cases) {
    events_seen.clear();
    ASSERT_EQ(raise(c.sig), 0);
    EXPECT_TRUE(events_seen.empty());
    MSG msg;
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));  // the handler's quit
    ASSERT_EQ(events_seen.size(), 1u) << c.sig;
    EXPECT_EQ(events_seen[0], c.event) << c.sig;
  }
  EXPECT_TRUE(SetConsoleCtrlHandler(take_and_quit, FALSE));
  EXPECT_FALSE(SetConsoleCtrlHandler(take_and_quit, FALSE));
}

// A signal that no handler takes ends the process as it would without them.
TEST(ConsoleControlEvents, ASignalNoHandlerTakesEndsTheProcess) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (!SetConsoleCtrlHandler(decline, TRUE)) _exit(3);
    raise(SIGTERM);
    MSG msg;
    GetMessageA(&msg, nullptr, 0, 0);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

std::string first_word_of_cmdline(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return all.substr(0, all.find('\0'));
}

std::string link_of(const std::string &path) {
  char buffer[4096];
  ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

// A program started through another process's /proc/PID/exe link runs that
// link's file and sees the file's real path as argv[0], not the link.
TEST(ShellProgramName, AnExeLinkStartsTheProgramUnderItsRealName) {
  pid_t holder = fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char *>(nullptr));
    _exit(127);
  }
  std::string link = "/proc/" + std::to_string(holder) + "/exe";
  std::string real;
  for (int i = 0; i < 200 && (real = link_of(link)).find("sleep") == std::string::npos; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_NE(real.find("sleep"), std::string::npos) << real;

  SHELLEXECUTEINFOA info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = link.c_str();
  info.lpParameters = "30";
  ASSERT_TRUE(ShellExecuteExA(&info));
  DWORD pid = GetProcessId(info.hProcess);
  ASSERT_EQ(static_cast<pid_t>(pid), shell_last_child());
  std::string seen;
  for (int i = 0; i < 200 && (seen = first_word_of_cmdline(static_cast<pid_t>(pid))) != real; i++)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(seen, real);
  EXPECT_EQ(link_of("/proc/" + std::to_string(pid) + "/exe"), real);
  EXPECT_EQ(GetProcessId(nullptr), 0u);

  kill(static_cast<pid_t>(pid), SIGKILL);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, 10000), WAIT_OBJECT_0);
  CloseHandle(info.hProcess);
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
}

}  // namespace
