// GIF codec: file records, their readers and writers, LZW decoding and
// encoding.
#include "toolkit/images/gif.h"

#include <algorithm>
#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/files/file.h"
#include "toolkit/images/loader.h"

// Reads and writes GIF files as a tree of records. A Gif holds the signature, a Gifscreen with its
// global Colourmap, and a growing array of Gifblocks; each block is an image (descriptor, optional
// local table, one byte per pixel in rows) or an extension (a label and data sub-blocks). Pixel
// data goes through a Gifdecoder or Gifencoder that works one row at a time, in file order for
// interlaced images, and keeps its bit, table and sub-block state between rows. So start, the
// rows, then finish or skip must run in that order on one stream. Short reads give zero bytes,
// which end block runs.
void *gif_alloc(int size) { return app_calloc(size); }

// --- bytes --------------------------------------------------------------------

int gif_get_byte(FILE *stream) {
  // End of file or a read error reads as 0, so a truncated file looks like zero bytes, which the
  // sub-block readers take as a terminator.
  int c = std::fgetc(stream);
  return c == EOF ? 0 : c;
}

void gif_put_byte(FILE *stream, int byte) { std::fputc(byte & 0xFF, stream); }

// Returns the count actually read, but the buffer always holds n bytes, because the unread tail is
// zeroed.
int gif_get_bytes(FILE *stream, uint8_t *buffer, int n) {
  if (n <= 0) return 0;
  int got = int(std::fread(buffer, 1, size_t(n), stream));
  if (got < n) std::memset(buffer + got, 0, size_t(n - got));
  return got;
}

void gif_put_bytes(FILE *stream, const uint8_t *bytes, int n) {
  if (n > 0) std::fwrite(bytes, 1, size_t(n), stream);
}

// Little-endian 16-bit value; for example, bytes 0x34, 0x12 give 0x1234. A short read gives 0.
int gif_get_word(FILE *stream) {
  uint8_t b[2];
  if (std::fread(b, 1, 2, stream) != 2) return 0;
  return b[0] | (b[1] << 8);
}

void gif_put_word(FILE *stream, int value) {
  gif_put_byte(stream, value & 0xFF);
  gif_put_byte(stream, (value >> 8) & 0xFF);
}

// --- sub-blocks and colour tables -------------------------------------------------

Gifchunk *gif_data_new(int n) {
  Gifchunk *chunk = static_cast<Gifchunk *>(gif_alloc(int(sizeof(Gifchunk))));
  if (!chunk) return nullptr;
  chunk->length = n;
  if (n > 0 && !(chunk->bytes = static_cast<uint8_t *>(gif_alloc(n)))) {
    app_free(chunk);
    return nullptr;
  }
  return chunk;
}

void gif_data_free(Gifchunk *chunk) {
  if (!chunk) return;
  app_free(chunk->bytes);
  app_free(chunk);
}

// A length byte of 0 ends a run of sub-blocks and returns nullptr, and so does end of file. If the
// allocation fails, the n data bytes are left unread.
Gifchunk *gif_data_read(FILE *stream) {
  int n = gif_get_byte(stream);
  if (n == 0) return nullptr;
  Gifchunk *chunk = gif_data_new(n);
  if (chunk) gif_get_bytes(stream, chunk->bytes, n);
  return chunk;
}

void gif_data_write(FILE *stream, Gifchunk *chunk) {
  // A null or empty chunk writes the 0 terminator. Lengths above 255 are cut to the 255 bytes that
  // one length byte can announce.
  if (!chunk || chunk->length < 1) {
    gif_put_byte(stream, 0);
    return;
  }
  int n = chunk->length > 255 ? 255 : chunk->length;
  gif_put_byte(stream, n);
  gif_put_bytes(stream, chunk->bytes, n);
}

Colourmap *gif_table_new() { return static_cast<Colourmap *>(gif_alloc(int(sizeof(Colourmap)))); }

void gif_table_free(Colourmap *table) {
  if (!table) return;
  app_free(table->colours);
  app_free(table);
}

// The caller sets count first (1 << table_size_bits in the readers), and it is clamped to 0..256.
// Each entry is 3 bytes, red, green and blue, packed at bits 8-15, 16-23 and 24-31 with the low
// byte 0.
void gif_table_read(FILE *stream, Colourmap *table) {
  if (!table) return;
  if (table->count < 0) table->count = 0;
  if (table->count > 256) table->count = 256;
  app_free(table->colours);
  table->colours = nullptr;
  if (table->count == 0) return;
  // On allocation failure count goes back to 0, matching the null colours, and the entries are
  // left unread in the stream.
  table->colours = static_cast<Colour *>(gif_alloc(table->count * 4));
  if (!table->colours) {
    table->count = 0;
    return;
  }
  for (int i = 0; i < table->count; i++) {
    uint8_t rgb[3];
    gif_get_bytes(stream, rgb, 3);
    table->colours[i] = (Colour(rgb[0]) << 8) | (Colour(rgb[1]) << 16) | (Colour(rgb[2]) << 24);
  }
}

