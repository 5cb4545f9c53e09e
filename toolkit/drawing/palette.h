// A counted table of Colour words with the toolkit's nearest-colour search.
#pragma once

#include <cstdint>

#include "toolkit/core/types.h"

struct Palette {
  int count;
  Colour *colours;  // owned
};

// Zero-filled record and count entries; the given colours (or NULL) copied in.
Palette *palette_new(int count, const Colour *colours);
void palette_free(Palette *palette);
// For each of count colours, the index of the nearest entry (255 for an
// empty palette). Returns out.
uint8_t *palette_map(Palette *palette, uint8_t *out, int count, const Colour *colours);
