// GIF codec: records that mirror a GIF87a/89a file one to one (screen
// descriptor, blocks, image descriptors with their pixel rows, extensions
// with their data sub-blocks, colour tables), byte-level readers and
// writers for each, and the LZW decoder and encoder. Reading never fails:
// a short file reads as zero bytes, so damaged data ends in zero pixels,
// early row ends or an early end of the block list.
#pragma once

#include <cstdint>
#include <cstdio>

#include "toolkit/core/types.h"

struct Colourmap {
  int count;
  Colour *colours;  // opaque colours from the file's red, green, blue triples
};

struct Gifchunk {
  int length;  // 1 to 255
  uint8_t *bytes;
};

struct Gifscreen {
  int width, height;
  int has_global_table;
  int colour_resolution;  // 1 to 8
  int sorted;
  int table_size_bits;  // 1 to 8: the table holds 2^bits entries
  int background;
  int aspect;
  Colourmap *global_table;
};

struct Gifimage {
  int left, top, width, height;
  int has_local_table;
  int interlaced;
  int sorted;
  int reserved;
  int table_size_bits;  // set only with a local table (or by the caller before writing)
  Colourmap *local_table;
  uint8_t **rows;  // height rows of width indices, or NULL
};

struct Gifextension {
  int label;  // 0xF9 graphic control, 0xFE comment, ...
  int chunk_count;
  Gifchunk **chunks;
};

struct Gifblock {
  int introducer;  // ',' image, '!' extension
  Gifimage *image;
  Gifextension *extension;
};

struct Gif {
  char signature[7];
  Gifscreen *screen;
  int block_count;
  Gifblock **blocks;
};

// Special codes.
constexpr int GIF_MAX_CODE = 4095;
constexpr int GIF_FLUSH = 4096;
constexpr int GIF_NO_PREFIX = 4097;
constexpr int GIF_NO_CODE = 4098;

struct Gifdecoder {
  int min_code_size;
  int clear_code;
  int end_code;
  int running_code;  // the code of the next table entry, plus 1 (at most 4098: the table is full)
  int code_width;
  int code_limit;
  int previous_code;
  int stack_count;
  int bit_count;
  uint32_t bit_buffer;
  int pixel_count;  // always 0
  int end_of_data;
  int block_pos, block_len;
  uint8_t block[256];
  uint8_t stack[4096];
  uint8_t suffix[4096];
  int prefix[4096];
};

struct Gifencoder {
  int min_code_size;
  int clear_code;
  int end_code;
  int running_code;
  int code_width;
  int code_limit;
  int current_prefix;
  int bit_count;
  uint32_t bit_buffer;
  int end_of_data;
  int block_count;
  uint8_t block[256];
  uint32_t table[8192];  // (key << 12) | code, 0xFFFFFFFF when empty
};

// Zeroed block from app_calloc.
void *gif_alloc(int size);

// Byte readers never fail: at the end of the stream (or on a read error)
// they give zeros, which the GIF structure reads as terminators (an empty
// sub-block, a zero size), so a truncated file ends its parse instead of
// looping. The byte that was read stays consumed.
// The next byte, 0 at the end.
int gif_get_byte(FILE *stream);
void gif_put_byte(FILE *stream, int byte);
// Reads n bytes; what is missing at the end is zero-filled. Returns the
// count actually read.
int gif_get_bytes(FILE *stream, uint8_t *buffer, int n);
void gif_put_bytes(FILE *stream, const uint8_t *bytes, int n);
// A little-endian 16-bit word; 0 when fewer than two bytes are left (a
// single last byte is consumed all the same).
int gif_get_word(FILE *stream);
void gif_put_word(FILE *stream, int value);

Gifchunk *gif_data_new(int n);
void gif_data_free(Gifchunk *chunk);
// NULL at the zero-length terminator (the length byte is consumed either way).
Gifchunk *gif_data_read(FILE *stream);
// NULL writes the terminator.
void gif_data_write(FILE *stream, Gifchunk *chunk);

Colourmap *gif_table_new();
void gif_table_free(Colourmap *table);
// Reads count triples; the caller sets count (at most 256).
void gif_table_read(FILE *stream, Colourmap *table);
void gif_table_write(FILE *stream, Colourmap *table);

Gifscreen *gif_screen_new();
void gif_screen_free(Gifscreen *screen);
void gif_screen_read(FILE *stream, Gifscreen *screen);
void gif_screen_write(FILE *stream, Gifscreen *screen);

Gifextension *gif_extension_new();
void gif_extension_free(Gifextension *extension);
void gif_extension_read(FILE *stream, Gifextension *extension);
void gif_extension_write(FILE *stream, Gifextension *extension);
// Appends a copy of n bytes (1 to 255) as one more sub-block.
void gif_extension_add(Gifextension *extension, const uint8_t *bytes, int n);

Gifimage *gif_image_new();
void gif_image_free(Gifimage *image);
// The descriptor fields and the local table, without the pixels.
void gif_image_read_descriptor(FILE *stream, Gifimage *image);
void gif_image_read(FILE *stream, Gifimage *image);
// Sizes the readers refuse (see loader_size_ok) leave rows NULL; the image
// data is skipped either way.
void gif_image_read_pixels(FILE *stream, Gifimage *image);
void gif_image_write(FILE *stream, Gifimage *image);
void gif_image_write_pixels(FILE *stream, Gifimage *image);

Gifblock *gif_block_new();
void gif_block_free(Gifblock *block);
void gif_block_read(FILE *stream, Gifblock *block);
void gif_block_write(FILE *stream, Gifblock *block);

Gifdecoder *gif_decoder_new();
void gif_decoder_free(Gifdecoder *decoder);
void gif_decoder_start(FILE *stream, Gifdecoder *decoder);
int gif_decoder_code(FILE *stream, Gifdecoder *decoder);
int gif_decoder_first_byte(const int *prefix, int code, int clear_code);
void gif_decode_row(FILE *stream, Gifdecoder *decoder, uint8_t *row, int n);
int gif_lzw_get_byte(FILE *stream, Gifdecoder *decoder);
void gif_lzw_skip(FILE *stream, Gifdecoder *decoder);

Gifencoder *gif_encoder_new();
void gif_encoder_free(Gifencoder *encoder);
void gif_encoder_start(FILE *stream, Gifencoder *encoder, int min_code_size);
void gif_encoder_code(FILE *stream, Gifencoder *encoder, int code);
void gif_encode_row(FILE *stream, Gifencoder *encoder, const uint8_t *row, int n);
void gif_encoder_finish(FILE *stream, Gifencoder *encoder);
void gif_lzw_put_byte(FILE *stream, Gifencoder *encoder, int byte);

int gif_hash_slot(uint32_t key);
void gif_hash_clear(uint32_t *table);
void gif_hash_insert(uint32_t *table, uint32_t key, int code);
int gif_hash_find(const uint32_t *table, uint32_t key);

Gif *gif_file_new();
void gif_file_free(Gif *gif);
// Appends a block (the Gif takes it over).
void gif_file_append(Gif *gif, Gifblock *block);
// Frames past 64M pixels in all are kept without rows.
void gif_file_read(FILE *stream, Gif *gif);
void gif_file_read_first(FILE *stream, Gif *gif);
void gif_file_write(FILE *stream, Gif *gif);
Gif *gif_file_load(const char *path);
void gif_file_save(const char *path, Gif *gif);
