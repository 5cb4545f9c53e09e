// The resource archive: its check, and every resource the directory names
// found and read to its stated size.
#include "fuzz_support.h"
#include "toolkit/files/file.h"
#include "toolkit/files/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = fuzz_file(data, size);
  resource_check(path);
  for (const char *pattern : {"*", "*fonts/*", "none"}) {
    int length = 0;
    FILE *stream = resource_open(path, pattern, &length);
    if (!stream) continue;
    if (length < 0 || size_t(length) > size) std::abort();
    char buffer[4096];
    for (int left = length; left > 0;) {
      size_t got = std::fread(buffer, 1, size_t(left < 4096 ? left : 4096), stream);
      if (got == 0) std::abort();  // the stated size must lie within the file
      left -= int(got);
    }
    file_close(stream);
  }
  return 0;
}
