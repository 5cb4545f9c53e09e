// Process-wide pieces: the Windows entry's argc/argv, the module handle
// (which says whether there is a display), time, the last error, system
// metrics and the beep.
#include <cerrno>
#include <chrono>
#include <ctime>

#include "platform/win32.h"
#include "platform/x11/x11.h"

int __argc = 0;
char **__argv = nullptr;

namespace {

thread_local DWORD last_error = 0;

// Any non-null value will do as the program's instance.
char module_token;

}  // namespace

HMODULE GetModuleHandleA(LPCSTR name) {
  // Only the program itself is a module here; without a display the
  // program has no GUI.
  if (name || !x11_open()) return nullptr;
  return reinterpret_cast<HMODULE>(&module_token);
}

DWORD GetTickCount(void) {
  using namespace std::chrono;
  return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Sleep(DWORD ms) {
  timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

DWORD GetLastError(void) { return last_error; }

void SetLastError(DWORD error) { last_error = error; }

int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN: {
      int w = 0, h = 0;
      if (x11_open()) x11_screen_size(&w, &h);
      return index == SM_CXSCREEN ? w : h;
    }
    // Fixed frame values: the X window is only the client area, and the
    // program's frame arithmetic needs consistent numbers.
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return 17;
    case SM_CYCAPTION:
      return 19;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return 3;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR:
      return 32;
    case SM_CYMENU:
      return 19;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
      return 4;
    default:
      return 0;
  }
}

void platform_on_display_lost(void (*hook)(void)) { x11_set_connection_lost_hook(hook); }

BOOL MessageBeep(UINT) {
  if (!x11_open()) return FALSE;
  x11_bell();
  return TRUE;
}
