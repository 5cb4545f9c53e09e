// Cursors: standard kinds, cursors from images, window and override cursors.
#include "toolkit/drawing/cursor.h"

#include <cstring>

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/window.h"
#include "toolkit/images/image.h"

// Built-in pictures: '#' black, 'o' white, '.' transparent.
static const char *const art_none[] = {
    "................", "................", "................", "................",
    "................", "................", "................", "................",
    "................", "................", "................", "................",
    "................", "................", "................", "................",
};
static const char *const art_cross[] = {
    "......o#o.......", "......o#o.......", "......o#o.......", "......o#o.......",
    "......o#o.......", "......o#o.......", "ooooooo#oooooooo", "###############o",
    "ooooooo#oooooooo", "......o#o.......", "......o#o.......", "......o#o.......",
    "......o#o.......", "......o#o.......", "......o#o.......", "......ooo.......",
};
static const char *const art_text[] = {
    "....ooooooooo.....", "....o#######o.....", "....oooo#oooo.....", ".......o#o........", ".......o#o........",
    ".......o#o........", ".......o#o........", ".......o#o........", ".......o#o........", ".......o#o........",
    ".......o#o........", ".......o#o........", ".......o#o........", ".......o#o........", "....oooo#oooo.....",
    "....o#######o.....", "....ooooooooo.....", "..................",
};
static const char *const art_size_we[] = {
    "................", "................", "................", "...ooo...ooo....",
    "..oo#o...o#oo...", ".oo#oo...oo#oo..", "oo#ooooooooo#oo.", "o#############o.",
    "oo#ooooooooo#oo.", ".oo#oo...oo#oo..", "..oo#o...o#oo...", "...ooo...ooo....",
    "................", "................", "................", "................",
};
static const char *const art_size_ns[] = {
    "......ooo.......", ".....oo#oo......", "....oo###oo.....", "...oo#o#o#oo....",
    "...o#oo#oo#o....", "...oooo#oooo....", "......o#o.......", "......o#o.......",
    "......o#o.......", "...oooo#oooo....", "...o#oo#oo#o....", "...oo#o#o#oo....",
    "....oo###oo.....", ".....oo#oo......", "......ooo.......", "................",
};
static const char *const art_zoom[] = {
    "...ooooooo........", ".ooo#####ooo......", ".o###ooo###o......", "oo#ooooooo#oo.....", "o##ooooooo##o.....",
    "o#ooooooooo#o.....", "o#ooooooooo#o.....", "o#ooooooooo#o.....", "o##ooooooo##o.....", "oo#ooooooo#oo.....",
    ".o###ooo####oo....", ".ooo#####o###oo...", "...oooooooo###oo..", "..........oo###oo.", "...........oo###oo",
    "............oo###o", ".............oo#oo", "..............ooo.",
};
static const char *const art_zoom_in[] = {
    "...ooooooo........", ".ooo#####ooo......", ".o###ooo###o......", "oo#ooooooo#oo.....", "o##ooo#ooo##o.....",
    "o#oooo#oooo#o.....", "o#oo#####oo#o.....", "o#oooo#oooo#o.....", "o##ooo#ooo##o.....", "oo#ooooooo#oo.....",
    ".o###ooo####oo....", ".ooo#####o###oo...", "...oooooooo###oo..", "..........oo###oo.", "...........oo###oo",
    "............oo###o", ".............oo#oo", "..............ooo.",
};
static const char *const art_zoom_out[] = {
    "...ooooooo........", ".ooo#####ooo......", ".o###ooo###o......", "oo#ooooooo#oo.....", "o##ooooooo##o.....",
    "o#ooooooooo#o.....", "o#oo#####oo#o.....", "o#ooooooooo#o.....", "o##ooooooo##o.....", "oo#ooooooo#oo.....",
    ".o###ooo####oo....", ".ooo#####o###oo...", "...oooooooo###oo..", "..........oo###oo.", "...........oo###oo",
    "............oo###o", ".............oo#oo", "..............ooo.",
};
static const char *const art_pencil[] = {
    ".............ooo", ".............o#o", "............ooo#", "...........oo#oo",
    "..........oo#oo.", ".........oo#oo..", "........oo#oo...", ".......oo#oo....",
    "......oo#oo.....", ".....oo#oo......", "....oo#oo.......", "...oo#oo........",
    "..oo#oo.........", ".oo#oo..........", "oo#oo...........", "o#oo............",
};
static const char *const art_dropper[] = {
    "..................", "..................", "..........oooooo..", "..........o####o..", "........ooo####o..",
    "........o#o####o..", "........oo#####o..", "........oo##oooo..", ".......oo##o#o....", "......oo##oooo....",
    ".....oo##oo.......", "....oo##oo........", "...oo##oo.........", "..oo##oo..........", ".oo##oo...........",
    "oo##oo............", "o##oo.............", "oooo..............",
};
static const char *const art_lasso[] = {
    "..................", ".....ooooooooo....", "...ooo#######ooo..", "..oo##oooooo###oo.", ".oo#ooo....oooo#oo",
    ".o#oo.........oo#o", ".o#o...........o#o", ".o#oo.........oo#o", ".oo#oooo...oooo#oo", "..oo###ooooo###oo.",
    "...o#o#######ooo..", "..oo#ooooooooo....", "..o#oo............", "..o#o.............", ".oo#o.............",
    ".o#oo.............", ".o#o..............", ".ooo..............",
};
static const char *const art_hand[] = {
    "................", ".....ooooo......", "...ooo#o#ooo....", "...o#o#o#o#o....",
    "...o#o#o#o#o....", "...o#o#o#o#o....", ".ooo#o#o#o#o....", ".o#o#o#o#o#oo...",
    ".oo#########o...", "..o#########o...", "..oo########o...", "...o########o...",
    "...o########o...", "...o########o...", "...oo######oo...", "....oooooooo....",
};
static const char *const art_grab[] = {
    "................", "................", "................", "................",
    "....oooooooo....", "...oo######oo...", "...o########o...", "...o########o...",
    "...o########o...", "...o########o...", "...o########o...", "...o########o...",
    "...o########o...", "...o########o...", "...oo######oo...", "....oooooooo....",
};
static const char *const art_point[] = {
    ".....o#o........", ".....o#o........", ".....o#o........", ".....o#o........",
    ".....o#o........", ".....o#o........", ".....o#oooooo...", "..oooo######o...",
    "..o#oo######o...", "..oo#o######o...", "...oo#######o...", "....oo######o...",
    ".....o######o...", ".....o######o...", ".....oo####oo...", "......oooooo....",
};

