// PNG reader: colour types and bit depths read at 8 and 32 bits, interlace,
// gamma from the environment, imposed palettes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <functional>

#include "img_support.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/pngload.h"

namespace {

// A width of 9 leaves sub-byte rows ending in a partial byte and puts all nine sample values in
// every row.
constexpr int W = 9, H = 5;

// Sample values spread over the range, with the ones the reduction rules
// name: 0, 5, 128, 255.
int sample(int x, int y, int channel) {
  // Index (x + 3y + 5c) % 9, so pixel (1, 0) of channel 0 gives 5.
  static const int values[] = {0, 5, 128, 255, 37, 200, 90, 250, 17};
  return values[(x + 3 * y + 5 * channel) % 9];
}

PngSpec spec_of(int colour_type, int bit_depth) {
  PngSpec s{W, H, colour_type, bit_depth, false, {}, {}, {}};
  // 1 channel for grey and palette, 2 for grey+alpha, 3 for RGB, 4 for RGBA.
  int channels = colour_type == PNG_COLOR_TYPE_GRAY || colour_type == PNG_COLOR_TYPE_PALETTE ? 1
                 : colour_type == PNG_COLOR_TYPE_GRAY_ALPHA                                  ? 2
                 : colour_type == PNG_COLOR_TYPE_RGB                                         ? 3
                                                                                             : 4;
  for (int y = 0; y < H; y++) {
    std::vector<uint8_t> row;
    int bits = 0, acc = 0;
    for (int x = 0; x < W; x++)
      for (int c = 0; c < channels; c++) {
        int v = sample(x, y, c);
        // Palette pixels are indices 0 to 5 into the six entries set below.
        if (colour_type == PNG_COLOR_TYPE_PALETTE) v = (x + y) % 6;
        // Keeps the top bits: 128 gives 1 and 5 gives 0 at 1 bit; 200 gives 12 at 4 bits.
        if (bit_depth < 8 && colour_type != PNG_COLOR_TYPE_PALETTE) v >>= 8 - bit_depth;
        if (bit_depth == 16) {
          row.push_back(uint8_t(v));
          // The expectations use only the high byte, so a 16-bit read must drop this low byte to
          // match.
          row.push_back(uint8_t(v ^ 0x5A));  // low byte: stripped away
        } else if (bit_depth < 8) {
          // Samples are packed from the high bits down: at 4 bits the first sample goes into the
          // high nibble.
          acc = (acc << bit_depth) | v;
          bits += bit_depth;
          if (bits == 8) row.push_back(uint8_t(acc)), bits = 0, acc = 0;
        } else {
          row.push_back(uint8_t(v));
        }
      }
    // At 1 bit the ninth sample is left over; it is shifted to the top of a final byte (acc << 7).
    if (bits) row.push_back(uint8_t(acc << (8 - bits)));
    s.rows.push_back(row);
  }
  if (colour_type == PNG_COLOR_TYPE_PALETTE) {
    s.palette = {{10, 20, 30}, {250, 0, 0}, {0, 240, 0}, {0, 0, 230}, {128, 128, 128}, {255, 255, 255}};
    // Entries 0, 1 and 2 get alpha 0, 255 and 100.
    s.trns = {0, 255, 100};  // entries 3 to 5 stay opaque
  }
  return s;
}

// What a 32-bit read must give at (x, y).
Colour expected32(const PngSpec &s, int x, int y) {
  // Sub-byte samples are scaled back to 0..255: at 4 bits, 200 becomes 12 and then 12 * 255 / 15 =
  // 204.
  int full = s.bit_depth < 8 ? (1 << s.bit_depth) - 1 : 255;
  auto scaled = [&](int v) { return s.bit_depth < 8 ? (v >> (8 - s.bit_depth)) * 255 / full : v; };
  int v = scaled(sample(x, y, 0));
  switch (s.colour_type) {
    case PNG_COLOR_TYPE_PALETTE: {
      int i = (x + y) % 6;
      // Entries without a tRNS value are opaque.
      int alpha = i < int(s.trns.size()) ? s.trns[i] : 255;
      png_color c = s.palette[i];
      // The first colour_argb field holds transparency, 255 - alpha, so entry 0 with alpha 0 gets
      // 255.
      return colour_argb(255 - alpha, c.red, c.green, c.blue);
    }
    case PNG_COLOR_TYPE_GRAY:
      return colour_rgb(v, v, v);
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      // Channels 1 to 3 are never sub-byte, so they are used without scaling.
      return colour_argb(255 - sample(x, y, 1), v, v, v);
    case PNG_COLOR_TYPE_RGB:
      return colour_rgb(v, sample(x, y, 1), sample(x, y, 2));
    default:
      return colour_argb(255 - sample(x, y, 3), v, sample(x, y, 1), sample(x, y, 2));
  }
}

// Drives a Loader directly so that the colour limit and an imposed palette can be set; the loader
// is freed whether the run returned an image or NULL.
Image *read_png(const std::vector<uint8_t> &bytes, int depth, int max_colours = 0, Palette *imposed = nullptr) {
  MemFile f(bytes);
  Loader *loader = loader_new();
  loader->file = f;
  loader->depth = depth;
  loader->max_colours = max_colours;
  loader->palette_in = imposed;
  Image *image = loader_run(loader);
  loader_free(loader);
  return image;
}

struct PngCase {
  const char *name;
  int colour_type, bit_depth;
  // Expected palette size of the 8-bit read.
  int cmap_size;  // of the 8-bit read
  // The 8-bit index expected for a pixel whose 32-bit colour is c.
  std::function<int(Colour c)> index;
};

// Greys have equal channels, so red stands for the level.
int grey(Colour c) { return colour_red(c); }
// The stored value is 255 - alpha, so 255 is fully transparent.
int inverted_alpha(Colour c) { return colour_transparency(c); }

// The cube-and-greys index of an opaque colour (256 colours).
int cube_index(Colour c) {
  int r = colour_red(c), g = colour_green(c), b = colour_blue(c);
  if (r == g && g == b) {
    int j = 215 + 38 * r / 255;
    // Greys below 7 give 215, which falls back to cube entry 0, black.
    return j < 216 ? 0 : j;
  }
  return 36 * (r * 5 / 255) + 6 * (g * 5 / 255) + b * 5 / 255;
}

}  // namespace

