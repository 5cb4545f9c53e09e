// String duplicate and release on the toolkit allocator.
#include "toolkit/core/string.h"

#include <cstdint>
#include <cstring>

#include "toolkit/core/memory.h"

// Duplicates NUL-terminated strings on the toolkit allocator and frees them with app_free.
char *string_copy(const char *text) {
  if (!text) return nullptr;
  size_t n = strlen(text) + 1;
  // app_alloc takes an int size, so a longer string gives NULL.
  if (n > INT32_MAX) return nullptr;
  char *copy = static_cast<char *>(app_alloc(static_cast<int>(n)));
  if (copy) memcpy(copy, text, n);
  return copy;
}

void string_free(char *text) { app_free(text); }
