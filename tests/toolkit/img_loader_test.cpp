// Image loader: reader choice by the first bytes, depth requests, the image
// text format, image lists, and damaged files of every kind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>

#include "img_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/images/gif.h"
#include "toolkit/images/image_text.h"
#include "toolkit_test_util.h"

namespace {

// Each character becomes one byte, so any escaped bytes in a std::string carry through unchanged.
std::vector<uint8_t> bytes_of(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A small GIF: 4 x 3 pixels over a 4-colour global table.
std::vector<uint8_t> small_gif() {
  // Builds the GIF structure field by field and serialises it with gif_file_write into an
  // open_memstream buffer, so the bytes come from the library's own writer.
  Gif *gif = gif_file_new();
  gif->screen->width = 4;
  gif->screen->height = 3;
  gif->screen->has_global_table = 1;
  gif->screen->table_size_bits = 2;
  gif->screen->colour_resolution = 8;
  Colourmap *t = gif->screen->global_table;
  t->count = 4;
  // 16 bytes hold the 4 colours filled below.
  t->colours = static_cast<Colour *>(app_calloc(16));
  // Red steps 0, 60, 120, 180 so each index gives a different colour.
  for (int i = 0; i < 4; i++) t->colours[i] = colour_rgb(60 * i, 10, 20);
  Gifblock *block = gif_block_new();
  block->introducer = ',';
  block->image = gif_image_new();
  block->image->width = 4;
  block->image->height = 3;
  // Sized for three 8-byte row pointers.
  block->image->rows = static_cast<uint8_t **>(app_calloc(3 * 8));
  for (int y = 0; y < 3; y++) {
    block->image->rows[y] = static_cast<uint8_t *>(app_calloc(4));
    // Pixel (x, y) holds (x + y) % 4, so (3, 2) holds index 1, whose colour the depth test checks.
    for (int x = 0; x < 4; x++) block->image->rows[y][x] = uint8_t((x + y) % 4);
  }
  gif_file_append(gif, block);
  char *data = nullptr;
  size_t size = 0;
  // The buffer grows as the writer goes, and data and size are only final once fclose has flushed
  // the stream.
  FILE *f = open_memstream(&data, &size);
  gif_file_write(f, gif);
  fclose(f);
  // The structure is released once written; the buffer from open_memstream is released with free
  // after it is copied.
  gif_file_free(gif);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

// Header comments give depth, width, height and palette size; each palette entry has four fields
// in colour_argb order, so entry 1 becomes colour_argb(0, 255, 255, 255).
const char EXAMPLE[] =
    "/* QuorvInc image type 2 */\n"
    "/* depth  = 8 */\n"
    "/* width  = 2 */\n"
    "/* height = 1 */\n"
    "/* cmap_size = 2 */\n"
    "static Colour palette[2] = {\n"
    "{0x00, 0x00, 0x00, 0x00}, {0x00, 0xFF, 0xFF, 0xFF}\n"
    "};\n"
    "static unsigned char pixels[2] = {\n"
    "0, 1\n"
    "};\n";

// The string is served from memory, so no temporary file is needed.
Image *text_image(const std::string &text) {
  MemFile f(bytes_of(text));
  return image_text_read(f);
}

}  // namespace

// Detection reads from the stream's current position, not from offset 0: the case starting at 5
// still finds the GIF behind five junk bytes.
TEST(ImgLoader, KindComesFromTheFirstThreeBytes) {
  struct {
    std::string bytes;
    // fseek moves here before detection, and ftell must give the same offset afterwards.
    long start;  // where the stream stands before the test
    int kind;
  } cases[] = {
      {"\x89PNG\r\n", 0, IMAGE_PNG},
      {"\xFF\xD8\xFF\xE0", 0, IMAGE_JPEG},
      {"GIF89a", 0, IMAGE_GIF},
      {"/* Quorv", 0, IMAGE_TEXT},
      {"BM\x36\x00", 0, -1},
      {"GI", 0, -1},
      {"/*x", 0, -1},
      {"xxxxxGIF8", 5, IMAGE_GIF},
      {"xxxxxGI", 5, -1},
      {"", 0, -1},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.bytes);
    MemFile f(bytes_of(c.bytes));
    fseek(f, c.start, SEEK_SET);
    EXPECT_EQ(image_file_kind(f), c.kind);
    // The reader sees the whole file, and a short stream is not moved
    // before where it stood.
    EXPECT_EQ(ftell(f), c.start);
  }
}

// Any request up to 8, including 0 and 1, gives an 8-bit image; 9, 16, 24 and 32 all give 32 bits.
TEST(ImgLoader, DepthRequestsAreNormalised) {
  std::vector<uint8_t> gif = small_gif();
  for (int asked : {0, 1, 8, 9, 16, 24, 32}) {
    SCOPED_TRACE(asked);
    MemFile f(gif);
    Loaded image(image_load_stream(f, asked));
    ASSERT_TRUE(image.image);
    EXPECT_EQ(image->depth, asked <= 8 ? 8 : 32);
    EXPECT_TRUE(image_sound(image));
    // Index 1 at 8 bits is looked up in the palette, at 32 bits stored directly; both must give
    // the same colour.
    EXPECT_EQ(pixel_of(image, 3, 2), colour_rgb(60, 10, 20));  // index (3 + 2) % 4
    // The stream stays open where the reader stopped: after the last code,
    // before the data terminator and the trailer.
    EXPECT_EQ(fgetc(f), 0);
    EXPECT_EQ(fgetc(f), ';');
  }
}

TEST(ImgLoader, FilesByPath) {
  TempDir dir;
  // Writes the bytes to a temporary file and returns its path; fwrite is skipped for an empty
  // vector.
  auto write = [&](const std::string &name, const std::vector<uint8_t> &bytes) {
    FILE *f = fopen((dir / name).c_str(), "wb");
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return dir / name;
  };
  Loaded gif(image_load(write("a.gif", small_gif()).c_str(), 32));
  ASSERT_TRUE(gif.image);
  EXPECT_EQ(gif->width, 4);
  // The text format comes back at the depth it declares, whatever was asked.
  Loaded text(image_load(write("a.txt", bytes_of(EXAMPLE)).c_str(), 32));
  ASSERT_TRUE(text.image);
  EXPECT_EQ(text->depth, 8);
  // A two-byte file cannot be identified, so nothing is loaded.
  EXPECT_EQ(image_load(write("two", {'G', 'I'}).c_str(), 8), nullptr);
  EXPECT_EQ(image_load(write("bmp", bytes_of("BM6\0\0\0\0\0")).c_str(), 8), nullptr);
  // A path that does not exist gives nullptr.
  EXPECT_EQ(image_load((dir / "missing.png").c_str(), 8), nullptr);
}

TEST(ImgLoader, ImageTextFormat) {
  // Replaces the first occurrence of from; from must be present, since find would give npos and
  // replace would throw std::out_of_range.
  auto with = [](const std::string &from, const std::string &to) {
    std::string s = EXAMPLE;
    size_t at = s.find(from);
    return s.replace(at, from.size(), to);
  };
  // Entry i of this palette is grey level i.
  std::string palette64 = with("cmap_size = 2", "cmap_size = 64");
  // Keeps the header, drops the 2-entry palette and opens a 64-entry one.
  palette64 = palette64.substr(0, palette64.find("static Colour")) + "static Colour palette[64] = {\n";
  // Entry i is {0, i, i, i}: opaque grey level i.
  for (int i = 0; i < 64; i++)
    palette64 += "{0, " + std::to_string(i) + ", " + std::to_string(i) + ", " + std::to_string(i) + "},";
  // Each case appends its own pixel text and closing braces.
  palette64 += "\n};\nstatic unsigned char pixels[2] = {\n";
  // Header lines in another order than in EXAMPLE; depth 32 with cmap_size 0 means the pixels are
  // colours, not indices.
  const std::string head32 =
      "/* QuorvInc image type 2 */\n/* width  = 2 */\n/* depth  = 32 */\n/* cmap_size = 0 */\n/* height = 1 */\n";
  struct {
    const char *name;
    std::string text;
    // The two expected colours of the single row.
    int depth;  // 0: NULL expected
    std::vector<Colour> pixels;
  } cases[] = {
      {"the example", EXAMPLE, 8, {colour_argb(0, 0, 0, 0), colour_argb(0, 255, 255, 255)}},
      {"32 bits, no palette part",
       head32 + "Colour pixels[] = {\n{0, 255, 0x10, 7}, {0xff,1,2,3}};\n",
       32,
       {colour_argb(0, 255, 16, 7), colour_argb(255, 1, 2, 3)}},
      {"any separators", with("0, 1\n", "1}{0"), 8, {colour_argb(0, 255, 255, 255), 0}},
      {"index 300 keeps its low byte (44), an entry of a 64-entry palette",
       palette64 + "300 1\n};\n",
       8,
       {colour_argb(0, 44, 44, 44), colour_argb(0, 1, 1, 1)}},
      {"index 300 lies past a 2-entry palette: the first entry",
       with("0, 1\n", "300 1"),
       8,
       {0, colour_argb(0, 255, 255, 255)}},
      {"truncated pixels read as 0", with("0, 1\n};\n", "1"), 8, {colour_argb(0, 255, 255, 255), 0}},
      {"32 bits cut inside the first pixel: the rest reads as 0",
       head32 + "Colour pixels[] = {\n{0, 255, 0x10",
       32,
       {colour_argb(0, 255, 16, 0), 0}},
      {"32 bits, no pixels at all", head32 + "Colour pixels[] = {\n};\n", 32, {0, 0}},
      {"depth 24", with("depth  = 8", "depth  = 24"), 0, {}},
      {"banner differs", with("type 2", "type 3"), 0, {}},
      {"CR LF on a stream without translation", with("2 */\n/* depth", "2 */\r\n/* depth"), 0, {}},
      {"no palette declaration", with("static Colour", "static Color"), 0, {}},
      {"negative width", with("width  = 2", "width  = -2"), 0, {}},
      {"huge size", with("height = 1", "height = 900000"), 0, {}},
      {"palette above 256 entries", with("cmap_size = 2", "cmap_size = 300"), 0, {}},
      {"pixels without a palette", with("cmap_size = 2", "cmap_size = 0"), 0, {}},
      {"header cut short", "/* QuorvInc image type 2 */\n/* depth  = 8 */\n", 0, {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded image(text_image(c.text));
    // A NULL case skips the pixel checks.
    if (!c.depth) {
      EXPECT_EQ(image.image, nullptr);
      continue;
    }
    ASSERT_TRUE(image.image);
    ASSERT_TRUE(image_sound(image));
    EXPECT_EQ(image->depth, c.depth);
    // Width is asserted so that both pixel reads below stay inside the row.
    ASSERT_EQ(image->width, 2);
    for (int x = 0; x < 2; x++) EXPECT_EQ(pixel_of(image, x, 0), c.pixels[x]) << x;
  }
  // Opened as a text file, CR LF line ends read as LF.
  TempDir dir;
  std::string crlf;
  // Every LF becomes CR LF; the file is written in binary mode so the CRs reach the disk
  // unchanged.
  for (char ch : std::string(EXAMPLE)) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  FILE *f = fopen((dir / "crlf.txt").c_str(), "wb");
  fwrite(crlf.data(), 1, crlf.size(), f);
  fclose(f);
  Loaded loaded(image_text_load((dir / "crlf.txt").c_str()));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixel_of(loaded, 1, 0), colour_argb(0, 255, 255, 255));
  // A missing file gives nullptr.
  EXPECT_EQ(image_text_load((dir / "none.txt").c_str()), nullptr);
}

TEST(ImgLoader, PixelLimitCanBeLoweredButNeverRaised) {
  // Resets the limit even when an assertion ends the test early; 0 restores the default, as the
  // loop below shows.
  struct Restore {
    ~Restore() { loader_set_max_pixels(0); }
  } restore;
  // 11 x 10 pixels of 32 bits, all zero.
  const std::string eleven_by_ten =
      "/* QuorvInc image type 2 */\n/* width  = 11 */\n/* depth  = 32 */\n/* cmap_size = 0 */\n/* height = 10 "
      "*/\nColour pixels[] = {\n};\n";
  // With 100 pixels, 10 x 10 = 100 fits and 11 x 10 = 110 does not.
  loader_set_max_pixels(100);
  EXPECT_EQ(loader_max_pixels(), 100);
  EXPECT_EQ(loader_size_ok(10, 10), 1);
  EXPECT_EQ(loader_size_ok(11, 10), 0);
  // The text reader applies the same limit to the 110-pixel image.
  EXPECT_EQ(text_image(eleven_by_ten), nullptr);
  // Zero, a negative value and twice the default all give back the default, so the limit cannot go
  // above it.
  for (int64_t asked : {int64_t(0), int64_t(-5), int64_t(LOADER_MAX_PIXELS) * 2}) {
    loader_set_max_pixels(asked);
    EXPECT_EQ(loader_max_pixels(), LOADER_MAX_PIXELS) << asked;
  }
  // The longest side times the floored quotient stays within the default; one more row goes past
  // it.
  EXPECT_EQ(loader_size_ok(LOADER_MAX_SIDE, LOADER_MAX_PIXELS / LOADER_MAX_SIDE), 1);
  EXPECT_EQ(loader_size_ok(LOADER_MAX_SIDE, LOADER_MAX_PIXELS / LOADER_MAX_SIDE + 1), 0);
  // With the default limit back, the same text loads, and its empty pixel list reads as zeros.
  Loaded image(text_image(eleven_by_ten));
  ASSERT_TRUE(image.image);
  EXPECT_EQ(pixel_of(image, 10, 9), 0u);
}

TEST(ImgLoader, ImageListOwnsItsImages) {
  Imagelist *list = imagelist_new();
  // Widths 2, 3 and 4; the images are handed to the list and not freed here.
  for (int i = 0; i < 3; i++) imagelist_append(list, image_new(2 + i, 2, 32));
  EXPECT_EQ(list->count, 3);
  EXPECT_EQ(list->images[2]->width, 4);
  imagelist_free(list);  // the leak checker sees anything left behind
}

namespace {

// Rewrites the IHDR size of a PNG and its CRC.
std::vector<uint8_t> png_with_size(std::vector<uint8_t> png, uint32_t w, uint32_t h) {
  // Offset 16 = 8 signature bytes + 4 length bytes + 4 type bytes, where IHDR data begins with the
  // big-endian width and then the height.
  const size_t at = 8 + 8;  // signature, chunk length and type
  for (int i = 0; i < 4; i++) png[at + i] = uint8_t(w >> (24 - 8 * i)), png[at + 4 + i] = uint8_t(h >> (24 - 8 * i));
  // The CRC covers the 4-byte type and 13 data bytes from offset 12, so it is stored at 12 + 17 =
  // 29, big-endian.
  uint32_t crc = uint32_t(crc32(0, &png[12], 17));
  for (int i = 0; i < 4; i++) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
  return png;
}

// Rewrites the frame size of a baseline JPEG.
std::vector<uint8_t> jpeg_with_size(std::vector<uint8_t> jpeg, int w, int h) {
  // Finds the first FF C0 marker; after it come the 2-byte length, 1-byte precision, then the
  // big-endian height and width at i+5 to i+8. The bytes come back unchanged if no marker is
  // found.
  for (size_t i = 0; i + 8 < jpeg.size(); i++)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = uint8_t(h >> 8), jpeg[i + 6] = uint8_t(h);
      jpeg[i + 7] = uint8_t(w >> 8), jpeg[i + 8] = uint8_t(w);
      break;
    }
  return jpeg;
}

}  // namespace

TEST(ImgLoader, DamagedFilesFailCleanly) {
  PngSpec spec{6, 5, PNG_COLOR_TYPE_RGB_ALPHA, 8, true, {}, {}, {}};
  // Each row is 24 bytes: 6 pixels of 4 channels, all set to 30 * y.
  for (int y = 0; y < 5; y++) spec.rows.push_back(std::vector<uint8_t>(24, uint8_t(30 * y)));
  // 8 x 8 pixels of 3 samples for the JPEG writer.
  std::vector<uint8_t> pixels(8 * 8 * 3);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 7);
  std::string text = EXAMPLE;
  struct Family {
    const char *name;
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> bad_sizes;
  } families[] = {
      {"png", png_bytes(spec), {}},
      {"jpeg", jpeg_bytes(8, 8, 3, pixels), {}},
      {"gif", small_gif(), {}},
      {"text", bytes_of(text), {}},
  };
  // Width 0, width 0x7FFFFFFF, and 60000 x 60000 (3.6 billion pixels); each must give nullptr.
  families[0].bad_sizes = {png_with_size(families[0].bytes, 0, 5), png_with_size(families[0].bytes, 0x7FFFFFFF, 5),
                           png_with_size(families[0].bytes, 60000, 60000)};
  // 65000 x 65000, and width 0.
  families[1].bad_sizes = {jpeg_with_size(families[1].bytes, 65000, 65000), jpeg_with_size(families[1].bytes, 0, 8)};
  std::vector<uint8_t> gif = families[2].bytes;
  // The screen width is little-endian at bytes 6 and 7 after the 6-byte signature.
  gif[6] = gif[7] = 0xFF;      // screen 65535 wide
  // 6 signature bytes, 7 screen-descriptor bytes and 12 table bytes (4 colours of 3) reach the
  // image separator; then left and top come first, so +6 lands on the high byte of the image
  // width. Both edits go into one variant.
  gif[6 + 7 + 12 + 6] = 0xFF;  // image 65280 + 4 wide
  families[2].bad_sizes = {gif};
  // A fixed seed gives the same junk on every run.
  std::mt19937 rng(12);
  for (Family &fam : families) {
    SCOPED_TRACE(fam.name);
    // The bad sizes come first, so v < bad_sizes.size() picks them out below.
    std::vector<std::vector<uint8_t>> variants = fam.bad_sizes;
    // Cut at every length, and garbage after the first three bytes.
    for (size_t n = 0; n < fam.bytes.size(); n += 1 + fam.bytes.size() / 60)
      variants.emplace_back(fam.bytes.begin(), fam.bytes.begin() + long(n));
    for (int k = 0; k < 20; k++) {
      std::vector<uint8_t> junk = fam.bytes;
      // Changes start between byte 3 and 22 and lie 1 to 9 bytes apart, so the first three bytes
      // still choose the family's reader.
      for (size_t i = 3 + rng() % 20; i < junk.size(); i += 1 + rng() % 9) junk[i] = uint8_t(rng());
      variants.push_back(junk);
    }
    for (size_t v = 0; v < variants.size(); v++)
      for (int depth : {8, 32}) {
        MemFile f(variants[v]);
        RecordedLoad load(f, depth);
        Loaded image(load.run());
        // Whatever comes back, at either depth, must pass image_sound.
        ASSERT_TRUE(image_sound(image)) << "variant " << v << " depth " << depth;
        if (v < fam.bad_sizes.size()) {
          EXPECT_EQ(image.image, nullptr) << "variant " << v;
        }
        // The done callback may fire at most once, whether the read succeeds or fails.
        EXPECT_LE(load.rec.dones, 1);
      }
  }
}
