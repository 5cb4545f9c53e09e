// Helpers of the fuzz targets: the input as a read-only stream or as a
// file of its own, and one reader run through the loader record.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "toolkit/loader.h"

// A stream over the input; NULL for an empty input (fmemopen refuses it).
inline FILE *fuzz_stream(const uint8_t *data, size_t size) {
  if (size == 0) return nullptr;
  return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

// The input written to a file, for the readers that take a path. One path
// per process, removed at exit.
inline const char *fuzz_file(const uint8_t *data, size_t size) {
  static std::string path;
  if (path.empty()) {
    const char *dir = std::getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/zantor-fuzz-" + std::to_string(getpid());
    std::atexit([] { std::remove(path.c_str()); });
  }
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path.c_str();
}

// One reader over the input at depth 8 and at depth 32, as loader_run
// calls it after its choice.
inline void fuzz_reader(int (*reader)(Loader *), const uint8_t *data, size_t size) {
  for (int depth : {8, 32}) {
    FILE *stream = fuzz_stream(data, size);
    if (!stream) return;
    Loader *loader = loader_new();
    if (loader) {
      loader->file = stream;
      loader->depth = depth;
      reader(loader);
      loader_free(loader);
    }
    std::fclose(stream);
  }
}