// A picture, its side in pixels (the picture is square) and its hot spot within it.
struct Builtin {
  const char *const *art;
  // Every row string of art must hold at least size characters, because cursor_builtin_image reads
  // size characters from each of size rows.
  int size;
  Point hot;
};

// Indexed by the CURSOR_ kind constants; entries 1 and 2 (arrow and wait) have no art because
// cursor_get loads those from the system instead.
static const Builtin builtins[16] = {
    {art_none, 16, {7, 7}},    {nullptr, 0, {0, 0}},       {nullptr, 0, {0, 0}},       {art_text, 18, {8, 13}},
    {art_cross, 16, {7, 7}},   {art_hand, 16, {8, 8}},     {art_grab, 16, {8, 8}},     {art_point, 16, {6, 0}},
    {art_pencil, 16, {1, 15}}, {art_lasso, 18, {2, 16}},   {art_dropper, 18, {1, 16}}, {art_zoom, 18, {6, 6}},
    {art_zoom_in, 18, {6, 6}}, {art_zoom_out, 18, {6, 6}}, {art_size_we, 16, {7, 7}},  {art_size_ns, 16, {7, 7}},
};

Image *cursor_builtin_image(int kind, Point *hot) {
  // Out-of-range kinds and the system kinds return null without writing hot.
  if (kind < 0 || kind > 15 || !builtins[kind].art) return nullptr;
  // The built pictures are cached here for the process and shared by every App; callers must not
  // free the image returned.
  static Image *made[16];
  const Builtin &b = builtins[kind];
  if (!made[kind]) {
    Image *image = image_new(b.size, b.size, 8);
    if (!image) return nullptr;
    // Colour words with byte 0 as transparency: index 0 is opaque black, 1 opaque white, 2 fully
    // transparent, matching '#', 'o' and '.' below.
    const Colour palette[3] = {0x00000000u, 0xFFFFFF00u, 0xFFFFFFFFu};
    image_set_palette(image, 3, palette);
    for (int y = 0; y < b.size; y++)
      for (int x = 0; x < b.size; x++) {
        char c = b.art[y][x];
        // Any character other than '#' or 'o' becomes index 2, transparent.
        image->rows8[y][x] = c == '#' ? 0 : c == 'o' ? 1 : 2;
      }
    // Only a finished image is cached, so after an image_new failure the next call tries again.
    made[kind] = image;
  }
  // hot is written whether the image was just made or came from the cache.
  if (hot) *hot = b.hot;
  return made[kind];
}

