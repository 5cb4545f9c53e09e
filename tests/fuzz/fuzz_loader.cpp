// The loader's choice of reader by signature, which must leave the stream
// where it was (from any position), then the whole load at both depths.
#include "fuzz_support.h"
#include "toolkit/images/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *stream = fuzz_stream(data, size);
  if (!stream) return 0;
  for (long at : {0L, long(size / 2), long(size) - 1}) {
    std::fseek(stream, at, SEEK_SET);
    image_file_kind(stream);
    if (std::ftell(stream) != at) std::abort();
  }
  // The text format is read at the depth it declares: one load says all.
  std::rewind(stream);
  bool text = image_file_kind(stream) == IMAGE_TEXT;
  for (int depth : {8, 32}) {
    if (text && depth == 32) break;
    std::rewind(stream);
    image_free(image_load_stream(stream, depth));
  }
  std::fclose(stream);
  return 0;
}
