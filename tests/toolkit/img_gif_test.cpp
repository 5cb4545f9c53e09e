// GIF codec and reader: whole-file round trips with transparency and
// several frames, LZW edge cases, interlaced delivery, damaged files.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstring>
#include <map>
#include <random>

#include "img_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/gif.h"
#include "toolkit/images/gifload.h"
#include "toolkit_test_util.h"

namespace {

// One frame for make_gif: pixels holds width times height colour indices row by row, local_bits
// above 0 gives the frame its own random table of 2^local_bits entries, and a transparent index of
// 0 or more puts a control block with that index just before the frame.
struct Frame {
  int width, height;
  bool interlaced;
  std::vector<uint8_t> pixels;
  int local_bits = 0;    // 0: the global table
  int transparent = -1;  // a graphic control extension before the frame
};

// Builds a table of 2^bits entries from a seeded generator, so the same bits and seed always give
// the same colours; blue is set to the entry's own index, which makes the entries of a table of up
// to 256 differ from one another.
Colourmap *table_of(int bits, unsigned seed) {
  Colourmap *t = gif_table_new();
  t->count = 1 << bits;
  t->colours = static_cast<Colour *>(app_calloc(t->count * 4));
  std::mt19937 rng(seed);
  for (int i = 0; i < t->count; i++) t->colours[i] = colour_rgb(int(rng() & 255), int(rng() & 255), i);
  return t;
}

// A graphic control extension (label 0xF9) with its four data bytes: the first byte's low bit sets
// the transparency flag and the last byte is the transparent index, cut to 8 bits.
Gifblock *control_block(int transparent) {
  Gifblock *block = gif_block_new();
  block->introducer = '!';
  block->extension = gif_extension_new();
  block->extension->label = 0xF9;
  const uint8_t bytes[4] = {1, 0, 0, uint8_t(transparent)};
  gif_extension_add(block->extension, bytes, 4);
  return block;
}

// Assembles a GIF89a in memory. Block order matters to the callers: the optional comment extension
// (label 0xFE) comes first, then for each frame its optional control block and its image block.
// With a comment and a transparent first frame, blocks 0 to 3 are comment, control, image, image.
Gif *make_gif(int width, int height, int global_bits, const std::vector<Frame> &frames, bool comment = false) {
  Gif *gif = gif_file_new();
  // Seven bytes copy the terminating NUL too, so signature can be compared as a C string.
  std::memcpy(gif->signature, "GIF89a", 7);
  gif->screen->width = width;
  gif->screen->height = height;
  gif->screen->colour_resolution = 8;
  if (global_bits > 0) {
    gif->screen->has_global_table = 1;
    gif->screen->table_size_bits = global_bits;
    // Whatever table the field held is freed before the random one takes its place.
    gif_table_free(gif->screen->global_table);
    gif->screen->global_table = table_of(global_bits, 1);
  }
  if (comment) {
    Gifblock *block = gif_block_new();
    block->introducer = '!';
    block->extension = gif_extension_new();
    block->extension->label = 0xFE;
    gif_extension_add(block->extension, reinterpret_cast<const uint8_t *>("made here"), 9);
    gif_file_append(gif, block);
  }
  for (const Frame &f : frames) {
    if (f.transparent >= 0) gif_file_append(gif, control_block(f.transparent));
    Gifblock *block = gif_block_new();
    block->introducer = ',';
    Gifimage *image = block->image = gif_image_new();
    image->width = f.width;
    image->height = f.height;
    image->interlaced = f.interlaced;
    if (f.local_bits > 0) {
      image->has_local_table = 1;
      image->table_size_bits = f.local_bits;
      gif_table_free(image->local_table);
      image->local_table = table_of(f.local_bits, 2);
    }
    // The row table and every row come from app_calloc, and each row gets width bytes copied from
    // the frame's pixels at offset y times width.
    image->rows = static_cast<uint8_t **>(app_calloc(int(sizeof(uint8_t *)) * f.height));
    for (int y = 0; y < f.height; y++) {
      image->rows[y] = static_cast<uint8_t *>(app_calloc(f.width));
      std::memcpy(image->rows[y], &f.pixels[size_t(y) * f.width], size_t(f.width));
    }
    gif_file_append(gif, block);
  }
  return gif;
}

// Serialises the whole file through an open_memstream buffer; fclose is what makes data and size
// final, and the buffer is malloc'd by the stream, hence free rather than app_free.
std::vector<uint8_t> bytes_of(Gif *gif) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  gif_file_write(f, gif);
  fclose(f);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

// n indices in the range 0 to colours minus 1 from a seeded generator, so every run sees the same
// pixels; colours must be at least 1.
std::vector<uint8_t> random_pixels(int n, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> p(static_cast<size_t>(n));
  for (auto &v : p) v = uint8_t(rng() % unsigned(colours));
  return p;
}

void write_bytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = fopen(path.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The image data of one frame encoded on its own: minimum code size byte,
// sub-blocks, terminator.
std::vector<uint8_t> encode(const std::vector<uint8_t> &pixels, int width, int code_size) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  Gifencoder *e = gif_encoder_new();
  gif_encoder_start(f, e, code_size);
  // Rows go to the encoder one call at a time; a tail shorter than width is never encoded.
  for (size_t y = 0; y < pixels.size() / size_t(width); y++) gif_encode_row(f, e, &pixels[y * width], width);
  gif_encoder_finish(f, e);
  gif_encoder_free(e);
  fclose(f);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

// Expects a stream laid out as encode writes it, minimum code size byte first, and fills width
// times height indices row by row.
std::vector<uint8_t> decode(const std::vector<uint8_t> &stream, int width, int height) {
  MemFile f(stream);
  Gifdecoder *d = gif_decoder_new();
  gif_decoder_start(f, d);
  std::vector<uint8_t> out(size_t(width) * height);
  for (int y = 0; y < height; y++) gif_decode_row(f, d, &out[size_t(y) * width], width);
  gif_decoder_free(d);
  return out;
}

// Writes codes LSB first with the widths a decoder expects.
struct CodeWriter {
  // running is the code of the next table entry a decoder would make, starting at clear plus 2;
  // width is the current code width and limit is 2^width.
  int min_size, running, width, limit;
  uint32_t buffer = 0;
  int bits = 0;
  std::vector<uint8_t> data;
  explicit CodeWriter(int size) : min_size(size), running((1 << size) + 2), width(size + 1), limit(1 << (size + 1)) {}
  // Appends the code's bits low end first and flushes every whole byte, then widens the code
  // exactly as a decoder would. With size 2: clear 4, running 6, width 3, limit 8; after the
  // clear, codes one and two take running to 7 and 8 and the third takes it to 9, above 8, so the
  // fourth code is 4 bits wide.
  void put(int code) {
    buffer |= uint32_t(code) << bits;
    bits += width;
    while (bits >= 8) data.push_back(uint8_t(buffer)), buffer >>= 8, bits -= 8;
    running++;
    // Width stops at 12 bits: the test allows growth only while width is 11 or less.
    if (running > limit && width <= 11) limit <<= 1, width++;
    // The reset comes after the width logic, so the clear code itself is written at the old width
    // and the code after it at min_size plus 1.
    if (code == 1 << min_size) running = (1 << min_size) + 2, width = min_size + 1, limit = 1 << width;
  }
  std::vector<uint8_t> finish() {
    // A partly filled last byte is flushed, then the data is cut into sub-blocks of at most 255
    // bytes, each led by its length, after the code size byte and before the zero terminator; 300
    // bytes of data become a block of 255 and one of 45.
    if (bits > 0) data.push_back(uint8_t(buffer));
    std::vector<uint8_t> out{uint8_t(min_size)};
    for (size_t i = 0; i < data.size(); i += 255) {
      size_t n = std::min<size_t>(255, data.size() - i);
      out.push_back(uint8_t(n));
      out.insert(out.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    out.push_back(0);
    return out;
  }
};

}  // namespace

TEST(ImgGif, FramesRoundTripWithTransparency) {
  TempDir dir;
  std::vector<Frame> frames = {{12, 10, true, random_pixels(120, 16, 5), 0, 3},
                               {7, 3, false, random_pixels(21, 4, 6), 2, -1}};
  // Two frames: 12 by 10 interlaced on the 16-entry global table with index 3 transparent, then 7
  // by 3 on a 4-entry local table with no control block of its own.
  Gif *gif = make_gif(12, 10, 4, frames, true);
  std::string path = dir / "two.gif";
  gif_file_save(path.c_str(), gif);
  // The tables of the built file are kept for comparison and stay valid until gif_file_free at the
  // end; block 3 is the second image, after comment, control and first image.
  Colourmap *global = gif->screen->global_table, *local = gif->blocks[3]->image->local_table;

  // The file reads back block for block.
  Gif *back = gif_file_load(path.c_str());
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->signature, "GIF89a");
  ASSERT_EQ(back->block_count, 4);
  EXPECT_EQ(back->blocks[0]->extension->label, 0xFE);
  EXPECT_EQ(back->blocks[1]->extension->label, 0xF9);
  EXPECT_EQ(back->blocks[2]->introducer, ',');
  EXPECT_EQ(back->blocks[3]->image->local_table->count, 4);
  gif_file_free(back);

  // Every frame, each with the transparent index named before the first.
  Imagelist *list = gifload_frames(path.c_str());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 2);
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i);
    Image *image = list->images[i];
    Colourmap *table = i == 0 ? global : local;
    ASSERT_TRUE(image_sound(image));
    ASSERT_EQ(image->width, frames[i].width);
    ASSERT_EQ(image->cmap_size, table->count);
    for (int c = 0; c < table->count; c++)
      EXPECT_EQ(image->palette[c], c == 3 ? (table->colours[c] | 0xFF) : table->colours[c]);
    for (int y = 0; y < image->height; y++)
      for (int x = 0; x < image->width; x++) ASSERT_EQ(image->rows8[y][x], frames[i].pixels[y * image->width + x]);
  }
  imagelist_free(list);

  // The loader at 32 bits: transparent exactly where the index is 3.
  Loaded wide(image_load(path.c_str(), 32));
  ASSERT_TRUE(wide.image);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 12; x++) {
      int index = frames[0].pixels[y * 12 + x];
      // At 32 bits each pixel is its global table colour, with the low byte set to 0xFF only where
      // the index is 3.
      Colour want = global->colours[index] | (index == 3 ? 0xFF : 0);
      ASSERT_EQ(wide->rows32[y][x], want) << x << "," << y;
    }
  Loaded first(gifload_first(path.c_str()));
  ASSERT_TRUE(first.image);
  EXPECT_EQ(first->palette[3], global->colours[3] | 0xFF);
  gif_file_free(gif);
}

