// toolkit/dialogs: modal message dialogs, the file selector, the menu bar and tooltips.

// Message dialogs: a modal window with a wrapped message and up to three
// buttons that answers which button closed it, the ready-made OK, OK/Cancel,
// Yes/No and Yes/No/Cancel variants, a prompt with a one-line text entry,
// and the fatal-error dialog that ends the process with status 2.
//
// Button captions are the texts the caller passes; the ready-made variants
// take them from the App's text dictionary (app.h). Answers: 1 for the
// current texts of "OK", "Yes", "Create" and "Overwrite", 0 for "No", -1 for
// "Cancel"; any other caption, and a dialog closed without a button, give
// the caller's default.
//
// Without a GUI (no App, or the App's gui is 0) the questions go to the
// console: the question on standard output, the answer read from standard
// input (dialog_console).
#pragma once

#include "toolkit/core/app.h"

struct Window;
struct Control;
struct Graphics;

// Kept in the dialog window's user_data while the dialog runs.
struct Dialog {
  const char *message;  // not owned
  const char *answer;   // caption of the button that closed the dialog, or NULL
  Control *left;
  Control *middle;
  Control *right;
  Control *entry;  // text entry of a prompt
};

// The generic question: captions NULL for no button. Returns 1, 0, -1 or
// the default.
int dialog_ask(App *app, const char *title, const char *message, const char *left, const char *middle,
               const char *right, int default_answer);
// One "OK" button (middle); default 1.
int dialog_message(App *app, const char *title, const char *message);
// "OK" left, "Cancel" right; default -1.
int dialog_ok_cancel(App *app, const char *title, const char *message);
// "Yes" left, "No" right; default 0.
int dialog_yes_no(App *app, const char *title, const char *message);
// "Yes" left, "No" middle, "Cancel" right; default -1.
int dialog_yes_no_cancel(App *app, const char *title, const char *message);
// Shows the error (console form without GUI; app may be NULL) and ends the
// process with exit status 2. Never returns.
[[noreturn]] void dialog_fatal(App *app, const char *message);

// A prompt with a text entry holding text at first: a new copy of the
// entered text (free it with app_free) after OK, NULL after Cancel, Esc or
// the close box. Needs a GUI: NULL without one.
char *dialog_prompt(App *app, const char *title, const char *message, const char *text);

// The console form: "title: message(First,Second,Third)" on standard
// output, then one line of standard input whose first non-blank character
// picks the first (1), second (0) or third (-1) caption by its first
// character; anything else, an empty line or the end of input keep the
// default.
int dialog_console(const char *title, const char *message, const char *left, const char *middle, const char *right,
                   int default_answer);
// Shows the dialog window, runs the loop while it is shown and maps the
// answer.
int dialog_run(Window *window, int default_answer);
// The answer for a closing caption (NULL: none) against the dictionary's
// current texts.
int dialog_map_answer(App *app, const char *answer, int default_answer);

// Handlers of the dialog window and its buttons.
void dialog_redraw(Window *window, Graphics *gc);
void dialog_layout(Window *window);
void dialog_on_char(Window *window, int key);
void dialog_on_button(Control *button);
