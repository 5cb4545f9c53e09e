// The sending side of the child-mode protocol: the progress messages to the
// window and the failure reports written to the error stream for it. Calls
// nothing else of the transcoder, so that every step can report through it.
#include "transcoder/progress.h"

#include <cstdio>

HWND progress_window = nullptr;
int progress_done_sent = 0;

int hook_to_error_stream = 0;

void progress_send(WPARAM wparam, LPARAM lparam) {
  if (progress_window) SendMessageA(progress_window, MSG_CONVERSION_PROGRESS, wparam, lparam);
}

bool progress_cancelled() {
  return progress_window && (!IsWindow(progress_window) || !IsWindowEnabled(progress_window));
}

void progress_send_failed() {
  if (!progress_window || progress_done_sent) return;
  progress_send(PROGRESS_DONE, PROGRESS_FAILED);
  progress_done_sent = 1;
}

void progress_send_report(const char *text, const char *detail) {
  if (!hook_to_error_stream) return;
  fprintf(stderr, "%c%s", CHILD_REPORT_START, text ? text : "");
  if (detail) {
    fputc(CHILD_REPORT_DETAIL, stderr);
    for (const char *p = detail; *p; p++) fputc(*p == '\n' || *p == '\r' ? ' ' : *p, stderr);
  }
  fputc('\n', stderr);
  fflush(stderr);
}

void hook_message(const char *text) { progress_send_report(text, nullptr); }
