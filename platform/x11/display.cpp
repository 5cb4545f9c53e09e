// The X connection, windows, properties, client messages and events.
// Every request that names a window another process may have destroyed is
// wrapped in an error trap: a bad window makes the call fail, it never ends
// the process (Xlib's default error handler would exit).
#include "platform/x11/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>

namespace {

// The window core's connection: windows, their properties, input and the
// cross-process messages. (The drawing engine has its own, in present.cpp.)
Display *core_connection = nullptr;
// Set on the first call to x11_open whether or not the connection opened, so a failed open is
// never retried and later calls just report the outcome.
bool open_tried = false;
Window root_window = 0;

// Error code of the most recent failed request, written by on_x_error and read and cleared by
// trap_end; 0 means no error since the last trap_begin.
int last_error = 0;

Atom atom_marker, atom_style, atom_class, atom_send, atom_reply;
Atom atom_protocols, atom_delete_window, atom_net_wm_name, atom_utf8_string;

// X modifier masks of the keys this layer cares about, from the server's
// modifier map (Num Lock and AltGr sit on different ModN on different set-ups).
unsigned mask_alt = Mod1Mask, mask_num_lock = Mod2Mask, mask_alt_gr = Mod5Mask;

// Windows a window manager has reparented: their ConfigureNotify positions
// are relative to the frame, not the root.
std::unordered_set<uint32_t> reparented;

// Installed as Xlib's error handler: it only records the code and returns, so a failed request
// never ends the process. Only the latest error survives when several fail inside one trap.
int on_x_error(Display *, XErrorEvent *error) {
  last_error = error->error_code;
  return 0;
}

// Optional callback run from on_x_io_error when the server connection breaks; set by
// x11_set_connection_lost_hook.
void (*connection_lost_hook)(void) = nullptr;

// Xlib ends the process when this returns; the hook gets its last word.
int on_x_io_error(Display *) {
  if (connection_lost_hook) connection_lost_hook();
  return 0;
}

// The XSync first makes the server answer all earlier requests, so their errors land before
// last_error is cleared and are not blamed on the requests that follow.
void trap_begin() {
  XSync(core_connection, False);
  last_error = 0;
}

// true when a request since trap_begin failed.
bool trap_end() {
  // The XSync waits for the server to process every request since trap_begin, so any error from
  // them has reached on_x_error before last_error is read.
  XSync(core_connection, False);
  bool failed = last_error != 0;
  last_error = 0;
  return failed;
}

// Finds which of Mod1 to Mod5 carries Num Lock, Alt and AltGr. Rows 0 to 2 of the map are Shift,
// Lock and Control, so the scan starts at row 3 (Mod1) and a row index maps directly to its mask.
// For example, Num Lock found in row 4 gives 1u << 4, which is Mod2Mask. A mask with no matching
// key keeps its previous value.
void read_modifier_map() {
  XModifierKeymap *map = XGetModifierMapping(core_connection);
  if (!map) return;
  // Each row holds max_keypermod keycodes; unused slots are 0 and skipped.
  for (int mod = 3; mod < 8; mod++) {
    for (int k = 0; k < map->max_keypermod; k++) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (!code) continue;
      // Only the first-level symbol of group 0 is tested, the symbol the key gives with no
      // modifiers.
      KeySym sym = XkbKeycodeToKeysym(core_connection, code, 0, 0);
      unsigned mask = 1u << mod;
      if (sym == XK_Num_Lock)
        mask_num_lock = mask;
      else if (sym == XK_Alt_L || sym == XK_Alt_R)
        mask_alt = mask;
      else if (sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch)
        mask_alt_gr = mask;
    }
  }
  XFreeModifiermap(map);
}

// The modifier bits and the X masks they stand for (Alt, Num Lock and AltGr
// as the server's modifier map places them).
struct ModifierBit {
  unsigned x_mask;
  uint32_t bit;
};
// Built on every call rather than stored, so it always uses the masks as read_modifier_map last
// set them, including after a MappingNotify.
std::array<ModifierBit, 6> modifier_bits() {
  return {{{ShiftMask, X11_SHIFT},
           {LockMask, X11_CAPS_LOCK},
           {ControlMask, X11_CONTROL},
           {mask_alt, X11_ALT},
           {mask_num_lock, X11_NUM_LOCK},
           {mask_alt_gr, X11_ALT_GR}}};
}

// Converts an X event state into the layer's bits. For example, Shift with Num Lock on Mod2 gives
// X11_SHIFT | X11_NUM_LOCK; mouse buttons 1 to 3 are added too, but higher buttons are dropped.
uint32_t state_from_x(unsigned s) {
  uint32_t r = 0;
  for (const ModifierBit &m : modifier_bits())
    if (s & m.x_mask) r |= m.bit;
  if (s & Button1Mask) r |= X11_BUTTON1;
  if (s & Button2Mask) r |= X11_BUTTON2;
  if (s & Button3Mask) r |= X11_BUTTON3;
  return r;
}

// The reverse of state_from_x for modifiers only; button bits are not carried back. Used to build
// a synthetic key event for XLookupString.
unsigned state_to_x(uint32_t s) {
  unsigned r = 0;
  for (const ModifierBit &m : modifier_bits())
    if (s & m.bit) r |= m.x_mask;
  return r;
}

