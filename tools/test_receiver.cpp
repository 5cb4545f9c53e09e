// A window on the platform layer that stands in for the converter's list
// box in child-mode tests. It prints its handle in decimal as the first line,
// then one line "P <wparam> <lparam>" (both as signed 32-bit numbers) for
// every progress message 0x84C3 it receives, and "END" when it exits.
//
//   --disable-after N  EnableWindow(FALSE) once N messages with wparam 1..100
//                      have arrived, before answering the Nth
//   --destroy-after N  DestroyWindow once N such messages have arrived, and
//                      keep running
//   --linger-ms M      after the first done message (wparam -1) run M ms more
//                      to catch extra messages (default 700)
//   --timeout-ms T     exit after T ms in any case (default 120000)
//   --visible          show the window
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace {

constexpr UINT progress_message = WM_APP + 0x4C3;

long disable_after = -1;
long destroy_after = -1;
long linger_ms = 700;
long timeout_ms = 120000;
long percent_count = 0;
bool done_seen = false;
DWORD done_time = 0;
HWND receiver = nullptr;

LRESULT CALLBACK receiver_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg != progress_message) return DefWindowProcA(hwnd, msg, wparam, lparam);
  int32_t w = static_cast<int32_t>(wparam), l = static_cast<int32_t>(lparam);
  printf("P %d %d\n", w, l);
  fflush(stdout);
  if (w >= 1 && w <= 100) {
    percent_count++;
    if (percent_count == disable_after) EnableWindow(hwnd, FALSE);
    if (percent_count == destroy_after) DestroyWindow(hwnd);
  }
  if (w == -1 && !done_seen) {
    done_seen = true;
    done_time = GetTickCount();
  }
  return 0;
}

bool read_long(int argc, char **argv, int *i, const char *name, long *out) {
  if (strcmp(argv[*i], name) != 0 || *i + 1 >= argc) return false;
  *out = strtol(argv[++*i], nullptr, 10);
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  __argc = argc;
  __argv = argv;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  bool visible = false;
  for (int i = 1; i < __argc; i++) {
    if (read_long(__argc, __argv, &i, "--disable-after", &disable_after) ||
        read_long(__argc, __argv, &i, "--destroy-after", &destroy_after) ||
        read_long(__argc, __argv, &i, "--linger-ms", &linger_ms) ||
        read_long(__argc, __argv, &i, "--timeout-ms", &timeout_ms))
      continue;
    if (strcmp(__argv[i], "--visible") == 0) {
      visible = true;
      continue;
    }
    fprintf(stderr, "test_receiver: unknown argument %s\n", __argv[i]);
    return 2;
  }
  if (!instance) {
    fprintf(stderr, "test_receiver: no display\n");
    return 1;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = receiver_proc;
  wc.hInstance = instance;
  wc.lpszClassName = "ZantorTestReceiver";
  if (!RegisterClassA(&wc)) return 1;
  receiver = CreateWindowExA(0, wc.lpszClassName, "test receiver", WS_OVERLAPPEDWINDOW | (visible ? WS_VISIBLE : 0), 10,
                             10, 200, 100, nullptr, nullptr, instance, nullptr);
  if (!receiver) return 1;
  printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(receiver)));
  fflush(stdout);

  // A window-less timer wakes the loop to check the deadlines.
  SetTimer(nullptr, 0, 50, nullptr);
  DWORD start = GetTickCount();
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0)) {
    DispatchMessageA(&msg);
    DWORD now = GetTickCount();
    if (now - start >= static_cast<DWORD>(timeout_ms)) break;
    if (done_seen && now - done_time >= static_cast<DWORD>(linger_ms)) break;
  }
  printf("END\n");
  fflush(stdout);
  return 0;
}
