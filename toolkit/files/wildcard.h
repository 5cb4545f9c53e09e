// Name patterns with '*' (any bytes, also none) and '?' (one character,
// a whole UTF-8 sequence); every other byte matches itself, case-sensitive.
#pragma once

// 1 when name matches pattern.
int wildcard_match(const char *pattern, const char *name);
// Tries the pattern after a '*' against name from every byte on, to the end.
int wildcard_match_star(const char *pattern, const char *name);
