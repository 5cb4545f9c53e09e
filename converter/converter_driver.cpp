// The conversion driver: the list buttons, Start/Cancel with one child
// process per list entry, the list box procedure that receives the
// children's progress messages, and the end-of-batch action.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/open_dialog.h"
#include "platform/win32.h"
#include "toolkit/controls/control.h"
#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"
#include "toolkit/core/window.h"
#include "toolkit/dialogs/dialog.h"
#include "transcoder/progress.h"
#include "transcoder/temporary_names.h"

namespace {

// The child's target word per "Convert to" index; MP3 passes none.
const char *const target_words[] = {"ntsc-vcd", "pal-vcd", "mp3"};

// Wakes the wait now and then, so that it notices a child that ended
// without its done message. Handled (and swallowed) by the list box
// procedure.
constexpr UINT_PTR driver_timer_id = 0x84C3;
constexpr UINT driver_timer_ms = 250;
// A second press of Start within this time of the first (the platform's
// double-click time) is the rest of a double click, not a Cancel; the same
// holds for a second press of Cancel, which starts nothing.
constexpr DWORD start_double_click_ms = 500;
// The window does not wait for ever for a cancelled child that does not
// stop (blocked on its input, or stopped by a signal, say): the child has
// this long to end its run by itself, then as long again after it was
// asked to stop with a signal, and is then killed.
constexpr DWORD stop_grace_ms = 2000;
// How often a closing window looks at such a child again.
constexpr DWORD closing_poll_ms = 50;

// The window whose close a console control event (a signal) asks for. The
// platform calls such a handler with the event alone, so this is the one
// place the record is kept outside the window's own data.
ConverterWindow *signalled_window = nullptr;

ConverterWindow *window_of(Control *control) {
  return control && control->window ? reinterpret_cast<ConverterWindow *>(window_data(control->window)) : nullptr;
}

ConverterWindow *window_of(HWND list) {
  return reinterpret_cast<ConverterWindow *>(GetWindowLongPtrA(list, GWLP_USERDATA));
}

HWND list_of(Control *button) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(control_value(button))));
}

int list_count(HWND list) {
  LRESULT n = list ? SendMessageA(list, LB_GETCOUNT, 0, 0) : 0;
  return n > 0 ? static_cast<int>(n) : 0;
}

// The text of entry i, read with its length first so that no path is cut
// or overruns a fixed buffer; false when the entry cannot be read.
bool list_text(HWND list, int i, std::string &text) {
  LRESULT len = SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (len < 0) return false;
  std::vector<char> buffer(static_cast<size_t>(len) + 1, '\0');
  LRESULT got = SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buffer.data()));
  if (got < 0) return false;
  text.assign(buffer.data(), static_cast<size_t>(got) <= static_cast<size_t>(len) ? static_cast<size_t>(got)
                                                                                  : static_cast<size_t>(len));
  return true;
}

// Every entry the list holds now, in its order.
std::vector<std::string> list_entries(HWND list) {
  std::vector<std::string> entries;
  int count = list_count(list);
  for (int i = 0; i < count; i++) {
    std::string entry;
    if (list_text(list, i, entry)) entries.push_back(entry);
  }
  return entries;
}

bool window_shown(const ConverterWindow *cw) {
  return cw->converter_app && cw->converter_app->visible_count > 0 && cw->main_window &&
         (cw->main_window->state & WINDOW_STATE_SHOWN);
}

void write_errors(const char *bytes, size_t n) {
  size_t written = 0;
  while (written < n) {
    ssize_t w = write(STDERR_FILENO, bytes + written, n - written);
    if (w <= 0) break;
    written += static_cast<size_t>(w);
  }
}

// One report line of the child: the first one that tells of a failure is
// the reason its run failed.
void take_report_line(ConverterChild *child, const std::string &line) {
  size_t split = line.find(CHILD_REPORT_DETAIL);
  ChildReport report;
  report.hook = line.substr(0, split);
  if (split != std::string::npos) report.detail = line.substr(split + 1);
  if (child->report.hook.empty() && child->report.detail.empty() && converter_report_is_failure(report))
    child->report = report;
}

