// Drawing benchmark: the cost of lines, copies, tiles and polygon fills
// must follow the pixels they touch, not the size of their coordinates or
// of the source image. Each case runs a few times and prints the median
// wall time next to a case that touches the same pixels from near by.
//
//   bench_draw [RUNS]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/gc_draw.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"

namespace {

double median_ms(int runs, const std::function<void()> &body) {
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    auto start = std::chrono::steady_clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void row(const char *what, double ms, double reference_ms) {
  std::printf("%-52s %10.3f ms   (near by: %8.3f ms, ratio %6.2f)\n", what, ms, reference_ms,
              reference_ms > 0 ? ms / reference_ms : 0.0);
}

// A serrated circle of n points (radius 350 and 353 in turn) around the
// middle of a 1024x768 target: its outline turns up and down at every
// tooth, so the fill takes the edge-table path, while the pixels it covers
// hardly depend on n.
std::vector<Point> serrated_circle(int n) {
  std::vector<Point> p;
  for (int i = 0; i < n; i++) {
    double a = 2 * M_PI * i / n, r = (i % 2) ? 353 : 350;
    p.push_back({int(std::lround(512 + r * std::cos(a))), int(std::lround(384 + r * std::sin(a)))});
  }
  return p;
}

}  // namespace

int main(int argc, char **argv) {
  int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  Image *canvas = image_new(1024, 768, 32);
  Graphics *img = gc_on_image(canvas);
  Bitmap *bitmap = bitmap_new_plain(nullptr, 1024, 768);
  Graphics *bmp = gc_on_bitmap(bitmap);
  if (!canvas || !img || !bitmap || !bmp) {
    std::fprintf(stderr, "bench_draw: cannot make the targets\n");
    return 1;
  }
  gc_set_colour(img, colour_rgb(0, 0, 0));
  gc_set_colour(bmp, colour_rgb(0, 0, 0));
  std::printf("median of %d runs\n", runs);

  // Lines: ends a billion pixels away against the same visible diagonal.
  const int G = 1000000000;
  double near_img = median_ms(runs, [&] { gc_draw_line(img, 0, 0, 767, 767); });
  row("line (-1e9,-1e9)-(1e9,1e9) on a 1024x768 image", median_ms(runs, [&] { gc_draw_line(img, -G, -G, G, G); }),
      near_img);
  row("line (-1e9,-3e8)-(1e9,3e8) on a 1024x768 image",
      median_ms(runs, [&] { gc_draw_line(img, -G, -G / 3, G, G / 3); }), near_img);
  double near_bmp = median_ms(runs, [&] { gc_draw_line(bmp, 0, 0, 767, 767); });
  row("line (-1e9,-1e9)-(1e9,1e9) on a 1024x768 bitmap", median_ms(runs, [&] { gc_draw_line(bmp, -G, -G, G, G); }),
      near_bmp);

  // Copies and tiles from a 1024x768 image against the same from a 16x16 one.
  Image *big = image_new(1024, 768, 32);
  Image *small = image_new(16, 16, 32);
  for (int y = 0; y < 768; y++)
    for (int x = 0; x < 1024; x++) big->rows32[y][x] = colour_rgb(x & 255, y & 255, (x ^ y) & 255);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++) small->rows32[y][x] = big->rows32[100 + y][200 + x];
  Graphics *big_gc = gc_on_image(big), *small_gc = gc_on_image(small);
  const int copies = 100;
  double near_copy = median_ms(runs, [&] {
    for (int i = 0; i < copies; i++) bmp->copy(bmp, 10, 10, small_gc, 0, 0, 16, 16);
  });
  row("100 copies of 16x16 from a 1024x768 image to bitmap",
      median_ms(runs,
                [&] {
                  for (int i = 0; i < copies; i++) bmp->copy(bmp, 10, 10, big_gc, 200, 100, 16, 16);
                }),
      near_copy);
  double near_tile = median_ms(runs, [&] { gc_tile(bmp, 0, 0, 320, 240, small_gc, 0, 0, 16, 16); });
  row("320x240 tile of 16x16 pieces of a 1024x768 image",
      median_ms(runs, [&] { gc_tile(bmp, 0, 0, 320, 240, big_gc, 200, 100, 16, 16); }), near_tile);
  row("tile of a 2^31-square area with 16x16 pieces",
      median_ms(runs, [&] { gc_tile(bmp, -(1 << 30), -(1 << 30), 0x7FFFFFFF, 0x7FFFFFFF, small_gc, 0, 0, 16, 16); }),
      median_ms(runs, [&] { gc_tile(bmp, 0, 0, 1024, 768, small_gc, 0, 0, 16, 16); }));

  // Polygons: a 100k-point serrated circle against a 1k-point one covering
  // the same pixels.
  std::vector<Point> many = serrated_circle(100000), few = serrated_circle(1000);
  double near_poly = median_ms(runs, [&] { gc_fill_polygon(img, few.data(), int(few.size())); });
  row("fill of a 100k-point polygon on an image",
      median_ms(runs, [&] { gc_fill_polygon(img, many.data(), int(many.size())); }), near_poly);

  gc_free(big_gc);
  gc_free(small_gc);
  image_free(big);
  image_free(small);
  gc_free(bmp);
  bitmap_free(bitmap);
  gc_free(img);
  image_free(canvas);
  return 0;
}
