// File selector (see selector.h).
#include "toolkit/dialogs/selector.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/controls/button.h"
#include "toolkit/controls/choice.h"
#include "toolkit/controls/control.h"
#include "toolkit/controls/entry.h"
#include "toolkit/controls/label.h"
#include "toolkit/controls/listbox.h"
#include "toolkit/core/event.h"
#include "toolkit/core/handler.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"
#include "toolkit/core/timer.h"
#include "toolkit/core/window.h"
#include "toolkit/core/window_run.h"
#include "toolkit/dialogs/dialog.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/files/file.h"
#include "toolkit/files/folder.h"
#include "toolkit/files/path.h"
#include "toolkit/files/wildcard.h"
#include "toolkit/text/text.h"

namespace {

constexpr uint32_t SELECTOR_FLAGS =
    WINDOW_CAPTION | WINDOW_SYSTEM_MENU | WINDOW_RESIZABLE | WINDOW_MODAL | WINDOW_TOPMOST | WINDOW_SHARED_CLASS;
// A remembered width or height of 49 or less falls back to these, and the controls in
// selector_build are placed for exactly this size.
constexpr int DEFAULT_W = 400, DEFAULT_H = 317;

// The dictionary's text for a key, the key itself when it has none.
const char *text_of(App *app, const char *key) {
  const char *text = app_text(app, key);
  return text ? text : key;
}

// A NULL answer never matches. The confirm functions set the answer to the dictionary's "Yes" or
// "Cancel" text, so comparing against the translated key is what tells acceptance from refusal.
int answer_is(App *app, const char *answer, const char *key) {
  return answer && strcmp(answer, text_of(app, key)) == 0;
}

// NULL for a NULL control or one not in a window, so handlers can call this before the window has
// a record.
Selector *selector_of_control(Control *control) {
  return control && control->window ? selector_of(control->window) : nullptr;
}

// Gives "" for a NULL control or NULL text, so the result can always be passed to path_join and
// strcmp.
const char *text_or_empty(Control *control) {
  const char *text = control ? control_text(control) : nullptr;
  return text ? text : "";
}

// The path the dialog would return now: the folder joined with the file
// name, or a full path typed into the file entry as it is; with a default
// extension, a typed name without one that names no file gets it.
char *chosen_path(Selector *s) {
  const char *name = text_or_empty(s->file_entry);
  // A name starting with '/' ignores the path entry and goes through path_join with an empty
  // folder, so it is joined the same way a relative name is.
  char *path = name[0] == '/' ? path_join("", name) : path_join(text_or_empty(s->path_entry), name);
  // The extension is added only when one is set, the base name is non-empty and has no dot, and
  // nothing exists at the path. For example, folder "/home/a/", name "notes" and extension "txt"
  // give "/home/a/notes.txt", while "notes.md" or an existing "notes" stay as typed.
  if (path && s->default_extension && s->default_extension[0] && path_base(path)[0] && !strchr(path_base(path), '.') &&
      !(file_kind(path) & FILE_EXISTS)) {
    size_t a = strlen(path), b = strlen(s->default_extension);
    // The two extra bytes hold the dot and the terminator. If this allocation fails, the path is
    // returned without the extension.
    char *grown = static_cast<char *>(app_alloc(static_cast<int>(a + b) + 2));
    if (grown) {
      memcpy(grown, path, a);
      grown[a] = '.';
      memcpy(grown + a + 1, s->default_extension, b + 1);
      app_free(path);
      path = grown;
    }
  }
  return path;
}

// Hides the window unless the confirmation kept it open.
void close_unless_cancelled(Window *window, Selector *s) {
  // After a confirmation that declined, the answer is the translated "Cancel", and the dialog
  // stays up for another choice.
  if (!answer_is(window->app, s->answer, "Cancel")) window_hide(window);
}

}  // namespace

// The window's data holds the record from selector_build until selector_free clears it, and a
// cleared value of 0 comes back as NULL.
Selector *selector_of(Window *window) { return window ? reinterpret_cast<Selector *>(window_data(window)) : nullptr; }