// Passes on what the child wrote to its error stream since the last look,
// keeping its report lines to itself, and keeps its last non-empty line.
void read_child_errors(ConverterChild *child) {
  if (child->errors < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(child->errors, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0) {
        close(child->errors);
        child->errors = -1;
      }
      break;
    }
    std::string passed;
    for (ssize_t i = 0; i < n; i++) {
      char c = buffer[i];
      if (child->in_report) {
        if (c == '\n') {
          take_report_line(child, child->report_line);
          child->report_line.clear();
          child->in_report = false;
        } else if (child->report_line.size() < 4096) {
          child->report_line += c;
        }
        continue;
      }
      if (c == CHILD_REPORT_START) {
        child->in_report = true;
        continue;
      }
      passed += c;
      if (c == '\n' || c == '\r') {
        if (!child->error_line.empty()) child->report.last_line = child->error_line;
        child->error_line.clear();
      } else if (child->error_line.size() < 1024) {
        child->error_line += c;
      }
    }
    write_errors(passed.data(), passed.size());
  }
}

void close_child_errors(ConverterChild *child) {
  if (child->errors >= 0) close(child->errors);
  child->errors = -1;
}

// Starts one child with its error stream on a pipe (it inherits this
// program's error stream for the moment it is started) and keeps it in
// cw->child, which must hold none. false when it could not be started.
bool start_child(ConverterWindow *cw, const std::string &parameters, const std::string &output) {
  ConverterChild *child = &cw->child;
  close_child_errors(child);
  *child = ConverterChild{};
  child->output = output;
  int pipe_ends[2] = {-1, -1};
  int saved_errors = -1;
  if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
    saved_errors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_errors < 0 || dup2(pipe_ends[1], STDERR_FILENO) < 0) {
      close(pipe_ends[0]);
      pipe_ends[0] = -1;
    }
  }
  const char *program = converter_program_path(cw);
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = program;
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOW;
  // The child learns this program's pid from its environment, so that it
  // also notices a window that dies before the child has begun to watch
  // it. Only the child gets it: what else the window starts does not.
  char self[24];
  snprintf(self, sizeof self, "%ld", static_cast<long>(getpid()));
  setenv(CHILD_PARENT_VARIABLE, self, 1);
  BOOL started = ShellExecuteExA(&info);
  unsetenv(CHILD_PARENT_VARIABLE);
  if (saved_errors >= 0) {
    dup2(saved_errors, STDERR_FILENO);
    close(saved_errors);
  }
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  if (pipe_ends[0] >= 0) {
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    child->errors = pipe_ends[0];
  }
  if (!started || !info.hProcess) {
    // 0 is a failure too ("out of resources"), not a started child.
    fprintf(stderr, "zantor: cannot start %s (error %d)\n", program,
            static_cast<int>(reinterpret_cast<intptr_t>(info.hInstApp)));
    close_child_errors(child);
    if (info.hProcess) CloseHandle(info.hProcess);
    child->output.clear();
    return false;
  }
  child->process = info.hProcess;
  return true;
}

