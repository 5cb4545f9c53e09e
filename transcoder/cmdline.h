// The transcoder's entry, which the program's main routine and the
// converter call, and its command-line parser; without the settings and the
// media-library headers.
#pragma once

struct OptionEntry;

// Runs one transcode from a command line whose first word is the program
// path. Returns 0 when every output was completed; 1 when an option value
// was refused (nothing is opened then), no output file was given, the run
// failed (its temporary output files are then removed) or a stop signal
// ended it early (plain runs keep what was converted).
// The parser may end the process with status 1 (unknown option, missing
// argument).
int app2_main(int argc, char **argv);

// Installs the run's signal handling (interrupt.cpp): a stop signal
// (SIGINT, SIGTERM, SIGHUP) is noted for the read loop and makes a blocked
// open or read return, a second one removes the temporary output files and
// ends the process with status 1; a stop signal ignored when the program
// started stays ignored; SIGPIPE and SIGXFSZ are ignored (writes fail with
// their error instead); an abort or a fault removes the temporary files
// before the process dies of it; in child mode a lost display connection
// removes the temporary files before the process ends. app2_main calls it;
// a child run calls it earlier too, so that a stop signal that comes before
// the run has begun is kept for the run. Later calls change nothing but
// the display watch.
void interrupt_install();

// Walks argv[1..argc-1] through the table.
void parse_command_line(int argc, char **argv, const OptionEntry *table);
// A word that is not an option: an output file name.
void take_file_argument(const char *word);
