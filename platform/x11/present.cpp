// The drawing engine's own X connection: cursors, window icons and the
// CLIPBOARD selection (ICCCM: TARGETS, UTF8_STRING, TEXT and STRING; texts
// too large for one request travel in pieces, the INCR way, both when this
// process serves them and when it fetches them). Errors go to the layer's X error handler, which the window core
// installs when it opens the display: a window that vanished makes a
// request fail, never the process.
#include "platform/x11/present.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/x11/x11.h"

namespace {

// The drawing engine's connection, apart from the window core's, so that
// waiting for a selection owner never reads the core's events.
Display *present_connection = nullptr;
bool tried = false;
Window own_window = 0;
Atom atom_clipboard, atom_utf8, atom_targets, atom_text, atom_incr, atom_property, atom_net_wm_icon;
std::string owned_text;
bool owning = false;

// Texts larger than this go out in pieces of this size.
constexpr size_t INCR_CHUNK = 64 * 1024;
// A piece-wise transfer whose requestor stays silent this long is dropped.
constexpr int64_t INCR_IDLE_MS = 30000;

// A text being sent in pieces: the next piece goes out when the requestor
// has deleted the property that held the previous one. The text is copied,
// so the transfer ends as begun even when the selection changes meanwhile.
struct Outgoing {
  Window requestor;
  Atom property;
  Atom type;
  std::string data;
  size_t sent;      // bytes written so far
  int64_t last_ms;  // time of the last step
};
std::vector<Outgoing> outgoing;

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Latin-1 for the STRING target: characters above U+00FF become '?'.
std::string utf8_to_latin1(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp = c;
    size_t len = 1;
    if (c >= 0xC2 && c <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      cp = uint32_t(c & 0x1F) << 6 | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      len = 2;
    } else if (c >= 0xE0) {
      cp = '?';
      len = c >= 0xF0 ? 4 : 3;
      if (i + len > s.size()) len = 1;
    }
    out.push_back(char(cp <= 0xFF ? cp : '?'));
    i += len;
  }
  return out;
}

std::string latin1_to_utf8(const std::string &s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

void notify(const XSelectionRequestEvent &req, Atom property) {
  XEvent ev{};
  ev.xselection.type = SelectionNotify;
  ev.xselection.display = present_connection;
  ev.xselection.requestor = req.requestor;
  ev.xselection.selection = req.selection;
  ev.xselection.target = req.target;
  ev.xselection.property = property;
  ev.xselection.time = req.time;
  XSendEvent(present_connection, req.requestor, False, 0, &ev);
}

void serve_request(const XSelectionRequestEvent &req) {
  // Obsolete clients name no property: the target doubles as one.
  Atom property = req.property == None ? req.target : req.property;
  if (!owning || req.selection != atom_clipboard || req.owner != own_window) {
    notify(req, None);
    return;
  }
  // An emptied clipboard is owned but offers no text.
  if (req.target == atom_targets) {
    Atom targets[4] = {atom_targets, atom_utf8, atom_text, XA_STRING};
    XChangeProperty(present_connection, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(targets), owned_text.empty() ? 1 : 4);
    notify(req, property);
    return;
  }
  std::string data;
  Atom type;
  if (owned_text.empty()) {
    notify(req, None);
    return;
  }
  if (req.target == atom_utf8 || req.target == atom_text) {
    data = owned_text;
    type = atom_utf8;
  } else if (req.target == XA_STRING) {
    data = utf8_to_latin1(owned_text);
    type = XA_STRING;
  } else {
    notify(req, None);
    return;
  }
  if (data.size() + 1024 > size_t(XMaxRequestSize(present_connection)) * 4) {
    // Too large for one request: announce the size with an INCR property
    // and send the text piece by piece as the requestor takes each one.
    for (auto it = outgoing.begin(); it != outgoing.end(); ++it)
      if (it->requestor == req.requestor && it->property == property) {
        outgoing.erase(it);
        break;
      }
    XSelectInput(present_connection, req.requestor, PropertyChangeMask);
    long size = long(data.size());
    XChangeProperty(present_connection, req.requestor, property, atom_incr, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(&size), 1);
    outgoing.push_back(Outgoing{req.requestor, property, type, std::move(data), 0, now_ms()});
    notify(req, property);
    return;
  }
  XChangeProperty(present_connection, req.requestor, property, type, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char *>(data.data()), int(data.size()));
  notify(req, property);
}

// The requestor deleted a property: the next piece of the transfer that
// writes there goes out, or the closing empty one; after that it is done.
void continue_outgoing(const XPropertyEvent &pe) {
  int64_t now = now_ms();
  for (size_t i = 0; i < outgoing.size();) {
    Outgoing &o = outgoing[i];
    bool finished = false;
    if (o.requestor == pe.window && o.property == pe.atom && pe.state == PropertyDelete) {
      size_t n = std::min(INCR_CHUNK, o.data.size() - o.sent);
      XChangeProperty(present_connection, o.requestor, o.property, o.type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(o.data.data() + o.sent), int(n));
      o.sent += n;
      o.last_ms = now;
      // The empty piece ends the transfer; it needs no answer.
      finished = n == 0;
    } else if (now - o.last_ms > INCR_IDLE_MS) {
      finished = true;
    }
    if (finished) {
      Window w = o.requestor;
      outgoing.erase(outgoing.begin() + long(i));
      bool still_used = false;
      for (const Outgoing &other : outgoing) still_used = still_used || other.requestor == w;
      if (!still_used) XSelectInput(present_connection, w, NoEventMask);
    } else {
      i++;
    }
  }
}

// An event on the drawing engine's connection: all of them concern the
// selection this process owns or serves.
void serve_selection_event(XEvent &ev) {
  if (ev.type == PropertyNotify && ev.xproperty.window != own_window) {
    continue_outgoing(ev.xproperty);
  } else if (ev.type == SelectionRequest) {
    serve_request(ev.xselectionrequest);
  } else if (ev.type == SelectionClear && ev.xselectionclear.selection == atom_clipboard) {
    owning = false;
    owned_text.clear();
  }
}

// Waits for the event that `wanted` accepts, serving every other one on
// the way; false when none comes within timeout_ms.
template <typename Wanted>
bool next_event(XEvent *out, int timeout_ms, Wanted wanted) {
  int64_t deadline = now_ms() + timeout_ms;
  for (;;) {
    while (XPending(present_connection)) {
      XNextEvent(present_connection, out);
      if (wanted(*out)) return true;
      serve_selection_event(*out);
    }
    int64_t left = deadline - now_ms();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(present_connection), POLLIN, 0};
    poll(&p, 1, int(left));
  }
}