// Writes exactly n entries: the table's own, then black for any it lacks,
// so that the file always holds the size its packed byte announces.
static void write_table(FILE *stream, Colourmap *table, int n) {
  for (int i = 0; i < n; i++) {
    // Entries are unpacked from the same bit positions that gif_table_read packs them into.
    Colour c = table && i < table->count ? table->colours[i] : 0;
    gif_put_byte(stream, int((c >> 8) & 0xFF));
    gif_put_byte(stream, int((c >> 16) & 0xFF));
    gif_put_byte(stream, int((c >> 24) & 0xFF));
  }
}

void gif_table_write(FILE *stream, Colourmap *table) {
  if (table) write_table(stream, table, table->count);
}

// Keeps a size in 1..8, the range that the 3-bit packed fields hold as value - 1.
static int clamp_bits(int bits) { return bits < 1 ? 1 : bits > 8 ? 8 : bits; }

// --- screen, extensions, images, blocks -------------------------------------------

Gifscreen *gif_screen_new() {
  Gifscreen *screen = static_cast<Gifscreen *>(gif_alloc(int(sizeof(Gifscreen))));
  if (!screen) return nullptr;
  if (!(screen->global_table = gif_table_new())) {
    app_free(screen);
    return nullptr;
  }
  return screen;
}

void gif_screen_free(Gifscreen *screen) {
  if (!screen) return;
  gif_table_free(screen->global_table);
  app_free(screen);
}

// The packed byte holds, from its top bit: the global table flag, colour resolution - 1 in 3 bits,
// the sorted flag, and table size bits - 1 in 3 bits. Example: packed 0xF7 gives a global table of
// 1 << 8 = 256 entries.
void gif_screen_read(FILE *stream, Gifscreen *screen) {
  screen->width = gif_get_word(stream);
  screen->height = gif_get_word(stream);
  int packed = gif_get_byte(stream);
  screen->has_global_table = (packed >> 7) & 1;
  screen->colour_resolution = ((packed >> 4) & 7) + 1;
  screen->sorted = (packed >> 3) & 1;
  screen->table_size_bits = (packed & 7) + 1;
  screen->background = gif_get_byte(stream);
  screen->aspect = gif_get_byte(stream);
  if (screen->has_global_table) {
    screen->global_table->count = 1 << screen->table_size_bits;
    gif_table_read(stream, screen->global_table);
  }
}

void gif_screen_write(FILE *stream, Gifscreen *screen) {
  gif_put_word(stream, screen->width);
  gif_put_word(stream, screen->height);
  int resolution = clamp_bits(screen->colour_resolution);
  int packed = (screen->has_global_table ? 0x80 : 0) | ((resolution - 1) << 4) | (screen->sorted ? 8 : 0);
  // A table_size_bits of 0 leaves the field at 0, which reads back as 1 bit. The table written is
  // then 1 << clamp_bits(0) = 2 entries, which matches what the field announces.
  if (screen->table_size_bits > 0) packed |= clamp_bits(screen->table_size_bits) - 1;
  gif_put_byte(stream, packed);
  gif_put_byte(stream, screen->background);
  gif_put_byte(stream, screen->aspect);
  if (screen->has_global_table) write_table(stream, screen->global_table, 1 << clamp_bits(screen->table_size_bits));
}

Gifextension *gif_extension_new() { return static_cast<Gifextension *>(gif_alloc(int(sizeof(Gifextension)))); }

void gif_extension_free(Gifextension *extension) {
  if (!extension) return;
  for (int i = 0; i < extension->chunk_count; i++) gif_data_free(extension->chunks[i]);
  app_free(extension->chunks);
  app_free(extension);
}

// Makes room for one more entry in a pointer array of count entries. The
// array's room is the smallest power of two that holds count, so it grows
// only when count reaches one, to twice its size: a comment of hundreds of
// sub-blocks, or a file of hundreds of blocks, was copied over once per
// entry. False when it cannot grow.
template <class T>
static bool room_for_one(T ***array, int count) {
  // Example: a count of 5 is not a power of two, so room for 8 already exists; a count of 4 is
  // full and grows to 8; a count of 0 allocates one slot.
  if (count > 0 && (count & (count - 1)) != 0) return true;
  // Checks that the byte size sizeof(T *) * 2 * count still fits in an int before doubling.
  if (count > INT32_MAX / 2 / int(sizeof(T *))) return false;
  int room = count > 0 ? count * 2 : 1;
  T **grown = static_cast<T **>(app_realloc(*array, int(sizeof(T *)) * room));
  if (!grown) return false;
  *array = grown;
  return true;
}

// When the array cannot grow, the chunk is freed, so the caller never keeps ownership after this
// call.
static void append_chunk(Gifextension *extension, Gifchunk *chunk) {
  if (!room_for_one(&extension->chunks, extension->chunk_count)) {
    gif_data_free(chunk);
    return;
  }
  extension->chunks[extension->chunk_count++] = chunk;
}

