// Fonts: lookup and sharing, glyph sheets with their most-recently-used
// cache, synthesised bold and italic, glyph widths, and native fonts.
#include "toolkit/drawing/font.h"

#include <cstring>
#include <vector>

#include "toolkit/core/app.h"
#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"
#include "toolkit/drawing/bitmap.h"
#include "toolkit/drawing/font_file.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/files/file.h"
#include "toolkit/images/image.h"
#include "toolkit/text/utf8.h"

static const char *default_name = "unifont";
static constexpr int DEFAULT_STYLE = 0;
static constexpr int DEFAULT_SIZE = 16;

// Fonts made without an App are shared through this list, so that image
// contexts (which have no App) do not make a new font for every text.
static std::vector<Font *> &loose_fonts() {
  static std::vector<Font *> list;
  return list;
}

// ---------------------------------------------------------------------------
// Font files
// ---------------------------------------------------------------------------

static int no_description(App *, const char *, int, int) { return 0; }
static Image *no_sheet(App *, const char *, int, int, int, int *provided) {
  if (provided) *provided = 0;
  return nullptr;
}
static int no_widths(App *, Font *, Sheet *, const char *, int, int) { return 0; }

static const FontFileHooks no_font_files = {no_description, no_sheet, no_widths};
static FontFileHooks file_hooks = no_font_files;

void font_set_file_hooks(const FontFileHooks *hooks) { file_hooks = hooks ? *hooks : no_font_files; }

// With the default hooks the font folders are read (toolkit/drawing/font_file.cpp);
// installed hooks replace them.
int font_has_description(App *app, const char *name, int size, int style) {
  if (file_hooks.has_description != no_description) return file_hooks.has_description(app, name, size, style);
  FILE *file = font_open_description(app, name, size, style);
  if (!file) return 0;
  file_close(file);
  return 1;
}

Image *font_load_sheet(App *app, const char *name, int size, int base, int style, int *provided) {
  if (provided) *provided = 0;
  if (file_hooks.load_sheet != no_sheet) return file_hooks.load_sheet(app, name, size, base, style, provided);
  return font_file_load_sheet(app, name, size, base, style, provided);
}

int sheet_read_description(App *app, Font *font, Sheet *sheet, const char *name, int size, int style) {
  if (file_hooks.read_description != no_widths) return file_hooks.read_description(app, font, sheet, name, size, style);
  return font_file_read_description(app, font, sheet, name, size, style);
}

// ---------------------------------------------------------------------------
// Lookup and sharing
// ---------------------------------------------------------------------------

static int list_count(App *app) { return app ? app->font_count : int(loose_fonts().size()); }
static Font *list_at(App *app, int i) { return app ? app->fonts[i] : loose_fonts()[size_t(i)]; }

static int list_append(App *app, Font *font) {
  if (!app) {
    loose_fonts().push_back(font);
    return 1;
  }
  Font **grown = static_cast<Font **>(app_realloc(app->fonts, int(sizeof(Font *)) * (app->font_count + 1)));
  if (!grown) return 0;
  grown[app->font_count++] = font;
  app->fonts = grown;
  return 1;
}

static void list_remove(App *app, Font *font) {
  if (!app) {
    auto &list = loose_fonts();
    for (size_t i = 0; i < list.size(); i++)
      if (list[i] == font) {
        list.erase(list.begin() + long(i));
        break;
      }
    return;
  }
  for (int i = 0; i < app->font_count; i++) {
    if (app->fonts[i] != font) continue;
    std::memmove(app->fonts + i, app->fonts + i + 1, sizeof(Font *) * size_t(app->font_count - i - 1));
    if (--app->font_count == 0) {
      app_free(app->fonts);
      app->fonts = nullptr;
    } else {
      Font **shrunk = static_cast<Font **>(app_realloc(app->fonts, int(sizeof(Font *)) * app->font_count));
      if (shrunk) app->fonts = shrunk;
    }
    return;
  }
}

// Frees a font that is in no list.
static void font_destroy(Font *font) {
  font_native_close(font);
  for (int i = font->sheet_count - 1; i >= 0; i--) sheet_free(font, font->sheets[i]);
  app_free(font->sheets);
  string_free(font->name);
  app_free(font->platform);
  app_free(font);
}

