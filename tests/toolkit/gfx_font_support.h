// A bitmap font held in memory, served through the font-file hooks: every
// block has a sheet of 32 x 8 cells whose glyphs fill a box of the cell, and
// every printable code has the same width.
#pragma once

#include <cstring>
#include <string>

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/font.h"
#include "toolkit/images/image.h"

struct MemoryFont {
  static inline std::string name = "memfont";
  static inline int cell_w = 8, cell_h = 16, width = 8;
  static inline int loads = 0;
  static inline bool grey = true;         // black and white sheet (becomes an alpha mask)
  static inline bool full_cells = false;  // glyphs fill their whole cell
  static inline int only_block = -1;      // >= 0: the one block that exists

  static int has_description(App *, const char *n, int, int) { return name == n; }
  static Image *load_sheet(App *, const char *n, int, int base, int, int *provided) {
    if (name != n || (only_block >= 0 && base != only_block)) return nullptr;
    loads++;
    *provided = 0;
    Image *image = image_new(32 * cell_w, 8 * cell_h, 8);
    Colour palette[2] = {0x00000000u, grey ? 0xFFFFFF00u : 0xFFFFFFFFu};
    image_set_palette(image, 2, palette);
    for (int y = 0; y < image->height; y++)
      for (int x = 0; x < image->width; x++) {
        int cx = x % cell_w, cy = y % cell_h;
        bool ink = full_cells ? true : cx >= 1 && cx < cell_w - 1 && cy >= 3 && cy < cell_h - 3;
        image->rows8[y][x] = ink ? 0 : 1;
      }
    return image;
  }
  static int read_description(App *, Font *font, Sheet *sheet, const char *n, int, int) {
    if (name != n) return 0;
    sheet->widths = static_cast<int16_t *>(app_alloc(512));
    for (int k = 0; k < 256; k++) {
      int cp = sheet->base + k;
      sheet->widths[k] = int16_t(cp < 0x20 || (cp >= 0x7F && cp < 0xA0) ? -1 : width);
    }
    if (width > font->max_width) font->max_width = width;
    return 1;
  }
  static void install() {
    static const FontFileHooks hooks = {has_description, load_sheet, read_description};
    cell_w = 8;
    cell_h = 16;
    width = 8;
    loads = 0;
    grey = true;
    full_cells = false;
    only_block = -1;
    font_set_file_hooks(&hooks);
  }
  static void remove() { font_set_file_hooks(nullptr); }
};

// A zeroed App record (no windows): fonts and cursors keep their lists in it.
struct TestApp {
  App *app;
  TestApp() {
    app = static_cast<App *>(app_calloc(int(sizeof(App))));
    app->screen = Rect{0, 0, 1024, 768};
    app->screen_mm = Rect{0, 0, 271, 203};
  }
  ~TestApp() {
    while (app->font_count > 0) {
      Font *f = app->fonts[app->font_count - 1];
      f->refs = 1;
      font_release(f);
    }
    app_free(app->fonts);
    app_free(app->cursors);
    app_free(app);
  }
  operator App *() { return app; }
  App *operator->() { return app; }
};
