// Text on a device context, shared by the window and bitmap back ends:
// native fonts through the platform's text calls, glyph-sheet fonts as
// 1-bit copies from the sheets.
#pragma once

struct Graphics;

// Draws the text at (x, y) in context coordinates in the context's colour
// (nothing for a clear colour); mask_dc, when not NULL, is a memory DC
// holding a 1-bit mask in which every glyph pixel drawn becomes opaque.
// 0 when the context has no font and the App no default font.
int gc_device_text(Graphics *gc, int x, int y, const char *text, int length, void *mask_dc);
