// Real files of each kind read at depth 32 and compared pixel for pixel
// with the reference libraries decoding them on their own: libpng's
// simplified reader, libjpeg, giflib.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "img_support.h"
#include "toolkit/drawing/graphics.h"

namespace {

struct Reference {
  int width = 0, height = 0;
  std::vector<Colour> pixels;  // transparency in the low byte, as the toolkit keeps it
};

// Decodes with libpng's simplified reader; any failure returns a Reference of width 0, which the
// test's ASSERT_GT then rejects.
Reference png_reference(const std::string &path) {
  Reference ref;
  // The simplified reader needs the control structure zeroed and its version set before the first
  // call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return ref;
  // Set after the header read, so libpng converts every colour type to four bytes per pixel;
  // PNG_IMAGE_SIZE then gives width × height × 4, and the stride 0 packs rows back to back.
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return ref;
  ref.width = int(image.width);
  ref.height = int(image.height);
  for (size_t i = 0; i < rgba.size(); i += 4)
    ref.pixels.push_back(colour_argb(255 - rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]));
  return ref;
}

Reference jpeg_reference(const std::string &path) {
  Reference ref;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return ref;
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  jpeg_read_header(&cinfo, TRUE);
  // Must be set between the header read and jpeg_start_decompress; it fixes three samples per
  // pixel, which the row buffer size and the indexing below rely on.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  ref.width = int(cinfo.output_width);
  ref.height = int(cinfo.output_height);
  std::vector<JSAMPLE> row(cinfo.output_width * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW r = row.data();
    jpeg_read_scanlines(&cinfo, &r, 1);
    for (int x = 0; x < ref.width; x++) ref.pixels.push_back(colour_rgb(row[3 * x], row[3 * x + 1], row[3 * x + 2]));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  fclose(f);
  return ref;
}

Reference gif_reference(const std::string &path) {
  Reference ref;
  int error = 0;
  GifFileType *gif = DGifOpenFileName(path.c_str(), &error);
  if (!gif) return ref;
  if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0) {
    const SavedImage &image = gif->SavedImages[0];
    // A frame's own colour map takes precedence over the screen map.
    const ColorMapObject *map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    // Preset so that a frame without a graphics control block keeps no transparent index;
    // NO_TRANSPARENT_COLOR matches no byte value.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    ref.width = image.ImageDesc.Width;
    ref.height = image.ImageDesc.Height;
    for (int i = 0; i < ref.width * ref.height; i++) {
      int index = image.RasterBits[i];
      // An index past the map, or a missing map, gives black instead of reading outside the table.
      GifColorType c = map && index < map->ColorCount ? map->Colors[index] : GifColorType{0, 0, 0};
      // The transparent index keeps its map colour and gets transparency 255.
      ref.pixels.push_back(colour_argb(index == gcb.TransparentColor ? 255 : 0, c.Red, c.Green, c.Blue));
    }
  }
  DGifCloseFile(gif, &error);
  return ref;
}

}  // namespace

TEST(ImgReference, RealFilesDecodeAsTheReferenceLibrariesDo) {
  const std::string dir = std::string(ZANTOR_SOURCE_DIR) + "/tests/toolkit/images/";
  struct {
    const char *file;
    Reference (*reference)(const std::string &);
  } cases[] = {
      {"python.png", png_reference},      {"idle_48.png", png_reference}, {"python.jpg", jpeg_reference},
      {"python-raw.jpg", jpeg_reference}, {"python.gif", gif_reference},  {"idle_48.gif", gif_reference},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.file);
    std::string path = dir + c.file;
    Reference ref = c.reference(path);
    ASSERT_GT(ref.width, 0);
    Loaded image(image_load(path.c_str(), 32));
    ASSERT_TRUE(image.image);
    ASSERT_EQ(image->width, ref.width);
    ASSERT_EQ(image->height, ref.height);
    // Every mismatch is counted, but the post-increment lets only the first three (counts 0, 1, 2)
    // print; the short-circuit increments only on differing pixels.
    int differing = 0;
    for (int y = 0; y < ref.height; y++)
      for (int x = 0; x < ref.width; x++)
        if (image->rows32[y][x] != ref.pixels[size_t(y) * ref.width + x] && differing++ < 3)
          ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << image->rows32[y][x] << " against "
                        << ref.pixels[size_t(y) * ref.width + x];
    EXPECT_EQ(differing, 0);
  }
}