TEST(ImgPng, ColourTypesAndDepthsAtBothDepths) {
  const PngCase cases[] = {
      {"palette with tRNS", PNG_COLOR_TYPE_PALETTE, 8, 6, nullptr},
      {"palette 4-bit", PNG_COLOR_TYPE_PALETTE, 4, 6, nullptr},
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, 2, [](Colour c) { return grey(c) / 255; }},
      {"grey 4-bit", PNG_COLOR_TYPE_GRAY, 4, 16, [](Colour c) { return grey(c) / 17; }},
      {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8, 256, [](Colour c) { return grey(c); }},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, 256, [](Colour c) { return grey(c); }},
      {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 256,
       [](Colour c) { return inverted_alpha(c) >= 128 ? 255 : 254 * grey(c) / 255; }},
      {"RGB", PNG_COLOR_TYPE_RGB, 8, 256, cube_index},
      {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16, 256, cube_index},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, 256,
       [](Colour c) { return inverted_alpha(c) >= 128 ? 255 : cube_index(c & ~Colour(0xFF)); }},
  };
  for (const PngCase &pc : cases) {
    SCOPED_TRACE(pc.name);
    PngSpec spec = spec_of(pc.colour_type, pc.bit_depth);
    std::vector<uint8_t> bytes = png_bytes(spec);
    ASSERT_FALSE(bytes.empty());

    // The 32-bit read must match expected32 exactly at every pixel.
    Loaded wide(read_png(bytes, 32));
    ASSERT_TRUE(wide.image);
    EXPECT_EQ(wide->depth, 32);
    ASSERT_EQ(wide->width, W);
    ASSERT_EQ(wide->height, H);
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) ASSERT_EQ(wide->rows32[y][x], expected32(spec, x, y)) << x << "," << y;

    // The same bytes read at 8 bits: checked for palette size, soundness and every index.
    Loaded narrow(read_png(bytes, 8));
    ASSERT_TRUE(narrow.image);
    EXPECT_EQ(narrow->depth, 8);
    EXPECT_EQ(narrow->cmap_size, pc.cmap_size);
    EXPECT_TRUE(image_sound(narrow));
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        Colour c = expected32(spec, x, y);
        if (pc.colour_type == PNG_COLOR_TYPE_PALETTE) {
          // The file's palette, opaque: tRNS does not make entries transparent.
          ASSERT_EQ(narrow->rows8[y][x], (x + y) % 6);
          ASSERT_EQ(narrow->palette[(x + y) % 6], c & ~Colour(0xFF));
        } else {
          ASSERT_EQ(narrow->rows8[y][x], pc.index(c)) << x << "," << y << " colour " << std::hex << c;
        }
      }
  }
}

