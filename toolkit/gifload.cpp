// GIF reader: the loader's reader protocol over the GIF codec's LZW decoder.
#include "toolkit/gifload.h"

#include <cstring>

#include "toolkit/gif.h"
#include "toolkit/image.h"
#include "toolkit/loader.h"
#include "toolkit/memory.h"
#include "toolkit/palette.h"

// Reads GIF data for the loader protocol and builds images from decoded GIF files. gifload_read
// streams one picture: it checks the signature, skips extensions while keeping a transparent
// index, reads the image descriptor, then resolves and pads the colour table. It then decodes rows
// one at a time into the loader's 8- or 32-bit rows, calling header, start, then progress and row
// per row, then done. Meanwhile loader->phase moves through 1, 2, 3 and 0, or to -1 on any
// failure. gifload_make_image turns an already decoded frame into an 8-bit Image, and
// gifload_first and gifload_frames apply it to a whole loaded file through each_image.
static constexpr int GRAPHIC_CONTROL = 249;

// Interlaced rows arrive in four passes: pass p begins at PASS_FIRST[p] and advances by
// PASS_DISTANCE[p], so an 8-row image is delivered as row 0, then 4, then 2 and 6, then 1, 3, 5
// and 7.
static const int PASS_FIRST[4] = {0, 4, 2, 1};
static const int PASS_DISTANCE[4] = {8, 8, 4, 2};
// PASS_STEP only sets loader->row_step, and with it the next_row reported to callbacks; it does
// not choose which rows are decoded.
static const int PASS_STEP[4] = {8, 4, 2, 1};

int gifload_byte(FILE *stream) { return gif_get_byte(stream); }

// Common exit for every failure: frees the file, sets phase -1, passes an optional message to the
// message callback, then calls error, and returns -1 for the caller to return unchanged.
int gifload_fail(Loader *loader, Gif *gif, const char *message) {
  gif_file_free(gif);
  loader->phase = -1;
  if (message && loader->message) loader->message(loader, message);
  if (loader->error) loader->error(loader);
  return -1;
}

// The transparent index a graphic control extension names, or -1.
static int transparent_index(Gifextension *extension) {
  // Only a graphic control extension whose first sub-block is 4 bytes long, with bit 0 of its
  // first byte set, names an index, and that index is the fourth byte.
  if (!extension || extension->label != GRAPHIC_CONTROL || extension->chunk_count < 1) return -1;
  Gifchunk *chunk = extension->chunks[0];
  if (chunk->length != 4 || !(chunk->bytes[0] & 1)) return -1;
  return chunk->bytes[3];
}

// The colour table an image uses, padded to 256 entries: a file's pixels
// may hold indices beyond its table (or there may be no table at all), and
// such a pixel takes the table's first colour (black without a table).
static void padded_table(Colourmap *table, Colour *out) {
  // Example: a 4-colour table gives entries 0 to 3 from the table and entries 4 to 255 all equal
  // to entry 0.
  Colour fill = table && table->count > 0 ? table->colours[0] : 0;
  for (int i = 0; i < 256; i++) out[i] = table && i < table->count ? table->colours[i] : fill;
}

