// JPEG reader: grey and colour round trips, libjpeg's quantisation at 8
// bits, messages, cancelling, and the memory back end.
#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdlib>

#include "img_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/jpegload.h"

namespace {

// Picture size used for every file this test builds.
constexpr int W = 40, H = 24;

// A smooth picture: JPEG keeps it within a few levels.
std::vector<uint8_t> smooth(int components) {
  std::vector<uint8_t> p;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      p.push_back(uint8_t(40 + 4 * x));
      if (components == 3) {
        p.push_back(uint8_t(200 - 5 * y));
        p.push_back(uint8_t(90 + 2 * x + 3 * y));
      }
    }
  return p;
}

// Runs the toolkit's loader over bytes held in memory; max_colours and the imposed palette matter
// only for 8-bit reads.
Image *read_jpeg(const std::vector<uint8_t> &bytes, int depth, int max_colours = 0, Palette *imposed = nullptr) {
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

}  // namespace

TEST(ImgJpeg, GreyAndColourRoundTripWithinTolerance) {
  for (int kind = 0; kind < 4; kind++) {
    // Kinds 0 to 3: odd kinds have three components, kinds 2 and 3 are progressive.
    int components = kind % 2 ? 3 : 1;
    bool progressive = kind >= 2;
    SCOPED_TRACE(testing::Message() << components << (progressive ? " progressive" : " baseline"));
    std::vector<uint8_t> pixels = smooth(components);
    Loaded image(read_jpeg(jpeg_bytes(W, H, components, pixels, 95, progressive), 32));
    ASSERT_TRUE(image.image);
    ASSERT_EQ(image->depth, 32);
    ASSERT_EQ(image->width, W);
    ASSERT_EQ(image->height, H);
    int worst = 0;
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) {
        Colour c = image->rows32[y][x];
        ASSERT_EQ(colour_transparency(c), 0);
        const uint8_t *want = &pixels[size_t(y * W + x) * components];
        int got[3] = {colour_red(c), colour_green(c), colour_blue(c)};
        for (int k = 0; k < 3; k++) worst = std::max(worst, std::abs(got[k] - want[components == 3 ? k : 0]));
        if (components == 1) {
          ASSERT_TRUE(got[0] == got[1] && got[1] == got[2]);
        }
      }
    // At quality 95 no channel of the smooth picture may be off by more than 8 levels.
    EXPECT_LE(worst, 8);
  }
}

TEST(ImgJpeg, EightBitReadsAreQuantisedByLibjpeg) {
  std::vector<uint8_t> colour = jpeg_bytes(W, H, 3, smooth(3));
  const Colour imposed_colours[16] = {
      colour_rgb(0, 0, 0),       colour_rgb(255, 0, 0),     colour_rgb(0, 255, 0),     colour_rgb(0, 0, 255),
      colour_rgb(128, 128, 128), colour_rgb(200, 100, 50),  colour_rgb(50, 100, 200),  colour_rgb(100, 200, 50),
      colour_rgb(90, 180, 140),  colour_rgb(160, 140, 160), colour_rgb(120, 160, 120), colour_rgb(180, 60, 200),
      colour_rgb(60, 40, 90),    colour_rgb(220, 220, 40),  colour_rgb(255, 255, 255), colour_rgb(40, 200, 220)};
  Palette *imposed = palette_new(16, imposed_colours);
  struct {
    const char *name;
    int max_colours;
    Palette *imposed;
    int most_indices;  // indices lie below this
  } cases[] = {
      {"64 colours", 64, nullptr, 64},
      // No limit set (as everywhere in the program) means 256 colours.
      {"no limit", 0, nullptr, 256},
      {"imposed 16", 0, imposed, 16},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    Loaded image(read_jpeg(colour, 8, c.max_colours, c.imposed));
    ASSERT_TRUE(image.image);
    ASSERT_TRUE(image_sound(image));
    int n = image->cmap_size;
    // The palette may hold two entries beyond the used indices, white and black at its end, and
    // never more than 256 entries in all.
    ASSERT_LE(n, std::min(256, c.most_indices + 2));
    // The no-limit case is left out, since its 256 indices leave no room for the two extra
    // entries.
    if (n <= 256 && c.most_indices < 255) {
      EXPECT_EQ(image->palette[n - 2], colour_rgb(255, 255, 255));
      EXPECT_EQ(image->palette[n - 1], colour_rgb(0, 0, 0));
    }
    if (c.imposed) {
      // 18 entries: the 16 imposed, unchanged and in order, then white and black.
      EXPECT_EQ(n, 18);
      for (int i = 0; i < 16; i++) EXPECT_EQ(image->palette[i], imposed_colours[i]);
    }
    for (int y = 0; y < H; y++)
      for (int x = 0; x < W; x++) ASSERT_LT(image->rows8[y][x], c.most_indices);
  }
  palette_free(imposed);
  // A grey file quantises to greys.
  Loaded grey(read_jpeg(jpeg_bytes(W, H, 1, smooth(1)), 8, 32));
  ASSERT_TRUE(grey.image);
  for (int i = 0; i < grey->cmap_size; i++)
    EXPECT_TRUE(colour_red(grey->palette[i]) == colour_green(grey->palette[i]) &&
                colour_green(grey->palette[i]) == colour_blue(grey->palette[i]));
}