TEST(ImgGif, LzwRoundTripsAcrossCodeSizesAndTableResets) {
  struct Case {
    const char *name;
    int width, height, colours, code_size;
    unsigned seed;
  } cases[] = {
      {"random 256 colours: the table fills and is cleared", 160, 120, 256, 8, 1},
      {"two colours, code size 1 written as 2", 33, 9, 2, 1, 2},
      {"one long run: strings near the length limit", 300, 300, 1, 2, 3},
      {"single pixel", 1, 1, 16, 4, 4},
      {"rows longer than a sub-block", 1000, 3, 64, 6, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pixels = random_pixels(c.width * c.height, c.colours, c.seed);
    std::vector<uint8_t> stream = encode(pixels, c.width, c.code_size);
    // A code size below 2 is stored as 2 in the leading byte.
    ASSERT_EQ(stream[0], c.code_size < 2 ? 2 : c.code_size);
    EXPECT_EQ(decode(stream, c.width, c.height), pixels);

    // Walk the codes: widths grow to 12 at most, and a full table is
    // followed by a clear code.
    MemFile f(stream);
    Gifdecoder *d = gif_decoder_new();
    gif_decoder_start(f, d);
    // gif_decoder_code hands back raw codes; after each clear the loop itself puts running code,
    // width and limit back to the values a fresh start gives.
    int clears = 0, widest = 0, code;
    do {
      code = gif_decoder_code(f, d);
      widest = std::max(widest, d->code_width);
      ASSERT_LE(d->running_code, 4098);
      if (code == d->clear_code) {
        clears++;
        d->running_code = d->end_code + 1;
        d->code_width = d->min_code_size + 1;
        d->code_limit = 1 << d->code_width;
      }
    } while (code != d->end_code && !d->end_of_data);
    EXPECT_EQ(code, d->end_code);
    gif_decoder_free(d);
    // Only random data over 256 colours fills the table, so only that case must show clears beyond
    // the opening one and a width of 12.
    if (c.colours == 256) {
      EXPECT_GT(clears, 1);
      EXPECT_EQ(widest, 12);
    }
  }
}

TEST(ImgGif, DecoderWidthGrowsAfterTheCodePast512) {
  std::vector<uint8_t> pixels = random_pixels(2000, 256, 9);
  std::vector<uint8_t> stream = encode(pixels, 2000, 8);
  MemFile f(stream);
  Gifdecoder *d = gif_decoder_new();
  gif_decoder_start(f, d);
  EXPECT_EQ(d->clear_code, 256);
  EXPECT_EQ(d->end_code, 257);
  EXPECT_EQ(d->code_width, 9);
  EXPECT_EQ(gif_decoder_code(f, d), 256);  // the encoder's opening clear
  // The test sets the first entry code itself after the opening clear: 258, the one after end 257.
  d->running_code = 258;
  for (int k = 1; k <= 255; k++) {
    EXPECT_EQ(d->code_width, 9) << k;
    gif_decoder_code(f, d);
  }
  // Each of the 255 codes advances running by one, 258 plus 255 giving 513; width stayed 9 while
  // running was within the limit of 512 and is 10 once it passed it.
  EXPECT_EQ(d->running_code, 513);
  EXPECT_EQ(d->code_width, 10);
  gif_decoder_free(d);
}

TEST(ImgGif, FullTableWithoutClearGoesOnDecoding) {
  // Pixel codes only: from the second code on each one defines an entry;
  // code 4091 defines entry 4095, the codes after it define nothing and
  // still decode (an encoder may defer its clear code).
  CodeWriter w(2);
  // Size 2: clear 4, end 5. The second code of 1 makes entry 6, so code k after the clear makes
  // entry 4 plus k and the 4091st reaches 4095.
  w.put(4);
  for (int i = 0; i < 4100; i++) w.put(1);
  w.put(5);
  std::vector<uint8_t> stream = w.finish();
  MemFile f(stream);
  Gifdecoder *d = gif_decoder_new();
  gif_decoder_start(f, d);
  std::vector<uint8_t> row(4200, 0);
  // The row asks for 4200 pixels while the stream holds only 4100, so the last 100 keep their
  // zeros.
  gif_decode_row(f, d, row.data(), int(row.size()));
  gif_decoder_free(d);
  EXPECT_EQ(std::count(row.begin(), row.end(), 1), 4100);
  EXPECT_EQ(row[4099], 1);
  EXPECT_EQ(row[4100], 0);
}

TEST(ImgGif, ClearCodeMidStreamForgetsTheEntriesBeforeIt) {
  // Code size 2 (clear 4, end 5, entries from 6). Before the clear, entries
  // 6 to 9 are made and 6 is used; after it, 6 means another string and 9,
  // no longer defined and not the entry about to be made, ends the row.
  // Codes after the clear are 3 bits wide again. Whether the clear falls
  // inside a row or starts the next one.
  const std::vector<uint8_t> expected = {1, 2, 3, 1, 1, 2, 3, 0, 3, 0, 0xEE, 0xEE};
  CodeWriter w(2);
  // Traced: after clear 4, codes 1 2 3 1 give 1 2 3 1 and make 6=(1,2), 7=(2,3), 8=(3,1); 6 gives
  // 1 2 and makes 9=(1,1). After the second clear, 3 and 0 give 3 0 and make 6=(3,0); 6 gives 3 0
  // and makes 7=(0,3); 9 is neither defined nor the next entry 8, so the last two bytes stay 0xEE.
  for (int code : {4, 1, 2, 3, 1, 6, 4, 3, 0, 6, 9, 5}) w.put(code);
  std::vector<uint8_t> stream = w.finish();
  // With 12 the clear falls inside one call; with 6 the first call ends just before the clear and
  // the second call starts with it.
  for (int first_row : {12, 6}) {
    SCOPED_TRACE(first_row);
    MemFile f(stream);
    Gifdecoder *d = gif_decoder_new();
    gif_decoder_start(f, d);
    std::vector<uint8_t> row(12, 0xEE);
    gif_decode_row(f, d, row.data(), first_row);
    if (first_row < 12) gif_decode_row(f, d, row.data() + first_row, 12 - first_row);
    gif_decoder_free(d);
    EXPECT_EQ(row, expected);
  }
}

namespace {

// An LZW encoder of the test's own that, unlike the codec's, lets the
// table fill up: either it sends a clear code right after entry 4095, or
// it defers the clear and goes on with 12-bit codes of the full table.
std::vector<uint8_t> encode_full_table(const std::vector<uint8_t> &pixels, bool clear_at_full) {
  // Size 8: clear 256, end 257, entries from 258. The table maps a prefix code shifted up 8 bits
  // with the next pixel to the entry for that string.
  const int size = 8, clear = 1 << size, first_entry = clear + 2;
  CodeWriter w(size);
  std::map<uint32_t, int> table;
  int next = first_entry;
  w.put(clear);
  int current = pixels[0];
  for (size_t k = 1; k < pixels.size(); k++) {
    uint32_t key = (uint32_t(current) << 8) | pixels[k];
    auto found = table.find(key);
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    w.put(current);
    // Once the table holds GIF_MAX_CODE no entry is added, and with a deferred clear the existing
    // strings are still matched and sent as 12-bit codes.
    if (next <= GIF_MAX_CODE) table[key] = next++;
    if (clear_at_full && next > GIF_MAX_CODE) {
      w.put(clear);
      table.clear();
      next = first_entry;
    }
    current = pixels[k];
  }
  // The string still pending at the end goes out before the end code, clear plus 1.
  w.put(current);
  w.put(clear + 1);
  return w.finish();
}

// A whole one-frame file around LZW data, with a 256-entry grey table.
std::vector<uint8_t> gif_around(const std::vector<uint8_t> &lzw, int width, int height) {
  // Signature, then width and height as 16-bit little-endian values, the packed screen field,
  // background index and aspect byte; the 256 grey triples follow.
  std::vector<uint8_t> out{
      'G',  'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8),
      0xF7, 0,   0};
  for (int i = 0; i < 256; i++) out.insert(out.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  // Image descriptor at position 0,0 with the frame's size, no local table and no interlacing; the
  // LZW data and the ';' trailer close the file.
  out.insert(out.end(),
             {',', 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height), uint8_t(height >> 8), 0});
  out.insert(out.end(), lzw.begin(), lzw.end());
  out.push_back(';');
  return out;
}

// The first frame's indices as giflib decodes them.
std::vector<uint8_t> giflib_pixels(const std::string &path) {
  // Reads the first frame with giflib's DGifSlurp; an empty vector means the file did not open or
  // held no frame.
  int error = 0;
  GifFileType *file = DGifOpenFileName(path.c_str(), &error);
  if (!file) return {};
  std::vector<uint8_t> out;
  if (DGifSlurp(file) == GIF_OK && file->ImageCount > 0) {
    const SavedImage &image = file->SavedImages[0];
    out.assign(image.RasterBits, image.RasterBits + image.ImageDesc.Width * image.ImageDesc.Height);
  }
  DGifCloseFile(file, &error);
  return out;
}

}  // namespace

TEST(ImgGif, FullTableDecodesAsGiflibDoes) {
  // Smooth gradients with a little noise: long strings fill the table well
  // before the end, and the full table's strings keep being used.
  const int width = 300, height = 200;
  std::mt19937 rng(11);
  std::vector<uint8_t> pixels(size_t(width) * height);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) pixels[size_t(y) * width + x] = uint8_t((x / 3 + y / 5 + int(rng() % 3)) & 255);
  TempDir dir;
  for (bool clear_at_full : {false, true}) {
    SCOPED_TRACE(clear_at_full ? "clear at the full table" : "deferred clear");
    std::vector<uint8_t> lzw = encode_full_table(pixels, clear_at_full);
    std::string path = dir / "full.gif";
    write_bytes(path, gif_around(lzw, width, height));
    std::vector<uint8_t> reference = giflib_pixels(path);
    // giflib must first reproduce the source pixels, so a mismatch in the next check points at the
    // toolkit's reader and not at the test's encoder.
    ASSERT_EQ(reference, pixels);
    Loaded image(image_load(path.c_str(), 8));
    ASSERT_TRUE(image.image);
    ASSERT_EQ(image->width, width);
    std::vector<uint8_t> ours;
    for (int y = 0; y < height; y++) ours.insert(ours.end(), image->rows8[y], image->rows8[y] + width);
    EXPECT_EQ(ours, reference);
  }
}

