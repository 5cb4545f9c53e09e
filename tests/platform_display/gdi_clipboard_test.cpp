// The clipboard against another X client (xclip), and class icons shown on
// the X window (read back with xprop).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform_display/helpers.h"
#include "support/test_support.h"

namespace {

// Serves the layer's waits (a blocking GetMessageA) for about wait_ms.
void serve_for(int wait_ms) {
  static HWND timer_window = nullptr;
  if (!timer_window) timer_window = make_window(WS_POPUP, 0, 0, 1, 1);
  SetTimer(timer_window, 99, UINT(wait_ms), nullptr);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) {
    if (m.message == WM_TIMER && m.hwnd == timer_window) break;
    DispatchMessageA(&m);
  }
  KillTimer(timer_window, 99);
}

// Runs a shell command with `input` on its standard input, serving the
// clipboard while it runs, and returns its standard output.
std::string run_serving(const std::string &cmd, const std::string &input = "", int timeout_ms = 5000) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return "<pipe>";
  ProcessSpec spec;
  spec.argv = {"/bin/sh", "-c", cmd};
  spec.in = in[0];
  spec.out = out[1];
  pid_t pid = process_start(spec);
  close(in[0]);
  close(out[1]);
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) return "<write>";
  close(in[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  std::string result;
  DWORD start = GetTickCount();
  for (;;) {
    char buf[4096];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n > 0) {
      result.append(buf, size_t(n));
      continue;
    }
    if (n == 0) break;
    if (GetTickCount() - start > DWORD(timeout_ms)) {
      kill(pid, SIGKILL);
      result += "<timeout>";
      break;
    }
    serve_for(10);
  }
  close(out[0]);
  int status;
  waitpid(pid, &status, 0);
  return result;
}

// The owner of the CLIPBOARD selection as the server has it (0: none),
// asked on a connection of the test's own.
uint32_t clipboard_owner() {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  uint32_t owner = 0;
  const char name[] = "CLIPBOARD";
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  if (atom) {
    if (xcb_get_selection_owner_reply_t *r =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
      owner = r->owner;
      free(r);
    }
    free(atom);
  }
  xcb_disconnect(c);
  return owner;
}

// Puts text on the clipboard with `xclip -i`, which serves it from a
// process of its own left in the background: true once the server names
// another owner than before (this process has been told it lost the
// clipboard by then) and xclip printed nothing.
bool put_with_xclip(const std::string &text, int timeout_ms = 5000) {
  uint32_t before = clipboard_owner();
  std::string printed = run_serving("xclip -selection clipboard -i >/dev/null 2>&1", text, timeout_ms);
  EXPECT_EQ(printed, "");
  return printed.empty() && pump_until(
                                [before] {
                                  uint32_t now = clipboard_owner();
                                  return now != 0 && now != before;
                                },
                                10000);
}

void put_text(const char *text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, strlen(text) + 1);
  std::memcpy(GlobalLock(h), text, strlen(text) + 1);
  GlobalUnlock(h);
  ASSERT_EQ(SetClipboardData(CF_TEXT, h), h);
  ASSERT_TRUE(CloseClipboard());
}