Font *font_find(App *app, const char *name, int style, int size) {
  if (!name) name = default_name;
  if (!(style & (FONT_BITMAP | FONT_NATIVE))) style |= FONT_BITMAP | FONT_NATIVE;
  int px;
  if (size >= 0)
    px = size;
  else if (app && app->screen_mm.h != 0)
    px = int((int64_t(-size) * app->screen.h * 254 / app->screen_mm.h) / 720);
  else
    px = (-size * 100) / 72;
  for (int i = 0; i < list_count(app); i++) {
    Font *f = list_at(app, i);
    if (std::strcmp(f->name, name) == 0 && f->size == px && (f->style & 3) == (style & 3) &&
        (f->style & style & 0x30)) {
      f->refs++;
      return f;
    }
  }
  Font *font = static_cast<Font *>(app_calloc(int(sizeof(Font))));
  FontPlatform *platform = static_cast<FontPlatform *>(app_calloc(int(sizeof(FontPlatform))));
  if (!font || !platform) {
    app_free(font);
    app_free(platform);
    return nullptr;
  }
  font->platform = platform;
  font->app = app;
  if (style & FONT_BITMAP) {
    if (font_has_description(app, name, px, style))
      style &= ~FONT_NATIVE;
    else
      style &= ~FONT_BITMAP;
  }
  if (style & FONT_NATIVE) {
    if (font_native_open(font, name, size, px, style)) {
      style &= ~FONT_BITMAP;
      font_native_max_width(font);
    } else {
      style &= ~FONT_NATIVE;
    }
  }
  font->name = string_copy(name);
  if (!(style & (FONT_BITMAP | FONT_NATIVE)) || !font->name) {
    font_destroy(font);
    return nullptr;
  }
  font->style = style;
  font->size = px;
  font->refs = 1;
  if (!list_append(app, font)) {
    font_destroy(font);
    return nullptr;
  }
  return font;
}

void font_release(Font *font) {
  if (!font || --font->refs > 0) return;
  list_remove(font->app, font);
  font_destroy(font);
}

Font *font_default(App *app) {
  Font *font = font_find(app, default_name, DEFAULT_STYLE, DEFAULT_SIZE);
  if (!font) font = font_find(app, "helvetica", FONT_BOLD | FONT_NATIVE, DEFAULT_SIZE);
  if (!app && font) {
    // The App-less default lives for the process: one reference is kept
    // here, so that contexts without App find it again.
    static Font *kept = nullptr;
    if (kept != font) {
      font->refs++;
      kept = font;
    }
  }
  return font;
}

Font *font_default_borrowed(App *app) {
  Font *font = font_default(app);
  // A second reference means one is already kept: give this one back.
  if (font && font->refs > 1) font_release(font);
  return font;
}

const char *font_set_default_name(const char *name) {
  if (name) default_name = name;
  return name;
}

int font_size(Font *font) { return font ? font->size : 0; }

// The context borrows the default font; the App keeps the one reference.

// ---------------------------------------------------------------------------
// Widths
// ---------------------------------------------------------------------------

int sheet_glyph_width(Sheet *sheet, uint32_t code) {
  if (!sheet) return -1;
  if (sheet->widths) return sheet->widths[code & 0xFF];
  int low = int(code & 0xFF);
  for (int i = 0; i < sheet->class_count; i++) {
    WidthClass *c = sheet->classes[i];
    for (int k = 0; k < c->pair_count; k++)
      if (c->pairs[2 * k] <= low && low <= c->pairs[2 * k + 1]) return c->width;
  }
  return -1;
}

Sheet *font_glyph(Font *font, uint32_t code, int *width) {
  if (!font) {
    if (width) *width = -1;
    return nullptr;
  }
  int base = int(code & ~uint32_t(0xFF));
  Sheet *sheet = font_sheet(font, base);
  int w = sheet ? sheet_glyph_width(sheet, code) : -1;
  if (w == -1) {
    // The default font is borrowed: its reference is not handed on, so
    // missing glyphs do not pile up references.
    Font *fallback = font_default_borrowed(font->app);
    if (fallback && fallback != font) {
      Sheet *other = font_sheet(fallback, base);
      if (other) {
        sheet = other;
        w = sheet_glyph_width(other, code);
      }
    }
  }
  if (width) *width = w;
  return sheet;
}