// Takes ownership of handle: on any allocation or list failure it destroys it, so callers never
// destroy it themselves. A null handle is accepted and stored as it is.
static Cursor *cursor_make(App *app, int kind, HCURSOR handle) {
  Cursor *cursor = static_cast<Cursor *>(app_calloc(int(sizeof(Cursor))));
  CursorPlatform *p = static_cast<CursorPlatform *>(app_calloc(int(sizeof(CursorPlatform))));
  if (!cursor || !p) {
    app_free(cursor);
    app_free(p);
    if (handle) DestroyCursor(handle);
    return nullptr;
  }
  cursor->app = app;
  cursor->platform = p;
  p->kind = kind;
  p->handle = handle;
  // The Cursor is returned only once the App's list holds it; cursor_free takes it out of that
  // list again.
  if (!app_add_cursor(app, cursor)) {
    if (handle) DestroyCursor(handle);
    app_free(p);
    app_free(cursor);
    return nullptr;
  }
  return cursor;
}

Cursor *cursor_get(App *app, int kind) {
  if (!app || kind < 0 || kind > 15) return nullptr;
  // Each kind is made at most once per App; a cursor already in the App's list is handed out
  // again.
  int found = app_find_cursor(app, kind);
  if (found >= 0) return app->cursors[found];
  if (kind == CURSOR_ARROW || kind == CURSOR_WAIT)
    return cursor_make(app, kind, LoadCursorA(nullptr, kind == CURSOR_ARROW ? IDC_ARROW : IDC_WAIT));
  Point hot{0, 0};
  Image *image = cursor_builtin_image(kind, &hot);
  if (!image) return nullptr;
  Cursor *cursor = cursor_from_image(app, image, hot.x, hot.y);
  // cursor_from_image marks its cursors with kind -1; writing the requested kind here replaces
  // that mark.
  if (cursor) cursor->platform->kind = kind;
  return cursor;
}

// The App is not used; sizes come from the system metrics, and bits is 1 because cursors are built
// from one-bit AND and XOR planes.
void cursor_size(App *, int *width, int *height, int *bits) {
  if (width) *width = GetSystemMetrics(SM_CXCURSOR);
  if (height) *height = GetSystemMetrics(SM_CYCURSOR);
  if (bits) *bits = 1;
}

Image *cursor_fit_image(Image *image, Point *hot, int cw, int ch) {
  // Callers tell a new image from the input by comparing the pointers, as cursor_from_image does
  // before freeing.
  if (image->width == cw && image->height == ch) return image;
  Image *out = image_new(cw, ch, 32);
  if (!out) return nullptr;
  // Only a dimension that is too large is cropped around its centre; a smaller one starts at 0 and
  // is padded. Example: a 48 by 20 image fitted to 32 by 32 gives ox = 8 and oy = 0, a hot spot of
  // (20, 5) becomes (12, 5), and rows 20 to 31 are transparent.
  int ox = image->width > cw ? (image->width - cw) / 2 : 0;
  int oy = image->height > ch ? (image->height - ch) / 2 : 0;
  for (int row = 0; row < ch; row++)
    for (int col = 0; col < cw; col++) {
      int sx = ox + col, sy = oy + row;
      // Pixels beyond the source stay fully transparent.
      Colour c = 0xFFFFFFFFu;
      if (sx < image->width && sy < image->height) {
        if (image->depth == 32) {
          c = image->rows32[sy][sx];
        } else {
          int i = image->rows8[sy][sx];
          // A palette index at or beyond cmap_size is read as transparent; any depth other than 32
          // is read as 8-bit.
          c = i < image->cmap_size ? image->palette[i] : 0xFFFFFFFFu;
        }
      }
      out->rows32[row][col] = c;
    }
  if (hot) {
    hot->x -= ox;
    hot->y -= oy;
  }
  return out;
}

