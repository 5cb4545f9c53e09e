// Windows and sends across processes: a real receiving process (the test
// receiver, or this program in a child role), its enabled state and death.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform_display/helpers.h"

namespace {

constexpr UINT progress_message = WM_APP + 0x4C3;

class CrossProcess : public testing::Test {
 protected:
  void SetUp() override { SKIP_WITHOUT_DISPLAY(); }
};

struct Receiver {
  Child child;
  HWND hwnd = nullptr;
};

HWND handle_from(const std::string &line) {
  return reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoul(line.c_str(), nullptr, 10)));
}

Receiver start_receiver(std::vector<std::string> options) {
  options.insert(options.begin(), test_receiver_path());
  Receiver r;
  r.child = child_start(options);
  r.hwnd = handle_from(child_line(&r.child, child_line_ms));
  return r;
}

// Another X client watching a window for its DestroyNotify, so that a test
// can wait until the server has destroyed it without this process's layer
// hearing of it. Null when the connection failed.
xcb_connection_t *watch_destroy(HWND hwnd) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)), XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: the watch is set
  return c;
}

// Waits for the watched window's DestroyNotify (true), at most timeout_ms;
// closes the connection.
bool destroyed(xcb_connection_t *c, HWND hwnd, int timeout_ms) {
  uint32_t window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
  bool seen = false;
  DWORD start = GetTickCount();
  while (c && !seen) {
    xcb_generic_event_t *e = xcb_poll_for_event(c);
    if (!e) {
      DWORD spent = GetTickCount() - start;
      if (xcb_connection_has_error(c) || spent >= static_cast<DWORD>(timeout_ms)) break;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      poll(&p, 1, timeout_ms - static_cast<int>(spent));
      continue;
    }
    if ((e->response_type & 0x7f) == XCB_DESTROY_NOTIFY)
      seen = reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window == window;
    free(e);
  }
  if (c) xcb_disconnect(c);
  return seen;
}

std::vector<std::string> rest_of_output(Receiver *r) {
  std::vector<std::string> lines;
  for (;;) {
    std::string line = child_line(&r->child, child_line_ms);
    if (line.empty()) break;
    lines.push_back(line);
    if (line == "END") break;
  }
  return lines;
}

TEST_F(CrossProcess, ProgressRoundTripWithTheReceiver) {
  Receiver r = start_receiver({});
  ASSERT_NE(r.hwnd, nullptr);
  EXPECT_TRUE(IsWindow(r.hwnd));
  EXPECT_TRUE(IsWindowEnabled(r.hwnd));
  EXPECT_EQ(FindWindowA("zantortestreceiver", nullptr), r.hwnd);
  EXPECT_EQ(FindWindowA(nullptr, "test receiver"), r.hwnd);
  char title[32];
  EXPECT_EQ(GetWindowTextA(r.hwnd, title, sizeof title), 13);
  EXPECT_STREQ(title, "test receiver");
  EXPECT_EQ(SendMessageA(r.hwnd, progress_message, 0, 0), 0);
  EXPECT_EQ(SendMessageA(r.hwnd, progress_message, 42, -7), 0);
  // A posted message goes through the receiver's queue, after the sends
  // that were answered before it.
  EXPECT_TRUE(PostMessageA(r.hwnd, progress_message, 43, 8));
  EXPECT_EQ(child_line(&r.child, child_line_ms), "P 0 0");
  EXPECT_EQ(child_line(&r.child, child_line_ms), "P 42 -7");
  EXPECT_EQ(child_line(&r.child, child_line_ms), "P 43 8");
  EXPECT_EQ(SendMessageA(r.hwnd, progress_message, static_cast<WPARAM>(-1), 1), 0);
  EXPECT_EQ(rest_of_output(&r), (std::vector<std::string>{"P -1 1", "END"}));
  EXPECT_EQ(child_wait(&r.child), 0);
  // Its window went with it.
  EXPECT_FALSE(IsWindow(r.hwnd));
  EXPECT_EQ(SendMessageA(r.hwnd, progress_message, 1, 0), 0);
}

TEST_F(CrossProcess, StateChangedInsideTheHandlerIsSeenRightAfterTheReply) {
  struct Case {
    const char *option;
    int after;                 // percentage messages before the change
    bool window_after_change;  // IsWindow right after that send returns
    bool enabled_after_change;
    // How long the receiver runs: the disabled one ends soon after the done
    // message, so it may wait long on a loaded machine; the destroyed one
    // gets no done message and runs until this ends.
    const char *timeout_ms;
  };
  const Case cases[] = {{"--disable-after", 2, true, false, "60000"}, {"--destroy-after", 1, false, false, "3000"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.option);
    Receiver r = start_receiver({c.option, std::to_string(c.after), "--timeout-ms", c.timeout_ms});
    ASSERT_NE(r.hwnd, nullptr);
    for (int i = 1; i < c.after; i++) {
      SendMessageA(r.hwnd, progress_message, static_cast<WPARAM>(i), 0);
      EXPECT_TRUE(IsWindowEnabled(r.hwnd));
    }
    SendMessageA(r.hwnd, progress_message, static_cast<WPARAM>(c.after), 0);
    EXPECT_EQ(IsWindow(r.hwnd), c.window_after_change);
    EXPECT_EQ(IsWindowEnabled(r.hwnd), c.enabled_after_change);
    // A send to the destroyed window returns at once with 0.
    EXPECT_EQ(SendMessageA(r.hwnd, progress_message, static_cast<WPARAM>(-1), 0), 0);
    std::vector<std::string> out = rest_of_output(&r);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "END");
    EXPECT_EQ(child_wait(&r.child), 0);
  }
}

