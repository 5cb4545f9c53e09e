// JPEG reader at both depths (8 bits quantises in two passes).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int depth : {8, 32}) {
    FILE *stream = fuzz_stream(data, size);
    if (!stream) return 0;
    fuzz_reader(jpegload_read, stream, depth);
    std::fclose(stream);
  }
  return 0;
}
