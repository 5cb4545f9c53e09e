// PNG reader at both depths. The mutator mends every chunk's CRC after
// libFuzzer's own mutation: libpng refuses a critical chunk whose CRC is
// wrong, so without it almost no mutated input would get past the header.
#include <zlib.h>

#include "fuzz_support.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t *data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t *data, size_t size, size_t max_size, unsigned int) {
  size = LLVMFuzzerMutate(data, size, max_size);
  for (size_t at = 8; at + 12 <= size;) {
    size_t length =
        (size_t(data[at]) << 24) | (size_t(data[at + 1]) << 16) | (size_t(data[at + 2]) << 8) | data[at + 3];
    if (length > size - at - 12) break;
    uLong crc = crc32(0, data + at + 4, uInt(length + 4));
    for (int i = 0; i < 4; i++) data[at + 8 + length + i] = uint8_t(crc >> (24 - 8 * i));
    at += length + 12;
  }
  return size;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_reader(pngload_read, data, size);
  return 0;
}