TEST_F(CrossProcess, SendToADeadWindowReturnsZero) {
  // The receiver killed before the send.
  Receiver r = start_receiver({});
  ASSERT_NE(r.hwnd, nullptr);
  child_kill(&r.child);
  EXPECT_EQ(SendMessageA(r.hwnd, progress_message, 1, 0), 0);
  EXPECT_FALSE(IsWindow(r.hwnd));
  EXPECT_FALSE(IsWindowEnabled(r.hwnd));

  // The receiver dies while the send waits for its answer: it is killed
  // inside the handler of the message sent, before it answers.
  Child vanishing = child_start({self_path()}, {"ZANTOR_CHILD_ROLE=vanish"});
  HWND gone = handle_from(child_line(&vanishing, child_line_ms));
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(IsWindow(gone));
  EXPECT_EQ(SendMessageA(gone, progress_message, 1, 0), 0);
  EXPECT_FALSE(IsWindow(gone));
  EXPECT_EQ(child_wait(&vanishing), -1);  // killed, not ended by its guard timer

  // Handles that never were windows.
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7fffff01))));
  EXPECT_EQ(SendMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(0x7fffff01)), WM_USER, 0, 0), 0);
}

TEST_F(CrossProcess, AReusedHandleIsNotTakenForTheOldWindow) {
  Receiver first = start_receiver({});
  ASSERT_NE(first.hwnd, nullptr);
  ASSERT_TRUE(IsWindow(first.hwnd));
  // The first receiver dies unnoticed by this process, and a second one
  // starts once the server has let the first go (another client sees its
  // window destroyed). The X server usually gives it the same window id.
  xcb_connection_t *watch = watch_destroy(first.hwnd);
  ASSERT_NE(watch, nullptr);
  child_kill(&first.child);
  ASSERT_TRUE(destroyed(watch, first.hwnd, 10000));
  Receiver second = start_receiver({});
  ASSERT_NE(second.hwnd, nullptr);
  if (second.hwnd == first.hwnd) {
    EXPECT_FALSE(IsWindow(first.hwnd));
    EXPECT_EQ(SendMessageA(first.hwnd, progress_message, 1, 0), 0);
  } else {
    EXPECT_FALSE(IsWindow(first.hwnd));
    EXPECT_TRUE(IsWindow(second.hwnd));
  }
  child_kill(&second.child);
  EXPECT_FALSE(IsWindow(second.hwnd));
}

// A process of another client that makes a marked window, destroys it
// when the first message is sent to it (so while the send waits for its
// answer), and when told makes a new one under the same X id (a client
// picks its windows' ids itself). Commands come one byte at a time on
// `command`; the id and "made" go back on `reply`.
void reused_id_owner(int command, int reply) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) _exit(2);
  xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const char name[] = "_ZANTOR_WINDOW";
  xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof name - 1, name), nullptr);
  if (!atom) _exit(3);
  uint32_t id = xcb_generate_id(c);
  auto make = [&](uint32_t stamp) {
    xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    uint32_t marker[3] = {static_cast<uint32_t>(getpid()), stamp, 1};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom->atom, XCB_ATOM_CARDINAL, 32, 3, marker);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip: done on the server
  };
  make(1);
  if (write(reply, &id, sizeof id) != sizeof id) _exit(4);
  // A send comes to the client that made the window, as a ClientMessage.
  // The command pipe's end (the test gave up) ends the wait too.
  for (;;) {
    xcb_generic_event_t *e = xcb_poll_for_event(c);
    if (!e) {
      if (xcb_connection_has_error(c)) _exit(5);
      pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {command, POLLIN, 0}};
      poll(fds, 2, -1);
      if (fds[1].revents) _exit(5);
      continue;
    }
    bool sent = (e->response_type & 0x7f) == XCB_CLIENT_MESSAGE;
    free(e);
    if (sent) break;
  }
  xcb_destroy_window(c, id);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  char byte;
  if (read(command, &byte, 1) != 1) _exit(6);
  make(2);
  if (write(reply, "made", 4) != 4) _exit(7);
  if (read(command, &byte, 1) != 1) _exit(8);
  free(atom);
  xcb_disconnect(c);
  _exit(0);
}