std::string get_text() {
  if (!IsClipboardFormatAvailable(CF_TEXT)) return "<unavailable>";
  if (!OpenClipboard(nullptr)) return "<not opened>";
  std::string s = "<none>";
  if (HGLOBAL h = GetClipboardData(CF_TEXT)) {
    s = static_cast<const char *>(GlobalLock(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return s;
}

class GdiClipboard : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
};

}  // namespace

// The clipboard is one for the whole display, so both directions run in
// one test (one process) rather than side by side.
TEST_F(GdiClipboard, TextGoesBothWaysWithAnotherClient) {
  struct Case {
    const char *put;
    const char *xclip_sees;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"two\r\nlines\r\n", "two\nlines\n"},
      {"UTF-8 \xc3\xa9\xe2\x82\xac \xd0\x96", "UTF-8 \xc3\xa9\xe2\x82\xac \xd0\x96"},
      {"Latin-1 byte caf\xe9", "Latin-1 byte caf\xc3\xa9"},  // a lone byte is its Latin-1 character
  };
  for (const Case &c : cases) {
    put_text(c.put);
    EXPECT_EQ(run_serving("xclip -selection clipboard -o -target UTF8_STRING"), c.xclip_sees) << c.put;
    // Our own reading gives back exactly what was put.
    EXPECT_EQ(get_text(), c.put);
  }
  // Old clients asking for STRING get Latin-1.
  put_text("caf\xc3\xa9 \xe2\x82\xac");
  EXPECT_EQ(run_serving("xclip -selection clipboard -o -target STRING"), "caf\xe9 ?");
  // An emptied clipboard offers no text.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  CloseClipboard();
  EXPECT_EQ(get_text(), "<unavailable>");

  // Another client's text. xclip keeps serving in the background until someone else takes the
  // selection; the put_text at the end sends it away.
  ASSERT_TRUE(put_with_xclip("from xclip\nline \xc3\xa9\n"));
  EXPECT_EQ(get_text(), "from xclip\r\nline \xc3\xa9\r\n");
  put_text("ours again");
  EXPECT_EQ(run_serving("xclip -selection clipboard -o"), "ours again");

  // A megabyte does not fit in one request: it travels in pieces, both ways.
  std::string lines, crlf_lines;
  for (int i = 0; lines.size() < 1024 * 1024; i++) {
    std::string line = "line " + std::to_string(i) + " of a large paste";
    lines += line + "\n";
    crlf_lines += line + "\r\n";
  }
  put_text(crlf_lines.c_str());
  std::string seen = run_serving("xclip -selection clipboard -o", "", 20000);
  EXPECT_EQ(seen.size(), lines.size());
  EXPECT_TRUE(seen == lines);
  ASSERT_TRUE(put_with_xclip(lines, 20000));
  std::string pasted = get_text();
  EXPECT_EQ(pasted.size(), crlf_lines.size());
  EXPECT_TRUE(pasted == crlf_lines);
  put_text("ours again");
}

TEST_F(GdiClipboard, ClassIconIsShownOnTheWindow) {
  // A 2x2 icon: red, green / transparent, blue.
  const uint32_t pixels[4] = {0xFF0000, 0x00FF00, 0x000000, 0x0000FF};
  const BYTE mask_rows[2][2] = {{0x00, 0}, {0x80, 0}};
  HBITMAP colour = CreateBitmap(2, 2, 1, 32, pixels);
  HBITMAP mask = CreateBitmap(2, 2, 1, 1, mask_rows);
  ICONINFO ii{TRUE, 0, 0, mask, colour};
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hIcon = icon;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "GdiIconWindow";
  ASSERT_NE(RegisterClassA(&wc), 0u);
  HWND w = CreateWindowExA(0, "GdiIconWindow", "icon", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 100, 80, nullptr,
                           nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(w, nullptr);
  // The explicit format makes xprop print the numbers instead of a picture.
  std::string cmd =
      "xprop -id " + std::to_string(reinterpret_cast<uintptr_t>(w)) + " -f _NET_WM_ICON 32c ' = $0+' _NET_WM_ICON";
  // The icon is set once the window is on the server, from a later wait:
  // read the property until it shows what is wanted or ten seconds pass.
  std::string prop;
  auto shows = [&](const std::string &want) {
    for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
      prop = run_serving(cmd);
      if (prop.find(want) != std::string::npos) return true;
      serve_for(50);
    }
    return false;
  };
  EXPECT_TRUE(shows("= 2, 2, 4294901760, 4278255360, 0, 4278190335")) << prop;
  // A new class icon replaces it from the next wait on.
  SetClassLongPtrA(w, GCLP_HICON, reinterpret_cast<LONG_PTR>(LoadIconA(nullptr, IDI_APPLICATION)));
  EXPECT_TRUE(shows("= 32, 32,")) << prop;
  DestroyWindow(w);
  DeleteObject(colour);
  DeleteObject(mask);
  DestroyIcon(icon);
}
