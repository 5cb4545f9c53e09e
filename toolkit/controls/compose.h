// Two-key composition: Alt with a first key (an accent, a stroke, an
// alphabet mark) and then a base key give one character from a built-in
// table of 514 pairs: accented Latin letters, Greek and Cyrillic letters,
// fractions and symbols. The pending first key belongs to the App, so a
// composition may begin in one window and end in another. The window's side,
// window_compose, is in event.h with the key delivery it feeds.
#pragma once

// The code point of the first table row for (first, second), -1 for none.
int compose_lookup(int first, int second);
// Rows in the table.
int compose_table_size();
