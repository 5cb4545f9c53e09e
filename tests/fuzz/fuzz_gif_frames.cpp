// GIF: every frame of a file as toolkit images, and the whole block tree
// written back out and read again. The writer encodes every pixel a frame
// declares (zeros for a frame kept without rows), so only trees of at most
// one accepted picture's pixels in all are written back: a 65535 x 65535
// frame would take minutes.
#include "fuzz_support.h"
#include "toolkit/images/gif.h"
#include "toolkit/images/gifload.h"
#include "toolkit/images/loader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  imagelist_free(gifload_frames(fuzz_file(data, size)));
  FILE *stream = fuzz_stream(data, size);
  if (!stream) return 0;
  Gif *gif = gif_file_new();
  gif_file_read(stream, gif);
  std::fclose(stream);
  int64_t pixels = 0;
  for (int i = 0; i < gif->block_count; i++)
    if (Gifimage *image = gif->blocks[i]->image) pixels += int64_t(image->width) * image->height;
  if (pixels > loader_max_pixels()) {
    gif_file_free(gif);
    return 0;
  }
  char *bytes = nullptr;
  size_t length = 0;
  FILE *out = open_memstream(&bytes, &length);
  gif_file_write(out, gif);
  std::fclose(out);
  gif_file_free(gif);
  if ((stream = fuzz_stream(reinterpret_cast<uint8_t *>(bytes), length))) {
    Gif *again = gif_file_new();
    gif_file_read(stream, again);
    gif_file_free(again);
    std::fclose(stream);
  }
  std::free(bytes);
  return 0;
}
