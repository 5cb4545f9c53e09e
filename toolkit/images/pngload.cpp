// PNG reader on libpng.
#include "toolkit/images/pngload.h"

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/loader.h"

static constexpr Colour TRANSPARENT_WHITE = 0xFFFFFFFFu;
// Largest chunk libpng may allocate (colour profiles, private chunks), and
// most ancillary chunks it keeps.
static constexpr png_alloc_size_t PNG_CHUNK_MAX = 8 << 20;
static constexpr png_uint_32 PNG_CHUNK_CACHE_MAX = 128;

int pngload_palette_size(int bit_depth) {
  switch (bit_depth) {
    case 1:
      return 2;
    case 2:
      return 4;
    case 4:
      return 16;
    default:
      return 256;
  }
}

Palette *pngload_grey_palette(int n, int t, Rowmap *map) {
  Palette *palette = palette_new(n, nullptr);
  if (!palette) return nullptr;
  int levels = n - t;
  int divisor = t ? n - 2 : n - 1;
  if (divisor < 1) divisor = 1;
  for (int i = 0; i < levels; i++)
    palette->colours[i] = colour_rgb(i * 255 / divisor, i * 255 / divisor, i * 255 / divisor);
  if (t && n > 0) palette->colours[levels] = TRANSPARENT_WHITE;
  map->grey_entries = levels;
  map->cube_levels = map->cube_entries = map->first_grey = map->below_ramp = 0;
  map->last_index = levels - 1;
  map->has_transparent = t;
  map->transparent_index = t ? levels : 0;
  map->transparent_colour = t ? TRANSPARENT_WHITE : 0;
  map->palette = palette;
  return palette;
}

Palette *pngload_cube_palette(int n, int t, Rowmap *map) {
  Palette *palette = palette_new(n, nullptr);
  if (!palette) return nullptr;
  int avail = n - t;
  int k = 0;
  for (int levels = 6; levels >= 1; levels--)
    if (levels * levels * levels <= avail) {
      k = levels;
      break;
    }
  int cube = k * k * k, greys = avail - cube;
  if (greys < 0) greys = 0;
  int d = k > 1 ? k - 1 : 1;
  for (int r = 0; r < k; r++)
    for (int g = 0; g < k; g++)
      for (int b = 0; b < k; b++)
        palette->colours[r * k * k + g * k + b] = colour_rgb(r * 255 / d, g * 255 / d, b * 255 / d);
  for (int i = 1; i <= greys; i++) {
    int v = i * 255 / (greys + 1);
    palette->colours[cube + i - 1] = colour_rgb(v, v, v);
  }
  if (t && n > 0) palette->colours[cube + greys] = TRANSPARENT_WHITE;
  map->cube_levels = k;
  map->cube_entries = cube;
  map->first_grey = cube;
  map->grey_entries = greys;
  map->below_ramp = 0;
  map->last_index = cube - 1;
  map->has_transparent = t;
  map->transparent_index = t ? cube + greys : 0;
  map->transparent_colour = t ? TRANSPARENT_WHITE : 0;
  map->palette = palette;
  return palette;
}

double pngload_screen_gamma() {
  const char *text = std::getenv("SCREEN_GAMMA");
  if (!text) return 2.2;
  // A value libpng would refuse (0, negative, absurd, not a number) would
  // make every PNG fail to load: such a setting counts as unset.
  double gamma = std::atof(text);
  return std::isfinite(gamma) && gamma >= 0.01 && gamma <= 100.0 ? gamma : 2.2;
}

// --- row mappers ------------------------------------------------------------------

void pngload_row_copy(Rowmap *map, const uint8_t *src, uint8_t *dst) { std::memcpy(dst, src, size_t(map->width)); }

void pngload_row_grey(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  for (int x = 0; x < map->width; x++) dst[x] = uint8_t((map->grey_entries - 1) * src[x] / 255);
}

void pngload_row_grey_alpha(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  for (int x = 0; x < map->width; x++) {
    int v = src[2 * x], a = src[2 * x + 1];
    dst[x] = uint8_t(a >= 128 ? map->transparent_index : (map->grey_entries - 1) * v / 255);
  }
}

