// The conversion driver: the list buttons, Start/Cancel with one child
// process per list entry, the list box procedure that receives the
// children's progress messages, and the end-of-batch action.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "converter/open_dialog.h"
#include "platform/win32.h"
#include "toolkit/app.h"
#include "toolkit/control.h"
#include "toolkit/dialog.h"
#include "toolkit/memory.h"
#include "toolkit/string.h"
#include "toolkit/window.h"
#include "transcoder/progress.h"

int child_running = 0;
int child_failed = 0;
int cancel_requested = 0;
int stop_requested = 0;
int converter_exit_status = 0;

namespace {

// The child's target word per "Convert to" index; MP3 passes none.
const char *const target_words[] = {"ntsc-vcd", "pal-vcd", "mp3"};

// Wakes the wait now and then, so that it notices a child that ended
// without its done message. Handled (and swallowed) by the list box
// procedure.
constexpr UINT_PTR driver_timer_id = 0x84C3;
constexpr UINT driver_timer_ms = 250;
// A second press of Start within this time of the first (the platform's
// double-click time) is the rest of a double click, not a Cancel.
constexpr DWORD start_double_click_ms = 500;

// 1 while a Start action runs its batch (and, after a Cancel, while it
// waits for the cancelled child to end). A Start pressed meanwhile is
// handled inside that action's wait: it asks for a new batch once the
// running one has wound up, instead of nesting a second batch.
int batch_active = 0;
int restart_requested = 0;
// When the running batch was started (GetTickCount).
DWORD batch_started_ms = 0;
// 1 once a console control event (a signal) asked the window to close.
int closed_by_signal = 0;
// The child started last, until its process has ended: after Cancel it
// may still run until its next report, and no other child starts before
// it has ended.
HANDLE last_child = nullptr;
// Its output path, for the temporary file it may leave when it is killed.
std::string last_child_output;
// The read end of the pipe that carries the running child's error stream,
// -1 when none. What is read is passed on to this program's own error
// stream, except the child's report lines (see CHILD_REPORT_START), of
// which the first failure is kept.
int child_errors = -1;
ChildReport child_report;
std::string child_report_line, child_error_partial;
bool child_in_report = false;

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

bool window_shown() {
  return converter_app && converter_app->visible_count > 0 && main_window && (main_window->state & WINDOW_STATE_SHOWN);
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
void take_report_line(const std::string &line) {
  size_t split = line.find(CHILD_REPORT_DETAIL);
  ChildReport report;
  report.hook = line.substr(0, split);
  if (split != std::string::npos) report.detail = line.substr(split + 1);
  if (child_report.hook.empty() && child_report.detail.empty() && converter_report_is_failure(report))
    child_report = report;
}

// Passes on what the child wrote to its error stream since the last look,
// keeping its report lines to itself, and keeps its last non-empty line.
void read_child_errors() {
  if (child_errors < 0) return;
  char buffer[4096];
  for (;;) {
    ssize_t n = read(child_errors, buffer, sizeof buffer);
    if (n <= 0) {
      if (n == 0) {
        close(child_errors);
        child_errors = -1;
      }
      break;
    }
    std::string passed;
    for (ssize_t i = 0; i < n; i++) {
      char c = buffer[i];
      if (child_in_report) {
        if (c == '\n') {
          take_report_line(child_report_line);
          child_report_line.clear();
          child_in_report = false;
        } else if (child_report_line.size() < 4096) {
          child_report_line += c;
        }
        continue;
      }
      if (c == CHILD_REPORT_START) {
        child_in_report = true;
        continue;
      }
      passed += c;
      if (c == '\n' || c == '\r') {
        if (!child_error_partial.empty()) child_report.last_line = child_error_partial;
        child_error_partial.clear();
      } else if (child_error_partial.size() < 1024) {
        child_error_partial += c;
      }
    }
    write_errors(passed.data(), passed.size());
  }
}

void close_child_errors() {
  if (child_errors >= 0) close(child_errors);
  child_errors = -1;
}

// Starts one child with its error stream on a pipe (it inherits this
// program's error stream for the moment it is started). The process
// handle, or NULL when the child could not be started.
HANDLE start_child(const std::string &parameters) {
  close_child_errors();
  child_report = ChildReport{};
  child_report_line.clear();
  child_error_partial.clear();
  child_in_report = false;
  int pipe_ends[2] = {-1, -1};
  int saved_errors = -1;
  if (pipe2(pipe_ends, O_CLOEXEC) == 0) {
    saved_errors = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_errors < 0 || dup2(pipe_ends[1], STDERR_FILENO) < 0) {
      close(pipe_ends[0]);
      pipe_ends[0] = -1;
    }
  }
  SHELLEXECUTEINFOA info;
  memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = "open";
  info.lpFile = converter_program_path();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOW;
  BOOL started = ShellExecuteExA(&info);
  if (saved_errors >= 0) {
    dup2(saved_errors, STDERR_FILENO);
    close(saved_errors);
  }
  if (pipe_ends[1] >= 0) close(pipe_ends[1]);
  if (pipe_ends[0] >= 0) {
    fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
    child_errors = pipe_ends[0];
  }
  if (!started || !info.hProcess) {
    // 0 is a failure too ("out of resources"), not a started child.
    fprintf(stderr, "zantor: cannot start %s (error %d)\n", converter_program_path(),
            static_cast<int>(reinterpret_cast<intptr_t>(info.hInstApp)));
    close_child_errors();
    if (info.hProcess) CloseHandle(info.hProcess);
    return nullptr;
  }
  return info.hProcess;
}

bool process_ended(HANDLE process) { return !process || WaitForSingleObject(process, 0) != WAIT_TIMEOUT; }

void cancel_conversions(Control *button) {
  if (button) control_set_text(button, "Start");
  cancel_requested = 1;
  stop_requested = 1;
  // The running child sees the disabled list box at its next report and
  // ends its run without finishing the output.
  if (file_list) EnableWindow(file_list, FALSE);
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
// which are served while the queue is looked at. Stops early once a Cancel
// was handled, so that a Start clicked right after it is seen by the Start
// action only after this batch has ended.
void drain_events() {
  if (!window_shown()) {
    pump_hidden();
    return;
  }
  while (!stop_requested && app_event_pending(converter_app))
    if (!app_process_event(converter_app)) break;
}

// Forgets the last child once its process has ended. A child that could
// not finish its run (killed by a signal, it had no chance) may have left
// its temporary output file, written aside under a name of its own pid: it
// goes, so that no half-written file stays. The file at the output's name
// was never touched by the child.
void release_last_child() {
  if (last_child) {
    read_child_errors();
    if (process_ended(last_child)) {
      DWORD pid = GetProcessId(last_child);
      if (pid && !last_child_output.empty()) {
        std::string left = converter_temporary_path(last_child_output, static_cast<int>(pid));
        if (unlink(left.c_str()) == 0) fprintf(stderr, "zantor: removed the unfinished file %s\n", left.c_str());
      }
    }
    CloseHandle(last_child);
  }
  last_child = nullptr;
  last_child_output.clear();
  close_child_errors();
}

// Waits until the running child's process has ended, keeping the window
// alive; only the process's end ends the wait (a done message from anyone
// does not). Ends early on Cancel, and when the window was closed or the
// list box destroyed (which count as Cancel).
void wait_for_child(HANDLE process) {
  SetTimer(file_list, driver_timer_id, driver_timer_ms, nullptr);
  for (;;) {
    if (stop_requested) break;
    drain_events();
    read_child_errors();
    if (process_ended(process)) {
      // One more look: its last messages may still be waiting.
      drain_events();
      read_child_errors();
      break;
    }
    if (stop_requested) break;
    if (!window_shown()) {
      cancel_conversions(start_button);
      break;
    }
    WaitMessage();
  }
  KillTimer(file_list, driver_timer_id);
}

// Lets a cancelled child finish its run (it stops at its next report, as
// the list box is disabled) while the window goes on serving events.
void wait_for_exit(HANDLE process) {
  if (process_ended(process)) return;
  if (!file_list || !converter_app) {
    // No list box left to serve: the child stops at its next report. Its
    // error stream is still read, so that it never blocks on it.
    while (WaitForSingleObject(process, driver_timer_ms) == WAIT_TIMEOUT) read_child_errors();
    return;
  }
  control_set_text(status_label, "Stopping the cancelled conversion...");
  SetTimer(file_list, driver_timer_id, driver_timer_ms, nullptr);
  while (!process_ended(process)) {
    drain_events();
    read_child_errors();
    if (process_ended(process)) break;
    WaitMessage();
  }
  KillTimer(file_list, driver_timer_id);
}

void end_of_batch_action(int converted, const std::vector<BatchFailure> &failures) {
  // The whole report goes to the error stream as well: the message shows
  // only as many failed entries as fit on the screen.
  std::string full = converter_batch_report(converted, failures, nullptr);
  fprintf(stderr, "zantor: %s\n", full.c_str());
  int action = control_value(after_done_choice);
  if (action == 2) {
    // The program ends: the window goes and the main loop, to which this
    // action returns, ends; the App is freed on the way out. Failed inputs
    // make the status 1.
    if (!failures.empty()) converter_exit_status = 1;
    window_hide(main_window);
    PostQuitMessage(0);
    return;
  }
  if (failures.empty() && action != 0) return;
  std::string shown = converter_batch_report(converted, failures, converter_fits_message);
  dialog_message(converter_app, CONVERTER_TITLE, shown.c_str());
}

// A signal (Ctrl+C, the terminal going, kill) closes the window as its
// close box would: the batch is cancelled, its child ends its run and the
// program ends. A message dialog that is up is ended as well.
BOOL WINAPI on_console_event(DWORD) {
  closed_by_signal = 1;
  // A batch cut short by a signal did not complete: the status says so.
  if (batch_active) converter_exit_status = 1;
  if (main_hwnd && IsWindow(main_hwnd)) PostMessageA(main_hwnd, WM_CLOSE, 0, 0);
  if (converter_app && converter_app->modal_count > 0) PostQuitMessage(0);
  return TRUE;
}

// One batch: converts every listed entry, those added while it runs
// included, one child at a time, until the list has no entry left that
// this batch has not taken, or Cancel.
void run_batch(Control *button, HWND list) {
  int count = list ? list_count(list) : 0;
  if (count == 0) {
    control_set_text(status_label, CONVERTER_FOOTER_NOTICE);
    return;
  }
  EnableWindow(list, TRUE);
  control_set_text(button, "Cancel");
  cancel_requested = 0;
  stop_requested = 0;
  batch_started_ms = GetTickCount();
  control_set_value(progress_bar, 0);
  int target = control_value(convert_to_choice);
  // Entries are taken in the list's order; those added while the batch
  // runs join its end (in the list's order among themselves). An entry
  // removed before its turn is not converted; the same path listed twice
  // is converted once.
  std::set<std::string> taken, converted;
  std::vector<std::string> queue;
  std::vector<BatchFailure> failures;
  size_t next = 0;
  bool broken = false;
  while (!cancel_requested) {
    std::vector<std::string> listed = list_entries(list);
    std::set<std::string> listed_set(listed.begin(), listed.end());
    for (const std::string &entry : listed)
      if (taken.insert(entry).second) queue.push_back(entry);
    while (next < queue.size() && !listed_set.count(queue[next])) next++;
    if (next == queue.size()) break;
    const std::string entry = queue[next++];
    std::string output = converter_output_path(entry, target);
    std::string parameters = converter_join_words(converter_child_words(entry, target, progress_window));
    control_set_text(status_label, entry.c_str());
    control_set_value(progress_bar, 0);
    child_running = 1;
    child_failed = 0;
    last_child = start_child(parameters);
    last_child_output = output;
    if (!last_child) {
      // Nothing runs: the batch cannot go on, but the list stays.
      child_running = 0;
      failures.push_back({entry, "the converter could not be started"});
      broken = true;
      break;
    }
    wait_for_child(last_child);
    if (stop_requested) break;
    DWORD code = 1;
    GetExitCodeProcess(last_child, &code);
    read_child_errors();
    if (!child_error_partial.empty()) child_report.last_line = child_error_partial;
    if (code != 0 || child_failed) {
      ChildOutcome outcome{code, cancel_requested != 0, child_report};
      failures.push_back({entry, converter_failure_reason(outcome, entry, output)});
    } else {
      converted.insert(entry);
    }
    release_last_child();
    child_running = 0;
  }
  child_running = 0;
  control_set_text(button, "Start");
  hook_message(CONVERTER_FOOTER_NOTICE);
  control_set_text(status_label, CONVERTER_FOOTER_NOTICE);
  if (cancel_requested || !window_shown() || !file_list) return;
  if (broken) {
    // The entries the broken batch did not reach are named too.
    for (const std::string &entry : list_entries(list))
      if (!converted.count(entry) && !taken.count(entry)) failures.push_back({entry, "not started"});
    for (size_t j = next; j < queue.size(); j++) failures.push_back({queue[j], "not started"});
  }
  batch_active = 0;
  end_of_batch_action(static_cast<int>(converted.size()), failures);
}

}  // namespace

void converter_watch_signals() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void converter_end_children() {
  wait_for_exit(last_child);
  release_last_child();
}

// --- paths and the child's command line ------------------------------------------

const char *converter_program_path() {
  // This very executable, whatever the current folder is now and however
  // the program was started (a bare name found on PATH, a relative path),
  // and even after the file was deleted or replaced: the link itself, not
  // the path it reads as, names the running program's file.
  static const char self[] = "/proc/self/exe";
  if (access(self, X_OK) == 0 || saved_argc < 1 || !saved_argv || !saved_argv[0]) return self;
  return saved_argv[0];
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
  if (message == MSG_CONVERSION_PROGRESS) {
    // Only 32 bits cross processes: compare the low halves. Only the child
    // process's end ends the wait; the done message tells how it went.
    // After Cancel the cancelled child's last reports leave the bar alone.
    uint32_t value = static_cast<uint32_t>(wparam);
    bool failed = static_cast<uint32_t>(lparam) == static_cast<uint32_t>(PROGRESS_FAILED);
    if (failed && child_running) child_failed = 1;
    if (!cancel_requested && progress_bar) {
      if (progress_is_done(wparam)) {
        if (!failed) control_set_value(progress_bar, 100);
      } else if (value <= 100) {
        control_set_value(progress_bar, static_cast<int>(value));
      }
    }
    // The wait may sleep in WaitMessage, which a served send does not end:
    // a posted message wakes it to look at the child again.
    if (progress_is_done(wparam) || failed) PostMessageA(hwnd, WM_NULL, 0, 0);
    return CallWindowProcA(old_listbox_proc, hwnd, message, wparam, lparam);
  }
  if (message == WM_TIMER && wparam == driver_timer_id) return 0;
  if (message == WM_DESTROY) {
    // Without its list the window cannot go on: a running batch ends as
    // if cancelled (the child finds its window gone at its next report),
    // and the program ends.
    cancel_requested = 1;
    stop_requested = 1;
    if (hwnd == file_list) file_list = nullptr;
    if (window_shown()) window_hide(main_window);
    PostQuitMessage(0);
    return 0;
  }
  return CallWindowProcA(old_listbox_proc, hwnd, message, wparam, lparam);
}

// --- the buttons -----------------------------------------------------------------

void add_files(Control *button) {
  HWND list = list_of(button);
  if (!list) return;
  std::vector<char> name(32768, '\0');
  OPENFILENAMEA ofn;
  memset(&ofn, 0, sizeof ofn);
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = main_hwnd;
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

void open_chosen_folder(Control *) {
  if (chosen_folder) ShellExecuteA(main_hwnd, nullptr, chosen_folder, nullptr, nullptr, SW_SHOWNORMAL);
}

void start_or_cancel_conversions(Control *button) {
  const char *text = control_text(button);
  if (!text || strcmp(text, "Start") != 0) {
    // The second press of a double click on Start is no Cancel.
    if (GetTickCount() - batch_started_ms < start_double_click_ms) return;
    cancel_conversions(button);
    return;
  }
  if (batch_active) {
    // Pressed while a cancelled batch winds up (this runs inside its
    // wait): the new batch starts once the cancelled child has ended.
    restart_requested = 1;
    control_set_text(status_label, "Starting once the cancelled conversion has stopped...");
    return;
  }
  HWND list = list_of(button);
  batch_active = 1;
  do {
    restart_requested = 0;
    run_batch(button, list);
    batch_active = 1;
    if (!cancel_requested) break;
    // After Cancel the list box stays disabled while the cancelled child
    // runs: the child's cancel test reads it. Once the child has ended the
    // list is usable again.
    wait_for_exit(last_child);
    release_last_child();
    if (!window_shown() || !file_list) break;
    EnableWindow(file_list, TRUE);
    control_set_text(status_label, CONVERTER_FOOTER_NOTICE);
  } while (restart_requested && !closed_by_signal);
  batch_active = 0;
}
