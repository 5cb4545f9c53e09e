// Window classes and windows: creation and destruction, window words,
// geometry, text, visibility, enabled state, activation, focus and capture.
// Every window is a real X window (HWND = X window id) that carries two
// properties, so that another process can recognise it and read its enabled
// state. Window procedures may destroy windows at any point, so after every
// call into a procedure the record is looked up again by handle.
#include <signal.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <unordered_map>

#include "platform/internal.h"
#include "platform/x11/x11.h"

// Handles are X window ids carried in the pointer value. platform_xid keeps only the low 32 bits,
// and platform_hwnd widens an id back, so a handle and its id convert both ways for any 32-bit id.
// foreign_marker rejects handles with higher bits set.
uint32_t platform_xid(HWND hwnd) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd)); }
HWND platform_hwnd(uint32_t xid) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(xid)); }

namespace {

// Values handed to SetLastError by the failure paths below.
constexpr DWORD error_invalid_window_handle = 1400;
constexpr DWORD error_class_already_exists = 1410;
constexpr DWORD error_class_does_not_exist = 1411;
constexpr DWORD error_class_has_windows = 1412;
constexpr DWORD error_invalid_index = 1413;
constexpr DWORD error_invalid_parameter = 87;

// Owns every registered class. Window records keep raw pointers into it, and those stay valid
// because UnregisterClassA refuses a class whose window_count is above zero.
std::vector<std::unique_ptr<PlatformClass>> classes;
// Each successful RegisterClassA takes this value and increments it, so an atom is never given out
// twice, even after its class is unregistered.
ATOM next_atom = 0xC000;

// Owns this process's window records, keyed by X id. Erasing an entry frees its record, so a
// PlatformWindow pointer held across a send must be looked up again before use.
std::unordered_map<uint32_t, std::unique_ptr<PlatformWindow>> windows;
// Handles in creation order. Raising, FindWindowA and platform_window_list walk it, and free_tree
// removes each freed handle from it.
std::vector<HWND> creation_order;

// Top-level windows, most recently activated last.
std::vector<HWND> activation_order;

// The focus, active and capture handles are plain values. free_tree clears whichever of them names
// a window whose record it frees.
HWND focus_hwnd = nullptr;
HWND active_hwnd = nullptr;
HWND capture_hwnd = nullptr;

// Stamps first seen on other processes' windows: a different stamp later
// means the X id now names another window and the old one is gone.
std::unordered_map<uint32_t, uint32_t> seen_stamps;

// A name pointer whose value is below 0x10000 is taken as an atom carried in the pointer, never
// dereferenced as a string.
bool is_atom_name(LPCSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

PlatformClass *find_class(LPCSTR name) {
  // The flag is set before platform_listbox_register runs, so a find_class reached from inside
  // that registration does not register again. The built-in list box class therefore exists before
  // the first lookup, even a lookup by a null name.
  static bool builtins_registered = false;
  if (!builtins_registered) {
    builtins_registered = true;
    platform_listbox_register();
  }
  if (!name) return nullptr;
  // Atoms match exactly. String names match case-insensitively, so "Edit" and "EDIT" name the same
  // class.
  for (auto &c : classes) {
    if (is_atom_name(name) ? c->atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                           : strcasecmp(c->name.c_str(), name) == 0)
      return c.get();
  }
  return nullptr;
}

uint32_t random_stamp() {
  // Seeded once from random_device. The loop redraws until the value is non-zero, so a stamp is
  // never 0.
  static std::mt19937 gen{std::random_device{}()};
  uint32_t s;
  do s = gen();
  while (s == 0);
  return s;
}

// Frame insets of a top-level window, from the style, consistent with the
// GetSystemMetrics frame values.
RECT frame_insets(DWORD style) {
  RECT r{};
  // Child windows get zero insets. For others the thick frame wins over the dialog frame, which
  // wins over the border. The caption height is added only when both caption bits are set.
  // Example: a side of 4 and a caption of 20 give insets {4, 24, 4, 4}.
  if (style & WS_CHILD) return r;
  int side = 0;
  if (style & WS_THICKFRAME)
    side = GetSystemMetrics(SM_CXFRAME);
  else if (style & WS_DLGFRAME)
    side = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    side = GetSystemMetrics(SM_CXBORDER);
  r.left = r.right = r.top = r.bottom = side;
  if ((style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
  return r;
}

LRESULT send(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) { return SendMessageA(hwnd, msg, wparam, lparam); }

// Other processes read the style (IsWindowEnabled) as soon as they hear of
// the change, maybe by a pipe rather than through the server: so the call
// returns only once the server holds the new value. In CreateWindowExA this
// also puts the marker out before anyone can learn the new handle.
void publish_style(PlatformWindow *w) {
  // Writes the style onto the X window and waits for the server, so a style read from another
  // process after this returns sees the new value.
  x11_style_set(w->xid, w->style);
  x11_sync();
}

// The names a window manager groups and lists the program's windows by.
constexpr char program_instance_name[] = "zantor";
constexpr char program_class_name[] = "Zantor";

// An owned top-level (a dialog) is transient for its owner, so that the
// window manager keeps it above the owner and minimises them together.
void publish_owner(PlatformWindow *w) {
  // An owner that is missing or already freed passes 0, which takes the transient hint away from
  // the window.
  PlatformWindow *owner = platform_window_get(w->owner);
  x11_window_set_owner(w->xid, owner ? owner->xid : 0);
}

// Where the X window of w goes, in its X parent's coordinates.
// A top-level framed window without a sizing frame keeps its size: the
// window manager is told so, and offers no maximise.
void fix_size_if_framed(PlatformWindow *w) {
  // Only a top-level window with a full caption counts as framed. Without WS_THICKFRAME its client
  // area is fixed at the current client origin and size, and the minimise box flag is passed on.
  bool framed = !(w->style & WS_CHILD) && (w->style & WS_CAPTION) == WS_CAPTION;
  if (framed && !(w->style & WS_THICKFRAME))
    x11_window_fix_size(w->xid, w->rect.left + w->inset.left, w->rect.top + w->inset.top, platform_client_width(w),
                        platform_client_height(w), (w->style & WS_MINIMIZEBOX) != 0);
}

// The X window is the client area only. It sits at the rect origin plus the insets and has the
// client size, while rect itself includes the frame.
void place_x_window(PlatformWindow *w) {
  int cx = platform_client_width(w), cy = platform_client_height(w);
  fix_size_if_framed(w);
  x11_window_move_resize(w->xid, w->rect.left + w->inset.left, w->rect.top + w->inset.top, cx, cy);
}

bool ancestors_visible(const PlatformWindow *w) {
  // Walks up through parents. Any hidden window on the way gives false, and reaching a top-level
  // gives true. A parent handle with no record ends the loop with false.
  while (w) {
    if (!(w->style & WS_VISIBLE)) return false;
    if (!w->parent) return true;
    w = platform_window_get(w->parent);
  }
  return false;
}

// Raises w, then the windows it owns above it (owned windows stay above
// their owner), then the topmost band.
void raise_tree(PlatformWindow *w, int depth) {
  // The windows owned by w are raised after it, in creation order, each with its own owned
  // windows, so they end above w and a later-created sibling ends above an earlier one. Beyond
  // depth 16 only the window itself is raised, which bounds the recursion if owners form a cycle.
  x11_window_raise(w->xid);
  if (depth > 16) return;
  for (HWND h : creation_order) {
    PlatformWindow *o = platform_window_get(h);
    if (o && o->owner == w->hwnd && (o->style & WS_VISIBLE)) raise_tree(o, depth + 1);
  }
}

// Keeps topmost windows (and the windows they own) above the others after
// any raise.
void restack_topmost() {
  // Raises each visible top-level WS_EX_TOPMOST window, with its owned windows, in creation order.
  for (HWND h : creation_order) {
    PlatformWindow *w = platform_window_get(h);
    if (w && !w->parent && (w->ex_style & WS_EX_TOPMOST) && (w->style & WS_VISIBLE)) raise_tree(w, 0);
  }
}

void raise_window(PlatformWindow *w) {
  // A topmost window skips the restack, so it ends above the other topmost windows. Any other
  // window is followed by the whole topmost band.
  raise_tree(w, 0);
  if (!(w->ex_style & WS_EX_TOPMOST)) restack_topmost();
}

void activation_forget(HWND hwnd) {
  activation_order.erase(std::remove(activation_order.begin(), activation_order.end(), hwnd), activation_order.end());
}

// The window to activate when hwnd stops being active: its owner when
// visible, else the most recently active visible enabled top-level.
HWND next_active(HWND leaving) {
  // The owner is tried first. After that the list is scanned newest first, skipping the leaving
  // window and any window that is destroying, hidden or disabled. Returns nullptr when nothing
  // qualifies, which leaves no window active.
  PlatformWindow *w = platform_window_get(leaving);
  if (w && w->owner) {
    PlatformWindow *o = platform_window_get(w->owner);
    if (o && !o->destroying && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return o->hwnd;
  }
  for (auto it = activation_order.rbegin(); it != activation_order.rend(); ++it) {
    PlatformWindow *c = platform_window_get(*it);
    if (c && *it != leaving && !c->destroying && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED)) return *it;
  }
  return nullptr;
}

HWND activate(HWND hwnd, WPARAM how) {
  // active_hwnd and the activation list are updated before the old window hears WA_INACTIVE, so
  // its procedure already sees the new state. The return value is always the previously active
  // handle, also when nothing changed.
  HWND old = active_hwnd;
  if (hwnd == old) return old;
  active_hwnd = hwnd;
  if (hwnd) {
    activation_forget(hwnd);
    activation_order.push_back(hwnd);
  }
  if (platform_window_get(old)) send(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
  if (active_hwnd != hwnd) return old;  // a procedure changed activation meanwhile
  PlatformWindow *w = platform_window_get(hwnd);
  // Activation went to nullptr, or the new window was destroyed during WM_ACTIVATE. A focus handle
  // that no longer resolves is cleared without messages, and a live focus elsewhere is dropped
  // through SetFocus(nullptr), which sends WM_KILLFOCUS.
  if (!w) {
    if (focus_hwnd && !platform_window_get(focus_hwnd)) focus_hwnd = nullptr;
    if (focus_hwnd) SetFocus(nullptr);
    return old;
  }
  // Only a visible window is raised and given the X input focus. A hidden one becomes active
  // without either.
  if (w->style & WS_VISIBLE) {
    raise_window(w);
    x11_window_focus(w->xid);
  }
  send(hwnd, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
  // Keys go to the active window: move the focus into it unless its
  // procedure already did.
  if (active_hwnd == hwnd && platform_window_get(hwnd) && !platform_window_is_within(focus_hwnd, hwnd)) SetFocus(hwnd);
  return old;
}

void set_visible(PlatformWindow *w, bool visible) {
  // Changes the WS_VISIBLE bit and publishes it. It neither maps nor unmaps the X window;
  // ShowWindow does that after calling this.
  if (visible)
    w->style |= WS_VISIBLE;
  else
    w->style &= ~WS_VISIBLE;
  publish_style(w);
}

void send_destroy(HWND hwnd) {
  // WM_DESTROY goes to the parent before its children. The child list is copied, and each child is
  // looked up again, because a procedure may destroy windows during the send.
  send(hwnd, WM_DESTROY, 0, 0);
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids)
    if (platform_window_get(c)) send_destroy(c);
}

void send_ncdestroy(HWND hwnd) {
  // WM_NCDESTROY goes to the children first and to the parent last, the reverse of the WM_DESTROY
  // order.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) send_ncdestroy(c);
  send(hwnd, WM_NCDESTROY, 0, 0);
}

// Frees the records of hwnd and its children (the X windows go with the
// top X window of the tree).
void free_tree(HWND hwnd) {
  // Children are freed first, so each one can still remove itself from its parent's child list.
  // After windows.erase the record, and so w, no longer exists.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) free_tree(c);
  platform_window_destroyed(hwnd);
  platform_queue_forget_window(hwnd);
  if (focus_hwnd == hwnd) focus_hwnd = nullptr;
  if (active_hwnd == hwnd) active_hwnd = nullptr;
  if (capture_hwnd == hwnd) {
    capture_hwnd = nullptr;
    x11_pointer_ungrab();
  }
  activation_forget(hwnd);
  // Lowering the count is what lets UnregisterClassA succeed once a class's last window is gone.
  if (w->cls) w->cls->window_count--;
  if (PlatformWindow *p = platform_window_get(w->parent))
    p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd), p->children.end());
  creation_order.erase(std::remove(creation_order.begin(), creation_order.end(), hwnd), creation_order.end());
  windows.erase(w->xid);
}

LONG_PTR *extra_slot(std::vector<unsigned char> &bytes, int index) {
  // index is a byte offset, valid only when a whole LONG_PTR fits. Example: with 16 bytes and an
  // 8-byte LONG_PTR, index 8 is valid (8 + 8 = 16) and index 9 is not.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > bytes.size()) return nullptr;
  return reinterpret_cast<LONG_PTR *>(bytes.data() + index);
}

}  // namespace

// ---------------------------------------------------------------------------
// Layer-internal
// ---------------------------------------------------------------------------

PlatformWindow *platform_window_get(HWND hwnd) {
  // Finds only this process's windows. A handle of another process gives nullptr, just as a freed
  // or null handle does.
  if (!hwnd) return nullptr;
  auto it = windows.find(platform_xid(hwnd));
  return it == windows.end() ? nullptr : it->second.get();
}

// Returns a copy, so a caller can iterate over it while windows are being destroyed, as
// DestroyWindow does.
std::vector<HWND> platform_window_list(void) { return creation_order; }

int platform_client_width(const PlatformWindow *w) {
  // The rect width minus both side insets, clamped at 0. Example: a rect from 0 to 100 with insets
  // of 4 on each side gives 92, and a rect 6 wide gives 0.
  return std::max(0L, static_cast<long>(w->rect.right - w->rect.left - w->inset.left - w->inset.right));
}

int platform_client_height(const PlatformWindow *w) {
  return std::max(0L, static_cast<long>(w->rect.bottom - w->rect.top - w->inset.top - w->inset.bottom));
}

POINT platform_window_client_origin(const PlatformWindow *w) {
  // A child's rect is in its parent's client coordinates, so each ancestor's client origin is
  // added on the way up. The result is the client area's top-left corner in screen coordinates.
  POINT p{w->rect.left + w->inset.left, w->rect.top + w->inset.top};
  for (const PlatformWindow *a = platform_window_get(w->parent); a; a = platform_window_get(a->parent)) {
    p.x += a->rect.left + a->inset.left;
    p.y += a->rect.top + a->inset.top;
  }
  return p;
}

bool platform_window_is_within(HWND hwnd, HWND ancestor) {
  // True when hwnd is ancestor itself or a descendant through parents. Owners are not followed,
  // and a null argument on either side gives false.
  if (!hwnd || !ancestor) return false;
  for (PlatformWindow *w = platform_window_get(hwnd); w; w = platform_window_get(w->parent))
    if (w->hwnd == ancestor) return true;
  return false;
}

HWND platform_window_top_level(HWND hwnd) {
  // Follows parents to the root. A top-level window returns itself, and an unknown handle returns
  // nullptr.
  PlatformWindow *w = platform_window_get(hwnd);
  while (w && w->parent) w = platform_window_get(w->parent);
  return w ? w->hwnd : nullptr;
}

namespace {

// The marker of hwnd when it is another process's window of ours whose
// owner process still runs.
bool foreign_marker(HWND hwnd, X11Marker *marker) {
  uint32_t xid = platform_xid(hwnd);
  // Rejects id 0, any handle wider than 32 bits, and a missing X connection. Callers check this
  // process's own windows before calling, since this does not tell them apart.
  if (!xid || reinterpret_cast<uintptr_t>(hwnd) > 0xffffffffu || !x11_open()) return false;
  // The owner process gone means the window is gone, whatever the server
  // still holds for a moment.
  if (!x11_marker_get(xid, marker) || (kill(static_cast<pid_t>(marker->pid), 0) != 0 && errno == ESRCH)) {
    // Seen gone: a window that gets this id later is a new one.
    seen_stamps.erase(xid);
    return false;
  }
  return true;
}

// A foreign handle the layer hands out names the window it found now.
HWND foreign_window_found(uint32_t xid) {
  // Records the stamp seen at the moment the handle is handed out, so that later alive checks
  // compare against this exact window.
  HWND hwnd = platform_hwnd(xid);
  X11Marker marker;
  if (!foreign_marker(hwnd, &marker)) return nullptr;
  seen_stamps[xid] = marker.stamp;
  return hwnd;
}

}  // namespace

bool platform_foreign_window_alive(HWND hwnd) {
  // A handle checked for the first time has its current stamp recorded and counts as alive.
  uint32_t xid = platform_xid(hwnd);
  X11Marker marker;
  if (!foreign_marker(hwnd, &marker)) return false;
  auto seen = seen_stamps.find(xid);
  // Another stamp: the id names another window now, and the handle is the
  // old window's, gone, unless the old one's destruction has reached this
  // process already (the marker read came after it), which frees the id.
  if (seen != seen_stamps.end() && seen->second != marker.stamp && !x11_destroy_queued(xid)) return false;
  seen_stamps[xid] = marker.stamp;
  return true;
}

// Forgets the stamp, so that a later window reusing this id is taken as a new window on first
// sight.
void platform_foreign_window_gone(uint32_t xid) { seen_stamps.erase(xid); }

void platform_window_configured(HWND hwnd, int x, int y, int w, int h, bool root_coords) {
  // Applies a geometry change reported from X to a top-level window, ignoring children and windows
  // being destroyed. x and y are the client origin and are used only when root_coords is set;
  // otherwise the position stays. Example: x 100, y 50, client 200x150 and insets {4, 24, 4, 4}
  // give the rect {96, 26, 304, 204}.
  PlatformWindow *win = platform_window_get(hwnd);
  if (!win || win->parent || win->destroying) return;
  int old_w = platform_client_width(win), old_h = platform_client_height(win);
  LONG fx = root_coords ? x - win->inset.left : win->rect.left;
  LONG fy = root_coords ? y - win->inset.top : win->rect.top;
  bool moved = fx != win->rect.left || fy != win->rect.top;
  bool sized = w != old_w || h != old_h;
  if (!moved && !sized) return;
  win->rect = RECT{fx, fy, fx + win->inset.left + w + win->inset.right, fy + win->inset.top + h + win->inset.bottom};
  // The drawing surface is resized before any message, so a procedure painting during WM_SIZE sees
  // the new size.
  if (sized) platform_window_surface_resized(hwnd, w, h);
  if (moved) send(hwnd, WM_MOVE, 0, MAKELPARAM(fx + win->inset.left, fy + win->inset.top));
  // WM_MOVE may destroy the window, so it is checked again before the redraw and WM_SIZE.
  if (sized && platform_window_get(hwnd)) {
    if (win->cls && (win->cls->wc.style & (CS_HREDRAW | CS_VREDRAW))) InvalidateRect(hwnd, nullptr, TRUE);
    send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w, h));
  }
}

