// Reading an image file by path or from an open stream: a Loader with no
// callbacks, run once.
#include <cstring>

#include "toolkit/core/memory.h"
#include "toolkit/images/loader.h"

static Image *load(const char *path, FILE *stream, int depth) {
  Loader *loader = loader_new();
  if (!loader) return nullptr;
  char *copy = nullptr;
  if (path) {
    size_t n = std::strlen(path);
    copy = static_cast<char *>(app_alloc(int(n) + 1));
    if (!copy) {
      loader_free(loader);
      return nullptr;
    }
    std::memcpy(copy, path, n + 1);
  }
  loader->path = copy;
  loader->file = stream;
  loader->depth = depth;
  Image *image = loader_run(loader);
  app_free(copy);
  loader_free(loader);
  return image;
}

Image *image_load(const char *path, int depth) { return path ? load(path, nullptr, depth) : nullptr; }

Image *image_load_stream(FILE *stream, int depth) { return stream ? load(nullptr, stream, depth) : nullptr; }
