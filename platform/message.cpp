// The message queue. Win32 order: incoming sent messages are served inside
// every GetMessageA/PeekMessageA/wait and never returned; then posted
// messages (and the quit message), then input, then WM_PAINT from the
// update areas, then WM_TIMER from due timers. X events are read into the
// layer as they arrive; input events become messages when the queue is
// scanned, so focus, capture and hit-testing apply at that moment, and the
// key state follows the messages that are retrieved.
//
// Cross-process SendMessageA: a ClientMessage {msg, wparam, lparam, reply
// window, serial} goes to the target window; its owner serves it in its
// pump and answers with {serial, result}. The sender serves incoming sends
// while it waits, and gives up with 0 when the target is destroyed.
//
// Children started by ShellExecuteA are reaped as soon as they end, also
// while the program only waits for messages: a SIGCHLD handler marks the
// end and writes to a pipe that every wait watches.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "platform/internal.h"
#include "platform/shell_internal.h"
#include "platform/x11/x11.h"

namespace {

constexpr DWORD error_invalid_window_handle = 1400;
constexpr UINT timer_minimum_ms = 10;
constexpr int send_check_ms = 250;
constexpr uint32_t double_click_ms = 500;

// A message made from an X input event, with the modifier state that came
// with it (for GetKeyState and TranslateMessage).
struct InputMessage {
  MSG msg;
  uint32_t xstate;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT elapse;
  void *proc;
  uint64_t due;
};

struct WaitFd {
  int fd;
  PlatformFdReady ready;
  void *data;
};

std::deque<MSG> posted;
bool quit_pending = false;
int quit_code = 0;

std::deque<X11Event> raw_input;
std::deque<InputMessage> input;
std::deque<X11Event> incoming_sends;
std::unordered_map<uint32_t, int32_t> replies;
// Other processes' windows this process has sent to, and those of them
// that were destroyed since.
std::unordered_set<uint32_t> watched_foreign;
std::unordered_set<uint32_t> dead_foreign;
uint32_t reply_window = 0;
uint32_t send_serial = 0;

std::vector<Timer> timers;
UINT_PTR next_thread_timer = 0;

std::vector<WaitFd> wait_fds;

// The SIGCHLD watch: set up by the first message fetch.
volatile sig_atomic_t child_ended = 0;
int child_pipe[2] = {-1, -1};
struct sigaction previous_sigchld;
bool child_watch_set = false;

// Key state as of the last retrieved message (GetKeyState), and as the X
// events arrive (for the previous-state bit of key messages).
unsigned char key_state[256];
bool async_down[256];
uint32_t last_key_xstate = 0;
POINT last_pointer{0, 0};

struct Click {
  HWND hwnd = nullptr;
  uint32_t button = 0;
  uint32_t time = 0;
  int x = 0, y = 0;
} last_click;

uint64_t now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool range_ok(UINT msg, UINT min, UINT max) { return (min == 0 && max == 0) || (msg >= min && msg <= max); }

// The window filter of GetMessageA/PeekMessageA: NULL takes everything,
// -1 only thread messages, a window itself and its descendants.
bool hwnd_ok(HWND msg_hwnd, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) return msg_hwnd == nullptr;
  return msg_hwnd == filter || platform_window_is_within(msg_hwnd, filter);
}

MSG make_msg(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG m{};
  m.hwnd = hwnd;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  m.time = GetTickCount();
  m.pt = last_pointer;
  return m;
}

// Messages another process may send or post. System messages below
// WM_USER mostly carry pointers, which mean nothing in this process: any X
// client could otherwise make a procedure read or write at an address of
// its choosing.
bool foreign_message_allowed(UINT msg) { return msg >= WM_USER || msg == WM_NULL || msg == WM_CLOSE; }

void serve_send(const X11Event &e) {
  HWND hwnd = platform_hwnd(e.window);
  UINT msg = e.data[0];
  WPARAM wparam = e.data[1];  // 32 bits on the wire
  LPARAM lparam = static_cast<int32_t>(e.data[2]);
  uint32_t reply_to = e.data[3];
  bool allowed = foreign_message_allowed(msg);
  if (!reply_to) {  // a cross-process post
    if (allowed) PostMessageA(hwnd, msg, wparam, lparam);
    return;
  }
  LRESULT result = 0;
  PlatformWindow *w = platform_window_get(hwnd);
  if (w && allowed) result = CallWindowProcA(w->proc, hwnd, msg, wparam, lparam);
  x11_send_reply(reply_to, e.data[4], static_cast<int32_t>(result));
  x11_flush();
}

