// UTF-8 text on the system clipboard (see clipboard.h).
#include "toolkit/text/clipboard.h"

#include <cstring>

#include "platform/win32.h"
#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/text/latin1.h"
#include "toolkit/text/text.h"
#include "toolkit/text/utf8.h"

namespace {

// The first window of the App that has a native window, or NULL.
HWND owner_window(App *app) {
  if (!app) return nullptr;
  for (int i = 0; i < app->window_count; i++) {
    Window *w = app->windows[i];
    if (w && w->platform && w->platform->hwnd) return w->platform->hwnd;
  }
  return nullptr;
}

// A movable block holding the bytes with every LF and lone CR written as
// CR LF, NUL-terminated; NULL when it cannot be made.
HGLOBAL make_block(const char *bytes, int count) {
  size_t size = static_cast<size_t>(count) + 1;
  for (int i = 0; i < count; i++)
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= count || bytes[i + 1] != '\n'))) size++;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return nullptr;
  char *out = static_cast<char *>(GlobalLock(block));
  if (!out) {
    GlobalFree(block);
    return nullptr;
  }
  for (int i = 0; i < count; i++) {
    char c = bytes[i];
    if (c == '\r' && i + 1 < count && bytes[i + 1] == '\n') {
      *out++ = '\r';
      *out++ = '\n';
      i++;
    } else if (c == '\n' || c == '\r') {
      *out++ = '\r';
      *out++ = '\n';
    } else {
      *out++ = c;
    }
  }
  *out = '\0';
  GlobalUnlock(block);
  return block;
}

}  // namespace

int clipboard_put_text(App *app, const char *text) {
  if (!text) return 0;
  int count = static_cast<int>(strlen(text));
  // All-Latin-1 text goes as one byte per character, as other programs
  // reading CF_TEXT expect; only when that form reads back as exactly the
  // same text (Latin-1 bytes that happen to form UTF-8 would not).
  char *latin = nullptr;
  int latin_count = 0;
  if (!text_is_ascii(text, count) && utf8_is_latin1(text, count)) {
    latin_count = count;
    latin = utf8_to_latin1(text, &latin_count);
    if (latin) {
      int back_count = latin_count;
      char *back = latin1_to_utf8(latin, &back_count);
      bool same = back && back_count == count && memcmp(back, text, static_cast<size_t>(count)) == 0;
      if (back && back != latin) app_free(back);
      if (!same) {
        app_free(latin);
        latin = nullptr;
      }
    }
  }
  HGLOBAL block = latin ? make_block(latin, latin_count) : make_block(text, count);
  app_free(latin);
  if (!block) return 0;
  if (!OpenClipboard(owner_window(app))) {
    GlobalFree(block);
    return 0;
  }
  EmptyClipboard();
  // The clipboard owns the block only when it took it.
  int stored = SetClipboardData(CF_TEXT, block) != nullptr;
  if (!stored) GlobalFree(block);
  CloseClipboard();
  return stored;
}

char *clipboard_get_text(App *app) {
  if (!IsClipboardFormatAvailable(CF_TEXT)) return nullptr;
  if (!OpenClipboard(owner_window(app))) return nullptr;
  HGLOBAL block = GetClipboardData(CF_TEXT);
  const char *bytes = block ? static_cast<const char *>(GlobalLock(block)) : nullptr;
  if (!bytes) {
    CloseClipboard();
    return nullptr;
  }
  // The block's size bounds the text, whether or not it is NUL-terminated.
  size_t size = strnlen(bytes, GlobalSize(block));
  if (size > 0x7FFFFFF0u) size = 0x7FFFFFF0u;
  char *copy = static_cast<char *>(app_alloc(static_cast<int>(size) + 1));
  int n = 0;
  if (copy) {
    for (size_t i = 0; i < size; i++) {
      if (bytes[i] == '\r') {
        copy[n++] = '\n';
        if (i + 1 < size && bytes[i + 1] == '\n') i++;
      } else {
        copy[n++] = bytes[i];
      }
    }
    copy[n] = '\0';
  }
  GlobalUnlock(block);
  CloseClipboard();
  if (!copy) return nullptr;
  int count = n;
  char *utf8 = latin1_to_utf8(copy, &count);
  if (!utf8) return copy;
  if (utf8 != copy) app_free(copy);
  return utf8;
}