bool process_ended(HANDLE process) { return !process || WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

// The batch stops, and when it did is kept: a closing window gives the
// child its grace time from then, and a second press of a double click on
// Cancel is told from a new Start by it.
void note_cancel(ConverterWindow *cw) {
  cw->state = BatchState::stopping;
  cw->cancelled_ms = GetTickCount();
  cw->cancelled_once = true;
}

void cancel_conversions(ConverterWindow *cw) {
  if (cw->start_button) control_set_text(cw->start_button, "Start");
  note_cancel(cw);
  // The running child sees the disabled list box at its next report and
  // ends its run without finishing the output.
  if (cw->file_list) EnableWindow(cw->file_list, FALSE);
}

// Serves messages while the window is hidden: the toolkit's event functions
// do nothing without a shown window, but a child may still be blocked in a
// send to the list box.
void pump_hidden() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Handles what is pending: window events, and the children's sent messages,
// which are served while the queue is looked at. With stop_at_cancel it
// stops early once a Cancel was handled, so that a Start clicked right
// after it is seen by the Start action only after this batch has ended;
// while a cancelled child ends, everything is handled (a Start pressed then
// waits for the child).
void handle_pending(ConverterWindow *cw, bool stop_at_cancel) {
  while (!(stop_at_cancel && cw->state == BatchState::stopping) && app_event_pending(cw->converter_app))
    if (!app_process_event(cw->converter_app)) break;
}

void drain_events(ConverterWindow *cw) {
  if (!window_shown(cw)) {
    pump_hidden();
    return;
  }
  handle_pending(cw, true);
}

// Whether a quit message waits, which ends the program. Looking serves the
// messages children send meanwhile; the quit stays for the main loop.
bool quit_waiting() {
  MSG msg;
  return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE;
}

// Forgets the child once its process has ended. A child that could not
// finish its run (killed by a signal, it had no chance) may have left its
// temporary output file, written aside under a name of its own pid (beside
// the output, or in the temporary folder): it goes, so that no half-written
// file stays. The file at the output's name was never touched by the child.
void release_child(ConverterChild *child) {
  if (child->process) {
    read_child_errors(child);
    if (process_ended(child->process)) {
      DWORD pid = GetProcessId(child->process);
      if (pid && !child->output.empty()) converter_remove_leftovers(child->output, static_cast<long>(pid));
    }
    CloseHandle(child->process);
  }
  child->process = nullptr;
  child->output.clear();
  close_child_errors(child);
}

// Waits until the running child's process has ended, keeping the window
// alive; only the process's end ends the wait (a done message from anyone
// does not). Ends early on Cancel, and when the window was closed or the
// list box destroyed (which count as Cancel).
void wait_for_child(ConverterWindow *cw) {
  HANDLE process = cw->child.process;
  SetTimer(cw->file_list, driver_timer_id, driver_timer_ms, nullptr);
  for (;;) {
    if (cw->state == BatchState::stopping) break;
    drain_events(cw);
    read_child_errors(&cw->child);
    if (process_ended(process)) {
      // One more look: its last messages may still be waiting.
      drain_events(cw);
      read_child_errors(&cw->child);
      break;
    }
    if (cw->state == BatchState::stopping) break;
    // A window closed, or a quit (the program ends): both cancel. A quit
    // left waiting would also wake every WaitMessage at once.
    if (!window_shown(cw) || quit_waiting()) {
      cancel_conversions(cw);
      break;
    }
    WaitMessage();
  }
  KillTimer(cw->file_list, driver_timer_id);
}

// Whether the process is held stopped (by a stop signal, or a debugger):
// its state in /proc is 'T' or 't'.
bool held_stopped(pid_t pid) {
  char path[40];
  snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  FILE *f = fopen(path, "re");
  if (!f) return false;
  char line[512];
  size_t n = fread(line, 1, sizeof line - 1, f);
  fclose(f);
  line[n] = '\0';
  // The name in parentheses may hold any character: the state follows the
  // last closing one.
  const char *close = strrchr(line, ')');
  return close && close[1] == ' ' && (close[2] == 'T' || close[2] == 't');
}

// One step of ending a cancelled child that has not stopped by itself (one
// blocked on its input sends no report, and so does not see the Cancel):
// after its grace time from the Cancel it is asked to stop with a signal
// (continued first, should it be stopped), as a cancel; after another it
// is killed. *since is when the last step was taken, *step how many were.
// A child held stopped by another program is left so while the window
// stays open and nothing waits for it: only a closing window, or a Start
// waiting for it, ends it. A closing window ends with status 1 when it
// has to end the child with a signal: the child did not stop by itself,
// whether the close came with its Cancel or after it, so the program says
// so the same way in both cases. An open window that ends a stuck child
// goes on as usual.
void hurry_child(ConverterWindow *cw, DWORD *since, int *step, bool closing) {
  if (*step >= 2 || GetTickCount() - *since < stop_grace_ms) return;
  HANDLE process = cw->child.process;
  pid_t pid = static_cast<pid_t>(GetProcessId(process));
  if (pid <= 0 || process_ended(process)) return;
  if (!closing && !cw->restart_requested && held_stopped(pid)) return;
  if (*step == 0) {
    fprintf(stderr, "zantor: the cancelled conversion has not stopped: asking it to stop\n");
    kill(pid, SIGTERM);
    kill(pid, SIGCONT);
  } else {
    fprintf(stderr, "zantor: the cancelled conversion has not stopped: killing it\n");
    kill(pid, SIGKILL);
  }
  if (closing) cw->exit_status = 1;
  (*step)++;
  *since = GetTickCount();
}

// Handles every queued message of a closing window, whose toolkit serves
// none (no window is shown), and the messages children send meanwhile. A
// quit is taken out of the queue and its code kept in *quit_code (left as
// it was when none came): left queued, it would wake every wait at once.
// The caller posts it again when it has done waiting.
void serve_closing(int *quit_code) {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      *quit_code = static_cast<int>(msg.wParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

// Lets a cancelled child finish its run (it stops at its next report, as
// the list box is disabled) while the window goes on handling its messages
// and sleeps between them, so that the child's reports are answered at
// once. While the window is shown every event is served; once it is
// closing (closed, a quit, or no list box left) only the messages are,
// which needs no shown window. A child that has not ended its grace time
// after the Cancel is hurried (hurry_child), so that the list is usable
// again within seconds.
void wait_for_exit(ConverterWindow *cw) {
  HANDLE process = cw->child.process;
  if (process_ended(process)) return;
  const bool serving = cw->file_list && cw->converter_app;
  HWND timer_window = cw->file_list;
  if (serving) {
    control_set_text(cw->status_label, "Stopping the cancelled conversion...");
    // Wakes the wait now and then to see whether the child has ended.
    SetTimer(timer_window, driver_timer_id, driver_timer_ms, nullptr);
  }
  // A closing window looks at the child more often: the program ends as
  // soon as the child has.
  UINT_PTR closing_timer = 0;
  int quit_code = -1;
  DWORD since = cw->cancelled_ms;
  int step = 0;
  bool was_closing = false;
  for (;;) {
    const bool closing = quit_code >= 0 || !serving || !cw->file_list || !window_shown(cw) || quit_waiting();
    if (closing && !was_closing) closing_timer = SetTimer(nullptr, 0, closing_poll_ms, nullptr);
    was_closing = closing;
    if (closing) {
      serve_closing(&quit_code);
    } else {
      handle_pending(cw, false);
    }
    read_child_errors(&cw->child);
    if (process_ended(process)) break;
    hurry_child(cw, &since, &step, closing);
    if (closing && !closing_timer) {
      // No timer to wake the wait: look again after a while.
      WaitForSingleObject(process, closing_poll_ms);
    } else {
      // Everything pending was handled: this sleeps until the next event,
      // a timer's at the latest.
      WaitMessage();
    }
  }
  if (closing_timer) KillTimer(nullptr, closing_timer);
  if (serving) KillTimer(timer_window, driver_timer_id);
  if (quit_code >= 0) PostQuitMessage(quit_code);
}

void end_of_batch_action(ConverterWindow *cw, int converted, const std::vector<BatchFailure> &failures) {
  // The whole report goes to the error stream as well: the message shows
  // only as many failed entries as fit on the screen.
  std::string full = converter_batch_report(converted, failures, nullptr);
  fprintf(stderr, "zantor: %s\n", full.c_str());
  int action = control_value(cw->after_done_choice);
  if (action == 2) {
    // The program ends: the window goes and the main loop, to which this
    // action returns, ends; the App is freed on the way out. Failed inputs
    // make the status 1.
    if (!failures.empty()) cw->exit_status = 1;
    window_hide(cw->main_window);
    PostQuitMessage(0);
    return;
  }
  if (failures.empty() && action != 0) return;
  App *app = cw->converter_app;
  std::string shown = converter_batch_report(
      converted, failures, [app](const std::string &text) { return converter_fits_message(app, text); });
  dialog_message(app, CONVERTER_TITLE, shown.c_str());
}

// A signal (Ctrl+C, the terminal going, kill) closes the window as its
// close box would: the batch is cancelled, its child ends its run and the
// program ends. A message dialog that is up is ended as well.
BOOL WINAPI on_console_event(DWORD) {
  ConverterWindow *cw = signalled_window;
  if (!cw) return TRUE;
  cw->closed_by_signal = true;
  // A batch cut short by a signal did not complete: the status says so.
  if (cw->state != BatchState::idle) cw->exit_status = 1;
  if (cw->main_hwnd && IsWindow(cw->main_hwnd)) PostMessageA(cw->main_hwnd, WM_CLOSE, 0, 0);
  if (cw->converter_app && cw->converter_app->modal_count > 0) PostQuitMessage(0);
  return TRUE;
}

// The window's X connection is lost (xkill, the X server ending): the
// program ends as soon as this returns, without waiting for its child. The
// running child is asked to stop as a cancel, and continued should it be
// held stopped, so that it removes its unfinished output and ends.
void on_display_lost() {
  ConverterWindow *cw = signalled_window;
  HANDLE process = cw ? cw->child.process : nullptr;
  if (process_ended(process)) return;
  const pid_t pid = static_cast<pid_t>(GetProcessId(process));
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  kill(pid, SIGCONT);
}

// The cancelled child, once it has ended: when its run had finished before
// it saw the Cancel (its done message carried no failure mark, it ended
// with status 0 and its output is in place), its entry is converted, as
// the window notes and says, on its error stream and in the footer. False
// (nothing said) when the Cancel stopped it.
bool take_cancelled_child(ConverterWindow *cw) {
  ConverterChild *child = &cw->child;
  if (!process_ended(child->process)) return false;
  read_child_errors(child);
  DWORD code = 1;
  if (!GetExitCodeProcess(child->process, &code) || code != 0 || child->failed) return false;
  FileStamp output;
  if (!file_stamp(child->output, &output)) return false;
  converter_remember_output(cw, child->input, child->target, child->output);
  std::string said = "Cancelled once " + child->input + " was converted: " + child->output + " is kept.";
  fprintf(stderr, "zantor: %s\n", said.c_str());
  if (cw->status_label) control_set_text(cw->status_label, said.c_str());
  return true;
}

// One batch: converts every listed entry, those added while it runs
// included, one child at a time, until the list has no entry left that
// this batch has not taken, or Cancel. Leaves the state idle once it has
// run the end-of-batch action, stopping after a Cancel.
void run_batch(ConverterWindow *cw, Control *button, HWND list) {
  int count = list ? list_count(list) : 0;
  if (count == 0) {
    control_set_text(cw->status_label, CONVERTER_FOOTER_NOTICE);
    return;
  }
  EnableWindow(list, TRUE);
  control_set_text(button, "Cancel");
  cw->state = BatchState::running;
  cw->batch_started_ms = GetTickCount();
  control_set_value(cw->progress_bar, 0);
  int target = control_value(cw->convert_to_choice);
  // Entries are taken in the list's order; those added while the batch
  // runs join its end (in the list's order among themselves). An entry
  // removed before its turn is not converted; the same path listed twice
  // is converted once.
  std::set<std::string> taken, converted;
  std::vector<std::string> queue;
  std::vector<BatchFailure> failures;
  size_t next = 0;
  bool broken = false;
  ConverterChild *child = &cw->child;
  while (cw->state == BatchState::running) {
    std::vector<std::string> listed = list_entries(list);
    std::set<std::string> listed_set(listed.begin(), listed.end());
    for (const std::string &entry : listed)
      if (taken.insert(entry).second) queue.push_back(entry);
    while (next < queue.size() && !listed_set.count(queue[next])) next++;
    if (next == queue.size()) break;
    const std::string entry = queue[next++];
    std::string output = converter_output_path(entry, target);
    if (converter_made_already(cw, entry, target, output)) {
      // Converting it again could only fail on the file this window made.
      fprintf(stderr, "zantor: %s was converted already: %s is kept\n", entry.c_str(), output.c_str());
      converted.insert(entry);
      continue;
    }
    std::string parameters = converter_join_words(converter_child_words(entry, target, progress_window));
    control_set_text(cw->status_label, entry.c_str());
    control_set_value(cw->progress_bar, 0);
    if (!start_child(cw, parameters, output)) {
      // Nothing runs: the batch cannot go on, but the list stays.
      failures.push_back({entry, "the converter could not be started"});
      broken = true;
      break;
    }
    child->input = entry;
    child->target = target;
    wait_for_child(cw);
    if (cw->state == BatchState::stopping) break;
    DWORD code = 1;
    GetExitCodeProcess(child->process, &code);
    read_child_errors(child);
    if (!child->error_line.empty()) child->report.last_line = child->error_line;
    if (code != 0 || child->failed) {
      // A Cancel ended the batch above: the window did not stop this one.
      ChildOutcome outcome{code, false, child->report};
      failures.push_back({entry, converter_failure_reason(outcome, entry, output)});
    } else {
      converted.insert(entry);
      converter_remember_output(cw, entry, target, output);
    }
    release_child(child);
  }
  control_set_text(button, "Start");
  hook_message(CONVERTER_FOOTER_NOTICE);
  control_set_text(cw->status_label, CONVERTER_FOOTER_NOTICE);
  if (cw->state == BatchState::stopping || !window_shown(cw) || !cw->file_list) return;
  if (broken) {
    // The entries the broken batch did not reach are named too.
    for (const std::string &entry : list_entries(list))
      if (!converted.count(entry) && !taken.count(entry)) failures.push_back({entry, "not started"});
    for (size_t j = next; j < queue.size(); j++) failures.push_back({queue[j], "not started"});
  }
  cw->state = BatchState::idle;
  end_of_batch_action(cw, static_cast<int>(converted.size()), failures);
}

}  // namespace

void converter_watch_signals(ConverterWindow *cw) {
  signalled_window = cw;
  SetConsoleCtrlHandler(on_console_event, TRUE);
  platform_on_display_lost(on_display_lost);
}

void converter_remove_leftovers(const std::string &output, long pid) {
  for (const std::string &left : output_leftover_paths(output, pid))
    if (unlink(left.c_str()) == 0) fprintf(stderr, "zantor: removed the unfinished file %s\n", left.c_str());
}

void converter_end_children(ConverterWindow *cw) {
  wait_for_exit(cw);
  release_child(&cw->child);
  // The record goes with window mode; a later signal finds no window.
  if (signalled_window == cw) {
    signalled_window = nullptr;
    platform_on_display_lost(nullptr);
  }
}

bool file_stamp(const std::string &path, FileStamp *stamp) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return false;
  stamp->dev = st.st_dev;
  stamp->ino = st.st_ino;
  stamp->size = st.st_size;
  stamp->changed_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

void converter_remember_output(ConverterWindow *cw, const std::string &input, int target, const std::string &output) {
  MadeOutput made;
  made.input = input;
  made.target = target;
  if (!file_stamp(output, &made.output_stamp)) {
    cw->made.erase(output);
    return;
  }
  // An input that cannot be looked at now gives a stamp that no file has.
  file_stamp(input, &made.input_stamp);
  cw->made[output] = made;
}

bool converter_made_already(const ConverterWindow *cw, const std::string &input, int target,
                            const std::string &output) {
  auto found = cw->made.find(output);
  if (found == cw->made.end()) return false;
  const MadeOutput &made = found->second;
  FileStamp now_input, now_output;
  return made.input == input && made.target == target && file_stamp(output, &now_output) &&
         now_output == made.output_stamp && file_stamp(input, &now_input) && now_input == made.input_stamp;
}

// --- paths and the child's command line ------------------------------------------

const char *converter_program_path(const ConverterWindow *cw) {
  // This very executable, whatever the current folder is now and however
  // the program was started (a bare name found on PATH, a relative path),
  // and even after the file was deleted or replaced: the link itself, not
  // the path it reads as, names the running program's file.
  static const char self[] = "/proc/self/exe";
  if (access(self, X_OK) == 0 || cw->saved_argc < 1 || !cw->saved_argv || !cw->saved_argv[0]) return self;
  return cw->saved_argv[0];
}

char *get_directory_part(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  if (!slash) return nullptr;
  int n = static_cast<int>(slash - path) + 1;
  char *part = static_cast<char *>(app_alloc(n + 1));
  memcpy(part, path, static_cast<size_t>(n));
  part[n] = '\0';
  return part;
}

char *get_base_name(const char *path) {
  if (!path) return nullptr;
  const char *slash = strrchr(path, '/');
  const char *name = slash ? slash + 1 : path;
  const char *dot = strrchr(name, '.');
  int n = dot ? static_cast<int>(dot - name) : static_cast<int>(strlen(name));
  char *base = static_cast<char *>(app_alloc(n + 1));
  memcpy(base, name, static_cast<size_t>(n));
  base[n] = '\0';
  return base;
}

char *append_string(char *string, const char *tail) {
  if (!string) return string_copy(tail);
  int a = static_cast<int>(strlen(string));
  int b = static_cast<int>(strlen(tail));
  char *grown = static_cast<char *>(app_realloc(string, a + b + 1));
  if (!grown) return string;
  memcpy(grown + a, tail, static_cast<size_t>(b) + 1);
  return grown;
}

std::string converter_output_path(const std::string &input, int target) {
  char *output = get_directory_part(input.c_str());
  char *base = get_base_name(input.c_str());
  output = append_string(output, base);
  output = append_string(output, target == 2 ? ".mp3" : ".mpg");
  std::string result = output ? output : "";
  app_free(base);
  app_free(output);
  return result;
}

std::vector<std::string> converter_child_words(const std::string &input, int target, HWND receiver) {
  if (target < 0 || target > 2) target = 0;
  std::vector<std::string> words{"-i", input};
  if (target != 2) {
    words.push_back("-target");
    words.push_back(target_words[target]);
  }
  words.push_back(converter_output_path(input, target));
  words.push_back(CHILD_MODE_MARKER);
  char handle[24];
  snprintf(handle, sizeof handle, "%d", static_cast<int>(reinterpret_cast<uintptr_t>(receiver)));
  words.push_back(handle);
  return words;
}

// The Windows C runtime's rules, backwards: a word with a blank, a tab or a
// quote (or an empty word) is enclosed in quotes; inside, each quote is
// escaped as \" and the backslashes right before a quote, or before the
// closing quote, are doubled. Other backslashes stay as they are.
std::string converter_quote_word(const std::string &word) {
  if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : word) {
    if (c == '\\') {
      backslashes++;
      continue;
    }
    if (c == '"') {
      quoted.append(backslashes * 2 + 1, '\\');
    } else {
      quoted.append(backslashes, '\\');
    }
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string converter_join_words(const std::vector<std::string> &words) {
  std::string text;
  for (size_t i = 0; i < words.size(); i++) {
    if (i) text += ' ';
    text += converter_quote_word(words[i]);
  }
  return text;
}

// --- the list box procedure ----------------------------------------------------

LRESULT CALLBACK handle_listbox_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  ConverterWindow *cw = window_of(hwnd);
  if (!cw) return DefWindowProcA(hwnd, message, wparam, lparam);
  if (message == MSG_CONVERSION_PROGRESS) {
    // Only 32 bits cross processes: compare the low halves. Only the child
    // process's end ends the wait; the done message tells how it went.
    // After Cancel the cancelled child's last reports leave the bar alone.
    uint32_t value = static_cast<uint32_t>(wparam);
    bool failed = static_cast<uint32_t>(lparam) == static_cast<uint32_t>(PROGRESS_FAILED);
    if (failed && cw->state != BatchState::idle) cw->child.failed = true;
    if (cw->state != BatchState::stopping && cw->progress_bar) {
      if (progress_is_done(wparam)) {
        // The child's run has ended, failed or not.
        control_set_value(cw->progress_bar, 100);
      } else if (value <= 100) {
        control_set_value(cw->progress_bar, static_cast<int>(value));
      }
    }
    // The wait may sleep in WaitMessage, which a served send does not end:
    // a posted message wakes it to look at the child again.
    if (progress_is_done(wparam) || failed) PostMessageA(hwnd, WM_NULL, 0, 0);
    return CallWindowProcA(cw->old_listbox_proc, hwnd, message, wparam, lparam);
  }
  if (message == WM_TIMER && wparam == driver_timer_id) return 0;
  if (message == WM_DESTROY) {
    // Without its list the window cannot go on: a running batch ends as
    // if cancelled (the child finds its window gone at its next report),
    // and the program ends.
    if (cw->state == BatchState::running) note_cancel(cw);
    if (hwnd == cw->file_list) cw->file_list = nullptr;
    if (window_shown(cw)) window_hide(cw->main_window);
    PostQuitMessage(0);
    return 0;
  }
  return CallWindowProcA(cw->old_listbox_proc, hwnd, message, wparam, lparam);
}

// --- the buttons -----------------------------------------------------------------

void add_files(Control *button) {
  ConverterWindow *cw = window_of(button);
  HWND list = list_of(button);
  if (!cw || !list) return;
  std::vector<char> name(32768, '\0');
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = cw->main_hwnd;
  ofn.lpstrFilter = "Flash Video Files (*.flv)\0*.flv\0All Files (*.*)\0*.*\0\0";
  ofn.lpstrFile = name.data();
  ofn.nMaxFile = 32766;
  ofn.lpstrDefExt = "flv";
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  if (GetOpenFileNameA(&ofn)) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.data()));
}