// Reads exactly count 32-bit CARDINAL values. Any other type, format or length counts as failure,
// and in that case out is left untouched.
bool get_cardinals(Window w, Atom prop, unsigned long *out, int count) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  trap_begin();
  int status =
      XGetWindowProperty(core_connection, w, prop, 0, count, False, XA_CARDINAL, &type, &format, &n, &after, &data);
  bool failed = trap_end();
  bool ok = !failed && status == Success && type == XA_CARDINAL && format == 32 && n == (unsigned long)count;
  // Xlib hands format-32 data back as an array of C longs even where long is 64 bits, which is why
  // the copy size is sizeof(long) per value.
  if (ok) memcpy(out, data, sizeof(long) * count);  // format 32 comes as longs
  if (data) XFree(data);
  return ok;
}

// Reads an 8-bit property of the requested type. The length argument counts 4-byte units, so at
// most 262144 bytes are read and a longer value is cut off. A different type or format fails and
// leaves out unchanged.
bool get_string(Window w, Atom prop, Atom want_type, std::string *out) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  trap_begin();
  int status =
      XGetWindowProperty(core_connection, w, prop, 0, 65536, False, want_type, &type, &format, &n, &after, &data);
  bool failed = trap_end();
  bool ok = !failed && status == Success && type == want_type && format == 8;
  if (ok) out->assign(reinterpret_cast<char *>(data), n);
  if (data) XFree(data);
  return ok;
}

}  // namespace

// Opens the core connection once; later calls only report whether that single attempt worked. The
// handlers are installed before XOpenDisplay so they are active for every request on the
// connection.
bool x11_open(void) {
  if (open_tried) return core_connection != nullptr;
  open_tried = true;
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_io_error);
  core_connection = XOpenDisplay(nullptr);
  if (!core_connection) return false;
  root_window = DefaultRootWindow(core_connection);
  // Passing False interns each atom, creating it on the server if no client has made it yet, so
  // the names are valid even when this is the first process to run.
  atom_marker = XInternAtom(core_connection, "_ZANTOR_WINDOW", False);
  atom_style = XInternAtom(core_connection, "_ZANTOR_STYLE", False);
  atom_class = XInternAtom(core_connection, "_ZANTOR_CLASS", False);
  atom_send = XInternAtom(core_connection, "_ZANTOR_SEND", False);
  atom_reply = XInternAtom(core_connection, "_ZANTOR_REPLY", False);
  atom_protocols = XInternAtom(core_connection, "WM_PROTOCOLS", False);
  atom_delete_window = XInternAtom(core_connection, "WM_DELETE_WINDOW", False);
  atom_net_wm_name = XInternAtom(core_connection, "_NET_WM_NAME", False);
  atom_utf8_string = XInternAtom(core_connection, "UTF8_STRING", False);
  // Key repeat then comes as presses only, as Windows reports it.
  Bool supported = False;
  // With detectable auto-repeat, a held key sends repeated KeyPress events without the KeyRelease
  // between them. The supported flag is not checked.
  XkbSetDetectableAutoRepeat(core_connection, True, &supported);
  read_modifier_map();
  return true;
}

bool x11_is_open(void) { return core_connection != nullptr; }

void x11_set_connection_lost_hook(void (*hook)(void)) { connection_lost_hook = hook; }

// The socket descriptor, for polling alongside other descriptors; -1 when no connection is open.
int x11_fd(void) { return core_connection ? ConnectionNumber(core_connection) : -1; }

void x11_flush(void) {
  if (core_connection) XFlush(core_connection);
}

void x11_sync(void) {
  if (core_connection) XSync(core_connection, False);
}

// QueuedAlready counts only events Xlib has already read from the socket. Those events will not
// make the descriptor readable, so a poll loop must drain them first.
bool x11_events_buffered(void) { return core_connection && XEventsQueued(core_connection, QueuedAlready) > 0; }

void x11_screen_size(int *width, int *height) {
  *width = core_connection ? DisplayWidth(core_connection, DefaultScreen(core_connection)) : 0;
  *height = core_connection ? DisplayHeight(core_connection, DefaultScreen(core_connection)) : 0;
}

// Flushed at once so the bell sounds even if no other request follows soon.
void x11_bell(void) {
  if (!core_connection) return;
  XBell(core_connection, 0);
  XFlush(core_connection);
}

