// Bitmap font files: the description reader as a table of files, the dump,
// and whole font folders written into a temporary directory, found by
// font_find through APP_FONT_PATH, HOME and the resource archive, measured
// and drawn; damaged files fall back cleanly.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx_font_support.h"
#include "gfx_support.h"
#include "img_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/font_file.h"
#include "toolkit/drawing/gc_image.h"
#include "toolkit/drawing/graphics.h"
#include "toolkit/files/resource.h"
#include "toolkit/images/gif.h"
#include "toolkit/images/image.h"

namespace shapes {

// A sheet record of its own for the reader tests.
struct SheetHolder {
  // Owned by the holder and released by sheet_free in the destructor, so each test case gets a
  // fresh record.
  Sheet *sheet;
  // app_calloc returns zeroed memory, so the widths table is null and class_count is 0 until the
  // reader runs; only the block base is set up front.
  explicit SheetHolder(int base) {
    sheet = static_cast<Sheet *>(app_calloc(int(sizeof(Sheet))));
    sheet->base = base;
  }
  // No App is passed when freeing; the reader tests never create one for these sheets.
  ~SheetHolder() { sheet_free(nullptr, sheet); }
  // Lets the tests write sheet->widths and sheet->class_count instead of going through the sheet
  // member.
  Sheet *operator->() { return sheet; }
};

// Feeds the text to sheet_parse_description as a read-only stream and returns the reader's result.
// The default length of -1 is passed through unchanged, and with it the tests expect the whole
// text to be read. A non-negative length is a byte count that stops the reader early.
static int parse(Sheet *sheet, const std::string &text, Font *font = nullptr, int length = -1) {
  FILE *f = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
  // An empty text is read from an empty temporary file rather than from a zero-sized memory
  // stream.
  if (text.empty()) f = tmpfile();
  int r = sheet_parse_description(font, sheet, f, length);
  fclose(f);
  return r;
}

// Each case parses its text into a fresh sheet for one block base. It then checks the listed
// codes, where -1 means no width was given, and the number of width classes. Every case must still
// return 1 and leave all 256 entries at -1 or above.
TEST(ShapesFontFile, DescriptionReader) {
  struct Case {
    const char *what;
    std::string text;
    int base;
    // Pairs of character code and expected width, with -1 meaning the code was not named.
    std::vector<std::pair<int, int>> widths;  // code, width
    int classes;
  };
  // A single item 100000 characters long, followed by 41 on the same line, must not keep the
  // reader from taking 41.
  const std::string long_line = "\t8 " + std::string(100000, 'A') + ",41\n";
  // Three hundred copies of 41 followed by 42. The case below expects 42 to stay unnamed, so the
  // reader keeps only a bounded number of ranges per line.
  std::string many = "\t8 ";
  for (int i = 0; i < 300; i++) many += "41,";
  many += "42\n";
  const Case cases[] = {
      {"example block 0",
       "00000000\n\t8 20-7E,A0-FF\n\t16 0-1F\n00000100\n\t5 0-FF\n",
       0,
       {{0x20, 8}, {0x7E, 8}, {0x7F, -1}, {0x9F, -1}, {0xA0, 8}, {0xFF, 8}, {0x00, 16}, {0x1F, 16}},
       2},
      {"example block 0x100",
       "00000000\n\t8 20-7E,A0-FF\n\t16 0-1F\n00000100\n\t5 0-FF\n",
       0x100,
       {{0x00, 5}, {0x80, 5}, {0xFF, 5}},
       1},
      {"first line wins", "\t8 20-7E\n\t9 41\n", 0, {{0x41, 8}, {0x20, 8}, {0x7F, -1}}, 2},
      {"first digit dropped", "00000041\n\t7 10\n", 0x41, {{0x10, 7}, {0x11, -1}}, 1},
      {"100 reads as 0", "100\n\t7 10\n", 0, {{0x10, 7}}, 1},
      {"no width lines", "00000000\n", 0, {{0x00, -1}, {0x41, -1}, {0xFF, -1}}, 0},
      {"empty file", "", 0, {{0x41, -1}}, 0},
      {"last item at end of file", "\t8 20-2F,41", 0, {{0x41, 8}, {0x25, 8}}, 1},
      {"CR and CR LF line ends", "00000000\r\n\t8 41\r\t9 42\r\n", 0, {{0x41, 8}, {0x42, 9}}, 2},
      {"width without space stays on its line", "\t8\n\t9 41\n", 0, {{0x41, 9}}, 1},
      {"width out of range", "\t99999 41\n\t123456789 42\n\t7 41,42\n", 0, {{0x41, 7}, {0x42, 7}}, 1},
      {"empty and bad items", "\t8 41,,4G,43,-,44-\n", 0, {{0x41, 8}, {0x43, 8}, {0x44, -1}}, 1},
      {"long value keeps its low byte", "\t8 0000000041\n", 0, {{0x41, 8}, {0x00, -1}}, 1},
      {"reversed range names nothing", "\t8 50-40\n", 0, {{0x45, -1}}, 1},
      {"later block ends the reading",
       "00000000\n\t8 41\n00000100\n\t9 42\n00000000\n\t7 43\n",
       0,
       {{0x41, 8}, {0x42, -1}, {0x43, -1}},
       1},
      {"very long item", long_line, 0, {{0x41, 8}}, 1},
      {"ranges are bounded", many, 0, {{0x41, 8}, {0x42, -1}}, 1},
      {"binary bytes", std::string("\t8 41\n\x01\x02\xff\0\t\t\t9\x80 42\n", 18), 0, {{0x41, 8}, {0x42, -1}}, 1},
  };
  for (const Case &c : cases) {
    SheetHolder sheet(c.base);
    // Malformed, binary and empty input are all read without error.
    ASSERT_EQ(parse(sheet.sheet, c.text), 1) << c.what;
    // The width table exists even when no width line was read, as in the empty-file case.
    ASSERT_NE(sheet->widths, nullptr) << c.what;
    for (auto [code, width] : c.widths) EXPECT_EQ(sheet->widths[code], width) << c.what << ": code " << code;
    EXPECT_EQ(sheet->class_count, c.classes) << c.what;
    for (int k = 0; k < 256; k++) ASSERT_GE(sheet->widths[k], -1) << c.what;
  }
}

// A width line becomes one class whose ranges are stored as start/end byte pairs. A single code
// becomes a pair with equal ends, and pairs keep the order they were written in: 41,40,45 is not
// sorted. Values above 0xFF keep their low byte, so 1FF-200 is stored as FF, 00.
TEST(ShapesFontFile, WidthClassesAndLimits) {
  struct Case {
    const char *line;
    std::vector<uint8_t> pairs;
  };
  const Case cases[] = {
      {"\t6 30,32-34,36\n", {0x30, 0x30, 0x32, 0x34, 0x36, 0x36}},
      {"\t6 41,40,45\n", {0x41, 0x41, 0x40, 0x40, 0x45, 0x45}},
      {"\t6 1FF-200\n", {0xFF, 0x00}},
  };
  for (const Case &c : cases) {
    SheetHolder sheet(0);
    TestApp app;
    // max_width starts at 3 so the check after parsing shows the reader raises it to the class
    // width of 6.
    Font font{};
    font.max_width = 3;
    ASSERT_EQ(parse(sheet.sheet, c.line, &font), 1);
    ASSERT_EQ(sheet->class_count, 1) << c.line;
    WidthClass *wc = sheet->classes[0];
    EXPECT_EQ(wc->width, 6);
    // pair_count counts pairs, so the pairs array holds twice that many bytes.
    ASSERT_EQ(wc->pair_count * 2, int(c.pairs.size())) << c.line;
    EXPECT_EQ(std::vector<uint8_t>(wc->pairs, wc->pairs + 2 * wc->pair_count), c.pairs) << c.line;
    EXPECT_EQ(font.max_width, 6);
  }
  // A byte count stops the reader inside the file.
  SheetHolder sheet(0);
  // "\t8 41\n" is exactly 6 bytes, so a count of 6 ends the reading before the second line and
  // 0x42 keeps -1.
  ASSERT_EQ(parse(sheet.sheet, "\t8 41\n\t9 42\n", nullptr, 6), 1);
  EXPECT_EQ(sheet->widths[0x41], 8);
  EXPECT_EQ(sheet->widths[0x42], -1);
}

// The dump shows the base as 8 hex digits, the number of classes, and each class with its ranges.
// It then shows the width table with its 256 entries in 8 lines of 32. A sheet that was never
// parsed shows its table as NULL.
TEST(ShapesFontFile, DumpFormat) {
  SheetHolder sheet(0x100);
  parse(sheet.sheet, "00000100\n\t8 20-21,41\n");
  char *data = nullptr;
  size_t size = 0;
  // open_memstream collects the output in a malloc'd buffer whose data and size are valid after
  // fclose; the buffer is then released with free.
  FILE *out = open_memstream(&data, &size);
  sheet_dump_to(sheet.sheet, out);
  fclose(out);
  std::string text(data, size);
  free(data);
  std::string table;
  // Every 32 entries start a line indented by four spaces and end it with a newline; commas
  // separate entries, with none after entry 255.
  for (int k = 0; k < 256; k++) {
    if (k % 32 == 0) table += "    ";
    table += (k == 0x20 || k == 0x21 || k == 0x41) ? "8" : "-1";
    if (k < 255) table += ",";
    if (k % 32 == 31) table += "\n";
  }
  EXPECT_EQ(text,
            " subfont\n  base=00000100\n  number of widths=1\n   width=8\n    number of ranges=2\n      20 to 21, 41 "
            "to 41,\n  width array=[\n" +
                table + "  ]\n");
  // Never parsed, so its width table is still the null left by app_calloc.
  SheetHolder bare(0);
  out = open_memstream(&data, &size);
  sheet_dump_to(bare.sheet, out);
  fclose(out);
  EXPECT_EQ(std::string(data, size), " subfont\n  base=00000000\n  number of widths=0\n  width array=NULL\n");
  free(data);
}

// ---------------------------------------------------------------------------
// Font folders
// ---------------------------------------------------------------------------

// A glyph sheet of 32 x 8 cells of 8 x 16 pixels, white with a black box in
// every cell whose code is in `inked`: columns 2-5, rows 4-11 of the cell.
static std::vector<uint8_t> sheet_png(const std::vector<int> &inked) {
  // 256 x 128 pixels with 8-bit palette indices, index 0 black and index 1 white. That is 32 cells
  // of 8 pixels across and 8 cells of 16 pixels down, one cell for each code of a 256-code block.
  img::PngSpec spec{256, 128, PNG_COLOR_TYPE_PALETTE, 8, false, {}, {{0, 0, 0}, {255, 255, 255}}, {}};
  for (int y = 0; y < 128; y++) {
    // Each row starts all white, palette index 1.
    std::vector<uint8_t> row(256, 1);
    for (int code : inked) {
      // The code's cell is column code & 31 and row (code >> 5) & 7. For 'A' (65) that gives
      // column 1 and row 2, so cx 8 and cy 32, and the box covers x 10-13 and y 36-43.
      int cx = (code & 31) * 8, cy = ((code >> 5) & 7) * 16;
      if (y >= cy + 4 && y < cy + 12)
        for (int x = cx + 2; x < cx + 6; x++) row[size_t(x)] = 0;
    }
    spec.rows.push_back(row);
  }
  return img::png_bytes(spec);
}

// The same kind of sheet as a GIF.
static std::vector<uint8_t> sheet_gif(const std::vector<int> &inked) {
  // Builds the same two-colour sheet through the GIF structures: one global colour table and one
  // image block whose rows are allocated and filled here.
  Gif *gif = gif_file_new();
  gif->screen->width = 256;
  gif->screen->height = 128;
  gif->screen->has_global_table = 1;
  gif->screen->table_size_bits = 1;
  gif->screen->colour_resolution = 8;
  Colourmap *t = gif->screen->global_table;
  t->count = 2;
  t->colours = static_cast<Colour *>(app_calloc(8));
  t->colours[0] = colour_rgb(0, 0, 0);
  t->colours[1] = colour_rgb(255, 255, 255);
  Gifblock *block = gif_block_new();
  block->introducer = ',';
  block->image = gif_image_new();
  block->image->width = 256;
  block->image->height = 128;
  // 128 row pointers, each filled below with a 256-byte row of palette indices.
  block->image->rows = static_cast<uint8_t **>(app_calloc(128 * int(sizeof(uint8_t *))));
  for (int y = 0; y < 128; y++) {
    block->image->rows[y] = static_cast<uint8_t *>(app_calloc(256));
    for (int x = 0; x < 256; x++) block->image->rows[y][x] = 1;
    for (int code : inked) {
      int cx = (code & 31) * 8, cy = ((code >> 5) & 7) * 16;
      if (y >= cy + 4 && y < cy + 12)
        for (int x = cx + 2; x < cx + 6; x++) block->image->rows[y][x] = 0;
    }
  }
  // The block joins the file before writing. The bytes are copied out of the memstream buffer
  // before it is freed.
  gif_file_append(gif, block);
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  gif_file_write(f, gif);
  fclose(f);
  gif_file_free(gif);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

// A temporary directory that APP_FONT_PATH and HOME point into for the
// length of a test; both variables are put back afterwards.
struct FontFolders {
  // root is the folder made by mkdtemp. APP_FONT_PATH points at root/path and HOME at root/home;
  // those folders exist only once write creates them.
  std::string root;
  std::string saved_path, saved_home;
  bool had_path = false, had_home = false;
  FontFolders() {
    char tmpl[] = "/tmp/shapes-fonts-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl in place and returns it; root keeps a copy.
    root = mkdtemp(tmpl);
    if (const char *v = getenv("APP_FONT_PATH")) had_path = true, saved_path = v;
    if (const char *v = getenv("HOME")) had_home = true, saved_home = v;
    setenv("APP_FONT_PATH", (root + "/path").c_str(), 1);
    setenv("HOME", (root + "/home").c_str(), 1);
  }
  // Restores each variable to its earlier value, or unsets it if it had none, so later tests see
  // the original environment. It then removes the whole temporary tree.
  ~FontFolders() {
    if (had_path)
      setenv("APP_FONT_PATH", saved_path.c_str(), 1);
    else
      unsetenv("APP_FONT_PATH");
    if (had_home)
      setenv("HOME", saved_home.c_str(), 1);
    else
      unsetenv("HOME");
    // Single quotes keep the path as one shell word; a mkdtemp name holds no quotes.
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  // Writes the file, making its folders.
  void write(const std::string &relative, const std::string &bytes) {
    // Creates each folder on the way to the file by calling mkdir on every prefix that ends before
    // a '/' after root. mkdir failing on a folder that already exists is harmless because its
    // result is ignored.
    std::string path = root + "/" + relative;
    for (size_t i = root.size() + 1; i < path.size(); i++)
      if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
    FILE *f = fopen(path.c_str(), "wb");
    // ASSERT_NE in a void function only returns from write; the test carries on and fails later.
    ASSERT_NE(f, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  void write(const std::string &relative, const std::vector<uint8_t> &bytes) {
    write(relative, std::string(bytes.begin(), bytes.end()));
  }
};

// Block 0, width 8 for 0x20-0x7E, then width 12 for 0x57 ('W'). Because the first line naming a
// code wins, 'W' stays 8 while the font's max width becomes 12.
static const char DESCRIPTION[] = "00000000\n\t8 20-7E\n\t12 57\n";

TEST(ShapesFontFile, FontFolderIsFoundMeasuredAndDrawn) {
  FontFolders folders;
  folders.write("path/shapesfont/16.txt", std::string(DESCRIPTION));
  folders.write("path/shapesfont/16/00000000.png", sheet_png({'A', 'B'}));
  // A different font of the same name under HOME is not reached.
  folders.write("home/apps/app/fonts/shapesfont/16.txt", std::string("\t3 20-7E\n"));

  // The description is found without an App, through APP_FONT_PATH/shapesfont/16.txt; the sheet
  // lies in the folder named for the size, in a file named for block base 0.
  FILE *d = font_open_description(nullptr, "shapesfont", 16, 0);
  ASSERT_NE(d, nullptr);
  fclose(d);
  Font *font = font_find(nullptr, "shapesfont", 0, 16);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->style & FONT_BITMAP);
  EXPECT_FALSE(font->style & FONT_NATIVE);
  EXPECT_EQ(font_size(font), 16);
  // 'A' and 'B' are both in the width-8 range: 8 + 8 = 16.
  EXPECT_EQ(font_text_width(font, "AB", 2), 16);
  // 'W' (0x57) is named by the first width line, so the second does not
  // change it; the second still raises the max width.
  EXPECT_EQ(font_text_width(font, "AW", 2), 16);
  int width = 0;
  Sheet *sheet = font_glyph(font, 'A', &width);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(width, 8);
  EXPECT_EQ(sheet->mask, 1);  // black on white: an alpha mask
  // Raised by the 12 of the second width line, although that line sets no glyph width.
  EXPECT_EQ(font->max_width, 12);

  // Drawn into an image: the boxes of 'A' and 'B' one advance apart.
  ImageHolder image(32, 20, 32);
  fill_image(image, colour_rgb(255, 255, 255));
  Graphics *gc = gc_on_image(image);
  gc_set_font(gc, font);
  gc_set_colour(gc, colour_rgb(0, 0, 0));
  // The text hook of the image context draws "AB" with its top at y 2 and reports success with 1.
  EXPECT_EQ(gc->text(gc, 0, 2, "AB", 2), 1);
  gc_free(gc);
  // Ink is expected only in the first two advances (x below 16), in cell columns 2-5 and rows 2+4
  // to 2+11. 'B' thus lands at x 10-13.
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 32; x++) {
      int cx = x % 8;
      bool want = x < 16 && cx >= 2 && cx < 6 && y >= 2 + 4 && y < 2 + 12;
      ASSERT_EQ(image->rows32[y][x] == colour_rgb(0, 0, 0), want) << x << "," << y;
    }
  font_release(font);
}

// Each case fills a fresh folder set, loads the sheet for the requested style and checks which
// variant answered. It then reads the description for that variant, or for the requested style
// when no sheet loaded. Bold files carry a "b" after the size and italic files an "i".
TEST(ShapesFontFile, SearchOrderAndVariants) {
  struct Case {
    const char *what;
    std::vector<std::pair<std::string, std::string>> files;  // relative path, "png"/"gif"/text
    int style;
    // -1 means the loader must return no image.
    int provided;    // -1: no sheet
    int width_of_a;  // width of 'A' read for the variant provided
  };
  const Case cases[] = {
      {"plain under HOME",
       {{"home/apps/app/fonts/f/16.txt", "\t5 41\n"}, {"home/apps/app/fonts/f/16/00000000.png", "png"}},
       0,
       0,
       5},
      {"APP_FONT_PATH/apps/app/fonts",
       {{"path/apps/app/fonts/f/16.txt", "\t6 41\n"}, {"path/apps/app/fonts/f/16/00000000.png", "png"}},
       0,
       0,
       6},
      {"bold from the plain files",
       {{"path/f/16.txt", "\t5 41\n"}, {"path/f/16/00000000.png", "png"}},
       FONT_BOLD,
       0,
       5},
      {"bold italic from the italic files",
       {{"path/f/16.txt", "\t5 41\n"},
        {"path/f/16/00000000.png", "png"},
        {"path/f/16i.txt", "\t7 41\n"},
        {"path/f/16i/00000000.png", "png"}},
       FONT_BOLD | FONT_ITALIC,
       FONT_ITALIC,
       7},
      {"bold files for a bold request",
       {{"path/f/16.txt", "\t5 41\n"},
        {"path/f/16/00000000.png", "png"},
        {"path/f/16b.txt", "\t9 41\n"},
        {"path/f/16b/00000000.png", "png"}},
       FONT_BOLD,
       FONT_BOLD,
       9},
      {"plain request ignores the bold files",
       {{"path/f/16b.txt", "\t9 41\n"}, {"path/f/16b/00000000.png", "png"}},
       0,
       -1,
       -1},
      {"GIF sheet", {{"path/f/16.txt", "\t5 41\n"}, {"path/f/16/00000000.gif", "gif"}}, 0, 0, 5},
      {"PNG that does not decode falls to the GIF",
       {{"path/f/16.txt", "\t5 41\n"}, {"path/f/16/00000000.png", "\x89PNG broken"}, {"path/f/16/00000000.gif", "gif"}},
       0,
       0,
       5},
      {"image too small for 32 x 8 cells",
       {{"path/f/16.txt", "\t5 41\n"}, {"path/f/16/00000000.gif", "tiny"}},
       0,
       -1,
       5},
  };
  for (const Case &c : cases) {
    FontFolders folders;
    // "png", "gif" and "tiny" stand for generated images; any other text, such as a description or
    // the broken PNG header, is written as it is.
    for (auto &[path, what] : c.files) {
      if (what == "png")
        folders.write(path, sheet_png({'A'}));
      else if (what == "gif")
        folders.write(path, sheet_gif({'A'}));
      else if (what == "tiny")
        folders.write(path,
                      img::png_bytes(img::PngSpec{16,
                                                  4,
                                                  PNG_COLOR_TYPE_GRAY,
                                                  8,
                                                  false,
                                                  std::vector<std::vector<uint8_t>>(4, std::vector<uint8_t>(16, 0)),
                                                  {},
                                                  {}}));
      else
        folders.write(path, what);
    }
    // Set to -5 so the test can see that the loader writes 0 when it finds no sheet.
    int provided = -5;
    Image *image = font_file_load_sheet(nullptr, "f", 16, 0, c.style, &provided);
    if (c.provided < 0) {
      EXPECT_EQ(image, nullptr) << c.what;
      EXPECT_EQ(provided, 0) << c.what;
    } else {
      ASSERT_NE(image, nullptr) << c.what;
      // Both the PNG and the GIF sheets come back as 8-bit images.
      EXPECT_EQ(image->depth, 8) << c.what;
      EXPECT_EQ(provided, c.provided) << c.what;
    }
    image_free(image);
    SheetHolder sheet(0);
    // For "bold italic from the italic files" this reads 16i.txt and gets width 7. In the "tiny"
    // case the sheet fails, but the plain description is still found with width 5.
    int found =
        font_file_read_description(nullptr, nullptr, sheet.sheet, "f", 16, c.provided < 0 ? c.style : c.provided);
    EXPECT_EQ(found, c.width_of_a >= 0 ? 1 : 0) << c.what;
    if (found) {
      EXPECT_EQ(sheet->widths['A'], c.width_of_a) << c.what;
    }
  }
}

TEST(ShapesFontFile, NoFolderMeansNativeFonts) {
  FontFolders folders;  // both variables point at empty folders
  // With no description in either folder, font_find still returns a font, a native one.
  Font *font = font_find(nullptr, "shapesnative", 0, 16);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->style & FONT_NATIVE);
  font_release(font);
  // An empty variable is no folder (it does not mean the root).
  setenv("APP_FONT_PATH", "", 1);
  // An empty folder argument, or a null one with "/", opens nothing, and neither does a null font
  // name.
  EXPECT_EQ(font_open_in(nullptr, "", "", "x", 16, 0), nullptr);
  EXPECT_EQ(font_open_in(nullptr, nullptr, "/", "x", 16, 0), nullptr);
  EXPECT_EQ(font_open_description(nullptr, nullptr, 16, 0), nullptr);
}

TEST(ShapesFontFile, DamagedFilesFallBackCleanly) {
  TestApp app;
  FontFolders folders;
  // A description that is a folder, not a file: no bitmap font.
  mkdir((folders.root + "/path").c_str(), 0755);
  mkdir((folders.root + "/path/dirfont").c_str(), 0755);
  // 16.txt is made as a folder, so it cannot be opened as a description and the name falls back to
  // a native font.
  mkdir((folders.root + "/path/dirfont/16.txt").c_str(), 0755);
  Font *native = font_find(app, "dirfont", 0, 16);
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(native->style & FONT_NATIVE);
  font_release(native);

  // A garbage description with a truncated glyph sheet: the font is a bitmap
  // font whose glyphs come from the default (native) font.
  std::vector<uint8_t> png = sheet_png({'A'});
  // Cutting the PNG in half leaves a sheet that cannot be decoded.
  png.resize(png.size() / 2);
  // The string is written with its explicit length so the embedded zero bytes reach the file.
  static const char junk_text[] = "\x7f\x45LF\0\0\t\t\xff 9999999999 ,,-\r\n\t8 zz\n\t\t\t";
  folders.write("path/junkfont/16.txt", std::string(junk_text, sizeof junk_text - 1));
  folders.write("path/junkfont/16/00000000.png", png);
  Font *junk = font_find(app, "junkfont", 0, 16);
  ASSERT_NE(junk, nullptr);
  EXPECT_TRUE(junk->style & FONT_BITMAP);
  Font *fallback = font_default(app);
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(fallback->style & FONT_NATIVE);
  // Sentinels of -5 show that font_glyph writes both widths.
  int width = -5;
  Sheet *sheet = font_glyph(junk, 'A', &width);
  int native_width = -5;
  font_glyph(fallback, 'A', &native_width);
  EXPECT_NE(sheet, nullptr);
  EXPECT_GT(native_width, 0);
  // The junk font's 'A' has the fallback's width, so the glyph came from the native default font.
  EXPECT_EQ(width, native_width);
  EXPECT_EQ(font_text_width(junk, "AA", 2), 2 * native_width);
  // The fallback is released here; junk stays in use until the blank-font checks are done.
  font_release(fallback);

  // A good sheet with a description that names nothing: every glyph comes
  // from the fallback as well.
  folders.write("path/blankfont/16.txt", std::string("00000000\n\t8\n"));
  folders.write("path/blankfont/16/00000000.png", sheet_png({'A'}));
  Font *blank = font_find(app, "blankfont", 0, 16);
  ASSERT_NE(blank, nullptr);
  // 'A' is inked in the sheet but has no width, so its measure is the native one.
  EXPECT_EQ(font_text_width(blank, "A", 1), native_width);
  font_release(blank);
  font_release(junk);
}

// Fonts from the program's resource archive; the description is followed
// by the sheet in the archive and must be read only up to its own end.
TEST(ShapesFontFile, FontsFromTheResourceArchive) {
  FontFolders folders;
  std::vector<uint8_t> png = sheet_png({'A'});
  std::vector<std::pair<std::string, std::string>> resources = {
      {"app/fonts/resfont/16.txt", "00000000\n\t8 41"},
      {"app/notes.txt", "\t9 42\n"},
      {"app/fonts/resfont/16/00000000.png", std::string(png.begin(), png.end())},
  };
  std::string data = "program bytes", directory;
  for (const auto &[name, bytes] : resources) {
    data += bytes;
    data += '\n';
    directory += name;
    directory += '\0';
    // The recorded size leaves out the '\n' that separates resources.
    directory += std::to_string(bytes.size());
    directory += '\0';
  }
  // After the data and directory come a NUL, the directory length in decimal, a space and the
  // trailer; resource_check accepts this layout.
  std::string archive = data + directory + '\0' + std::to_string(directory.size()) + ' ' +
                        std::string(RESOURCE_TRAILER, RESOURCE_TRAILER_LENGTH);
  folders.write("program", archive);
  TestApp app;
  std::string program = folders.root + "/program";
  // program_path points into the local string and is set back to null at the end, before that
  // string is destroyed.
  app.app->program_path = const_cast<char *>(program.c_str());
  app.app->has_resources = int16_t(resource_check(program.c_str()));
  ASSERT_EQ(app.app->has_resources, 1);

  int length = 0;
  // The length reported is the description's own size in the archive: "00000000\n\t8 41" is 14
  // bytes.
  FILE *d = font_open_description(app, "resfont", 16, 0, &length);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(length, int(resources[0].second.size()));
  fclose(d);
  Font *font = font_find(app, "resfont", 0, 16);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->style & FONT_BITMAP);
  int width = 0;
  Sheet *sheet = font_glyph(font, 'A', &width);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(width, 8);
  // A single class holding one pair, 41 to 41; pairs[1] is that pair's end.
  EXPECT_EQ(sheet->class_count, 1);
  ASSERT_EQ(sheet->classes[0]->pair_count, 1);
  EXPECT_EQ(sheet->classes[0]->pairs[1], 0x41);
  EXPECT_EQ(sheet->widths[0x42], -1);  // the next resource is not read
  font_release(font);
  // Without an App there is no archive to look in.
  EXPECT_EQ(font_open_resource(nullptr, "resfont", 16, 0), nullptr);
  // Cleared before program goes out of scope, so the App does not keep a dangling path.
  app.app->program_path = nullptr;
}

}  // namespace shapes
