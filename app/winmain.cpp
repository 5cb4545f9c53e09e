// The Windows entry: hands the process arguments to the program's main
// routine and ends the process with its result: 0 after the window or a
// complete run, 1 after a failed run, 2 for a rejected child command line.
#include "converter/converter.h"
#include "platform/win32.h"
#include "transcoder/progress.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  int result = converter_main(__argc, __argv);
  return result == CHILD_MODE_REJECTED ? 2 : result;
}
