// The program's main routine and its run modes: the converter window, a
// child transcoder that reports progress to that window, and the plain
// command-line transcoder.
#pragma once

#include "transcoder/progress.h"

// Picks the run mode from the command line. Returns 0 after window mode,
// app2_main's result in child and plain mode, or CHILD_MODE_REJECTED when
// the command line looks like child mode but is not valid.
int converter_main(int argc, char **argv);