// n outside 1..255 is ignored: one length byte holds at most 255, and 0 would read as the
// terminator.
void gif_extension_add(Gifextension *extension, const uint8_t *bytes, int n) {
  if (!extension || n < 1 || n > 255) return;
  Gifchunk *chunk = gif_data_new(n);
  if (!chunk) return;
  std::memcpy(chunk->bytes, bytes, size_t(n));
  append_chunk(extension, chunk);
}

void gif_extension_read(FILE *stream, Gifextension *extension) {
  // The label comes first, then every data sub-block up to the 0 terminator.
  extension->label = gif_get_byte(stream);
  while (Gifchunk *chunk = gif_data_read(stream)) append_chunk(extension, chunk);
}

void gif_extension_write(FILE *stream, Gifextension *extension) {
  gif_put_byte(stream, extension->label);
  for (int i = 0; i < extension->chunk_count; i++) gif_data_write(stream, extension->chunks[i]);
  // The null chunk writes the 0 terminator that ends the extension.
  gif_data_write(stream, nullptr);
}

Gifimage *gif_image_new() {
  Gifimage *image = static_cast<Gifimage *>(gif_alloc(int(sizeof(Gifimage))));
  if (!image) return nullptr;
  if (!(image->local_table = gif_table_new())) {
    app_free(image);
    return nullptr;
  }
  return image;
}

// Rows are freed for y up to height, so height must still match the rows allocated. rows is set to
// null so that a later free or re-read does not free it again.
static void free_rows(Gifimage *image) {
  if (!image->rows) return;
  for (int y = 0; y < image->height; y++) app_free(image->rows[y]);
  app_free(image->rows);
  image->rows = nullptr;
}

void gif_image_free(Gifimage *image) {
  if (!image) return;
  free_rows(image);
  gif_table_free(image->local_table);
  app_free(image);
}

// The packed byte holds the local table flag, the interlace flag, the sorted flag, two reserved
// bits, and size bits - 1. Without a local table, table_size_bits keeps its earlier value.
void gif_image_read_descriptor(FILE *stream, Gifimage *image) {
  image->left = gif_get_word(stream);
  image->top = gif_get_word(stream);
  image->width = gif_get_word(stream);
  image->height = gif_get_word(stream);
  int packed = gif_get_byte(stream);
  image->has_local_table = (packed >> 7) & 1;
  image->interlaced = (packed >> 6) & 1;
  image->sorted = (packed >> 5) & 1;
  image->reserved = (packed >> 3) & 3;
  if (image->has_local_table) {
    image->table_size_bits = (packed & 7) + 1;
    image->local_table->count = 1 << image->table_size_bits;
    gif_table_read(stream, image->local_table);
  }
}

void gif_image_read(FILE *stream, Gifimage *image) {
  gif_image_read_descriptor(stream, image);
  gif_image_read_pixels(stream, image);
}

// Interlaced images hold their rows in four passes.
static const int PASS_FIRST[4] = {0, 4, 2, 1};
// Pass p visits rows PASS_FIRST[p], then every PASS_DISTANCE[p] rows after it. For a height of 10
// the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
static const int PASS_DISTANCE[4] = {8, 8, 4, 2};

// Calls fn(row) in the order the file holds the rows.
template <class Fn>
static void each_row(const Gifimage *image, Fn fn) {
  if (!image->interlaced) {
    for (int y = 0; y < image->height; y++) fn(y);
    return;
  }
  for (int p = 0; p < 4; p++)
    for (int y = PASS_FIRST[p]; y < image->height; y += PASS_DISTANCE[p]) fn(y);
}

// Reads the pixels when the image is a size the readers accept and fits
// the budget of pixels still allowed; otherwise only skips its data.
static void read_pixels(FILE *stream, Gifimage *image, int64_t *budget) {
  // Old rows are dropped first, so on any refusal rows stays null and callers see no pixels.
  free_rows(image);
  bool ok = loader_size_ok(image->width, image->height) != 0;
  if (ok && budget) {
    // Example: a budget of 1,000,000 takes an 800 x 600 frame (480,000 pixels) and a second one,
    // leaving 40,000. A third frame of that size is refused, and its data is only skipped.
    ok = int64_t(image->width) * image->height <= *budget;
    if (ok) *budget -= int64_t(image->width) * image->height;
  }
  if (ok) {
    image->rows = static_cast<uint8_t **>(gif_alloc(int(sizeof(uint8_t *)) * image->height));
    ok = image->rows != nullptr;
    for (int y = 0; ok && y < image->height; y++)
      ok = (image->rows[y] = static_cast<uint8_t *>(gif_alloc(image->width)));
    // A failed row allocation frees all the rows, so the image is kept without rows and its data
    // is only skipped.
    if (!ok) free_rows(image);
  }
  Gifdecoder *decoder = gif_decoder_new();
  // If no decoder can be made, the pixel data is left unread in the stream.
  if (!decoder) return;
  gif_decoder_start(stream, decoder);
  // A refused size still has its data read past, so the blocks after it
  // can be read.
  if (ok) each_row(image, [&](int y) { gif_decode_row(stream, decoder, image->rows[y], image->width); });
  // The remaining sub-blocks up to the terminator are skipped, so the stream ends at the next
  // block whether decoding filled every row or stopped early.
  gif_lzw_skip(stream, decoder);
  gif_decoder_free(decoder);
}

