// Image record, depth conversions and palette compaction.
#include "toolkit/images/image.h"

#include <cstdlib>
#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/drawing/colour.h"
#include "toolkit/drawing/palette.h"

// Builds, copies and frees 8-bit indexed and 32-bit images whose rows are separate allocations,
// converts between the two depths, and compacts or queries their palettes. A colour keeps blue,
// green and red in its top three bytes and transparency in its low byte, where bit 0x80 marks a
// transparent pixel. image_reduce first tries an exact palette of at most 256 distinct colours,
// kept as a sorted key table, and falls back to a fixed 6x6x6 cube with greys. Palette lookups
// check cmap_size, and in most of them an index past the palette reads as transparent white.
static constexpr Colour TRANSPARENT_WHITE = 0xFFFFFFFFu;

Image *image_new(int width, int height, int depth) {
  if ((depth != 8 && depth != 32) || width < 0 || height < 0) return nullptr;
  // Computed in 64 bits so width times four cannot overflow an int: width 600,000,000 at depth 32
  // gives 2.4e9, which is refused.
  int64_t row_bytes = int64_t(width) * (depth / 8);
  if (row_bytes > 0x7FFFFFFF) return nullptr;
  Image *image = static_cast<Image *>(app_calloc(int(sizeof(Image))));
  if (!image) return nullptr;
  image->depth = depth;
  image->width = width;
  image->height = height;
  // With no rows the row array is never made, so rows8 and rows32 stay null from app_calloc.
  if (height == 0) return image;
  void **rows = static_cast<void **>(app_calloc(int(sizeof(void *)) * height));
  if (!rows) {
    app_free(image);
    return nullptr;
  }
  if (depth == 8)
    image->rows8 = reinterpret_cast<uint8_t **>(rows);
  else
    image->rows32 = reinterpret_cast<Colour **>(rows);
  for (int y = 0; y < height; y++) {
    // A block of at least one byte, so that an empty row is still a row.
    rows[y] = app_alloc(row_bytes > 0 ? int(row_bytes) : 1);
    if (!rows[y]) {
      // Rows after the failing one are still the zeros app_calloc left in the array.
      image_free(image);
      return nullptr;
    }
  }
  return image;
}

void image_free(Image *image) {
  if (!image) return;
  void **rows = image->depth == 8 ? reinterpret_cast<void **>(image->rows8) : reinterpret_cast<void **>(image->rows32);
  if (rows) {
    for (int y = 0; y < image->height; y++) app_free(rows[y]);
    app_free(rows);
  }
  app_free(image->palette);
  app_free(image);
}

Image *image_copy(Image *image) {
  if (!image) return nullptr;
  Image *copy = image_new(image->width, image->height, image->depth);
  if (!copy) return nullptr;
  for (int y = 0; y < image->height; y++) {
    if (image->depth == 8)
      std::memcpy(copy->rows8[y], image->rows8[y], size_t(image->width));
    else
      std::memcpy(copy->rows32[y], image->rows32[y], size_t(image->width) * 4);
  }
  // The copy gets its own palette block through image_set_palette; a 32-bit image carries no
  // palette here.
  if (image->depth == 8 && image->cmap_size > 0) image_set_palette(copy, image->cmap_size, image->palette);
  return copy;
}

Rect image_rect(Image *image) { return Rect{0, 0, image->width, image->height}; }

void image_set_palette(Image *image, int count, const Colour *colours) {
  Colour *old = image->palette;
  Colour *fresh = nullptr;
  // The old palette is released only after the new block exists, so on an allocation failure both
  // palette and cmap_size stay as they were; a count of zero or less empties the palette, and null
  // colours give zeroed entries.
  if (count > 0) {
    fresh = static_cast<Colour *>(app_alloc(count * 4));
    if (!fresh) return;
    if (colours)
      std::memcpy(fresh, colours, size_t(count) * 4);
    else
      std::memset(fresh, 0, size_t(count) * 4);
  }
  image->palette = fresh;
  image->cmap_size = count > 0 ? count : 0;
  app_free(old);
}

int image_has_transparency(Image *image) {
  if (!image) return 0;
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      if (image->depth == 32) {
        if (image->rows32[y][x] & 0x80) return 1;
      } else if (image->depth == 8) {
        int i = image->rows8[y][x];
        // An index past the palette is not counted as transparent here.
        if (i < image->cmap_size && (image->palette[i] & 0x80)) return 1;
      }
    }
  }
  return 0;
}

// All transparent pixels collapse to one colour, and opaque ones lose their low byte, so
// 0x33669901 and 0x33669900 become the same entry.
static Colour canonical(Colour c) { return (c & 0x80) ? TRANSPARENT_WHITE : (c & ~Colour(0xFF)); }

