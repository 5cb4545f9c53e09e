// Helpers of the image file tests: PNG and JPEG files written with libpng
// and libjpeg, loader callbacks that record what they see, and the
// soundness check every decoded image must pass.
#pragma once

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZANTOR_HAS_ASAN 1
#endif
#endif
#ifndef ZANTOR_HAS_ASAN
#define ZANTOR_HAS_ASAN 0
#endif
#if defined(__SANITIZE_ADDRESS__) || ZANTOR_HAS_ASAN
// The sanitizer runtime's allocation hooks (GCC installs no header for them).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void *, size_t),
                                                         void (*free_hook)(const volatile void *));
#endif

#include "toolkit/images/image.h"
#include "toolkit/images/loader.h"

// Test programs link every test file together: a namespace keeps these
// helper types apart from other tests' types of the same name.
namespace img {

// Owns a decoded image for the length of a test.
struct Loaded {
  Image *image;
  explicit Loaded(Image *i) : image(i) {}
  ~Loaded() { image_free(image); }
  Image *operator->() { return image; }
  operator Image *() { return image; }
};

// The pixel of a decoded image as a Colour (8-bit through the palette).
inline Colour pixel_of(Image *image, int x, int y) {
  if (image->depth == 32) return image->rows32[y][x];
  return image->palette[image->rows8[y][x]];
}

// Every index of an 8-bit image lies in its palette; sizes agree.
inline ::testing::AssertionResult image_sound(Image *image) {
  if (!image) return ::testing::AssertionSuccess();
  if (image->depth != 8 && image->depth != 32) return ::testing::AssertionFailure() << "depth " << image->depth;
  if (image->width < 0 || image->height < 0) return ::testing::AssertionFailure() << "negative size";
  if (image->depth == 8) {
    if (image->cmap_size < 1 || image->cmap_size > 256)
      return ::testing::AssertionFailure() << "cmap_size " << image->cmap_size;
    for (int y = 0; y < image->height; y++)
      for (int x = 0; x < image->width; x++)
        if (image->rows8[y][x] >= image->cmap_size)
          return ::testing::AssertionFailure() << "index " << int(image->rows8[y][x]) << " at " << x << "," << y;
  }
  return ::testing::AssertionSuccess();
}

// A PNG described for libpng's writer: rows of packed samples as the file
// holds them.
struct PngSpec {
  int width, height;
  int colour_type;  // PNG_COLOR_TYPE_*
  int bit_depth;
  bool interlaced;
  std::vector<std::vector<uint8_t>> rows;
  std::vector<png_color> palette;
  std::vector<uint8_t> trns;  // palette alphas
  double gamma = 0;           // written as gAMA when above 0
  bool srgb = false;
};

inline std::vector<uint8_t> png_bytes(const PngSpec &spec) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    fclose(f);
    free(data);
    return {};
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, spec.width, spec.height, spec.bit_depth, spec.colour_type,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) png_set_PLTE(png, info, spec.palette.data(), int(spec.palette.size()));
  if (!spec.trns.empty()) png_set_tRNS(png, info, spec.trns.data(), int(spec.trns.size()), nullptr);
  if (spec.gamma > 0) png_set_gAMA(png, info, spec.gamma);
  if (spec.srgb) png_set_sRGB(png, info, 0);
  png_write_info(png, info);
  std::vector<png_bytep> rows;
  for (auto &r : spec.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  png_write_image(png, rows.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  fclose(f);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

// A JPEG of width x height with 1 (grey) or 3 (RGB) components per pixel.
inline std::vector<uint8_t> jpeg_bytes(int width, int height, int components, const std::vector<uint8_t> &pixels,
                                       int quality = 95, bool progressive = false) {
  char *data = nullptr;
  size_t size = 0;
  FILE *f = open_memstream(&data, &size);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, f);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(&pixels[size_t(cinfo.next_scanline) * width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  fclose(f);
  std::vector<uint8_t> out(data, data + size);
  free(data);
  return out;
}

// A stream over a copy of the bytes; closed by the holder.
struct MemFile {
  FILE *f;
  explicit MemFile(const std::vector<uint8_t> &bytes) {
    f = tmpfile();
    if (!bytes.empty()) fwrite(bytes.data(), 1, bytes.size(), f);
    rewind(f);
  }
  ~MemFile() { fclose(f); }
  operator FILE *() { return f; }
};

// Loader callbacks that record the calls; each step answers from a budget
// (-1: always yes).
struct Recording {
  std::vector<std::string> messages;
  int errors = 0, headers = 0, starts = 0, progress = 0, rows = 0, dones = 0;
  std::vector<int> row_seen, step_seen, next_seen, pass_seen;
  int stop_after_rows = -1;
  int stop_progress_at = -1;
};

// A loader over a stream with every callback installed; the Recording is
// found through a side table since the Loader has no user field.
struct RecordedLoad {
  Recording rec;
  Loader *loader;
  static inline RecordedLoad *current = nullptr;
  RecordedLoad(FILE *f, int depth) {
    loader = loader_new();
    loader->file = f;
    loader->depth = depth;
    loader->message = [](Loader *, const char *text) { current->rec.messages.push_back(text); };
    loader->error = [](Loader *) { current->rec.errors++; };
    loader->header = [](Loader *) { return ++current->rec.headers, 1; };
    loader->start = [](Loader *) { return ++current->rec.starts, 1; };
    loader->progress = [](Loader *) {
      Recording &r = current->rec;
      r.progress++;
      return r.stop_progress_at < 0 || r.progress < r.stop_progress_at ? 1 : 0;
    };
    loader->row = [](Loader *l) {
      Recording &r = current->rec;
      r.rows++;
      r.row_seen.push_back(l->row_index);
      r.step_seen.push_back(l->row_step);
      r.next_seen.push_back(l->next_row);
      r.pass_seen.push_back(l->pass);
      return r.stop_after_rows < 0 || r.rows < r.stop_after_rows ? 1 : 0;
    };
    loader->done = [](Loader *) { return ++current->rec.dones, 1; };
    current = this;
  }
  ~RecordedLoad() {
    loader_free(loader);
    current = nullptr;
  }
  Image *run() { return loader_run(loader); }
};

// The largest single block the heap hands out while fn runs, where the
// address sanitizer can report it (-1 elsewhere).
template <class Fn>
inline long long largest_allocation(Fn fn) {
#if defined(__SANITIZE_ADDRESS__) || ZANTOR_HAS_ASAN
  static std::atomic<long long> largest{0};
  static bool installed = __sanitizer_install_malloc_and_free_hooks(
      [](const volatile void *, size_t size) {
        long long seen = largest.load();
        while (seen < (long long)size && !largest.compare_exchange_weak(seen, (long long)size)) {
        }
      },
      [](const volatile void *) {});
  (void)installed;
  largest = 0;
  fn();
  return largest.load();
#else
  fn();
  return -1;
#endif
}

}  // namespace img

using namespace img;
