// GIF: the loader's reader of the first image at both depths (the whole
// picture at the first request, the first row at the others), and the
// codec's reader of the blocks up to the first image.
#include "fuzz_support.h"
#include "toolkit/images/gif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_reader(gifload_read, data, size, FUZZ_STORING_DIFFERS);
  FILE *stream = fuzz_stream(data, size);
  if (!stream) return 0;
  Gif *gif = gif_file_new();
  gif_file_read_first(stream, gif);
  gif_file_free(gif);
  std::fclose(stream);
  return 0;
}
