// Bitmap font files: the font folder search, the style variants, glyph sheet
// loading (PNG, else GIF) and the description file reader.
#include "toolkit/drawing/font_file.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/font.h"
#include "toolkit/files/file.h"
#include "toolkit/files/resource.h"
#include "toolkit/images/image.h"
#include "toolkit/images/loader.h"

const FontVariant font_variants[FONT_VARIANT_COUNT] = {
    {"bia", 0xB, 0xB}, {"ba", 0xB, 9},   {"bi", 0xB, 3}, {"i", 0xB, 2}, {"b", 0xB, 1}, {"", 0xB, 0},
    {"bi", 3, 3},      {"i", 3, 2},      {"b", 3, 1},    {"", 3, 0},    {"ba", 9, 9},  {"b", 9, 1},
    {"", 9, 0},        {"ia", 0xA, 0xA}, {"i", 0xA, 2},  {"a", 0xA, 8}, {"", 0xA, 0},  {"b", 1, 1},
    {"", 1, 0},        {"i", 2, 2},      {"", 2, 0},     {"a", 8, 8},   {"", 8, 0},    {"", 0, 0},
};

static bool variant_applies(const FontVariant &v, int style) { return (style & v.required) == v.required; }

// ---------------------------------------------------------------------------
// Search path
// ---------------------------------------------------------------------------

// An environment variable that is set and not empty, else NULL.
static const char *env_folder(const char *variable) {
  const char *value = std::getenv(variable);
  return value && *value ? value : nullptr;
}

// The folders searched before the resource archive, as (base, middle) pairs;
// a place whose variable is not set has a NULL base.
struct Place {
  const char *base;
  const char *middle;
};
static void search_places(Place places[4]) {
  const char *font_path = env_folder("APP_FONT_PATH");
  const char *home = env_folder("HOME");
  places[0] = {font_path, "/"};
  places[1] = {home, "/apps/app/fonts/"};
  places[2] = {font_path, "/apps/app/fonts/"};
  places[3] = {"", "/apps/app/fonts/"};
}

// A path buffer for the folder parts and the name plus room for the file
// part (size, suffix, block base and extension stay below 40 bytes).
static char *path_buffer(const char *a, const char *b, const char *c, int *room) {
  size_t n = std::strlen(a) + std::strlen(b) + std::strlen(c) + 40;
  if (n > (1u << 20)) return nullptr;
  *room = int(n);
  return static_cast<char *>(app_calloc(int(n)));
}

static bool usable_folder_parts(const char *base, const char *middle, const char *name) {
  return base && middle && name && (*base || *middle);
}

// Opens a regular file (a folder of the same name does not count).
static FILE *open_regular(const char *path) {
  if (!(file_kind(path) & FILE_REGULAR)) return nullptr;
  return file_open(path, "rb");
}

FILE *font_open_in(App *, const char *base, const char *middle, const char *name, int size, int style) {
  if (!usable_folder_parts(base, middle, name)) return nullptr;
  int room = 0;
  char *path = path_buffer(base, middle, name, &room);
  if (!path) return nullptr;
  FILE *file = nullptr;
  for (const FontVariant &v : font_variants) {
    if (!variant_applies(v, style)) continue;
    std::snprintf(path, size_t(room), "%s%s%s/%d%s%s", base, middle, name, size, v.suffix, ".txt");
    file = open_regular(path);
    if (file) break;
  }
  app_free(path);
  return file;
}

FILE *font_open_resource(App *app, const char *name, int size, int style, int *length) {
  if (length) *length = -1;
  if (!app || !app->has_resources || !app->program_path || !name) return nullptr;
  int room = 0;
  char *pattern = path_buffer("*fonts/", name, "", &room);
  if (!pattern) return nullptr;
  FILE *file = nullptr;
  for (const FontVariant &v : font_variants) {
    if (!variant_applies(v, style)) continue;
    std::snprintf(pattern, size_t(room), "%s%s/%d%s%s", "*fonts/", name, size, v.suffix, ".txt");
    int bytes = 0;
    file = resource_open(app->program_path, pattern, &bytes);
    if (file) {
      if (length) *length = bytes;
      break;
    }
  }
  app_free(pattern);
  return file;
}

FILE *font_open_description(App *app, const char *name, int size, int style, int *length) {
  if (length) *length = -1;
  if (!name) return nullptr;
  Place places[4];
  search_places(places);
  for (const Place &p : places) {
    FILE *file = font_open_in(app, p.base, p.middle, name, size, style);
    if (file) return file;
  }
  return font_open_resource(app, name, size, style, length);
}

// ---------------------------------------------------------------------------
// Glyph sheets
// ---------------------------------------------------------------------------

// A loaded image that can hold 8 rows of 32 cells, else NULL (freed).
static Image *sheet_image(Image *image) {
  if (image && (image->width < 32 || image->height < 8)) {
    image_free(image);
    return nullptr;
  }
  return image;
}

// The block base as 8 lower-case hexadecimal digits.
static unsigned long block_number(int base) { return static_cast<unsigned long>(static_cast<uint32_t>(base)); }

