// Colour words, the named colours and the effect colours.
#include "toolkit/drawing/colour.h"

Colour colour_rgb(int r, int g, int b) {
  // Each channel is cut to its low 8 bits and alpha is 0: colour_rgb(300, 0, 0) gives red 44.
  return (Colour(r & 255) << 8) | (Colour(g & 255) << 16) | (Colour(b & 255) << 24);
}

Colour colour_argb(int a, int r, int g, int b) { return Colour(a & 255) | colour_rgb(r, g, b); }

int colour_equal(Colour a, Colour b) { return a == b ? 1 : 0; }

Colour colour_face() { return colour_rgb(224, 224, 224); }

Colour colour_with_rgb(Colour c, int r, int g, int b) {
  // The alpha byte of c is kept, and r, g and b are not masked, so callers must pass 0 to 255.
  return (c & 0xFF) | (Colour(r) << 8) | (Colour(g) << 16) | (Colour(b) << 24);
}

static Colour grey_of(Colour c, int v) { return colour_with_rgb(c, v, v, v); }

Colour colour_darken(Colour c) {
  // Each channel becomes three quarters, rounded up, so a channel of 1 stays 1 and 200 becomes
  // 150.
  return colour_with_rgb(c, (3 * colour_red(c) + 3) / 4, (3 * colour_green(c) + 3) / 4, (3 * colour_blue(c) + 3) / 4);
}

Colour colour_lighten(Colour c) {
  auto up = [](int v) { return v * 4 / 3 > 255 ? 255 : v * 4 / 3; };
  // A zero colour is passed, so the result's alpha is 0. Each channel grows by a third and stops
  // at 255, so 200 gives 255.
  return colour_with_rgb(0, up(colour_red(c)), up(colour_green(c)), up(colour_blue(c)));
}

Colour colour_mono(Colour c) {
  int hi = colour_red(c);
  if (colour_green(c) > hi) hi = colour_green(c);
  if (colour_blue(c) > hi) hi = colour_blue(c);
  // White when the brightest channel is at least 208, else black: (210, 0, 0) becomes white.
  return grey_of(c, hi >= 208 ? 255 : 0);
}

Colour colour_grey(Colour c) {
  int r = colour_red(c), g = colour_green(c), b = colour_blue(c);
  int lo = r < g ? r : g, hi = r > g ? r : g;
  if (b < lo) lo = b;
  if (b > hi) hi = b;
  // The channels are mapped to one of five greys. For (100, 150, 250) the lowest is 100 and the
  // highest 250, so the result is 192.
  if (lo > 224) return grey_of(c, 255);
  if (hi <= 15) return grey_of(c, 0);
  if (hi <= 95) return grey_of(c, 96);
  if (hi > 207) return grey_of(c, 192);
  return grey_of(c, 128);
}