TEST(ImgGif, DataSubBlocksSplitAt255) {
  for (int n : {255, 256}) {
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    Gifencoder *e = gif_encoder_new();
    // 255 bytes fill one sub-block with length 255; byte 256 starts a second block of length 1.
    for (int i = 0; i < n; i++) gif_lzw_put_byte(f, e, i & 0xFF);
    // GIF_FLUSH writes the pending block and the zero-length terminator.
    gif_lzw_put_byte(f, e, GIF_FLUSH);
    gif_lzw_put_byte(f, e, 7);  // after the end: ignored
    gif_encoder_free(e);
    fclose(f);
    std::vector<uint8_t> out(data, data + size);
    free(data);
    std::vector<uint8_t> want{255};
    for (int i = 0; i < 255; i++) want.push_back(uint8_t(i));
    if (n == 256) want.insert(want.end(), {1, 255});
    want.push_back(0);
    EXPECT_EQ(out, want) << n;
  }
}

TEST(ImgGif, InterlacedRowsArriveByPass) {
  std::vector<uint8_t> pixels(30);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 3; x++) pixels[y * 3 + x] = uint8_t(y);
  Gif *gif = make_gif(3, 10, 4, {{3, 10, true, pixels}});
  std::vector<uint8_t> bytes = bytes_of(gif);
  gif_file_free(gif);
  MemFile f(bytes);
  RecordedLoad load(f, 8);
  Loaded image(load.run());
  ASSERT_TRUE(image.image);
  // Ten rows by pass: 0 and 8 with step 8, then 4 with step 4, then 2 and 6 with step 2, then the
  // odd rows with step 1; each next row seen is the row plus its step.
  EXPECT_EQ(load.rec.row_seen, (std::vector<int>{0, 8, 4, 2, 6, 1, 3, 5, 7, 9}));
  EXPECT_EQ(load.rec.step_seen, (std::vector<int>{8, 8, 4, 2, 2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(load.rec.next_seen, (std::vector<int>{8, 16, 8, 4, 8, 2, 4, 6, 8, 10}));
  EXPECT_EQ(load.loader->passes, 4);
  for (int y = 0; y < 10; y++) EXPECT_EQ(image->rows8[y][1], y);
}

TEST(ImgGif, SignatureBytesAlreadyConsumed) {
  Gif *gif = make_gif(4, 2, 2, {{4, 2, false, random_pixels(8, 4, 3)}});
  std::vector<uint8_t> bytes = bytes_of(gif);
  for (int consumed : {0, 3, 6}) {
    MemFile f(bytes);
    // The stream is already past the first consumed bytes, and signature_bytes tells the reader
    // how many of them it must not read again.
    fseek(f, consumed, SEEK_SET);
    RecordedLoad load(f, 8);
    load.loader->signature_bytes = consumed;
    ASSERT_EQ(gifload_read(load.loader), 0) << consumed;
    EXPECT_EQ(load.loader->rows8[1][3], gif->blocks[0]->image->rows[1][3]);
  }
  gif_file_free(gif);
}

TEST(ImgGif, ReaderFailuresCarryTheirMessages) {
  // Signature and a 1 by 1 screen without a table, then the ';' trailer at once, so no image block
  // ever comes.
  std::vector<uint8_t> trailer_first = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, ';'};
  std::vector<uint8_t> not_gif = {'G', 'I', 'X', '8', '9', 'a', 1, 0, 1, 0};
  struct {
    const std::vector<uint8_t> *bytes;
    const char *message;
  } cases[] = {{&trailer_first, "No GIF image block found."},
               {&not_gif, "The file is not GIF."},
               {nullptr, "The file is not open."}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.message);
    MemFile f(c.bytes ? *c.bytes : std::vector<uint8_t>{});
    // A null file handle makes the third case.
    RecordedLoad load(c.bytes ? f.f : nullptr, 8);
    EXPECT_EQ(gifload_read(load.loader), -1);
    EXPECT_EQ(load.loader->phase, -1);
    EXPECT_EQ(load.rec.messages, std::vector<std::string>{c.message});
    EXPECT_EQ(load.rec.errors, 1);
  }
}