int font_text_width(Font *font, const char *text, int bytes) {
  if (!font || !text || bytes <= 0) return 0;
  if (font->style & FONT_NATIVE) return font_native_text_width(font, text, bytes);
  int total = 0;
  const char *p = text, *end = text + bytes;
  while (p < end) {
    uint32_t cp;
    uint32_t *out = &cp;
    if (utf8_decode(&p, end, &out, &cp + 1) & UTF8_TRUNCATED) break;
    int w = -1;
    font_glyph(font, cp, &w);
    total += w >= 0 ? w : 6;
  }
  return total;
}

// ---------------------------------------------------------------------------
// Sheets
// ---------------------------------------------------------------------------

// An 8-bit image with a copy of the palette, every pixel the first
// transparent entry (or 0).
static Image *image_new_filled(int width, int height, int count, const uint32_t *palette) {
  Image *image = image_new(width, height, 8);
  if (!image) return nullptr;
  image_set_palette(image, count, palette);
  int fill = 0;
  for (int i = 0; i < count; i++)
    if ((palette[i] & 0xFF) == 0xFF) {
      fill = i;
      break;
    }
  for (int y = 0; y < height; y++) std::memset(image->rows8[y], fill, size_t(width));
  return image;
}

void sheet_free_native(Font *, Sheet *sheet) {
  if (sheet->platform && sheet->platform->mask) {
    DeleteObject(sheet->platform->mask);
    sheet->platform->mask = nullptr;
  }
}

void sheet_free(Font *font, Sheet *sheet) {
  if (!sheet) return;
  app_free(sheet->widths);
  for (int i = 0; i < sheet->class_count; i++) {
    app_free(sheet->classes[i]->pairs);
    app_free(sheet->classes[i]);
  }
  app_free(sheet->classes);
  sheet_free_native(font, sheet);
  image_free(sheet->image);
  app_free(sheet->platform);
  app_free(sheet);
}

static Sheet *sheet_make(int base, Image *image) {
  Sheet *sheet = static_cast<Sheet *>(app_calloc(int(sizeof(Sheet))));
  SheetPlatform *p = static_cast<SheetPlatform *>(app_calloc(int(sizeof(SheetPlatform))));
  if (!sheet || !p) {
    app_free(sheet);
    app_free(p);
    return nullptr;
  }
  sheet->platform = p;
  sheet->base = base;
  sheet->image = image;
  return sheet;
}

// Copies the cell (sx, sy, w, h) of src to (dx, dy) of dst through two image
// contexts, so that transparent source pixels leave the target alone.
static void copy_cell(Image *dst, Image *src, int dx, int dy, int sx, int sy, int w, int h) {
  Graphics *to = gc_on_image(dst);
  Graphics *from = gc_on_image(src);
  if (to && from) to->copy(to, dx, dy, from, sx, sy, w, h);
  gc_free(from);
  gc_free(to);
}

// Bold: every glyph drawn twice, one pixel apart. The new cell is wide
// enough for both copies (at most 2 pixels to the right), so no ink reaches
// the next cell.
Image *sheet_embolden(Font *font, Sheet *sheet, Image *image) {
  int cw = image->width / 32, ch = image->height / 8;
  int ncw = (cw & ~1) + 2;
  if (ncw < cw + 2) ncw = cw + 2;
  Image *out = image_new_filled(32 * ncw, image->height, image->cmap_size, image->palette);
  if (!out) return nullptr;
  for (int r = 0; r < 8; r++) {
    for (int c = 0; c < 32; c++) {
      int k = 32 * r + c;
      int shift = 0, d = 1;
      if (font->size < ch && sheet->widths) {
        shift = 1;
        int w = sheet->widths[k];
        if (w > 0) d = (w & 1) ? 1 : -1;
      }
      copy_cell(out, image, c * ncw + shift, r * ch, c * cw, r * ch, cw, ch);
      copy_cell(out, image, c * ncw + shift + d, r * ch, c * cw, r * ch, cw, ch);
    }
  }
  return out;
}

