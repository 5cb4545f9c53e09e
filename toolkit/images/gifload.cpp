// GIF reader: the loader's reader protocol over the GIF codec's LZW decoder.
#include "toolkit/images/gifload.h"

#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/gif.h"
#include "toolkit/images/image.h"
#include "toolkit/images/loader.h"

static constexpr int GRAPHIC_CONTROL = 249;

static const int PASS_FIRST[4] = {0, 4, 2, 1};
static const int PASS_DISTANCE[4] = {8, 8, 4, 2};
static const int PASS_STEP[4] = {8, 4, 2, 1};

int gifload_byte(FILE *stream) { return gif_get_byte(stream); }

int gifload_fail(Loader *loader, Gif *gif, const char *message) {
  gif_file_free(gif);
  loader->phase = -1;
  if (message && loader->message) loader->message(loader, message);
  if (loader->error) loader->error(loader);
  return -1;
}

// The transparent index a graphic control extension names, or -1.
static int transparent_index(Gifextension *extension) {
  if (!extension || extension->label != GRAPHIC_CONTROL || extension->chunk_count < 1) return -1;
  Gifchunk *chunk = extension->chunks[0];
  if (chunk->length != 4 || !(chunk->bytes[0] & 1)) return -1;
  return chunk->bytes[3];
}

// The colour table an image uses, padded to 256 entries: a file's pixels
// may hold indices beyond its table (or there may be no table at all), and
// such a pixel takes the table's first colour (black without a table).
static void padded_table(Colourmap *table, Colour *out) {
  Colour fill = table && table->count > 0 ? table->colours[0] : 0;
  for (int i = 0; i < 256; i++) out[i] = table && i < table->count ? table->colours[i] : fill;
}

// The first six bytes: a signature the sniffer already consumed counts as
// the start of "GIF89a". False when the file is not GIF.
static bool read_signature(Loader *loader, FILE *stream, Gif *gif) {
  int n = loader->signature_bytes;
  if (n >= 1 && n <= 6) {
    std::memcpy(gif->signature, "GIF89a", size_t(n));
    gif_get_bytes(stream, reinterpret_cast<uint8_t *>(gif->signature) + n, 6 - n);
  } else {
    gif_get_bytes(stream, reinterpret_cast<uint8_t *>(gif->signature), 6);
  }
  return std::memcmp(gif->signature, "GIF", 3) == 0;
}

// Skips extensions up to the first image descriptor, remembering the last
// transparent index a graphic control extension names. Gives the block an
// image only when one was found.
static void read_first_image_block(FILE *stream, Gifblock *block, int *transparent) {
  for (;;) {
    block->introducer = gifload_byte(stream);
    if (block->introducer == '!') {
      Gifextension *extension = gif_extension_new();
      if (!extension) break;
      gif_extension_read(stream, extension);
      int t = transparent_index(extension);
      if (t >= 0) *transparent = t;
      gif_extension_free(extension);
      continue;
    }
    if (block->introducer == ',') block->image = gif_image_new();
    break;
  }
}

static void read_image_descriptor(FILE *stream, Gifimage *image) {
  image->left = gif_get_word(stream);
  image->top = gif_get_word(stream);
  image->width = gif_get_word(stream);
  image->height = gif_get_word(stream);
  int packed = gifload_byte(stream);
  image->has_local_table = (packed >> 7) & 1;
  image->interlaced = (packed >> 6) & 1;
  image->sorted = (packed >> 5) & 1;
  image->reserved = (packed >> 3) & 3;
  if (image->has_local_table) image->table_size_bits = (packed & 7) + 1;
}

static void set_row_order(Loader *loader, const Gifimage *image) {
  loader->width = image->width;
  loader->height = image->height;
  loader->pass = 1;
  loader->passes = image->interlaced ? 4 : 1;
  loader->row_index = 0;
  loader->next_row = 0;
  loader->row_step = 1;
}

namespace {
// What rows are decoded with: the file's colours padded to 256 entries and
// the map from file index to output index.
struct GifColours {
  Colour colours[256];
  uint8_t map[256];
  bool imposed;
};
}  // namespace

