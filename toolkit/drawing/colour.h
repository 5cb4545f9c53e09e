// Colour words (byte 0 transparency, 0 opaque to 255 fully transparent;
// byte 1 red, byte 2 green, byte 3 blue), the toolkit's named colours and
// the effect colours of image drawing.
#pragma once

#include "toolkit/core/types.h"

Colour colour_rgb(int r, int g, int b);
Colour colour_argb(int a, int r, int g, int b);
int colour_equal(Colour a, Colour b);
inline int colour_transparency(Colour c) { return int(c & 0xFF); }
inline int colour_red(Colour c) { return int((c >> 8) & 0xFF); }
inline int colour_green(Colour c) { return int((c >> 16) & 0xFF); }
inline int colour_blue(Colour c) { return int((c >> 24) & 0xFF); }
// Window and bitmap targets draw nothing in a colour with bit 7 of the
// transparency byte set.
inline bool colour_is_clear(Colour c) { return (c & 0x80) != 0; }

// The colour with red, green and blue replaced (each 0-255), its
// transparency kept.
Colour colour_with_rgb(Colour c, int r, int g, int b);

// The light grey face of buttons, menus, scroll bars and dialogs.
Colour colour_face();

// Colour effects; each keeps the transparency byte unless said otherwise.
Colour colour_darken(Colour c);   // (3v + 3) / 4 per channel
Colour colour_lighten(Colour c);  // 4v / 3 per channel, at most 255; opaque
Colour colour_mono(Colour c);     // white when the largest channel is 208 or more, else black
Colour colour_grey(Colour c);     // one of grey 0, 96, 128, 192, 255
