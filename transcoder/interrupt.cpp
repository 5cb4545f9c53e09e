// Signals during a run. On the plain command line a stop signal (Ctrl+C,
// SIGTERM, SIGHUP) ends the run at the next packet with its files finished;
// in child mode it cancels the run. A second stop signal ends the process at
// once. A stop signal that the program was started with ignored (nohup, a
// shell's background job) stays ignored. Either way no temporary output file
// is left behind, also when the X connection of a child is lost or when the
// process dies of an abort or a fault inside a library.
#include "transcoder/interrupt.h"

#include "transcoder/cmdline.h"
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

volatile sig_atomic_t stop_signal = 0;
// Set once the read loop has begun: from then on a plain run that is asked
// to stop finishes its files, so their writes must go on.
volatile sig_atomic_t outputs_finish = 0;

// The temporary files being written, kept where a signal handler can read
// them without allocating: one slot per output file, "" when free.
char temporary_files[MAX_FILES][PATH_MAX];

void remove_temporary_files() {
  for (auto &path : temporary_files)
    if (path[0]) unlink(path);
}

void on_stop_signal(int sig) {
  if (stop_signal) {
    remove_temporary_files();
    _exit(1);
  }
  stop_signal = sig;
}

void on_display_lost() { remove_temporary_files(); }

// The signals that end the process when a library aborts or faults, with
// the action each had before the program's own.
constexpr int fatal_signals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int fatal_count = sizeof fatal_signals / sizeof fatal_signals[0];
struct sigaction fatal_before[fatal_count];

// Removes the temporary files, then lets the signal do what it would have
// done without this handler: the action from before (the sanitizers' report,
// say) is put back and called, or the default action ends the process by
// the same signal once this handler returns.
void on_fatal_signal(int sig, siginfo_t *info, void *context) {
  remove_temporary_files();
  int i = 0;
  while (i < fatal_count - 1 && fatal_signals[i] != sig) i++;
  const struct sigaction &before = fatal_before[i];
  sigaction(sig, &before, nullptr);
  if (before.sa_flags & SA_SIGINFO) {
    before.sa_sigaction(sig, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  } else {
    // Blocked while this handler runs: delivered, with the default action,
    // as soon as it returns. A fault would also come again by itself.
    raise(sig);
  }
}

// A stack for the fault handlers, so that they also run when the fault is
// a stack overflow (the sanitizers bring their own).
void ensure_signal_stack() {
  static char stack_memory[64 * 1024];
  stack_t current;
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  stack_t ss;
  memset(&ss, 0, sizeof ss);
  ss.ss_sp = stack_memory;
  ss.ss_size = sizeof stack_memory;
  sigaltstack(&ss, nullptr);
}

int on_library_wait(void *) { return stop_signal != 0; }

int on_output_wait(void *) { return stop_signal != 0 && (progress_window || !outputs_finish); }

}  // namespace

void interrupt_install() {
  // Child mode installs it before the run begins, and app2_main again;
  // once is enough, and a second time would keep this program's own fault
  // handler as the action from before, which it would then call for ever.
  static bool installed = false;
  if (progress_window) platform_on_display_lost(on_display_lost);
  if (installed) return;
  installed = true;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  // No SA_RESTART: a stop signal makes a blocked open or read return, so
  // that an input which never sends anything cannot hold the run.
  sa.sa_flags = 0;
  for (int sig : {SIGINT, SIGTERM, SIGHUP})
    if (!interrupt_signal_ignored(sig)) sigaction(sig, &sa, nullptr);
  // A closed pipe or a file size limit is an ordinary write error with its
  // message, not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  ensure_signal_stack();
  struct sigaction fatal;
  memset(&fatal, 0, sizeof fatal);
  fatal.sa_sigaction = on_fatal_signal;
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (int i = 0; i < fatal_count; i++)
    if (!interrupt_signal_ignored(fatal_signals[i])) sigaction(fatal_signals[i], &fatal, &fatal_before[i]);
}

int interrupt_requested() { return stop_signal; }

bool interrupt_signal_ignored(int sig) {
  struct sigaction current;
  return sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

AVIOInterruptCB interrupt_input_callback() { return AVIOInterruptCB{on_library_wait, nullptr}; }

AVIOInterruptCB interrupt_output_callback() { return AVIOInterruptCB{on_output_wait, nullptr}; }

void interrupt_outputs_finish() { outputs_finish = 1; }

void interrupt_note_temporary(int slot, const char *path) {
  if (slot < 0 || slot >= MAX_FILES) return;
  temporary_files[slot][0] = 0;
  if (strlen(path) >= sizeof temporary_files[slot]) return;
  // The first byte last: a handler sees "" until the whole path is there.
  size_t n = strlen(path);
  memcpy(temporary_files[slot] + 1, path + 1, n);
  temporary_files[slot][0] = path[0];
}

void interrupt_forget_temporary(int slot) {
  if (slot >= 0 && slot < MAX_FILES) temporary_files[slot][0] = 0;
}