void platform_window_close_request(HWND hwnd) {
  // Posted rather than sent, so WM_CLOSE runs later from the message loop and not inside the event
  // handling that reported the close.
  if (platform_window_get(hwnd)) PostMessageA(hwnd, WM_CLOSE, 0, 0);
}

HWND platform_focus(void) { return focus_hwnd; }
HWND platform_active(void) { return active_hwnd; }
HWND platform_capture(void) { return capture_hwnd; }

void platform_click_activate(HWND top_level) {
  // Applies only to an enabled top-level window. A click on the window that is already active only
  // raises it.
  PlatformWindow *w = platform_window_get(top_level);
  if (!w || w->parent || (w->style & WS_DISABLED)) return;
  if (active_hwnd != top_level)
    activate(top_level, WA_CLICKACTIVE);
  else
    raise_window(w);
}

void platform_x_focus_changed(HWND top_level, bool in) {
  PlatformWindow *w = platform_window_get(top_level);
  if (!w || w->parent || w->destroying) return;
  // The notices come late: act only on what holds now. The layer's own
  // focus changes between its windows leave activation as it is.
  uint32_t now = x11_focus_window();
  if (in) {
    if (active_hwnd != top_level && now == w->xid && !(w->style & WS_DISABLED) && (w->style & WS_VISIBLE))
      activate(top_level, WA_ACTIVE);
  } else if (active_hwnd == top_level && !platform_window_get(platform_hwnd(now))) {
    activate(nullptr, WA_INACTIVE);
  }
}

