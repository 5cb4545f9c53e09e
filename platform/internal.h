// Declarations shared inside the platform layer (platform/*.cpp). Nothing
// outside platform/ includes this file.
//
// A window handle is the id of the X window behind it. The X window covers
// the client area only: for a top-level window the frame insets (caption,
// border) are virtual, from the GetSystemMetrics values; a child window has
// no insets (its X window is its whole window rectangle, and a control with
// WS_BORDER draws its own frame inside it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32.h"

// A window handle and the X window id it stands for (platform/window.cpp;
// not inline: the library carries no weak platform_ symbols).
uint32_t platform_xid(HWND hwnd);
HWND platform_hwnd(uint32_t xid);

// ---------------------------------------------------------------------------
// Hooks for the drawing engine. The window core calls them; the drawing
// engine (platform/gdi.cpp) defines them.
// ---------------------------------------------------------------------------

// BeginPaint: a DC on the window's surface, clipped to update (the window's
// update area in client coordinates). nullptr while there is no drawing.
HDC platform_paint_dc_begin(HWND hwnd, const RECT *update);
// EndPaint: release that DC and push the painted area to the screen.
void platform_paint_dc_end(HWND hwnd, HDC hdc);
// The client area of hwnd now measures w x h (also called once right after
// the X window is created, before WM_NCCREATE). The surface follows it.
void platform_window_surface_resized(HWND hwnd, int w, int h);
// hwnd is being destroyed (after WM_NCDESTROY): free its surface and DCs.
void platform_window_destroyed(HWND hwnd);
// Push every surface's changed area to the X server. Called before every
// blocking wait.
void platform_flush_surfaces(void);
// An Expose event for rect (client coordinates). Return TRUE when the
// surface repainted the area itself; FALSE makes the area invalid, so the
// window gets WM_PAINT.
BOOL platform_window_expose(HWND hwnd, const RECT *rect);
// DefWindowProcA's WM_ERASEBKGND: fill the DC's clip area with the class
// background brush. TRUE when it erased.
BOOL platform_erase_background(HWND hwnd, HDC hdc, HBRUSH brush);

// ---------------------------------------------------------------------------
// Waiting. Every blocking wait of the layer (GetMessageA, WaitMessage, a
// cross-process SendMessageA) polls the X connection, the next timer
// deadline and the descriptors registered here; a ready descriptor's
// callback runs inside the wait (for example to reap child processes).
// ---------------------------------------------------------------------------

typedef void (*PlatformFdReady)(int fd, void *data);
// Adds fd (watched for reading) or replaces its callback. false when full.
bool platform_wait_fd_add(int fd, PlatformFdReady ready, void *data);
void platform_wait_fd_remove(int fd);

// ---------------------------------------------------------------------------
// Window records (platform/window.cpp)
// ---------------------------------------------------------------------------

struct PlatformClass {
  std::string name;
  ATOM atom = 0;
  WNDCLASSA wc{};  // lpszClassName and lpszMenuName are not kept
  std::vector<unsigned char> extra;
  int window_count = 0;
};

struct PlatformWindow {
  HWND hwnd = nullptr;
  uint32_t xid = 0;
  PlatformClass *cls = nullptr;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD ex_style = 0;
  LONG_PTR id = 0;
  LONG_PTR userdata = 0;
  HINSTANCE instance = nullptr;
  std::vector<unsigned char> extra;
  // State that the window's class keeps for it (a built-in class finds it
  // through a window word), owned by the record as well, so that it goes
  // with the record however that goes: at WM_NCDESTROY, or with the table
  // of windows when the process ends with windows alive (a lost display
  // connection ends it from inside the X library).
  std::unique_ptr<void, void (*)(void *)> class_state{nullptr, nullptr};
  HWND parent = nullptr;  // child windows
  HWND owner = nullptr;   // top-level windows
  std::vector<HWND> children;
  RECT rect{};   // window rectangle: in the parent's client area, on the screen for top-levels
  RECT inset{};  // client area inside rect (left, top, right, bottom widths)
  std::string text;
  uint32_t stamp = 0;
  bool update = false;  // the update area below is valid
  RECT update_rect{};   // client coordinates
  bool erase = false;
  bool destroying = false;
};

// The live window behind hwnd in this process, or nullptr.
PlatformWindow *platform_window_get(HWND hwnd);
// Live windows in creation order (parents before their children).
std::vector<HWND> platform_window_list(void);
// The client area's top-left corner on the screen.
POINT platform_window_client_origin(const PlatformWindow *w);
int platform_client_width(const PlatformWindow *w);
int platform_client_height(const PlatformWindow *w);
// True when hwnd is ancestor or one of its descendants.
bool platform_window_is_within(HWND hwnd, HWND ancestor);
HWND platform_window_top_level(HWND hwnd);
// A window owned by another process that is one of ours and still alive
// (checks the marker, the owner process and the stamp first seen).
bool platform_foreign_window_alive(HWND hwnd);
// Another process's window was seen destroyed: a window that gets its X id
// later is a new, live one, not the old one under a reused id.
void platform_foreign_window_gone(uint32_t xid);
// Applies a ConfigureNotify of a top-level (moved or resized by a window
// manager): updates the rectangle and sends WM_MOVE/WM_SIZE.
void platform_window_configured(HWND hwnd, int x, int y, int w, int h, bool root_coords);
void platform_window_close_request(HWND hwnd);
// DefWindowProcA's WM_SETTEXT, WM_GETTEXT and WM_GETTEXTLENGTH.
LRESULT platform_default_text(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Registers the layer's built-in window classes ("LISTBOX",
// platform/listbox.cpp). The class table calls it once, before its first
// look-up, so CreateWindowExA finds them without RegisterClassA.
void platform_listbox_register(void);

// ---------------------------------------------------------------------------
// Queue (platform/message.cpp)
// ---------------------------------------------------------------------------

// Drops posted messages, pending input and timers of a window being destroyed.
void platform_queue_forget_window(HWND hwnd);
// Reads every X event that has arrived and serves incoming cross-process
// sends; other events are kept for the queue.
void platform_pump_x(void);

// ---------------------------------------------------------------------------
// Activation, focus and capture state (platform/window.cpp)
// ---------------------------------------------------------------------------

HWND platform_focus(void);
HWND platform_active(void);
HWND platform_capture(void);
// Activates a top-level because the user clicked into it.
void platform_click_activate(HWND top_level);
// The X input focus came to (in) or left a top-level of ours: another
// program or a window manager moved it, so activation follows.
void platform_x_focus_changed(HWND top_level, bool in);