TEST(ImgPng, EightBitPalettesHaveTheDocumentedEntries) {
  // The cube of an RGB read: red 180, grey ramp to 242 at 253, transparent 255.
  Loaded rgb(read_png(png_bytes(spec_of(PNG_COLOR_TYPE_RGB, 8)), 8));
  ASSERT_TRUE(rgb.image);
  ASSERT_EQ(rgb->cmap_size, 256);
  EXPECT_EQ(rgb->palette[180], colour_rgb(255, 0, 0));
  // 36 * 1 + 6 * 2 + 4 = 52, the cube steps 51, 102 and 204.
  EXPECT_EQ(rgb->palette[52], colour_rgb(51, 102, 204));
  EXPECT_EQ(rgb->palette[216], colour_rgb(6, 6, 6));
  EXPECT_EQ(rgb->palette[253], colour_rgb(242, 242, 242));
  EXPECT_EQ(rgb->palette[234], colour_rgb(121, 121, 121));
  EXPECT_EQ(rgb->palette[255], 0xFFFFFFFFu);
  // The grey ramp of a grey+alpha read: 255 greys and the transparent entry.
  Loaded ga(read_png(png_bytes(spec_of(PNG_COLOR_TYPE_GRAY_ALPHA, 8)), 8));
  ASSERT_TRUE(ga.image);
  EXPECT_EQ(ga->palette[127], colour_rgb(127, 127, 127));  // 127 * 255 / 254
  EXPECT_EQ(ga->palette[254], colour_rgb(255, 255, 255));
  EXPECT_EQ(ga->palette[255], 0xFFFFFFFFu);
  // A colour limit below the file's palette keeps that many of its
  // colours; every pixel takes the nearest kept one.
  PngSpec pal = spec_of(PNG_COLOR_TYPE_PALETTE, 8);
  // A limit of 4 below the file's 6 entries.
  Loaded cut(read_png(png_bytes(pal), 8, 4));
  ASSERT_TRUE(cut.image);
  ASSERT_EQ(cut->cmap_size, 4);
  EXPECT_TRUE(image_sound(cut));
  Palette kept{4, cut->palette};
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      // The transparency byte is cleared, as the 8-bit palette is opaque.
      Colour c = expected32(pal, x, y) & ~Colour(0xFF);
      uint8_t want;
      // The expected index is the nearest of the kept entries, as palette_map gives it.
      palette_map(&kept, &want, 1, &c);
      ASSERT_EQ(cut->rows8[y][x], want);
    }
  // A colour limit shrinks the 4-bit grey ramp.
  Loaded few(read_png(png_bytes(spec_of(PNG_COLOR_TYPE_GRAY, 4)), 8, 4));
  ASSERT_TRUE(few.image);
  EXPECT_EQ(few->cmap_size, 4);
  EXPECT_TRUE(image_sound(few));
}

