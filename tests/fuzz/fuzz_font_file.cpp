// Bitmap font description files, read whole and as an archive member of
// half the input's length, for two blocks of code points.
#include "fuzz_support.h"
#include "toolkit/core/memory.h"
#include "toolkit/drawing/font.h"
#include "toolkit/drawing/font_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  for (int length : {-1, int(size / 2)}) {
    for (int base : {0, 0x100}) {
      FILE *stream = fuzz_stream(data, size);
      if (!stream) return 0;
      Sheet *sheet = static_cast<Sheet *>(app_calloc(int(sizeof(Sheet))));
      sheet->base = base;
      sheet_parse_description(nullptr, sheet, stream, length);
      sheet_free(nullptr, sheet);
      std::fclose(stream);
    }
  }
  return 0;
}
