// The hash table, the App's text dictionary, wildcard patterns and the
// resource archive appended to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <random>
#include <set>

#include "toolkit/core/app.h"
#include "toolkit/core/hash.h"
#include "toolkit/core/memory.h"
#include "toolkit/files/file.h"
#include "toolkit/files/resource.h"
#include "toolkit/files/wildcard.h"
#include "toolkit_test_util.h"

namespace {

// The hash API takes int lengths, so std::string sizes are converted here.
int len(const std::string &s) { return static_cast<int>(s.size()); }

// Every pair sits in the chain its stored hash names, and the counts agree.
void expect_sound(Hash *h) {
  unsigned pairs = 0;
  for (unsigned i = 0; i < h->bucket_count; i++)
    for (Pair *p = h->buckets[i]; p; p = p->next) {
      // Each pair must sit in the bucket its stored code selects, the code modulo bucket_count.
      EXPECT_EQ(p->hash_code % h->bucket_count, i);
      // The stored code must match the code recomputed from the key's bytes.
      EXPECT_EQ(p->hash_code, hash_code(p->key, p->key_length));
      pairs++;
    }
  // The chains must hold exactly pair_count pairs, none lost or duplicated by a resize.
  EXPECT_EQ(pairs, h->pair_count);
}

}  // namespace

