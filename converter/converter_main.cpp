// Run-mode choice. A child command line ends with CHILD_MODE_MARKER and the
// decimal handle of the window that receives the progress messages; any
// other command line with arguments is a plain transcoder run.
#include "converter/converter.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "transcoder/cmdline.h"
#include "transcoder/progress.h"

// True when every character is a decimal digit; the empty word counts too.
static bool is_number(const char *word) {
  for (const char *p = word; *p; p++)
    if (*p < '0' || *p > '9') return false;
  return true;
}

// The window named by a decimal handle. Handles fit 32 bits: a longer
// number names no window (rather than wrapping onto some other window).
static HWND handle_from_text(const char *word) {
  errno = 0;
  unsigned long long v = strtoull(word, nullptr, 10);
  if (errno || v == 0 || v > UINT32_MAX) return nullptr;
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(v));
}

// Builds the converter window, runs it until no window is shown or a quit
// message comes, and frees the App. Without a display there is no window
// to show: that is a failure, reported and ended with status 1, rather than
// a silent status 0.
static int window_mode(int argc, char **argv) {
  ConverterWindow window;
  if (!converter_build(&window, argc, argv)) {
    fprintf(stderr, "zantor: cannot open the converter window (is DISPLAY set?)\n");
    exit(1);
  }
  // The window passes its children's error streams on to its own: a reader
  // of that stream that went away must not end the window (and with it the
  // children's pipes) in the middle of a batch.
  signal(SIGPIPE, SIG_IGN);
  converter_watch_signals(&window);
  converter_run(&window);
  converter_end_children(&window);
  // The App is gone; a batch with failures ended by "Quit program" gives
  // status 1.
  if (window.exit_status) exit(window.exit_status);
  return 0;
}

pid_t converter_parent_at_start = 0;

// The process that started this child run: the pid its starter named in
// CHILD_PARENT_VARIABLE, else the parent this process had when main began
// (or has now, when main did not note it). The variable is taken out of
// the environment, so that nothing this run starts takes it for its own.
static pid_t child_started_by() {
  pid_t parent = converter_parent_at_start > 0 ? converter_parent_at_start : getppid();
  const char *named = getenv(CHILD_PARENT_VARIABLE);
  if (named && *named && is_number(named)) {
    errno = 0;
    unsigned long long v = strtoull(named, nullptr, 10);
    if (!errno && v > 0 && v <= static_cast<unsigned long long>(INT32_MAX)) parent = static_cast<pid_t>(v);
  }
  unsetenv(CHILD_PARENT_VARIABLE);
  return parent;
}

// A child run never outlives the process that started it (the window):
// the kernel sends it SIGTERM, which cancels the run, when that process
// ends, however it ends. The request is made by the child itself, as it
// does not pass across the fork of a spawn; a parent that ended before it
// was made is seen by the child's parent being another one now. Either way
// the run stops as cancelled: the stop handling is installed first, so the
// signal is kept for the run (which then ends with status 1 and removes
// what it wrote) rather than ending the process by itself.
static void end_with_parent(pid_t parent) {
  interrupt_install();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) raise(SIGTERM);
}

// The window starts each child in a process group of its own, which is a
// background group of the terminal the window may have been started from:
// with "stty tostop" the child's first write to that terminal (the WMV3
// decoder's trace lines go to standard output) would stop it for good, as
// no shell knows of its group to continue it. An ignored SIGTTOU lets the
// write through, whatever the terminal's settings.
static void write_to_any_terminal() { signal(SIGTTOU, SIG_IGN); }

int converter_main(int argc, char **argv) {
  if (argc < 2) return window_mode(argc, argv);

  if (!is_number(argv[argc - 1])) return app2_main(argc, argv);
  const pid_t parent = child_started_by();

  progress_window = handle_from_text(argv[argc - 1]);
  if (!progress_window || !IsWindow(progress_window)) {
    progress_window = nullptr;
    return CHILD_MODE_REJECTED;
  }
  argv[argc - 1] = nullptr;
  if (strcmp(argv[argc - 2], CHILD_MODE_MARKER) != 0) {
    progress_window = nullptr;
    return CHILD_MODE_REJECTED;
  }
  argv[argc - 2] = nullptr;
  write_to_any_terminal();
  end_with_parent(parent);

  // The window reads this run's error stream for the cause of a failure.
  hook_to_error_stream = 1;
  progress_send(0, 0);
  int result = app2_main(argc - 2, argv);
  if (!progress_done_sent) progress_send(PROGRESS_DONE, 0);
  return result;
}
