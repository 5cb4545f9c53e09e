// The program's main routine and its run modes: the converter window, a
// child transcoder that reports progress to that window, and the plain
// command-line transcoder. Also the converter window's record and the
// conversion driver behind its buttons.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/win32.h"

struct App;
struct Window;
struct Control;
struct Graphics;
struct Image;

// Picks the run mode from the command line. Returns 0 after window mode
// (or ends the process with the window's exit status when that is not 0),
// app2_main's result in child and plain mode, or CHILD_MODE_REJECTED when
// the command line looks like child mode but is not valid.
int converter_main(int argc, char **argv);

// The parent this process had when main began, read before anything else
// (opening the display takes a while); 0 when main did not set it.
extern pid_t converter_parent_at_start;

// --- the window ---------------------------------------------------------------

// The window's title; it also titles the end-of-batch message.
constexpr const char CONVERTER_TITLE[] = "Quorv Flash Video Flv Converter";
// Shown in the footer while no conversion runs.
constexpr const char CONVERTER_FOOTER_NOTICE[] = "Add files, pick a target and press Start.";
constexpr int CONVERTER_WIDTH = 666;
constexpr int CONVERTER_HEIGHT = 420;

// What a child's run told about its end: its exit status (128 + the
// signal's number when a signal ended it, as GetExitCodeProcess gives it),
// whether the window itself cancelled it, and the first failure it
// reported (its short text for the window, the message printed with it)
// with the last line it wrote to its error stream.
struct ChildReport {
  std::string hook, detail, last_line;
};
struct ChildOutcome {
  DWORD exit_code;
  bool cancelled;
  ChildReport report;
};
// An entry of a batch that was not converted, and why, in plain words.
struct BatchFailure {
  std::string input, reason;
};

// Where a batch stands; Start and Cancel are told apart by it.
enum class BatchState {
  idle,      // no batch: the button reads "Start" and starts one
  running,   // a batch converts its entries: the button reads "Cancel"
  stopping,  // Cancel was pressed: the cancelled child, if any, ends its run
             // while the list box stays disabled; the button reads "Start",
             // and a press asks for a new batch once the child has ended
};

// The child a batch runs: its process until it has ended, and what it
// wrote to its error stream, which is passed on to this program's own
// except the child's report lines (see CHILD_REPORT_START).
struct ConverterChild {
  HANDLE process = nullptr;  // owned; NULL when no child runs
  std::string input;         // the entry it converts
  int target = 0;            // the "Convert to" index it converts to
  std::string output;        // its output path: a killed child may leave its temporary file
  int errors = -1;           // read end of the pipe of its error stream, -1 when none
  ChildReport report;        // its first failure report and its last error line
  std::string report_line;   // the report line being read
  std::string error_line;    // the error line being read
  bool in_report = false;    // inside a report line
  bool failed = false;       // its done message carried the failure mark
};

// A file as it is now: which file it is, its size and when it last
// changed. Two equal stamps are the same file, unchanged.
struct FileStamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  int64_t changed_ns = 0;
  bool operator==(const FileStamp &) const = default;
};
// The stamp of the file at path; false when there is none.
bool file_stamp(const std::string &path, FileStamp *stamp);

// An output a child of this window made: what it was made from and to,
// and both files as they were when the child had ended. An entry whose
// output is still that very file, made from the same input for the same
// target, is converted already: it is not converted again (which could
// only fail on that file).
struct MadeOutput {
  std::string input;
  int target = 0;
  FileStamp input_stamp, output_stamp;
};

// Everything the converter window holds: the toolkit objects it is built
// from (converter_app owns them; converter_run frees it), the process's
// arguments and the batch behind Start/Cancel. The window's data and the
// list box's user data point at it, which is how every handler finds it.
struct ConverterWindow {
  App *converter_app = nullptr;
  Window *main_window = nullptr;
  HWND main_hwnd = nullptr;
  HWND file_list = nullptr;            // the native list box; also progress_window
  WNDPROC old_listbox_proc = nullptr;  // the list box's own procedure
  Control *progress_bar = nullptr;
  Control *status_label = nullptr;
  Control *convert_to_choice = nullptr;
  Control *save_in_choice = nullptr;
  Control *after_done_choice = nullptr;
  Control *start_button = nullptr;  // "Start" / "Cancel"
  char **saved_argv = nullptr;
  int saved_argc = 0;
  char *chosen_folder = nullptr;  // stays NULL: "Same folder" is the only place

