// Shared pieces of the display tests: a recording window procedure, a
// message pump with a deadline, the fence before a check, and child
// processes (the test receiver, or this test program again in a "child
// role", see main.cpp).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/win32.h"

// A display test skips itself where no display can be opened (as without
// DISPLAY). Used first thing in a test body or fixture SetUp.
#define SKIP_WITHOUT_DISPLAY() \
  if (!GetModuleHandleA(nullptr)) GTEST_SKIP() << "no display"

struct Logged {
  HWND hwnd;
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  short shift_state;  // GetKeyState(VK_SHIFT) while the message was handled
};

// Every message that reaches recorder_proc (before DefWindowProcA).
extern std::vector<Logged> message_log;
LRESULT CALLBACK recorder_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Registers the recording class once (CS_DBLCLKS, 16 extra window bytes,
// 8 extra class bytes) and returns its name.
const char *recorder_class(void);
HWND make_window(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, int id = 0);

// Retrieves, translates and dispatches messages until done() holds or
// timeout_ms have passed; returns done().
template <typename F>
bool pump_until(F done, int timeout_ms);
bool pump_step(int wait_ms);

// The fence before a check: a round trip to the X server (the pointer
// query's reply comes after every event the server made for this process),
// then every queued message is served, with what serving them queued.
void settle();

// The log entries with message msg.
std::vector<Logged> logged(UINT msg);

// A child process with its standard output on a pipe.
struct Child {
  pid_t pid = -1;
  int out = -1;
  std::string pending;
};
// argv[0] is the program; extra_env entries are NAME=VALUE (a bare NAME
// unsets it).
Child child_start(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env = {});
// How long a test waits for a child's next line: generous, because a
// sanitised child starts slowly on a loaded machine.
constexpr int child_line_ms = 60000;
// The next line of its output, "" at end of file or after timeout_ms; pumps
// messages while waiting when pump is set.
std::string child_line(Child *child, int timeout_ms, bool pump = false);
// Waits for the exit and returns the status (or -1).
int child_wait(Child *child);
void child_kill(Child *child);
std::string test_receiver_path(void);
std::string self_path(void);
// Runs xdotool with the arguments; true on success.
bool xdotool(const std::string &args);

template <typename F>
bool pump_until(F done, int timeout_ms) {
  DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start >= static_cast<DWORD>(timeout_ms)) return done();
    pump_step(10);
  }
  return true;
}
