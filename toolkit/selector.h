// File selector: a modal open or save dialog built from the toolkit's own
// controls (file-name entry, read-only folder entry, file and folder lists,
// a confirm and a "Cancel" button). Its texts come from the App's text
// dictionary. The open and save dialogs each remember, in the App, the
// folder last chosen and where their window last stood.
#pragma once

#include "toolkit/app.h"

struct Window;
struct Control;

// Confirmation run before the dialog closes by its confirm button or Enter:
// sets the selector's answer to the shown text of "Yes" (accept) or of
// "Cancel" (keep the dialog open).
typedef void (*SelectorConfirm)(Window *window);

// Kept in the selector window's user data while the dialog exists.
struct Selector {
  const char *answer; // not owned: a button text or the shown "Yes"/"Cancel"
  Control *confirm_button;
  Control *cancel_button;
  Control *file_entry;
  Control *path_entry; // disabled: the folder listed
  Control *file_label, *path_label, *files_label, *folders_label;
  Control *file_box;
  Control *folder_box;
  Rect *remembered; // the App's open_area or save_area, or NULL
  SelectorConfirm confirm;
  char *path;     // owned copy of the folder last listed
  char **files;   // owned, sorted, NULL-terminated
  char **folders; // owned, sorted, NULL-terminated
};

// Asks for a file to open (it must exist or the user agrees to create it):
// a new string with the full path (free with app_free), or NULL. name's
// folder part is ignored; its file part starts in the name entry.
char *selector_open(App *app, const char *title, const char *label, const char *name);
// Asks for a file to save; an existing file is taken only after the user
// agreed to overwrite it.
char *selector_save(App *app, const char *title, const char *label, const char *name);

// The dialog window, not shown yet, for start (folder part and file name);
// remembered receives the window area after each move. NULL on failure.
Window *selector_build(App *app, const char *title, const char *label, const char *start, Rect *remembered,
                       SelectorConfirm confirm);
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
void selector_on_confirm(Control *button);
void selector_on_cancel(Control *button);
void selector_confirm_open(Window *window);
void selector_confirm_save(Window *window);
int selector_compare_names(const void *a, const void *b);