TEST(Hash, CodeAndKeyCompare) {
  // 'a' is 97 and 'b' is 98: 97 × 37 + 98 = 3687; an empty key hashes to 0.
  EXPECT_EQ(hash_code("ab", 2), 3687u);
  EXPECT_EQ(hash_code("", 0), 0u);
  uint32_t h = 0;
  std::string longkey(100, '\xff');
  // Reference: multiply by 37 and add each byte as unsigned, overflowing modulo 2^32; 0xff bytes
  // would go negative if read as signed char.
  for (char c : longkey) h = h * 37 + static_cast<unsigned char>(c);
  EXPECT_EQ(hash_code(longkey.data(), 100), h) << "wraps in 32 bits, bytes unsigned";

  struct Case {
    std::string a, b;
    int sign;
  } cases[] = {
      {"ab", "ab", 0},   {"ab", "abc", -1}, {"abc", "ab", 1},
      {"abd", "abc", 1}, {"", "", 0},       {std::string("a\0b", 3), std::string("a\0c", 3), -1},
      {"b", "abc", 1},   {"\xe9", "e", 1},
  };
  for (const Case &c : cases) {
    // Only the sign matters: bytes compare as unsigned, an embedded NUL is an ordinary byte,
    // content decides before length ('b' after 'abc'), and a proper prefix sorts first.
    int r = hash_key_compare(c.a.data(), len(c.a), c.b.data(), len(c.b));
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(Hash, InsertReplaceGrowAndShrink) {
  std::vector<std::string> keys;
  for (int i = 0; i < 130; i++) keys.push_back("key" + std::to_string(i));
  Hash *h = hash_new();
  ASSERT_NE(h, nullptr);
  // A new table starts with one bucket.
  EXPECT_EQ(h->bucket_count, 1u);

  // Buckets double when the table is about to hold 16 pairs per bucket.
  std::map<int, unsigned> buckets_after = {{15, 1}, {16, 2}, {31, 2}, {32, 4}, {63, 4}, {64, 8}, {128, 16}};
  // Doubling trace: the 16th pair makes 2 buckets, the 32nd 4, the 64th 8, the 128th 16; the 15th,
  // 31st and 63rd leave the count unchanged.
  for (int i = 0; i < 130; i++) {
    Pair *p = hash_insert(h, keys[i].data(), len(keys[i]));
    ASSERT_NE(p, nullptr);
    // A new pair starts with a null value for the caller to fill.
    EXPECT_EQ(p->value, nullptr);
    p->value = &keys[i];
    auto want = buckets_after.find(i + 1);
    if (want != buckets_after.end()) {
      EXPECT_EQ(h->bucket_count, want->second) << i + 1 << " pairs";
    }
  }
  expect_sound(h);
  for (int i = 0; i < 130; i++) {
    std::string copy = keys[i];  // keys compare by content, not by pointer
    Pair *p = hash_find(h, copy.data(), len(copy));
    ASSERT_NE(p, nullptr) << keys[i];
    EXPECT_EQ(p->value, &keys[i]);
    EXPECT_EQ(hash_insert(h, copy.data(), len(copy)), p) << "an existing key keeps its pair and value";
    EXPECT_EQ(p->value, &keys[i]);
  }
  EXPECT_EQ(h->pair_count, 130u);
  // A prefix of every key is not itself a key.
  EXPECT_EQ(hash_find(h, "key", 3), nullptr);
  // Removing an absent key returns null and leaves the count alone.
  EXPECT_EQ(hash_remove(h, "nope", 4), nullptr);
  EXPECT_EQ(h->pair_count, 130u);

  // Remove down to 16 pairs, then watch the two-bucket table shrink.
  for (int i = 129; i >= 16; i--) app_free(hash_remove(h, keys[i].data(), len(keys[i])));
  expect_sound(h);
  // Forced to 2 buckets so the shrink point is known: the table stays at 2 down to 8 pairs and
  // halves to 1 when 7 remain, fewer than 2 × 4.
  hash_resize(h, 2);
  for (int i = 15; i >= 8; i--) {
    Pair *p = hash_remove(h, keys[i].data(), len(keys[i]));
    ASSERT_NE(p, nullptr);
    // A removed pair is unlinked from its chain.
    EXPECT_EQ(p->next, nullptr);
    EXPECT_EQ(p->value, &keys[i]);
    app_free(p);
    EXPECT_EQ(h->bucket_count, 2u) << "still " << i << " pairs";
  }
  app_free(hash_remove(h, keys[7].data(), len(keys[7])));
  EXPECT_EQ(h->pair_count, 7u);
  EXPECT_EQ(h->bucket_count, 1u);
  for (int i = 0; i < 7; i++) EXPECT_NE(hash_find(h, keys[i].data(), len(keys[i])), nullptr);
  expect_sound(h);
  hash_free(h);
}

TEST(Hash, ForEachVisitsEveryPairWhileEachIsRemoved) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; i++) keys.push_back("key " + std::to_string(i));
  Hash *h = hash_new();
  for (std::string &k : keys) hash_insert(h, k.data(), len(k));
  // 5000 pairs need well over 64 buckets, so removals during the walk shrink the table several
  // times.
  ASSERT_GT(h->bucket_count, 64u);
  struct Visit {
    Hash *hash;
    std::set<std::string> seen;
  } visit{h, {}};
  // Each removal may halve the table and rehash what is left.
  hash_for_each(
      h,
      [](Pair *p, void *data) {
        Visit *v = static_cast<Visit *>(data);
        v->seen.insert(std::string(p->key, p->key_length));
        // Removes the pair being visited while the table may halve and rehash underneath; the walk
        // must still reach every remaining pair.
        app_free(hash_remove(v->hash, p->key, p->key_length));
      },
      &visit);
  // Every distinct key was seen, so no pair was skipped by a rehash.
  EXPECT_EQ(visit.seen.size(), keys.size());
  EXPECT_EQ(h->pair_count, 0u);
  // Once empty, the table is back to one bucket.
  EXPECT_EQ(h->bucket_count, 1u);
  hash_free(h);
}

