// Name patterns with '*' and '?' (see wildcard.h).
#include "toolkit/files/wildcard.h"

#include "toolkit/text/utf8.h"

namespace {

// Matches name against pattern, as if a '*' came first when star is set.
// Only the latest '*' is ever retried: whatever an earlier one matched, the
// text between two stars can be found at its first place as well as at any
// later one, so the work stays at most name length times pattern length,
// however many stars the pattern has.
int match(const char *pattern, const char *name, bool star) {
  const char *retry_pattern = star ? pattern : nullptr;  // just after the latest '*'
  const char *retry_name = name;                         // where that star's match ends now
  for (;;) {
    if (*pattern == '*') {
      while (*pattern == '*') pattern++;
      // A star at the end matches whatever is left.
      if (!*pattern) return 1;
      retry_pattern = pattern;
      retry_name = name;
      continue;
    }
    if (!*pattern && !*name) return 1;
    if (*pattern && *name) {
      if (*pattern == '?') {
        unsigned char lead = static_cast<unsigned char>(*name++);
        if (utf8_continuation_count(lead) > 0)
          while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80) name++;
        pattern++;
        continue;
      }
      if (*pattern == *name) {
        pattern++;
        name++;
        continue;
      }
    }
    // No match here: the latest star takes one more byte, or nothing can.
    if (!retry_pattern || !*retry_name) return 0;
    name = ++retry_name;
    pattern = retry_pattern;
  }
}

}  // namespace

int wildcard_match_star(const char *pattern, const char *name) {
  while (*pattern == '*') pattern++;
  if (!*pattern) return 1;
  return match(pattern, name, true);
}

int wildcard_match(const char *pattern, const char *name) { return match(pattern, name, false); }
