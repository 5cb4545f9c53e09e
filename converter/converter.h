// The program's main routine and its run modes: the converter window, a
// child transcoder that reports progress to that window, and the plain
// command-line transcoder. Also the converter window's state and the
// conversion driver behind its buttons.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

struct App;
struct Window;
struct Control;
struct Graphics;
struct Image;

// Picks the run mode from the command line. Returns 0 after window mode
// (or ends the process with converter_exit_status when that is not 0),
// app2_main's result in child and plain mode, or CHILD_MODE_REJECTED when
// the command line looks like child mode but is not valid.
int converter_main(int argc, char **argv);

// --- the window ---------------------------------------------------------------

// The window's title; it also titles the end-of-batch message.
constexpr const char CONVERTER_TITLE[] = "Quorv Flash Video Flv Converter";
// Shown in the footer while no conversion runs.
constexpr const char CONVERTER_FOOTER_NOTICE[] = "Add files, pick a target and press Start.";
constexpr int CONVERTER_WIDTH = 666;
constexpr int CONVERTER_HEIGHT = 420;

extern App *converter_app;
extern Window *main_window;
extern HWND main_hwnd;
extern HWND file_list;            // the native list box; also progress_window
extern WNDPROC old_listbox_proc;  // the list box's own procedure
extern Control *progress_bar;
extern Control *status_label;
extern Control *convert_to_choice;
extern Control *save_in_choice;
extern Control *after_done_choice;
extern Control *start_button;  // "Start" / "Cancel"
extern char **saved_argv;
extern int saved_argc;
extern char *chosen_folder;  // stays NULL: "Same folder" is the only place

// Builds the window and its controls (not shown yet). 1 on success; 0 when
// the App or the window cannot be made (no display).
int converter_build(int argc, char **argv);
// Shows the window and runs the main loop until no window is shown or a
// quit message comes; then frees the App.
void converter_run();

void draw_header_panel(Control *control, Graphics *gc);
void draw_footer_panel(Control *control, Graphics *gc);
void draw_progress_bar(Control *control, Graphics *gc);

// The built-in pictures, made on first use and kept for the process.
Image *converter_icon_picture();    // 64 x 64, 32-bit
Image *converter_header_picture();  // 235 x 70, 32-bit

// --- the conversion driver ----------------------------------------------------

// Button actions (each button's value holds the list box handle).
void add_files(Control *button);
void remove_selected_file(Control *button);
void clear_file_list(Control *button);
void open_chosen_folder(Control *button);
void start_or_cancel_conversions(Control *button);

// The list box's procedure after subclassing: takes the progress messages
// into the bar and ends the wait on the done message.
LRESULT CALLBACK handle_listbox_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// 1 while a child conversion runs (set before it starts, cleared once its
// process has ended).
extern int child_running;
// 1 when the running child's done message carried the failure mark.
extern int child_failed;
// The window mode's exit status: 1 when "Quit program" ended a batch in
// which an entry failed, or a signal cut a running batch short; else 0.
extern int converter_exit_status;
extern int cancel_requested;
extern int stop_requested;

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
typedef bool (*ConverterFits)(const std::string &text);
std::string converter_batch_report(int converted, const std::vector<BatchFailure> &failures, ConverterFits fits);
// Whether a text fits the window's message dialog without being cut.
bool converter_fits_message(const std::string &text);
// The temporary name a child's run writes an output under until it is
// complete: ".NAME.PID.part" in the output's folder.
std::string converter_temporary_path(const std::string &output, int pid);
// Makes SIGINT, SIGHUP and SIGTERM close the window as its close box does.
void converter_watch_signals();

// Waits until a child still running (one that was cancelled) has ended,
// passing on its error stream, and forgets it. Window mode calls it after
// the window has gone, so that no child is left writing to a closed pipe.
void converter_end_children();

// Path pieces, each a new block from app_alloc (native '/' separators):
// the folder part up to and including the last '/' (NULL without one);
// the file name without its extension (up to its last dot); and a string
// grown by a tail (a copy of tail for NULL; unchanged when memory runs out).
char *get_directory_part(const char *path);
char *get_base_name(const char *path);
char *append_string(char *string, const char *tail);

// The program path that children are started with: this executable.
const char *converter_program_path();

// The output path of an input for a target (0 NTSC, 1 PAL, 2 MP3): the
// input's folder and name without its extension, then ".mpg" or ".mp3".
std::string converter_output_path(const std::string &input, int target);
// The child's words for one input, without the program path.
std::vector<std::string> converter_child_words(const std::string &input, int target, HWND receiver);
// One word quoted so that the Windows C-runtime splitting gives it back
// exactly; words are joined with single blanks by converter_join_words.
std::string converter_quote_word(const std::string &word);
std::string converter_join_words(const std::vector<std::string> &words);