// Reads with no pixel budget, so only loader_size_ok limits the size.
void gif_image_read_pixels(FILE *stream, Gifimage *image) { read_pixels(stream, image, nullptr); }

// The minimum code size of an image is the bit depth of the table it uses;
// the writer needs it also when the image has no table of its own.
static void write_image(FILE *stream, Gifimage *image, int code_size) {
  gif_put_word(stream, image->left);
  gif_put_word(stream, image->top);
  gif_put_word(stream, image->width);
  gif_put_word(stream, image->height);
  int packed = (image->has_local_table ? 0x80 : 0) | (image->interlaced ? 0x40 : 0) | (image->sorted ? 0x20 : 0) |
               ((image->reserved & 3) << 3);
  if (image->has_local_table) packed |= clamp_bits(image->table_size_bits) - 1;
  gif_put_byte(stream, packed);
  if (image->has_local_table) write_table(stream, image->local_table, 1 << clamp_bits(image->table_size_bits));
  Gifencoder *encoder = gif_encoder_new();
  if (!encoder) return;
  gif_encoder_start(stream, encoder, code_size);
  // An image without rows still writes width x height pixels: one shared buffer from gif_alloc is
  // encoded for every row.
  uint8_t *zero = image->rows ? nullptr : static_cast<uint8_t *>(gif_alloc(image->width > 0 ? image->width : 1));
  each_row(image, [&](int y) { gif_encode_row(stream, encoder, image->rows ? image->rows[y] : zero, image->width); });
  app_free(zero);
  gif_encoder_finish(stream, encoder);
  gif_encoder_free(encoder);
}

// Writes only the LZW data. When rows is null, no row is encoded, so the data holds only the clear
// and end codes.
void gif_image_write_pixels(FILE *stream, Gifimage *image) {
  Gifencoder *encoder = gif_encoder_new();
  if (!encoder) return;
  gif_encoder_start(stream, encoder, image->table_size_bits > 0 ? image->table_size_bits : 8);
  each_row(image, [&](int y) {
    if (image->rows) gif_encode_row(stream, encoder, image->rows[y], image->width);
  });
  gif_encoder_finish(stream, encoder);
  gif_encoder_free(encoder);
}

void gif_image_write(FILE *stream, Gifimage *image) {
  // The code size is the image's own table_size_bits, else 8; gif_file_write instead falls back on
  // the global table's size.
  write_image(stream, image, image->table_size_bits > 0 ? image->table_size_bits : 8);
}

Gifblock *gif_block_new() { return static_cast<Gifblock *>(gif_alloc(int(sizeof(Gifblock)))); }

void gif_block_free(Gifblock *block) {
  if (!block) return;
  gif_image_free(block->image);
  gif_extension_free(block->extension);
  app_free(block);
}

void gif_block_read(FILE *stream, Gifblock *block) {
  // ',' starts an image and '!' an extension. Any other introducer, including the ';' trailer,
  // leaves both records null.
  block->introducer = gif_get_byte(stream);
  if (block->introducer == ',') {
    if ((block->image = gif_image_new())) gif_image_read(stream, block->image);
  } else if (block->introducer == '!') {
    if ((block->extension = gif_extension_new())) gif_extension_read(stream, block->extension);
  }
}

void gif_block_write(FILE *stream, Gifblock *block) {
  // The introducer is written even when neither record is set.
  gif_put_byte(stream, block->introducer);
  if (block->image) gif_image_write(stream, block->image);
  if (block->extension) gif_extension_write(stream, block->extension);
}

// --- LZW decoder ------------------------------------------------------------------

Gifdecoder *gif_decoder_new() { return static_cast<Gifdecoder *>(gif_alloc(int(sizeof(Gifdecoder)))); }

void gif_decoder_free(Gifdecoder *decoder) { app_free(decoder); }

// GIF_NO_CODE in prefix marks an entry not yet made; gif_decode_row tests for it to recognise a
// code one past the last entry.
static void decoder_reset_table(Gifdecoder *d) {
  for (int i = 0; i < 4096; i++) d->prefix[i] = GIF_NO_CODE;
}

