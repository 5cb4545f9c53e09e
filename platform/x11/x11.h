// The X11 back end of the platform layer: the only code that knows Xlib.
// platform/*.cpp speak Win32 and call these functions; window ids are plain
// 32-bit X ids and events arrive as X11Event records, so no Xlib type leaks
// out of platform/x11/.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Opens the display named by DISPLAY once; later calls return the first
// answer. false when there is no display (the layer then has no GUI).
bool x11_open(void);
bool x11_is_open(void);
// hook runs when the connection to the server is lost, just before Xlib
// ends the process (status 1); NULL: none.
void x11_set_connection_lost_hook(void (*hook)(void));
// The connection's file descriptor for poll(), or -1.
int x11_fd(void);
// Sends buffered requests to the server.
void x11_flush(void);
// Waits until the server has carried out every request sent so far. Only
// then does another client see their effects: a flush hands the requests
// over, and the server may still serve another client's later requests
// (sent after hearing from this process by a pipe, say) before them.
void x11_sync(void);
// Requests already read into Xlib's buffer (poll() would not see them).
bool x11_events_buffered(void);

void x11_screen_size(int *width, int *height);
void x11_bell(void);

// Windows. parent 0 means the root window (a top-level). input_only makes
// an invisible window that only receives events (the reply window);
// unmanaged keeps a window manager from framing it (pop-ups and menus).
// A top-level's place is that of its own X window (static gravity): a
// manager puts its frame around that place instead of moving the window
// by the frame's size.
uint32_t x11_window_create(uint32_t parent, int x, int y, int w, int h, bool input_only, bool unmanaged);
// Tells the window manager that a top-level keeps its size w x h (minimum
// = maximum) and has no maximise or resize action; minimise stays when
// asked for. x, y is its place, as given at creation.
void x11_window_fix_size(uint32_t window, int x, int y, int w, int h, bool minimise);
// Names a top-level to the window manager and session tools: WM_CLASS
// (instance and class name), WM_CLIENT_MACHINE (this host) and _NET_WM_PID.
void x11_window_set_identity(uint32_t window, const char *instance, const char *class_name, uint32_t pid);
// Makes a top-level transient for its owner (WM_TRANSIENT_FOR), so that the
// manager keeps it with its owner; owner 0 removes the mark.
void x11_window_set_owner(uint32_t window, uint32_t owner);
void x11_window_destroy(uint32_t window);
void x11_window_map(uint32_t window);
void x11_window_unmap(uint32_t window);
void x11_window_move_resize(uint32_t window, int x, int y, int w, int h);
void x11_window_raise(uint32_t window);
void x11_window_lower(uint32_t window);
// Stacks window directly below sibling.
void x11_window_stack_below(uint32_t window, uint32_t sibling);
// Top-level title (WM_NAME and _NET_WM_NAME, UTF-8).
void x11_window_set_title(uint32_t window, const char *utf8);
bool x11_window_get_title(uint32_t window, std::string *utf8);
// Gives the input focus to a mapped top-level; errors are ignored.
void x11_window_focus(uint32_t window);
// The window that has the input focus now (0 for none or the pointer root).
uint32_t x11_focus_window(void);

// The properties that mark a window as one of this layer's, readable by any
// process on the display. pid and stamp identify the owner and this
// particular window; top_level marks windows FindWindowA may return.
struct X11Marker {
  uint32_t pid;
  uint32_t stamp;
  bool top_level;
};
void x11_marker_set(uint32_t window, const X11Marker &marker, const char *class_name);
// false when the window does not exist or is not one of ours.
bool x11_marker_get(uint32_t window, X11Marker *marker);
bool x11_class_get(uint32_t window, std::string *class_name);
void x11_style_set(uint32_t window, uint32_t style);
bool x11_style_get(uint32_t window, uint32_t *style);
// Every window on the display that carries our marker and is a top-level.
std::vector<uint32_t> x11_find_marked_top_levels(void);

// Cross-process sends. The request goes to the window's owner process; the
// reply to the sender's reply window. Values are 32 bits on the wire.
bool x11_send_request(uint32_t target, uint32_t msg, uint32_t wparam, uint32_t lparam, uint32_t reply_window,
                      uint32_t serial);
void x11_send_reply(uint32_t reply_window, uint32_t serial, int32_t result);
// Asks for the DestroyNotify of a window owned by another process.
bool x11_watch_destroy(uint32_t window);
// True when the DestroyNotify of such a watched window has reached this
// process and waits in the queue, not yet taken by x11_next_event.
bool x11_destroy_queued(uint32_t window);

// Pointer.
bool x11_pointer_position(int *x, int *y);
void x11_pointer_warp(int x, int y);
// The windows under a root position, from the top-level down to the
// deepest one; empty when only the root is there.
std::vector<uint32_t> x11_windows_at(int x, int y);
bool x11_pointer_grab(uint32_t window);
void x11_pointer_ungrab(void);

// Keyboard: modifier bits of X11Event::state, in this layer's own terms.
enum : uint32_t {
  X11_SHIFT = 1u << 0,
  X11_CAPS_LOCK = 1u << 1,
  X11_CONTROL = 1u << 2,
  X11_ALT = 1u << 3,
  X11_NUM_LOCK = 1u << 4,
  X11_ALT_GR = 1u << 5,
  X11_BUTTON1 = 1u << 8,
  X11_BUTTON2 = 1u << 9,
  X11_BUTTON3 = 1u << 10,
};
// The Win32 virtual-key code of a key (0 when it has none).
uint32_t x11_key_vk(uint32_t keycode, uint32_t state);
// The Unicode character a key gives with the modifier state, by Windows
// rules (Ctrl+letter 1..26, Tab 9, Enter 13, Esc 27, Backspace 8, no
// character for Delete, arrows or function keys); 0 for none.
uint32_t x11_key_char(uint32_t keycode, uint32_t state);

// Events, drained without blocking.
enum class X11EventType {
  none,
  key_press,
  key_release,
  button_press,
  button_release,
  motion,
  expose,
  configure,  // x, y (root coordinates when root_coords), w, h; from_wm
              // when a window manager moved or sized the window
  destroyed,  // DestroyNotify of a watched or own window
  unmapped,
  mapped,
  focus_in,       // the input focus came to or left a window (a window
  focus_out,      // manager or another program moved it)
  close_request,  // WM_DELETE_WINDOW from the window manager
  send_request,   // data: msg, wparam, lparam, reply window, serial
  send_reply,     // data: serial, result
};
struct X11Event {
  X11EventType type = X11EventType::none;
  uint32_t window = 0;
  int x = 0, y = 0;            // event position in the window
  int x_root = 0, y_root = 0;  // on the root window
  int w = 0, h = 0;
  bool root_coords = false;
  bool from_wm = false;
  uint32_t state = 0;   // X11_* bits before the event
  uint32_t button = 0;  // 1 left, 2 middle, 3 right, 4/5 wheel
  uint32_t keycode = 0;
  uint32_t time = 0;
  uint32_t data[5] = {};
};
// Fetches the next event without blocking; false when none is buffered or
// readable.
bool x11_next_event(X11Event *event);

// Copies 32-bit XRGB pixels to a window (for the drawing engine).
void x11_put_image(uint32_t window, int x, int y, int w, int h, const uint32_t *pixels, int stride_pixels);
