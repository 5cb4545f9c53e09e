// The window's two built-in pictures, painted pixel by pixel at first use:
// a 64 x 64 icon (a film frame with a play mark on a round blue badge) and
// the 235 x 70 header picture (a film strip running into an arrow, on a
// soft blue band). Both are 32-bit images kept for the life of the process.
#include <cmath>

#include "converter/converter.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace {

constexpr Colour clear_pixel = 0xFFFFFFFFu;  // fully transparent white

Colour rgb(int r, int g, int b) { return colour_argb(0, r, g, b); }

// Linear mix of two colours, t from 0 (a) to 1 (b).
Colour mix(int ar, int ag, int ab, int br, int bg, int bb, double t) {
  if (t < 0) t = 0;
  if (t > 1) t = 1;
  return rgb(static_cast<int>(ar + (br - ar) * t + 0.5), static_cast<int>(ag + (bg - ag) * t + 0.5),
             static_cast<int>(ab + (bb - ab) * t + 0.5));
}

// True when (x, y) lies inside the triangle a, b, c (any winding).
bool in_triangle(double x, double y, double ax, double ay, double bx, double by, double cx, double cy) {
  double d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by);
  double d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy);
  double d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay);
  bool neg = d1 < 0 || d2 < 0 || d3 < 0;
  bool pos = d1 > 0 || d2 > 0 || d3 > 0;
  return !(neg && pos);
}

// True inside a rectangle with rounded corners of radius r.
bool in_round_rect(double x, double y, double left, double top, double right, double bottom, double r) {
  if (x < left || x > right || y < top || y > bottom) return false;
  double cx = x < left + r ? left + r : (x > right - r ? right - r : x);
  double cy = y < top + r ? top + r : (y > bottom - r ? bottom - r : y);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

Image *make_icon() {
  Image *image = image_new(64, 64, 32);
  if (!image) return nullptr;
  for (int y = 0; y < 64; y++) {
    for (int x = 0; x < 64; x++) {
      double px = x + 0.5, py = y + 0.5;
      double d = std::hypot(px - 32, py - 32);
      Colour c = clear_pixel;
      if (d <= 31) {
        // Badge: darker rim, lighter towards the top-left.
        c = d > 28.5 ? rgb(24, 64, 150) : mix(90, 150, 240, 30, 80, 190, (px + py) / 128.0);
        // Film frame: a dark rounded rectangle with sprocket holes.
        if (in_round_rect(px, py, 13, 18, 51, 46, 3)) {
          c = rgb(32, 32, 40);
          bool hole_row = (py > 20 && py < 23) || (py > 41 && py < 44);
          if (hole_row && (static_cast<int>(px) - 15) % 6 < 3 && px > 15 && px < 49) c = rgb(230, 230, 235);
          if (py >= 25 && py <= 39 && px >= 16 && px <= 48) c = mix(250, 250, 255, 200, 215, 240, py / 64.0);
          if (in_triangle(px, py, 27, 27, 27, 37, 37, 32)) c = rgb(220, 40, 40);
        }
      }
      image->rows32[y][x] = c;
    }
  }
  return image;
}

Image *make_header() {
  const int w = 235, h = 70;
  Image *image = image_new(w, h, 32);
  if (!image) return nullptr;
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      double px = x + 0.5, py = y + 0.5;
      // Background: white fading into a pale blue band to the right.
      Colour c = mix(255, 255, 255, 205, 220, 250, px / w);
      // Film strip from the left edge to the arrow.
      if (py >= 16 && py <= 54 && px >= 8 && px <= 150) {
        c = rgb(36, 38, 48);
        bool hole_row = (py > 19 && py < 24) || (py > 46 && py < 51);
        if (hole_row && (static_cast<int>(px) - 10) % 9 < 5) c = rgb(245, 245, 250);
        // Frames of the strip, each a small sky-and-hill picture.
        int frame = (static_cast<int>(px) - 12) / 34;
        double fx = px - 12 - frame * 34;
        if (py >= 27 && py <= 43 && fx >= 0 && fx <= 28 && px <= 146) {
          c = mix(140, 190, 250, 200, 225, 255, (py - 27) / 16.0);
          if (py > 37 - 4 * std::sin(fx / 28.0 * 3.14159)) c = rgb(70, 150, 80);
        }
      }
      // Arrow into the output disc.
      if ((py >= 29 && py <= 41 && px > 150 && px <= 172) || in_triangle(px, py, 172, 20, 172, 50, 192, 35))
        c = rgb(220, 50, 40);
      // Disc at the right.
      double d = std::hypot(px - 212, py - 35);
      if (d <= 20) {
        c = mix(235, 235, 245, 150, 170, 210, (px - 192 + py - 15) / 80.0);
        if (d <= 6) c = rgb(255, 255, 255);
        if (d <= 3) c = rgb(205, 220, 250);
        if (d > 18.8) c = rgb(110, 120, 150);
      }
      image->rows32[y][x] = c;
    }
  }
  return image;
}

}  // namespace

Image *converter_icon_picture() {
  static Image *icon = make_icon();
  return icon;
}

Image *converter_header_picture() {
  static Image *header = make_header();
  return header;
}