// Our selection property, read whole and deleted; data is freed with XFree.
struct Property {
  Atom type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned char *data = nullptr;
};
bool take_property(Property *p) {
  unsigned long after = 0;
  return XGetWindowProperty(present_connection, own_window, atom_property, 0, 0x1FFFFFFF, True, AnyPropertyType,
                            &p->type, &p->format, &p->items, &after, &p->data) == Success;
}

// Takes a text that the owner sends in pieces: each new value of our
// property is one piece, read and deleted (which asks for the next); an
// empty piece ends it. false when the owner falls silent for timeout_ms.
bool receive_pieces(std::string *out, Atom *type_out, int timeout_ms) {
  out->clear();
  *type_out = None;
  auto new_piece = [](const XEvent &e) {
    return e.type == PropertyNotify && e.xproperty.window == own_window && e.xproperty.atom == atom_property &&
           e.xproperty.state == PropertyNewValue;
  };
  for (;;) {
    XEvent ev;
    Property p;
    if (!next_event(&ev, timeout_ms, new_piece) || !take_property(&p)) return false;
    XFlush(present_connection);
    bool ok = p.format == 8 || p.items == 0;
    if (ok && p.items > 0) out->append(reinterpret_cast<const char *>(p.data), p.items);
    if (p.data) XFree(p.data);
    if (!ok) return false;
    if (p.items == 0) return *type_out != None;
    *type_out = p.type;
  }
}

// Asks the owner for the selection as `target`; the property's type and
// bytes come back, also when the owner sends them in pieces. false when
// refused or not answered.
bool convert(Atom target, std::string *out, Atom *type_out, int timeout_ms) {
  XDeleteProperty(present_connection, own_window, atom_property);
  XConvertSelection(present_connection, atom_clipboard, target, atom_property, own_window, CurrentTime);
  XFlush(present_connection);
  XEvent ev;
  auto answer = [target](const XEvent &e) {
    return e.type == SelectionNotify && e.xselection.requestor == own_window &&
           e.xselection.selection == atom_clipboard && e.xselection.target == target;
  };
  Property p;
  if (!next_event(&ev, timeout_ms, answer) || ev.xselection.property == None || !take_property(&p)) return false;
  // Deleting the INCR property (done by the read) asked for the first piece.
  if (p.type == atom_incr) {
    if (p.data) XFree(p.data);
    return receive_pieces(out, type_out, timeout_ms);
  }
  bool ok = p.type != None;
  if (ok && p.format == 8) {
    out->assign(reinterpret_cast<const char *>(p.data), p.items);
  } else if (ok && p.format == 32) {
    // Lists of atoms arrive as longs; keep them as a byte string of longs.
    out->assign(reinterpret_cast<const char *>(p.data), p.items * sizeof(long));
  } else {
    ok = false;
  }
  if (p.data) XFree(p.data);
  *type_out = p.type;
  return ok;
}

}  // namespace