void sheet_widen(Font *font, Sheet *sheet) {
  for (int i = 0; i < sheet->class_count; i++) {
    WidthClass *c = sheet->classes[i];
    if (c->width > 0) c->width++;
    if (c->width > font->max_width) font->max_width = c->width;
  }
  if (sheet->widths)
    for (int k = 0; k < 256; k++) {
      if (sheet->widths[k] > 0) sheet->widths[k]++;
      if (sheet->widths[k] > font->max_width) font->max_width = sheet->widths[k];
    }
}

// Italic: bands of 6 rows, upper bands shifted further right. The new cell
// is widened by the largest shift, so the sheared glyph stays in its cell.
Image *sheet_slant(Font *font, Sheet *, Image *image) {
  int cw = image->width / 32, ch = image->height / 8;
  int nch = ch > font->size + 2 ? ch : font->size + 2;
  int extra = (font->size + 5) / 6 - 1;
  int off = (nch - ch) / 2;
  int add = off ? ch / 8 : 0;
  int largest = ch > 0 ? add + (ch + 5) / 6 - 1 : 0;
  int ncw = cw + (extra > largest ? extra : largest);
  Image *out = image_new_filled(32 * ncw, 8 * nch, image->cmap_size, image->palette);
  if (!out) return nullptr;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 32; c++)
      for (int k = 0; k < ch; k += 6) {
        int band = ch - k < 6 ? ch - k : 6;
        copy_cell(out, image, c * ncw + add + (ch - k + 5) / 6 - 1, r * nch + off + k, c * cw, r * ch + k, cw, band);
      }
  return out;
}

void sheet_slant_widths(Font *, Sheet *, Image *) {}

Image *sheet_slant_plain(Font *, Sheet *, Image *image) {
  int cw = image->width / 32, ch = image->height / 8;
  int extra = (ch + 5) / 6 - 1;
  int ncw = cw + (extra > 0 ? extra : 0);
  Image *out = image_new_filled(32 * ncw, image->height, image->cmap_size, image->palette);
  if (!out) return nullptr;
  for (int r = 0; r < 8; r++)
    for (int c = 0; c < 32; c++)
      for (int k = 0; k < ch; k += 6) {
        int band = ch - k < 6 ? ch - k : 6;
        copy_cell(out, image, c * ncw + (ch - k + 5) / 6 - 1, r * ch + k, c * cw, r * ch + k, cw, band);
      }
  return out;
}

void sheet_slant_widen(Font *font, Sheet *sheet) {
  int more = ((sheet->image ? sheet->image->height / 8 : 0) + 5) / 6 - 1;
  for (int i = 0; i < sheet->class_count; i++) {
    WidthClass *c = sheet->classes[i];
    if (c->width > 0) c->width += more;
    if (c->width > font->max_width) font->max_width = c->width;
  }
  if (sheet->widths)
    for (int k = 0; k < 256; k++) {
      if (sheet->widths[k] > 0) sheet->widths[k] = int16_t(sheet->widths[k] + more);
      if (sheet->widths[k] > font->max_width) font->max_width = sheet->widths[k];
    }
}

// Loads, prepares and synthesises the sheet of a bitmap font.
static Sheet *sheet_load(Font *font, int base) {
  int provided = 0;
  Image *image = font_load_sheet(font->app, font->name, font->size, base, font->style, &provided);
  if (!image) return nullptr;
  if (image->depth == 32) {
    Image *reduced = image_reduce(image);
    image_free(image);
    image = reduced;
    if (!image) return nullptr;
  }
  int grey = 0;
  if (image->width > 0 && image->height > 0 && image->cmap_size > 0) {
    int first = image->rows8[0][0];
    Colour p = first < image->cmap_size ? image->palette[first] : 0xFFFFFFFFu;
    if ((p & 0xFF) == 0) {
      grey = 1;
      for (int i = 0; i < image->cmap_size; i++) {
        Colour &e = image->palette[i];
        int r = colour_red(e), g = colour_green(e), b = colour_blue(e);
        if (r == 255 && g == 255 && b == 255) e |= 0xFF;
        if (r != g || g != b) grey = 0;
      }
    }
  }
  if (grey)
    for (int i = 0; i < image->cmap_size; i++) image->palette[i] = Colour(colour_red(image->palette[i]));
  Sheet *sheet = sheet_make(base, image);
  if (!sheet) {
    image_free(image);
    return nullptr;
  }
  sheet->mask = grey;
  if (!sheet_read_description(font->app, font, sheet, font->name, font->size, provided)) {
    sheet_free(font, sheet);
    return nullptr;
  }
  if ((font->style & FONT_BOLD) && !(provided & FONT_BOLD)) {
    Image *bold = sheet_embolden(font, sheet, sheet->image);
    if (bold) {
      image_free(sheet->image);
      sheet->image = bold;
      sheet_widen(font, sheet);
    }
  }
  if ((font->style & FONT_ITALIC) && !(provided & FONT_ITALIC)) {
    Image *italic = sheet_slant(font, sheet, sheet->image);
    if (italic) {
      image_free(sheet->image);
      sheet->image = italic;
      sheet_slant_widths(font, sheet, sheet->image);
    }
  }
  return sheet;
}

