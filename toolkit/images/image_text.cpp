// Reader of the image text format.
#include "toolkit/images/image_text.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/drawing/graphics.h"
#include "toolkit/images/image.h"
#include "toolkit/images/loader.h"

static const char BANNER[] = "/* QuorvInc image type 2 */\n";
static constexpr int LINE_SIZE = 98;

// One line (at most LINE_SIZE - 1 bytes with its line feed); text mode turns
// a CR LF line end into LF. 0 at the end of the file.
static int read_line(FILE *stream, char *line, int text_mode) {
  if (!std::fgets(line, LINE_SIZE, stream)) return 0;
  size_t n = std::strlen(line);
  if (text_mode && n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') {
    line[n - 2] = '\n';
    line[n - 1] = '\0';
  }
  return 1;
}

static int is_hex(int c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

static int hex_value(int c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

int image_text_number(FILE *stream) {
  int c;
  do {
    c = std::fgetc(stream);
  } while (c != EOF && (c < '0' || c > '9'));
  if (c == EOF) return 0;
  // Unsigned arithmetic: an absurdly long number wraps instead of
  // overflowing; callers keep only the low bits anyway.
  uint32_t value = uint32_t(c - '0');
  if (c == '0') {
    int next = std::fgetc(stream);
    if (next == 'x' || next == 'X') {
      value = 0;
      while ((c = std::fgetc(stream)) != EOF && is_hex(c)) value = value * 16 + uint32_t(hex_value(c));
      if (c != EOF) std::ungetc(c, stream);
      return int(value);
    }
    if (next != EOF) std::ungetc(next, stream);
  }
  while ((c = std::fgetc(stream)) != EOF && c >= '0' && c <= '9') value = value * 10 + uint32_t(c - '0');
  if (c != EOF) std::ungetc(c, stream);
  return int(value);
}

Colour image_text_colour(FILE *stream) {
  int t = image_text_number(stream) & 255;
  int r = image_text_number(stream) & 255;
  int g = image_text_number(stream) & 255;
  int b = image_text_number(stream) & 255;
  return colour_argb(t, r, g, b);
}

static Image *read_image(FILE *stream, int text_mode) {
  if (!stream) return nullptr;
  char line[LINE_SIZE];
  if (!read_line(stream, line, text_mode) || std::strcmp(line, BANNER) != 0) return nullptr;
  int depth = 8, width = 0, height = 0, cmap_size = 0;
  for (int i = 0; i < 4; i++) {
    if (!read_line(stream, line, text_mode)) return nullptr;
    if (std::strncmp(line, "/* depth  = ", 12) == 0)
      depth = std::atoi(line + 12);
    else if (std::strncmp(line, "/* width  = ", 12) == 0)
      width = std::atoi(line + 12);
    else if (std::strncmp(line, "/* height = ", 12) == 0)
      height = std::atoi(line + 12);
    else if (std::strncmp(line, "/* cmap_size = ", 15) == 0)
      cmap_size = std::atoi(line + 14);
  }
  // Sizes come from outside the program (font folders): refuse what cannot
  // be a real picture rather than allocate it, and palettes beyond 8 bits.
  if (width < 0 || height < 0 || width > LOADER_MAX_SIDE || height > LOADER_MAX_SIDE ||
      int64_t(width) * height > loader_max_pixels())
    return nullptr;
  if (depth == 8 && (cmap_size < 0 || cmap_size > 256)) return nullptr;
  Image *image = image_new(width, height, depth);
  if (!image) return nullptr;
  if (depth == 8) {
    if (!read_line(stream, line, text_mode) ||
        (std::strncmp(line, "Colour ", 7) != 0 && std::strncmp(line, "static Colour ", 14) != 0)) {
      image_free(image);
      return nullptr;
    }
    Colour colours[256];
    for (int i = 0; i < cmap_size; i++) colours[i] = image_text_colour(stream);
    if (!read_line(stream, line, text_mode) || !read_line(stream, line, text_mode)) {
      image_free(image);
      return nullptr;
    }
    if (cmap_size > 0)
      image_set_palette(image, cmap_size, colours);
    else if (width > 0 && height > 0) {
      // Pixels without a palette have nothing to index.
      image_free(image);
      return nullptr;
    }
  }
  if (!read_line(stream, line, text_mode)) {
    image_free(image);
    return nullptr;
  }
  // Pixels past the end of the file read as 0. Once the end is reached the
  // rest of the rows are zeroed at once instead of read number by number: a
  // short file may declare 16 million pixels.
  size_t pixel_bytes = size_t(depth / 8);
  for (int y = 0; y < height; y++) {
    uint8_t *row = depth == 8 ? image->rows8[y] : reinterpret_cast<uint8_t *>(image->rows32[y]);
    int x = 0;
    for (; x < width && !std::feof(stream); x++) {
      if (depth == 32) {
        image->rows32[y][x] = image_text_colour(stream);
        continue;
      }
      int index = image_text_number(stream) & 255;
      // An index past the palette would be read out of bounds later.
      image->rows8[y][x] = uint8_t(index < cmap_size ? index : 0);
    }
    std::memset(row + size_t(x) * pixel_bytes, 0, size_t(width - x) * pixel_bytes);
  }
  return image;
}

Image *image_text_read(FILE *stream) { return read_image(stream, 0); }

Image *image_text_load(const char *path) {
  FILE *stream = path ? std::fopen(path, "r") : nullptr;
  if (!stream) return nullptr;
  Image *image = read_image(stream, 1);
  std::fclose(stream);
  return image;
}