TEST(Hash, RandomOperationsAgreeWithAMap) {
  std::vector<std::string> pool;
  for (int i = 0; i < 300; i++)
    pool.push_back(std::string(1 + i % 7, static_cast<char>('a' + i % 26)) + std::to_string(i));
  Hash *h = hash_new();
  std::map<std::string, std::string *> model;
  std::mt19937 rng(11);
  for (int step = 0; step < 20000; step++) {
    std::string &k = pool[rng() % pool.size()];
    // Two steps in three insert and one removes; the fixed seed 11 makes the sequence repeatable.
    if (rng() % 3) {
      Pair *p = hash_insert(h, k.data(), len(k));
      // Only a new key gets a null value; an existing key keeps the pointer set earlier.
      if (!model.count(k)) {
        EXPECT_EQ(p->value, nullptr);
        p->value = &k;
        model[k] = &k;
      }
    } else {
      Pair *p = hash_remove(h, k.data(), len(k));
      // Removal succeeds exactly when the model held the key.
      EXPECT_EQ(p != nullptr, model.erase(k) == 1);
      app_free(p);
    }
  }
  EXPECT_EQ(h->pair_count, model.size());
  for (std::string &k : pool) {
    Pair *p = hash_find(h, k.data(), len(k));
    // Keys absent from the model must be absent from the table too.
    EXPECT_EQ(p ? p->value : nullptr, model.count(k) ? model[k] : nullptr);
  }
  expect_sound(h);

  // A visitor may free the pair it is given.
  std::set<std::string> seen;
  hash_for_each(
      h,
      [](Pair *p, void *data) {
        static_cast<std::set<std::string> *>(data)->insert(std::string(p->key, p->key_length));
        app_free(p);
      },
      &seen);
  EXPECT_EQ(seen.size(), model.size());
  // The visitor has freed every pair, so only the bucket array and the table record remain to
  // release.
  app_free(h->buckets);
  app_free(h);
}

TEST(AppText, DefaultsAndReplacement) {
  App app{};
  // Initialising a zeroed App loads 20 default texts and returns 1.
  ASSERT_EQ(app_init_texts(&app), 1);
  EXPECT_EQ(app.texts->pair_count, 20u);
  struct Case {
    const char *key, *text;
  } cases[] = {{"Yes", "Yes"},
               {"Error", "Error"},
               {"Folders:", "Folders:"},
               {"Create file?", "That file does not exist. Create the file?"},
               {"Already a folder!", "That file name is already in use as a folder."},
               {"Overwrite file?", "That file already exists. Overwrite the file?"},
               {"Error: Save File", "Error: Save File"}};
  // Some keys are short labels for longer texts, such as 'Create file?' for a full sentence.
  for (const Case &c : cases) {
    std::string key = c.key;  // found by content
    EXPECT_STREQ(app_text(&app, key.c_str()), c.text);
  }
  // An unknown key gives null, not the key itself.
  EXPECT_EQ(app_text(&app, "Maybe"), nullptr);

  Pair *ok = hash_find(app.texts, "OK", 2);
  // Setting an existing key reuses its pair and replaces the text.
  EXPECT_EQ(app_set_text(&app, "OK", "Fine"), ok);
  EXPECT_STREQ(app_text(&app, "OK"), "Fine");
  // A new key gets a new pair.
  EXPECT_NE(app_set_text(&app, "Maybe", "Perhaps"), nullptr);
  EXPECT_STREQ(app_text(&app, "Maybe"), "Perhaps");
  // The App was not made with app_new, so only its dictionary is freed.
  hash_free(app.texts);
}