void queue_raw_input(const X11Event &e) {
  // Pointer motion is coalesced, as Windows keeps one WM_MOUSEMOVE.
  if (e.type == X11EventType::motion && !raw_input.empty() && raw_input.back().type == X11EventType::motion &&
      raw_input.back().window == e.window) {
    raw_input.back() = e;
    return;
  }
  raw_input.push_back(e);
}

WPARAM mouse_keys(uint32_t state) {
  WPARAM mk = 0;
  if (state & X11_BUTTON1) mk |= MK_LBUTTON;
  if (state & X11_BUTTON2) mk |= MK_MBUTTON;
  if (state & X11_BUTTON3) mk |= MK_RBUTTON;
  if (state & X11_SHIFT) mk |= MK_SHIFT;
  if ((state & X11_CONTROL) && !(state & X11_ALT_GR)) mk |= MK_CONTROL;
  return mk;
}

WPARAM button_mk(uint32_t button) {
  switch (button) {
    case 1:
      return MK_LBUTTON;
    case 2:
      return MK_MBUTTON;
    case 3:
      return MK_RBUTTON;
    default:
      return 0;
  }
}

bool disabled_or_ancestor(HWND hwnd) {
  for (PlatformWindow *w = platform_window_get(hwnd); w; w = platform_window_get(w->parent))
    if (w->style & WS_DISABLED) return true;
  return false;
}

