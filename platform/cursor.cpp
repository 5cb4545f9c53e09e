// Cursors and icons: the system cursors, cursors made from AND/XOR planes,
// icons made from a colour bitmap and a mask, SetCursor, and the class
// cursors and icons of windows shown on their X windows.
#include <memory>
#include <unordered_map>

#include "platform/gdi_internal.h"
#include "platform/internal.h"
#include "platform/x11/present.h"

namespace {

// Each handle's data takes one of two forms: a standard X shape (is_standard) or AND/XOR planes.
// Only icons also keep argb pixels, and cursor_refresh_windows sends those as a window's icon. The
// X cursor is made lazily by xcursor_of and cached in xcursor.
struct CursorObject {
  bool shared = false;  // system cursors and icons: never destroyed
  uint32_t xcursor = 0;
  bool xcursor_made = false;
  PresentCursor standard = PresentCursor::arrow;
  bool is_standard = false;
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
  // Each row takes a whole number of 16-bit words. A 20-pixel width gives ((20 + 15) / 16) * 2 = 4
  // bytes per row.
  std::vector<uint8_t> and_plane, xor_plane;  // rows padded to 16 bits
  std::vector<uint32_t> argb;                 // icons: 0xAARRGGBB
};

// The table owns every cursor and icon, keyed by handle value; erasing an entry deletes the
// object.
std::unordered_map<uintptr_t, std::unique_ptr<CursorObject>> &cursors() {
  static std::unordered_map<uintptr_t, std::unique_ptr<CursorObject>> table;
  return table;
}
// Handles step by 8 from this base and are never reused.
uintptr_t next_cursor = 0x60000000;

// Takes ownership of c and hands out the next handle value.
HCURSOR cursor_add(CursorObject *c) {
  uintptr_t h = next_cursor;
  next_cursor += 8;
  cursors()[h].reset(c);
  return reinterpret_cast<HCURSOR>(h);
}

CursorObject *cursor_get(HCURSOR h) {
  auto it = cursors().find(reinterpret_cast<uintptr_t>(h));
  return it == cursors().end() ? nullptr : it->second.get();
}

// The handle last given to SetCursor; null means the blank cursor.
HCURSOR current = nullptr;
// What each window shows now: cursor and icon handles.
std::unordered_map<uintptr_t, HCURSOR> shown_cursor;
// A missing entry differs from a null one: cursor_refresh_windows only skips a window with no
// entry when its class has no icon.
std::unordered_map<uintptr_t, HICON> shown_icon;

// The X cursor of an object, made on first use.
uint32_t xcursor_of(CursorObject *c) {
  // The creation is tried only once a display is open; with none yet, xcursor_made stays false so
  // a later call tries again.
  if (!c->xcursor_made && gdi_x_ready()) {
    c->xcursor_made = true;
    if (c->is_standard) {
      c->xcursor = present_cursor_standard(c->standard);
    } else if (!c->and_plane.empty()) {
      int stride = ((c->width + 15) / 16) * 2;
      c->xcursor = present_cursor_create(c->width, c->height, c->hot_x, c->hot_y, stride, c->and_plane.data(),
                                         c->xor_plane.data());
    }
  }
  return c->xcursor;
}

// Planes from 0xAARRGGBB pixels: transparent shows the screen, light
// pixels white, the rest black.
void planes_from_argb(CursorObject *c) {
  // A 32-pixel width gives 4 bytes per row.
  int stride = ((c->width + 15) / 16) * 2;
  c->and_plane.assign(size_t(stride) * c->height, 0);
  c->xor_plane.assign(size_t(stride) * c->height, 0);
  for (int y = 0; y < c->height; y++)
    for (int x = 0; x < c->width; x++) {
      uint32_t p = c->argb[size_t(y) * c->width + x];
      // The leftmost pixel sits in the top bit. For example, x = 9 maps to bit 0x40 of byte 1.
      uint8_t bit = uint8_t(0x80 >> (x % 8));
      // Alpha under 128 sets the AND bit only, so the screen shows through. An opaque pixel nearer
      // white sets the XOR bit, and one nearer black leaves both bits clear.
      if ((p >> 24) < 128)
        c->and_plane[size_t(y) * stride + x / 8] |= bit;
      else if (rgb_to_mono(p & GDI_WHITE))
        c->xor_plane[size_t(y) * stride + x / 8] |= bit;
    }
}

// The application icon: a small window picture.
CursorObject *application_icon() {
  // The picture is a black border from (2,3) to (29,28), a blue band in rows 4 to 8 and a white
  // body. Pixels outside keep alpha 0 and so become transparent in the planes.
  auto *c = new CursorObject;
  c->shared = true;
  c->width = c->height = 32;
  c->hot_x = c->hot_y = 16;
  c->argb.assign(32 * 32, 0);
  for (int y = 3; y < 29; y++)
    for (int x = 2; x < 30; x++) {
      bool border = x == 2 || x == 29 || y == 3 || y == 28;
      c->argb[size_t(y) * 32 + x] = border ? 0xFF000000 : y < 9 ? 0xFF1F4FA0 : 0xFFFFFFFF;
    }
  planes_from_argb(c);
  return c;
}

}  // namespace

