// The process entry: keep argc/argv where the Windows entry expects them
// (__argc, __argv) and hand over to WinMain (winmain.cpp beside this file).
#include <unistd.h>

#include "converter/converter.h"
#include "platform/win32.h"

int main(int argc, char **argv) {
  // Before anything else: a child run compares its parent now with this
  // one, and the parent may die while the display is being opened.
  converter_parent_at_start = getppid();
  __argc = argc;
  __argv = argv;
  return WinMain(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
}
