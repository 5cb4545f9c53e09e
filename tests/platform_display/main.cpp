// The test program's entry. Started with ZANTOR_CHILD_ROLE set, it plays a
// second process for the cross-process tests instead of running the tests:
//   send <hwnd> <msg> <wparam> <lparam>  prints "sending", then "result R"
//   state <hwnd>                         prints "<IsWindow> <IsWindowEnabled>"
//   nodisplay                            prints what the layer gives without a display
//   vanish                               prints the handle of a window of its own, then is
//                                        killed inside the handler of the first message
//                                        sent to it, before it answers (after a minute
//                                        without one it ends)
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"

namespace {

HWND parse_hwnd(const char *s) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(s, nullptr, 10))); }

LRESULT CALLBACK vanish_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg >= WM_USER) raise(SIGKILL);
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

int vanish(void) {
  if (!GetModuleHandleA(nullptr)) return 1;
  WNDCLASSA wc{};
  wc.lpfnWndProc = vanish_proc;
  wc.lpszClassName = "Vanish";
  RegisterClassA(&wc);
  HWND h = CreateWindowExA(0, "Vanish", "vanish", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  if (!h) return 1;
  printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(h)));
  fflush(stdout);
  SetTimer(nullptr, 0, 60000, nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) && m.message != WM_TIMER) DispatchMessageA(&m);
  return 0;
}

int run_role(const char *role, int argc, char **argv) {
  if (strcmp(role, "send") == 0 && argc >= 5) {
    HWND h = parse_hwnd(argv[1]);
    UINT msg = static_cast<UINT>(strtoul(argv[2], nullptr, 10));
    WPARAM w = static_cast<WPARAM>(strtol(argv[3], nullptr, 10));
    LPARAM l = static_cast<LPARAM>(strtol(argv[4], nullptr, 10));
    if (!GetModuleHandleA(nullptr)) return 1;
    printf("sending\n");
    fflush(stdout);
    LRESULT r = SendMessageA(h, msg, w, l);
    printf("result %ld\n", static_cast<long>(r));
    return 0;
  }
  if (strcmp(role, "state") == 0 && argc >= 2) {
    HWND h = parse_hwnd(argv[1]);
    printf("%d %d\n", IsWindow(h), IsWindowEnabled(h));
    return 0;
  }
  if (strcmp(role, "vanish") == 0) return vanish();
  if (strcmp(role, "nodisplay") == 0) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "NoDisplay";
    RegisterClassA(&wc);
    HWND h = CreateWindowExA(0, "NoDisplay", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    printf("module=%d create=%d iswindow=%d find=%d screen=%d\n", GetModuleHandleA(nullptr) != nullptr, h != nullptr,
           IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x200001))), FindWindowA(nullptr, "x") != nullptr,
           GetSystemMetrics(SM_CXSCREEN));
    return 0;
  }
  fprintf(stderr, "unknown child role %s\n", role);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  if (const char *role = getenv("ZANTOR_CHILD_ROLE")) {
    __argc = argc;
    __argv = argv;
    int status = run_role(role, argc, argv);
    fflush(stdout);
    return status;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