// Order: transparency, red, green, blue, each as an unsigned byte.
static uint32_t order_key(Colour c) {
  // Rotates the low byte to the top and reverses the colour bytes: 0x11223380 gives 0x80332211, so
  // transparent colours sort after every opaque one.
  return ((c & 0xFF) << 24) | (((c >> 8) & 0xFF) << 16) | (((c >> 16) & 0xFF) << 8) | (c >> 24);
}

// Position of key in the sorted table, or where it would be inserted.
static int table_search(const uint32_t *keys, int count, uint32_t key, int *found) {
  int lo = 0, hi = count;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (keys[mid] == key) {
      *found = 1;
      return mid;
    }
    if (keys[mid] < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  *found = 0;
  // On a miss lo is the insertion point that keeps keys ascending.
  return lo;
}

Image *image_reduce_exact(Image *image) {
  if (!image || image->depth != 32) return nullptr;
  uint32_t keys[256];
  Colour colours[256];
  int count = 0;
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      Colour c = canonical(image->rows32[y][x]);
      uint32_t key = order_key(c);
      int found;
      int at = table_search(keys, count, key, &found);
      if (found) continue;
      // A 257th distinct colour gives up; image_reduce then falls back to the cube.
      if (count == 256) return nullptr;
      // Keys and colours shift together so colours[i] always belongs to keys[i].
      std::memmove(keys + at + 1, keys + at, size_t(count - at) * 4);
      std::memmove(colours + at + 1, colours + at, size_t(count - at) * 4);
      keys[at] = key;
      colours[at] = c;
      count++;
    }
  }
  Image *out = image_new(image->width, image->height, 8);
  if (!out) return nullptr;
  image_set_palette(out, count, colours);
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      int found;
      // Every pixel's key was inserted in the first pass, so the search always finds it, and the
      // position fits a byte because count is at most 256.
      out->rows8[y][x] = uint8_t(table_search(keys, count, order_key(canonical(image->rows32[y][x])), &found));
    }
  }
  return out;
}

// Cube entries 0 to 215 use the levels 0, 51, ..., 255 at r*36+g*6+b; entries 216 to 254 are 39
// greys from black to white, and 255 is transparent white.
static void cube_palette(Colour *p) {
  for (int r = 0; r < 6; r++)
    for (int g = 0; g < 6; g++)
      for (int b = 0; b < 6; b++)
        p[r * 36 + g * 6 + b] = (Colour(r * 51) << 8) | (Colour(g * 51) << 16) | (Colour(b * 51) << 24);
  for (int i = 0; i <= 38; i++) {
    Colour v = Colour(i * 255 / 38);
    p[216 + i] = (v << 8) | (v << 16) | (v << 24);
  }
  p[255] = TRANSPARENT_WHITE;
}

Image *image_reduce_cube(Image *image) {
  if (!image || image->depth != 32) return nullptr;
  Image *out = image_new(image->width, image->height, 8);
  if (!out) return nullptr;
  Colour palette[256];
  cube_palette(palette);
  image_set_palette(out, 256, palette);
  for (int y = 0; y < image->height; y++) {
    for (int x = 0; x < image->width; x++) {
      Colour c = image->rows32[y][x];
      int index;
      int r = (c >> 8) & 255, g = (c >> 16) & 255, b = (c >> 24) & 255;
      if (c & 0x80) {
        index = 255;
      } else if (r == g && g == b) {
        // For example r = 128 gives grey 19 and index 235; grey 0 uses cube black at index 0
        // instead of entry 216.
        int grey = 38 * r / 255;
        index = grey ? 216 + grey : 0;
      } else {
        // Each channel is truncated to its level: (200, 100, 10) gives 3*36 + 1*6 + 0 = 114.
        index = (r / 51) * 36 + (g / 51) * 6 + b / 51;
      }
      out->rows8[y][x] = uint8_t(index);
    }
  }
  return out;
}

Image *image_reduce(Image *image) {
  if (!image) return nullptr;
  if (image->depth == 8) return image_copy(image);
  Image *out = image_reduce_exact(image);
  return out ? out : image_reduce_cube(image);
}

Image *image_expand(Image *image) {
  if (!image || image->depth != 8) return nullptr;
  Image *out = image_new(image->width, image->height, 32);
  if (!out) return nullptr;
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) {
      int i = image->rows8[y][x];
      // Indices past the palette come out as transparent white.
      out->rows32[y][x] = i < image->cmap_size ? image->palette[i] : TRANSPARENT_WHITE;
    }
  return out;
}