TEST(ImgPng, InterlacedFileEqualsItsPlainTwin) {
  for (int depth : {8, 32})
    for (int type : {PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_PALETTE}) {
      SCOPED_TRACE(testing::Message() << "depth " << depth << " type " << type);
      PngSpec plain = spec_of(type, 8), laced = plain;
      laced.interlaced = true;
      Loaded a(read_png(png_bytes(plain), depth));
      std::vector<uint8_t> bytes = png_bytes(laced);
      MemFile f(bytes);
      // The interlaced read goes through RecordedLoad so its callbacks can be counted.
      RecordedLoad load(f, depth);
      Loaded b(load.run());
      ASSERT_TRUE(a.image && b.image);
      for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) ASSERT_EQ(pixel_of(a, x, y), pixel_of(b, x, y)) << x << "," << y;
      // H rows counted in each of the seven passes gives 7 * 5 = 35.
      EXPECT_EQ(load.rec.progress, 7 * H);
      EXPECT_EQ(load.rec.pass_seen.back(), 7);
      EXPECT_EQ(load.rec.dones, 1);
      // The loader's phase is back at 0 when the read ends.
      EXPECT_EQ(load.loader->phase, 0);
    }
  // Images smaller than the interlace grid leave some passes empty.
  for (int size : {1, 2, 3}) {
    PngSpec tiny{size, size, PNG_COLOR_TYPE_GRAY, 8, true, {}, {}, {}};
    // Row y is grey 40y + 10, so the bottom-right pixel tells whether the last pass landed.
    for (int y = 0; y < size; y++) tiny.rows.push_back(std::vector<uint8_t>(size, uint8_t(40 * y + 10)));
    Loaded t(read_png(png_bytes(tiny), 32));
    ASSERT_TRUE(t.image) << size;
    EXPECT_EQ(t->rows32[size - 1][size - 1],
              colour_rgb(40 * (size - 1) + 10, 40 * (size - 1) + 10, 40 * (size - 1) + 10));
  }
}

TEST(ImgPng, DisplayGammaComesFromScreenGamma) {
  // One grey pixel of 128, written plain, with an sRGB mark, and with gamma 1.0.
  PngSpec spec{1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{128}}, {}, {}};
  std::vector<uint8_t> plain = png_bytes(spec);
  spec.srgb = true;
  std::vector<uint8_t> srgb = png_bytes(spec);
  spec.srgb = false;
  spec.gamma = 1.0;  // a linear file
  std::vector<uint8_t> linear = png_bytes(spec);
  auto grey_read = [](const std::vector<uint8_t> &bytes) {
    Loaded image(read_png(bytes, 32));
    // A failed read gives -1, which no expected value is near.
    return image.image ? colour_red(image->rows32[0][0]) : -1;
  };
  struct {
    const char *screen_gamma;  // nullptr: unset
    int plain, srgb, linear;
  } cases[] = {
      // 2.2 against the default file gamma 0.45455: no change.
      {nullptr, 128, 128, 186},
      // A linear display decodes the file's gamma: 255 * (128/255)^2.2.
      {"1.0", 56, 128, 128},
      // Unusable settings count as unset instead of failing every read.
      {"0", 128, 128, 186},
      {"bogus", 128, 128, 186},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.screen_gamma ? c.screen_gamma : "unset");
    // setenv overwrites any earlier value, and the variable is removed after the loop so later
    // tests see it unset.
    if (c.screen_gamma)
      setenv("SCREEN_GAMMA", c.screen_gamma, 1);
    else
      unsetenv("SCREEN_GAMMA");
    EXPECT_NEAR(grey_read(plain), c.plain, 1);
    EXPECT_NEAR(grey_read(srgb), c.srgb, 1);
    EXPECT_NEAR(grey_read(linear), c.linear, 1);
  }
  unsetenv("SCREEN_GAMMA");
}

TEST(ImgPng, ImposedPaletteMapsToNearestEntries) {
  const Colour colours[] = {colour_rgb(0, 0, 0), colour_rgb(255, 255, 255), colour_rgb(255, 0, 0),
                            colour_rgb(0, 0, 255)};
  // Black, white, red and blue.
  Palette *imposed = palette_new(4, colours);
  for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA,
                   PNG_COLOR_TYPE_PALETTE}) {
    SCOPED_TRACE(type);
    PngSpec spec = spec_of(type, 8);
    // The imposed palette replaces the file's colours for every colour type, so the palette size
    // is 4 each time.
    Loaded image(read_png(png_bytes(spec), 8, 0, imposed));
    ASSERT_TRUE(image.image);
    ASSERT_EQ(image->cmap_size, 4);
    EXPECT_TRUE(image_sound(image));
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        Colour c = expected32(spec, x, y);
        uint8_t want;
        // The full 32-bit colour, transparency included, is mapped to get the expected index.
        palette_map(imposed, &want, 1, &c);
        ASSERT_EQ(image->rows8[y][x], want);
      }
  }
  // Freed once, after all five reads.
  palette_free(imposed);
}

