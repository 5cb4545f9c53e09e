// The X connection, windows, properties, client messages and events.
// Every request that names a window another process may have destroyed is
// wrapped in an error trap: a bad window makes the call fail, it never ends
// the process (Xlib's default error handler would exit).
#include "platform/x11/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <unordered_set>

namespace {

Display *dpy = nullptr;
bool open_tried = false;
Window root_window = 0;

int last_error = 0;

Atom atom_marker, atom_style, atom_class, atom_send, atom_reply;
Atom atom_protocols, atom_delete_window, atom_net_wm_name, atom_utf8_string;

// X modifier masks of the keys this layer cares about, from the server's
// modifier map (Num Lock and AltGr sit on different ModN on different set-ups).
unsigned mask_alt = Mod1Mask, mask_num_lock = Mod2Mask, mask_alt_gr = Mod5Mask;

// Windows a window manager has reparented: their ConfigureNotify positions
// are relative to the frame, not the root.
std::unordered_set<uint32_t> reparented;

int on_x_error(Display *, XErrorEvent *error) {
  last_error = error->error_code;
  return 0;
}

void (*connection_lost_hook)(void) = nullptr;

// Xlib ends the process when this returns; the hook gets its last word.
int on_x_io_error(Display *) {
  if (connection_lost_hook) connection_lost_hook();
  return 0;
}

void trap_begin() {
  XSync(dpy, False);
  last_error = 0;
}

// true when a request since trap_begin failed.
bool trap_end() {
  XSync(dpy, False);
  bool failed = last_error != 0;
  last_error = 0;
  return failed;
}

void read_modifier_map() {
  XModifierKeymap *map = XGetModifierMapping(dpy);
  if (!map) return;
  for (int mod = 3; mod < 8; mod++) {
    for (int k = 0; k < map->max_keypermod; k++) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (!code) continue;
      KeySym sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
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

uint32_t state_from_x(unsigned s) {
  uint32_t r = 0;
  if (s & ShiftMask) r |= X11_SHIFT;
  if (s & LockMask) r |= X11_CAPS_LOCK;
  if (s & ControlMask) r |= X11_CONTROL;
  if (s & mask_alt) r |= X11_ALT;
  if (s & mask_num_lock) r |= X11_NUM_LOCK;
  if (s & mask_alt_gr) r |= X11_ALT_GR;
  if (s & Button1Mask) r |= X11_BUTTON1;
  if (s & Button2Mask) r |= X11_BUTTON2;
  if (s & Button3Mask) r |= X11_BUTTON3;
  return r;
}

unsigned state_to_x(uint32_t s) {
  unsigned r = 0;
  if (s & X11_SHIFT) r |= ShiftMask;
  if (s & X11_CAPS_LOCK) r |= LockMask;
  if (s & X11_CONTROL) r |= ControlMask;
  if (s & X11_ALT) r |= mask_alt;
  if (s & X11_NUM_LOCK) r |= mask_num_lock;
  if (s & X11_ALT_GR) r |= mask_alt_gr;
  return r;
}

bool get_cardinals(Window w, Atom prop, unsigned long *out, int count) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  trap_begin();
  int status = XGetWindowProperty(dpy, w, prop, 0, count, False, XA_CARDINAL, &type, &format, &n, &after, &data);
  bool failed = trap_end();
  bool ok = !failed && status == Success && type == XA_CARDINAL && format == 32 && n == (unsigned long)count;
  if (ok) memcpy(out, data, sizeof(long) * count);  // format 32 comes as longs
  if (data) XFree(data);
  return ok;
}

bool get_string(Window w, Atom prop, Atom want_type, std::string *out) {
  Atom type = None;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char *data = nullptr;
  trap_begin();
  int status = XGetWindowProperty(dpy, w, prop, 0, 65536, False, want_type, &type, &format, &n, &after, &data);
  bool failed = trap_end();
  bool ok = !failed && status == Success && type == want_type && format == 8;
  if (ok) out->assign(reinterpret_cast<char *>(data), n);
  if (data) XFree(data);
  return ok;
}

}  // namespace

bool x11_open(void) {
  if (open_tried) return dpy != nullptr;
  open_tried = true;
  XSetErrorHandler(on_x_error);
  XSetIOErrorHandler(on_x_io_error);
  dpy = XOpenDisplay(nullptr);
  if (!dpy) return false;
  root_window = DefaultRootWindow(dpy);
  atom_marker = XInternAtom(dpy, "_ZANTOR_WINDOW", False);
  atom_style = XInternAtom(dpy, "_ZANTOR_STYLE", False);
  atom_class = XInternAtom(dpy, "_ZANTOR_CLASS", False);
  atom_send = XInternAtom(dpy, "_ZANTOR_SEND", False);
  atom_reply = XInternAtom(dpy, "_ZANTOR_REPLY", False);
  atom_protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  atom_delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  atom_net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
  atom_utf8_string = XInternAtom(dpy, "UTF8_STRING", False);
  // Key repeat then comes as presses only, as Windows reports it.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(dpy, True, &supported);
  read_modifier_map();
  return true;
}

bool x11_is_open(void) { return dpy != nullptr; }

void x11_set_connection_lost_hook(void (*hook)(void)) { connection_lost_hook = hook; }

int x11_fd(void) { return dpy ? ConnectionNumber(dpy) : -1; }

void x11_flush(void) {
  if (dpy) XFlush(dpy);
}

bool x11_events_buffered(void) { return dpy && XEventsQueued(dpy, QueuedAlready) > 0; }

void x11_screen_size(int *width, int *height) {
  *width = dpy ? DisplayWidth(dpy, DefaultScreen(dpy)) : 0;
  *height = dpy ? DisplayHeight(dpy, DefaultScreen(dpy)) : 0;
}

void x11_bell(void) {
  if (!dpy) return;
  XBell(dpy, 0);
  XFlush(dpy);
}

uint32_t x11_window_create(uint32_t parent, int x, int y, int w, int h, bool input_only, bool unmanaged) {
  if (!dpy) return 0;
  XSetWindowAttributes attrs{};
  unsigned long mask = CWEventMask;
  attrs.event_mask = StructureNotifyMask;
  if (!input_only) {
    attrs.event_mask |= ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                        PointerMotionMask | FocusChangeMask;
    // No background: the window shows what the layer draws, without the
    // server clearing it first.
    attrs.background_pixmap = None;
    mask |= CWBackPixmap;
  }
  if (unmanaged && !parent) {
    attrs.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  trap_begin();
  Window win = XCreateWindow(dpy, parent ? parent : root_window, x, y, w > 0 ? w : 1, h > 0 ? h : 1, 0,
                             input_only ? 0 : CopyFromParent, input_only ? InputOnly : InputOutput, CopyFromParent,
                             mask, &attrs);
  if (trap_end()) return 0;
  if (!parent && !input_only) {
    XSetWMProtocols(dpy, win, &atom_delete_window, 1);
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints(dpy, win, &hints);
  }
  return static_cast<uint32_t>(win);
}

namespace {

// The Motif window-manager hints (_MOTIF_WM_HINTS), which window managers
// read to leave out frame functions and buttons.
constexpr long motif_hints_functions = 1L << 0;
constexpr long motif_hints_decorations = 1L << 1;
constexpr long motif_func_move = 1L << 2;
constexpr long motif_func_minimize = 1L << 3;
constexpr long motif_func_close = 1L << 5;
constexpr long motif_decor_border = 1L << 1;
constexpr long motif_decor_title = 1L << 3;
constexpr long motif_decor_menu = 1L << 4;
constexpr long motif_decor_minimize = 1L << 5;
constexpr int motif_hints_count = 5;

}  // namespace

void x11_window_fix_size(uint32_t window, int x, int y, int w, int h, bool minimise) {
  if (!dpy || !window) return;
  trap_begin();
  XSizeHints *hints = XAllocSizeHints();
  if (hints) {
    hints->flags = USPosition | PPosition | PMinSize | PMaxSize;
    hints->x = x;
    hints->y = y;
    hints->min_width = hints->max_width = w > 0 ? w : 1;
    hints->min_height = hints->max_height = h > 0 ? h : 1;
    XSetWMNormalHints(dpy, window, hints);
    XFree(hints);
  }
  long motif[motif_hints_count] = {
      motif_hints_functions | motif_hints_decorations,
      motif_func_move | motif_func_close | (minimise ? motif_func_minimize : 0),
      motif_decor_border | motif_decor_title | motif_decor_menu | (minimise ? motif_decor_minimize : 0), 0, 0};
  Atom motif_atom = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  XChangeProperty(dpy, window, motif_atom, motif_atom, 32, PropModeReplace, reinterpret_cast<unsigned char *>(motif),
                  motif_hints_count);
  trap_end();
}

void x11_window_destroy(uint32_t window) {
  if (!dpy || !window) return;
  trap_begin();
  XDestroyWindow(dpy, window);
  trap_end();
  reparented.erase(window);
}

void x11_window_map(uint32_t window) {
  if (dpy) XMapWindow(dpy, window);
}

void x11_window_unmap(uint32_t window) {
  if (dpy) XUnmapWindow(dpy, window);
}

void x11_window_move_resize(uint32_t window, int x, int y, int w, int h) {
  if (!dpy) return;
  XMoveResizeWindow(dpy, window, x, y, w > 0 ? w : 1, h > 0 ? h : 1);
}

void x11_window_raise(uint32_t window) {
  if (dpy) XRaiseWindow(dpy, window);
}

void x11_window_lower(uint32_t window) {
  if (dpy) XLowerWindow(dpy, window);
}

void x11_window_stack_below(uint32_t window, uint32_t sibling) {
  if (!dpy) return;
  XWindowChanges changes{};
  changes.sibling = sibling;
  changes.stack_mode = Below;
  trap_begin();
  XConfigureWindow(dpy, window, CWSibling | CWStackMode, &changes);
  trap_end();
}

void x11_window_set_title(uint32_t window, const char *utf8) {
  if (!dpy) return;
  int len = static_cast<int>(strlen(utf8));
  const unsigned char *bytes = reinterpret_cast<const unsigned char *>(utf8);
  XChangeProperty(dpy, window, atom_net_wm_name, atom_utf8_string, 8, PropModeReplace, bytes, len);
  XChangeProperty(dpy, window, XA_WM_NAME, atom_utf8_string, 8, PropModeReplace, bytes, len);
}

bool x11_window_get_title(uint32_t window, std::string *utf8) {
  if (!dpy) return false;
  return get_string(window, atom_net_wm_name, atom_utf8_string, utf8);
}

uint32_t x11_focus_window(void) {
  if (!dpy) return 0;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(dpy, &focus, &revert);
  return focus == PointerRoot ? 0 : static_cast<uint32_t>(focus);
}

void x11_window_focus(uint32_t window) {
  if (!dpy) return;
  XWindowAttributes attrs;
  trap_begin();
  Status ok = XGetWindowAttributes(dpy, window, &attrs);
  if (ok && attrs.map_state == IsViewable) XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
  trap_end();
}

void x11_marker_set(uint32_t window, const X11Marker &marker, const char *class_name) {
  if (!dpy) return;
  long values[3] = {static_cast<long>(marker.pid), static_cast<long>(marker.stamp), marker.top_level ? 1 : 0};
  XChangeProperty(dpy, window, atom_marker, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(values),
                  3);
  XChangeProperty(dpy, window, atom_class, atom_utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(class_name), static_cast<int>(strlen(class_name)));
}

bool x11_marker_get(uint32_t window, X11Marker *marker) {
  if (!dpy || !window) return false;
  unsigned long values[3];
  if (!get_cardinals(window, atom_marker, values, 3)) return false;
  marker->pid = static_cast<uint32_t>(values[0]);
  marker->stamp = static_cast<uint32_t>(values[1]);
  marker->top_level = values[2] != 0;
  return true;
}

bool x11_class_get(uint32_t window, std::string *class_name) {
  if (!dpy) return false;
  return get_string(window, atom_class, atom_utf8_string, class_name);
}

void x11_style_set(uint32_t window, uint32_t style) {
  if (!dpy) return;
  long value = static_cast<long>(style);
  XChangeProperty(dpy, window, atom_style, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char *>(&value),
                  1);
}

bool x11_style_get(uint32_t window, uint32_t *style) {
  unsigned long value;
  if (!dpy || !get_cardinals(window, atom_style, &value, 1)) return false;
  *style = static_cast<uint32_t>(value);
  return true;
}

namespace {

void collect_marked(Window w, std::vector<uint32_t> *out) {
  Window root_ret, parent_ret, *children = nullptr;
  unsigned n = 0;
  trap_begin();
  Status ok = XQueryTree(dpy, w, &root_ret, &parent_ret, &children, &n);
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

std::vector<uint32_t> x11_find_marked_top_levels(void) {
  std::vector<uint32_t> out;
  if (dpy) collect_marked(root_window, &out);
  return out;
}

bool x11_send_request(uint32_t target, uint32_t msg, uint32_t wparam, uint32_t lparam, uint32_t reply_window,
                      uint32_t serial) {
  if (!dpy) return false;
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
  Status ok = XSendEvent(dpy, target, False, NoEventMask, &ev);
  return !trap_end() && ok;
}

void x11_send_reply(uint32_t reply_window, uint32_t serial, int32_t result) {
  if (!dpy) return;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = reply_window;
  ev.xclient.message_type = atom_reply;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = serial;
  ev.xclient.data.l[1] = static_cast<uint32_t>(result);
  trap_begin();
  XSendEvent(dpy, reply_window, False, NoEventMask, &ev);
  trap_end();  // the sender may have gone meanwhile
}

bool x11_watch_destroy(uint32_t window) {
  if (!dpy) return false;
  trap_begin();
  XSelectInput(dpy, window, StructureNotifyMask);
  return !trap_end();
}

bool x11_pointer_position(int *x, int *y) {
  if (!dpy) return false;
  Window root_ret, child;
  int wx, wy;
  unsigned mask;
  return XQueryPointer(dpy, root_window, &root_ret, &child, x, y, &wx, &wy, &mask);
}

void x11_pointer_warp(int x, int y) {
  if (!dpy) return;
  XWarpPointer(dpy, None, root_window, 0, 0, 0, 0, x, y);
  XFlush(dpy);
}

std::vector<uint32_t> x11_windows_at(int x, int y) {
  std::vector<uint32_t> chain;
  if (!dpy) return chain;
  Window from = root_window;
  for (;;) {
    Window child = None;
    int cx, cy;
    trap_begin();
    Bool ok = XTranslateCoordinates(dpy, root_window, from, x, y, &cx, &cy, &child);
    if (trap_end() || !ok || child == None) break;
    chain.push_back(static_cast<uint32_t>(child));
    from = child;
  }
  return chain;
}

bool x11_pointer_grab(uint32_t window) {
  if (!dpy) return false;
  int status = XGrabPointer(dpy, window, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                            GrabModeAsync, None, None, CurrentTime);
  return status == GrabSuccess;
}

void x11_pointer_ungrab(void) {
  if (!dpy) return;
  XUngrabPointer(dpy, CurrentTime);
  XFlush(dpy);
}

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------

namespace {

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

KeySym lookup_sym(uint32_t keycode, uint32_t state, char *buf, int buf_size, int *len) {
  XKeyEvent ev{};
  ev.type = KeyPress;
  ev.display = dpy;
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

uint32_t x11_key_vk(uint32_t keycode, uint32_t state) {
  if (!dpy) return 0;
  KeySym base = XkbKeycodeToKeysym(dpy, keycode, 0, 0);
  // Keypad digits give the number keys with Num Lock on, the cursor keys
  // with it off (or with Shift), as on Windows.
  KeySym shifted = XkbKeycodeToKeysym(dpy, keycode, 0, 1);
  bool num = (state & X11_NUM_LOCK) && !(state & X11_SHIFT);
  if (num && shifted >= XK_KP_0 && shifted <= XK_KP_9) return static_cast<uint32_t>(0x60 + (shifted - XK_KP_0));
  if (num && shifted == XK_KP_Decimal) return 0x6E;
  return key_sym_vk(base);
}

uint32_t x11_key_char(uint32_t keycode, uint32_t state) {
  if (!dpy) return 0;
  char buf[16];
  bool ctrl = (state & X11_CONTROL) && !(state & X11_ALT_GR);
  // Look the key up without Control: Windows derives the control codes from
  // the plain character itself.
  KeySym sym = lookup_sym(keycode, state & ~X11_CONTROL, buf, sizeof buf, nullptr);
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

bool x11_next_event(X11Event *out) {
  if (!dpy) return false;
  while (XPending(dpy) > 0) {
    XEvent ev;
    XNextEvent(dpy, &ev);
    *out = X11Event{};
    switch (ev.type) {
      case KeyPress:
      case KeyRelease:
        out->type = ev.type == KeyPress ? X11EventType::key_press : X11EventType::key_release;
        out->window = static_cast<uint32_t>(ev.xkey.window);
        out->keycode = ev.xkey.keycode;
        out->state = state_from_x(ev.xkey.state);
        out->time = static_cast<uint32_t>(ev.xkey.time);
        out->x = ev.xkey.x;
        out->y = ev.xkey.y;
        out->x_root = ev.xkey.x_root;
        out->y_root = ev.xkey.y_root;
        return true;
      case ButtonPress:
      case ButtonRelease:
        out->type = ev.type == ButtonPress ? X11EventType::button_press : X11EventType::button_release;
        out->window = static_cast<uint32_t>(ev.xbutton.window);
        out->button = ev.xbutton.button;
        out->state = state_from_x(ev.xbutton.state);
        out->time = static_cast<uint32_t>(ev.xbutton.time);
        out->x = ev.xbutton.x;
        out->y = ev.xbutton.y;
        out->x_root = ev.xbutton.x_root;
        out->y_root = ev.xbutton.y_root;
        return true;
      case MotionNotify:
        out->type = X11EventType::motion;
        out->window = static_cast<uint32_t>(ev.xmotion.window);
        out->state = state_from_x(ev.xmotion.state);
        out->time = static_cast<uint32_t>(ev.xmotion.time);
        out->x = ev.xmotion.x;
        out->y = ev.xmotion.y;
        out->x_root = ev.xmotion.x_root;
        out->y_root = ev.xmotion.y_root;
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
        if (ev.xconfigure.event != ev.xconfigure.window) break;
        out->type = X11EventType::configure;
        out->window = static_cast<uint32_t>(ev.xconfigure.window);
        out->x = ev.xconfigure.x;
        out->y = ev.xconfigure.y;
        out->w = ev.xconfigure.width;
        out->h = ev.xconfigure.height;
        out->root_coords = ev.xconfigure.send_event || !reparented.count(out->window);
        // Without a window manager only the layer moves windows, and it
        // already knows where they are (an old notice would only undo a
        // newer move).
        out->from_wm = ev.xconfigure.send_event || reparented.count(out->window);
        return true;
      case ReparentNotify:
        if (ev.xreparent.parent == root_window)
          reparented.erase(static_cast<uint32_t>(ev.xreparent.window));
        else
          reparented.insert(static_cast<uint32_t>(ev.xreparent.window));
        break;
      case DestroyNotify:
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
        if (ev.xfocus.detail == NotifyInferior || ev.xfocus.detail == NotifyPointer) break;
        out->type = ev.type == FocusIn ? X11EventType::focus_in : X11EventType::focus_out;
        out->window = static_cast<uint32_t>(ev.xfocus.window);
        return true;
      case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        read_modifier_map();
        break;
      case ClientMessage:
        out->window = static_cast<uint32_t>(ev.xclient.window);
        if (ev.xclient.message_type == atom_protocols &&
            static_cast<Atom>(ev.xclient.data.l[0]) == atom_delete_window) {
          out->type = X11EventType::close_request;
          return true;
        }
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

void x11_put_image(uint32_t window, int x, int y, int w, int h, const uint32_t *pixels, int stride_pixels) {
  if (!dpy || w <= 0 || h <= 0 || !pixels) return;
  int screen = DefaultScreen(dpy);
  XImage *image = XCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, 0,
                               reinterpret_cast<char *>(const_cast<uint32_t *>(pixels)), w, h, 32, stride_pixels * 4);
  if (!image) return;
  trap_begin();
  XPutImage(dpy, window, DefaultGC(dpy, screen), image, 0, 0, x, y, w, h);
  trap_end();
  image->data = nullptr;  // the caller owns the pixels
  XDestroyImage(image);
}
