// Name patterns with '*' and '?' (see wildcard.h).
#include "toolkit/wildcard.h"

#include "toolkit/utf8.h"

int wildcard_match_star(const char *pattern, const char *name) {
  // Consecutive stars match what one star matches; skipping them keeps
  // patterns such as "**x" from multiplying the work.
  while (*pattern == '*') pattern++;
  for (;;) {
    if (wildcard_match(pattern, name)) return 1;
    if (!*name) return 0;
    name++;
  }
}

int wildcard_match(const char *pattern, const char *name) {
  for (;;) {
    if (!*pattern) return !*name;
    if (*pattern == '*') return wildcard_match_star(pattern + 1, name);
    if (!*name) return 0;
    if (*pattern == '?') {
      unsigned char lead = static_cast<unsigned char>(*name++);
      if (utf8_continuation_count(lead) > 0)
        while ((static_cast<unsigned char>(*name) & 0xC0) == 0x80) name++;
    } else {
      if (*pattern != *name) return 0;
      name++;
    }
    pattern++;
  }
}
