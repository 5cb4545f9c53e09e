// Bitmap font files. A bitmap font is a folder named after the font; for
// each pixel size and style variant it holds a description file (the
// advance width of every character, "16.txt", "16b.txt", ...) and one glyph
// sheet image per block of 256 code points ("16/00000000.png", or ".gif").
// Font folders are searched in "$APP_FONT_PATH/<name>/",
// "$HOME/apps/app/fonts/<name>/", "$APP_FONT_PATH/apps/app/fonts/<name>/",
// "/apps/app/fonts/<name>/" and the program's resource archive under
// "*fonts/<name>/". With none of them present every font is native.
#pragma once

#include <cstdio>

struct App;
struct Font;
struct Sheet;
struct Image;

// One row of the style variant table: files named with the suffix apply to
// requests that have all the required bits, and already provide the style.
struct FontVariant {
  const char *suffix;
  int required;
  int provided;
};
constexpr int FONT_VARIANT_COUNT = 24;
extern const FontVariant font_variants[FONT_VARIANT_COUNT];

// Limits of description files: widths above FONT_FILE_MAX_WIDTH make their
// line void, and a width line keeps at most FONT_FILE_MAX_PAIRS ranges.
constexpr int FONT_FILE_MAX_WIDTH = 4096;
constexpr int FONT_FILE_MAX_PAIRS = 256;

// The description file of the first variant found along the search path,
// open for reading, or NULL. A description inside the resource archive is
// followed by other resources: *length (when given) receives its size in
// bytes, or -1 for a file of its own.
FILE *font_open_description(App *app, const char *name, int size, int style, int *length = nullptr);
// The first variant's description in the folder base + middle + name + "/";
// NULL for a NULL base or middle, or both empty.
FILE *font_open_in(App *app, const char *base, const char *middle, const char *name, int size, int style);
// The first variant's description in the program's resource archive; NULL
// without an App or without resources.
FILE *font_open_resource(App *app, const char *name, int size, int style, int *length = nullptr);

// Glyph sheets, as 8-bit images where the format allows; *provided is set
// to 0 first and then to the style of the variant whose sheet was loaded.
// Images too small to hold 32 x 8 cells are not sheets and are passed over.
Image *font_file_load_sheet(App *app, const char *name, int size, int base, int style, int *provided);
Image *font_load_sheet_in(App *app, const char *folder, const char *middle, const char *name, int size, int base,
                          int style, int *provided);
Image *font_load_sheet_resource(App *app, const char *name, int size, int base, int style, int *provided);

// Reads an open description for the sheet's block, at most length bytes
// (-1: to the end of the file): fills the width classes and the 256-entry
// width table (-1: no glyph) and raises the font's max width (font may be
// NULL). 0 only when memory runs out.
int sheet_parse_description(Font *font, Sheet *sheet, FILE *file, int length = -1);
// Finds the description along the search path and reads it: 1 when one was
// found and read, 0 when none was found.
int font_file_read_description(App *app, Font *font, Sheet *sheet, const char *name, int size, int style);

// Prints the sheet's base, width classes and width table.
void sheet_dump(Sheet *sheet);
void sheet_dump_to(Sheet *sheet, FILE *out);
