// File selector: a modal open or save dialog built from the toolkit's own
// controls (file-name entry, read-only folder entry, file and folder lists,
// a confirm and a "Cancel" button). Its texts come from the App's text
// dictionary. The open and save dialogs each remember, in the App, the
// folder last chosen and where their window last stood.
#pragma once

#include "toolkit/core/app.h"

struct Window;
struct Control;

// Confirmation run before the dialog closes by its confirm button or Enter:
// sets the selector's answer to the shown text of "Yes" (accept) or of
// "Cancel" (keep the dialog open).
typedef void (*SelectorConfirm)(Window *window);

// Kept in the selector window's user data while the dialog exists.
struct Selector {
  const char *answer;  // not owned: a button text or the shown "Yes"/"Cancel"
  Control *confirm_button;
  Control *cancel_button;
  Control *file_entry;
  Control *path_entry;  // disabled: the folder listed
  Control *file_label, *path_label, *files_label, *folders_label;
  Control *file_box;
  Control *folder_box;
  Rect *remembered;  // the App's open_area or save_area, or NULL
  SelectorConfirm confirm;
  char *path;      // owned copy of the folder last listed
  char **files;    // owned, sorted, NULL-terminated
  char **folders;  // owned, sorted, NULL-terminated
  // Set by selector_set_options (all NULL or 0 otherwise).
  Control *type_choice;     // "Files of type", one item per filter
  char **filter_names;      // owned, NULL-terminated: the choice's items
  char **filter_patterns;   // owned: per filter, its patterns split by ';'
  char *default_extension;  // owned, without the dot
  int must_exist;
  // The folder list from the keyboard and the mouse: keys that move its
  // selection only move it; a click opens the folder, and the second
  // press of a double click (within SELECTOR_DOUBLE_CLICK_MS and a few
  // pixels of the press that opened it) is taken and ignored.
  int folder_key;  // 1 while the list box handles a key
  int folder_press_x, folder_press_y;
  uint32_t folder_press_tick;  // app_ticks of the last press on the rows
  int folder_opened_by_click;  // the last press opened a folder
};

// The longest time between the presses of a double click, in ms.
constexpr uint32_t SELECTOR_DOUBLE_CLICK_MS = 500;

// What an open dialog in the Windows manner asks of the selector.
struct SelectorOptions {
  // Filter pairs, each a name then its patterns (split by ';'), every text
  // ended by a NUL and the list by an empty text, as
  // "Flash Video Files (*.flv)\0*.flv\0All Files (*.*)\0*.*\0". The file
  // list shows the names that match the chosen filter without regard to
  // case; "*.*" matches every name. NULL: every file, no choice.
  const char *filters;
  int filter_index;               // the filter chosen first, from 0
  const char *default_extension;  // added (after a dot) to a typed name without one
  int must_exist;                 // only an existing file is taken
};

// Asks for a file to open (it must exist or the user agrees to create it):
// a new string with the full path (free with app_free), or NULL. name's
// folder part is ignored; its file part starts in the name entry.
char *selector_open(App *app, const char *title, const char *label, const char *name);
// selector_open with the options of an open dialog in the Windows manner.
char *selector_open_with(App *app, const char *title, const char *label, const char *name,
                         const SelectorOptions *options);
// Asks for a file to save; an existing file is taken only after the user
// agreed to overwrite it.
char *selector_save(App *app, const char *title, const char *label, const char *name);

// The dialog window, not shown yet, for start (folder part and file name);
// remembered receives the window area after each move. NULL on failure.
Window *selector_build(App *app, const char *title, const char *label, const char *start, Rect *remembered,
                       SelectorConfirm confirm);
// Adds the options to a built dialog (the "Files of type" choice when
// there are filters) and lists its folder again. 1 on success.
int selector_set_options(Window *window, const SelectorOptions *options);
// 1 when name matches one of patterns ("*.flv;*.mpg"), without regard to
// the case of ASCII letters; "*.*" matches every name.
int selector_name_matches(const char *patterns, const char *name);
// Shows the window and runs the loop while it is shown: the chosen path
// (new string) after a positive confirmation, else NULL.
char *selector_run(Window *window);
// Refills both lists for the folder shown in the path entry.
void selector_refresh(Window *window);
// Frees the Selector record and deletes the window. NULL is allowed.
void selector_free(Window *window);
Selector *selector_of(Window *window);

// The names in folder whose file_kind has one of the kind bits, sorted by
// byte value, "." left out; NULL-terminated array of new strings (free with
// selector_free_names), or NULL when the folder cannot be listed.
char **selector_list_folder(const char *folder, int kinds);
void selector_free_names(char **names);
// Number of names in a NULL-terminated array (0 for NULL).
int selector_name_count(char **names);
void selector_fill_files(Control *list, const char *folder);
void selector_fill_folders(Control *list, const char *folder);

// Handlers.
void selector_on_char(Window *window, int key);
void selector_on_moved(Window *window);
void selector_on_file(Control *list);
void selector_on_folder(Control *list);
// The folder list's own key and press handlers, around the list box's:
// arrow and paging keys move the selection without opening it, Enter opens
// the selected folder (without a selection it goes on to the window), and
// the second press of a double click is taken.
void selector_on_folder_key(Control *list, int key);
void selector_on_folder_char(Control *list, int key);
void selector_on_folder_press(Control *inner, int buttons, int x, int y);
void selector_on_confirm(Control *button);
void selector_on_cancel(Control *button);
void selector_confirm_open(Window *window);
void selector_confirm_save(Window *window);
int selector_compare_names(const void *a, const void *b);
