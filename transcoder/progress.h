// The child-mode progress protocol shared by the transcoder (sender) and
// the converter window (receiver). A child run sends MSG_CONVERSION_PROGRESS
// to progress_window with a blocking SendMessageA: (0, 0) at the start, the
// percentage of the input consumed (0..100, 0), then exactly one done
// message, (PROGRESS_DONE, PROGRESS_FAILED) after a failure or
// (PROGRESS_DONE, 0) otherwise.
#pragma once

#include "platform/win32.h"

// The one message of the protocol, in the application message range.
constexpr UINT MSG_CONVERSION_PROGRESS = WM_APP + 0x4C3;
// wparam of the done message: all 32 bits set. The message may cross
// processes as 32-bit values, so a receiver compares the low 32 bits.
constexpr WPARAM PROGRESS_DONE = 0xFFFFFFFFu;
// lparam of a done message for a run that failed (0 otherwise).
constexpr LPARAM PROGRESS_FAILED = 1;
// Least time between two percentage messages.
constexpr int64_t PROGRESS_INTERVAL_US = 500000;
// The word before the window handle on a child command line (17 characters).
constexpr const char CHILD_MODE_MARKER[] = "-zantor-child-run";
static_assert(sizeof(CHILD_MODE_MARKER) == 18, "the marker has 17 characters");
// A child run stops as cancelled when the process that started it has died,
// also when that happened before the child could ask the kernel to tell it
// (the kernel's notice only covers a death after the request). The child
// therefore needs its starter's pid from before its own start: the window
// puts it into this environment variable of each child it starts, as
// posix_spawn returns to the window before the child's main has begun, and
// the window may die in between. A child started without it takes the
// parent it had when main began (converter_parent_at_start in converter.h).
constexpr const char CHILD_PARENT_VARIABLE[] = "ZANTOR_PARENT_PID";
// converter_main's result for a command line that looks like child mode but
// is not valid.
constexpr int CHILD_MODE_REJECTED = 989;

// The receiver of the progress messages: the converter's list box in window
// mode, the handle from the command line in child mode, NULL in plain mode.
// Its value fits 32 bits; the child command line carries it as "%d".
extern HWND progress_window;

// Set once the run has sent its done message with the failure mark, so that
// converter_main does not send a second done message.
extern int progress_done_sent;

// A child run writes each failure report's short text for the window to its
// error stream as well, which the window reads through a pipe: a line that
// starts with CHILD_REPORT_START, then the short text, then, when the
// report printed a message, CHILD_REPORT_DETAIL and that message on one
// line. Set hook_to_error_stream (child mode only) to have them written.
constexpr char CHILD_REPORT_START = '\x1e';
constexpr char CHILD_REPORT_DETAIL = '\x1f';
extern int hook_to_error_stream;

// Writes one failure report for the window (text, and detail when not NULL)
// when hook_to_error_stream is set; nothing otherwise.
void progress_send_report(const char *text, const char *detail);

// The failure-reporting hook: every failure site passes it a short text for
// a host window, which a child run writes to its error stream (the report
// above without a detail). It does nothing in a plain run.
void hook_message(const char *text);

// True when the low 32 bits of a wparam mean "the run has ended".
inline bool progress_is_done(WPARAM wparam) { return (wparam & 0xFFFFFFFFu) == PROGRESS_DONE; }

// Sends one progress message to progress_window (nothing in plain mode).
void progress_send(WPARAM wparam, LPARAM lparam);

// The cancel test without a report: true in child mode when the window
// has gone or is disabled (its Cancel). A run looks once more before it
// puts a finished output in place, as a cancel may have come while it sent
// no report (before its first one, or reading a pipe of unknown size).
bool progress_cancelled();

// The failure end of a run: sends (PROGRESS_DONE, PROGRESS_FAILED) when
// there is a progress window and records that the done message was sent.
// Sends at most once per process.
void progress_send_failed();