// ---------------------------------------------------------------------------
// Classes
// ---------------------------------------------------------------------------

ATOM RegisterClassA(const WNDCLASSA *wc) {
  // Rejects a null class, a name given as an atom, an empty name and negative extra sizes. A name
  // that already exists under any letter case fails with the class-exists error.
  if (!wc || !wc->lpszClassName || is_atom_name(wc->lpszClassName) || !*wc->lpszClassName || wc->cbClsExtra < 0 ||
      wc->cbWndExtra < 0) {
    SetLastError(error_invalid_parameter);
    return 0;
  }
  if (find_class(wc->lpszClassName)) {
    SetLastError(error_class_already_exists);
    return 0;
  }
  auto c = std::make_unique<PlatformClass>();
  c->name = wc->lpszClassName;
  c->atom = next_atom++;
  c->wc = *wc;
  // The stored copy keeps no caller pointers: the name lives in c->name and the menu name is
  // dropped. Class extra bytes start zero-filled.
  c->wc.lpszClassName = nullptr;
  c->wc.lpszMenuName = nullptr;
  c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
  ATOM atom = c->atom;
  classes.push_back(std::move(c));
  return atom;
}

BOOL UnregisterClassA(LPCSTR class_name, HINSTANCE) {
  // Refuses while any window of the class exists, because each of those windows holds a pointer to
  // it. The instance argument is ignored.
  PlatformClass *c = find_class(class_name);
  if (!c) {
    SetLastError(error_class_does_not_exist);
    return FALSE;
  }
  if (c->window_count > 0) {
    SetLastError(error_class_has_windows);
    return FALSE;
  }
  classes.erase(std::find_if(classes.begin(), classes.end(), [c](auto &p) { return p.get() == c; }));
  return TRUE;
}

