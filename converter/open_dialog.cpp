// GetOpenFileNameA over the toolkit: a small modal chooser with the current
// folder's sub-folders and the files that match the chosen filter, a filter
// choice, and "Open" and "Cancel". The open-dialog rules hold: only an
// existing file is returned, the path must fit the caller's buffer, and the
// owner window is disabled while the chooser runs (the chooser's loop still
// serves every message, including the progress messages sent to the
// owner's list box).
#include "converter/open_dialog.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/app.h"
#include "toolkit/button.h"
#include "toolkit/choice.h"
#include "toolkit/control.h"
#include "toolkit/event.h"
#include "toolkit/graphics.h"
#include "toolkit/label.h"
#include "toolkit/listbox.h"
#include "toolkit/text.h"
#include "toolkit/wildcard.h"
#include "toolkit/window.h"

namespace {

DWORD last_error = 0;

struct Filter {
  std::string name;
  std::vector<std::string> patterns;  // split at ';'
};

// The caller's filter pairs: "name\0pattern;pattern\0...\0\0".
std::vector<Filter> parse_filters(LPCSTR text) {
  std::vector<Filter> filters;
  while (text && *text) {
    Filter f;
    f.name = text;
    text += strlen(text) + 1;
    if (!*text) break;
    std::string list = text;
    text += strlen(text) + 1;
    size_t start = 0;
    while (start <= list.size()) {
      size_t end = list.find(';', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) f.patterns.push_back(list.substr(start, end - start));
      start = end + 1;
    }
    filters.push_back(f);
  }
  if (filters.empty()) filters.push_back({"*", {"*"}});
  return filters;
}

bool matches(const Filter &f, const char *name) {
  for (const std::string &p : f.patterns) {
    // As on Windows, "*.*" matches every name, with a dot or without.
    if (p == "*.*" || p == "*" || wildcard_match(p.c_str(), name)) return true;
  }
  return false;
}

bool is_folder(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_regular_file(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Hands a chosen path to the caller under the buffer rule; TRUE when it fit.
BOOL give_answer(LPOPENFILENAMEA ofn, const std::string &path) {
  if (path.size() + 1 > ofn->nMaxFile) {
    // The size the path needs goes into the buffer's first two bytes.
    if (ofn->nMaxFile >= 2) {
      ofn->lpstrFile[0] = static_cast<char>((path.size() + 1) & 0xFF);
      ofn->lpstrFile[1] = static_cast<char>(((path.size() + 1) >> 8) & 0xFF);
    }
    last_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  size_t slash = path.rfind('/');
  size_t name = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  ofn->nFileOffset = static_cast<WORD>(name);
  ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot > name ? dot + 1 : path.size());
  return TRUE;
}

// The test hook's answers, one per call.
BOOL answer_from_environment(LPOPENFILENAMEA ofn, const char *value) {
  static size_t next = 0;
  std::string all = value;
  size_t start = 0;
  for (size_t i = 0; i < next && start != std::string::npos; i++) {
    start = all.find('\n', start);
    if (start != std::string::npos) start++;
  }
  if (start == std::string::npos || start >= all.size()) return FALSE;
  next++;
  size_t end = all.find('\n', start);
  std::string path = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if ((ofn->Flags & OFN_FILEMUSTEXIST) && !is_regular_file(path)) return FALSE;
  return give_answer(ofn, path);
}

// --- the chooser window ------------------------------------------------------------

struct Chooser {
  std::string folder;  // ends with '/'
  std::vector<Filter> filters;
  std::vector<std::string> names;  // listed names; folders end with '/'
  std::vector<const char *> items;  // names as the list box takes them
  std::vector<const char *> filter_items;
  Control *folder_label = nullptr;
  Control *list = nullptr;
  Control *filter = nullptr;
  std::string answer;
  bool chosen = false;
  bool must_exist = false;
  std::string def_ext;
};

Chooser *chooser_of(Window *window) { return reinterpret_cast<Chooser *>(window_data(window)); }
Chooser *chooser_of(Control *control) { return chooser_of(control->window); }

void chooser_fill(Chooser *c) {
  c->names.clear();
  std::vector<std::string> folders, files;
  if (DIR *dir = opendir(c->folder.c_str())) {
    const Filter &f = c->filters[static_cast<size_t>(std::max(0, control_value(c->filter)))];
    while (dirent *e = readdir(dir)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      std::string path = c->folder + name;
      if (is_folder(path)) {
        if (name[0] != '.') folders.push_back(name + "/");
      } else if (matches(f, name.c_str())) {
        files.push_back(name);
      }
    }
    closedir(dir);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  if (c->folder != "/") c->names.push_back("../");
  c->names.insert(c->names.end(), folders.begin(), folders.end());
  c->names.insert(c->names.end(), files.begin(), files.end());
  c->items.clear();
  for (const std::string &n : c->names) c->items.push_back(n.c_str());
  c->items.push_back(nullptr);
  listbox_set_items(c->list, c->items.data());
  listbox_reset(c->list);
  control_set_text(c->folder_label, c->folder.c_str());
}

void chooser_enter(Chooser *c, const std::string &name) {
  if (name == "../") {
    size_t slash = c->folder.rfind('/', c->folder.size() - 2);
    c->folder = slash == std::string::npos ? "/" : c->folder.substr(0, slash + 1);
  } else {
    c->folder += name;
  }
  chooser_fill(c);
}

// "Open" (or Enter): a folder is entered, an existing file is the answer.
void chooser_open(Window *window) {
  Chooser *c = chooser_of(window);
  int v = listbox_selection(c->list);
  if (v < 0 || v >= static_cast<int>(c->names.size())) return;
  std::string name = c->names[static_cast<size_t>(v)];
  if (!name.empty() && name.back() == '/') {
    chooser_enter(c, name);
    return;
  }
  std::string path = c->folder + name;
  if (!is_regular_file(path) && name.find('.') == std::string::npos && !c->def_ext.empty())
    path += "." + c->def_ext;
  if (c->must_exist && !is_regular_file(path)) return;
  c->answer = path;
  c->chosen = true;
  window_hide(window);
}

void chooser_on_open(Control *button) { chooser_open(button->window); }
void chooser_on_cancel(Control *button) { window_hide(button->window); }
void chooser_on_filter(Control *choice) { chooser_fill(chooser_of(choice)); }

void chooser_on_char(Window *window, int key) {
  if (key == KEY_ENTER)
    chooser_open(window);
  else if (key == KEY_ESCAPE)
    window_hide(window);
}

BOOL run_chooser(LPOPENFILENAMEA ofn) {
  Window *owner = window_from_handle(ofn->hwndOwner);
  App *app = owner ? owner->app : nullptr;
  if (!app || !app->gui) return FALSE;

  Chooser c;
  c.filters = parse_filters(ofn->lpstrFilter);
  c.must_exist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  c.def_ext = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  std::string start = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
  if (start.empty() || !is_folder(start)) {
    char *cwd = getcwd(nullptr, 0);
    start = cwd ? cwd : "/";
    free(cwd);
  }
  if (start.back() != '/') start += '/';
  c.folder = start;
  for (const Filter &f : c.filters) c.filter_items.push_back(f.name.c_str());
  c.filter_items.push_back(nullptr);

  // Caption, system menu, modal, topmost, centred, the App's shared class.
  Window *window = window_new(app, 0, 0, 440, 340, ofn->lpstrTitle ? ofn->lpstrTitle : "Open", 0x17060);
  if (!window) return FALSE;
  window_set_background(window, colour_rgb(224, 224, 224));
  window_set_data(window, reinterpret_cast<intptr_t>(&c));
  label_new(window, 10, 8, 60, 24, "Folder:", ALIGN_LEFT | VALIGN_CENTRE);
  c.folder_label = label_new(window, 70, 8, 360, 24, c.folder.c_str(), ALIGN_LEFT | VALIGN_CENTRE);
  c.list = listbox_new(window, 10, 38, 420, 210, nullptr, nullptr);
  label_new(window, 10, 258, 88, 28, "Files of type:", ALIGN_LEFT | VALIGN_CENTRE);
  c.filter = choice_new(window, 100, 258, 330, 28, c.filter_items.data(), chooser_on_filter);
  button_new(window, 270, 300, 75, 30, "Open", chooser_on_open);
  button_new(window, 355, 300, 75, 30, "Cancel", chooser_on_cancel);
  window_on_char_key(window, chooser_on_char);
  if (!c.list || !c.filter) {
    window_delete(window);
    return FALSE;
  }
  size_t index = ofn->nFilterIndex > 0 ? ofn->nFilterIndex - 1 : 0;
  if (index < c.filters.size()) control_set_value(c.filter, static_cast<int>(index));
  chooser_fill(&c);
  control_set_focus(c.list);

  BOOL owner_enabled = IsWindowEnabled(ofn->hwndOwner);
  EnableWindow(ofn->hwndOwner, FALSE);
  window_show(window);
  while ((window->state & WINDOW_STATE_SHOWN) && app_loop_step(app)) {
  }
  EnableWindow(ofn->hwndOwner, owner_enabled);
  window_set_data(window, 0);
  window_delete(window);
  return c.chosen ? give_answer(ofn, c.answer) : FALSE;
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  last_error = 0;
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  if (const char *answer = getenv("ZANTOR_OPEN_FILE_ANSWER")) return answer_from_environment(ofn, answer);
  return run_chooser(ofn);
}

DWORD CommDlgExtendedError(void) { return last_error; }
