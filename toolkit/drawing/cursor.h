// Mouse cursors: sixteen standard kinds (two system cursors and fourteen
// drawn from small built-in images), cursors made from any image with a hot
// spot. The cursor of a window and its temporary override cursor are
// window_set_cursor and window_override_cursor (window.h); the pointer
// position is pointer.h. The App keeps every cursor it made and hands the same
// one out again for the same kind.
#pragma once

#include "platform/win32.h"
#include "toolkit/core/pointer.h"
#include "toolkit/core/types.h"

struct App;
struct Image;
struct Window;

constexpr int CURSOR_NONE = 0;
constexpr int CURSOR_ARROW = 1;
constexpr int CURSOR_WAIT = 2;
constexpr int CURSOR_TEXT = 3;
constexpr int CURSOR_CROSS = 4;
constexpr int CURSOR_HAND = 5;
constexpr int CURSOR_GRAB = 6;
constexpr int CURSOR_POINT = 7;
constexpr int CURSOR_PENCIL = 8;
constexpr int CURSOR_LASSO = 9;
constexpr int CURSOR_DROPPER = 10;
constexpr int CURSOR_ZOOM = 11;
constexpr int CURSOR_ZOOM_IN = 12;
constexpr int CURSOR_ZOOM_OUT = 13;
constexpr int CURSOR_SIZE_WE = 14;
constexpr int CURSOR_SIZE_NS = 15;

// Pixel classes of a cursor picture.
constexpr int CURSOR_PIXEL_BLACK = 0;
constexpr int CURSOR_PIXEL_WHITE = 1;
constexpr int CURSOR_PIXEL_SCREEN = 2;

struct CursorPlatform {
  int kind;        // 0 to 15, or -1 for a cursor made from an image
  HCURSOR handle;  // native cursor, NULL when it could not be made
};

struct Cursor {
  App *app;
  CursorPlatform *platform;  // owned
};

// The App's cursor of that kind, made on first request; NULL for a kind
// outside 0 to 15 or when the App's list cannot grow.
Cursor *cursor_get(App *app, int kind);
Cursor *cursor_from_image(App *app, Image *image, int hot_x, int hot_y);
void cursor_free(Cursor *cursor);
void cursor_size(App *app, int *width, int *height, int *bits);
// The image itself when it is exactly width x height, else a new 32-bit one
// (cropped around the centre or padded right and below with transparent
// pixels); the hot spot moves with the picture.
Image *cursor_fit_image(Image *image, Point *hot, int width, int height);
int cursor_pixel_class(Colour colour);
int cursor_image_pixel_class(Image *image, int x, int y);
// The built-in picture of a kind (constant; NULL for the system kinds).
Image *cursor_builtin_image(int kind, Point *hot);
