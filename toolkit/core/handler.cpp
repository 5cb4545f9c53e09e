// Handler lists (see handler.h).
#include "toolkit/core/handler.h"

#include "toolkit/core/memory.h"

// Walks to the NULL terminator; a NULL list counts 0, so an empty list needs no separate test.
int handlers_count(Handler *list) {
  int n = 0;
  if (list)
    while (list[n]) n++;
  return n;
}

// Grows the array by exactly one entry per call: for a list of 3 entries it asks for 5 pointers,
// the 3 old ones, the new function and the NULL.
Handler *handlers_append(Handler *list, Handler function) {
  int n = handlers_count(list);
  Handler *grown = static_cast<Handler *>(app_realloc(list, static_cast<int>((n + 2) * sizeof(Handler))));
  if (!grown) return nullptr;
  grown[n] = function;
  grown[n + 1] = nullptr;
  return grown;
}

int handlers_add(Handler **list, Handler function) {
  Handler *grown = handlers_append(*list, function);
  if (!grown) return 0;
  *list = grown;
  return 1;
}

// The search runs from the end, so of duplicate entries the most recently appended one goes first.
Handler *handlers_remove(Handler *list, Handler function) {
  int n = handlers_count(list);
  int found = -1;
  for (int i = n - 1; i >= 0; i--) {
    if (list[i] == function) {
      found = i;
      break;
    }
  }
  if (found < 0) return list;
  // A one-entry list is freed instead of shrunk, so the rule that an empty list is NULL holds.
  if (n == 1) {
    app_free(list);
    return nullptr;
  }
  // The entries after it, and the NULL, move down by one.
  for (int i = found; i < n; i++) list[i] = list[i + 1];
  // n slots now hold the n - 1 remaining entries and the NULL; if the shrink fails the old, larger
  // array is returned and stays valid.
  Handler *shrunk = static_cast<Handler *>(app_realloc(list, static_cast<int>(n * sizeof(Handler))));
  return shrunk ? shrunk : list;
}

void handlers_free(Handler *list) { app_free(list); }