int cursor_pixel_class(Colour c) {
  // Bit 7 of the transparency byte marks a pixel through which the screen shows, the same test as
  // colour_is_clear.
  if (c & 0x80) return CURSOR_PIXEL_SCREEN;
  int r = (c >> 8) & 255, g = (c >> 16) & 255, b = (c >> 24) & 255;
  int top = r > g ? r : g;
  if (b > top) top = b;
  // The brightest channel decides, with the same threshold as colour_mono: red 200, green 210,
  // blue 100 gives 210 and so white; grey 207 stays black.
  return top >= 208 ? CURSOR_PIXEL_WHITE : CURSOR_PIXEL_BLACK;
}

// x and y are not range-checked here; callers pass coordinates inside the image.
int cursor_image_pixel_class(Image *image, int x, int y) {
  if (image->depth == 32) return cursor_pixel_class(image->rows32[y][x]);
  int i = image->rows8[y][x];
  return cursor_pixel_class(i < image->cmap_size ? image->palette[i] : 0xFFFFFFFFu);
}

Cursor *cursor_from_image(App *app, Image *image, int hot_x, int hot_y) {
  if (!app || !image) return nullptr;
  int cw = 0, ch = 0;
  cursor_size(app, &cw, &ch, nullptr);
  // A zero system cursor size yields no cursor.
  if (cw < 1 || ch < 1) return nullptr;
  Point hot{hot_x, hot_y};
  Image *fitted = cursor_fit_image(image, &hot, cw, ch);
  if (!fitted) return nullptr;
  // Rows padded to 16 bits, as the native call takes them (for even byte
  // counts, such as 32 pixels, that is (width + 7) / 8 bytes).
  int stride = ((cw + 15) / 16) * 2;
  // Both planes start zeroed, which is AND 0 with XOR 0, opaque black, so only screen and white
  // pixels need a bit set.
  uint8_t *and_plane = static_cast<uint8_t *>(app_calloc(stride * ch));
  uint8_t *xor_plane = static_cast<uint8_t *>(app_calloc(stride * ch));
  // If either plane cannot be allocated, handle stays null and a Cursor without a native cursor is
  // still made below.
  HCURSOR handle = nullptr;
  if (and_plane && xor_plane) {
    for (int row = 0; row < ch; row++)
      for (int col = 0; col < cw; col++) {
        int cls = cursor_image_pixel_class(fitted, col, row);
        // Bits are packed most significant first: column 0 is 0x80 of byte 0, column 9 is 0x40 of
        // byte 1.
        uint8_t bit = uint8_t(0x80 >> (col % 8));
        // AND 1 with XOR 0 leaves the screen pixel unchanged; AND 0 with XOR 1 draws white.
        if (cls == CURSOR_PIXEL_SCREEN) and_plane[row * stride + col / 8] |= bit;
        if (cls == CURSOR_PIXEL_WHITE) xor_plane[row * stride + col / 8] |= bit;
      }
    handle =
        CreateCursor(app->platform ? app->platform->instance : nullptr, hot.x, hot.y, cw, ch, and_plane, xor_plane);
  }
  app_free(and_plane);
  app_free(xor_plane);
  // Only the fitted copy is freed; the caller's image remains the caller's.
  if (fitted != image) image_free(fitted);
  // Image cursors carry kind -1; cursor_make destroys the handle if the Cursor cannot be recorded.
  return cursor_make(app, -1, handle);
}

void cursor_free(Cursor *cursor) {
  if (!cursor) return;
  // It is removed from the App's list first, so cursor_get cannot hand it out once it is freed.
  if (cursor->app) app_remove_cursor(cursor->app, cursor);
  if (cursor->platform) {
    // A null handle, left when no native cursor could be made, is skipped.
    if (cursor->platform->handle) DestroyCursor(cursor->platform->handle);
    app_free(cursor->platform);
  }
  app_free(cursor);
}