Image *font_load_sheet_in(App *, const char *folder, const char *middle, const char *name, int size, int base,
                          int style, int *provided) {
  if (provided) *provided = 0;
  if (!usable_folder_parts(folder, middle, name)) return nullptr;
  int room = 0;
  char *path = path_buffer(folder, middle, name, &room);
  if (!path) return nullptr;
  Image *image = nullptr;
  for (const FontVariant &v : font_variants) {
    if (!variant_applies(v, style)) continue;
    for (const char *ext : {".png", ".gif"}) {
      std::snprintf(path, size_t(room), "%s%s%s/%d%s/%08lx%s", folder, middle, name, size, v.suffix, block_number(base),
                    ext);
      if (file_kind(path) & FILE_REGULAR) image = sheet_image(image_load(path, 8));
      if (image) break;
    }
    if (image) {
      if (provided) *provided = v.provided;
      break;
    }
  }
  app_free(path);
  return image;
}

Image *font_load_sheet_resource(App *app, const char *name, int size, int base, int style, int *provided) {
  if (provided) *provided = 0;
  if (!app || !app->has_resources || !app->program_path || !name) return nullptr;
  int room = 0;
  char *pattern = path_buffer("*fonts/", name, "", &room);
  if (!pattern) return nullptr;
  Image *image = nullptr;
  for (const FontVariant &v : font_variants) {
    if (!variant_applies(v, style)) continue;
    for (const char *ext : {".png", ".gif"}) {
      std::snprintf(pattern, size_t(room), "%s%s/%d%s/%08lx%s", "*fonts/", name, size, v.suffix, block_number(base),
                    ext);
      FILE *file = resource_open(app->program_path, pattern, nullptr);
      if (!file) continue;
      // A PNG resource that does not decode ends this variant.
      image = sheet_image(image_load_stream(file, 8));
      file_close(file);
      break;
    }
    if (image) {
      if (provided) *provided = v.provided;
      break;
    }
  }
  app_free(pattern);
  return image;
}

Image *font_file_load_sheet(App *app, const char *name, int size, int base, int style, int *provided) {
  if (provided) *provided = 0;
  if (!name) return nullptr;
  Place places[4];
  search_places(places);
  for (const Place &p : places) {
    Image *image = font_load_sheet_in(app, p.base, p.middle, name, size, base, style, provided);
    if (image) return image;
  }
  return font_load_sheet_resource(app, name, size, base, style, provided);
}

// ---------------------------------------------------------------------------
// Description files
// ---------------------------------------------------------------------------