// Entries are made only at running code - 2, which grows from clear code + 2
// until the next clear code: only those entries need undoing. Resetting all
// 4096 made a file of nothing but clear codes cost 4096 writes per code.
static void decoder_reset_used(Gifdecoder *d) {
  // Clamped to GIF_MAX_CODE, the last entry the table holds, since running_code can rise past it
  // once the table is full.
  int last = std::min(d->running_code - 2, GIF_MAX_CODE);
  for (int i = d->clear_code + 2; i <= last; i++) d->prefix[i] = GIF_NO_CODE;
}

void gif_decoder_start(FILE *stream, Gifdecoder *d) {
  // The prefix table is reset in full only here, once per image; later clear codes use
  // decoder_reset_used.
  d->min_code_size = gif_get_byte(stream);
  d->end_of_data = 0;
  d->block_pos = d->block_len = 0;
  d->stack_count = d->bit_count = 0;
  d->bit_buffer = 0;
  d->previous_code = GIF_NO_CODE;
  decoder_reset_table(d);
  // Pixels are bytes: a larger code size cannot come from a real encoder,
  // and would let codes overflow the tables. Such data decodes as garbage
  // within bounds.
  if (d->min_code_size < 1) d->min_code_size = 1;
  if (d->min_code_size > 8) d->min_code_size = 8;
  // Example: a minimum size of 2 gives clear code 4, end code 5, the first entry at 6, and 3-bit
  // codes up to a limit of 8.
  d->clear_code = 1 << d->min_code_size;
  d->end_code = d->clear_code + 1;
  d->running_code = d->clear_code + 2;
  d->code_width = d->min_code_size + 1;
  d->code_limit = 1 << d->code_width;
}

// Returns the next byte of the current sub-block, reading a new length byte when it runs out. A 0
// length sets end_of_data, and every later call returns 0. block_pos starts at 1 because byte 0 is
// returned at once.
int gif_lzw_get_byte(FILE *stream, Gifdecoder *d) {
  if (d->end_of_data) return 0;
  if (d->block_pos < d->block_len) return d->block[d->block_pos++];
  int n = gif_get_byte(stream);
  if (n == 0) {
    d->end_of_data = 1;
    return 0;
  }
  gif_get_bytes(stream, d->block, n);
  d->block_len = n;
  d->block_pos = 1;
  return d->block[0];
}

// Reads and discards sub-blocks up to the terminator; does nothing if the decoder has already
// reached it.
void gif_lzw_skip(FILE *stream, Gifdecoder *d) {
  while (!d->end_of_data) {
    int n = gif_get_byte(stream);
    if (n == 0) {
      d->end_of_data = 1;
      break;
    }
    uint8_t scratch[256];
    gif_get_bytes(stream, scratch, n);
  }
}

int gif_decoder_code(FILE *stream, Gifdecoder *d) {
  // Codes are packed least significant bit first: whole bytes are added above the bits held until
  // there are code_width bits, then the low code_width bits are taken.
  while (d->bit_count < d->code_width) {
    d->bit_buffer |= uint32_t(gif_lzw_get_byte(stream, d)) << d->bit_count;
    d->bit_count += 8;
  }
  int code = int(d->bit_buffer & ((1u << d->code_width) - 1));
  d->bit_buffer >>= d->code_width;
  d->bit_count -= d->code_width;
  // Once the table is full the count stops: codes stay 12 bits wide until
  // the encoder sends a clear code, which it may defer as long as it likes.
  if (d->running_code < GIF_NO_CODE) d->running_code++;
  // Example: with a minimum size of 2, running_code starts at 6; after the third code read it is 9
  // > 8, so later codes are 4 bits wide. The cap at 11 keeps codes at most 12 bits.
  if (d->running_code > d->code_limit && d->code_width <= 11) {
    d->code_limit <<= 1;
    d->code_width++;
  }
  return code;
}

int gif_decoder_first_byte(const int *prefix, int code, int clear_code) {
  // Follows prefix links down to a code at or below clear_code. The step count ends the walk after
  // 4096 links if the prefixes form a cycle.
  for (int steps = 0; code > clear_code && code <= GIF_MAX_CODE && steps < 4096; steps++) code = prefix[code];
  return code;
}