// The returned lpszClassName points into the registered class's string and is valid only while
// that class stays registered. lpszMenuName comes back null because registration dropped it.
BOOL GetClassInfoA(HINSTANCE, LPCSTR class_name, WNDCLASSA *wc) {
  PlatformClass *c = find_class(class_name);
  if (!c || !wc) {
    SetLastError(error_class_does_not_exist);
    return FALSE;
  }
  *wc = c->wc;
  wc->lpszClassName = c->name.c_str();
  return TRUE;
}

UINT_PTR GetClassLongPtrA(HWND hwnd, int index) {
  // Named indices read the class's stored WNDCLASSA. Any other index is a byte offset into the
  // class extra bytes.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !w->cls) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  switch (index) {
    case GCLP_HICON:
      return reinterpret_cast<UINT_PTR>(w->cls->wc.hIcon);
    case GCLP_HCURSOR:
      return reinterpret_cast<UINT_PTR>(w->cls->wc.hCursor);
    case GCLP_HBRBACKGROUND:
      return reinterpret_cast<UINT_PTR>(w->cls->wc.hbrBackground);
    case GCLP_WNDPROC:
      return reinterpret_cast<UINT_PTR>(w->cls->wc.lpfnWndProc);
    case GCL_STYLE:
      return w->cls->wc.style;
    default:
      if (LONG_PTR *slot = extra_slot(w->cls->extra, index)) return static_cast<UINT_PTR>(*slot);
      SetLastError(error_invalid_index);
      return 0;
  }
}

UINT_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  // The old value is read through GetClassLongPtrA before the write. A change to lpfnWndProc
  // affects only windows created afterwards, because CreateWindowExA copies the procedure into
  // each window. For a bad index, the earlier read has already set the error.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !w->cls) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  WNDCLASSA &wc = w->cls->wc;
  UINT_PTR old = GetClassLongPtrA(hwnd, index);
  switch (index) {
    case GCLP_HICON:
      wc.hIcon = reinterpret_cast<HICON>(value);
      break;
    case GCLP_HCURSOR:
      wc.hCursor = reinterpret_cast<HCURSOR>(value);
      break;
    case GCLP_HBRBACKGROUND:
      wc.hbrBackground = reinterpret_cast<HBRUSH>(value);
      break;
    case GCLP_WNDPROC:
      wc.lpfnWndProc = reinterpret_cast<WNDPROC>(value);
      break;
    case GCL_STYLE:
      wc.style = static_cast<UINT>(value);
      break;
    default:
      if (LONG_PTR *slot = extra_slot(w->cls->extra, index)) {
        *slot = value;
        break;
      }
      SetLastError(error_invalid_index);
      return 0;
  }
  return old;
}