// Reads the local table, marks the transparent colour in the
// table the image uses, and builds the index map (to an imposed palette when
// the caller gave one). False when the 8-bit output palette could not be made.
static bool build_colours(Loader *loader, FILE *stream, Gif *gif, Gifimage *image, int transparent, GifColours *out) {
  if (image->has_local_table) {
    image->local_table->count = 1 << image->table_size_bits;
    gif_table_read(stream, image->local_table);
  }
  Colourmap *global = gif->screen->global_table;
  if (transparent >= 0) {
    if (image->has_local_table && transparent < image->local_table->count)
      image->local_table->colours[transparent] |= 0xFF;
    else if (transparent < global->count)
      global->colours[transparent] |= 0xFF;
  }
  Colourmap *table = image->local_table->count > 0 ? image->local_table : global;
  padded_table(table, out->colours);
  out->imposed = loader->palette_in != nullptr;
  if (out->imposed) {
    // The padding repeats the first colour: its entries map as the first
    // does, so only the table's own colours are searched in the palette.
    int own = table->count < 1 ? 1 : table->count > 256 ? 256 : table->count;
    palette_map(loader->palette_in, out->map, own, out->colours);
    for (int i = own; i < 256; i++) out->map[i] = out->map[0];
    if (loader->depth == 8) loader->palette_out = palette_new(loader->palette_in->count, loader->palette_in->colours);
  } else {
    for (int i = 0; i < 256; i++) out->map[i] = uint8_t(i < table->count ? i : 0);
    if (loader->depth == 8) loader->palette_out = palette_new(table->count > 0 ? table->count : 1, out->colours);
  }
  return !(loader->depth == 8 && !loader->palette_out);
}

namespace {
// One pass over the pixel data: where each decoded row goes.
struct GifRowState {
  Loader *loader;
  FILE *stream;
  Gifdecoder *decoder;
  uint8_t *indices;  // scratch row of file indices for 32-bit output
  const GifColours *colours;
};
}  // namespace

// Decodes row r into the loader's rows and tells the caller. False when a
// callback asked to stop.
static bool deliver_row(GifRowState *state, int r) {
  Loader *loader = state->loader;
  const GifColours *c = state->colours;
  loader->row_index = r;
  uint8_t *out = loader->depth == 8 ? loader->rows8[r] : state->indices;
  gif_decode_row(state->stream, state->decoder, out, loader->width);
  if (loader->depth == 8) {
    for (int x = 0; x < loader->width; x++) out[x] = c->map[out[x]];
  } else if (c->imposed && loader->palette_in->count > 0) {
    // An imposed palette gives its own colours; otherwise the file's.
    const Palette *palette = loader->palette_in;
    Colour *row = loader->rows32[r];
    for (int x = 0; x < loader->width; x++) row[x] = palette->colours[c->map[out[x]] % palette->count];
  } else {
    Colour *row = loader->rows32[r];
    for (int x = 0; x < loader->width; x++) row[x] = c->colours[out[x]];
  }
  loader->next_row = r + loader->row_step;
  return loader_call(loader, loader->progress) && loader_call(loader, loader->row);
}

// Delivers every row in file order (four passes when interlaced). True when
// a callback stopped the read.
static bool deliver_rows(GifRowState *state, bool interlaced) {
  Loader *loader = state->loader;
  bool stopped = false;
  if (interlaced) {
    for (int p = 0; p < 4 && !stopped; p++) {
      loader->pass = p + 1;
      loader->row_step = PASS_STEP[p];
      loader->next_row = PASS_FIRST[p];
      for (int r = PASS_FIRST[p]; r < loader->height && !stopped; r += PASS_DISTANCE[p])
        stopped = !deliver_row(state, r);
    }
  } else {
    loader->pass = 1;
    loader->row_step = 1;
    for (int r = 0; r < loader->height && !stopped; r++) stopped = !deliver_row(state, r);
  }
  return stopped;
}

// Allocates the rows, decodes the pixel data into them and frees the file.
static int decode_pixels(Loader *loader, FILE *stream, Gif *gif, const Gifimage *image, const GifColours *colours) {
  if (!loader_alloc_rows(loader)) return gifload_fail(loader, gif, "Ran out of memory.");
  uint8_t *indices = nullptr;
  if (loader->depth == 32 && !(indices = static_cast<uint8_t *>(app_calloc(loader->width)))) {
    return gifload_fail(loader, gif, "Ran out of memory.");
  }
  loader->phase = 3;
  Gifdecoder *decoder = gif_decoder_new();
  if (!decoder) {
    app_free(indices);
    return gifload_fail(loader, gif, "Ran out of memory.");
  }
  gif_decoder_start(stream, decoder);
  GifRowState state = {loader, stream, decoder, indices, colours};
  bool stopped = deliver_rows(&state, image->interlaced);
  gif_decoder_free(decoder);
  app_free(indices);
  if (stopped) return gifload_fail(loader, gif, nullptr);
  gif_file_free(gif);
  return 0;
}