void gif_decode_row(FILE *stream, Gifdecoder *d, uint8_t *row, int n) {
  // Fills n bytes of row, first from bytes left on the stack by the last call, since a string may
  // span rows, then by reading codes. Strings are pushed last byte first and popped into the row,
  // and what does not fit stays on the stack. previous_code and stack_count are kept only when the
  // row is filled; otherwise they return to their values at the call's start.
  int start_previous = d->previous_code, start_stack = d->stack_count;
  int i = 0;
  while (d->stack_count > 0 && i < n) row[i++] = d->stack[--d->stack_count];
  int previous = d->previous_code;
  int sp = d->stack_count;
  auto push = [&](int pixel) {
    if (sp < 4096) d->stack[sp++] = uint8_t(pixel);
  };
  bool full = i >= n;
  // Past the end of the data every code would read as zeros: stop instead.
  while (!full && !d->end_of_data) {
    int code = gif_decoder_code(stream, d);
    if (code == d->end_code) {
      if (i == n - 1 && d->pixel_count == 0) full = true;
      break;
    }
    // A clear code undoes the entries made since the last clear and restores the width and running
    // code. The next code has no previous string, so it makes no entry.
    if (code == d->clear_code) {
      decoder_reset_used(d);
      d->running_code = d->end_code + 1;
      d->code_width = d->min_code_size + 1;
      d->code_limit = 1 << d->code_width;
      previous = start_previous = GIF_NO_CODE;
      continue;
    }
    // The first byte of the code's string: where the walk down its
    // prefixes ends. The new entry's suffix is that byte, so the chain is
    // walked once per code, not once more for the entry.
    int head = code;
    // Codes below clear_code are literal pixels; each is its own first byte.
    if (code < d->clear_code) {
      row[i++] = uint8_t(code);
    } else {
      // Codes beyond the table end decoding for this row.
      if (code > GIF_MAX_CODE) break;
      int c = code;
      int pending = -1;  // stack slot of the entry's last byte, not known yet
      if (d->prefix[code] == GIF_NO_CODE) {
        // Only the entry about to be made may be used before it exists,
        // and only when there is a previous string to build it from. Its
        // string is the previous one and that string's first byte, which
        // the walk down the previous string finds.
        if (code != d->running_code - 2 || previous == GIF_NO_CODE) break;
        // Example: if the previous string is "ab" and this code is the entry about to be made, the
        // walk pushes b, then a, and the reserved bottom slot is set to a, so "aba" is popped.
        pending = sp;
        push(0);
        c = previous;
      }
      int steps = 0;
      while (c > d->clear_code && c <= GIF_MAX_CODE && steps < 4096) {
        push(d->suffix[c]);
        c = d->prefix[c];
        steps++;
      }
      if (pending >= 0) {
        if (pending < 4096) d->stack[pending] = uint8_t(c);
        d->suffix[d->running_code - 2] = uint8_t(c);
      }
      // A walk of 4094 links, plus the reserved slot and the first byte, fills the 4096-byte
      // stack, so longer walks, or walks ending above the table, stop the row.
      if (steps >= 4094 || c > GIF_MAX_CODE) break;
      push(c);
      head = c;
      while (sp > 0 && i < n) row[i++] = d->stack[--sp];
    }
    // The new entry is the previous string plus head, this code's first byte; for example,
    // previous "ab" and a code for "cd" add "abc".
    int entry = d->running_code - 2;
    // A full table takes no new entry; decoding goes on with the entries
    // it holds (a "deferred clear").
    if (previous != GIF_NO_CODE && entry <= GIF_MAX_CODE) {
      d->prefix[entry] = previous;
      d->suffix[entry] = uint8_t(head);
    }
    previous = code;
    if (i >= n) full = true;
  }
  // Bits and table entries already read stay consumed either way; only the previous code and stack
  // count are restored on a row left unfilled.
  if (full) {
    d->previous_code = previous;
    d->stack_count = sp;
  } else {
    d->previous_code = start_previous;
    d->stack_count = start_stack;
  }
}

// --- LZW encoder ------------------------------------------------------------------

Gifencoder *gif_encoder_new() { return static_cast<Gifencoder *>(gif_alloc(int(sizeof(Gifencoder)))); }

void gif_encoder_free(Gifencoder *encoder) { app_free(encoder); }

// Folds a key of up to 20 bits (a 12-bit code and an 8-bit pixel) into a 13-bit slot of the
// 8192-slot table.
int gif_hash_slot(uint32_t key) { return int((key ^ (key >> 12)) & 0x1FFF); }

// Setting every byte to 0xFF marks all 8192 slots empty: a slot's top 20 bits hold its key, and
// all ones there means the slot is empty.
void gif_hash_clear(uint32_t *table) { std::memset(table, 0xFF, 8192 * sizeof(uint32_t)); }

static bool slot_empty(uint32_t slot) { return (slot >> 12) == 0xFFFFF; }

// On a collision the entry goes to the next slot, wrapping at 8192. The entry packs the key above
// a 12-bit code.
void gif_hash_insert(uint32_t *table, uint32_t key, int code) {
  int slot = gif_hash_slot(key);
  for (int tries = 0; tries < 8192 && !slot_empty(table[slot]); tries++) slot = (slot + 1) & 0x1FFF;
  table[slot] = (key << 12) | uint32_t(code & 0xFFF);
}

// Probes from the key's slot until it finds the key or an empty slot. -1 means the string of the
// prefix plus the pixel has no code yet.
int gif_hash_find(const uint32_t *table, uint32_t key) {
  int slot = gif_hash_slot(key);
  for (int tries = 0; tries < 8192 && !slot_empty(table[slot]); tries++) {
    if ((table[slot] >> 12) == key) return int(table[slot] & 0xFFF);
    slot = (slot + 1) & 0x1FFF;
  }
  return -1;
}