TEST_F(CrossProcess, ALiveWindowUnderTheIdOfAWindowSeenDestroyedIsAlive) {
  int command[2], reply[2];
  ASSERT_EQ(pipe(command), 0);
  ASSERT_EQ(pipe(reply), 0);
  pid_t pid = fork();
  if (pid == 0) reused_id_owner(command[0], reply[1]);
  // Its ends closed here, a pipe reports the owner's early end.
  close(command[0]);
  close(reply[1]);
  uint32_t id = 0;
  ASSERT_EQ(read(reply[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
  HWND hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(id));
  EXPECT_TRUE(IsWindow(hwnd));
  // The window is destroyed while a send to it waits: the send sees it go.
  EXPECT_EQ(SendMessageA(hwnd, progress_message, 1, 0), 0);
  // A new window under the same id is a live window.
  ASSERT_EQ(write(command[1], "m", 1), 1);
  char made[4];
  ASSERT_EQ(read(reply[0], made, 4), 4);
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(PostMessageA(hwnd, progress_message, 2, 0));
  ASSERT_EQ(write(command[1], "q", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(IsWindow(hwnd));  // gone with its client
  for (int fd : {command[1], reply[0]}) close(fd);
}

// One 32-bit value of a window's property, read by another client; false
// when the window or the property is not there.
bool other_client_reads(xcb_connection_t *c, uint32_t window, xcb_atom_t property, uint32_t *value) {
  xcb_get_property_reply_t *r =
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ANY, 0, 1), nullptr);
  bool found = r && r->format == 32 && xcb_get_property_value_length(r) >= 4;
  if (found) *value = *static_cast<uint32_t *>(xcb_get_property_value(r));
  free(r);
  return found;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name) {
  xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}

// Another process may hear of a window by a pipe and look at it at once: by
// then the server must hold what the call made, although it may serve that
// process's requests before ones this process has merely sent off.
TEST_F(CrossProcess, WhatACallPublishesIsOnTheServerWhenItReturns) {
  xcb_connection_t *c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  xcb_atom_t marker = atom(c, "_ZANTOR_WINDOW"), style = atom(c, "_ZANTOR_STYLE");
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "Published";
  RegisterClassA(&wc);
  int missed = 0;
  for (int i = 0; i < 200; i++) {
    HWND w = CreateWindowExA(0, "Published", "p", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    uint32_t xid = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(w)), value = 0;
    if (!other_client_reads(c, xid, marker, &value)) missed++;
    EnableWindow(w, FALSE);
    if (!other_client_reads(c, xid, style, &value) || !(value & WS_DISABLED)) missed++;
    DestroyWindow(w);
    if (other_client_reads(c, xid, marker, &value)) missed++;
  }
  EXPECT_EQ(missed, 0);
  xcb_disconnect(c);
}

LRESULT CALLBACK adder_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 20) return static_cast<LRESULT>(static_cast<int32_t>(wparam)) * 1000 + lparam;
  return DefWindowProcA(hwnd, msg, wparam, lparam);
}

TEST_F(CrossProcess, AnotherProcessSendsToUsAndReadsOurState) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = adder_proc;
  wc.lpszClassName = "Adder";
  RegisterClassA(&wc);
  HWND w = CreateWindowExA(0, "Adder", "adder", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  std::string handle = std::to_string(reinterpret_cast<uintptr_t>(w));

  struct Case {
    bool enable;
    const char *state;
  };
  for (const Case &c : {Case{false, "1 0"}, Case{true, "1 1"}}) {
    EnableWindow(w, c.enable);
    Child state = child_start({self_path(), handle}, {"ZANTOR_CHILD_ROLE=state"});
    EXPECT_EQ(child_line(&state, child_line_ms), c.state);
    child_wait(&state);
  }

  // The other process's send is served while this one pumps messages.
  Child sender =
      child_start({self_path(), handle, std::to_string(WM_USER + 20), "5", "-6"}, {"ZANTOR_CHILD_ROLE=send"});
  EXPECT_EQ(child_line(&sender, child_line_ms, true), "sending");
  EXPECT_EQ(child_line(&sender, child_line_ms, true), "result 4994");
  EXPECT_EQ(child_wait(&sender), 0);

  // System messages whose parameters are pointers are not taken from other
  // processes: the address would mean nothing here.
  Child bad = child_start({self_path(), handle, std::to_string(WM_SETTEXT), "0", "4096"}, {"ZANTOR_CHILD_ROLE=send"});
  EXPECT_EQ(child_line(&bad, child_line_ms, true), "sending");
  EXPECT_EQ(child_line(&bad, child_line_ms, true), "result 0");
  EXPECT_EQ(child_wait(&bad), 0);
  char text[16];
  GetWindowTextA(w, text, sizeof text);
  EXPECT_STREQ(text, "adder");

  DestroyWindow(w);
  Child gone = child_start({self_path(), handle}, {"ZANTOR_CHILD_ROLE=state"});
  EXPECT_EQ(child_line(&gone, child_line_ms), "0 0");
  child_wait(&gone);
}

// Needs no display of its own: the child runs without one.
TEST(CrossProcessNoDisplay, NoModuleAndNoWindows) {
  Child c = child_start({self_path()}, {"ZANTOR_CHILD_ROLE=nodisplay", "DISPLAY"});
  EXPECT_EQ(child_line(&c, child_line_ms), "module=0 create=0 iswindow=0 find=0 screen=0");
  EXPECT_EQ(child_wait(&c), 0);
}

}  // namespace