// A qsort comparator for arrays of char pointers. strcmp orders by byte value, so "Zeta" sorts
// before "alpha".
int selector_compare_names(const void *a, const void *b) {
  return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// Counts the entries before the NULL terminator. A NULL array counts as 0, so any count result can
// be used as a bound.
int selector_name_count(char **names) {
  int n = 0;
  while (names && names[n]) n++;
  return n;
}

void selector_free_names(char **names) {
  if (!names) return;
  for (int i = 0; names[i]; i++) app_free(names[i]);
  app_free(names);
}

// Builds a NULL-terminated, sorted array of the names in folder whose file_kind shares a bit with
// kinds. It is NULL when the folder cannot be opened or memory runs out, and an empty array, not
// NULL, when nothing qualifies.
char **selector_list_folder(const char *folder, int kinds) {
  if (!folder) return nullptr;
  Folder *listing = folder_open(folder);
  if (!listing) return nullptr;
  int count = 0;
  // The first slot is the terminator, so an empty listing is still a valid array.
  char **names = static_cast<char **>(app_calloc(static_cast<int>(sizeof(char *))));
  int ok = names != nullptr;
  for (const char *name; ok && (name = folder_read(listing));) {
    // Only "." is dropped; ".." is kept whenever its kind passes the test below.
    if (strcmp(name, ".") == 0) continue;
    char *full = path_join(folder, name);
    // The kind is read from the full path. A failed join gives kind 0, so that entry is skipped
    // rather than listed.
    int kind = full ? file_kind(full) : 0;
    app_free(full);
    if (!(kind & kinds)) continue;
    char *copy = string_copy(name);
    // count + 2 slots hold the existing names, the new one and the terminator. On failure the copy
    // is freed and the whole listing is discarded below.
    char **grown =
        copy ? static_cast<char **>(app_realloc(names, static_cast<int>(sizeof(char *)) * (count + 2))) : nullptr;
    if (!grown) {
      app_free(copy);
      ok = 0;
      break;
    }
    names = grown;
    names[count++] = copy;
    names[count] = nullptr;
  }
  folder_close(listing);
  if (!ok) {
    selector_free_names(names);
    return nullptr;
  }
  // Only the count names are sorted; the terminator stays last.
  qsort(names, static_cast<size_t>(count), sizeof(char *), selector_compare_names);
  return names;
}

namespace {

// Drops the names that the chosen filter does not show.
void filter_names(Selector *s, char **names) {
  // Nothing is dropped when no filters were set, no type choice exists, or its index is out of
  // range.
  if (!s || !names || !s->filter_patterns || !s->type_choice) return;
  // The choice's value indexes filter_names, and filter_patterns runs parallel to it.
  int index = control_value(s->type_choice);
  if (index < 0 || index >= selector_name_count(s->filter_patterns)) return;
  const char *patterns = s->filter_patterns[index];
  int kept = 0;
  // Kept names are compacted in place and rejected ones are freed. For example, {"a.txt", "b.c"}
  // with "*.txt" becomes {"a.txt"}, and "b.c" is freed.
  for (int i = 0; names[i]; i++) {
    if (selector_name_matches(patterns, names[i]))
      names[kept++] = names[i];
    else
      app_free(names[i]);
  }
  names[kept] = nullptr;
}

// Lists folder for kinds into the list box and keeps the names in *slot.
void fill(Control *list, const char *folder, int kinds, char **Selector::*slot) {
  Selector *s = selector_of_control(list);
  char **names = selector_list_folder(folder, kinds);
  // Only the file list is filtered; every folder is shown whatever the type.
  if (slot == &Selector::files) filter_names(s, names);
  listbox_set_items(list, const_cast<const char *const *>(names));
  if (s) {
    // The record's path is replaced only when the copy succeeded; otherwise the old one stays.
    char *copy = string_copy(folder ? folder : "");
    if (copy) {
      app_free(s->path);
      s->path = copy;
    }
    // The previous array is freed only after the list box has been given the new one. The list box
    // rows and the kept names then match index for index.
    selector_free_names(s->*slot);
    s->*slot = names;
  } else {
    // Without a selector nothing would own the names, so they are freed at once.
    selector_free_names(names);
  }
}

}  // namespace

void selector_fill_files(Control *list, const char *folder) { fill(list, folder, FILE_REGULAR, &Selector::files); }

void selector_fill_folders(Control *list, const char *folder) { fill(list, folder, FILE_FOLDER, &Selector::folders); }

// Refills both lists from the path entry's text. It runs after building, after a filter change and
// after options are set.
void selector_refresh(Window *window) {
  Selector *s = selector_of(window);
  if (!s) return;
  // A copy: filling replaces the record's path, which the entry text is not,
  // but the entry may change under a handler.
  char *folder = string_copy(text_or_empty(s->path_entry));
  if (!folder) return;
  // Each list is filled only if it was created.
  if (s->folder_box) selector_fill_folders(s->folder_box, folder);
  if (s->file_box) selector_fill_files(s->file_box, folder);
  app_free(folder);
}

namespace {

// Opens the folder selected in the folder list, if any.
void open_selected_folder(Selector *s, Control *list) {
  // A value below 0 means no row is selected.
  int v = listbox_selection(list);
  // The list box and the kept names are filled together, but a selection
  // is checked against the names before it is used as an index.
  if (v < 0 || v >= selector_name_count(s->folders)) return;
  char *joined = path_join(text_or_empty(s->path_entry), s->folders[v]);
  // Joining an empty name adds the final '/' and resolves "..".
  char *folder = joined ? path_join(joined, "") : nullptr;
  app_free(joined);
  if (!folder) return;
  // The path entry is updated first, because chosen_path and selector_refresh read the folder from
  // it.
  control_set_text(s->path_entry, folder);
  selector_fill_folders(list, folder);
  // The selection is cleared so that no row of the new listing is left selected, and a following
  // Enter opens nothing by accident.
  listbox_select(list, -1);
  if (s->file_box) selector_fill_files(s->file_box, folder);
  app_free(folder);
}

}  // namespace

void selector_on_folder(Control *list) {
  Selector *s = selector_of_control(list);
  // The list box runs its action for keys that move the selection too:
  // those only move it.
  if (!s || s->folder_key) return;
  // Records whether this action opened a folder, so that selector_on_folder_press can recognise
  // the next press as the second half of a double click.
  s->folder_opened_by_click = listbox_selection(list) >= 0;
  open_selected_folder(s, list);
}

// Sets folder_key while the list box handles the key, so an action raised only by moving the
// selection is ignored. The record is looked up again afterwards rather than reused.
void selector_on_folder_key(Control *list, int key) {
  Selector *s = selector_of_control(list);
  if (s) s->folder_key = 1;
  listbox_on_key(list, key);
  if ((s = selector_of_control(list))) s->folder_key = 0;
}

// Enter with a row selected opens that folder. Any other character, or Enter with nothing
// selected, is passed on.
void selector_on_folder_char(Control *list, int key) {
  Selector *s = selector_of_control(list);
  if (!s || key != KEY_ENTER || listbox_selection(list) < 0) {
    control_pass_event(list);
    return;
  }
  // Cleared because a key opened this folder, so the next press is never taken as a second click.
  s->folder_opened_by_click = 0;
  open_selected_folder(s, list);
}

// inner is the list box's inner control, and the selector is reached through the list box's outer
// control.
void selector_on_folder_press(Control *inner, int buttons, int x, int y) {
  Listbox *lb = listbox_of(inner);
  Selector *s = lb ? selector_of_control(lb->outer) : nullptr;
  if (s && inner->window) {
    uint32_t now = app_ticks(inner->window->app);
    // A press is a second click only when the previous one opened a folder, came within
    // SELECTOR_DOUBLE_CLICK_MS, and landed within 4 pixels on each axis. For example, an opening
    // press at (50,30) followed by one at (52,31) soon enough is swallowed.
    bool second = s->folder_opened_by_click && now - s->folder_press_tick <= SELECTOR_DOUBLE_CLICK_MS &&
                  abs(x - s->folder_press_x) <= 4 && abs(y - s->folder_press_y) <= 4;
    // Cleared on every press, so only the press right after an opening one can be swallowed.
    s->folder_opened_by_click = 0;
    // The second press of a double click: the first one opened the folder
    // already, and this one must not open the row now under the pointer.
    if (second) return;
    // The press is recorded before the list box handles it, and that handling may run
    // selector_on_folder, which sets folder_opened_by_click again.
    s->folder_press_tick = now;
    s->folder_press_x = x;
    s->folder_press_y = y;
  }
  listbox_on_down(inner, buttons, x, y);
}

// Copies the selected file name into the file entry. The index is checked against the kept names
// first.
void selector_on_file(Control *list) {
  Selector *s = selector_of_control(list);
  if (!s) return;
  int v = listbox_selection(list);
  if (v < 0 || v >= selector_name_count(s->files)) return;
  control_set_text(s->file_entry, s->files[v]);
}

// Enter acts like the confirm button and Escape like the cancel button, each only when that button
// exists.
void selector_on_char(Window *window, int key) {
  Selector *s = selector_of(window);
  if (!s) return;
  if (key == KEY_ENTER && s->confirm_button) {
    // The answer starts as the button's text, and the confirm function may then replace it with
    // "Yes" or "Cancel".
    s->answer = control_text(s->confirm_button);
    if (s->confirm) s->confirm(window);
    close_unless_cancelled(window, s);
  } else if (key == KEY_ESCAPE && s->cancel_button) {
    s->answer = control_text(s->cancel_button);
    window_hide(window);
  }
  // Every other character is taken here and ignored.
}

void selector_on_moved(Window *window) {
  Selector *s = selector_of(window);
  // The position and size are written into the caller's Rect, which selector_build reads the next
  // time a selector opens.
  if (s && s->remembered) *s->remembered = Rect{window->x, window->y, window->w, window->h};
}

void selector_on_confirm(Control *button) {
  Window *window = button->window;
  Selector *s = selector_of(window);
  if (!s) return;
  s->answer = control_text(button);
  if (s->confirm) s->confirm(window);
  close_unless_cancelled(window, s);
}

void selector_on_cancel(Control *button) {
  Window *window = button->window;
  Selector *s = selector_of(window);
  if (!s) return;
  s->answer = control_text(button);
  window_hide(window);
}

namespace {

// The shared confirmation: what to ask for a folder, an existing file and a
// missing one. A NULL title accepts that case at once.
struct ConfirmCase {
  const char *title, *message, *left;  // left: the accepting button's key
};

// Leaves the translated "Yes" or "Cancel" in the answer, which close_unless_cancelled and
// selector_run read.
void confirm_with(Window *window, const ConfirmCase &existing, const ConfirmCase &missing, const char *folder_title) {
  Selector *s = selector_of(window);
  if (!s) return;
  App *app = window->app;
  char *p = chosen_path(s);
  // Only the kind is needed from the path. A path that could not be built cancels.
  int kind = p ? file_kind(p) : 0;
  app_free(p);
  if (!p) {
    s->answer = text_of(app, "Cancel");
    return;
  }
  // A folder is always refused: a message is shown and the answer is "Cancel".
  if (kind & FILE_FOLDER) {
    dialog_ask(app, text_of(app, folder_title), text_of(app, "Already a folder!"), nullptr, text_of(app, "Cancel"),
               nullptr, -1);
    s->answer = text_of(app, "Cancel");
    return;
  }
  // The case is chosen by whether the path exists. A case with a NULL title is accepted without
  // asking.
  const ConfirmCase &c = (kind & FILE_EXISTS) ? existing : missing;
  if (!c.title) {
    s->answer = text_of(app, "Yes");
    return;
  }
  int answer = dialog_ask(app, text_of(app, c.title), text_of(app, c.message), text_of(app, c.left), nullptr,
                          text_of(app, "Cancel"), -1);
  // Only a return of -1 counts as refusal; any other button accepts.
  s->answer = text_of(app, answer == -1 ? "Cancel" : "Yes");
}

}  // namespace

// With must_exist, only an existing file that is not a folder is accepted, and anything else gets
// a message and "Cancel". Without it, an existing file is accepted at once and a missing one asks
// whether to create it.
void selector_confirm_open(Window *window) {
  Selector *s = selector_of(window);
  if (s && s->must_exist) {
    // Only an existing file is taken: no offer to create one.
    char *p = chosen_path(s);
    int kind = p ? file_kind(p) : 0;
    app_free(p);
    if ((kind & FILE_EXISTS) && !(kind & FILE_FOLDER)) {
      s->answer = text_of(window->app, "Yes");
    } else {
      dialog_ask(window->app, text_of(window->app, "Open"),
                 text_of(window->app, (kind & FILE_FOLDER) ? "Already a folder!" : "File not found."), nullptr,
                 text_of(window->app, "Cancel"), nullptr, -1);
      s->answer = text_of(window->app, "Cancel");
    }
    return;
  }
  confirm_with(window, ConfirmCase{nullptr, nullptr, nullptr}, ConfirmCase{"Create File", "Create file?", "Create"},
               "Error: Create File");
}

// An existing file asks whether to overwrite it; a missing one is accepted at once.
void selector_confirm_save(Window *window) {
  confirm_with(window, ConfirmCase{"Overwrite File", "Overwrite file?", "Overwrite"},
               ConfirmCase{nullptr, nullptr, nullptr}, "Error: Save File");
}

namespace {

Control *add_label(Window *window, int x, int y, int w, int h, const char *text, int align) {
  return label_new(window, x, y, w, h, text, align);
}

// The folder list's keys and presses go through the selector's handlers,
// which call the list box's own; 0 when memory ran out.
int take_over_folder_input(Control *list) {
  Listbox *lb = listbox_of(list);
  if (!lb || !lb->inner) return 0;
  // The list box's own handlers are removed so they run once, called from the selector's handlers.
  // The char handler is only added, because selector_on_folder_char passes on what it does not
  // use.
  list->special_key = handlers_remove(list->special_key, reinterpret_cast<Handler>(listbox_on_key));
  lb->inner->mouse_down = handlers_remove(lb->inner->mouse_down, reinterpret_cast<Handler>(listbox_on_down));
  return handlers_add(&list->special_key, reinterpret_cast<Handler>(selector_on_folder_key)) &&
         handlers_add(&list->char_key, reinterpret_cast<Handler>(selector_on_folder_char)) &&
         handlers_add(&lb->inner->mouse_down, reinterpret_cast<Handler>(selector_on_folder_press));
}

// Accepts NULL, so the result of a failed constructor can be passed straight in. The build checks
// for failures afterwards.
void set_layout(Control *control, uint32_t layout, int tab_stop) {
  if (!control) return;
  control_set_layout(control, layout);
  if (tab_stop) control->flags |= CONTROL_TAB_STOP;
}

}  // namespace

Window *selector_build(App *app, const char *title, const char *label, const char *start, Rect *remembered,
                       SelectorConfirm confirm) {
  if (!app) return nullptr;
  if (!start) start = "";
  // Splits start at its base name. For example, "/home/a/notes.txt" gives folder "/home/a/" and
  // file name "notes.txt".
  const char *name = path_base(start);
  size_t folder_length = static_cast<size_t>(name - start);
  char *folder = static_cast<char *>(app_alloc(static_cast<int>(folder_length) + 1));
  if (!folder) return nullptr;
  memcpy(folder, start, folder_length);
  folder[folder_length] = 0;
  // A folder that is gone (a remembered one may have been removed) would
  // leave the dialog with nothing to browse: the current folder instead.
  if (!folder[0] || !(file_kind(folder) & FILE_FOLDER)) {
    app_free(folder);
    folder = folder_current();
    if (!folder) return nullptr;
  } else {
    // Joining an empty name normalises the kept folder the same way open_selected_folder does.
    char *normal = path_join(folder, "");
    app_free(folder);
    folder = normal;
    if (!folder) return nullptr;
  }

  Rect area = remembered ? *remembered : Rect{0, 0, 0, 0};
  uint32_t flags = SELECTOR_FLAGS;
  // The window is centred unless the remembered position is positive on both axes.
  if (!(area.x > 0 && area.y > 0)) flags |= WINDOW_CENTRE;
  int w = area.w <= 49 ? DEFAULT_W : area.w;
  int h = area.h <= 49 ? DEFAULT_H : area.h;
  // The window is created at the default size and resized only after the controls exist, so their
  // layout flags stretch them.
  Window *window = window_new(app, area.x, area.y, DEFAULT_W, DEFAULT_H, title ? title : "", flags);
  // calloc zeroes every pointer and flag, and selector_free relies on unset members being NULL.
  Selector *s = window ? static_cast<Selector *>(app_calloc(sizeof(Selector))) : nullptr;
  if (!s) {
    if (window) window_delete(window);
    app_free(folder);
    return nullptr;
  }
  window_set_background(window, colour_face());
  // The record is attached before any control exists, so every handler can find it.
  window_set_data(window, reinterpret_cast<intptr_t>(s));
  s->remembered = remembered;
  s->confirm = confirm;

  // The controls are placed for the default size and follow the window's
  // edges by their layout flags when it takes the remembered size.
  s->file_label = add_label(window, 10, 10, 60, 32, text_of(app, "File:"), VALIGN_CENTRE);
  s->file_entry = entry_new(window, 80, 10, 310, 32, name);
  set_layout(s->file_entry, LAYOUT_LEFT | LAYOUT_RIGHT, 1);
  s->path_label = add_label(window, 10, 47, 60, 32, text_of(app, "Path:"), VALIGN_CENTRE);
  s->path_entry = entry_new(window, 80, 47, 310, 32, folder);
  set_layout(s->path_entry, LAYOUT_LEFT | LAYOUT_RIGHT, 1);
  // Disabled, so the folder changes only through the folder list.
  if (s->path_entry) control_disable(s->path_entry);
  s->files_label = add_label(window, 10, 89, 150, 16, text_of(app, "Files:"), VALIGN_CENTRE);
  s->file_box = listbox_new(window, 10, 110, 180, 150, nullptr, selector_on_file);
  set_layout(s->file_box, LAYOUT_FILL, 1);
  s->folders_label = add_label(window, 210, 89, 150, 16, text_of(app, "Folders:"), ALIGN_LEFT);
  set_layout(s->folders_label, LAYOUT_RIGHT, 0);
  s->folder_box = listbox_new(window, 210, 110, 180, 150, nullptr, selector_on_folder);
  set_layout(s->folder_box, LAYOUT_TOP | LAYOUT_RIGHT | LAYOUT_BOTTOM, 1);
  // If the folder input cannot be taken over, the record and window are released.
  if (s->folder_box && !take_over_folder_input(s->folder_box)) {
    selector_free(window);
    app_free(folder);
    return nullptr;
  }
  s->confirm_button = button_new(window, 210, 275, 80, 32, label ? label : "", selector_on_confirm);
  set_layout(s->confirm_button, LAYOUT_RIGHT | LAYOUT_BOTTOM, 1);
  s->cancel_button = button_new(window, 310, 275, 80, 32, text_of(app, "Cancel"), selector_on_cancel);
  set_layout(s->cancel_button, LAYOUT_RIGHT | LAYOUT_BOTTOM, 1);
  app_free(folder);
  // Any failed control releases everything through selector_free.
  if (!s->file_entry || !s->path_entry || !s->file_box || !s->folder_box || !s->confirm_button || !s->cancel_button) {
    selector_free(window);
    return nullptr;
  }
  control_set_focus(s->file_entry);
  window_on_char_key(window, selector_on_char);
  window_on_moved(window, selector_on_moved);
  // Applies a remembered size other than the default after layout flags are set.
  if (w != DEFAULT_W || h != DEFAULT_H) window_resize(window, 0, 0, w, h);
  selector_refresh(window);
  return window;
}

void selector_free(Window *window) {
  if (!window) return;
  Selector *s = selector_of(window);
  // The window forgets the record first, so that an event still queued for
  // it finds no selector instead of a freed one.
  window_set_data(window, 0);
  // Frees every owned string and array in the record before the window is deleted.
  if (s) {
    app_free(s->path);
    selector_free_names(s->files);
    selector_free_names(s->folders);
    selector_free_names(s->filter_names);
    selector_free_names(s->filter_patterns);
    app_free(s->default_extension);
    app_free(s);
  }
  window_delete(window);
}

// Patterns are separated by ';' and compared ignoring ASCII case, by lowering both sides. For
// example, "*.TXT;*.md" against "Notes.Txt" lowers to "*.txt" and "notes.txt", and the first
// pattern matches.
int selector_name_matches(const char *patterns, const char *name) {
  if (!patterns || !name) return 0;
  char *lower_name = string_copy(name);
  if (!lower_name) return 0;
  for (char *c = lower_name; *c; c++)
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  int matched = 0;
  for (const char *p = patterns; *p && !matched;) {
    const char *end = strchr(p, ';');
    size_t length = end ? static_cast<size_t>(end - p) : strlen(p);
    char *pattern = static_cast<char *>(app_alloc(static_cast<int>(length) + 1));
    // If an allocation fails, the search stops with no match.
    if (!pattern) break;
    for (size_t i = 0; i < length; i++)
      pattern[i] = (p[i] >= 'A' && p[i] <= 'Z') ? static_cast<char>(p[i] - 'A' + 'a') : p[i];
    pattern[length] = 0;
    // As in the Windows dialog, "*.*" also takes names without a dot.
    matched = length > 0 && (strcmp(pattern, "*.*") == 0 || wildcard_match(pattern, lower_name));
    app_free(pattern);
    // Steps past the ';', or to the end for the last pattern.
    p = end ? end + 1 : p + length;
  }
  app_free(lower_name);
  return matched;
}

namespace {

// A new filter choice refills both lists from the path entry.
void on_type_chosen(Control *choice) {
  if (choice && choice->window) selector_refresh(choice->window);
}

// Appends a copy of text to a NULL-terminated array; 0 when memory ran out.
int append_name(char ***names, const char *text) {
  int n = selector_name_count(*names);
  char *copy = string_copy(text);
  // n + 2 slots hold the names, the copy and the terminator. On failure, *names is left as it was.
  char **grown = copy ? static_cast<char **>(app_realloc(*names, static_cast<int>(sizeof(char *)) * (n + 2))) : nullptr;
  if (!grown) {
    app_free(copy);
    return 0;
  }
  grown[n] = copy;
  grown[n + 1] = nullptr;
  *names = grown;
  return 1;
}

}  // namespace

// must_exist is always taken from options, and the default extension is replaced only by a
// non-empty one. filters is a run of name and pattern strings, each ending in a NUL, closed by an
// empty string. For example, "Text\0*.txt\0All\0*.*\0\0" yields the names Text and All.
int selector_set_options(Window *window, const SelectorOptions *options) {
  Selector *s = selector_of(window);
  if (!s || !options) return 0;
  s->must_exist = options->must_exist;
  if (options->default_extension && options->default_extension[0]) {
    app_free(s->default_extension);
    s->default_extension = string_copy(options->default_extension);
    if (!s->default_extension) return 0;
  }
  for (const char *f = options->filters; f && *f;) {
    const char *patterns = f + strlen(f) + 1;
    // A name with empty patterns ends the parsing.
    if (!*patterns) break;
    if (!append_name(&s->filter_names, f) || !append_name(&s->filter_patterns, patterns)) return 0;
    f = patterns + strlen(patterns) + 1;
  }
  // Only the first call that brings filters creates the choice.
  if (s->filter_names && !s->type_choice) {
    // Beside the buttons, along the bottom edge.
    int y = s->confirm_button ? s->confirm_button->y : window->h - 42;
    // The choice ends 10 pixels before the confirm button: at x 10, it is 190 wide for a button at
    // 210.
    int w = s->confirm_button ? s->confirm_button->x - 20 : 190;
    s->type_choice = choice_new(window, 10, y, w, 32, const_cast<const char *const *>(s->filter_names), on_type_chosen);
    if (!s->type_choice) return 0;
    set_layout(s->type_choice, LAYOUT_LEFT | LAYOUT_BOTTOM, 1);
    int index = options->filter_index;
    // Index 0 or an out-of-range index leaves the choice as choice_new set it.
    if (index > 0 && index < selector_name_count(s->filter_names)) control_set_value(s->type_choice, index);
  }
  selector_refresh(window);
  return 1;
}

// Runs the window modally until it is hidden. It returns a newly allocated path only when the
// answer is the translated "Yes", and does not free the window.
char *selector_run(Window *window) {
  if (!window) return nullptr;
  App *app = window->app;
  window_run_modal(window);
  Selector *s = selector_of(window);
  if (!s || !answer_is(app, s->answer, "Yes")) return nullptr;
  return chosen_path(s);
}

namespace {

// Starts in the remembered folder, else the current one, with the base of name as the file. The
// folder of an accepted path is remembered, or cleared when it equals the current folder.
char *run_selector(App *app, const char *title, const char *label, const char *name, char **remembered_folder,
                   Rect *remembered_area, SelectorConfirm confirm, const SelectorOptions *options = nullptr) {
  if (!app || !app->gui) return nullptr;
  char *cwd = folder_current();
  const char *base = *remembered_folder ? *remembered_folder : cwd;
  char *start = (name && name[0]) ? path_join(base ? base : "", path_base(name)) : string_copy(base ? base : "");
  Window *window = start ? selector_build(app, title, label, start, remembered_area, confirm) : nullptr;
  app_free(start);
  if (window && options && !selector_set_options(window, options)) {
    selector_free(window);
    window = nullptr;
  }
  // selector_run and selector_free both accept a NULL window, so a failed build falls through and
  // returns NULL.
  char *result = selector_run(window);
  selector_free(window);
  if (result) {
    const char *file = path_base(result);
    // The remembered folder is everything before the result's base name, so "/data/x.txt" gives
    // "/data/".
    size_t length = static_cast<size_t>(file - result);
    char *folder = static_cast<char *>(app_alloc(static_cast<int>(length) + 1));
    if (folder) {
      memcpy(folder, result, length);
      folder[length] = 0;
      app_free(*remembered_folder);
      *remembered_folder = nullptr;
      if (cwd && strcmp(folder, cwd) == 0)
        app_free(folder);
      else
        *remembered_folder = folder;
    }
  }
  app_free(cwd);
  return result;
}

}  // namespace

char *selector_open(App *app, const char *title, const char *label, const char *name) {
  if (!app) return nullptr;
  // Open dialogs share app->open_folder and app->open_area, separate from the ones save dialogs
  // use.
  return run_selector(app, title, label, name, &app->open_folder, &app->open_area, selector_confirm_open);
}

char *selector_open_with(App *app, const char *title, const char *label, const char *name,
                         const SelectorOptions *options) {
  if (!app) return nullptr;
  return run_selector(app, title, label, name, &app->open_folder, &app->open_area, selector_confirm_open, options);
}

// Save dialogs keep their own folder and window area, separate from open dialogs.
char *selector_save(App *app, const char *title, const char *label, const char *name) {
  if (!app) return nullptr;
  return run_selector(app, title, label, name, &app->save_folder, &app->save_area, selector_confirm_save);
}