// Collects bytes into 255-byte sub-blocks, writing a full block with its length byte when the next
// byte arrives. GIF_FLUSH writes any partial block and the 0 terminator, and later bytes are
// dropped.
void gif_lzw_put_byte(FILE *stream, Gifencoder *e, int byte) {
  if (e->end_of_data) return;
  if (byte == GIF_FLUSH) {
    if (e->block_count > 0) {
      gif_put_byte(stream, e->block_count);
      gif_put_bytes(stream, e->block, e->block_count);
      e->block_count = 0;
    }
    gif_put_byte(stream, 0);
    e->end_of_data = 1;
    return;
  }
  if (e->block_count == 255) {
    gif_put_byte(stream, 255);
    gif_put_bytes(stream, e->block, 255);
    e->block_count = 0;
  }
  e->block[e->block_count++] = uint8_t(byte);
}

void gif_encoder_code(FILE *stream, Gifencoder *e, int code) {
  if (code == GIF_FLUSH) {
    while (e->bit_count > 0) {
      gif_lzw_put_byte(stream, e, int(e->bit_buffer & 0xFF));
      e->bit_buffer >>= 8;
      e->bit_count -= 8;
    }
    e->bit_count = 0;
    e->bit_buffer = 0;
    gif_lzw_put_byte(stream, e, GIF_FLUSH);
  } else {
    // Adds code_width bits above those held and writes whole bytes, low first, in the order
    // gif_decoder_code reads them. GIF_FLUSH writes the leftover bits padded with zeros to a byte.
    e->bit_buffer |= uint32_t(code) << e->bit_count;
    e->bit_count += e->code_width;
    while (e->bit_count > 7) {
      gif_lzw_put_byte(stream, e, int(e->bit_buffer & 0xFF));
      e->bit_buffer >>= 8;
      e->bit_count -= 8;
    }
  }
  // The width grows after a code once running_code reaches the limit. For example, with a minimum
  // size of 2, codes turn from 3 to 4 bits once running_code reaches 8.
  if (e->running_code >= e->code_limit && code <= GIF_MAX_CODE && e->code_width < 12) {
    e->code_width++;
    e->code_limit = 1 << e->code_width;
  }
}

void gif_encoder_start(FILE *stream, Gifencoder *e, int size) {
  // The size is kept in 2..8, so 1-bit images are coded with 2-bit codes for their pixels. The
  // data opens with the size byte and a clear code.
  if (size < 2) size = 2;
  if (size > 8) size = 8;
  e->min_code_size = size;
  e->clear_code = 1 << size;
  e->end_code = e->clear_code + 1;
  e->running_code = e->clear_code + 2;
  e->code_width = size + 1;
  e->code_limit = 1 << e->code_width;
  e->end_of_data = e->block_count = 0;
  e->current_prefix = GIF_NO_PREFIX;
  e->bit_count = 0;
  e->bit_buffer = 0;
  gif_put_byte(stream, size);
  gif_hash_clear(e->table);
  gif_encoder_code(stream, e, e->clear_code);
}

void gif_encode_row(FILE *stream, Gifencoder *e, const uint8_t *row, int n) {
  int mask = e->clear_code - 1;  // pixels beyond the code size cannot be coded
  int k = 0;
  // current_prefix carries the unfinished string across rows, so only the first row of an image
  // starts a string from its first pixel.
  if (e->current_prefix == GIF_NO_PREFIX && n > 0) e->current_prefix = row[k++] & mask;
  for (; k < n; k++) {
    int p = row[k] & mask;
    // The key holds the current string's code in its upper bits and the next pixel in its low 8
    // bits.
    uint32_t key = (uint32_t(e->current_prefix) << 8) | uint32_t(p);
    int code = gif_hash_find(e->table, key);
    // If the current string plus this pixel already has a code, the string grows and nothing is
    // written.
    if (code >= 0) {
      e->current_prefix = code;
      continue;
    }
    // Otherwise the current string's code is written and the longer string becomes the next entry.
    // When the table is nearly full, a clear code is written instead, and the table, width and
    // running code start over.
    gif_encoder_code(stream, e, e->current_prefix);
    if (e->running_code >= GIF_MAX_CODE) {
      gif_encoder_code(stream, e, e->clear_code);
      e->running_code = e->end_code + 1;
      e->code_width = e->min_code_size + 1;
      e->code_limit = 1 << e->code_width;
      gif_hash_clear(e->table);
    } else {
      gif_hash_insert(e->table, key, e->running_code++);
    }
    // The new string starts with the pixel that did not fit.
    e->current_prefix = p;
  }
}

void gif_encoder_finish(FILE *stream, Gifencoder *e) {
  // Must follow the last gif_encode_row: it writes the last open string, the end code, then the
  // leftover bits and the sub-block terminator.
  if (e->current_prefix != GIF_NO_PREFIX) gif_encoder_code(stream, e, e->current_prefix);
  gif_encoder_code(stream, e, e->end_code);
  gif_encoder_code(stream, e, GIF_FLUSH);
}