void convert_pointer(const X11Event &e) {
  last_pointer = POINT{e.x_root, e.y_root};
  HWND target = nullptr;
  int x = e.x, y = e.y;
  PlatformWindow *cap = platform_window_get(platform_capture());
  if (cap) {
    target = cap->hwnd;
    if (e.window != cap->xid) {
      POINT o = platform_window_client_origin(cap);
      x = e.x_root - o.x;
      y = e.y_root - o.y;
    }
  } else {
    PlatformWindow *w = platform_window_get(platform_hwnd(e.window));
    if (!w) return;
    target = w->hwnd;
  }
  if (e.button >= 4) {
    if (e.type != X11EventType::button_press || e.button > 5) return;
    HWND to = platform_window_get(platform_focus()) ? platform_focus() : target;
    short delta = e.button == 4 ? 120 : -120;
    WPARAM wp = MAKELONG(mouse_keys(e.state), delta);
    input.push_back(InputMessage{make_msg(to, WM_MOUSEWHEEL, wp, MAKELPARAM(e.x_root, e.y_root)), e.state});
    return;
  }
  if (!cap) {
    // No mouse input for disabled windows, not even activation.
    if (disabled_or_ancestor(target)) return;
    if (e.type == X11EventType::button_press) {
      platform_click_activate(platform_window_top_level(target));
      if (!platform_window_get(target)) return;
    }
    // Hit-test points inside the window; points outside come from X's
    // implicit grab while a button is held and belong to the window.
    PlatformWindow *w = platform_window_get(target);
    if (x >= 0 && y >= 0 && x < platform_client_width(w) && y < platform_client_height(w)) {
      LRESULT hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(e.x_root, e.y_root));
      if (hit != HTCLIENT || !platform_window_get(target)) return;
    }
  }
  WPARAM mk = mouse_keys(e.state);
  UINT msg = WM_MOUSEMOVE;
  if (e.type == X11EventType::button_press || e.type == X11EventType::button_release) {
    bool press = e.type == X11EventType::button_press;
    // X reports the state before the event: add the pressed button, remove
    // the released one.
    if (press)
      mk |= button_mk(e.button);
    else
      mk &= ~button_mk(e.button);
    UINT base = e.button == 1 ? WM_LBUTTONDOWN : e.button == 2 ? WM_MBUTTONDOWN : WM_RBUTTONDOWN;
    msg = press ? base : base + 1;
    if (press) {
      PlatformWindow *w = platform_window_get(target);
      bool dbl = w && w->cls && (w->cls->wc.style & CS_DBLCLKS) && last_click.hwnd == target &&
                 last_click.button == e.button && e.time - last_click.time <= double_click_ms &&
                 std::abs(e.x_root - last_click.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                 std::abs(e.y_root - last_click.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
      if (dbl) {
        msg = base + 2;
        last_click = Click{};
      } else {
        last_click = Click{target, e.button, e.time, e.x_root, e.y_root};
      }
    }
  }
  input.push_back(InputMessage{make_msg(target, msg, mk, MAKELPARAM(x, y)), e.state});
}

void convert_key(const X11Event &e) {
  HWND target = platform_focus();
  if (!platform_window_get(target)) target = platform_active();
  if (!platform_window_get(target))
    target = platform_window_get(platform_hwnd(e.window)) ? platform_hwnd(e.window) : nullptr;
  uint32_t vk = x11_key_vk(e.keycode, e.state);
  if (!target || !vk) return;
  bool down = e.type == X11EventType::key_press;
  bool alt = (e.state & X11_ALT) && !(e.state & X11_ALT_GR);
  bool ctrl = (e.state & X11_CONTROL) != 0;
  if (vk == VK_MENU) alt = true;
  // Alt without Ctrl makes the system variants; F10 stays a plain key so
  // that the program sees it like any other function key.
  bool sys = alt && !ctrl;
  bool prev = async_down[vk];
  async_down[vk] = down;
  uint32_t lp = 1u | ((e.keycode & 0xffu) << 16) | (alt ? 1u << 29 : 0u);
  if (down)
    lp |= prev ? 1u << 30 : 0u;
  else
    lp |= (1u << 30) | (1u << 31);
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  input.push_back(InputMessage{make_msg(target, msg, vk, static_cast<LPARAM>(static_cast<int32_t>(lp))), e.state});
}

void convert_input() {
  while (!raw_input.empty()) {
    X11Event e = raw_input.front();
    raw_input.pop_front();
    switch (e.type) {
      case X11EventType::key_press:
      case X11EventType::key_release:
        convert_key(e);
        break;
      default:
        convert_pointer(e);
        break;
    }
  }
}

void set_key(int vk, bool down) {
  if (down && !(key_state[vk] & 0x80)) key_state[vk] ^= 1;
  key_state[vk] = static_cast<unsigned char>((key_state[vk] & 1) | (down ? 0x80 : 0));
}

// GetKeyState follows the messages as they are retrieved.
void apply_key_state(const InputMessage &m) {
  uint32_t s = m.xstate;
  UINT msg = m.msg.message;
  bool key = msg >= WM_KEYDOWN && msg <= WM_SYSCHAR;
  if (key) last_key_xstate = s;
  key_state[VK_SHIFT] = static_cast<unsigned char>((key_state[VK_SHIFT] & 1) | ((s & X11_SHIFT) ? 0x80 : 0));
  bool ctrl = (s & X11_CONTROL) && !(s & X11_ALT_GR);
  bool alt = (s & X11_ALT) && !(s & X11_ALT_GR);
  key_state[VK_CONTROL] = static_cast<unsigned char>((key_state[VK_CONTROL] & 1) | (ctrl ? 0x80 : 0));
  key_state[VK_MENU] = static_cast<unsigned char>((key_state[VK_MENU] & 1) | (alt ? 0x80 : 0));
  key_state[VK_CAPITAL] = static_cast<unsigned char>((key_state[VK_CAPITAL] & 0x80) | ((s & X11_CAPS_LOCK) ? 1 : 0));
  key_state[VK_NUMLOCK] = static_cast<unsigned char>((key_state[VK_NUMLOCK] & 0x80) | ((s & X11_NUM_LOCK) ? 1 : 0));
  if (key) {
    int vk = static_cast<int>(m.msg.wParam & 0xff);
    set_key(vk, msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN);
  } else if (msg >= WM_MOUSEMOVE && msg <= WM_MBUTTONDBLCLK) {
    set_key(VK_LBUTTON, m.msg.wParam & MK_LBUTTON);
    set_key(VK_RBUTTON, m.msg.wParam & MK_RBUTTON);
    set_key(VK_MBUTTON, m.msg.wParam & MK_MBUTTON);
  }
}

// Milliseconds until the next timer that the filter lets through is due
// (-1: none). Timers the filter holds back must not wake the wait, or it
// would spin while they are due.
int next_timer_timeout(HWND filter, UINT min, UINT max) {
  if (!range_ok(WM_TIMER, min, max)) return -1;
  uint64_t now = now_ms(), due = UINT64_MAX;
  for (const Timer &t : timers)
    if (hwnd_ok(t.hwnd, filter)) due = std::min(due, t.due);
  if (due == UINT64_MAX) return -1;
  return due <= now ? 0 : static_cast<int>(std::min<uint64_t>(due - now, 0x7fffffff));
}

// Blocks until the X connection or a registered descriptor has something,
// or timeout_ms passes (-1: no limit).
void wait_events(int timeout_ms) {
  platform_flush_surfaces();
  x11_flush();
  if (x11_events_buffered()) return;
  std::vector<pollfd> fds;
  if (x11_fd() >= 0) fds.push_back(pollfd{x11_fd(), POLLIN, 0});
  for (const WaitFd &w : wait_fds) fds.push_back(pollfd{w.fd, POLLIN, 0});
  int n = poll(fds.data(), fds.size(), timeout_ms);
  if (n <= 0) return;
  size_t first = x11_fd() >= 0 ? 1 : 0;
  for (size_t i = first; i < fds.size(); i++) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    for (const WaitFd &w : wait_fds) {
      if (w.fd == fds[i].fd) {
        w.ready(w.fd, w.data);
        break;
      }
    }
  }
}

