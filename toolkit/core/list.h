// Counted lists: a count and an array of pointers that grows and shrinks one
// entry at a time with app_realloc. Removing an entry moves its followers
// down by one, so the order is kept; an emptied list frees its array and
// holds NULL. A failed shrink keeps the larger array, which stays valid.
// The App's lists, a window's controls and a control's children use them.
#pragma once

#include <cstring>

#include "toolkit/core/memory.h"

// Appends item; 1, or 0 when the array cannot grow (the list is unchanged).
template <typename T>
int list_append(int *count, T ***items, T *item) {
  T **grown = static_cast<T **>(app_realloc(*items, static_cast<int>((*count + 1) * sizeof(T *))));
  if (!grown) return 0;
  grown[*count] = item;
  *items = grown;
  (*count)++;
  return 1;
}

// Index of the first entry equal to item, -1 when absent.
template <typename T>
int list_index(T **items, int count, T *item) {
  for (int i = 0; i < count; i++)
    if (items[i] == item) return i;
  return -1;
}

// Removes entry i (0 <= i < count).
template <typename T>
void list_remove_at(int *count, T ***items, int i) {
  memmove(*items + i, *items + i + 1, static_cast<size_t>(*count - i - 1) * sizeof(T *));
  (*count)--;
  if (*count == 0) {
    app_free(*items);
    *items = nullptr;
    return;
  }
  T **shrunk = static_cast<T **>(app_realloc(*items, static_cast<int>(*count * sizeof(T *))));
  if (shrunk) *items = shrunk;
}

// Removes the first entry equal to item; 1 also when it is absent.
template <typename T>
int list_remove(int *count, T ***items, T *item) {
  int i = list_index(*items, *count, item);
  if (i >= 0) list_remove_at(count, items, i);
  return 1;
}

// Empties the list, freeing its array.
template <typename T>
void list_clear(int *count, T ***items) {
  app_free(*items);
  *items = nullptr;
  *count = 0;
}