  BatchState state = BatchState::idle;
  ConverterChild child;
  std::map<std::string, MadeOutput> made;  // by output path
  DWORD batch_started_ms = 0;              // when the running batch started (GetTickCount)
  DWORD cancelled_ms = 0;                  // when the last Cancel was pressed (GetTickCount)
  bool cancelled_once = false;             // a Cancel was pressed since the window opened
  bool restart_requested = false;          // Start pressed while stopping
  bool closed_by_signal = false;           // a signal (a console control event) closed the window
  // The window mode's exit status: 1 when "Quit program" ended a batch in
  // which an entry failed, a signal cut a batch short, or the closing
  // window found a cancelled child stuck or had to kill it; else 0.
  int exit_status = 0;
};

// Builds the window and its controls (not shown yet) into cw. 1 on
// success; 0 when the App or the window cannot be made (no display).
int converter_build(ConverterWindow *cw, int argc, char **argv);
// Shows the window and runs the main loop until no window is shown or a
// quit message comes; then frees the App.
void converter_run(ConverterWindow *cw);

void draw_header_panel(Control *control, Graphics *gc);
void draw_footer_panel(Control *control, Graphics *gc);
void draw_progress_bar(Control *control, Graphics *gc);

// The built-in pictures, made on first use and kept for the process.
Image *converter_icon_picture();    // 64 x 64, 32-bit
Image *converter_header_picture();  // 235 x 70, 32-bit

// --- the conversion driver ----------------------------------------------------

// Button actions: each finds its ConverterWindow in its window's data, and
// the list buttons find the list box in their value.
void add_files(Control *button);
void remove_selected_file(Control *button);
void clear_file_list(Control *button);
void open_chosen_folder(Control *button);
void start_or_cancel_conversions(Control *button);

// The list box's procedure after subclassing (its user data is its
// ConverterWindow): takes the progress messages into the bar and wakes the
// wait on the done message.
LRESULT CALLBACK handle_listbox_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Makes SIGINT, SIGHUP and SIGTERM close cw's window as its close box does,
// and a lost display connection, which ends the program at once, ask the
// running child to stop (continuing it should it be held stopped).
void converter_watch_signals(ConverterWindow *cw);
// Waits until a child still running (one that was cancelled) has ended,
// passing on its error stream, and forgets it. Window mode calls it after
// the window has gone, so that no child is left writing to a closed pipe.
void converter_end_children(ConverterWindow *cw);
// Removes the temporary files that the process `pid` (a child that ended
// without cleaning up) may have left while writing `output`, naming each.
void converter_remove_leftovers(const std::string &output, long pid);
// Notes that the child of cw converted input for target into output, as
// the files are now (nothing when the output is not there).
void converter_remember_output(ConverterWindow *cw, const std::string &input, int target, const std::string &output);
// Whether a child of cw converted input for target into output already,
// and both files are still as they were then.
bool converter_made_already(const ConverterWindow *cw, const std::string &input, int target, const std::string &output);
// The program path that children are started with: this executable.
const char *converter_program_path(const ConverterWindow *cw);

// --- what the window tells of a batch -----------------------------------------

// Whether a report line of a child tells of a failure (its status line and
// other notes do not).
bool converter_report_is_failure(const ChildReport &report);
// The reason a child's run failed, in plain words, for the input and the
// output it was converting.
std::string converter_failure_reason(const ChildOutcome &outcome, const std::string &input, const std::string &output);
// The end-of-batch report: "Conversions completed." and the count when
// every entry was converted, else the count and each failed entry with its
// reason. With fits, only the failed entries for which fits says yes are
// named, the others counted as "and N more" at the end.
typedef std::function<bool(const std::string &text)> ConverterFits;
std::string converter_batch_report(int converted, const std::vector<BatchFailure> &failures, ConverterFits fits);
// Whether a text fits the message dialog of app without being cut.
bool converter_fits_message(App *app, const std::string &text);

// Path pieces, each a new block from app_alloc (native '/' separators):
// the folder part up to and including the last '/' (NULL without one);
// the file name without its extension (up to its last dot); and a string
// grown by a tail (a copy of tail for NULL; unchanged when memory runs out).
char *get_directory_part(const char *path);
char *get_base_name(const char *path);
char *append_string(char *string, const char *tail);

// The output path of an input for a target (0 NTSC, 1 PAL, 2 MP3): the
// input's folder and name without its extension, then ".mpg" or ".mp3".
std::string converter_output_path(const std::string &input, int target);
// The child's words for one input, without the program path.
std::vector<std::string> converter_child_words(const std::string &input, int target, HWND receiver);
// One word quoted so that the Windows C-runtime splitting gives it back
// exactly; words are joined with single blanks by converter_join_words.
std::string converter_quote_word(const std::string &word);
std::string converter_join_words(const std::vector<std::string> &words);