// --- whole files ------------------------------------------------------------------

Gif *gif_file_new() {
  Gif *gif = static_cast<Gif *>(gif_alloc(int(sizeof(Gif))));
  if (!gif) return nullptr;
  // New files start as GIF87a with an empty screen and no blocks.
  std::memcpy(gif->signature, "GIF87a", 7);
  if (!(gif->screen = gif_screen_new())) {
    app_free(gif);
    return nullptr;
  }
  return gif;
}

void gif_file_free(Gif *gif) {
  if (!gif) return;
  gif_screen_free(gif->screen);
  for (int i = 0; i < gif->block_count; i++) gif_block_free(gif->blocks[i]);
  app_free(gif->blocks);
  app_free(gif);
}

void gif_file_append(Gif *gif, Gifblock *block) {
  // Takes ownership of block, which is freed if the array cannot grow.
  if (!room_for_one(&gif->blocks, gif->block_count)) {
    gif_block_free(block);
    return;
  }
  gif->blocks[gif->block_count++] = block;
}

// All frames of one file together hold at most four pictures' worth of
// pixels: a small file of many large frames must not exhaust the memory.
// Frames beyond it are kept without rows.
static int64_t file_max_pixels() { return 4 * loader_max_pixels(); }

// Stops after the signature if it does not begin with GIF. Blocks are read until an introducer
// that is neither ',' nor '!', and every frame's pixels share one budget. With first_only, reading
// ends after the first image, so only the extensions before it are kept.
static void read_file(FILE *stream, Gif *gif, bool first_only) {
  gif_get_bytes(stream, reinterpret_cast<uint8_t *>(gif->signature), 6);
  gif->signature[6] = 0;
  if (std::memcmp(gif->signature, "GIF", 3) != 0) return;
  gif_screen_read(stream, gif->screen);
  int64_t budget = file_max_pixels();
  for (;;) {
    Gifblock *block = gif_block_new();
    if (!block) return;
    block->introducer = gif_get_byte(stream);
    // Unlike gif_block_read, images are read through read_pixels so that the shared budget
    // applies.
    if (block->introducer == ',' && (block->image = gif_image_new())) {
      gif_image_read_descriptor(stream, block->image);
      read_pixels(stream, block->image, &budget);
    } else if (block->introducer == '!' && (block->extension = gif_extension_new())) {
      gif_extension_read(stream, block->extension);
    }
    // Any other byte, such as the ';' trailer or the 0 read at end of file, ends the file, and the
    // block made for it is freed.
    if (block->introducer != ',' && block->introducer != '!') {
      gif_block_free(block);
      return;
    }
    bool image = block->introducer == ',';
    gif_file_append(gif, block);
    if (image && first_only) return;
  }
}

void gif_file_read(FILE *stream, Gif *gif) { read_file(stream, gif, false); }

void gif_file_read_first(FILE *stream, Gif *gif) { read_file(stream, gif, true); }

void gif_file_write(FILE *stream, Gif *gif) {
  // strnlen caps the signature at the 6 bytes the reader takes.
  gif_put_bytes(stream, reinterpret_cast<const uint8_t *>(gif->signature), int(strnlen(gif->signature, 6)));
  gif_screen_write(stream, gif->screen);
  for (int i = 0; i < gif->block_count; i++) {
    Gifblock *block = gif->blocks[i];
    gif_put_byte(stream, block->introducer);
    if (block->image) {
      Gifimage *image = block->image;
      int bits = image->table_size_bits;
      // The code size is the image's own table_size_bits, else the global table's size when the
      // image uses that table, else 8.
      if (bits <= 0) bits = image->has_local_table || !gif->screen->has_global_table ? 8 : gif->screen->table_size_bits;
      write_image(stream, image, bits);
    }
    if (block->extension) gif_extension_write(stream, block->extension);
  }
  // ';' is the trailer, which read_file treats as the end of the blocks.
  gif_put_byte(stream, ';');
}

// Returns nullptr if the file cannot be opened or does not begin with GIF; the caller frees the
// result with gif_file_free.
Gif *gif_file_load(const char *path) {
  FILE *stream = file_open(path, "rb");
  if (!stream) return nullptr;
  Gif *gif = gif_file_new();
  if (!gif) {
    file_close(stream);
    return nullptr;
  }
  gif_file_read(stream, gif);
  file_close(stream);
  if (std::memcmp(gif->signature, "GIF", 3) != 0) {
    gif_file_free(gif);
    return nullptr;
  }
  return gif;
}

void gif_file_save(const char *path, Gif *gif) {
  FILE *stream = file_open(path, "wb");
  if (!stream) return;
  // A null gif writes nothing.
  if (gif) gif_file_write(stream, gif);
  file_close(stream);
}
