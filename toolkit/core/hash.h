// A hash table from byte strings to one-word values, with separate chains.
// Keys are not copied: whoever inserts a key keeps its bytes alive.
#pragma once

#include <cstdint>

struct Pair {
  Pair *next;          // next pair of the chain, or NULL
  const char *key;     // the key bytes (not owned)
  int key_length;      // bytes
  uint32_t hash_code;  // hash_code of the key, kept for rehashing
  void *value;         // NULL when inserted
};

struct Hash {
  unsigned bucket_count;  // at least 1
  unsigned pair_count;
  Pair **buckets;  // bucket_count chains
};

// Called for every pair by hash_for_each; it may free the pair it is given.
typedef void (*HashVisit)(Pair *pair, void *data);

// An empty table with one bucket; NULL when memory runs out.
Hash *hash_new();
// Frees the pairs, the chains and the table (not keys, not values).
void hash_free(Hash *hash);
Pair *hash_find(Hash *hash, const char *key, int length);
// The key's pair, made (value NULL) when absent; the table doubles its
// buckets when it is about to hold 16 pairs per bucket.
Pair *hash_insert(Hash *hash, const char *key, int length);
// Unlinks the key's pair and returns it for the caller to free (app_free);
// NULL when absent. The table halves below 4 pairs per bucket.
Pair *hash_remove(Hash *hash, const char *key, int length);
// Rehashes every pair into count chains; 0 when memory runs out.
int hash_resize(Hash *hash, unsigned count);
void hash_for_each(Hash *hash, HashVisit visit, void *data);
// h = h * 37 + byte over the key, wrapping in 32 bits.
uint32_t hash_code(const char *key, int length);
// Compares the bytes over the shorter length, then the lengths; 0 = equal.
int hash_key_compare(const char *a, int length_a, const char *b, int length_b);