TEST(ImgPng, CallbacksFollowAndStopTheRead) {
  std::vector<uint8_t> bytes = png_bytes(spec_of(PNG_COLOR_TYPE_RGB, 8));
  {
    MemFile f(bytes);
    RecordedLoad load(f, 32);
    Loaded image(load.run());
    ASSERT_TRUE(image.image);
    EXPECT_EQ(load.rec.headers, 1);
    EXPECT_EQ(load.rec.starts, 1);
    EXPECT_EQ(load.rec.rows, H);
    // The values recorded in order are 1 to H, one per row.
    EXPECT_EQ(load.rec.next_seen, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(load.rec.errors, 0);
  }
  {
    MemFile f(bytes);
    RecordedLoad load(f, 8);
    // The recorder stops the read after the second row.
    load.rec.stop_after_rows = 2;
    Loaded image(load.run());
    EXPECT_EQ(image.image, nullptr);
    EXPECT_EQ(load.rec.rows, 2);
    EXPECT_EQ(load.rec.errors, 0);  // a stop is not an error
    EXPECT_EQ(load.rec.dones, 0);
  }
}

TEST(ImgPng, HugeDeclaredChunksAreNotAllocated) {
  // A 1x1 file's signature and header, then one chunk header declaring
  // nearly 2 GB and no data: a 41-byte file.
  PngSpec spec{1, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{7}}, {}, {}};
  std::vector<uint8_t> head = png_bytes(spec);
  // 33 bytes = 8 signature bytes + the 25-byte IHDR chunk (length, type, 13 data bytes, CRC).
  head.resize(33);
  for (const char *chunk : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "pCAL", "sCAL", "hIST", "gAMA", "prVt"}) {
    SCOPED_TRACE(chunk);
    std::vector<uint8_t> bytes = head;
    // Declared length 0x7FFFFFF0, big-endian, followed by the chunk type and no data.
    bytes.insert(bytes.end(), {0x7F, 0xFF, 0xFF, 0xF0});
    bytes.insert(bytes.end(), chunk, chunk + 4);
    ASSERT_EQ(bytes.size(), 41u);
    Image *image = nullptr;
    // The result is NULL, and no single allocation may approach the declared length.
    long long largest = largest_allocation([&] { image = read_png(bytes, 32); });
    EXPECT_EQ(image, nullptr);
    image_free(image);
    // GTEST_SKIP returns from the test, so without allocation sizes the later chunk types and the
    // text-chunk check are not run.
    if (largest < 0) GTEST_SKIP() << "allocation sizes are seen only with the address sanitizer";
    // 16 MB is far below the nearly 2 GB declared.
    EXPECT_LT(largest, 16 << 20);
  }
  // A sound text chunk is skipped, not a reason to fail.
  std::vector<uint8_t> bytes = png_bytes(spec);
  // sizeof is 18: 4 type bytes, the 7-byte keyword, its NUL, 5 text bytes and the literal's NUL.
  const char text[] = "tEXtComment\0hello";
  // The data length is 18 - 5 = 13: keyword, NUL and text, without the type or the literal's NUL.
  std::vector<uint8_t> chunk{0, 0, 0, uint8_t(sizeof text - 5)};
  chunk.insert(chunk.end(), text, text + sizeof text - 1);
  // The CRC covers the type and data, the 17 bytes after the length.
  uint32_t crc = uint32_t(crc32(0, &chunk[4], uInt(chunk.size() - 4)));
  for (int i = 0; i < 4; i++) chunk.push_back(uint8_t(crc >> (24 - 8 * i)));
  // Placed right after IHDR, before the image data.
  bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
  Loaded image(read_png(bytes, 32));
  ASSERT_TRUE(image.image);
  EXPECT_EQ(image->rows32[0][0], colour_rgb(7, 7, 7));
}