Sheet *font_sheet(Font *font, int base) {
  if (!font) return nullptr;
  for (int i = 0; i < font->sheet_count; i++) {
    if (font->sheets[i]->base != base) continue;
    if (i > 0) {
      Sheet *t = font->sheets[0];
      font->sheets[0] = font->sheets[i];
      font->sheets[i] = t;
    }
    return font->sheets[0];
  }
  Sheet *sheet = (font->style & FONT_NATIVE) ? font_native_sheet(font, base) : sheet_load(font, base);
  if (!sheet) return nullptr;
  if (font->app && !sheet->platform->mask) sheet->platform->mask = mask_from_image(font->app, sheet->image);
  Sheet **grown = nullptr;
  if (font->sheet_count < FONT_MAX_SHEETS)
    grown = static_cast<Sheet **>(app_realloc(font->sheets, int(sizeof(Sheet *)) * (font->sheet_count + 1)));
  if (grown) {
    font->sheets = grown;
    font->sheet_count++;
  } else if (font->sheet_count > 0) {
    sheet_free(font, font->sheets[font->sheet_count - 1]);
  } else {
    sheet_free(font, sheet);
    return nullptr;
  }
  std::memmove(font->sheets + 1, font->sheets, sizeof(Sheet *) * size_t(font->sheet_count - 1));
  font->sheets[0] = sheet;
  return sheet;
}

// ---------------------------------------------------------------------------
// Native fonts
// ---------------------------------------------------------------------------

int font_native_open(Font *font, const char *face, int, int px, int style) {
  HFONT h = CreateFontA(px, 0, 0, 0, (style & FONT_BOLD) ? FW_BOLD : FW_NORMAL, (style & FONT_ITALIC) ? 1 : 0, 0, 0,
                        ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DRAFT_QUALITY, 0, face);
  font->platform->handle = h;
  return h ? 1 : 0;
}

static TEXTMETRICA native_metrics(Font *font) {
  TEXTMETRICA tm{};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font->platform->handle);
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return tm;
}

int font_native_max_width(Font *font) {
  font->max_width = native_metrics(font).tmMaxCharWidth;
  return font->max_width;
}

int font_native_height(Font *font) {
  font->size = native_metrics(font).tmHeight;
  return font->size;
}

int font_native_text_width(Font *font, const char *text, int bytes) {
  if (!font->platform->handle || bytes <= 0) return 0;
  // The layer's ANSI code page is UTF-8: the bytes are measured as they are.
  SIZE extent{0, 0};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font->platform->handle);
  GetTextExtentPoint32A(dc, text, bytes, &extent);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return extent.cx;
}

void font_native_close(Font *font) {
  // Closed whether or not the font has an App: App-less fonts hold a native
  // font too.
  if (font->platform && font->platform->handle) {
    DeleteObject(font->platform->handle);
    font->platform->handle = nullptr;
  }
}