bool gdi_x_ready(void) {
  // Opening is tried once. On success, the display's descriptor joins the platform wait, so
  // present_serve runs whenever X data arrives.
  static int state = 0;  // 0 untried, 1 open, -1 no display
  if (state == 0) {
    state = present_open() ? 1 : -1;
    if (state == 1)
      platform_wait_fd_add(
          present_fd(), [](int, void *) { present_serve(); }, nullptr);
  }
  return state == 1;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Only system cursor IDs given as small integer values with a null instance are served.
  if (instance || id > 0xFFFF) return nullptr;  // the program has no cursor resources
  static const struct {
    uintptr_t id;
    PresentCursor shape;
  } table[] = {{32512, PresentCursor::arrow},     {32513, PresentCursor::ibeam},    {32514, PresentCursor::wait},
               {32515, PresentCursor::cross},     {32516, PresentCursor::up_arrow}, {32642, PresentCursor::size_nwse},
               {32643, PresentCursor::size_nesw}, {32644, PresentCursor::size_we},  {32645, PresentCursor::size_ns},
               {32646, PresentCursor::size_all},  {32648, PresentCursor::no},       {32649, PresentCursor::hand},
               {32650, PresentCursor::wait},      {32651, PresentCursor::help}};
  // Each ID gets one shared handle, made at its first load, so repeated loads return the same
  // handle. IDs 32514 and 32650 share a shape but get separate handles.
  static std::unordered_map<uintptr_t, HCURSOR> loaded;
  for (const auto &e : table) {
    if (e.id != id) continue;
    HCURSOR &h = loaded[id];
    if (!h) {
      auto *c = new CursorObject;
      c->shared = true;
      c->is_standard = true;
      c->standard = e.shape;
      h = cursor_add(c);
    }
    return h;
  }
  return nullptr;
}

HCURSOR CreateCursor(HINSTANCE, int hot_x, int hot_y, int width, int height, const void *and_plane,
                     const void *xor_plane) {
  // The planes are copied, so the caller's buffers are not kept. A 32 x 32 cursor copies 4 * 32 =
  // 128 bytes per plane.
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || !and_plane || !xor_plane) return nullptr;
  auto *c = new CursorObject;
  c->width = width;
  c->height = height;
  c->hot_x = hot_x;
  c->hot_y = hot_y;
  size_t bytes = size_t(((width + 15) / 16) * 2) * height;
  const auto *a = static_cast<const uint8_t *>(and_plane), *x = static_cast<const uint8_t *>(xor_plane);
  c->and_plane.assign(a, a + bytes);
  c->xor_plane.assign(x, x + bytes);
  return cursor_add(c);
}

BOOL DestroyCursor(HCURSOR cursor) {
  CursorObject *c = cursor_get(cursor);
  if (!c) return FALSE;
  // Shared cursors and icons report success and stay.
  if (c->shared) return TRUE;
  // Before the object goes, the current cursor and any window still showing it fall back.
  // SetCursor(nullptr) blanks the cursor, and a cleared shown_cursor entry lets
  // cursor_refresh_windows put the class cursor back.
  if (current == cursor) SetCursor(nullptr);
  for (auto &[w, h] : shown_cursor)
    if (h == cursor) h = nullptr;
  present_cursor_free(c->xcursor);
  cursors().erase(reinterpret_cast<uintptr_t>(cursor));
  return TRUE;
}

// An unknown non-null handle returns null and leaves the current cursor as it was.
HCURSOR SetCursor(HCURSOR cursor) {
  CursorObject *c = cursor ? cursor_get(cursor) : nullptr;
  if (cursor && !c) return nullptr;
  HCURSOR previous = current;
  current = cursor;
  // The new cursor is recorded even without windows or a display; it then reaches the X side only
  // on the next SetCursor.
  if (platform_window_list().empty() || !gdi_x_ready()) return previous;
  uint32_t x = c ? xcursor_of(c) : present_cursor_blank();
  for (HWND hwnd : platform_window_list()) {
    // The HWND value serves as the X window id. Recording it in shown_cursor keeps
    // cursor_refresh_windows from redefining the cursor unless the class cursor differs.
    present_cursor_define(uint32_t(reinterpret_cast<uintptr_t>(hwnd)), x);
    shown_cursor[reinterpret_cast<uintptr_t>(hwnd)] = cursor;
  }
  return previous;
}

