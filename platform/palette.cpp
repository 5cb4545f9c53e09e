// Logical palettes on a true-colour display: a palette is a colour table
// that PALETTEINDEX colours resolve through; realising it maps nothing,
// because every colour is shown exactly anyway.
#include "platform/gdi_internal.h"

// Returns a static table that lives for the whole program and reports its length through count.
// dib_palette_table falls back to it when the DC holds no palette or one with no entries.
const PALETTEENTRY *palette_default_entries(int *count) {
  // The 20 reserved colours of the default palette.
  static const PALETTEENTRY entries[] = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
      {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
      {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
      {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};
  *count = int(sizeof entries / sizeof entries[0]);
  return entries;
}

// Rejects a null header, a version other than 0x300 and an empty table. The entries are copied
// into the new object, so the caller's LOGPALETTE may be freed once this returns.
HPALETTE CreatePalette(const LOGPALETTE *palette) {
  if (!palette || palette->palVersion != 0x300 || palette->palNumEntries == 0) return nullptr;
  auto *p = new GdiPalette;
  p->entries.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
  return gdi_add(p);
}

HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  GdiDc *dc = gdi_dc(hdc);
  GdiPalette *p = gdi_palette(palette);
  if (!dc || !p) return nullptr;
  HPALETTE old = dc->palette;
  // Reselecting the palette already held returns at once, so its selected count is not raised a
  // second time.
  if (old == palette) return old;
  // The new palette's count goes up before the old one is released.
  p->selected++;
  dc->palette = palette;
  if (old) gdi_release_selected(old);
  return old;
}

// A valid DC reports zero entries mapped.
UINT RealizePalette(HDC hdc) { return gdi_dc(hdc) ? 0 : GDI_ERROR; }

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF colour) {
  GdiPalette *p = gdi_palette(palette);
  if (!p) return CLR_INVALID;
  uint32_t rgb = dc_rgb(nullptr, colour & 0x00FFFFFF);
  int r = int(rgb >> 16), g = int((rgb >> 8) & 255), b = int(rgb & 255);
  // An empty entry list leaves best at 0. A tie keeps the earlier entry.
  UINT best = 0;
  int64_t best_distance = INT64_MAX;
  for (size_t i = 0; i < p->entries.size(); i++) {
    const PALETTEENTRY &e = p->entries[i];
    int64_t dr = r - e.peRed, dg = g - e.peGreen, db = b - e.peBlue;
    int64_t d = dr * dr + dg * dg + db * db;
    if (d < best_distance) {  // ties keep the lower index
      best_distance = d;
      best = UINT(i);
    }
  }
  return best;
}

// With a null buffer, returns the total entry count. Otherwise copies at most what lies past
// start. For example, 20 entries with start 15 and count 10 copies entries 15 to 19 and returns 5,
// while start 20 returns 0.
UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY *entries) {
  GdiPalette *p = gdi_palette(palette);
  if (!p) return 0;
  UINT n = UINT(p->entries.size());
  if (!entries) return n;
  if (start >= n) return 0;
  if (count > n - start) count = n - start;
  for (UINT i = 0; i < count; i++) entries[i] = p->entries[start + i];
  return count;
}
