// JPEG reader at both depths (8 bits quantises in two passes).
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_reader(jpegload_read, data, size);
  return 0;
}
