// The two calls the program's main routine and the converter window make
// into the transcoder, without its settings and the media-library headers.
#pragma once

// Runs one transcode from a command line whose first word is the program
// path. Returns 0 when every output was completed; 1 when an option value
// was refused (nothing is opened then), no output file was given, the run
// failed (its temporary output files are then removed) or a stop signal
// ended it early (plain runs keep what was converted).
// The parser may end the process with status 1 (unknown option, missing
// argument).
int app2_main(int argc, char **argv);

// The failure-reporting hook: every failure site passes it a short text for
// a host window. It does nothing in this program.
void hook_message(const char *text);
