// String arrays (see string_array.h).
#include "toolkit/core/string_array.h"

#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"

// Counts, deep-copies and frees NULL-terminated string arrays whose strings come from string_copy;
// a failed copy is freed again before NULL is returned.
int string_array_count(const char *const *array) {
  int n = 0;
  if (array)
    while (array[n]) n++;
  return n;
}

char **string_array_copy(const char *const *array) {
  if (!array) return nullptr;
  int n = string_array_count(array);
  char **copy = static_cast<char **>(app_calloc(static_cast<int>((n + 1) * sizeof(char *))));
  if (!copy) return nullptr;
  for (int i = 0; i < n; i++) {
    copy[i] = string_copy(array[i]);
    // copy[i] is NULL here, so string_array_free stops at it and frees only the strings already
    // copied.
    if (!copy[i]) {
      string_array_free(copy);
      return nullptr;
    }
  }
  return copy;
}

void string_array_free(char **array) {
  if (!array) return;
  for (int i = 0; array[i]; i++) string_free(array[i]);
  app_free(array);
}
