// The Windows entry: hands the process arguments to the program's main
// routine. Its result is dropped: a process that returns normally ends with
// status 0 in every run mode.
#include "converter/converter.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  converter_main(__argc, __argv);
  return 0;
}