TEST(ImgJpeg, MessagesWarningsAndCancelling) {
  std::vector<uint8_t> bytes = jpeg_bytes(W, H, 3, smooth(3));
  {
    // Truncated inside the scan: libjpeg warns of the premature end and
    // fills the rest.
    size_t scan = 0;
    while (scan + 1 < bytes.size() && !(bytes[scan] == 0xFF && bytes[scan + 1] == 0xDA)) scan++;
    ASSERT_LT(scan + 1, bytes.size());
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(scan + (bytes.size() - scan) / 2));
    MemFile f(cut);
    RecordedLoad load(f, 32);
    Loaded image(load.run());
    ASSERT_TRUE(image.image);
    ASSERT_FALSE(load.rec.messages.empty());
    EXPECT_NE(load.rec.messages[0].find("Premature end"), std::string::npos) << load.rec.messages[0];
    EXPECT_EQ(load.rec.errors, 0);
    // Despite the warning all H rows are delivered, and no error callback is made.
    EXPECT_EQ(load.rec.rows, H);
  }
  {
    // Cancelled inside libjpeg's own passes (two-pass quantisation reads
    // the whole picture in jpeg_start_decompress): the long jump, the
    // error callback.
    MemFile f(bytes);
    RecordedLoad load(f, 8);
    // At depth 8 the two-pass quantiser reads the whole picture inside libjpeg before any row
    // comes out, so stopping at the first progress call means no row at all.
    load.rec.stop_progress_at = 1;
    Loaded image(load.run());
    EXPECT_EQ(image.image, nullptr);
    EXPECT_EQ(load.rec.rows, 0);
    EXPECT_EQ(load.rec.errors, 1);
  }
  {
    // Stopped after a delivered row: no error callback, phase stays 3.
    MemFile f(bytes);
    RecordedLoad load(f, 32);
    load.rec.stop_after_rows = 3;
    Loaded image(load.run());
    EXPECT_EQ(image.image, nullptr);
    EXPECT_EQ(load.rec.errors, 0);
    EXPECT_EQ(load.loader->phase, 3);
  }
}

TEST(ImgJpeg, FourComponentFilesFailCleanly) {
  char *data = nullptr;
  size_t size = 0;
  // A 4-component CMYK file of 8 by 8 built straight with libjpeg, each sample 100.
  FILE *out = open_memstream(&data, &size);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = 8;
  cinfo.image_height = 8;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(32, 100);
  while (cinfo.next_scanline < 8) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&cinfo, &r, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(out);
  std::vector<uint8_t> bytes(data, data + size);
  free(data);
  for (int depth : {8, 32}) {
    MemFile f(bytes);
    RecordedLoad load(f, depth);
    EXPECT_EQ(load.run(), nullptr);
    // At either depth the reader refuses the file with one error callback and exactly one message.
    EXPECT_EQ(load.rec.errors, 1);
    EXPECT_EQ(load.rec.messages.size(), 1u);
  }
}

TEST(ImgJpeg, SmallObjectsComeFromTheToolkitAllocator) {
  std::vector<uint8_t> bytes = jpeg_bytes(W, H, 3, smooth(3));
  int before = app_mem_in_use();
  Loaded image(read_jpeg(bytes, 32));
  ASSERT_TRUE(image.image);
  // The rows alone are W x H x 4 bytes plus the row table; libjpeg's pools
  // (its small objects) come on top through the same allocator.
  int rows = W * H * 4 + H * 8;
  EXPECT_GT(app_mem_in_use() - before, rows + 4000);
}

