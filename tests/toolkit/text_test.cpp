// Strings, the lenient UTF-8 codec, Latin-1 conversions and the text-file
// readers and writers. Texts are passed in buffers of exactly their length,
// so the address sanitizer catches any read past a counted text.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "toolkit/core/memory.h"
#include "toolkit/core/string.h"
#include "toolkit/text/latin1.h"
#include "toolkit/text/text.h"
#include "toolkit/text/utf8.h"
#include "toolkit_test_util.h"

namespace {

// Byte and code point sequences compare element by element, so a test failure prints the whole
// differing sequence.
typedef std::vector<unsigned char> Bytes;
typedef std::vector<uint32_t> Points;

// A heap copy with nothing after the counted bytes.
std::vector<char> exact(const Bytes &b) { return std::vector<char>(b.begin(), b.end()); }

// Copies exactly n bytes from p, so counted results are compared whatever follows them, including
// an embedded or missing NUL.
Bytes bytes_of(const char *p, int n) { return Bytes(p, p + n); }

// Opens a temporary file holding bytes, positioned at its start.
FILE *file_with(const Bytes &b) {
  FILE *f = tmpfile();
  // Writing nothing for an empty vector leaves an empty file, which the empty-file reader case
  // relies on.
  if (!b.empty()) fwrite(b.data(), 1, b.size(), f);
  // The readers and utf8_getc start at the current position, so the file must be rewound after
  // writing.
  rewind(f);
  return f;
}

}  // namespace