// ---------------------------------------------------------------------------
// Creation and destruction
// ---------------------------------------------------------------------------

HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Validates the arguments, builds the record and its X window, publishes the marker and style,
  // registers the record, and only then sends the creation messages. Defaults: CW_USEDEFAULT in x
  // puts a top-level window at 40,40 and a child at 0,0, and y is replaced too. CW_USEDEFAULT in
  // width gives 640x480. Negative sizes clamp to 0.
  if (!x11_open()) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  PlatformClass *cls = find_class(class_name);
  if (!cls) {
    SetLastError(error_class_does_not_exist);
    return nullptr;
  }
  PlatformWindow *parent_w = platform_window_get(parent);
  if ((style & WS_CHILD) && !parent_w) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  if (!(style & WS_CHILD) && parent && !parent_w) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  if (x == CW_USEDEFAULT) x = y = (style & WS_CHILD) ? 0 : 40;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);

  auto rec = std::make_unique<PlatformWindow>();
  PlatformWindow *w = rec.get();
  w->cls = cls;
  w->proc = cls->wc.lpfnWndProc;
  // WS_VISIBLE is held back here and applied through ShowWindow at the end, which sends
  // WM_SHOWWINDOW and maps the X window.
  w->style = style & ~WS_VISIBLE;
  w->ex_style = ex_style;
  w->instance = instance;
  w->extra.assign(static_cast<size_t>(cls->wc.cbWndExtra), 0);
  // For a child, the menu argument carries the control id. For a top-level window, the parent
  // argument becomes the owner instead.
  if (style & WS_CHILD) {
    w->parent = parent;
    w->id = static_cast<LONG_PTR>(reinterpret_cast<uintptr_t>(menu));
  } else {
    // The owner of a top-level window is always a top-level window.
    w->owner = platform_window_top_level(parent);
  }
  w->rect = RECT{x, y, x + width, y + height};
  w->inset = frame_insets(style);
  w->stamp = random_stamp();
  bool top = !(style & WS_CHILD);
  bool unmanaged = top && (style & WS_POPUP) && (style & WS_CAPTION) != WS_CAPTION;
  int cx = platform_client_width(w), cy = platform_client_height(w);
  // A child's X window is created inside the parent's X window, which is the parent's client area,
  // matching the client-relative child rect.
  w->xid = x11_window_create(top ? 0 : parent_w->xid, x + w->inset.left, y + w->inset.top, cx, cy, false, unmanaged);
  // Nothing has been registered yet, so dropping rec on return frees the record completely.
  if (!w->xid) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  fix_size_if_framed(w);
  HWND hwnd = platform_hwnd(w->xid);
  w->hwnd = hwnd;
  // The marker records this process id, the stamp and the top-level flag, which foreign_marker and
  // FindWindowA read from other processes.
  x11_marker_set(w->xid, X11Marker{static_cast<uint32_t>(getpid()), w->stamp, top}, cls->name.c_str());
  if (top) {
    x11_window_set_identity(w->xid, program_instance_name, program_class_name, static_cast<uint32_t>(getpid()));
    if (w->owner) publish_owner(w);
  }
  publish_style(w);
  cls->window_count++;
  // The record must be in windows before any message is sent, because procedures look it up by
  // handle.
  windows[w->xid] = std::move(rec);
  creation_order.push_back(hwnd);
  if (parent_w && !top) parent_w->children.push_back(hwnd);
  platform_window_surface_resized(hwnd, cx, cy);

  CREATESTRUCTA cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cy = height;
  cs.cx = width;
  cs.y = y;
  cs.x = x;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = window_name;
  cs.lpszClass = class_name;
  cs.dwExStyle = ex_style;
  LPARAM lp = reinterpret_cast<LPARAM>(&cs);
  // A failed WM_NCCREATE, a WM_CREATE result of -1, or the window vanishing during either one
  // destroys the window and returns nullptr. If the window is already gone, DestroyWindow only
  // sets the error.
  if (!send(hwnd, WM_NCCREATE, 0, lp) || !platform_window_get(hwnd) || send(hwnd, WM_CREATE, 0, lp) == -1 ||
      !platform_window_get(hwnd)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  w = platform_window_get(hwnd);
  // WM_SIZE carries the client size and WM_MOVE the client origin, in parent-client or screen
  // coordinates. Each one is sent only while the window still exists.
  send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cx, cy));
  if ((w = platform_window_get(hwnd))) {
    POINT o{w->rect.left + w->inset.left, w->rect.top + w->inset.top};
    send(hwnd, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
  }
  if (!platform_window_get(hwnd)) return nullptr;
  if (style & WS_VISIBLE) ShowWindow(hwnd, SW_SHOW);
  return platform_window_get(hwnd) ? hwnd : nullptr;
}

BOOL DestroyWindow(HWND hwnd) {
  // A repeated call during the same destruction returns TRUE at once. The X id is saved because
  // free_tree frees the record. Order: hide and hand on activation, destroy owned windows, release
  // capture, move focus, send WM_DESTROY then WM_NCDESTROY, free the records, and finally remove
  // the X window.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  if (w->destroying) return TRUE;
  w->destroying = true;
  uint32_t xid = w->xid;
  // Hiding first hands activation on to another window (a hidden window
  // can still be the active one: then it is handed on here).
  if (w->style & WS_VISIBLE) ShowWindow(hwnd, SW_HIDE);
  if (active_hwnd == hwnd) activate(next_active(hwnd), WA_ACTIVE);
  // Owned windows go first.
  for (HWND h : platform_window_list()) {
    PlatformWindow *o = platform_window_get(h);
    if (o && o->owner == hwnd) DestroyWindow(h);
  }
  if (capture_hwnd && platform_window_is_within(capture_hwnd, hwnd)) ReleaseCapture();
  if (focus_hwnd && platform_window_is_within(focus_hwnd, hwnd)) {
    PlatformWindow *p = platform_window_get(w->parent);
    // Focus inside the dying tree moves to the window's parent. For a top-level window it is
    // dropped.
    SetFocus(p ? p->hwnd : nullptr);
  }
  send_destroy(hwnd);
  send_ncdestroy(hwnd);
  free_tree(hwnd);
  x11_window_destroy(xid);
  x11_sync();  // gone for other processes too when this returns
  return TRUE;
}