static int cube_or_grey(Rowmap *map, int r, int g, int b) {
  if (r == g && g == b && map->grey_entries > 0) {
    int j = map->first_grey - 1 + (map->grey_entries - 1) * r / 255;
    if (j < map->first_grey) return map->below_ramp;
    if (j <= map->first_grey + map->grey_entries - 1) return j;
    return map->last_index;
  }
  int k = map->cube_levels;
  if (k < 1) return map->below_ramp;
  int rr = r * (k - 1) / 255, gg = g * (k - 1) / 255, bb = b * (k - 1) / 255;
  return k * (k * rr + gg) + bb;
}

void pngload_row_rgb(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  for (int x = 0; x < map->width; x++) dst[x] = uint8_t(cube_or_grey(map, src[3 * x], src[3 * x + 1], src[3 * x + 2]));
}

void pngload_row_rgba(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  for (int x = 0; x < map->width; x++) {
    const uint8_t *p = src + 4 * x;
    dst[x] =
        uint8_t(p[3] >= 128 && map->has_transparent ? map->transparent_index : cube_or_grey(map, p[0], p[1], p[2]));
  }
}

// The palette_map mappers convert the row to Colour words a slice at a time.
template <class Fn>
static void map_colours(Rowmap *map, uint8_t *dst, Fn colour_of) {
  Colour slice[256];
  for (int x = 0; x < map->width; x += 256) {
    int n = map->width - x < 256 ? map->width - x : 256;
    for (int i = 0; i < n; i++) slice[i] = colour_of(x + i);
    palette_map(map->palette, dst + x, n, slice);
  }
}

void pngload_row_grey_map(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  map_colours(map, dst, [&](int x) { return colour_rgb(src[x], src[x], src[x]); });
}

void pngload_row_grey_alpha_map(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  map_colours(map, dst, [&](int x) { return colour_argb(src[2 * x + 1], src[2 * x], src[2 * x], src[2 * x]); });
}

void pngload_row_rgb_map(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  map_colours(map, dst, [&](int x) { return colour_rgb(src[3 * x], src[3 * x + 1], src[3 * x + 2]); });
}

void pngload_row_rgba_map(Rowmap *map, const uint8_t *src, uint8_t *dst) {
  map_colours(map, dst, [&](int x) { return colour_argb(src[4 * x + 3], src[4 * x], src[4 * x + 1], src[4 * x + 2]); });
}

// --- reader -----------------------------------------------------------------------

// State that must survive libpng's long jump: it lives on the heap and its
// address is handed to libpng, so no field is kept in a register across a
// libpng call.
struct PngRead {
  png_structp png;
  png_infop info;
  Rowmap map;
  PngRowMapper mapper;
  int channels;       // bytes per decoded pixel libpng must deliver
  uint8_t **buffers;  // depth 8: one decode buffer per row
  int buffer_count;
};

static void release(PngRead *state) {
  if (state->png) png_destroy_read_struct(&state->png, state->info ? &state->info : nullptr, nullptr);
  if (state->buffers) {
    for (int i = 0; i < state->buffer_count; i++) app_free(state->buffers[i]);
    app_free(state->buffers);
  }
  app_free(state);
}

// Bytes per pixel a mapper reads, for a colour type after the depth-8
// transformations.
static int channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;  // RGB with alpha, and palette images expanded with a filler
  }
}

static PngRowMapper map_mapper(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY:
      return pngload_row_grey_map;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return pngload_row_grey_alpha_map;
    case PNG_COLOR_TYPE_RGB:
      return pngload_row_rgb_map;
    default:
      return pngload_row_rgba_map;
  }
}

// The file's palette cut to n entries: the most used ones when the file
// has a histogram, else the first n. Pixels then map to the nearest kept
// colour.
static Palette *file_palette(png_colorp colours, int count, int n, png_uint_16p histogram) {
  int order[256];
  for (int i = 0; i < count; i++) order[i] = i;
  if (histogram && n < count) {
    for (int i = 1; i < count; i++)
      for (int j = i; j > 0 && histogram[order[j]] > histogram[order[j - 1]]; j--) {
        int swap = order[j];
        order[j] = order[j - 1];
        order[j - 1] = swap;
      }
  }
  Palette *palette = palette_new(n, nullptr);
  if (!palette) return nullptr;
  for (int i = 0; i < n; i++) {
    png_color c = colours[order[i]];
    palette->colours[i] = colour_rgb(c.red, c.green, c.blue);
  }
  return palette;
}