// Each case gives the input, the code points expected and the status. The mixed case expects 3,
// the same value a bitwise OR of its two single faults (2 and 3) gives.
TEST(Utf8, DecodeWellFormedAndMalformed) {
  struct Case {
    const char *what;
    Bytes in;
    Points out;
    int status;
  } cases[] = {
      {"empty", {}, {}, 0},
      {"ascii and two bytes", {0x41, 0xC3, 0xA9}, {0x41, 0xE9}, 0},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, {0x1F600}, 0},
      {"lead byte without continuation", {0xE9, 0x41}, {0xE9, 0x41}, 2},
      {"lead byte at the end", {0xC3}, {0xC3}, 3},
      {"stray continuation bytes", {0x80, 0xBF}, {0x80, 0xBF}, 0},
      {"sequence broken after one continuation", {0xE4, 0xB8, 0x41}, {0x138, 0x41}, 2},
      {"text ends mid-sequence", {0x41, 0xE2, 0x82}, {0x41, 0x82}, 3},
      {"well-formed, then ends mid-sequence", {0xC3, 0xA9, 0xC3}, {0xE9, 0xC3}, 3},
      {"overlong NUL", {0xC0, 0x80}, {0x0}, 0},
      {"overlong three bytes", {0xE0, 0x81, 0x81}, {0x41}, 0},
      {"surrogate", {0xED, 0xA0, 0x80}, {0xD800}, 0},
      {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, {0x110000}, 0},
      {"six bytes", {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, {0x4000000}, 0},
      {"FE sequence gives U+FFFD", {0xFE, 0x80, 0x80, 0x80, 0x80, 0x80}, {0xFFFD}, 0},
      {"FF sequence gives U+FFFD", {0xFF, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, {0xFFFD}, 0},
      {"FE alone at the end", {0xFE}, {0xFE}, 3},
      {"FF before ascii", {0xFF, 0x41}, {0xFF, 0x41}, 2},
      {"mixed faults add up", {0xE9, 0x41, 0xC3}, {0xE9, 0x41, 0xC3}, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> in = exact(c.in);
    // Each input byte yields at most one code point, so size plus one never fills. The 0xDEAD
    // filler makes any point written beyond dst stand out.
    Points out(c.in.size() + 1, 0xDEAD);
    const char *src = in.data();
    uint32_t *dst = out.data();
    // The decoder advances both cursors through the pointers it is given. The expected output is
    // only the span from out.data() up to where dst stops.
    int status = utf8_decode(&src, in.data() + in.size(), &dst, out.data() + out.size());
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(src, in.data() + in.size()) << "every byte belongs to one character";
    EXPECT_EQ(Points(out.data(), dst), c.out);
  }
}

// With room for one code point, 'A' is stored. src stops at 0xC3, so the two-byte character is
// neither split nor half consumed.
TEST(Utf8, DecodeStopsWhenOutputIsFull) {
  std::vector<char> in = exact({0x41, 0xC3, 0xA9});
  uint32_t out[1];
  const char *src = in.data();
  uint32_t *dst = out;
  EXPECT_EQ(utf8_decode(&src, in.data() + 3, &dst, out + 1), UTF8_FULL);
  EXPECT_EQ(out[0], 0x41u);
  EXPECT_EQ(src, in.data() + 1);
  EXPECT_EQ(dst, out + 1);
}

// Values up to 0x7FFFFFFF use the five- and six-byte forms. Values from 0x80000000 come out as EF
// BF BD, the encoding of U+FFFD.
TEST(Utf8, EncodeAndRoundTrip) {
  struct Case {
    uint32_t cp;
    Bytes out;
  } cases[] = {
      {0x0, {0x00}},
      {0x7F, {0x7F}},
      {0x80, {0xC2, 0x80}},
      {0xE9, {0xC3, 0xA9}},
      {0x7FF, {0xDF, 0xBF}},
      {0x20AC, {0xE2, 0x82, 0xAC}},
      {0xFFFF, {0xEF, 0xBF, 0xBF}},
      {0x10000, {0xF0, 0x90, 0x80, 0x80}},
      {0x1FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
      {0x200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
      {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
      {0x80000000, {0xEF, 0xBF, 0xBD}},
      {0xFFFFFFFF, {0xEF, 0xBF, 0xBD}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cp);
    char buf[7];
    // Filling with 'x' first lets the check below prove the encoder itself zeroed the bytes after
    // the sequence, up to the seventh.
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(utf8_encode_char(c.cp, buf), 0);
    EXPECT_EQ(bytes_of(buf, static_cast<int>(c.out.size())), c.out);
    for (size_t i = c.out.size(); i < 7; i++) EXPECT_EQ(buf[i], 0) << "byte " << i << " cleared";
    // Values from 0x80000000 encode as U+FFFD and would decode to 0xFFFD, so the round trip is
    // only checked below that.
    if (c.cp < 0x80000000u) {
      std::vector<char> in = exact(c.out);
      uint32_t back = 0;
      const char *src = in.data();
      uint32_t *dst = &back;
      EXPECT_EQ(utf8_decode(&src, in.data() + in.size(), &dst, &back + 1), 0);
      EXPECT_EQ(back, c.cp);
    }
  }

  // Output full: both cursors stay at the character that did not fit.
  uint32_t cps[] = {0xE9, 0x20AC};
  char out[4];
  const uint32_t *src = cps;
  char *dst = out;
  // 0xE9 takes two of the four bytes. 0x20AC needs three but only two remain, so encoding stops
  // with src at cps+1 and dst at out+2.
  EXPECT_EQ(utf8_encode(&src, cps + 2, &dst, out + 4), UTF8_FULL);
  EXPECT_EQ(src, cps + 1);
  EXPECT_EQ(dst, out + 2);
}

// These functions take NUL-terminated text. The NUL ends a sequence the same way the end of a
// counted buffer does.
TEST(Utf8, LengthAndFirstCharacter) {
  struct Case {
    const char *text;
    int length;
    uint32_t first;
  } cases[] = {
      {"", 0, 0},
      {"a\xC3\xA9"
       "b",
       3, 'a'},
      {"\x80\x80", 2, 0x80},
      {"\xC3\x80\x80\x80", 1, 0xC0},
      {"\xC3\xA9z", 2, 0xE9},
      {"\xE9"
       "A",
       2, 0xE9},
      {"\xE2\x82", 1, 0x82},  // ends mid-sequence at the NUL
      {"\xC3"
       "A",
       2, 0xC3},
      {"\xE2\x82\xAC\xE2\x82\xAC", 2, 0x20AC},
      {"\xFE\x80\x80\x80\x80\x80\x80\x80", 1, 0xFFFD},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(utf8_length(c.text), c.length);
    EXPECT_EQ(utf8_decode_char(c.text), c.first);
  }
}

// The steps trace the bytes. C3 A9 gives 0xE9 with status 0. The lone E9 before 'A' gives 0xE9
// with status 2. The stray 0x80 comes back as itself. The cut-off E2 82 gives 0x82 with status 1.
// The end of the file gives 0 with status 1.
TEST(Utf8, GetcFromFile) {
  FILE *f = file_with({0xC3, 0xA9, 0xE9, 0x41, 0x80, 0xE2, 0x82});
  struct Step {
    int status;
    uint32_t cp;
  } steps[] = {{0, 0xE9}, {2, 0xE9}, {0, 0x41}, {0, 0x80}, {1, 0x82}, {1, 0}};
  for (const Step &s : steps) {
    // The 12345 filler shows the call stores a code point on every return, 0 at the end of the
    // file.
    uint32_t cp = 12345;
    EXPECT_EQ(utf8_getc(f, &cp), s.status);
    EXPECT_EQ(cp, s.cp);
  }
  fclose(f);
}

TEST(TextFiles, ReadersLineByLineAndWhole) {
  struct Case {
    const char *what;
    // Both readers share one signature: file, out byte count, out character count, returning a
    // heap string freed with string_free.
    char *(*read)(FILE *, int *, int *);
    Bytes file;
    std::vector<Bytes> results;
    std::vector<int> chars;
  } cases[] = {
      {"latin1 lines", latin1_read_line, {0x61, 0xE9, 0x0A, 0x62}, {{0x61, 0xC3, 0xA9, 0x0A}, {0x62}}, {3, 1}},
      {"latin1 all", latin1_read_all, {0x61, 0xE9, 0x0A, 0x62}, {{0x61, 0xC3, 0xA9, 0x0A, 0x62}}, {4}},
      {"utf8 lines", utf8_read_line, {'h', 0xC3, 0xA9, '\n', 'x'}, {{'h', 0xC3, 0xA9, '\n'}, {'x'}}, {3, 1}},
      // After the last line was read exactly, the end-of-file flag is not yet
      // set: one empty result comes before the end.
      {"utf8 ends with newline", utf8_read_line, {'a', '\n'}, {{'a', '\n'}, {}}, {2, 0}},
      {"empty file", utf8_read_all, {}, {{}}, {0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    FILE *f = file_with(c.file);
    for (size_t i = 0; i < c.results.size(); i++) {
      // Starting at -1 proves the reader sets both counts on every call.
      int bytes = -1, chars = -1;
      char *s = c.read(f, &bytes, &chars);
      ASSERT_NE(s, nullptr) << "result " << i;
      EXPECT_EQ(bytes_of(s, bytes), c.results[i]);
      EXPECT_EQ(s[bytes], 0);
      EXPECT_EQ(chars, c.chars[i]);
      string_free(s);
    }
    int bytes = -1, chars = -1;
    // The end is reported as nullptr with both counts set to 0, after every expected result has
    // been read.
    EXPECT_EQ(c.read(f, &bytes, &chars), nullptr);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(chars, 0);
    fclose(f);
  }
}

TEST(TextFiles, LongTextsGrowTheBuffer) {
  Bytes latin(1000);
  // Every byte is 0x80 to 0xFF, each becoming two UTF-8 bytes: 1000 bytes read give 2000 bytes and
  // 1000 characters.
  for (size_t i = 0; i < latin.size(); i++) latin[i] = static_cast<unsigned char>(0x80 + i % 128);
  FILE *f = file_with(latin);
  int bytes, chars;
  char *s = latin1_read_all(f, &bytes, &chars);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(bytes, 2000);
  EXPECT_EQ(chars, 1000);
  // Back to Latin-1 gives the file's bytes.
  int n = bytes;
  // n carries the UTF-8 byte count in and the Latin-1 byte count out.
  char *back = utf8_to_latin1(s, &n);
  EXPECT_EQ(bytes_of(back, n), latin);
  string_free(back);
  fclose(f);

  // Writing the UTF-8 text back to a file checks that utf8_read_all returns it byte for byte.
  f = file_with(Bytes(s, s + bytes));
  char *same = utf8_read_all(f, &bytes, &chars);
  EXPECT_EQ(bytes, 2000);
  EXPECT_EQ(chars, 1000);
  EXPECT_EQ(memcmp(same, s, 2000), 0);
  string_free(same);
  string_free(s);
  fclose(f);
}

TEST(TextFiles, Writers) {
  FILE *f = tmpfile();
  std::vector<char> text = exact({'a', 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xE9});
  // Four characters are written. 'a' and é map directly, the lone E9 is kept, and € becomes 0xAC,
  // the low eight bits of 0x20AC.
  EXPECT_EQ(latin1_write(f, text.data(), static_cast<int>(text.size())), 4);
  std::string big(700, 'q');
  EXPECT_EQ(utf8_write(f, big.data(), 700), 700);
  rewind(f);
  Bytes got(800);
  // Asking for more than was written and shrinking to what fread returned makes any extra byte
  // show as a mismatch.
  got.resize(fread(got.data(), 1, got.size(), f));
  Bytes want = {'a', 0xE9, 0xAC, 0xE9};
  want.insert(want.end(), 700, 'q');
  EXPECT_EQ(got, want);
  fclose(f);
}

TEST(Latin1, ToUtf8ReturnsTheTextWhenAlreadyUtf8) {
  struct Case {
    const char *what;
    Bytes in;
    bool same;
    Bytes out;
  } cases[] = {
      {"ascii", {'a', 'b', 'c'}, true, {'a', 'b', 'c'}},
      {"well-formed", {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, true, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}},
      {"latin1 byte", {'a', 0xE9, 'b'}, false, {'a', 0xC3, 0xA9, 'b'}},
      {"stray continuation", {0x80}, false, {0xC2, 0x80}},
      {"overlong", {0xC1, 0x81}, false, {0x41}},
      {"broken sequence", {0xE4, 0xB8, 0x41}, false, {0xC4, 0xB8, 0x41}},
      // The lone lead byte at the end becomes two bytes. The byte that
      // follows it in memory (0x83 below) is not part of the text and must
      // not decide that the text is unchanged.
      {"lead byte at the end", {'a', 0xC3}, false, {'a', 0xC3, 0x83}},
      {"empty", {}, true, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<char> in = exact(c.in);
    // Placed after the counted text, 0x83 would turn a final C3 into the well-formed pair C3 83 if
    // it were read.
    in.push_back(static_cast<char>(0x83));
    int count = static_cast<int>(c.in.size());
    // An input that is already UTF-8 comes back as the same pointer, otherwise as a new string.
    // For E4 B8 41, the broken sequence decodes to 0x138, which re-encodes as C4 B8.
    char *out = latin1_to_utf8(in.data(), &count);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out == in.data(), c.same);
    EXPECT_EQ(bytes_of(out, count), c.out);
    // Only a new string is checked for its NUL and freed; the input belongs to the vector.
    if (out != in.data()) {
      EXPECT_EQ(out[count], 0);
      string_free(out);
    }

    // The same text in a buffer of exactly its length: nothing past it is read.
    std::vector<char> tight = exact(c.in);
    count = static_cast<int>(c.in.size());
    out = latin1_to_utf8(tight.data(), &count);
    EXPECT_EQ(bytes_of(out, count), c.out);
    if (out != tight.data()) string_free(out);
  }
}

// A code point above 0xFF makes utf8_is_latin1 return 0. utf8_to_latin1 keeps its low byte: 0x100
// (C4 80) becomes 0x00, and a lone lead byte stays as it is.
TEST(Latin1, Utf8ToLatin1AndTests) {
  struct Case {
    Bytes in;
    Bytes latin1;
    int ascii, is_latin1;
  } cases[] = {
      {{}, {}, 1, 1},
      {{'a', 'b'}, {'a', 'b'}, 1, 1},
      {{'a', 0xC3, 0xA9}, {'a', 0xE9}, 0, 1},
      {{0xE2, 0x82, 0xAC}, {0xAC}, 0, 0},
      {{0xE9, 0x41}, {0xE9, 0x41}, 0, 0},
      {{0xC3}, {0xC3}, 0, 0},
      {{0xC3, 0x41}, {0xC3, 0x41}, 0, 0},
      {{0xC4, 0x80}, {0x00}, 0, 0},
      {{0xC2, 0x80, 0xC3, 0xBF}, {0x80, 0xFF}, 0, 1},
  };
  for (const Case &c : cases) {
    std::vector<char> in = exact(c.in);
    int n = static_cast<int>(in.size());
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(text_is_ascii(in.data(), n), c.ascii);
    EXPECT_EQ(utf8_is_latin1(in.data(), n), c.is_latin1);
    char *out = utf8_to_latin1(in.data(), &n);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(bytes_of(out, n), c.latin1);
    EXPECT_EQ(out[n], 0);
    string_free(out);
  }
}

TEST(String, CopyAndFree) {
  // string_copy maps nullptr to nullptr, and string_free is given nullptr here.
  EXPECT_EQ(string_copy(nullptr), nullptr);
  string_free(nullptr);
  const char *text = "caf\xC3\xA9";
  char *copy = string_copy(text);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, text);
  EXPECT_STREQ(copy, text);
  string_free(copy);
  char *empty = string_copy("");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty[0], 0);
  string_free(empty);
}
