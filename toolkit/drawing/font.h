// Fonts: shared, reference-counted font objects found by name, style and
// size. A font is a bitmap font made of glyph sheets (blocks of 256 code
// points, loaded on first use) when font files are found for it, else a
// native font of the platform. Native fonts also give glyph sheets, rendered
// from the native font, so that image targets can draw their text.
#pragma once

#include <cstdint>

#include "platform/win32.h"

struct App;
struct Image;
struct Graphics;

// Style bits.
constexpr int FONT_BOLD = 1;
constexpr int FONT_ITALIC = 2;
constexpr int FONT_ANTIALIAS = 8;
constexpr int FONT_BITMAP = 0x10;
constexpr int FONT_NATIVE = 0x20;

constexpr int FONT_MAX_SHEETS = 15;

// One width line of a description file: a width and the code ranges
// (low and high byte, both included) that have it.
struct WidthClass {
  int32_t width;
  int32_t pair_count;
  uint8_t *pairs;  // owned, 2 x pair_count bytes
};

struct SheetPlatform {
  HBITMAP mask;  // 1-bit bitmap of the glyph image's transparency, or NULL
};

// One block of 256 glyphs.
struct Sheet {
  SheetPlatform *platform;  // owned
  int32_t base;             // first code point (low 8 bits 0)
  int32_t class_count;
  WidthClass **classes;  // owned, in file order
  int16_t *widths;       // owned, 256 entries or NULL; -1: no glyph
  Image *image;          // owned 8-bit image: 8 rows of 32 cells
  int32_t mask;          // 1 for a grey sheet turned into an alpha mask
};

struct FontPlatform {
  HFONT handle;  // native font, or NULL for a bitmap font
};

struct Font {
  FontPlatform *platform;  // owned
  int32_t refs;
  int32_t max_width;
  int32_t size;  // pixel size
  char *name;    // owned
  int32_t style;
  App *app;  // may be NULL
  int32_t sheet_count;
  Sheet **sheets;  // owned, most recently used first
};

// A shared font (the caller owns one reference), or NULL. A NULL name is the
// default name; a negative size is in points.
Font *font_find(App *app, const char *name, int style, int size);
void font_release(Font *font);
// The default font (a counted reference), falling back to a native bold
// "helvetica"; NULL when neither can be had.
Font *font_default(App *app);
const char *font_set_default_name(const char *name);
// The default font without a reference for the caller: at most one
// reference is kept for each App (released with the App's fonts), so that
// drawing code that fetches the default font again and again does not pile
// up references. NULL when there is none.
Font *font_default_borrowed(App *app);
int font_size(Font *font);
int font_text_width(Font *font, const char *text, int bytes);
// Sheet holding the glyph (the default font's when this font lacks it), or
// NULL; the advance width, -1 without glyph, goes to *width.
Sheet *font_glyph(Font *font, uint32_t code, int *width);
// Sets the App's default font on a context without font.
void gc_default_font(Graphics *gc);

Sheet *font_sheet(Font *font, int base);
int sheet_glyph_width(Sheet *sheet, uint32_t code);
void sheet_free(Font *font, Sheet *sheet);
Image *sheet_embolden(Font *font, Sheet *sheet, Image *image);
void sheet_widen(Font *font, Sheet *sheet);
Image *sheet_slant(Font *font, Sheet *sheet, Image *image);
void sheet_slant_widths(Font *font, Sheet *sheet, Image *image);
Image *sheet_slant_plain(Font *font, Sheet *sheet, Image *image);
void sheet_slant_widen(Font *font, Sheet *sheet);

// Native fonts.
int font_native_open(Font *font, const char *face, int size, int px, int style);
int font_native_max_width(Font *font);
int font_native_height(Font *font);
int font_native_text_width(Font *font, const char *text, int bytes);
void font_native_close(Font *font);
void sheet_free_native(Font *font, Sheet *sheet);
// A glyph sheet of a native font for the block at base, drawn from the
// native font: black glyphs on transparent cells of max width x size, with
// the widths of each character; NULL when it cannot be made.
Sheet *font_native_sheet(Font *font, int base);

// Bitmap font files. The default hooks read the font folders and the
// resource archive (font_file.h); where they find no files, a font falls
// back to a native one. font_set_file_hooks installs another source (tests
// use it to give a font in memory); NULL restores the default.
struct FontFileHooks {
  // 1 when a description file exists for the request.
  int (*has_description)(App *app, const char *name, int size, int style);
  // The glyph sheet of the block, with the style the file provides.
  Image *(*load_sheet)(App *app, const char *name, int size, int base, int style, int *provided);
  // Fills the sheet's width table (and classes); raises the font's max
  // width. 1 when a description was found.
  int (*read_description)(App *app, Font *font, Sheet *sheet, const char *name, int size, int style);
};
void font_set_file_hooks(const FontFileHooks *hooks);
int font_has_description(App *app, const char *name, int size, int style);
Image *font_load_sheet(App *app, const char *name, int size, int base, int style, int *provided);
int sheet_read_description(App *app, Font *font, Sheet *sheet, const char *name, int size, int style);