void on_sigchld(int sig, siginfo_t *info, void *context) {
  int saved = errno;
  child_ended = 1;
  if (child_pipe[1] >= 0 && write(child_pipe[1], "c", 1) < 0) {
    // The pipe is full: a wake-up is pending already.
  }
  // A handler that was there before still hears of every child.
  if (previous_sigchld.sa_flags & SA_SIGINFO) {
    if (previous_sigchld.sa_sigaction) previous_sigchld.sa_sigaction(sig, info, context);
  } else if (previous_sigchld.sa_handler != SIG_DFL && previous_sigchld.sa_handler != SIG_IGN) {
    previous_sigchld.sa_handler(sig);
  }
  errno = saved;
}

// Reaps the shell's children when one has ended since the last look (only
// their pids are waited for, so other code's waitpid keeps working).
void reap_ended_children() {
  if (!child_ended) return;
  child_ended = 0;
  char buf[64];
  while (child_pipe[0] >= 0 && read(child_pipe[0], buf, sizeof buf) > 0) {
  }
  shell_reap_children();
}

void child_pipe_ready(int, void *) { reap_ended_children(); }

void child_watch_ensure() {
  if (child_watch_set) return;
  child_watch_set = true;
  if (sigaction(SIGCHLD, nullptr, &previous_sigchld) != 0) return;
  // Ignored SIGCHLD: the system reaps every child itself.
  if (!(previous_sigchld.sa_flags & SA_SIGINFO) && previous_sigchld.sa_handler == SIG_IGN) return;
  if (pipe2(child_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    child_pipe[0] = child_pipe[1] = -1;
    return;
  }
  struct sigaction sa {};
  sa.sa_sigaction = on_sigchld;
  sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
  sigemptyset(&sa.sa_mask);
  if (sigaction(SIGCHLD, &sa, nullptr) != 0 || !platform_wait_fd_add(child_pipe[0], child_pipe_ready, nullptr)) {
    close(child_pipe[0]);
    close(child_pipe[1]);
    child_pipe[0] = child_pipe[1] = -1;
    return;
  }
  // Children that ended before the watch began.
  shell_reap_children();
}

// The next message in queue order, removed when remove is set.
bool fetch(MSG *out, HWND filter, UINT min, UINT max, bool remove) {
  child_watch_ensure();
  reap_ended_children();
  platform_pump_x();
  for (auto it = posted.begin(); it != posted.end(); ++it) {
    if (hwnd_ok(it->hwnd, filter) && range_ok(it->message, min, max)) {
      *out = *it;
      if (remove) posted.erase(it);
      return true;
    }
  }
  if (quit_pending && range_ok(WM_QUIT, min, max)) {
    *out = make_msg(nullptr, WM_QUIT, static_cast<WPARAM>(quit_code), 0);
    if (remove) quit_pending = false;
    return true;
  }
  convert_input();
  for (auto it = input.begin(); it != input.end(); ++it) {
    if (hwnd_ok(it->msg.hwnd, filter) && range_ok(it->msg.message, min, max)) {
      *out = it->msg;
      if (remove) {
        apply_key_state(*it);
        input.erase(it);
      }
      return true;
    }
  }
  if (range_ok(WM_PAINT, min, max)) {
    for (HWND h : platform_window_list()) {
      PlatformWindow *w = platform_window_get(h);
      if (w && w->update && hwnd_ok(h, filter) && IsWindowVisible(h)) {
        *out = make_msg(h, WM_PAINT, 0, 0);
        return true;
      }
    }
  }
  if (range_ok(WM_TIMER, min, max)) {
    uint64_t now = now_ms();
    Timer *due = nullptr;
    for (Timer &t : timers)
      if (t.due <= now && hwnd_ok(t.hwnd, filter) && (!due || t.due < due->due)) due = &t;
    if (due) {
      *out = make_msg(due->hwnd, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc));
      // However late, one WM_TIMER per period: the next one is due a full
      // period after this one is taken.
      if (remove) due->due = now + due->elapse;
      return true;
    }
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer-internal
// ---------------------------------------------------------------------------

void platform_pump_x(void) {
  X11Event e;
  while (x11_next_event(&e)) {
    switch (e.type) {
      case X11EventType::key_press:
      case X11EventType::key_release:
      case X11EventType::button_press:
      case X11EventType::button_release:
      case X11EventType::motion:
        queue_raw_input(e);
        break;
      case X11EventType::expose: {
        HWND h = platform_hwnd(e.window);
        RECT r{e.x, e.y, e.x + e.w, e.y + e.h};
        if (platform_window_get(h) && !platform_window_expose(h, &r)) InvalidateRect(h, &r, TRUE);
        break;
      }
      case X11EventType::configure:
        if (e.from_wm) platform_window_configured(platform_hwnd(e.window), e.x, e.y, e.w, e.h, e.root_coords);
        break;
      case X11EventType::destroyed:
        // One of ours destroyed by someone else (another X client) goes
        // the Win32 way too, so its procedure sees WM_DESTROY.
        // X reports children before their parent: destroy from the highest
        // window that is gone, so the messages come parent first.
        if (PlatformWindow *w = platform_window_get(platform_hwnd(e.window))) {
          HWND gone = w->hwnd;
          X11Marker marker;
          for (PlatformWindow *p = platform_window_get(w->parent); p; p = platform_window_get(p->parent))
            if (!x11_marker_get(p->xid, &marker)) gone = p->hwnd;
          DestroyWindow(gone);
        } else if (watched_foreign.count(e.window)) {
          dead_foreign.insert(e.window);
          platform_foreign_window_gone(e.window);
        }
        break;
      case X11EventType::close_request:
        platform_window_close_request(platform_hwnd(e.window));
        break;
      case X11EventType::focus_in:
      case X11EventType::focus_out:
        platform_x_focus_changed(platform_hwnd(e.window), e.type == X11EventType::focus_in);
        break;
      case X11EventType::send_request:
        incoming_sends.push_back(e);
        break;
      case X11EventType::send_reply:
        replies[e.data[0]] = static_cast<int32_t>(e.data[1]);
        break;
      default:
        break;
    }
  }
  while (!incoming_sends.empty()) {
    X11Event s = incoming_sends.front();
    incoming_sends.pop_front();
    serve_send(s);
  }
}

void platform_queue_forget_window(HWND hwnd) {
  posted.erase(std::remove_if(posted.begin(), posted.end(), [hwnd](const MSG &m) { return m.hwnd == hwnd; }),
               posted.end());
  input.erase(std::remove_if(input.begin(), input.end(), [hwnd](const InputMessage &m) { return m.msg.hwnd == hwnd; }),
              input.end());
  uint32_t xid = platform_xid(hwnd);
  raw_input.erase(
      std::remove_if(raw_input.begin(), raw_input.end(), [xid](const X11Event &e) { return e.window == xid; }),
      raw_input.end());
  timers.erase(std::remove_if(timers.begin(), timers.end(), [hwnd](const Timer &t) { return t.hwnd == hwnd; }),
               timers.end());
  if (last_click.hwnd == hwnd) last_click = Click{};
}

bool platform_wait_fd_add(int fd, PlatformFdReady ready, void *data) {
  if (fd < 0 || !ready) return false;
  for (WaitFd &w : wait_fds) {
    if (w.fd == fd) {
      w.ready = ready;
      w.data = data;
      return true;
    }
  }
  if (wait_fds.size() >= 64) return false;
  wait_fds.push_back(WaitFd{fd, ready, data});
  return true;
}

void platform_wait_fd_remove(int fd) {
  wait_fds.erase(std::remove_if(wait_fds.begin(), wait_fds.end(), [fd](const WaitFd &w) { return w.fd == fd; }),
                 wait_fds.end());
}

// ---------------------------------------------------------------------------
// Queue
// ---------------------------------------------------------------------------

BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max) {
  if (!msg) return FALSE;
  for (;;) {
    if (fetch(msg, hwnd, filter_min, filter_max, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    wait_events(next_timer_timeout(hwnd, filter_min, filter_max));
  }
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filter_min, UINT filter_max, UINT remove) {
  if (!msg) return FALSE;
  return fetch(msg, hwnd, filter_min, filter_max, (remove & PM_REMOVE) != 0) ? TRUE : FALSE;
}

BOOL WaitMessage(void) {
  MSG m;
  for (;;) {
    if (fetch(&m, nullptr, 0, 0, false)) return TRUE;
    wait_events(next_timer_timeout(nullptr, 0, 0));
  }
}

BOOL TranslateMessage(const MSG *msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  uint32_t keycode = (static_cast<uint32_t>(msg->lParam) >> 16) & 0xff;
  uint32_t vk = static_cast<uint32_t>(msg->wParam & 0xff);
  // The character is worked out again from the key and the current key
  // state, so a key-down that was taken and posted back translates again.
  uint32_t state = last_key_xstate & (X11_CAPS_LOCK | X11_NUM_LOCK | X11_ALT_GR);
  if (GetKeyState(VK_SHIFT) < 0) state |= X11_SHIFT;
  if (GetKeyState(VK_CONTROL) < 0) state |= X11_CONTROL;
  if (GetKeyState(VK_MENU) < 0) state |= X11_ALT;
  uint32_t ch = 0;
  if (keycode) {
    ch = x11_key_char(keycode, state);
  } else if (vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_SPACE ||
             (vk >= '0' && vk <= '9')) {
    ch = vk;  // a key-down made by the program without a key behind it
  } else if (vk >= 'A' && vk <= 'Z') {
    ch = (state & X11_CONTROL) ? vk - 'A' + 1 : ((state & X11_SHIFT) ? vk : vk + 32);
  }
  if (!ch) return FALSE;
  return PostMessageA(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg->lParam);
}

LRESULT DispatchMessageA(const MSG *msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    auto proc = reinterpret_cast<void (*)(HWND, UINT, UINT_PTR, DWORD)>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
    return 0;
  }
  PlatformWindow *w = platform_window_get(msg->hwnd);
  if (!w) return 0;
  return CallWindowProcA(w->proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!hwnd || platform_window_get(hwnd)) {
    posted.push_back(make_msg(hwnd, msg, wparam, lparam));
    return TRUE;
  }
  if (!platform_foreign_window_alive(hwnd) ||
      !x11_send_request(platform_xid(hwnd), msg, static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam), 0, 0)) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  x11_flush();
  return TRUE;
}

void PostQuitMessage(int exit_code) {
  quit_pending = true;
  quit_code = exit_code;
}

LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (PlatformWindow *w = platform_window_get(hwnd)) return CallWindowProcA(w->proc, hwnd, msg, wparam, lparam);
  if (!platform_foreign_window_alive(hwnd)) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  if (!reply_window) reply_window = x11_window_create(0, -10, -10, 1, 1, true, true);
  uint32_t target = platform_xid(hwnd);
  uint32_t serial = ++send_serial;
  // Watching syncs with the server; a DestroyNotify still queued from an
  // earlier window with this id is then read and forgotten before the send.
  if (!reply_window || !x11_watch_destroy(target)) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  platform_pump_x();
  watched_foreign.insert(target);
  dead_foreign.erase(target);
  if (!platform_foreign_window_alive(hwnd) || !x11_send_request(target, msg, static_cast<uint32_t>(wparam),
                                                                static_cast<uint32_t>(lparam), reply_window, serial)) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  x11_flush();
  uint64_t last_check = now_ms();
  for (;;) {
    platform_pump_x();
    auto it = replies.find(serial);
    if (it != replies.end()) {
      LRESULT result = it->second;
      replies.erase(it);
      return result;
    }
    if (dead_foreign.count(target)) break;
    // A fallback for a destruction we were not told about.
    if (now_ms() - last_check >= static_cast<uint64_t>(send_check_ms)) {
      if (!platform_foreign_window_alive(hwnd)) break;
      last_check = now_ms();
    }
    wait_events(send_check_ms);
  }
  SetLastError(error_invalid_window_handle);
  return 0;
}