int gifload_read(Loader *loader) {
  loader->phase = 1;
  FILE *stream = loader->file;
  if (!stream) return gifload_fail(loader, nullptr, "The file is not open.");
  Gif *gif = gif_file_new();
  if (!gif) return gifload_fail(loader, nullptr, "Ran out of memory.");

  // The loader may already have consumed up to 6 signature bytes while identifying the file; those
  // are refilled from "GIF89a" and only the rest is read, so n = 3 reads 3 more bytes.
  int n = loader->signature_bytes;
  if (n >= 1 && n <= 6) {
    std::memcpy(gif->signature, "GIF89a", size_t(n));
    gif_get_bytes(stream, reinterpret_cast<uint8_t *>(gif->signature) + n, 6 - n);
  } else {
    gif_get_bytes(stream, reinterpret_cast<uint8_t *>(gif->signature), 6);
  }
  if (std::memcmp(gif->signature, "GIF", 3) != 0) return gifload_fail(loader, gif, "The file is not GIF.");
  gif_screen_read(stream, gif->screen);

  int transparent = -1;
  Gifblock *block = gif_block_new();
  if (!block) return gifload_fail(loader, gif, "Ran out of memory.");
  // Extensions before the first image are read and dropped, keeping only the latest transparent
  // index. Any introducer other than '!' or ',', or a failed extension allocation, ends the search
  // with no image.
  for (;;) {
    block->introducer = gifload_byte(stream);
    if (block->introducer == '!') {
      Gifextension *extension = gif_extension_new();
      if (!extension) break;
      gif_extension_read(stream, extension);
      int t = transparent_index(extension);
      if (t >= 0) transparent = t;
      gif_extension_free(extension);
      continue;
    }
    if (block->introducer == ',') block->image = gif_image_new();
    break;
  }
  if (!block->image) {
    gif_block_free(block);
    return gifload_fail(loader, gif, "No GIF image block found.");
  }
  gif_file_append(gif, block);
  Gifimage *image = block->image;

  image->left = gif_get_word(stream);
  image->top = gif_get_word(stream);
  image->width = gif_get_word(stream);
  image->height = gif_get_word(stream);
  // In the descriptor's packed byte, bit 7 flags a local table, bit 6 interlace, bit 5 sorting,
  // and bits 4-3 are reserved. Bits 2-0 give a table of 2^(n+1) entries, so low bits of 2 mean 8
  // colours.
  int packed = gifload_byte(stream);
  image->has_local_table = (packed >> 7) & 1;
  image->interlaced = (packed >> 6) & 1;
  image->sorted = (packed >> 5) & 1;
  image->reserved = (packed >> 3) & 3;
  if (image->has_local_table) image->table_size_bits = (packed & 7) + 1;

  // Row bookkeeping is set before the header callback so that it sees the picture's size and pass
  // count.
  loader->width = image->width;
  loader->height = image->height;
  loader->pass = 1;
  loader->passes = image->interlaced ? 4 : 1;
  loader->row_index = 0;
  loader->next_row = 0;
  loader->row_step = 1;
  // A header may claim sizes no picture has (or none at all): refuse them
  // before anything is allocated.
  if (!loader_size_ok(loader->width, loader->height)) return gifload_fail(loader, gif, nullptr);
  if (!loader_call(loader, loader->header)) return gifload_fail(loader, gif, nullptr);

  loader->phase = 2;
  if (image->has_local_table) {
    image->local_table->count = 1 << image->table_size_bits;
    gif_table_read(stream, image->local_table);
  }
  Colourmap *global = gif->screen->global_table;
  // The transparent entry is marked by setting its low eight bits, in the local table when that
  // table holds the index, else in the global one. An index past both is ignored.
  if (transparent >= 0) {
    if (image->has_local_table && transparent < image->local_table->count)
      image->local_table->colours[transparent] |= 0xFF;
    else if (transparent < global->count)
      global->colours[transparent] |= 0xFF;
  }
  // The local table is used only when it has entries; the chosen table is then padded so that
  // every byte a pixel can hold indexes colours.
  Colourmap *table = image->local_table->count > 0 ? image->local_table : global;
  Colour colours[256];
  padded_table(table, colours);
  uint8_t map[256];
  bool imposed = loader->palette_in != nullptr;
  // An imposed palette maps each of the 256 file colours to one of its entries, and 8-bit output
  // keeps it. Otherwise indices past the table become 0, and 8-bit output gets the file's table,
  // with at least one entry.
  if (imposed) {
    palette_map(loader->palette_in, map, 256, colours);
    if (loader->depth == 8) loader->palette_out = palette_new(loader->palette_in->count, loader->palette_in->colours);
  } else {
    for (int i = 0; i < 256; i++) map[i] = uint8_t(i < table->count ? i : 0);
    if (loader->depth == 8) loader->palette_out = palette_new(table->count > 0 ? table->count : 1, colours);
  }
  if (loader->depth == 8 && !loader->palette_out) return gifload_fail(loader, gif, "Ran out of memory.");
  if (!loader_call(loader, loader->start)) return gifload_fail(loader, gif, nullptr);

  if (!loader_alloc_rows(loader)) return gifload_fail(loader, gif, "Ran out of memory.");
  uint8_t *indices = nullptr;
  // 32-bit output decodes each row into this single scratch row of indices and then converts it to
  // colours; 8-bit output decodes straight into its own rows.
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

  // Decodes row r and converts it, then calls progress and, only if that succeeds, row; a false
  // result stops decoding. The modulo keeps a mapped index inside the imposed palette.
  auto deliver = [&](int r) {
    loader->row_index = r;
    uint8_t *out = loader->depth == 8 ? loader->rows8[r] : indices;
    gif_decode_row(stream, decoder, out, loader->width);
    if (loader->depth == 8) {
      for (int x = 0; x < loader->width; x++) out[x] = map[out[x]];
    } else {
      // An imposed palette gives its own colours; otherwise the file's.
      for (int x = 0; x < loader->width; x++)
        loader->rows32[r][x] = imposed && loader->palette_in->count > 0
                                   ? loader->palette_in->colours[map[out[x]] % loader->palette_in->count]
                                   : colours[out[x]];
    }
    loader->next_row = r + loader->row_step;
    return loader_call(loader, loader->progress) && loader_call(loader, loader->row);
  };
  bool stopped = false;
  if (image->interlaced) {
    for (int p = 0; p < 4 && !stopped; p++) {
      loader->pass = p + 1;
      loader->row_step = PASS_STEP[p];
      loader->next_row = PASS_FIRST[p];
      for (int r = PASS_FIRST[p]; r < loader->height && !stopped; r += PASS_DISTANCE[p]) stopped = !deliver(r);
    }
  } else {
    loader->pass = 1;
    loader->row_step = 1;
    for (int r = 0; r < loader->height && !stopped; r++) stopped = !deliver(r);
  }
  // The decoder and scratch row are released on both outcomes. The file is freed before done, so a
  // refusal from done passes nothing to free.
  gif_decoder_free(decoder);
  app_free(indices);
  if (stopped) return gifload_fail(loader, gif, nullptr);
  gif_file_free(gif);
  if (!loader_call(loader, loader->done)) return gifload_fail(loader, nullptr, nullptr);
  loader->phase = 0;
  return 0;
}

Image *gifload_make_image(Gifimage *gimage, Gifextension *extension, Gifscreen *screen) {
  // Needs decoded rows and a table with at least one entry, the local table if it has entries,
  // else the screen's global one; otherwise the result is null.
  if (!gimage || !gimage->rows) return nullptr;
  Colourmap *table = gimage->local_table && gimage->local_table->count > 0
                         ? gimage->local_table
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
  // The rows move into the image and are cleared in the frame, so the frame no longer refers to
  // them.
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
  // last is not reset after an image, so a frame with no extension of its own uses the most recent
  // earlier one; fn returning false stops the walk.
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
  // Only the first image block is tried: if it cannot be made, the result is null even when later
  // frames could be.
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
  // Null comes back only when the file fails to load or the list cannot be made; a file whose
  // frames all fail gives an empty list.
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
