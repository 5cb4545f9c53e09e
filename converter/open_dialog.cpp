// GetOpenFileNameA over the toolkit's file selector, with the open-dialog
// rules: only an existing file is returned (with OFN_FILEMUSTEXIST), the
// path must fit the caller's buffer, and the owner window is disabled while
// the selector runs (its loop still serves every message, including the
// progress messages sent to the owner's list box).
#include "converter/open_dialog.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/dialogs/selector.h"

namespace {

DWORD last_error = 0;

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

// The toolkit's file selector as the open dialog: the filter pairs become
// its "Files of type" choice, the default extension and the must-exist
// rule go with it, and it remembers its folder in the owner's App.
BOOL run_selector(LPOPENFILENAMEA ofn) {
  Window *owner = window_from_handle(ofn->hwndOwner);
  App *app = owner ? owner->app : nullptr;
  if (!app || !app->gui) return FALSE;
  SelectorOptions options{};
  options.filters = ofn->lpstrFilter;
  options.filter_index = ofn->nFilterIndex > 0 ? static_cast<int>(ofn->nFilterIndex) - 1 : 0;
  options.default_extension = ofn->lpstrDefExt;
  options.must_exist = (ofn->Flags & OFN_FILEMUSTEXIST) != 0;
  std::string start(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
  BOOL owner_enabled = IsWindowEnabled(ofn->hwndOwner);
  EnableWindow(ofn->hwndOwner, FALSE);
  char *path = selector_open_with(app, ofn->lpstrTitle ? ofn->lpstrTitle : "Open", "Open", start.c_str(), &options);
  EnableWindow(ofn->hwndOwner, owner_enabled);
  if (!path) return FALSE;
  std::string chosen = path;
  app_free(path);
  return give_answer(ofn, chosen);
}

}  // namespace

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn) {
  last_error = 0;
  if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
  if (const char *answer = getenv("ZANTOR_OPEN_FILE_ANSWER")) return answer_from_environment(ofn, answer);
  return run_selector(ofn);
}

DWORD CommDlgExtendedError(void) { return last_error; }