bool present_open(void) {
  if (present_connection) return true;
  if (tried) return false;
  tried = true;
  // The window core's connection first: it installs the error handler.
  if (!x11_open()) return false;
  present_connection = XOpenDisplay(nullptr);
  if (!present_connection) return false;
  Window root = DefaultRootWindow(present_connection);
  own_window = XCreateSimpleWindow(present_connection, root, -10, -10, 1, 1, 0, 0, 0);
  // Pieces of a large selection arrive as changes of our property.
  XSelectInput(present_connection, own_window, PropertyChangeMask);
  atom_clipboard = XInternAtom(present_connection, "CLIPBOARD", False);
  atom_utf8 = XInternAtom(present_connection, "UTF8_STRING", False);
  atom_targets = XInternAtom(present_connection, "TARGETS", False);
  atom_text = XInternAtom(present_connection, "TEXT", False);
  atom_incr = XInternAtom(present_connection, "INCR", False);
  atom_property = XInternAtom(present_connection, "ZANTOR_SELECTION", False);
  atom_net_wm_icon = XInternAtom(present_connection, "_NET_WM_ICON", False);
  XFlush(present_connection);
  return true;
}

int present_fd(void) { return present_connection ? ConnectionNumber(present_connection) : -1; }

void present_serve(void) {
  if (!present_connection) return;
  while (XPending(present_connection)) {
    XEvent ev;
    XNextEvent(present_connection, &ev);
    serve_selection_event(ev);
  }
  XFlush(present_connection);
}

// ---------------------------------------------------------------------------
// Cursors and icons
// ---------------------------------------------------------------------------

uint32_t present_cursor_standard(PresentCursor shape) {
  if (!present_open()) return 0;
  unsigned glyph = XC_left_ptr;
  switch (shape) {
    case PresentCursor::arrow:
      glyph = XC_left_ptr;
      break;
    case PresentCursor::ibeam:
      glyph = XC_xterm;
      break;
    case PresentCursor::wait:
      glyph = XC_watch;
      break;
    case PresentCursor::cross:
      glyph = XC_crosshair;
      break;
    case PresentCursor::up_arrow:
      glyph = XC_sb_up_arrow;
      break;
    case PresentCursor::size_nwse:
      glyph = XC_bottom_right_corner;
      break;
    case PresentCursor::size_nesw:
      glyph = XC_bottom_left_corner;
      break;
    case PresentCursor::size_we:
      glyph = XC_sb_h_double_arrow;
      break;
    case PresentCursor::size_ns:
      glyph = XC_sb_v_double_arrow;
      break;
    case PresentCursor::size_all:
      glyph = XC_fleur;
      break;
    case PresentCursor::no:
      glyph = XC_pirate;
      break;
    case PresentCursor::hand:
      glyph = XC_hand2;
      break;
    case PresentCursor::help:
      glyph = XC_question_arrow;
      break;
  }
  Cursor c = XCreateFontCursor(present_connection, glyph);
  XFlush(present_connection);
  return uint32_t(c);
}

