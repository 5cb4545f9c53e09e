// Helpers of the fuzz targets: the input as a read-only stream or as a
// file of its own, and one reader run through the loader record.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/drawing/graphics.h"
#include "toolkit/drawing/palette.h"
#include "toolkit/images/loader.h"

// Campaigns lower the loader's pixel limit through ZANTOR_FUZZ_MAX_PIXELS
// (tools/fuzz.sh sets it): a header may claim 16 million pixels, and every
// such input would spend its run clearing and allocating rows instead of
// reading. Without the variable (the replay of the committed inputs) the
// program's own limit holds.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (const char *limit = std::getenv("ZANTOR_FUZZ_MAX_PIXELS")) loader_set_max_pixels(std::atoll(limit));
  return 0;
}

// A stream over the input; NULL for an empty input (fmemopen refuses it).
inline FILE *fuzz_stream(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

// The input as a file of its own, for the readers that take a path: an
// anonymous file in memory, named through /proc/self/fd, so that the
// readers open, stat and seek a real file while no input touches the disk
// (a file in TMPDIR cost a truncation on the file system per input). One
// file per process, rewritten for each input.
inline const char *fuzz_file(const uint8_t *data, size_t size) {
  static int fd = -1;
  static std::string path;
  if (fd < 0) {
    fd = memfd_create("zantor-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  if (ftruncate(fd, 0) != 0) std::abort();
  for (size_t done = 0; done < size;) {
    ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) std::abort();
    done += size_t(n);
  }
  return path.c_str();
}

// The requests a reader is run with: both depths plain, then one of the
// depth-8 mapping to an imposed palette, the quantising to a colour limit
// and an imposed palette at depth 32. The choice, the palette's size and
// the limit follow the input's length, so that mutations try them all
// while each input costs three reads, not five.
struct FuzzRequest {
  int depth;
  bool palette;
  bool limit;
};
constexpr FuzzRequest fuzz_plain[] = {{8, false, false}, {32, false, false}};
constexpr FuzzRequest fuzz_extra[] = {{8, true, false}, {8, false, true}, {32, true, false}};

// How a reader's requests differ. FUZZ_DECODING_DIFFERS (PNG, JPEG): a
// request may change the decoding itself, so each reads the whole picture.
// FUZZ_STORING_DIFFERS (GIF): the rows go through the same decoder whatever
// the request, and only the colour set-up and the storing of a decoded row
// differ; the reader ignores the colour limit. The first request reads the
// whole picture, the others stop at their first row (which runs their own
// set-up and storing, and the stop itself), and the limit request, the
// first one over again, is left out. Without it a tall picture was decoded
// three times per input for nothing.
enum FuzzRequests { FUZZ_DECODING_DIFFERS, FUZZ_STORING_DIFFERS };

// One reader over the input for each request, as loader_run calls it after
// its choice.
inline void fuzz_reader(int (*reader)(Loader *), const uint8_t *data, size_t size,
                        FuzzRequests requests_differ = FUZZ_DECODING_DIFFERS) {
  Colour colours[256];
  int count = 1 + int(size % 256);
  for (int i = 0; i < count; i++) colours[i] = colour_argb(i % 5 ? 0 : 255, i * 37 & 255, i * 91 & 255, i * 151 & 255);
  Palette *palette = palette_new(count, colours);
  const FuzzRequest requests[] = {fuzz_plain[0], fuzz_plain[1], fuzz_extra[size % 3]};
  for (const FuzzRequest &request : requests) {
    bool storing_only = requests_differ == FUZZ_STORING_DIFFERS;
    if (storing_only && request.limit) continue;
    FILE *stream = fuzz_stream(data, size);
    if (!stream) break;
    Loader *loader = loader_new();
    if (loader) {
      loader->file = stream;
      loader->depth = request.depth;
      if (request.palette) loader->palette_in = palette;
      if (request.limit) loader->max_colours = 1 + int(size / 3 % 256);
      if (storing_only && &request != requests) loader->row = [](Loader *) { return 0; };
      reader(loader);
      loader_free(loader);
    }
    std::fclose(stream);
  }
  palette_free(palette);
}
