// Chained hash table from byte strings to one-word values (see hash.h).
#include "toolkit/core/hash.h"

#include <cstring>

#include "toolkit/core/memory.h"

// For the two key bytes 1 and 2 this gives 1, then 1 * 37 + 2 = 39; unsigned arithmetic makes the
// wrap well defined.
uint32_t hash_code(const char *key, int length) {
  uint32_t h = 0;
  for (int i = 0; i < length; i++) h = h * 37 + static_cast<unsigned char>(key[i]);
  return h;
}

// A key that is a prefix of another compares lower because the length difference decides;
// zero-length keys never reach memcmp.
int hash_key_compare(const char *a, int length_a, const char *b, int length_b) {
  int n = length_a < length_b ? length_a : length_b;
  if (n > 0) {
    int c = memcmp(a, b, static_cast<size_t>(n));
    if (c) return c;
  }
  return length_a - length_b;
}

// One bucket from the start keeps the modulo in hash_find and hash_insert from dividing by zero;
// if the bucket array fails, the table is freed too.
Hash *hash_new() {
  Hash *hash = static_cast<Hash *>(app_calloc(sizeof(Hash)));
  if (!hash) return nullptr;
  hash->buckets = static_cast<Pair **>(app_calloc(sizeof(Pair *)));
  if (!hash->buckets) {
    app_free(hash);
    return nullptr;
  }
  hash->bucket_count = 1;
  return hash;
}

void hash_free(Hash *hash) {
  if (!hash) return;
  for (unsigned i = 0; i < hash->bucket_count; i++) {
    Pair *p = hash->buckets[i];
    while (p) {
      Pair *next = p->next;
      app_free(p);
      p = next;
    }
  }
  app_free(hash->buckets);
  app_free(hash);
}

// The stored hash code is compared first, so key bytes are compared only for pairs whose codes
// match.
Pair *hash_find(Hash *hash, const char *key, int length) {
  uint32_t h = hash_code(key, length);
  for (Pair *p = hash->buckets[h % hash->bucket_count]; p; p = p->next)
    if (p->hash_code == h && hash_key_compare(p->key, p->key_length, key, length) == 0) return p;
  return nullptr;
}

// A count of 0 is raised to 1, and the cap keeps the byte count within the int the allocator
// takes.
int hash_resize(Hash *hash, unsigned count) {
  if (count < 1) count = 1;
  if (count > INT32_MAX / sizeof(Pair *)) return 0;
  Pair **chains = static_cast<Pair **>(app_calloc(static_cast<int>(count * sizeof(Pair *))));
  if (!chains) return 0;
  // Pairs are relinked, not copied, so pointers to them stay valid; each chain's order may change.
  // The old array is freed only after every pair has moved, so a failed allocation leaves the
  // table as it was.
  for (unsigned i = 0; i < hash->bucket_count; i++) {
    Pair *p = hash->buckets[i];
    while (p) {
      Pair *next = p->next;
      unsigned at = p->hash_code % count;
      p->next = chains[at];
      chains[at] = p;
      p = next;
    }
  }
  app_free(hash->buckets);
  hash->buckets = chains;
  hash->bucket_count = count;
  return 1;
}

Pair *hash_insert(Hash *hash, const char *key, int length) {
  Pair *p = hash_find(hash, key, length);
  // An existing pair is returned untouched: its key pointer and value stay as they were.
  if (p) return p;
  // A failed resize only makes the chains longer.
  if ((hash->pair_count + 1) / 16 >= hash->bucket_count) hash_resize(hash, 2 * hash->bucket_count);
  p = static_cast<Pair *>(app_calloc(sizeof(Pair)));
  if (!p) return nullptr;
  hash->pair_count++;
  // Only the pointer is stored, which is why the caller must keep the key bytes alive.
  p->key = key;
  p->key_length = length;
  p->hash_code = hash_code(key, length);
  unsigned at = p->hash_code % hash->bucket_count;
  p->next = hash->buckets[at];
  hash->buckets[at] = p;
  return p;
}

Pair *hash_remove(Hash *hash, const char *key, int length) {
  uint32_t h = hash_code(key, length);
  // link points at the pointer that holds the current pair, so unlinking the chain head and an
  // inner pair is the same step.
  Pair **link = &hash->buckets[h % hash->bucket_count];
  while (*link && !((*link)->hash_code == h && hash_key_compare((*link)->key, (*link)->key_length, key, length) == 0))
    link = &(*link)->next;
  Pair *p = *link;
  if (!p) return nullptr;
  *link = p->next;
  p->next = nullptr;
  // The test uses the count after removal before the decrement: 4 buckets holding 16 pairs give 15
  // < 16, so the table halves to 2. The pair is already unlinked, so the rehash does not carry it.
  if (hash->pair_count - 1 < 4 * hash->bucket_count) {
    unsigned smaller = hash->bucket_count / 2;
    if (smaller < 1) smaller = 1;
    if (smaller < hash->bucket_count) hash_resize(hash, smaller);
  }
  hash->pair_count--;
  return p;
}

void hash_for_each(Hash *hash, HashVisit visit, void *data) {
  // The pairs are listed first: a visitor that removes its pair makes the
  // table shrink and rehash, which would move pairs not yet visited into
  // chains already walked.
  unsigned n = hash->pair_count;
  // The snapshot is skipped for an empty table or when the allocation fails; the visitor then
  // walks the live chains instead.
  Pair **pairs = n > 0 && n <= INT32_MAX / sizeof(Pair *)
                     ? static_cast<Pair **>(app_alloc(static_cast<int>(n * sizeof(Pair *))))
                     : nullptr;
  if (!pairs) {
    for (unsigned i = 0; i < hash->bucket_count; i++) {
      Pair *p = hash->buckets[i];
      while (p) {
        Pair *next = p->next;
        visit(p, data);
        p = next;
      }
    }
    return;
  }
  unsigned listed = 0;
  for (unsigned i = 0; i < hash->bucket_count; i++)
    for (Pair *p = hash->buckets[i]; p && listed < n; p = p->next) pairs[listed++] = p;
  for (unsigned i = 0; i < listed; i++) visit(pairs[i], data);
  app_free(pairs);
}