// ---------------------------------------------------------------------------
// Procedures and window words
// ---------------------------------------------------------------------------

LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A null procedure gives 0 without a call.
  return proc ? proc(hwnd, msg, wparam, lparam) : 0;
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  // Styles pass through LONG, so a style with the top bit set comes back negative on 64-bit.
  // GWLP_HWNDPARENT gives the parent of a child and the owner of a top-level window.
  switch (index) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_ID:
      return w->id;
    case GWL_STYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE:
      return static_cast<LONG_PTR>(static_cast<LONG>(w->ex_style));
    case GWLP_USERDATA:
      return w->userdata;
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default:
      if (LONG_PTR *slot = extra_slot(w->extra, index)) return *slot;
      SetLastError(error_invalid_index);
      return 0;
  }
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return 0;
  }
  // The old value is read first. SetLastError(0) on success lets a caller tell a stored 0 apart
  // from a failure.
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWLP_WNDPROC:
      w->proc = reinterpret_cast<WNDPROC>(value);
      break;
    case GWLP_HINSTANCE:
      w->instance = reinterpret_cast<HINSTANCE>(value);
      break;
    case GWLP_ID:
      w->id = value;
      break;
    case GWL_STYLE:
      // Only the stored bits and their published copy change. Nothing is shown, hidden or redrawn
      // here, and WS_EX styles are not published at all.
      w->style = static_cast<DWORD>(value);
      publish_style(w);
      break;
    case GWL_EXSTYLE:
      w->ex_style = static_cast<DWORD>(value);
      break;
    case GWLP_USERDATA:
      w->userdata = value;
      break;
    case GWLP_HWNDPARENT:
      // Ignored for child windows. For a top-level window the new owner is the top-level window of
      // the given handle, and null clears it.
      if (!w->parent) {
        w->owner = platform_window_top_level(reinterpret_cast<HWND>(value));
        publish_owner(w);
      }
      break;
    default:
      if (LONG_PTR *slot = extra_slot(w->extra, index)) {
        *slot = value;
        break;
      }
      SetLastError(error_invalid_index);
      return 0;
  }
  SetLastError(0);
  return old;
}

HWND GetParent(HWND hwnd) {
  // A child returns its parent and a WS_POPUP window returns its owner. A top-level window without
  // WS_POPUP returns nullptr, even when it has an owner.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  if (w->parent) return w->parent;
  return (w->style & WS_POPUP) ? w->owner : nullptr;
}

// ---------------------------------------------------------------------------
// State
// ---------------------------------------------------------------------------

