// Signals during a run. On the plain command line a stop signal (Ctrl+C,
// SIGTERM, SIGHUP) ends the run at the next packet with its files finished;
// in child mode it cancels the run. A second stop signal ends the process at
// once. Either way no temporary output file is left behind, also when the
// X connection of a child is lost.
#include "transcoder/transcode.h"
#include "transcoder/transcoder.h"

#include <climits>
#include <csignal>
#include <cstring>

#include <unistd.h>

namespace {

volatile sig_atomic_t stop_signal = 0;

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

}  // namespace

void interrupt_install() {
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
  // A closed pipe or a file size limit is an ordinary write error with its
  // message, not the end of the process.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  if (progress_window) platform_on_display_lost(on_display_lost);
}

int interrupt_requested() { return stop_signal; }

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
