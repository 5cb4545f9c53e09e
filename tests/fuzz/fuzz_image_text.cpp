// The image text format.
#include "fuzz_support.h"
#include "toolkit/images/image.h"
#include "toolkit/images/image_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *stream = fuzz_stream(data, size);
  // fuzz_stream gives NULL for an empty input, since fmemopen refuses one, so such an input is
  // skipped.
  if (!stream) return 0;
  // Only the reading is exercised; the image it returns is freed unused.
  image_free(image_text_read(stream));
  std::fclose(stream);
  return 0;
}