short GetKeyState(int vkey) {
  if (vkey < 0 || vkey > 255) return 0;
  int v = vkey;
  if (v == VK_LSHIFT || v == VK_RSHIFT)
    v = VK_SHIFT;
  else if (v == VK_LCONTROL || v == VK_RCONTROL)
    v = VK_CONTROL;
  else if (v == VK_LMENU || v == VK_RMENU)
    v = VK_MENU;
  unsigned char s = key_state[v];
  return static_cast<short>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

// ---------------------------------------------------------------------------
// Timers
// ---------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms, void *timer_proc) {
  if (hwnd && !platform_window_get(hwnd)) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  UINT elapse = std::clamp<UINT>(elapse_ms, timer_minimum_ms, 0x7fffffff);
  uint64_t due = now_ms() + elapse;
  for (Timer &t : timers) {
    if (t.hwnd == hwnd && t.id == id && (hwnd || id)) {
      t.elapse = elapse;
      t.proc = timer_proc;
      t.due = due;
      return hwnd ? (id ? id : 1) : id;
    }
  }
  if (!hwnd) {
    // A timer without a window gets an id of its own.
    bool taken;
    do {
      id = ++next_thread_timer;
      if (!id) id = next_thread_timer = 1;
      taken = std::any_of(timers.begin(), timers.end(), [id](const Timer &t) { return !t.hwnd && t.id == id; });
    } while (taken);
  }
  timers.push_back(Timer{hwnd, id, elapse, timer_proc, due});
  return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  auto it = std::find_if(timers.begin(), timers.end(), [&](const Timer &t) { return t.hwnd == hwnd && t.id == id; });
  if (it == timers.end()) return FALSE;
  timers.erase(it);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Default procedure
// ---------------------------------------------------------------------------

LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: {
      auto *cs = reinterpret_cast<const CREATESTRUCTA *>(lparam);
      if (cs && cs->lpszName) platform_default_text(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(cs->lpszName));
      return TRUE;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_NCHITTEST: {
      RECT r;
      GetWindowRect(hwnd, &r);
      int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
      return (x >= r.left && x < r.right && y >= r.top && y < r.bottom) ? HTCLIENT : HTNOWHERE;
    }
    case WM_ACTIVATE:
      // Also makes a posted activation real, and gives the window the focus.
      if (LOWORD(wparam) != WA_INACTIVE && !w->parent && !(w->style & WS_DISABLED)) {
        if (GetActiveWindow() != hwnd)
          SetActiveWindow(hwnd);
        else if (!platform_window_is_within(GetFocus(), hwnd))
          SetFocus(hwnd);
      }
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      if (w->cls && w->cls->wc.hbrBackground && wparam)
        return platform_erase_background(hwnd, reinterpret_cast<HDC>(wparam), w->cls->wc.hbrBackground) ? 1 : 0;
      return 0;
    case WM_SETTEXT:
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
      return platform_default_text(hwnd, msg, wparam, lparam);
    case WM_SYSKEYDOWN:
      if (wparam == 0x73) SendMessageA(platform_window_top_level(hwnd), WM_CLOSE, 0, 0);  // Alt+F4
      return 0;
    case WM_MOUSEACTIVATE:
      return 1;  // activate
    case WM_QUERYENDSESSION:
      return TRUE;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

namespace {

bool rect_empty(const RECT &r) { return r.right <= r.left || r.bottom <= r.top; }

void invalidate(PlatformWindow *w, const RECT *rect, bool erase) {
  RECT a{0, 0, platform_client_width(w), platform_client_height(w)};
  if (rect) {
    a.left = std::max(a.left, rect->left);
    a.top = std::max(a.top, rect->top);
    a.right = std::min(a.right, rect->right);
    a.bottom = std::min(a.bottom, rect->bottom);
  }
  if (rect_empty(a)) return;
  if (!w->update) {
    w->update_rect = a;
    w->update = true;
  } else {
    RECT &u = w->update_rect;
    u = RECT{std::min(u.left, a.left), std::min(u.top, a.top), std::max(u.right, a.right),
             std::max(u.bottom, a.bottom)};
  }
  w->erase = w->erase || erase;
  // Without WS_CLIPCHILDREN the children under the area are invalid too.
  if (w->style & WS_CLIPCHILDREN) return;
  for (HWND c : w->children) {
    PlatformWindow *cw = platform_window_get(c);
    if (!cw) continue;
    LONG dx = cw->rect.left + cw->inset.left, dy = cw->rect.top + cw->inset.top;
    RECT shifted{a.left - dx, a.top - dy, a.right - dx, a.bottom - dy};
    invalidate(cw, &shifted, erase);
  }
}

}  // namespace

BOOL InvalidateRect(HWND hwnd, const RECT *rect, BOOL erase) {
  if (!hwnd) {
    for (HWND h : platform_window_list()) {
      PlatformWindow *w = platform_window_get(h);
      if (w && !w->parent) invalidate(w, nullptr, erase);
    }
    return TRUE;
  }
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  invalidate(w, rect, erase);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT *rect) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  if (!w->update) return TRUE;
  RECT &u = w->update_rect;
  if (!rect || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom)) {
    w->update = false;
    w->erase = false;
    return TRUE;
  }
  // The update area is kept as one rectangle: it shrinks only where the
  // validated part spans it completely in one direction.
  if (rect->left <= u.left && rect->right >= u.right) {
    if (rect->top <= u.top && rect->bottom > u.top)
      u.top = rect->bottom;
    else if (rect->bottom >= u.bottom && rect->top < u.bottom)
      u.bottom = rect->top;
  } else if (rect->top <= u.top && rect->bottom >= u.bottom) {
    if (rect->left <= u.left && rect->right > u.left)
      u.left = rect->right;
    else if (rect->right >= u.right && rect->left < u.right)
      u.right = rect->left;
  }
  if (rect_empty(u)) w->update = false;
  return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return FALSE;
  if (rect) *rect = w->update ? w->update_rect : RECT{0, 0, 0, 0};
  return w->update ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND hwnd) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  if (w->update && IsWindowVisible(hwnd)) SendMessageA(hwnd, WM_PAINT, 0, 0);
  if (!(w = platform_window_get(hwnd))) return TRUE;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids)
    if (platform_window_get(c)) UpdateWindow(c);
  return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT *paint) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !paint) return nullptr;
  *paint = PAINTSTRUCT{};
  RECT r = w->update ? w->update_rect : RECT{0, 0, 0, 0};
  bool erase = w->erase;
  w->update = false;
  w->erase = false;
  HDC dc = platform_paint_dc_begin(hwnd, &r);
  paint->hdc = dc;
  paint->rcPaint = r;
  // fErase tells the program to erase itself when WM_ERASEBKGND did not.
  if (erase) paint->fErase = SendMessageA(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
  return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT *paint) {
  if (!paint) return FALSE;
  platform_paint_dc_end(hwnd, paint->hdc);
  return TRUE;
}