// Chooses the result palette and the mapper of an 8-bit read; 0 when no
// palette could be made.
static int choose_palette(Loader *loader, PngRead *s, int colour_type, int bit_depth) {
  Rowmap *map = &s->map;
  int limit = loader->max_colours > 0 ? loader->max_colours : 256;
  if (limit > 256) limit = 256;
  png_colorp colours = nullptr;
  int count = 0;
  if (loader->palette_in) {
    map->palette = palette_new(loader->palette_in->count, loader->palette_in->colours);
    s->mapper = map_mapper(colour_type);
  } else if (png_get_PLTE(s->png, s->info, &colours, &count) && count > 0) {
    if (count > 256) count = 256;
    int n = limit < count ? limit : count;
    png_uint_16p histogram = nullptr;
    if (!png_get_hIST(s->png, s->info, &histogram)) histogram = nullptr;
    map->palette = file_palette(colours, count, n, histogram);
    s->mapper = map_mapper(colour_type);
  } else if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) {
    int n = pngload_palette_size(bit_depth);
    if (loader->max_colours > 0 && loader->max_colours < n) n = loader->max_colours;
    int t = colour_type == PNG_COLOR_TYPE_GRAY_ALPHA;
    pngload_grey_palette(n, t, map);
    s->mapper = t ? pngload_row_grey_alpha : pngload_row_grey;
  } else {
    pngload_cube_palette(limit, 1, map);
    s->mapper = colour_type == PNG_COLOR_TYPE_RGB ? pngload_row_rgb : pngload_row_rgba;
  }
  loader->palette_out = map->palette;
  return map->palette && map->palette->count > 0;
}

// The heap state with libpng's read and info structures; nullptr when any
// of them could not be made.
static PngRead *create_reader() {
  PngRead *s = static_cast<PngRead *>(app_calloc(int(sizeof(PngRead))));
  if (!s) return nullptr;
  s->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, s, nullptr, nullptr);
  if (!s->png) {
    release(s);
    return nullptr;
  }
  s->info = png_create_info_struct(s->png);
  if (!s->info) {
    release(s);
    return nullptr;
  }
  return s;
}

static void set_input_limits(Loader *loader, PngRead *s) {
  png_init_io(s->png, loader->file);
  png_set_sig_bytes(s->png, loader->signature_bytes);
  // A chunk header may declare up to 2 GB, which libpng would allocate
  // (past its chunk limit it only warns) before finding the file short.
  // The ancillary chunks this reader never uses (text, palettes, profiles,
  // private ones) are skipped unread; the others are small. The limits
  // also refuse oversized images in the header already.
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static const png_byte used_chunks[] = "gAMA\0sRGB\0hIST";
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_AS_DEFAULT, used_chunks, 3);
  png_set_chunk_malloc_max(s->png, PNG_CHUNK_MAX);
  png_set_chunk_cache_max(s->png, PNG_CHUNK_CACHE_MAX);
  png_set_user_limits(s->png, LOADER_MAX_SIDE, LOADER_MAX_SIDE);
}

// Reads the chunks before the image data and gives the loader the size;
// long-jumps on a malformed or oversized header.
static void read_header(Loader *loader, PngRead *s, int *bit_depth, int *colour_type) {
  png_read_info(s->png, s->info);
  png_uint_32 width = 0, height = 0;
  int interlace = 0;
  png_get_IHDR(s->png, s->info, &width, &height, bit_depth, colour_type, &interlace, nullptr, nullptr);
  // Sizes are checked before anything is allocated for them.
  if (width > png_uint_32(LOADER_MAX_SIDE) || height > png_uint_32(LOADER_MAX_SIDE) ||
      !loader_size_ok(int(width), int(height)))
    png_error(s->png, "image too large");
  loader->width = int(width);
  loader->height = int(height);
  loader->passes = 1;
  loader->pass = 0;
  loader->row_index = 0;
  loader->next_row = 0;
  loader->row_step = 1;
}