TEST(ImgGif, IndicesBeyondTheTableStayInBounds) {
  // Code size 8 over a 4-entry local table, and a frame with no table at all.
  std::vector<uint8_t> pixels = {0, 1, 2, 3, 200, 255};
  for (int local_bits : {2, 0}) {
    SCOPED_TRACE(local_bits);
    Gif *gif = make_gif(6, 1, 0, {{6, 1, false, pixels, local_bits}});
    std::vector<uint8_t> written = bytes_of(gif);
    // The image data replaced by data of code size 8, after the header,
    // the screen, the descriptor and the local table.
    size_t data_at = 6 + 7 + 1 + 9 + (local_bits ? 12 : 0);
    std::vector<uint8_t> bytes(written.begin(), written.begin() + long(data_at));
    std::vector<uint8_t> data = encode(pixels, 6, 8);
    bytes.insert(bytes.end(), data.begin(), data.end());
    bytes.push_back(';');
    Colourmap *local = gif->blocks[0]->image->local_table;
    for (int depth : {8, 32}) {
      MemFile f(bytes);
      Loaded image(image_load_stream(f, depth));
      ASSERT_TRUE(image.image);
      ASSERT_TRUE(image_sound(image));
      Colour first = local_bits ? local->colours[0] : colour_rgb(0, 0, 0);
      // Indices 200 and 255 lie beyond the table and are expected to show entry 0's colour, or
      // black when the frame has no table.
      EXPECT_EQ(pixel_of(image, 4, 0), first);
      EXPECT_EQ(pixel_of(image, 5, 0), first);
      if (local_bits) {
        EXPECT_EQ(pixel_of(image, 3, 0), local->colours[3]);
      }
    }
    gif_file_free(gif);
  }
}