// '?' takes one UTF-8 character, a lead byte with its continuation bytes (the two- and three-byte
// cases), while a lone continuation byte counts as one; '*' takes any bytes, even part of a
// character; matching is case-sensitive and '/' is an ordinary character.
TEST(Wildcard, Patterns) {
  struct Case {
    const char *pattern, *name;
    int match;
  } cases[] = {
      {"*", "", 1},
      {"*", "anything.txt", 1},
      {"", "", 1},
      {"", "a", 0},
      {"a", "", 0},
      {"a?c", "abc", 1},
      {"a?c",
       "a\xC3\xA9"
       "c",
       1},  // one character of two bytes
      {"a?c", "ac", 0},
      {"?", "\xE2\x82\xAC", 1},
      {"??", "\xE2\x82\xAC", 0},
      {"?", "\x80", 1},
      {"?", "\x80\x80", 0},  // stray continuation bytes are one character each
      {"*.png", "x.png", 1},
      {"*.png", ".png", 1},
      {"*.png", "x.png.bak", 0},
      {"A*", "abc", 0},
      {"*a*b", "xxaxxb", 1},
      {"*a*b", "xxaxxbx", 0},
      {"***x", "abcx", 1},
      {"*fonts/", "app/fonts/", 1},
      {"fonts/*", "fonts/Sans 12.txt", 1},
      {"*?", "", 0},
      {"*a*", "bab", 1},
      {"a*", "a", 1},
      {"*ab", "aab", 1},
      {"*a?c*",
       "xab\xC3\xA9"
       "cabc",
       1},
      {"*\xA9", "x\xC3\xA9", 1},  // a star may stop inside a character
      {"a*b*c", "abcbc", 1},
      {"a*b*c", "acb", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
  // wildcard_match_star matches as if the pattern followed a star: 'b' fits a name ending in b,
  // and an empty pattern fits anything.
  EXPECT_EQ(wildcard_match_star("b", "aab"), 1);
  EXPECT_EQ(wildcard_match_star("b", "aba"), 0);
  EXPECT_EQ(wildcard_match_star("", "x"), 1);

  // Many stars that almost match: retrying every star against every split
  // would take longer than the test is given (the alarm ends it).
  std::string many_stars, long_name(200, 'a');
  // Twelve '*a' and a final '*b' against 200 a's, a case where trying every split for every star
  // grows combinatorially.
  for (int i = 0; i < 12; i++) many_stars += "*a";
  many_stars += "*b";
  // alarm(60) ends the process with SIGALRM if matching hangs; alarm(0) cancels it afterwards.
  alarm(60);
  EXPECT_EQ(wildcard_match(many_stars.c_str(), long_name.c_str()), 0);
  EXPECT_EQ(wildcard_match(many_stars.c_str(), (long_name + "b").c_str()), 1);
  alarm(0);
}

namespace {

// An archive of the named resources, to append to any file: each resource
// and its separator, the directory, its length, a spare byte, the trailer.
std::string archive(const std::vector<std::pair<std::string, std::string>> &resources) {
  // Each resource is followed by a NUL, then come the directory of name NUL size NUL entries, a
  // NUL, the directory length in decimal, a line feed and RESOURCE_TRAILER.
  std::string data, directory;
  for (const auto &r : resources) {
    data += r.second + '\0';
    directory += r.first + '\0' + std::to_string(r.second.size()) + '\0';
  }
  return data + directory + '\0' + std::to_string(directory.size()) + '\n' + RESOURCE_TRAILER;
}

std::string read_resource(const std::string &path, const char *pattern, int *size) {
  FILE *f = resource_open(path.c_str(), pattern, size);
  if (!f) return "<none>";
  // size is set by resource_open, and the stream starts at the resource's first byte.
  std::string bytes(static_cast<size_t>(*size), '?');
  size_t got = fread(bytes.data(), 1, bytes.size(), f);
  file_close(f);
  return bytes.substr(0, got);
}

}  // namespace

TEST(Resource, ArchiveAppendedToACopyIsFoundAndRead) {
  TempDir dir;
  std::string host;
  // 3000 bytes of binary, covering every byte value, stand before the archive.
  for (int i = 0; i < 3000; i++) host += static_cast<char>(i * 7 % 256);
  write_file(dir / "program", host);
  std::string picture("\x89PNG\0\0\x01\x02", 8);
  std::filesystem::copy_file(dir / "program", dir / "program-with-resources");
  {
    std::ofstream out(dir / "program-with-resources", std::ios::binary | std::ios::app);
    out << archive({{"fonts/Sans 12.txt", "AAA"}, {"b", "BBBBB"}, {"pic.png", picture}});
  }

  // The unmodified copy has no trailer.
  EXPECT_EQ(resource_check((dir / "program").c_str()), 0);
  std::string path = dir / "program-with-resources";
  EXPECT_EQ(resource_check(path.c_str()), 1);

  struct Case {
    const char *pattern;
    std::string data;
  } cases[] = {
      {"b", "BBBBB"},
      {"*.png", picture},
      {"fonts/*", "AAA"},
      {"*", "AAA"},
  };
  // '*' matches the first directory entry, so it yields the fonts file.
  for (const Case &c : cases) {
    int size = -1;
    EXPECT_EQ(read_resource(path, c.pattern, &size), c.data) << c.pattern;
    EXPECT_EQ(size, static_cast<int>(c.data.size())) << c.pattern;
  }
  int size = -1;
  // With no match the result is null and size is set to 0.
  EXPECT_EQ(resource_open(path.c_str(), "missing", &size), nullptr);
  EXPECT_EQ(size, 0);
  FILE *f = resource_open(path.c_str(), "b", nullptr);  // the size is optional
  ASSERT_NE(f, nullptr);
  file_close(f);
}

TEST(Resource, OffsetsOfAStandaloneArchive) {
  TempDir dir;
  // A file that is nothing but an archive of two resources, a (3 bytes) and
  // b (5 bytes): b starts at offset 4.
  std::string directory = std::string(
      "a\0"
      "3\0"
      "b\0"
      "5\0",
      8);
  // Here a space separates the length from the trailer instead of the line feed archive() writes;
  // both are accepted.
  write_file(dir / "arc", std::string("aaa\0bbbbb\0", 10) + directory + '\0' + "8" + ' ' + RESOURCE_TRAILER);
  int size = 0;
  FILE *f = resource_open((dir / "arc").c_str(), "b", &size);
  ASSERT_NE(f, nullptr);
  // 'aaa' plus its NUL is 4 bytes, so b starts at offset 4.
  EXPECT_EQ(ftell(f), 4);
  EXPECT_EQ(size, 5);
  file_close(f);
  f = resource_open((dir / "arc").c_str(), "*", &size);
  ASSERT_NE(f, nullptr);
  // '*' takes the first entry, a, at offset 0.
  EXPECT_EQ(ftell(f), 0);
  EXPECT_EQ(size, 3);
  file_close(f);
}

TEST(Resource, DamagedOrForeignFilesAreNoArchive) {
  TempDir dir;
  // The case names imply a 26-byte trailer: 1 + 26 = 27 fails resource_check, while '0 ' plus the
  // trailer, 28 bytes, passes it.
  std::string trailer = RESOURCE_TRAILER;
  std::string good_dir = std::string(
      "a\0"
      "3\0",
      4);
  struct Case {
    const char *what;
    std::string bytes;
    int check;  // resource_check looks at the trailer only
  } cases[] = {
      {"27 bytes", std::string(1, 'x') + trailer, 0},
      {"last byte not a line feed", std::string("aaa\0", 4) + good_dir + '\0' + "4 " + trailer.substr(0, 25) + "x", 0},
      {"28 bytes, no directory", "0 " + trailer, 1},
      {"not a digit before the trailer", std::string("aaa\0", 4) + good_dir + '\0' + "4x " + trailer, 1},
      {"length larger than the file", std::string("aaa\0", 4) + good_dir + '\0' + "9999999999 " + trailer, 1},
      {"more than ten digits", std::string("aaa\0", 4) + good_dir + '\0' + "00000000004 " + trailer, 1},
      {"no NUL before the digits", std::string("aaa4 ") + trailer, 1},
      {"name without its NUL", std::string("aaa\0", 4) + "abc" + '\0' + "3 " + trailer, 1},
      {"size text without its NUL",
       std::string("aaa\0", 4) +
           std::string("a\0"
                       "3",
                       3) +
           '\0' + "3 " + trailer,
       1},
      {"size not a number",
       std::string("aaa\0", 4) +
           std::string("a\0"
                       "-3\0",
                       5) +
           '\0' + "5 " + trailer,
       1},
      {"resource past the directory",
       std::string("aaa\0", 4) +
           std::string("a\0"
                       "90\0",
                       5) +
           '\0' + "5 " + trailer,
       1},
  };
  // resource_check may accept a file that resource_open still refuses, since the open also
  // requires a length of at most ten digits after a NUL and within the file, and entries whose
  // name and size each end in NUL, whose size is a plain number and whose data lies before the
  // directory.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "f";
    write_file(path, c.bytes);
    EXPECT_EQ(resource_check(path.c_str()), c.check);
    int size = -1;
    EXPECT_EQ(resource_open(path.c_str(), "*", &size), nullptr);
    // Any rejection sets size to 0, replacing the caller's −1.
    EXPECT_EQ(size, 0);
  }
  // A missing file counts as no archive and opens nothing.
  EXPECT_EQ(resource_check((dir / "missing").c_str()), 0);
  EXPECT_EQ(resource_open((dir / "missing").c_str(), "*", nullptr), nullptr);
}
