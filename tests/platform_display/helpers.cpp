/*
 * Test helpers for the display tests: a "Recorder" window class whose procedure appends each
 * message it handles to the shared message_log, with message pumping, and starting, reading and
 * reaping child processes over a pipe. make_window registers that class on first use, and logged
 * filters the log by message. A Child from child_start is read with child_line and ended with
 * child_wait or child_kill, and each of those closes its pipe.
 */
#include "platform_display/helpers.h"

#include "support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

std::vector<Logged> message_log;

LRESULT CALLBACK recorder_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // GetKeyState is read while the message is handled, so each entry keeps the shift state of that
  // moment.
  message_log.push_back(Logged{hwnd, msg, wparam, lparam, GetKeyState(VK_SHIFT)});
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

const char *recorder_class(void) {
  // registered stays false if RegisterClassA fails, so the next call tries again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = recorder_proc;
    wc.cbWndExtra = 16;
    wc.cbClsExtra = 8;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Recorder";
    registered = RegisterClassA(&wc) != 0;
  }
  return "Recorder";
}

HWND make_window(DWORD style, int x, int y, int w, int h, HWND parent, int id) {
  return CreateWindowExA(0, recorder_class(), "recorder", style, x, y, w, h, parent,
                         reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), GetModuleHandleA(nullptr), nullptr);
}

bool pump_step(int wait_ms) {
  MSG m;
  bool any = false;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    // WM_QUIT is removed but not dispatched, so the queue keeps draining.
    if (m.message == WM_QUIT) continue;
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
  // Sleeps only when nothing arrived, for at most 5 ms: a wait_ms of 20 sleeps 5.
  if (!any && wait_ms > 0) Sleep(wait_ms < 5 ? wait_ms : 5);
  return any;
}

void settle() {
  POINT p;
  GetCursorPos(&p);
  // Loops until one whole pass finds no message.
  while (pump_step(0)) {
  }
}

std::vector<Logged> logged(UINT msg) {
  std::vector<Logged> out;
  for (const Logged &l : message_log)
    if (l.msg == msg) out.push_back(l);
  return out;
}

Child child_start(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env) {
  Child c;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return c;
  ProcessSpec spec;
  spec.argv = argv;
  spec.out = fds[1];
  spec.env = extra_env;
  pid_t pid = process_start(spec);
  close(fds[1]);
  // If the start fails, the read end is closed as well and c keeps its defaults.
  if (pid < 0) {
    close(fds[0]);
    return c;
  }
  c.pid = pid;
  c.out = fds[0];
  return c;
}

std::string child_line(Child *child, int timeout_ms, bool pump) {
  DWORD start = GetTickCount();
  for (;;) {
    size_t nl = child->pending.find('\n');
    // Lines are returned without their '\n', and partial text stays in pending between calls.
    if (nl != std::string::npos) {
      std::string line = child->pending.substr(0, nl);
      child->pending.erase(0, nl + 1);
      return line;
    }
    // Returns "" on timeout, or once the pipe is closed and no full line is left. Trailing text
    // without a newline is never returned.
    if (child->out < 0 || GetTickCount() - start >= static_cast<DWORD>(timeout_ms)) return "";
    if (pump) pump_step(0);
    pollfd p{child->out, POLLIN, 0};
    // While pumping, it polls for only 5 ms so window messages keep being served.
    if (poll(&p, 1, pump ? 5 : 50) > 0) {
      char buf[256];
      ssize_t n = read(child->out, buf, sizeof buf);
      // A read of zero or an error ends the output, and the loop can still return the full lines
      // already buffered.
      if (n <= 0) {
        close(child->out);
        child->out = -1;
        continue;
      }
      child->pending.append(buf, static_cast<size_t>(n));
    }
  }
}

int child_wait(Child *child) {
  if (child->pid <= 0) return -1;
  int status = 0;
  pid_t r = waitpid(child->pid, &status, 0);
  child->pid = -1;
  if (child->out >= 0) close(child->out);
  child->out = -1;
  // Gives -1 with no child, a failed wait, or a child ended by a signal.
  return r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void child_kill(Child *child) {
  if (child->pid > 0) kill(child->pid, SIGKILL);
  child_wait(child);
}

std::string test_receiver_path(void) { return std::string(ZANTOR_TOOLS_DIR) + "/test_receiver"; }

std::string self_path(void) {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = 0;
  return buf;
}

bool xdotool(const std::string &args) { return system(("xdotool " + args + " >/dev/null 2>&1").c_str()) == 0; }
