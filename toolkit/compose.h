// Two-key composition: Alt with a first key (an accent, a stroke, an
// alphabet mark) and then a base key give one character from a built-in
// table of 514 pairs: accented Latin letters, Greek and Cyrillic letters,
// fractions and symbols. The pending first key belongs to the App, so a
// composition may begin in one window and end in another.
#pragma once

struct Window;

// The code point of the first table row for (first, second), -1 for none.
int compose_lookup(int first, int second);
// Offers a typed key to the composition; starts is 1 for Alt+key. 1 when
// the key was taken (it became the pending key, or completed a pair whose
// character was delivered), 0 when it is to be delivered as itself.
int window_compose(Window *window, int key, int starts);
// Rows in the table.
int compose_table_size();
