// Small value types shared by every toolkit module: the colour word, the
// rectangle and the point. They are plain values, copied freely.
#pragma once

#include <cstdint>

// A colour word: byte 0 transparency (0 opaque, 255 fully transparent; bit 7
// set means "draw nothing" for window and bitmap targets), byte 1 red,
// byte 2 green, byte 3 blue.
typedef uint32_t Colour;

// Covers columns x .. x + w - 1 and rows y .. y + h - 1; a width or height of
// 0 or less covers nothing.
struct Rect {
  int x;
  int y;
  int w;
  int h;
};

struct Point {
  int x;
  int y;
};