uint32_t present_cursor_create(int width, int height, int hot_x, int hot_y, int stride, const uint8_t *and_plane,
                               const uint8_t *xor_plane) {
  if (!present_open() || width <= 0 || height <= 0 || width > 1024 || height > 1024 || !and_plane || !xor_plane)
    return 0;
  // X bitmaps keep the leftmost pixel in the lowest bit.
  int xs = (width + 7) / 8;
  std::vector<char> source(size_t(xs) * height, 0), mask(size_t(xs) * height, 0);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      size_t i = size_t(y) * stride + x / 8;
      bool a = (and_plane[i] >> (7 - x % 8)) & 1, b = (xor_plane[i] >> (7 - x % 8)) & 1;
      char bit = char(1 << (x % 8));
      if (!a || b) mask[size_t(y) * xs + x / 8] |= bit;
      if (!a && b) source[size_t(y) * xs + x / 8] |= bit;
    }
  Window root = DefaultRootWindow(present_connection);
  Pixmap ps = XCreateBitmapFromData(present_connection, root, source.data(), unsigned(width), unsigned(height));
  Pixmap pm = XCreateBitmapFromData(present_connection, root, mask.data(), unsigned(width), unsigned(height));
  XColor white{}, black{};
  white.red = white.green = white.blue = 0xFFFF;
  white.flags = black.flags = DoRed | DoGreen | DoBlue;
  hot_x = hot_x < 0 ? 0 : hot_x >= width ? width - 1 : hot_x;
  hot_y = hot_y < 0 ? 0 : hot_y >= height ? height - 1 : hot_y;
  Cursor c = XCreatePixmapCursor(present_connection, ps, pm, &white, &black, unsigned(hot_x), unsigned(hot_y));
  XFreePixmap(present_connection, ps);
  XFreePixmap(present_connection, pm);
  XFlush(present_connection);
  return uint32_t(c);
}

uint32_t present_cursor_blank(void) {
  static uint32_t blank = 0;
  if (!blank) {
    const uint8_t and_plane[2] = {0x80, 0}, xor_plane[2] = {0, 0};
    blank = present_cursor_create(1, 1, 0, 0, 2, and_plane, xor_plane);
  }
  return blank;
}

void present_cursor_free(uint32_t cursor) {
  if (!present_connection || !cursor) return;
  XFreeCursor(present_connection, cursor);
  XFlush(present_connection);
}

void present_cursor_define(uint32_t window, uint32_t cursor) {
  if (!present_connection || !window) return;
  if (cursor)
    XDefineCursor(present_connection, window, cursor);
  else
    XUndefineCursor(present_connection, window);
  XFlush(present_connection);
}

void present_icon_set(uint32_t window, int width, int height, const uint32_t *argb) {
  if (!present_connection || !window) return;
  if (!argb || width <= 0 || height <= 0) {
    XDeleteProperty(present_connection, window, atom_net_wm_icon);
  } else {
    // Format-32 properties travel as longs.
    std::vector<unsigned long> data;
    data.reserve(size_t(width) * height + 2);
    data.push_back(unsigned(width));
    data.push_back(unsigned(height));
    for (int i = 0; i < width * height; i++) data.push_back(argb[i]);
    XChangeProperty(present_connection, window, atom_net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char *>(data.data()), int(data.size()));
  }
  XFlush(present_connection);
}

// ---------------------------------------------------------------------------
// Clipboard
// ---------------------------------------------------------------------------

bool present_clipboard_take(const std::string &utf8) {
  if (!present_open()) return false;
  owned_text = utf8;
  XSetSelectionOwner(present_connection, atom_clipboard, own_window, CurrentTime);
  owning = XGetSelectionOwner(present_connection, atom_clipboard) == own_window;
  XFlush(present_connection);
  return owning;
}

bool present_clipboard_owned(void) {
  present_serve();  // a SelectionClear may be waiting
  return owning;
}

bool present_clipboard_fetch(std::string *utf8, int timeout_ms) {
  if (!present_open()) return false;
  if (present_clipboard_owned()) {
    *utf8 = owned_text;
    return !owned_text.empty();
  }
  if (XGetSelectionOwner(present_connection, atom_clipboard) == None) return false;
  std::string data;
  Atom type = None;
  if (convert(atom_utf8, &data, &type, timeout_ms) && type == atom_utf8) {
    *utf8 = data;
    return true;
  }
  if (convert(XA_STRING, &data, &type, timeout_ms) && type == XA_STRING) {
    *utf8 = latin1_to_utf8(data);
    return true;
  }
  return false;
}

bool present_clipboard_has_text(int timeout_ms) {
  if (!present_open()) return false;
  if (present_clipboard_owned()) return !owned_text.empty();
  if (XGetSelectionOwner(present_connection, atom_clipboard) == None) return false;
  std::string data;
  Atom type = None;
  if (!convert(atom_targets, &data, &type, timeout_ms)) return true;  // no target list: try the text itself
  size_t n = data.size() / sizeof(long);
  for (size_t i = 0; i < n; i++) {
    long a;
    std::memcpy(&a, data.data() + i * sizeof(long), sizeof a);
    if (Atom(a) == atom_utf8 || Atom(a) == XA_STRING || Atom(a) == atom_text) return true;
  }
  return false;
}
