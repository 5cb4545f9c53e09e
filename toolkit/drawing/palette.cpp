// Palettes and the nearest-colour search.
#include "toolkit/drawing/palette.h"

#include <cstring>

#include "toolkit/core/memory.h"

Palette *palette_new(int count, const Colour *colours) {
  // A negative count gives an empty palette whose colours pointer stays NULL.
  if (count < 0) count = 0;
  Palette *p = static_cast<Palette *>(app_calloc(int(sizeof(Palette))));
  if (!p) return nullptr;
  p->count = count;
  if (count > 0) {
    // Four bytes per entry, left zero-filled when no colours are given.
    p->colours = static_cast<Colour *>(app_calloc(count * 4));
    if (!p->colours) {
      app_free(p);
      return nullptr;
    }
    if (colours) std::memcpy(p->colours, colours, size_t(count) * 4);
  }
  return p;
}

void palette_free(Palette *palette) {
  if (!palette) return;
  app_free(palette->colours);
  app_free(palette);
}

uint8_t *palette_map(Palette *palette, uint8_t *out, int count, const Colour *colours) {
  for (int k = 0; k < count; k++) {
    Colour c = colours[k];
    // Red, green and blue come from bits 8, 16 and 24 of the Colour word, for the input and for
    // each entry alike.
    int cr = (c >> 8) & 255, cg = (c >> 16) & 255, cb = (c >> 24) & 255;
    int best = -1;
    uint32_t best_distance = 0xFFFFFFFFu;
    for (int i = 0; i < palette->count; i++) {
      Colour p = palette->colours[i];
      // Weighted differences, shifted arithmetically so that negative
      // quotients round down.
      int dr = (77 * (cr - int((p >> 8) & 255))) >> 8;
      int dg = (151 * (cg - int((p >> 16) & 255))) >> 8;
      int db = (7 * (cb - int((p >> 24) & 255))) >> 6;
      // A red difference of -10 gives (77 * -10) >> 8 = -770 >> 8 = -4, which squares to 16.
      uint32_t distance = uint32_t(dr * dr + dg * dg + db * db);
      if (distance == 0) {
        best = i;
        break;
      }
      // Strict less-than keeps the lowest index among equal distances, and an exact match ends the
      // search at once.
      if (best < 0 || distance < best_distance) {
        best = i;
        best_distance = distance;
      }
    }
    out[k] = uint8_t(best);
  }
  return out;
}