// Returns 0 if nothing is open or the server rejects the request. XCreateWindow hands back an id
// before the server replies, so only trap_end can reveal a failure. Zero or negative sizes become
// 1, since X rejects a size of 0.
uint32_t x11_window_create(uint32_t parent, int x, int y, int w, int h, bool input_only, bool unmanaged) {
  if (!core_connection) return 0;
  XSetWindowAttributes attrs{};
  unsigned long mask = CWEventMask;
  attrs.event_mask = StructureNotifyMask;
  // InputOnly windows get only structure notices. They also must have depth 0 and no background
  // attributes, or the server rejects them with BadMatch.
  if (!input_only) {
    attrs.event_mask |= ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                        PointerMotionMask | FocusChangeMask;
    // No background: the window shows what the layer draws, without the
    // server clearing it first.
    attrs.background_pixmap = None;
    mask |= CWBackPixmap;
  }
  // Override-redirect applies only to top-level windows and keeps the window manager from framing
  // or placing them.
  if (unmanaged && !parent) {
    attrs.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  trap_begin();
  Window win = XCreateWindow(core_connection, parent ? parent : root_window, x, y, w > 0 ? w : 1, h > 0 ? h : 1, 0,
                             input_only ? 0 : CopyFromParent, input_only ? InputOnly : InputOutput, CopyFromParent,
                             mask, &attrs);
  if (trap_end()) return 0;
  // WM_DELETE_WINDOW makes the window manager's close button send a ClientMessage, which
  // x11_next_event turns into close_request, instead of the window manager killing the client.
  // StaticGravity ties the given position to the client area rather than the frame.
  if (!parent && !input_only) {
    XSetWMProtocols(core_connection, win, &atom_delete_window, 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition | PWinGravity;
    hints.x = x;
    hints.y = y;
    hints.win_gravity = StaticGravity;
    XSetWMNormalHints(core_connection, win, &hints);
  }
  return static_cast<uint32_t>(win);
}

namespace {

// The Motif window-manager hints (_MOTIF_WM_HINTS), which window managers
// read to leave out frame functions and buttons.
constexpr long motif_hints_functions = 1L << 0;
// _MOTIF_WM_HINTS holds five longs: flags, functions, decorations, input mode and status. The bits
// below go into the functions and decorations slots.
constexpr long motif_hints_decorations = 1L << 1;
constexpr long motif_func_move = 1L << 2;
constexpr long motif_func_minimize = 1L << 3;
constexpr long motif_func_close = 1L << 5;
constexpr long motif_decor_border = 1L << 1;
constexpr long motif_decor_title = 1L << 3;
constexpr long motif_decor_menu = 1L << 4;
constexpr long motif_decor_minimize = 1L << 5;
// Number of longs in the _MOTIF_WM_HINTS property.
constexpr int motif_hints_count = 5;

}  // namespace

// Fixes the window at w by h by setting the minimum and maximum sizes equal. The Motif hints allow
// only move, close and, when minimise is set, minimise; resize and maximise are never listed.
void x11_window_fix_size(uint32_t window, int x, int y, int w, int h, bool minimise) {
  if (!core_connection || !window) return;
  trap_begin();
  XSizeHints *hints = XAllocSizeHints();
  if (hints) {
    hints->flags = USPosition | PPosition | PMinSize | PMaxSize | PWinGravity;
    hints->x = x;
    hints->y = y;
    hints->win_gravity = StaticGravity;
    hints->min_width = hints->max_width = w > 0 ? w : 1;
    hints->min_height = hints->max_height = h > 0 ? h : 1;
    XSetWMNormalHints(core_connection, window, hints);
    XFree(hints);
  }
  // Slot 0 says the functions and decorations fields are valid. Slots 3 and 4 (input mode and
  // status) stay 0.
  long motif[motif_hints_count] = {
      motif_hints_functions | motif_hints_decorations,
      motif_func_move | motif_func_close | (minimise ? motif_func_minimize : 0),
      motif_decor_border | motif_decor_title | motif_decor_menu | (minimise ? motif_decor_minimize : 0), 0, 0};
  // Interned on each call rather than in x11_open; XInternAtom returns the same atom every time.
  Atom motif_atom = XInternAtom(core_connection, "_MOTIF_WM_HINTS", False);
  XChangeProperty(core_connection, window, motif_atom, motif_atom, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(motif), motif_hints_count);
  trap_end();
}

// Sets WM_CLASS and, when the host name is known, WM_CLIENT_MACHINE and _NET_WM_PID. Both instance
// and class_name must be non-null.
void x11_window_set_identity(uint32_t window, const char *instance, const char *class_name, uint32_t pid) {
  if (!core_connection || !window) return;
  // WM_CLASS: the instance name and the class name, each ended by a NUL.
  std::string both = std::string(instance) + '\0' + class_name + '\0';
  char host[256] = {};
  // host starts zero-filled and only sizeof host - 1 bytes are offered, so the last byte always
  // stays a terminating NUL. A failed call leaves an empty name.
  if (gethostname(host, sizeof host - 1) != 0) host[0] = 0;
  // The property has format 32, which Xlib reads from a long, so the pid is widened first.
  long pid_value = static_cast<long>(pid);
  Atom net_wm_pid = XInternAtom(core_connection, "_NET_WM_PID", False);
  // The window is this process's own, just made: no other client can have
  // destroyed it, so the requests need no error trap (nor its round trips).
  XChangeProperty(core_connection, window, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(both.data()), static_cast<int>(both.size()));
  // _NET_WM_PID means something only together with the machine's name.
  if (host[0]) {
    // The 8-bit property has no terminator; its length is strlen(host).
    XChangeProperty(core_connection, window, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(host), static_cast<int>(strlen(host)));
    XChangeProperty(core_connection, window, net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&pid_value), 1);
  }
}

// A non-zero owner marks the window as transient for it; an owner of 0 removes that mark.
void x11_window_set_owner(uint32_t window, uint32_t owner) {
  if (!core_connection || !window) return;
  trap_begin();
  if (owner)
    XSetTransientForHint(core_connection, window, owner);
  else
    XDeleteProperty(core_connection, window, XA_WM_TRANSIENT_FOR);
  trap_end();
}

// The window is removed from the reparented set whether or not the server accepted the destroy.
void x11_window_destroy(uint32_t window) {
  if (!core_connection || !window) return;
  trap_begin();
  XDestroyWindow(core_connection, window);
  trap_end();
  reparented.erase(window);
}

void x11_window_map(uint32_t window) {
  if (core_connection) XMapWindow(core_connection, window);
}

void x11_window_unmap(uint32_t window) {
  if (core_connection) XUnmapWindow(core_connection, window);
}

void x11_window_move_resize(uint32_t window, int x, int y, int w, int h) {
  if (!core_connection) return;
  // Zero or negative sizes are raised to 1, as in x11_window_create.
  XMoveResizeWindow(core_connection, window, x, y, w > 0 ? w : 1, h > 0 ? h : 1);
}

void x11_window_raise(uint32_t window) {
  if (core_connection) XRaiseWindow(core_connection, window);
}

void x11_window_lower(uint32_t window) {
  if (core_connection) XLowerWindow(core_connection, window);
}

// Places the window directly beneath sibling. The server rejects this if the two are not siblings;
// the trap absorbs that error.
void x11_window_stack_below(uint32_t window, uint32_t sibling) {
  if (!core_connection) return;
  XWindowChanges changes{};
  changes.sibling = sibling;
  changes.stack_mode = Below;
  trap_begin();
  XConfigureWindow(core_connection, window, CWSibling | CWStackMode, &changes);
  trap_end();
}

// Writes the same UTF-8 bytes to _NET_WM_NAME and to WM_NAME, both typed UTF8_STRING; utf8 must
// not be null.
void x11_window_set_title(uint32_t window, const char *utf8) {
  if (!core_connection) return;
  int len = static_cast<int>(strlen(utf8));
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(utf8);
  XChangeProperty(core_connection, window, atom_net_wm_name, atom_utf8_string, 8, PropModeReplace, bytes, len);
  XChangeProperty(core_connection, window, XA_WM_NAME, atom_utf8_string, 8, PropModeReplace, bytes, len);
}

// Reads only _NET_WM_NAME. A window titled through WM_NAME alone, or with a type other than
// UTF8_STRING, reports failure.
bool x11_window_get_title(uint32_t window, std::string *utf8) {
  if (!core_connection) return false;
  return get_string(window, atom_net_wm_name, atom_utf8_string, utf8);
}

uint32_t x11_focus_window(void) {
  if (!core_connection) return 0;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(core_connection, &focus, &revert);
  // Both PointerRoot and None come back as 0, meaning no window has focus.
  return focus == PointerRoot ? 0 : static_cast<uint32_t>(focus);
}

// Focus is set only on viewable windows, because the server rejects focus on an unmapped one. The
// trap also covers a window destroyed between the two requests.
void x11_window_focus(uint32_t window) {
  if (!core_connection) return;
  XWindowAttributes attrs;
  trap_begin();
  Status ok = XGetWindowAttributes(core_connection, window, &attrs);
  if (ok && attrs.map_state == IsViewable) XSetInputFocus(core_connection, window, RevertToParent, CurrentTime);
  trap_end();
}

// The marker is three CARDINALs (pid, stamp, top-level flag) that x11_marker_get reads back.
// class_name goes in a separate UTF-8 property that x11_class_get reads.
void x11_marker_set(uint32_t window, const X11Marker &marker, const char *class_name) {
  if (!core_connection) return;
  long values[3] = {static_cast<long>(marker.pid), static_cast<long>(marker.stamp), marker.top_level ? 1 : 0};
  XChangeProperty(core_connection, window, atom_marker, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(values), 3);
  XChangeProperty(core_connection, window, atom_class, atom_utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(class_name), static_cast<int>(strlen(class_name)));
}

// Succeeds only when the property holds exactly the three values x11_marker_set writes.
bool x11_marker_get(uint32_t window, X11Marker *marker) {
  if (!core_connection || !window) return false;
  unsigned long values[3];
  if (!get_cardinals(window, atom_marker, values, 3)) return false;
  marker->pid = static_cast<uint32_t>(values[0]);
  marker->stamp = static_cast<uint32_t>(values[1]);
  marker->top_level = values[2] != 0;
  return true;
}

bool x11_class_get(uint32_t window, std::string *class_name) {
  if (!core_connection) return false;
  return get_string(window, atom_class, atom_utf8_string, class_name);
}

void x11_style_set(uint32_t window, uint32_t style) {
  if (!core_connection) return;
  long value = static_cast<long>(style);
  XChangeProperty(core_connection, window, atom_style, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char *>(&value), 1);
}

// Fails if the connection is closed or the property is not a single CARDINAL; *style is then left
// unchanged.
bool x11_style_get(uint32_t window, uint32_t *style) {
  unsigned long value;
  if (!core_connection || !get_cardinals(window, atom_style, &value, 1)) return false;
  *style = static_cast<uint32_t>(value);
  return true;
}

namespace {

// Walks the tree depth first in the order XQueryTree returns, bottom to top of the stack. A marked
// window is never descended into: it is added if its marker is top-level and skipped otherwise. An
// unmarked window is searched recursively. A window destroyed during the walk makes only its
// subtree drop out.
void collect_marked(Window w, std::vector<uint32_t> *out) {
  Window root_ret, parent_ret, *children = nullptr;
  unsigned n = 0;
  trap_begin();
  Status ok = XQueryTree(core_connection, w, &root_ret, &parent_ret, &children, &n);
  bool failed = trap_end();
  if (failed || !ok) return;
  for (unsigned i = 0; i < n; i++) {
    X11Marker marker;
    if (x11_marker_get(static_cast<uint32_t>(children[i]), &marker)) {
      // Our windows' descendants are our own child windows: no need to look.
      if (marker.top_level) out->push_back(static_cast<uint32_t>(children[i]));
    } else {
      collect_marked(children[i], out);  // a window manager's frame
    }
  }
  if (children) XFree(children);
}

}  // namespace

// Returns the marked top-level windows in the order collect_marked meets them, or an empty list
// when no connection is open.
std::vector<uint32_t> x11_find_marked_top_levels(void) {
  std::vector<uint32_t> out;
  if (core_connection) collect_marked(root_window, &out);
  return out;
}

// Packs msg, wparam, lparam, the reply window and serial into the five 32-bit slots of a
// ClientMessage. On arrival, x11_next_event copies them into data[0..4] as send_request. False
// means the window is gone or the event could not be sent.
bool x11_send_request(uint32_t target, uint32_t msg, uint32_t wparam, uint32_t lparam, uint32_t reply_window,
                      uint32_t serial) {
  if (!core_connection) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = target;
  ev.xclient.message_type = atom_send;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = msg;
  ev.xclient.data.l[1] = wparam;
  ev.xclient.data.l[2] = lparam;
  ev.xclient.data.l[3] = reply_window;
  ev.xclient.data.l[4] = serial;
  // An empty event mask sends the event to the client that created the
  // window: the process that owns it.
  trap_begin();
  Status ok = XSendEvent(core_connection, target, False, NoEventMask, &ev);
  return !trap_end() && ok;
}

// Sends the serial and result back in data[0] and data[1]. A negative result goes out as its
// unsigned bit pattern, so -1 travels as 0xFFFFFFFF and the receiver casts it back to signed.
void x11_send_reply(uint32_t reply_window, uint32_t serial, int32_t result) {
  if (!core_connection) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = reply_window;
  ev.xclient.message_type = atom_reply;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = serial;
  ev.xclient.data.l[1] = static_cast<uint32_t>(result);
  trap_begin();
  XSendEvent(core_connection, reply_window, False, NoEventMask, &ev);
  trap_end();  // the sender may have gone meanwhile
}

// Replaces this connection's event mask on the window with StructureNotifyMask, so its
// DestroyNotify arrives; x11_next_event reports it as destroyed. False means the window was
// already gone.
bool x11_watch_destroy(uint32_t window) {
  if (!core_connection) return false;
  trap_begin();
  XSelectInput(core_connection, window, StructureNotifyMask);
  return !trap_end();
}

namespace {

// An XCheckIfEvent predicate that takes nothing: it only notes whether the
// queue holds the DestroyNotify of the window `arg` points to.
Bool note_destroy_notify(Display *, XEvent *ev, XPointer arg) {
  // arg points to a pair of the watched window and a found flag. Only a DestroyNotify about that
  // window itself, delivered to that window, sets the flag.
  auto *look = reinterpret_cast<std::pair<Window, bool> *>(arg);
  if (ev->type == DestroyNotify && ev->xdestroywindow.window == look->first && ev->xdestroywindow.event == look->first)
    look->second = true;
  return False;
}

}  // namespace

// The predicate always returns False, so XCheckIfEvent scans the whole queue and removes nothing;
// only the flag it set is returned.
bool x11_destroy_queued(uint32_t window) {
  if (!core_connection) return false;
  std::pair<Window, bool> look{window, false};
  XEvent unused;
  XCheckIfEvent(core_connection, &unused, note_destroy_notify, reinterpret_cast<XPointer>(&look));
  return look.second;
}

// x and y come back in root coordinates. False means the pointer is on another screen.
bool x11_pointer_position(int *x, int *y) {
  if (!core_connection) return false;
  Window root_ret, child;
  int wx, wy;
  unsigned mask;
  return XQueryPointer(core_connection, root_window, &root_ret, &child, x, y, &wx, &wy, &mask);
}

void x11_pointer_warp(int x, int y) {
  if (!core_connection) return;
  XWarpPointer(core_connection, None, root_window, 0, 0, 0, 0, x, y);
  // Done on the server when the call returns, so that another process
  // asking at once finds the pointer there.
  XSync(core_connection, False);
}

// Lists the windows under a root-coordinate point, outermost first. Each step asks which child of
// the last window found holds the point. For example, a pointer over a framed client might give
// [frame, client]. The list is empty when the point lies over bare root.
std::vector<uint32_t> x11_windows_at(int x, int y) {
  std::vector<uint32_t> chain;
  if (!core_connection) return chain;
  Window from = root_window;
  for (;;) {
    Window child = None;
    int cx, cy;
    trap_begin();
    Bool ok = XTranslateCoordinates(core_connection, root_window, from, x, y, &cx, &cy, &child);
    if (trap_end() || !ok || child == None) break;
    chain.push_back(static_cast<uint32_t>(child));
    from = child;
  }
  return chain;
}

// With owner_events False, every button and motion event goes to window while the grab lasts. Any
// result other than GrabSuccess, such as another client already holding a grab, returns false.
bool x11_pointer_grab(uint32_t window) {
  if (!core_connection) return false;
  int status = XGrabPointer(core_connection, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                            GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
  return status == GrabSuccess;
}

void x11_pointer_ungrab(void) {
  if (!core_connection) return;
  // Flushed so the grab is released at once, even if no other request follows.
  XUngrabPointer(core_connection, CurrentTime);
  XFlush(core_connection);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

namespace {

// One entry of key_table: an X key symbol and the Win32 virtual-key code it gives.
struct KeyVk {
  KeySym sym;
  uint32_t vk;
};

// Win32 virtual-key codes by X key symbol (letters, digits and function
// keys are ranges, handled in key_sym_vk).
constexpr KeyVk key_table[] = {
    {XK_BackSpace, 0x08},    {XK_Tab, 0x09},         {XK_ISO_Left_Tab, 0x09}, {XK_Clear, 0x0C},
    {XK_Return, 0x0D},       {XK_KP_Enter, 0x0D},    {XK_Shift_L, 0x10},      {XK_Shift_R, 0x10},
    {XK_Control_L, 0x11},    {XK_Control_R, 0x11},   {XK_Alt_L, 0x12},        {XK_Alt_R, 0x12},
    {XK_Meta_L, 0x12},       {XK_Meta_R, 0x12},      {XK_Pause, 0x13},        {XK_Caps_Lock, 0x14},
    {XK_Escape, 0x1B},       {XK_space, 0x20},       {XK_Prior, 0x21},        {XK_Next, 0x22},
    {XK_End, 0x23},          {XK_Home, 0x24},        {XK_Left, 0x25},         {XK_Up, 0x26},
    {XK_Right, 0x27},        {XK_Down, 0x28},        {XK_Select, 0x29},       {XK_Print, 0x2C},
    {XK_Insert, 0x2D},       {XK_Delete, 0x2E},      {XK_Help, 0x2F},         {XK_Super_L, 0x5B},
    {XK_Super_R, 0x5C},      {XK_Menu, 0x5D},        {XK_KP_Multiply, 0x6A},  {XK_KP_Add, 0x6B},
    {XK_KP_Separator, 0x6C}, {XK_KP_Subtract, 0x6D}, {XK_KP_Decimal, 0x6E},   {XK_KP_Divide, 0x6F},
    {XK_Num_Lock, 0x90},     {XK_Scroll_Lock, 0x91}, {XK_KP_Space, 0x20},     {XK_KP_Home, 0x24},
    {XK_KP_End, 0x23},       {XK_KP_Prior, 0x21},    {XK_KP_Next, 0x22},      {XK_KP_Left, 0x25},
    {XK_KP_Up, 0x26},        {XK_KP_Right, 0x27},    {XK_KP_Down, 0x28},      {XK_KP_Insert, 0x2D},
    {XK_KP_Delete, 0x2E},    {XK_KP_Begin, 0x0C},    {XK_semicolon, 0xBA},    {XK_equal, 0xBB},
    {XK_comma, 0xBC},        {XK_minus, 0xBD},       {XK_period, 0xBE},       {XK_slash, 0xBF},
    {XK_grave, 0xC0},        {XK_bracketleft, 0xDB}, {XK_backslash, 0xDC},    {XK_bracketright, 0xDD},
    {XK_apostrophe, 0xDE},   {XK_KP_Equal, 0xBB},    {XK_less, 0xE2},
};

// Letters of either case map to the upper-case ASCII code, for example XK_q to 'Q'. Digits map to
// '0' to '9', and F1 to F24 map from 0x70 on, so XK_F5 gives 0x74. Everything else is looked up in
// key_table. A symbol found nowhere and not printable gives 0.
uint32_t key_sym_vk(KeySym sym) {
  if (sym >= XK_a && sym <= XK_z) return static_cast<uint32_t>(sym - XK_a + 'A');
  if (sym >= XK_A && sym <= XK_Z) return static_cast<uint32_t>(sym - XK_A + 'A');
  if (sym >= XK_0 && sym <= XK_9) return static_cast<uint32_t>(sym - XK_0 + '0');
  if (sym >= XK_F1 && sym <= XK_F24) return static_cast<uint32_t>(sym - XK_F1 + 0x70);
  for (const KeyVk &k : key_table)
    if (k.sym == sym) return k.vk;
  // Other printable keys (national letters) still need a code so that their
  // key-down reaches TranslateMessage.
  if ((sym >= 0xa0 && sym <= 0xff) || (sym & 0xff000000) == 0x01000000) return 0xDF;
  return 0;
}

// Builds a synthetic KeyPress with the given state so that XLookupString applies Shift, Lock and
// the other levels. It returns the symbol for that state and, through len, how many bytes of text
// it wrote into buf.
KeySym lookup_sym(uint32_t keycode, uint32_t state, char *buf, int buf_size, int *len) {
  XKeyEvent ev{};
  ev.type = KeyPress;
  ev.display = core_connection;
  ev.root = root_window;
  ev.window = root_window;
  ev.keycode = keycode;
  ev.state = state_to_x(state);
  ev.same_screen = True;
  KeySym sym = NoSymbol;
  int n = XLookupString(&ev, buf, buf_size, &sym, nullptr);
  if (len) *len = n;
  return sym;
}

// Latin-1 symbols are their own code points. Unicode symbols carry the code point in their low 24
// bits, so 0x1000416 gives U+0416. Keypad digits and operators give their ASCII characters.
// Anything else gives 0.
uint32_t sym_to_unicode(KeySym sym) {
  if ((sym >= 0x20 && sym <= 0x7e) || (sym >= 0xa0 && sym <= 0xff)) return static_cast<uint32_t>(sym);
  if ((sym & 0xff000000) == 0x01000000) return static_cast<uint32_t>(sym & 0x00ffffff);
  if (sym >= XK_KP_0 && sym <= XK_KP_9) return static_cast<uint32_t>('0' + (sym - XK_KP_0));
  switch (sym) {
    case XK_BackSpace:
      return 8;
    case XK_Tab:
    case XK_ISO_Left_Tab:
      return 9;
    case XK_Return:
    case XK_KP_Enter:
      return 13;
    case XK_Escape:
      return 27;
    case XK_KP_Space:
      return ' ';
    case XK_KP_Equal:
      return '=';
    case XK_KP_Multiply:
      return '*';
    case XK_KP_Add:
      return '+';
    case XK_KP_Separator:
      return ',';
    case XK_KP_Subtract:
      return '-';
    case XK_KP_Decimal:
      return '.';
    case XK_KP_Divide:
      return '/';
    case XK_EuroSign:
      return 0x20AC;
    default:
      return 0;
  }
}

}  // namespace

// Keypad digits are read from level 1, where the layout puts KP_0 to KP_9. With Num Lock on and
// Shift up, keypad 7 gives 0x60 + 7 = 0x67. Otherwise the level-0 symbol, the cursor key, decides
// through key_sym_vk.
uint32_t x11_key_vk(uint32_t keycode, uint32_t state) {
  if (!core_connection) return 0;
  KeySym base = XkbKeycodeToKeysym(core_connection, keycode, 0, 0);
  // Keypad digits give the number keys with Num Lock on, the cursor keys
  // with it off (or with Shift), as on Windows.
  KeySym shifted = XkbKeycodeToKeysym(core_connection, keycode, 0, 1);
  bool num = (state & X11_NUM_LOCK) && !(state & X11_SHIFT);
  if (num && shifted >= XK_KP_0 && shifted <= XK_KP_9) return static_cast<uint32_t>(0x60 + (shifted - XK_KP_0));
  if (num && shifted == XK_KP_Decimal) return 0x6E;
  return key_sym_vk(base);
}

// Returns the character a key press types, or 0 for none. Control held without AltGr turns letters
// into 1 to 26, so Ctrl+c gives 3. Ctrl+[ gives 27, Ctrl+Enter 10, and Ctrl+Backspace 127.
uint32_t x11_key_char(uint32_t keycode, uint32_t state) {
  if (!core_connection) return 0;
  char buf[16];
  // AltGr cancels Control, so a character typed with AltGr keeps its normal value.
  bool ctrl = (state & X11_CONTROL) && !(state & X11_ALT_GR);
  // Look the key up without Control: Windows derives the control codes from
  // the plain character itself.
  KeySym sym = lookup_sym(keycode, state & ~X11_CONTROL, buf, sizeof buf, nullptr);
  // Delete and keypad Delete never produce a character here.
  if (sym == XK_Delete || sym == XK_KP_Delete) return 0;
  uint32_t ch = sym_to_unicode(sym);
  if (!ctrl) return ch;
  if (ch >= 'a' && ch <= 'z') return ch - 'a' + 1;
  if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 1;
  switch (ch) {
    case '[':
      return 27;
    case '\\':
      return 28;
    case ']':
      return 29;
    case 13:
      return 10;
    case 8:
      return 127;
    case ' ':
      return ' ';
    case 27:
      return 27;
    case 9:
      return 0;
    default:
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Events
// ---------------------------------------------------------------------------

namespace {

// The fields key, button and motion events have in common.
template <typename XInputEvent>
void copy_input_fields(const XInputEvent &e, X11Event *out) {
  // Shared by XKeyEvent, XButtonEvent and XMotionEvent, which all have these fields under the same
  // names.
  out->window = static_cast<uint32_t>(e.window);
  out->state = state_from_x(e.state);
  out->time = static_cast<uint32_t>(e.time);
  out->x = e.x;
  out->y = e.y;
  out->x_root = e.x_root;
  out->y_root = e.y_root;
}

}  // namespace

// Drains the queue until it finds an event the layer reports, and returns false once the queue is
// empty. ReparentNotify, MappingNotify, unknown client messages and any notice about a child
// window are handled or dropped inside the loop. XPending also flushes pending requests.
bool x11_next_event(X11Event *out) {
  if (!core_connection) return false;
  while (XPending(core_connection) > 0) {
    XEvent ev;
    XNextEvent(core_connection, &ev);
    *out = X11Event{};
    switch (ev.type) {
      case KeyPress:
      case KeyRelease:
        out->type = ev.type == KeyPress ? X11EventType::key_press : X11EventType::key_release;
        copy_input_fields(ev.xkey, out);
        out->keycode = ev.xkey.keycode;
        return true;
      case ButtonPress:
      case ButtonRelease:
        out->type = ev.type == ButtonPress ? X11EventType::button_press : X11EventType::button_release;
        copy_input_fields(ev.xbutton, out);
        out->button = ev.xbutton.button;
        return true;
      case MotionNotify:
        out->type = X11EventType::motion;
        copy_input_fields(ev.xmotion, out);
        return true;
      case Expose:
        out->type = X11EventType::expose;
        out->window = static_cast<uint32_t>(ev.xexpose.window);
        out->x = ev.xexpose.x;
        out->y = ev.xexpose.y;
        out->w = ev.xexpose.width;
        out->h = ev.xexpose.height;
        return true;
      case ConfigureNotify:
        // Keeps only notices about the window itself, not copies delivered to a parent for its
        // child.
        if (ev.xconfigure.event != ev.xconfigure.window) break;
        out->type = X11EventType::configure;
        out->window = static_cast<uint32_t>(ev.xconfigure.window);
        out->x = ev.xconfigure.x;
        out->y = ev.xconfigure.y;
        out->w = ev.xconfigure.width;
        out->h = ev.xconfigure.height;
        // Coordinates count as root-relative for synthetic notices from a window manager and for
        // windows that were never reparented. A reparented window's real notices are relative to
        // its frame.
        out->root_coords = ev.xconfigure.send_event || !reparented.count(out->window);
        // Without a window manager only the layer moves windows, and it
        // already knows where they are (an old notice would only undo a
        // newer move).
        out->from_wm = ev.xconfigure.send_event || reparented.count(out->window);
        return true;
      case ReparentNotify:
        // Reparenting back to root means the window manager has let go, for example when it exits,
        // so positions are root-relative again.
        if (ev.xreparent.parent == root_window)
          reparented.erase(static_cast<uint32_t>(ev.xreparent.window));
        else
          reparented.insert(static_cast<uint32_t>(ev.xreparent.window));
        break;
      case DestroyNotify:
        // Same filter as ConfigureNotify: only the window's own DestroyNotify is reported, and its
        // reparented entry is dropped.
        if (ev.xdestroywindow.event != ev.xdestroywindow.window) break;
        out->type = X11EventType::destroyed;
        out->window = static_cast<uint32_t>(ev.xdestroywindow.window);
        reparented.erase(out->window);
        return true;
      case MapNotify:
      case UnmapNotify:
        out->type = ev.type == MapNotify ? X11EventType::mapped : X11EventType::unmapped;
        out->window = static_cast<uint32_t>(ev.xany.window);
        return true;
      case FocusIn:
      case FocusOut:
        // Only the focus arriving at or leaving the window itself; moves
        // inside it and grabs are not activation.
        if (ev.xfocus.mode != NotifyNormal && ev.xfocus.mode != NotifyWhileGrabbed) break;
        // NotifyInferior means focus moved between the window and one of its children, and
        // NotifyPointer concerns the window under the pointer; neither is a change of activation.
        if (ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) break;
        out->type = ev.type == FocusIn ? X11EventType::focus_in : X11EventType::focus_out;
        out->window = static_cast<uint32_t>(ev.xfocus.window);
        return true;
      case MappingNotify:
        // Refreshes Xlib's keyboard cache, then re-reads the modifier map, since a new layout may
        // move Num Lock, Alt or AltGr.
        XRefreshKeyboardMapping(&ev.xmapping);
        read_modifier_map();
        break;
      case ClientMessage:
        out->window = static_cast<uint32_t>(ev.xclient.window);
        // The window is stored before this test so every case below reports it.
        if (ev.xclient.message_type == atom_protocols &&
            static_cast<Atom>(ev.xclient.data.l[0]) == atom_delete_window) {
          out->type = X11EventType::close_request;
          return true;
        }
        // Only 32-bit messages of the layer's own two types are passed on; each carries five
        // slots.
        if (ev.xclient.format == 32 &&
            (ev.xclient.message_type == atom_send || ev.xclient.message_type == atom_reply)) {
          out->type = ev.xclient.message_type == atom_send ? X11EventType::send_request : X11EventType::send_reply;
          for (int i = 0; i < 5; i++) out->data[i] = static_cast<uint32_t>(ev.xclient.data.l[i]);
          return true;
        }
        break;
      default:
        break;
    }
  }
  return false;
}

// Wraps the caller's pixels in an XImage and copies w by h of them to the window at x, y.
// stride_pixels is the row length in pixels, so the row size in bytes is stride_pixels * 4. Closed
// connections, empty sizes and null pixels do nothing.
void x11_put_image(uint32_t window, int x, int y, int w, int h, const uint32_t *pixels, int stride_pixels) {
  if (!core_connection || w <= 0 || h <= 0 || !pixels) return;
  int screen = DefaultScreen(core_connection);
  XImage *image =
      XCreateImage(core_connection, DefaultVisual(core_connection, screen), DefaultDepth(core_connection, screen),
                   ZPixmap, 0, reinterpret_cast<char *>(const_cast<uint32_t *>(pixels)), w, h, 32, stride_pixels * 4);
  if (!image) return;
  trap_begin();
  XPutImage(core_connection, window, DefaultGC(core_connection, screen), image, 0, 0, x, y, w, h);
  trap_end();
  // XDestroyImage frees image->data, so the pointer is cleared first to leave the caller's buffer
  // alone.
  image->data = nullptr;  // the caller owns the pixels
  XDestroyImage(image);
}