void remove_selected_file(Control *button) {
  HWND list = list_of(button);
  if (!list) return;
  LRESULT selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
  if (selected >= 0) SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
}

void clear_file_list(Control *button) {
  HWND list = list_of(button);
  if (list) SendMessageA(list, LB_RESETCONTENT, 0, 0);
}

void open_chosen_folder(Control *button) {
  ConverterWindow *cw = window_of(button);
  if (cw && cw->chosen_folder)
    ShellExecuteA(cw->main_hwnd, nullptr, cw->chosen_folder, nullptr, nullptr, SW_SHOWNORMAL);
}

void start_or_cancel_conversions(Control *button) {
  ConverterWindow *cw = window_of(button);
  if (!cw) return;
  if (cw->state == BatchState::running) {
    // The second press of a double click on Start is no Cancel.
    if (GetTickCount() - cw->batch_started_ms < start_double_click_ms) return;
    cancel_conversions(cw);
    return;
  }
  // The second press of a double click on Cancel starts nothing, whether
  // the cancelled child is still ending or has ended already.
  if (cw->cancelled_once && GetTickCount() - cw->cancelled_ms < start_double_click_ms) return;
  if (cw->state == BatchState::stopping) {
    // Pressed while a cancelled batch winds up (this runs inside its
    // wait): the new batch starts once the cancelled child has ended.
    cw->restart_requested = true;
    control_set_text(cw->status_label, "Starting once the cancelled conversion has stopped...");
    return;
  }
  HWND list = list_of(button);
  do {
    cw->restart_requested = false;
    run_batch(cw, button, list);
    if (cw->state != BatchState::stopping) break;
    // After Cancel the list box stays disabled while the cancelled child
    // runs: the child's cancel test reads it. Once the child has ended the
    // list is usable again.
    // A child whose run had finished as the Cancel came has converted its
    // entry: a new batch does not convert it again.
    wait_for_exit(cw);
    const bool kept = take_cancelled_child(cw);
    release_child(&cw->child);
    if (!window_shown(cw) || !cw->file_list) break;
    EnableWindow(cw->file_list, TRUE);
    if (!kept) control_set_text(cw->status_label, CONVERTER_FOOTER_NOTICE);
  } while (cw->restart_requested && !cw->closed_by_signal);
  cw->state = BatchState::idle;
}
