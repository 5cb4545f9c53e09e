// The process entry: keep argc/argv where the Windows entry expects them
// (__argc, __argv) and hand over to WinMain (winmain.cpp beside this file).
#include "platform/win32.h"

int main(int argc, char **argv) {
  __argc = argc;
  __argv = argv;
  return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