HCURSOR GetCursor(void) { return current; }

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  uintptr_t id = reinterpret_cast<uintptr_t>(name);
  // Every system icon ID from 32512 to 32518 gets the same handle; any other ID, or a non-null
  // instance, gives null.
  if (instance || id < 32512 || id > 32518) return nullptr;
  static HICON icon = cursor_add(application_icon());  // one picture serves every system icon
  return icon;
}

HICON CreateIconIndirect(const ICONINFO *info) {
  if (!info) return nullptr;
  GdiBitmap *mask = gdi_bitmap(info->hbmMask), *colour = info->hbmColor ? gdi_bitmap(info->hbmColor) : nullptr;
  if (!mask || (info->hbmColor && !colour)) return nullptr;
  const GdiSurface &m = mask->surface;
  // Without a colour bitmap the mask holds the AND plane over the XOR plane.
  int w = colour ? colour->surface.width : m.width;
  // Without a colour bitmap, the mask holds the AND half above the XOR half. For example, a 32 x
  // 64 mask makes a 32 x 32 icon whose XOR pixels come from rows 32 to 63.
  int h = colour ? colour->surface.height : m.height / 2;
  if (w <= 0 || h <= 0 || w > 256 || h > 256 || m.width < w || m.height < h) return nullptr;
  auto *c = new CursorObject;
  c->width = w;
  c->height = h;
  // An icon takes its centre as the hot spot; a cursor takes the given one.
  c->hot_x = info->fIcon ? w / 2 : int(info->xHotspot);
  c->hot_y = info->fIcon ? h / 2 : int(info->yHotspot);
  c->argb.assign(size_t(w) * h, 0);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // A non-zero mask pixel is transparent and keeps argb 0. Every other pixel becomes fully
      // opaque with the colour's RGB.
      bool transparent = m.pixels[size_t(y) * m.width + x] != 0;
      uint32_t p = colour ? colour->surface.pixels[size_t(y) * w + x] : m.pixels[size_t(y + h) * m.width + x];
      if (!transparent) c->argb[size_t(y) * w + x] = 0xFF000000 | (p & GDI_WHITE);
    }
  planes_from_argb(c);
  return cursor_add(c);
}

BOOL DestroyIcon(HICON icon) {
  // Windows showing this icon get it resent or cleared on the next refresh; DestroyCursor does the
  // rest, including the check for shared objects.
  for (auto &[w, h] : shown_icon)
    if (h == icon) h = nullptr;
  return DestroyCursor(icon);
}

// Runs after surfaces are flushed. For each window with a class, it redefines the class cursor
// where the shown one differs. It also sends the class icon to top-level windows, once per change.
void cursor_refresh_windows(void) {
  // A copy of the window list is taken, so the loop does not depend on the platform's own list.
  const std::vector<HWND> windows = platform_window_list();
  if (windows.empty()) return;
  bool ready = false;
  for (HWND hwnd : windows) {
    PlatformWindow *w = platform_window_get(hwnd);
    if (!w || !w->cls) continue;
    uintptr_t key = reinterpret_cast<uintptr_t>(hwnd);
    uint32_t xid = uint32_t(key);
    // A class cursor comes back over its windows, as a mouse move would
    // bring it back on Windows; no class cursor keeps what SetCursor showed.
    HCURSOR want = w->cls->wc.hCursor;
    if (want && shown_cursor[key] != want) {
      if (CursorObject *c = cursor_get(want); c && (ready || (ready = gdi_x_ready()))) {
        present_cursor_define(xid, xcursor_of(c));
        shown_cursor[key] = want;
      }
    }
    if (w->parent) continue;
    HICON icon = w->cls->wc.hIcon;
    auto it = shown_icon.find(key);
    if (it != shown_icon.end() ? it->second == icon : !icon) continue;
    if (!(ready || (ready = gdi_x_ready()))) continue;
    CursorObject *c = icon ? cursor_get(icon) : nullptr;
    // Handles without argb pixels, such as cursors, clear the window's icon.
    if (c && !c->argb.empty())
      present_icon_set(xid, c->width, c->height, c->argb.data());
    else
      present_icon_set(xid, 0, 0, nullptr);
    shown_icon[key] = icon;
  }
}

// Drops the window's recorded cursor and icon; called when the window is destroyed.
void cursor_window_gone(HWND hwnd) {
  shown_cursor.erase(reinterpret_cast<uintptr_t>(hwnd));
  shown_icon.erase(reinterpret_cast<uintptr_t>(hwnd));
}