namespace {
jmp_buf backing_jump;
int backing_code = 0;
// Takes the place of error_exit, so a fatal libjpeg error records its message code and jumps back
// into the test instead of ending the program.
void record_exit(j_common_ptr cinfo) {
  backing_code = cinfo->err->msg_code;
  longjmp(backing_jump, 1);
}
}  // namespace

// libjpeg's system-dependent memory hooks, declared here so the test can call the toolkit's
// versions directly.
extern "C" void jpeg_open_backing_store(j_common_ptr, struct backing_store_struct *, long);
extern "C" size_t jpeg_mem_available(j_common_ptr, size_t, size_t, size_t);

TEST(ImgJpeg, NoBackingStore) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  err.error_exit = record_exit;
  jpeg_create_decompress(&cinfo);
  j_common_ptr common = reinterpret_cast<j_common_ptr>(&cinfo);
  // Without a limit all that is asked for; with one, what is left of it.
  cinfo.mem->max_memory_to_use = 0;
  // With no limit the largest request is granted; with a limit of 100000 and 99 in use, 100000
  // minus 99 remain; with 200000 already in use nothing remains.
  EXPECT_EQ(jpeg_mem_available(common, 10, 123456, 99), 123456u);
  cinfo.mem->max_memory_to_use = 100000;
  EXPECT_EQ(jpeg_mem_available(common, 10, 123456, 99), 100000u - 99);
  EXPECT_EQ(jpeg_mem_available(common, 10, 123456, 200000), 0u);
  jpeg_destroy_decompress(&cinfo);
  if (!setjmp(backing_jump)) {
    // Opening backing store is expected to raise a fatal error through record_exit and never
    // return; cinfo has been destroyed, but its err pointer still leads to the local error
    // manager.
    jpeg_open_backing_store(reinterpret_cast<j_common_ptr>(&cinfo), nullptr, 1000);
    ADD_FAILURE() << "returned";
  }
  EXPECT_EQ(backing_code, 49);
}

// The file with its first scan sent again `extra` more times before the
// end: libjpeg only warns of the repeats and decodes each one.
static std::vector<uint8_t> with_repeated_scan(const std::vector<uint8_t> &bytes, int extra) {
  // Finds the first 0xFF followed by the given code at or after from; bytes.size() means none.
  auto marker = [&](size_t from, uint8_t code) {
    for (size_t i = from; i + 1 < bytes.size(); i++)
      if (bytes[i] == 0xFF && bytes[i + 1] == code) return i;
    return bytes.size();
  };
  size_t start = marker(0, 0xDA);
  size_t end = start + 2;
  // The scan's data ends at the next marker that is not a stuffed byte or
  // a restart marker.
  while (end + 1 < bytes.size() && !(bytes[end] == 0xFF && bytes[end + 1] != 0 && (bytes[end + 1] & 0xF8) != 0xD0))
    end++;
  // The last two bytes, taken as the end-of-image marker, are dropped so the copies go in before a
  // fresh 0xFF 0xD9.
  std::vector<uint8_t> out(bytes.begin(), bytes.end() - 2);
  for (int i = 0; i < extra; i++) out.insert(out.end(), bytes.begin() + long(start), bytes.begin() + long(end));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

TEST(ImgJpeg, FilesOfEndlessScansAreRefused) {
  std::vector<uint8_t> pixels(64 * 64);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = uint8_t(i * 7);
  std::vector<uint8_t> bytes = jpeg_bytes(64, 64, 1, pixels, 90, true);
  struct {
    int extra;
    bool loads;
  } cases[] = {{0, true}, {60, true}, {1000, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.extra);
    MemFile f(with_repeated_scan(bytes, c.extra));
    RecordedLoad load(f, 32);
    Loaded image(load.run());
    EXPECT_EQ(image.image != nullptr, c.loads);
    EXPECT_EQ(load.rec.errors, c.loads ? 0 : 1);
    if (!c.loads) {
      ASSERT_FALSE(load.rec.messages.empty());
      EXPECT_EQ(load.rec.messages.back(), "The file has too many scans.");
    }
  }
}