TEST(ImgGif, HugeDeclaredSizesFailWithoutAllocating) {
  // 65535 x 65535 declared, a few bytes of data.
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8',  '9',  'a',  0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, ',', 0,
                                0,   0,   0,   0xFF, 0xFF, 0xFF, 0xFF, 0,    8,    2,    0, 1, 0, ';'};
  TempDir dir;
  write_bytes(dir / "huge.gif", bytes);
  int before = app_mem_in_use();
  EXPECT_EQ(image_load((dir / "huge.gif").c_str(), 8), nullptr);
  EXPECT_EQ(gifload_first((dir / "huge.gif").c_str()), nullptr);
  // Memory in use may grow by less than 1 MiB, far below any buffer for the declared size.
  EXPECT_LT(app_mem_in_use() - before, 1 << 20);
}

// Four frames of 16M pixels make exactly 64M, so they still fit the budget; frames five and six do
// not.
TEST(ImgGif, ManyLargeFramesStayWithinAPixelBudget) {
  // Six frames of 4096 x 4096 (16M pixels each) from one small file: the
  // first four fit the file's budget of 64M pixels, the rest get no rows.
  std::vector<uint8_t> row(4096, 1);
  // One frame's data, the same pixel throughout.
  std::vector<uint8_t> frame_data;
  {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    Gifencoder *e = gif_encoder_new();
    gif_encoder_start(f, e, 2);
    for (int y = 0; y < 4096; y++) gif_encode_row(f, e, row.data(), 4096);
    gif_encoder_finish(f, e);
    gif_encoder_free(e);
    fclose(f);
    frame_data.assign(buf, buf + size);
    free(buf);
  }
  // Screen 4096 by 4096 (low byte 0, high byte 16), a packed field of 0x80 asking for a global
  // table of 2 entries, black and white.
  std::vector<uint8_t> bytes = {'G', 'I', 'F', '8', '9', 'a', 0, 16, 0, 16, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < 6; i++) {
    const uint8_t descriptor[] = {',', 0, 0, 0, 0, 0, 16, 0, 16, 0};
    bytes.insert(bytes.end(), descriptor, descriptor + 10);
    bytes.insert(bytes.end(), frame_data.begin(), frame_data.end());
  }
  bytes.push_back(';');
  TempDir dir;
  FILE *out = fopen((dir / "big.gif").c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), out);
  fclose(out);
  Imagelist *list = gifload_frames((dir / "big.gif").c_str());
  ASSERT_TRUE(list);
  ASSERT_EQ(list->count, 4);
  // The last pixel of the fourth frame being 1 shows that frame was decoded in full.
  EXPECT_EQ(list->images[3]->rows8[4095][4095], 1);
  imagelist_free(list);
}