namespace {

// Reads bytes from the stream, at most `left` of them when left >= 0.
struct Reader {
  FILE *file;
  int left;
  int next_byte() {
    if (left == 0) return EOF;
    int c = std::getc(file);
    if (c != EOF && left > 0) left--;
    return c;
  }
};

bool line_end(int c) { return c == '\r' || c == '\n' || c == EOF; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Skips to the end of the line; returns the character that ended it.
int skip_line(Reader &r, int c) {
  while (!line_end(c)) c = r.next_byte();
  return c;
}

// One item of a width line: a hexadecimal value, or two joined by "-";
// blanks around them are allowed. Only the low 8 bits of a value count.
bool parse_item(const char *text, int n, uint8_t &low, uint8_t &high) {
  int i = 0;
  auto blanks = [&] {
    while (i < n && (text[i] == ' ' || text[i] == '\t')) i++;
  };
  auto value = [&](uint8_t &out) {
    int digits = 0;
    unsigned v = 0;
    while (i < n && hex_value(text[i]) >= 0) {
      v = ((v << 4) | unsigned(hex_value(text[i]))) & 0xFF;
      i++;
      digits++;
    }
    out = uint8_t(v);
    return digits > 0;
  };
  blanks();
  if (!value(low)) return false;
  blanks();
  high = low;
  if (i < n && text[i] == '-') {
    i++;
    blanks();
    if (!value(high)) return false;
    blanks();
  }
  return i == n;
}

}  // namespace

// Appends a class to the sheet; false when memory runs out.
static bool add_class(Sheet *sheet, int width, const uint8_t *pairs, int count) {
  WidthClass *wc = static_cast<WidthClass *>(app_calloc(int(sizeof(WidthClass))));
  if (!wc) return false;
  wc->width = width;
  if (count > 0) {
    wc->pairs = static_cast<uint8_t *>(app_alloc(2 * count));
    if (!wc->pairs) {
      app_free(wc);
      return false;
    }
    std::memcpy(wc->pairs, pairs, size_t(2 * count));
    wc->pair_count = count;
  }
  WidthClass **grown =
      static_cast<WidthClass **>(app_realloc(sheet->classes, int(sizeof(WidthClass *)) * (sheet->class_count + 1)));
  if (!grown) {
    app_free(wc->pairs);
    app_free(wc);
    return false;
  }
  sheet->classes = grown;
  sheet->classes[sheet->class_count++] = wc;
  // The first width line that names a code decides its width.
  for (int p = 0; p < count; p++)
    for (int k = pairs[2 * p]; k <= pairs[2 * p + 1]; k++)
      if (sheet->widths[k] == -2) sheet->widths[k] = int16_t(width);
  return true;
}

// A width line after its TAB: the width, one space, then the items up to
// the line end (the end of the file ends the line and keeps its last item).
// Returns the character that ended the line, or -2 when memory ran out.
static int width_line(Reader &r, Font *font, Sheet *sheet) {
  int c = r.next_byte();
  int width = 0, digits = 0;
  while (c >= '0' && c <= '9') {
    if (++digits > 8) break;
    width = width * 10 + (c - '0');
    c = r.next_byte();
  }
  // A line without a width, with a width out of range or not followed by a
  // space names no codes.
  if (digits == 0 || digits > 8 || width > FONT_FILE_MAX_WIDTH || c != ' ') return skip_line(r, c);
  if (font && width > font->max_width) font->max_width = width;
  uint8_t pairs[2 * FONT_FILE_MAX_PAIRS];
  int count = 0;
  char item[16];
  int n = 0;
  bool too_long = false;
  for (;;) {
    c = r.next_byte();
    if (c == ',' || line_end(c)) {
      uint8_t low = 0, high = 0;
      if (!too_long && count < FONT_FILE_MAX_PAIRS && parse_item(item, n, low, high)) {
        pairs[2 * count] = low;
        pairs[2 * count + 1] = high;
        count++;
      }
      n = 0;
      too_long = false;
      if (line_end(c)) break;
      continue;
    }
    if (n < int(sizeof item))
      item[n++] = char(c);
    else
      too_long = true;
  }
  if (!add_class(sheet, width, pairs, count)) return -2;
  return c;
}

int sheet_parse_description(Font *font, Sheet *sheet, FILE *file, int length) {
  if (!sheet || !file) return 0;
  if (!sheet->widths) {
    sheet->widths = static_cast<int16_t *>(app_alloc(256 * int(sizeof(int16_t))));
    if (!sheet->widths) return 0;
    for (int k = 0; k < 256; k++) sheet->widths[k] = -2;
  }
  Reader r{file, length < 0 ? -1 : length};
  uint32_t base = static_cast<uint32_t>(sheet->base);
  uint32_t block = 0;
  int ok = 1;
  for (int c = r.next_byte(); c != EOF; c = r.next_byte()) {
    if (c == '\r' || c == '\n' || c == ' ') continue;
    if (c == '\t') {
      if (block != base) {
        skip_line(r, r.next_byte());
        continue;
      }
      if (width_line(r, font, sheet) == -2) {
        ok = 0;
        break;
      }
      continue;
    }
    // A block line: the first character is not part of the number; up to
    // 8 hexadecimal digits follow.
    uint32_t value = 0;
    int used = 0;
    c = r.next_byte();
    while (used < 8 && hex_value(c) >= 0) {
      value = (value << 4) | uint32_t(hex_value(c));
      used++;
      c = r.next_byte();
    }
    skip_line(r, c);
    block = value;
    if (block > base) break;
  }
  for (int k = 0; k < 256; k++)
    if (sheet->widths[k] == -2) sheet->widths[k] = -1;
  return ok;
}

int font_file_read_description(App *app, Font *font, Sheet *sheet, const char *name, int size, int style) {
  int length = -1;
  FILE *file = font_open_description(app, name, size, style, &length);
  if (!file) return 0;
  int ok = sheet_parse_description(font, sheet, file, length);
  file_close(file);
  return ok;
}

// ---------------------------------------------------------------------------
// Debug printer
// ---------------------------------------------------------------------------

void sheet_dump_to(Sheet *sheet, FILE *out) {
  if (!sheet || !out) return;
  std::fprintf(out, " subfont\n");
  std::fprintf(out, "  base=%08lx\n", block_number(sheet->base));
  std::fprintf(out, "  number of widths=%d\n", sheet->class_count);
  for (int i = 0; i < sheet->class_count; i++) {
    const WidthClass *c = sheet->classes[i];
    std::fprintf(out, "   width=%d\n", c->width);
    std::fprintf(out, "    number of ranges=%d\n     ", c->pair_count);
    for (int p = 0; p < c->pair_count; p++) std::fprintf(out, " %02x to %02x,", c->pairs[2 * p], c->pairs[2 * p + 1]);
    std::fprintf(out, "\n");
  }
  if (!sheet->widths) {
    std::fprintf(out, "  width array=NULL\n");
    return;
  }
  std::fprintf(out, "  width array=[\n");
  for (int k = 0; k < 256; k++) {
    if (k % 32 == 0) std::fprintf(out, "    ");
    std::fprintf(out, "%d", sheet->widths[k]);
    if (k < 255) std::fprintf(out, ",");
    if (k % 32 == 31) std::fprintf(out, "\n");
  }
  std::fprintf(out, "  ]\n");
}

void sheet_dump(Sheet *sheet) { sheet_dump_to(sheet, stdout); }