// Sort order of compaction use records (use count x 256 + index): more used
// first, equal counts by the lower index.
static int palette_compare_use(const void *a, const void *b) {
  // A record holds the use count in its upper 24 bits and the index in its low 8.
  uint32_t ua = *static_cast<const uint32_t *>(a), ub = *static_cast<const uint32_t *>(b);
  uint32_t ca = ua >> 8, cb = ub >> 8;
  if (ca != cb) return ca > cb ? -1 : 1;
  int ia = int(ua & 255), ib = int(ub & 255);
  return ia - ib;
}

void image_compact_palette(Image *image) {
  if (!image || image->depth != 8) return;
  uint32_t use[256] = {};
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) use[image->rows8[y][x]]++;
  uint32_t records[256];
  int used = 0;
  for (int i = 0; i < 256; i++) {
    // Counts are capped so that count x 256 + index stays in 32 bits.
    uint32_t n = use[i] > 0xFFFFFF ? 0xFFFFFF : use[i];
    records[i] = n * 256 + uint32_t(i);
    if (use[i]) used++;
  }
  qsort(records, 256, sizeof(uint32_t), palette_compare_use);
  // After the sort the used indices come first; when every index is used the palette size is kept,
  // and the new size never exceeds the old one.
  int n = used == 256 ? image->cmap_size : used;
  if (n > image->cmap_size) n = image->cmap_size;  // indices past the palette are not kept
  Colour fresh[256];
  uint8_t map[256];
  for (int k = 0; k < 256; k++) {
    int index = int(records[k] & 255);
    Colour c = index < image->cmap_size ? image->palette[index] : TRANSPARENT_WHITE;
    if (k < n) fresh[k] = c;
    int to = k;
    // A colour equal to one already kept maps to that earlier slot, so duplicate palette entries
    // merge in the pixel data.
    for (int j = 0; j < k && j < n; j++)
      if (fresh[j] == c) {
        to = j;
        break;
      }
    if (to >= n) to = 0;  // an unused index past the new size; never read
    map[index] = uint8_t(to);
  }
  image->cmap_size = n;
  // Copies in place: n is at most cmap_size, so the existing block is large enough.
  if (n > 0) std::memcpy(image->palette, fresh, size_t(n) * 4);
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++) image->rows8[y][x] = map[image->rows8[y][x]];
}

int image_nearest_index(Image *image, Colour colour) {
  if (!image || image->cmap_size < 1) return 0;
  // Wraps the image's own palette without copying it, so palette_map can pick the nearest entry.
  Palette palette{image->cmap_size, image->palette};
  uint8_t out;
  palette_map(&palette, &out, 1, &colour);
  return out;
}

int image_file_kind(FILE *stream) {
  static const uint8_t signatures[4][3] = {
      {0x89, 0x50, 0x4E}, {0xFF, 0xD8, 0xFF}, {0x47, 0x49, 0x46}, {0x2F, 0x2A, 0x20}};
  uint8_t bytes[3];
  size_t got = std::fread(bytes, 1, 3, stream);
  // Back by what was read, not by three: a short stream (for example an
  // archive member near its end) must not be left before its start.
  if (got > 0) std::fseek(stream, -long(got), SEEK_CUR);
  // A stream shorter than three bytes is rewound as well before -1 is returned.
  if (got < 3) return -1;
  // The kind is the row of the matching signature plus one, so 1 to 4.
  for (int kind = 0; kind < 4; kind++)
    if (std::memcmp(bytes, signatures[kind], 3) == 0) return kind + 1;
  return -1;
}

Colour image_pixel(Image *image, int x, int y) {
  // Coordinates outside the image, and depths other than 8 and 32, read as transparent white.
  if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return TRANSPARENT_WHITE;
  if (image->depth == 32) return image->rows32[y][x];
  if (image->depth != 8) return TRANSPARENT_WHITE;
  int index = image->rows8[y][x];
  return index < image->cmap_size ? image->palette[index] : TRANSPARENT_WHITE;
}

Colour image_pixel_mono(Image *image, int x, int y) { return colour_mono(image_pixel(image, x, y)); }

Colour image_pixel_grey(Image *image, int x, int y) { return colour_grey(image_pixel(image, x, y)); }

static int index_of(Image *palette_image, Colour c) {
  for (int i = 0; i < palette_image->cmap_size; i++)
    if (palette_image->palette[i] == c) return i;
  // An exact match only; any other colour takes the last palette entry, or 0 for an empty palette.
  return palette_image->cmap_size > 0 ? palette_image->cmap_size - 1 : 0;
}

int image_index_mono(Image *image, Image *palette_image, int x, int y) {
  return index_of(palette_image, image_pixel_mono(image, x, y));
}

int image_index_grey(Image *image, Image *palette_image, int x, int y) {
  return index_of(palette_image, image_pixel_grey(image, x, y));
}