BOOL IsWindow(HWND hwnd) {
  // This process's windows are checked directly. Any other handle counts only if it is a marked
  // window of a running process and its stamp still matches.
  if (!hwnd) return FALSE;
  if (platform_window_get(hwnd)) return TRUE;
  return platform_foreign_window_alive(hwnd) ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
  if (PlatformWindow *w = platform_window_get(hwnd)) return (w->style & WS_DISABLED) ? FALSE : TRUE;
  uint32_t style = 0;
  // Another process's window is read from its published style, which publish_style keeps current
  // on the server.
  if (!platform_foreign_window_alive(hwnd) || !x11_style_get(platform_xid(hwnd), &style)) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  return (style & WS_DISABLED) ? FALSE : TRUE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  // Returns the previous disabled state, not success. A call that changes nothing returns early
  // and sends no WM_ENABLE. Disabling drops any focus or capture inside the window's tree before
  // WM_ENABLE is sent.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if ((enable ? FALSE : TRUE) == was_disabled) return was_disabled;
  if (enable)
    w->style &= ~WS_DISABLED;
  else
    w->style |= WS_DISABLED;
  publish_style(w);
  if (!enable) {
    if (platform_window_is_within(focus_hwnd, hwnd)) SetFocus(nullptr);
    if (platform_window_is_within(capture_hwnd, hwnd)) ReleaseCapture();
  }
  if (platform_window_get(hwnd)) send(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return was_disabled;
}

BOOL IsWindowVisible(HWND hwnd) {
  // Visible only when the window and every parent up to its top-level window carry WS_VISIBLE.
  PlatformWindow *w = platform_window_get(hwnd);
  return w && ancestors_visible(w) ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd) {
  PlatformWindow *w = platform_window_get(hwnd);
  return w && (w->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
  // Returns the previous visibility. A minimised window keeps WS_VISIBLE while its X window is
  // unmapped, with WS_MINIMIZE marking that state. Every command other than hide and minimise
  // clears that bit and maps the window again when it was hidden or minimised.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  BOOL was_visible = (w->style & WS_VISIBLE) ? TRUE : FALSE;
  bool top = !w->parent;
  switch (cmd) {
    case SW_HIDE: {
      if (!was_visible) return FALSE;
      // WM_SHOWWINDOW goes out before anything changes, and the window is looked up again
      // afterwards in case its procedure destroyed it.
      send(hwnd, WM_SHOWWINDOW, FALSE, 0);
      if (!(w = platform_window_get(hwnd))) return was_visible;
      set_visible(w, false);
      x11_window_unmap(w->xid);
      x11_flush();
      if (capture_hwnd && platform_window_is_within(capture_hwnd, hwnd)) ReleaseCapture();
      // A hidden active top-level window hands activation on. Otherwise focus inside the hidden
      // tree moves to the window's parent, and for a top-level window it is dropped.
      if (top && active_hwnd == hwnd)
        activate(next_active(hwnd), WA_ACTIVE);
      else if (platform_window_is_within(focus_hwnd, hwnd))
        SetFocus(w->parent);
      return was_visible;
    }
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      if (!was_visible) send(hwnd, WM_SHOWWINDOW, TRUE, 0);
      if (!(w = platform_window_get(hwnd))) return was_visible;
      w->style |= WS_MINIMIZE;
      set_visible(w, true);
      x11_window_unmap(w->xid);
      if (top && active_hwnd == hwnd) activate(next_active(hwnd), WA_ACTIVE);
      return was_visible;
    default: {
      bool restore = (w->style & WS_MINIMIZE) != 0;
      if (!was_visible) send(hwnd, WM_SHOWWINDOW, TRUE, 0);
      if (!(w = platform_window_get(hwnd))) return was_visible;
      w->style &= ~WS_MINIMIZE;
      if (!was_visible || restore) {
        set_visible(w, true);
        x11_window_map(w->xid);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      // Only top-level windows are activated or raised. SW_SHOWNA and SW_SHOWNOACTIVATE raise
      // without activating.
      bool no_activate = cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE;
      if (top) {
        if (no_activate)
          raise_window(w);
        else
          activate(hwnd, WA_ACTIVE);
      }
      x11_flush();
      return was_visible;
    }
  }
}

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  if (!platform_window_get(hwnd)) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  // A null text is sent as an empty string. Going through WM_SETTEXT lets a procedure intercept or
  // refuse it.
  return send(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
}

int GetWindowTextA(HWND hwnd, LPSTR text, int max_count) {
  // text[0] is cleared first, so the buffer holds an empty string on every failure path. For
  // another process's window, at most max_count - 1 bytes are copied. Example: max_count 5 and the
  // title "Editor" give "Edit" with a result of 4.
  if (!text || max_count <= 0) return 0;
  text[0] = 0;
  if (platform_window_get(hwnd))
    return static_cast<int>(send(hwnd, WM_GETTEXT, static_cast<WPARAM>(max_count), reinterpret_cast<LPARAM>(text)));
  // Another process's window: its title as published on the X window.
  std::string title;
  if (!platform_foreign_window_alive(hwnd) || !x11_window_get_title(platform_xid(hwnd), &title)) return 0;
  size_t n = std::min(title.size(), static_cast<size_t>(max_count - 1));
  memcpy(text, title.data(), n);
  text[n] = 0;
  return static_cast<int>(n);
}

int GetWindowTextLengthA(HWND hwnd) {
  // Counts bytes, not characters.
  if (platform_window_get(hwnd)) return static_cast<int>(send(hwnd, WM_GETTEXTLENGTH, 0, 0));
  std::string title;
  if (!platform_foreign_window_alive(hwnd) || !x11_window_get_title(platform_xid(hwnd), &title)) return 0;
  return static_cast<int>(title.size());
}

// The part of DefWindowProcA that keeps the text.
LRESULT platform_default_text(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  // For a top-level window, WM_SETTEXT also sets the X title and waits for the server. wparam of
  // WM_GETTEXT is the buffer size including the terminator.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETTEXT: {
      const char *text = reinterpret_cast<const char *>(lparam);
      w->text = text ? text : "";
      if (!w->parent) {
        x11_window_set_title(w->xid, w->text.c_str());
        x11_sync();  // other processes read it (GetWindowTextA)
      }
      return TRUE;
    }
    case WM_GETTEXT: {
      char *out = reinterpret_cast<char *>(lparam);
      if (!out || wparam == 0) return 0;
      size_t n = std::min(w->text.size(), static_cast<size_t>(wparam - 1));
      // Never cut a UTF-8 sequence in half.
      while (n > 0 && n < w->text.size() && (static_cast<unsigned char>(w->text[n]) & 0xC0) == 0x80) n--;
      memcpy(out, w->text.data(), n);
      out[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->text.size());
    default:
      return 0;
  }
}

HWND FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  // A null class or null title matches anything. Classes match case-insensitively and titles
  // exactly. This process's top-level windows are searched first, in creation order, then other
  // processes' marked top-level windows, where the first match whose owner process still runs
  // wins.
  if (!x11_open()) return nullptr;
  auto matches = [&](const std::string &cls, const std::string &title) {
    if (class_name && !is_atom_name(class_name) && strcasecmp(cls.c_str(), class_name) != 0) return false;
    if (window_name && title != window_name) return false;
    return true;
  };
  // An atom resolves to this process's class name, and the lambda sees the new string because it
  // captures class_name by reference. An unknown atom finds nothing.
  if (class_name && is_atom_name(class_name)) {
    PlatformClass *c = find_class(class_name);
    if (!c) return nullptr;
    class_name = c->name.c_str();
  }
  for (HWND h : creation_order) {
    PlatformWindow *w = platform_window_get(h);
    if (w && !w->parent && !w->destroying && matches(w->cls->name, w->text)) return h;
  }
  for (uint32_t xid : x11_find_marked_top_levels()) {
    // Skips ids that are this process's windows, which the first loop has already judged.
    if (windows.count(xid)) continue;
    std::string cls, title;
    x11_class_get(xid, &cls);
    x11_window_get_title(xid, &title);
    if (!matches(cls, title)) continue;
    if (HWND found = foreign_window_found(xid)) return found;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !rect) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  *rect = RECT{0, 0, platform_client_width(w), platform_client_height(w)};
  return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !rect) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  // Returns the whole frame rect in screen coordinates: the client origin moved back by the
  // insets, keeping the frame's size.
  POINT o = platform_window_client_origin(w);
  LONG left = o.x - w->inset.left, top = o.y - w->inset.top;
  *rect = RECT{left, top, left + w->rect.right - w->rect.left, top + w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !point) return FALSE;
  POINT o = platform_window_client_origin(w);
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w || !point) return FALSE;
  POINT o = platform_window_client_origin(w);
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

