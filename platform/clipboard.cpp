// The clipboard on the X CLIPBOARD selection, and global memory blocks.
// CF_TEXT holds UTF-8 with CR LF line ends, as a Windows program expects;
// other X clients get and give UTF-8 (or Latin-1 STRING) with line feeds.
// Without a display the clipboard still works inside the process.
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gdi_internal.h"
#include "platform/x11/present.h"

// ---------------------------------------------------------------------------
// Global memory
// ---------------------------------------------------------------------------

namespace {

struct GlobalBlock {
  std::vector<unsigned char> bytes;  // at least one byte, so data() is a real pointer
  size_t size = 0;
  int locks = 0;
};

std::unordered_map<uintptr_t, std::unique_ptr<GlobalBlock>> &blocks() {
  static std::unordered_map<uintptr_t, std::unique_ptr<GlobalBlock>> table;
  return table;
}
uintptr_t next_global = 0x70000000;

GlobalBlock *block_of(HGLOBAL mem) {
  auto it = blocks().find(reinterpret_cast<uintptr_t>(mem));
  return it == blocks().end() ? nullptr : it->second.get();
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  if (bytes > (size_t(1) << 31)) return nullptr;
  auto block = std::make_unique<GlobalBlock>();
  try {
    block->bytes.assign(bytes ? bytes : 1, 0);  // always zeroed
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  block->size = bytes;
  // A fixed block's handle is its address, as Win32 has it.
  uintptr_t h;
  if (flags & GMEM_MOVEABLE) {
    h = next_global;
    next_global += 8;
  } else {
    h = reinterpret_cast<uintptr_t>(block->bytes.data());
  }
  blocks()[h] = std::move(block);
  return reinterpret_cast<HGLOBAL>(h);
}

LPVOID GlobalLock(HGLOBAL mem) {
  GlobalBlock *b = block_of(mem);
  if (!b) return nullptr;
  b->locks++;
  return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL mem) {
  GlobalBlock *b = block_of(mem);
  if (!b || b->locks == 0) return FALSE;
  b->locks--;
  return b->locks > 0;
}

size_t GlobalSize(HGLOBAL mem) {
  GlobalBlock *b = block_of(mem);
  return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (!block_of(mem)) return mem;
  blocks().erase(reinterpret_cast<uintptr_t>(mem));
  return nullptr;
}

// ---------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------

namespace {

bool clipboard_open = false;
// The CF_TEXT block the clipboard holds (given by SetClipboardData or made
// from another client's text); the clipboard frees it.
HGLOBAL held = nullptr;
// The held block is this process's own text (it owns the selection).
bool held_is_ours = false;

void drop_held() {
  if (held) GlobalFree(held);
  held = nullptr;
  held_is_ours = false;
}

// CF_TEXT to X text: CR LF and lone CR become LF; bytes that do not form
// UTF-8 stand for their Latin-1 characters, as everywhere in the layer.
std::string to_x_text(const char *s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
      out.push_back('\n');
      i += (i + 1 < n && s[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    int len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    bool ok = len > 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; k++) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && len == 3) {
      uint32_t cp = uint32_t(c & 0x0F) << 12 | uint32_t(s[i + 1] & 0x3F) << 6 | (s[i + 2] & 0x3F);
      ok = cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF);
    } else if (ok && len == 4) {
      uint32_t cp = uint32_t(c & 0x07) << 18 | uint32_t(s[i + 1] & 0x3F) << 12 | uint32_t(s[i + 2] & 0x3F) << 6 |
                    (s[i + 3] & 0x3F);
      ok = cp >= 0x10000 && cp <= 0x10FFFF;
    }
    if (ok) {
      out.append(s + i, size_t(len));
      i += size_t(len);
    } else {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
      i++;
    }
  }
  return out;
}

// X text to a new CF_TEXT block: LF (and lone CR) become CR LF.
HGLOBAL to_cf_text(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
      out += "\r\n";
      i++;
    } else if (s[i] == '\n' || s[i] == '\r') {
      out += "\r\n";
    } else if (s[i] != '\0') {
      out.push_back(s[i]);
    }
  }
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, out.size() + 1);
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), out.c_str(), out.size() + 1);
  GlobalUnlock(h);
  return h;
}

// True while the held text is still the clipboard's: another client may
// have taken the selection since.
bool own_text_current() {
  if (!held_is_ours) return false;
  if (gdi_x_ready() && !present_clipboard_owned()) {
    drop_held();
    return false;
  }
  return true;
}

}  // namespace

BOOL OpenClipboard(HWND) {
  if (clipboard_open) return FALSE;
  clipboard_open = true;
  return TRUE;
}

BOOL CloseClipboard(void) {
  if (!clipboard_open) return FALSE;
  clipboard_open = false;
  return TRUE;
}

BOOL EmptyClipboard(void) {
  if (!clipboard_open) return FALSE;
  drop_held();
  // The clipboard becomes ours, with nothing in it.
  if (gdi_x_ready()) present_clipboard_take(std::string());
  return TRUE;
}

HGLOBAL SetClipboardData(UINT format, HGLOBAL data) {
  if (!clipboard_open || format != CF_TEXT || !data) return nullptr;
  size_t size = GlobalSize(data);
  const char *text = static_cast<const char *>(GlobalLock(data));
  if (!text) return nullptr;
  size_t n = strnlen(text, size);
  std::string x_text = to_x_text(text, n);
  GlobalUnlock(data);
  if (held != data) drop_held();
  held = data;
  held_is_ours = true;
  if (gdi_x_ready()) present_clipboard_take(x_text);
  return data;
}

HGLOBAL GetClipboardData(UINT format) {
  if (!clipboard_open || format != CF_TEXT) return nullptr;
  if (own_text_current()) return held;
  if (!gdi_x_ready()) return nullptr;
  std::string text;
  if (!present_clipboard_fetch(&text, 1000)) return nullptr;
  drop_held();
  held = to_cf_text(text);
  return held;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (format != CF_TEXT) return FALSE;
  if (own_text_current()) return TRUE;
  if (!gdi_x_ready()) return FALSE;
  return present_clipboard_has_text(1000);
}