int gifload_read(Loader *loader) {
  loader->phase = 1;
  FILE *stream = loader->file;
  if (!stream) return gifload_fail(loader, nullptr, "The file is not open.");
  Gif *gif = gif_file_new();
  if (!gif) return gifload_fail(loader, nullptr, "Ran out of memory.");
  if (!read_signature(loader, stream, gif)) return gifload_fail(loader, gif, "The file is not GIF.");
  gif_screen_read(stream, gif->screen);

  int transparent = -1;
  Gifblock *block = gif_block_new();
  if (!block) return gifload_fail(loader, gif, "Ran out of memory.");
  read_first_image_block(stream, block, &transparent);
  if (!block->image) {
    gif_block_free(block);
    return gifload_fail(loader, gif, "No GIF image block found.");
  }
  gif_file_append(gif, block);
  Gifimage *image = block->image;
  read_image_descriptor(stream, image);
  set_row_order(loader, image);
  // A header may claim sizes no picture has (or none at all): refuse them
  // before anything is allocated.
  if (!loader_size_ok(loader->width, loader->height)) return gifload_fail(loader, gif, nullptr);
  if (!loader_call(loader, loader->header)) return gifload_fail(loader, gif, nullptr);

  loader->phase = 2;
  GifColours colours;
  if (!build_colours(loader, stream, gif, image, transparent, &colours))
    return gifload_fail(loader, gif, "Ran out of memory.");
  if (!loader_call(loader, loader->start)) return gifload_fail(loader, gif, nullptr);
  if (decode_pixels(loader, stream, gif, image, &colours) != 0) return -1;
  if (!loader_call(loader, loader->done)) return gifload_fail(loader, nullptr, nullptr);
  loader->phase = 0;
  return 0;
}

Image *gifload_make_image(Gifimage *gimage, Gifextension *extension, Gifscreen *screen) {
  if (!gimage || !gimage->rows) return nullptr;
  Colourmap *table = gimage->local_table && gimage->local_table->count > 0 ? gimage->local_table
                                                                           : (screen ? screen->global_table : nullptr);
  if (!table || table->count < 1) return nullptr;
  Image *image = static_cast<Image *>(app_calloc(int(sizeof(Image))));
  if (!image) return nullptr;
  image->depth = 8;
  image->width = gimage->width;
  image->height = gimage->height;
  image_set_palette(image, table->count, table->colours);
  // Marked in the image's own copy: frames sharing the global table may
  // name different transparent indices.
  int t = transparent_index(extension);
  if (t >= 0 && t < image->cmap_size) image->palette[t] |= 0xFF;
  image->rows8 = gimage->rows;
  gimage->rows = nullptr;
  // Indices past the table would be read out of bounds by every user of
  // the image: they take the first entry.
  for (int y = 0; y < image->height; y++)
    for (int x = 0; x < image->width; x++)
      if (image->rows8[y][x] >= image->cmap_size) image->rows8[y][x] = 0;
  return image;
}

// Calls fn(image, last extension seen) for each image block in file order.
template <class Fn>
static void each_image(Gif *gif, Fn fn) {
  Gifextension *last = nullptr;
  for (int i = 0; i < gif->block_count; i++) {
    Gifblock *block = gif->blocks[i];
    if (block->extension) last = block->extension;
    if (block->image && !fn(block->image, last)) return;
  }
}

Image *gifload_first(const char *path) {
  Gif *gif = gif_file_load(path);
  if (!gif) return nullptr;
  Image *result = nullptr;
  each_image(gif, [&](Gifimage *image, Gifextension *extension) {
    result = gifload_make_image(image, extension, gif->screen);
    return false;
  });
  gif_file_free(gif);
  return result;
}

Imagelist *gifload_frames(const char *path) {
  Gif *gif = gif_file_load(path);
  if (!gif) return nullptr;
  Imagelist *list = imagelist_new();
  if (list) {
    each_image(gif, [&](Gifimage *image, Gifextension *extension) {
      // A frame that cannot be made (no rows, no table) is left out.
      if (Image *frame = gifload_make_image(image, extension, gif->screen)) imagelist_append(list, frame);
      return true;
    });
  }
  gif_file_free(gif);
  return list;
}