// x, y, cx and cy describe the frame rect, in parent-client or screen coordinates. A move keeps
// the size. Example: {10, 10, 110, 60} moved to 50,20 with SWP_NOSIZE becomes {50, 20, 150, 70}.
// Whether the window was sized is judged by its client size.
BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int cx, int cy, UINT flags) {
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) {
    SetLastError(error_invalid_window_handle);
    return FALSE;
  }
  int old_cw = platform_client_width(w), old_ch = platform_client_height(w);
  RECT old = w->rect;
  if (!(flags & SWP_NOMOVE)) {
    w->rect.right += x - w->rect.left;
    w->rect.bottom += y - w->rect.top;
    w->rect.left = x;
    w->rect.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    w->rect.right = w->rect.left + std::max(cx, 0);
    w->rect.bottom = w->rect.top + std::max(cy, 0);
  }
  bool moved = old.left != w->rect.left || old.top != w->rect.top;
  int cw = platform_client_width(w), ch = platform_client_height(w);
  bool sized = cw != old_cw || ch != old_ch;
  if (moved || sized) place_x_window(w);
  if (sized) platform_window_surface_resized(hwnd, cw, ch);
  if (!(flags & SWP_NOZORDER)) {
    // Only top-level windows gain WS_EX_TOPMOST. An insert_after handle that is not one of this
    // process's windows leaves the stacking unchanged.
    if (insert_after == HWND_TOPMOST) {
      if (!w->parent) w->ex_style |= WS_EX_TOPMOST;
      raise_window(w);
    } else if (insert_after == HWND_NOTOPMOST) {
      w->ex_style &= ~WS_EX_TOPMOST;
      raise_window(w);
    } else if (insert_after == HWND_TOP) {
      raise_window(w);
    } else if (insert_after == HWND_BOTTOM) {
      x11_window_lower(w->xid);
    } else if (PlatformWindow *after = platform_window_get(insert_after)) {
      x11_window_stack_below(w->xid, after->xid);
    }
  }
  x11_flush();
  if (flags & SWP_SHOWWINDOW) ShowWindow(hwnd, (flags & SWP_NOACTIVATE) ? SW_SHOWNA : SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(hwnd, SW_HIDE);
  // Without SWP_NOACTIVATE or any show or hide flag, a visible top-level window is activated.
  if (!(flags & (SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_HIDEWINDOW)) && (w = platform_window_get(hwnd)) && !w->parent &&
      (w->style & WS_VISIBLE))
    activate(hwnd, WA_ACTIVE);
  // The window is looked up again, since ShowWindow or activate may have destroyed it. Redraw,
  // WM_MOVE and WM_SIZE come last, and WM_SIZE is sent only if WM_MOVE left the window alive.
  if (!(w = platform_window_get(hwnd))) return TRUE;
  if (sized && !(flags & SWP_NOREDRAW) && w->cls && (w->cls->wc.style & (CS_HREDRAW | CS_VREDRAW)))
    InvalidateRect(hwnd, nullptr, TRUE);
  if (moved) send(hwnd, WM_MOVE, 0, MAKELPARAM(w->rect.left + w->inset.left, w->rect.top + w->inset.top));
  if (sized && platform_window_get(hwnd)) send(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cw, ch));
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  // Never changes stacking or activation. The repaint flag invalidates the whole client area.
  if (!SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE)) return FALSE;
  if (repaint) InvalidateRect(hwnd, nullptr, TRUE);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Activation, focus, capture, pointer
// ---------------------------------------------------------------------------

HWND GetActiveWindow(void) { return active_hwnd; }

HWND SetActiveWindow(HWND hwnd) {
  // A child handle resolves to its top-level window, and null deactivates. A disabled window
  // returns nullptr without changing activation. Otherwise the result is the previously active
  // handle.
  HWND top = platform_window_top_level(hwnd);
  if (hwnd && !top) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  PlatformWindow *w = platform_window_get(top);
  if (w && (w->style & WS_DISABLED)) return nullptr;
  return activate(top, WA_ACTIVE);
}

HWND GetFocus(void) { return focus_hwnd; }

HWND SetFocus(HWND hwnd) {
  // Focusing a window in an inactive top-level activates that top-level first. Because activate
  // can itself move focus, the target is checked again, and old becomes whatever focus holds
  // afterwards. A null handle drops focus without touching activation.
  if (hwnd && !platform_window_get(hwnd)) {
    SetLastError(error_invalid_window_handle);
    return nullptr;
  }
  HWND old = focus_hwnd;
  if (hwnd == old) return old;
  if (hwnd) {
    HWND top = platform_window_top_level(hwnd);
    if (top != active_hwnd) {
      activate(top, WA_ACTIVE);
      if (focus_hwnd == hwnd || !platform_window_get(hwnd)) return old;
      old = focus_hwnd;
    }
  }
  focus_hwnd = hwnd;
  if (platform_window_get(old)) send(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // WM_SETFOCUS is skipped when the WM_KILLFOCUS handler moved focus elsewhere or destroyed the
  // target.
  if (focus_hwnd == hwnd && platform_window_get(hwnd)) send(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetCapture(void) { return capture_hwnd; }

HWND SetCapture(HWND hwnd) {
  // An unknown handle returns nullptr and changes nothing. Capturing the window that already holds
  // capture sends no WM_CAPTURECHANGED.
  PlatformWindow *w = platform_window_get(hwnd);
  if (!w) return nullptr;
  HWND old = capture_hwnd;
  capture_hwnd = hwnd;
  x11_pointer_grab(w->xid);
  x11_flush();
  if (old && old != hwnd && platform_window_get(old)) send(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture(void) {
  // Returns TRUE even when nothing held capture. The old holder is told after the grab is
  // released.
  HWND old = capture_hwnd;
  if (!old) return TRUE;
  capture_hwnd = nullptr;
  x11_pointer_ungrab();
  if (platform_window_get(old)) send(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  int x, y;
  // Position in X root-window coordinates. Fails without a point buffer or an X connection.
  if (!point || !x11_open() || !x11_pointer_position(&x, &y)) return FALSE;
  point->x = x;
  point->y = y;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  if (!x11_open()) return FALSE;
  x11_pointer_warp(x, y);
  return TRUE;
}

HWND WindowFromPoint(POINT point) {
  // The ids under the point are examined from last to first. This process's windows count only
  // when they and all their parents are visible; hidden ones are skipped and the search goes on.
  // Other processes' windows count only when marked and their owner process runs, and their stamp
  // is recorded.
  if (!x11_open()) return nullptr;
  std::vector<uint32_t> chain = x11_windows_at(point.x, point.y);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    HWND h = platform_hwnd(*it);
    if (PlatformWindow *w = platform_window_get(h)) {
      if (ancestors_visible(w)) return h;
      continue;
    }
    if (HWND found = foreign_window_found(*it)) return found;
  }
  return nullptr;
}
