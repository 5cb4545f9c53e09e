// The drawing engine's own X connection: cursors, window icons and the
// CLIPBOARD selection. It is a second connection to the same display, so
// that selection traffic is served from its own descriptor (registered with
// the layer's waits) and never mixes with the window core's event stream.
// No Xlib type appears here.
#pragma once

#include <cstdint>
#include <string>

// Opens the connection on first use; false when there is no display.
bool present_open(void);
// The connection's descriptor for poll(), or -1.
int present_fd(void);
// Serves every selection event that has arrived (requests for our text,
// loss of ownership). Call when the descriptor is readable.
void present_serve(void);

// Standard cursor shapes.
enum class PresentCursor {
  arrow,
  ibeam,
  wait,
  cross,
  up_arrow,
  size_nwse,
  size_nesw,
  size_we,
  size_ns,
  size_all,
  no,
  hand,
  help
};
uint32_t present_cursor_standard(PresentCursor shape);
// A cursor from Win32 planes: rows of `stride` bytes, most significant bit
// leftmost. AND 1 and XOR 0 show the screen; AND 0 shows XOR's colour
// (1 white, 0 black); AND 1 with XOR 1 (screen inversion) shows black.
uint32_t present_cursor_create(int width, int height, int hot_x, int hot_y, int stride, const uint8_t *and_plane,
                               const uint8_t *xor_plane);
// An invisible cursor (SetCursor(NULL)).
uint32_t present_cursor_blank(void);
void present_cursor_free(uint32_t cursor);
// Shows the cursor while the pointer is over the window (0: inherit).
void present_cursor_define(uint32_t window, uint32_t cursor);

// Sets the window's _NET_WM_ICON from 0xAARRGGBB pixels (nullptr clears it).
void present_icon_set(uint32_t window, int width, int height, const uint32_t *argb);

// The CLIPBOARD selection, as UTF-8 text with line feeds.
bool present_clipboard_take(const std::string &utf8);
// True while this process owns the selection.
bool present_clipboard_owned(void);
// Text of another owner; false when there is none, it offers no text or
// does not answer within timeout_ms.
bool present_clipboard_fetch(std::string *utf8, int timeout_ms);
// True when some client owns the selection and offers a text target.
bool present_clipboard_has_text(int timeout_ms);