// Code points without a drawable glyph: the C0 and C1 controls.
static bool is_control(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

// Measures the 256 characters from base in the DC's font: widths gets each
// advance (-1 for one that draws nothing), chars its UTF-8 form. Returns the
// widest advance, at least `widest`.
static int measure_glyphs(HDC dc, int base, int widest, int16_t *widths, char chars[256][7]) {
  for (int k = 0; k < 256; k++) {
    uint32_t cp = uint32_t(base + k);
    widths[k] = -1;
    utf8_encode_char(cp, chars[k]);
    if (is_control(cp)) continue;
    SIZE extent{0, 0};
    GetTextExtentPoint32A(dc, chars[k], int(std::strlen(chars[k])), &extent);
    if (extent.cx <= 0) continue;
    widths[k] = int16_t(extent.cx > 0x7FFF ? 0x7FFF : extent.cx);
    if (extent.cx > widest) widest = extent.cx;
  }
  return widest;
}

// Draws each measured glyph black on white, centred in its cell of the
// 32 by 8 grid.
static void draw_glyphs(HDC dc, const int16_t *widths, char chars[256][7], int cw, int ch) {
  PatBlt(dc, 0, 0, 32 * cw, 8 * ch, WHITENESS);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  for (int k = 0; k < 256; k++) {
    if (widths[k] < 0) continue;
    int x = (k & 31) * cw, y = (k >> 5) * ch;
    // Each glyph is clipped to its own cell.
    HRGN cell = CreateRectRgn(x, y, x + cw, y + ch);
    SelectClipRgn(dc, cell);
    DeleteObject(cell);
    TextOutA(dc, x + (cw - widths[k]) / 2, y + 1, chars[k], int(std::strlen(chars[k])));
  }
  SelectClipRgn(dc, nullptr);
}

// Reads the grid back into image row by row: black is a glyph pixel. False
// when a row cannot be read.
static bool read_glyph_pixels(HDC dc, HBITMAP bits, Image *image, int cw, int ch) {
  struct {
    BITMAPINFOHEADER header;
    uint32_t masks[3];
  } info{};
  std::vector<uint32_t> row(size_t(32 * cw));
  info.header.biSize = 40;
  info.header.biWidth = 32 * cw;
  info.header.biHeight = 8 * ch;
  info.header.biPlanes = 1;
  info.header.biBitCount = 32;
  info.header.biCompression = BI_RGB;
  bool read_ok = true;
  for (int y = 0; y < 8 * ch && read_ok; y++) {
    // Scan line 0 is the bottom row of a bottom-up DIB.
    read_ok = GetDIBits(dc, bits, UINT(8 * ch - 1 - y), 1, row.data(), reinterpret_cast<BITMAPINFO *>(&info),
                        DIB_RGB_COLORS) == 1;
    for (int x = 0; x < 32 * cw; x++) image->rows8[y][x] = (row[size_t(x)] & 0xFFFFFF) == 0 ? 0 : 1;
  }
  return read_ok;
}

// The cells are wider and two rows higher than the glyphs, each glyph drawn
// centred in its cell, so that the text slots read them with the centred
// cell geometry: ink that reaches past the advance (or left of the origin)
// is kept, as the platform's own text drawing shows it.
Sheet *font_native_sheet(Font *font, int base) {
  HFONT handle = font->platform->handle;
  if (!handle) return nullptr;
  int16_t *widths = static_cast<int16_t *>(app_alloc(256 * 2));
  if (!widths) return nullptr;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ old_font = SelectObject(dc, handle);
  char chars[256][7];
  int widest = measure_glyphs(dc, base, font->max_width, widths, chars);
  if (widest > font->max_width) font->max_width = widest;
  int size = font->size > 0 ? font->size : 1;
  int pad = size / 4 > 2 ? size / 4 : 2;
  int cw = widest + 2 * pad, ch = size + 2;
  Image *image = image_new(32 * cw, 8 * ch, 8);
  HBITMAP bits = image ? CreateCompatibleBitmap(screen, 32 * cw, 8 * ch) : nullptr;
  ReleaseDC(nullptr, screen);
  if (!image || !bits) {
    SelectObject(dc, old_font);
    DeleteDC(dc);
    if (bits) DeleteObject(bits);
    app_free(widths);
    image_free(image);
    return nullptr;
  }
  const Colour palette[2] = {0x00000000u, 0xFFFFFFFFu};  // opaque black glyphs, transparent ground
  image_set_palette(image, 2, palette);
  HGDIOBJ old_bitmap = SelectObject(dc, bits);
  draw_glyphs(dc, widths, chars, cw, ch);
  bool read_ok = read_glyph_pixels(dc, bits, image, cw, ch);
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteDC(dc);
  DeleteObject(bits);
  Sheet *sheet = read_ok ? sheet_make(base, image) : nullptr;
  if (!sheet) {
    app_free(widths);
    image_free(image);
    return nullptr;
  }
  sheet->widths = widths;
  return sheet;
}