// Asks libpng for 8-bit samples: ARGB words for depth 32, and RGBA for a
// palette file read at depth 8 (the mappers pick the output index).
static void set_transformations(Loader *loader, PngRead *s, int colour_type) {
  png_set_strip_16(s->png);
  png_set_invert_alpha(s->png);
  png_set_packing(s->png);
  png_set_expand_gray_1_2_4_to_8(s->png);
  bool trns = png_get_valid(s->png, s->info, PNG_INFO_tRNS) != 0;
  if (loader->depth == 32) {
    if (colour_type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(s->png);
    if (colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(s->png);
    if (trns) png_set_tRNS_to_alpha(s->png);
    png_set_filler(s->png, 0, PNG_FILLER_BEFORE);
    png_set_swap_alpha(s->png);
  } else if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(s->png);
    if (trns) png_set_tRNS_to_alpha(s->png);
    png_set_filler(s->png, 0, PNG_FILLER_AFTER);
  }
}

static void set_gamma(PngRead *s) {
  double screen_gamma = pngload_screen_gamma();
  int intent = 0;
  double file_gamma = 0;
  // An sRGB file is shown as it is: no gamma correction. (The sRGB chunk
  // is already in the info structure; setting it again only warns.)
  if (!png_get_sRGB(s->png, s->info, &intent)) {
    if (!png_get_gAMA(s->png, s->info, &file_gamma) || !(file_gamma > 0)) file_gamma = 0.45455;
    png_set_gamma(s->png, screen_gamma, file_gamma);
  }
}

// Settles the row layout and allocates the rows (and the decode buffers of
// a depth-8 read); long-jumps when the layout is unexpected or memory ran out.
static void prepare_rows(Loader *loader, PngRead *s, int colour_type) {
  loader->passes = png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  s->map.row_bytes = int(png_get_rowbytes(s->png, s->info));
  // libpng writes row_bytes into every row: they must be exactly what the
  // rows were made for.
  int channels = loader->depth == 32 ? 4 : channels_of(colour_type);
  if (int64_t(s->map.row_bytes) != int64_t(loader->width) * channels) png_error(s->png, "unexpected row layout");
  if (!loader_alloc_rows(loader)) png_error(s->png, "out of memory");
  if (loader->depth == 8) {
    s->buffers = static_cast<uint8_t **>(app_calloc(int(sizeof(uint8_t *)) * loader->height));
    if (!s->buffers) png_error(s->png, "out of memory");
    for (; s->buffer_count < loader->height; s->buffer_count++)
      if (!(s->buffers[s->buffer_count] = static_cast<uint8_t *>(app_calloc(s->map.row_bytes))))
        png_error(s->png, "out of memory");
  }
}

// Reads every row of every pass, mapping depth-8 rows to palette indices.
// False when a callback asked to stop.
static bool read_rows(Loader *loader, PngRead *s) {
  loader->phase = 3;
  loader->row_step = 1;
  for (int p = 1; p <= loader->passes; p++) {
    loader->pass = p;
    loader->next_row = 0;
    for (int r = 0; r < loader->height; r++) {
      loader->row_index = r;
      png_bytep row = loader->depth == 32 ? reinterpret_cast<png_bytep>(loader->rows32[r]) : s->buffers[r];
      png_read_rows(s->png, nullptr, &row, 1);
      if (loader->depth == 8) s->mapper(&s->map, s->buffers[r], loader->rows8[r]);
      loader->next_row += 1;
      if (!loader_call(loader, loader->progress) || !loader_call(loader, loader->row)) return false;
    }
  }
  return true;
}

// libpng reports errors by long-jumping back here; the steps below hold
// nothing that needs unwinding, and everything they allocate is in s.
int pngload_read(Loader *loader) {
  loader->phase = 0;
  if (!loader->file) return -1;
  loader->phase = 1;
  PngRead *s = create_reader();
  if (!s) return -1;
  if (setjmp(png_jmpbuf(s->png))) {
    release(s);
    loader->phase = -1;
    if (loader->error) loader->error(loader);
    return -1;
  }
  set_input_limits(loader, s);
  int bit_depth = 0, colour_type = 0;
  read_header(loader, s, &bit_depth, &colour_type);
  if (!loader_call(loader, loader->header)) {
    release(s);
    return -1;
  }
  set_transformations(loader, s, colour_type);
  set_gamma(s);

  loader->phase = 2;
  s->map.width = loader->width;
  s->map.height = loader->height;
  if (loader->depth == 8 && !choose_palette(loader, s, colour_type, bit_depth)) png_error(s->png, "no palette");
  if (!loader_call(loader, loader->start)) {
    release(s);
    return -1;
  }
  prepare_rows(loader, s, colour_type);
  if (!read_rows(loader, s)) {
    release(s);
    return -1;
  }
  png_read_end(s->png, nullptr);
  release(s);
  if (!loader_call(loader, loader->done)) return -1;
  loader->phase = 0;
  return 0;
}
