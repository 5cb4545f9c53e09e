// Native fonts through fontconfig and FreeType. A font's cell height is
// exactly the pixel height asked for (positive heights) or its character
// height is (negative heights); glyphs are rendered monochrome, so text
// drawn with XOR or through masks stays exact; every glyph advances by a
// whole number of pixels and there is no kerning, so widths add up.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_SYNTHESIS_H
#include FT_OUTLINE_H
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/gdi_internal.h"

namespace {

// Largest cell height the layer renders; bigger requests are cut to it.
constexpr int FONT_MAX_HEIGHT = 1024;
// Cell height of a font asked for with height 0.
constexpr int FONT_DEFAULT_HEIGHT = 16;

struct Glyph {
  int advance = 0;
  int left = 0;  // ink offset from the pen position
  int top = 0;   // ink rows above the baseline
  int width = 0, height = 0;
  std::vector<uint8_t> ink;  // width x height, 1 = glyph pixel
};

FT_Library library() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

bool fontconfig_ready() {
  static bool ready = FcInit() == FcTrue;
  return ready;
}

// One decoded character of UTF-8 text; a byte that does not start a
// well-formed sequence stands for its Latin-1 character.
uint32_t utf8_next(const unsigned char *s, int n, int *used) {
  unsigned c = s[0];
  *used = 1;
  if (c < 0x80) return c;
  int len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (len == 0 || len > n) return c;
  uint32_t cp = c & (0x7F >> len);
  for (int i = 1; i < len; i++) {
    if ((s[i] & 0xC0) != 0x80) return c;
    cp = cp << 6 | (s[i] & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return c;
  *used = len;
  return cp;
}

}  // namespace

struct GdiFontFace {
  FT_Face face = nullptr;
  GdiFontMetrics metrics{};
  bool synth_bold = false;
  bool synth_italic = false;
  std::unordered_map<uint32_t, Glyph> glyphs;
};

// ---------------------------------------------------------------------------
// Matching and sizing
// ---------------------------------------------------------------------------

namespace {

// A face name that asks for the serif family by its generic or its Windows
// name.
bool text_names_serif(const char *name) {
  for (const char *serif : {"serif", "Times New Roman", "Times", "MS Serif"})
    if (strcasecmp(name, serif) == 0) return true;
  return false;
}

}  // namespace

// Rows of ink above and below the baseline over the Latin-1 characters at a
// nominal size of em64 (26.6 pixels), hinted and styled as drawn. The
// outline's box rounded outward holds every pixel the renderer sets.
struct InkRows {
  int64_t above = 0, below = 0;
};

static InkRows ink_rows(GdiFontFace *f, int64_t em64) {
  FT_Face face = f->face;
  FT_Size_RequestRec req{FT_SIZE_REQUEST_TYPE_NOMINAL, 0, FT_Long(em64), 0, 0};
  FT_Request_Size(face, &req);
  InkRows out;
  for (uint32_t cp = 0x21; cp <= 0xFF; cp++) {
    if (cp >= 0x7F && cp <= 0xA0) continue;
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (index == 0 || FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0)
      continue;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE) continue;
    if (f->synth_italic) FT_GlyphSlot_Oblique(slot);
    if (f->synth_bold) FT_GlyphSlot_Embolden(slot);
    FT_BBox box;
    FT_Outline_Get_CBox(&slot->outline, &box);
    if (box.yMax <= box.yMin) continue;
    out.above = std::max<int64_t>(out.above, (int64_t(box.yMax) + 63) >> 6);
    out.below = std::max<int64_t>(out.below, -(int64_t(box.yMin) >> 6));
  }
  return out;
}

// The generic fontconfig family a LOGFONT's pitch and family byte asks for.
static const char *generic_family(BYTE pitch_and_family) {
  int family = pitch_and_family & 0xF0, pitch = pitch_and_family & 3;
  return family == FF_ROMAN ? "serif" : family == FF_MODERN || pitch == FIXED_PITCH ? "monospace" : "sans-serif";
}

// A fontconfig pattern for the face name, its stand-ins and the generic
// family, with defaults substituted; nullptr when memory ran out.
static FcPattern *font_pattern(const char *name, const char *generic, bool bold, bool italic) {
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  if (name[0]) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(name));
  // The program's windows were laid out for the Windows serif and sans
  // faces: their metric-compatible Liberation stand-ins come first, then
  // DejaVu, which is always there, then whatever the generic name gives.
  static const char *const serif_faces[] = {"Liberation Serif", "DejaVu Serif"};
  static const char *const sans_faces[] = {"Liberation Sans", "DejaVu Sans"};
  if (std::strcmp(generic, "monospace") != 0)
    for (const char *face : std::strcmp(generic, "serif") == 0 || text_names_serif(name) ? serif_faces : sans_faces)
      FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face));
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(generic));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  return pattern;
}

// Opens the scalable face fontconfig matches to the pattern, which it
// destroys, and gives the weight and slant the face really has; nullptr when
// nothing matches or the match does not open as a scalable face.
static FT_Face open_match(FcPattern *pattern, int *weight, int *slant) {
  FcResult result;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return nullptr;
  FcChar8 *file = nullptr;
  int index = 0;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_WEIGHT, 0, weight);
  FcPatternGetInteger(match, FC_SLANT, 0, slant);
  FT_Face face = nullptr;
  bool opened = file && FT_New_Face(library(), reinterpret_cast<const char *>(file), index, &face) == 0;
  FcPatternDestroy(match);
  if (!opened) return nullptr;
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    return nullptr;
  }
  return face;
}

// Ascent, descent and em size in font units.
struct DesignMetrics {
  int64_t asc = 0, desc = 0, upem = 0;
};

// The Windows metrics of the OS/2 table when the font has them, else the
// horizontal header's.
static DesignMetrics design_metrics(FT_Face face, const TT_OS2 *os2) {
  DesignMetrics d;
  d.asc = os2 && os2->usWinAscent ? os2->usWinAscent : face->ascender;
  d.desc = os2 && os2->usWinAscent ? os2->usWinDescent : -face->descender;
  d.upem = face->units_per_EM ? face->units_per_EM : 2048;
  if (d.asc <= 0) d.asc = d.upem * 4 / 5;
  if (d.desc < 0) d.desc = 0;
  return d;
}

// A font's cell height and ascent in pixels and its nominal size in 26.6
// pixels.
struct CellSize {
  int64_t cell = 0, ascent = 0, em64 = 0;
};

// The character height is fixed: the cell grows to hold the ink.
static CellSize size_for_char_height(GdiFontFace *f, const DesignMetrics &d, int64_t em) {
  CellSize s;
  s.ascent = (em * d.asc * 2 + d.upem) / (2 * d.upem);
  int64_t descent = (em * d.desc * 2 + d.upem) / (2 * d.upem);
  s.em64 = em * 64;
  InkRows ink = ink_rows(f, s.em64);
  s.ascent = std::max(s.ascent, ink.above);
  descent = std::max(descent, ink.below);
  s.cell = s.ascent + descent;
  return s;
}

// The cell height is fixed: hinting at small sizes lifts accents and lowers
// descenders past the font's nominal metrics, so the size comes down until
// the ink of every Latin-1 character fits.
static CellSize size_for_cell_height(GdiFontFace *f, const DesignMetrics &d, int64_t cell) {
  CellSize s;
  s.cell = cell;
  s.ascent = (cell * d.asc * 2 + d.asc + d.desc) / (2 * (d.asc + d.desc));
  s.em64 = std::max<int64_t>(64, (cell * 64 * d.upem * 2 + d.asc + d.desc) / (2 * (d.asc + d.desc)));
  InkRows ink = ink_rows(f, s.em64);
  while (ink.above + ink.below > cell && s.em64 > 64) {
    s.em64 = std::max<int64_t>(64, s.em64 - std::max<int64_t>(16, s.em64 / 32));
    ink = ink_rows(f, s.em64);
  }
  // The baseline moves only as far as the ink needs.
  if (s.ascent < ink.above) s.ascent = std::min(ink.above, cell);
  if (cell - s.ascent < ink.below) s.ascent = std::max<int64_t>(0, cell - ink.below);
  return s;
}

// The text metrics a caller reads back for the font at the chosen size.
static void fill_metrics(GdiFontFace *f, const LOGFONTA &lf, const CellSize &s, const TT_OS2 *os2, int64_t upem) {
  FT_Face face = f->face;
  GdiFontMetrics &m = f->metrics;
  m.height = int(s.cell);
  m.ascent = int(s.ascent);
  m.descent = int(s.cell - s.ascent);
  m.internal_leading = int(std::max<int64_t>(0, s.cell - (s.em64 + 32) / 64));
  double px_per_unit = double(s.em64) / 64.0 / double(upem);
  int bold_extra = f->synth_bold ? int(std::max<int64_t>(1, s.em64 / 64 / 24)) : 0;
  m.max_width = int(std::ceil(face->max_advance_width * px_per_unit)) + bold_extra;
  m.ave_width = os2 && os2->xAvgCharWidth ? int(std::lround(os2->xAvgCharWidth * px_per_unit)) : m.max_width / 2;
  m.weight = lf.lfWeight ? int(lf.lfWeight) : FW_NORMAL;
  m.italic = lf.lfItalic != 0;
  bool fixed = FT_IS_FIXED_WIDTH(face);
  int family = lf.lfPitchAndFamily & 0xF0;
  int ff = family ? family : fixed ? FF_MODERN : FF_SWISS;
  // As in Win32, the low bit set means a variable pitch; 6 marks an outline
  // (TrueType) font.
  m.pitch_and_family = BYTE((fixed ? 0 : 1) | 6 | ff);
}

GdiFontFace *text_font_open(const LOGFONTA &lf) {
  if (!library() || !fontconfig_ready()) return nullptr;
  char name[LF_FACESIZE + 1];
  std::memcpy(name, lf.lfFaceName, LF_FACESIZE);
  name[LF_FACESIZE] = 0;
  bool bold = lf.lfWeight >= 600, italic = lf.lfItalic != 0;
  FcPattern *pattern = font_pattern(name, generic_family(lf.lfPitchAndFamily), bold, italic);
  if (!pattern) return nullptr;
  int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
  FT_Face face = open_match(pattern, &weight, &slant);
  if (!face) return nullptr;

  auto *f = new GdiFontFace;
  f->face = face;
  f->synth_bold = bold && weight < FC_WEIGHT_DEMIBOLD;
  f->synth_italic = italic && slant == FC_SLANT_ROMAN;
  const TT_OS2 *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  DesignMetrics d = design_metrics(face, os2);
  int64_t h = lf.lfHeight;
  CellSize s = h < 0 ? size_for_char_height(f, d, std::min<int64_t>(-h, FONT_MAX_HEIGHT))
                     : size_for_cell_height(f, d, h == 0 ? FONT_DEFAULT_HEIGHT : std::min<int64_t>(h, FONT_MAX_HEIGHT));
  fill_metrics(f, lf, s, os2, d.upem);
  return f;
}

void text_font_close(GdiFontFace *face) {
  if (!face) return;
  if (face->face) FT_Done_Face(face->face);
  delete face;
}

// ---------------------------------------------------------------------------
// Glyphs
// ---------------------------------------------------------------------------

static const Glyph &glyph_get(GdiFontFace *f, uint32_t cp) {
  auto it = f->glyphs.find(cp);
  if (it != f->glyphs.end()) return it->second;
  Glyph g;
  FT_Face face = f->face;
  FT_UInt index = FT_Get_Char_Index(face, cp);
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) == 0) {
    FT_GlyphSlot slot = face->glyph;
    if (f->synth_italic) FT_GlyphSlot_Oblique(slot);
    if (f->synth_bold) FT_GlyphSlot_Embolden(slot);
    g.advance = int((slot->advance.x + 32) >> 6);
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) == 0 && slot->bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
      const FT_Bitmap &bm = slot->bitmap;
      g.left = slot->bitmap_left;
      g.top = slot->bitmap_top;
      g.width = int(bm.width);
      g.height = int(bm.rows);
      g.ink.assign(size_t(g.width) * size_t(g.height), 0);
      for (int y = 0; y < g.height; y++) {
        const unsigned char *row = bm.buffer + int64_t(y) * bm.pitch;
        for (int x = 0; x < g.width; x++) g.ink[size_t(y) * g.width + x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
      }
    }
  }
  return f->glyphs.emplace(cp, std::move(g)).first->second;
}

int64_t text_width(GdiFontFace *face, const char *text, int bytes) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  int64_t width = 0;
  for (int i = 0; i < bytes;) {
    int used;
    uint32_t cp = utf8_next(s + i, bytes - i, &used);
    width += glyph_get(face, cp).advance;
    i += used;
  }
  return width;
}

RECT text_draw(GdiFontFace *face, GdiSurface &dst, const GdiRegionData &clip, int64_t x, int64_t y, const char *text,
               int bytes, uint32_t pixel) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  const GdiFontMetrics &m = face->metrics;
  int64_t baseline = y + m.ascent;
  // Ink stays inside the cell's rows, so text never reaches beyond the
  // height the font promises.
  RECT cell_rows = rect_from_size(INT32_MIN, y, int64_t(INT32_MAX) - INT32_MIN, m.height);
  RECT bounds = rect_intersect(cell_rows, RECT{0, 0, dst.width, dst.height});
  RECT clip_box = rect_intersect(region_box(clip), bounds);
  RECT inked{0, 0, 0, 0};
  if (rect_empty(clip_box)) return inked;
  int64_t pen = x;
  for (int i = 0; i < bytes && pen < clip_box.right;) {
    int used;
    uint32_t cp = utf8_next(s + i, bytes - i, &used);
    i += used;
    const Glyph &g = glyph_get(face, cp);
    int64_t gx = pen + g.left, gy = baseline - g.top;
    pen += g.advance;
    if (g.ink.empty()) continue;
    RECT ink = rect_intersect(rect_from_size(gx, gy, g.width, g.height), clip_box);
    if (rect_empty(ink)) continue;
    inked = rect_union(inked, ink);
    for (const RECT &c : clip.rects) {
      RECT r = rect_intersect(rect_intersect(c, bounds), ink);
      if (rect_empty(r)) continue;
      for (LONG py = r.top; py < r.bottom; py++) {
        const uint8_t *src = &g.ink[size_t(py - gy) * g.width];
        uint32_t *row = &dst.pixels[size_t(py) * dst.width];
        for (LONG px = r.left; px < r.right; px++)
          if (src[px - gx]) row[px] = pixel;
      }
    }
  }
  return inked;
}

// ---------------------------------------------------------------------------
// Win32 font and text functions
// ---------------------------------------------------------------------------

HFONT CreateFontIndirectA(const LOGFONTA *logfont) {
  if (!logfont) return nullptr;
  auto *f = new GdiFont;
  f->logfont = *logfont;
  f->logfont.lfFaceName[LF_FACESIZE - 1] = 0;
  f->face = text_font_open(f->logfont);
  if (!f->face) {
    delete f;
    return nullptr;
  }
  return gdi_add(f);
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic != 0);
  lf.lfUnderline = BYTE(underline != 0);
  lf.lfStrikeOut = BYTE(strike_out != 0);
  lf.lfCharSet = BYTE(charset);
  lf.lfOutPrecision = BYTE(out_precision);
  lf.lfClipPrecision = BYTE(clip_precision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitch_and_family);
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

// The face of the DC's font (it may have been deleted while selected).
static GdiFontFace *dc_face(GdiDc *dc) {
  GdiObject *o = gdi_get_any(dc->font);
  if (o && o->kind == GdiKind::font) return static_cast<GdiFont *>(o)->face;
  return nullptr;
}

BOOL GetTextMetricsA(HDC hdc, TEXTMETRICA *tm) {
  GdiDc *dc = gdi_dc(hdc);
  GdiFontFace *face = dc ? dc_face(dc) : nullptr;
  if (!face || !tm) return FALSE;
  const GdiFontMetrics &m = face->metrics;
  *tm = TEXTMETRICA{};
  tm->tmHeight = m.height;
  tm->tmAscent = m.ascent;
  tm->tmDescent = m.descent;
  tm->tmInternalLeading = m.internal_leading;
  tm->tmAveCharWidth = m.ave_width;
  tm->tmMaxCharWidth = m.max_width;
  tm->tmWeight = m.weight;
  tm->tmDigitizedAspectX = 96;
  tm->tmDigitizedAspectY = 96;
  tm->tmFirstChar = 32;
  tm->tmLastChar = 255;
  tm->tmDefaultChar = '?';
  tm->tmBreakChar = ' ';
  tm->tmItalic = m.italic ? 255 : 0;
  tm->tmPitchAndFamily = m.pitch_and_family;
  tm->tmCharSet = ANSI_CHARSET;
  return TRUE;
}

BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, SIZE *size) {
  GdiDc *dc = gdi_dc(hdc);
  GdiFontFace *face = dc ? dc_face(dc) : nullptr;
  if (!face || !size || count < 0 || (count > 0 && !text)) return FALSE;
  int64_t w = text_width(face, text, count);
  size->cx = LONG(std::min<int64_t>(w, INT32_MAX));
  size->cy = face->metrics.height;
  return TRUE;
}

BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count) {
  GdiDc *dc = gdi_dc(hdc);
  GdiFontFace *face = dc ? dc_face(dc) : nullptr;
  if (!face || count < 0 || (count > 0 && !text)) return FALSE;
  const GdiFontMetrics &m = face->metrics;
  int64_t width = text_width(face, text, count);
  int64_t left = x, top = y;
  if (dc->text_align & TA_UPDATECP) {
    left = dc->position.x;
    top = dc->position.y;
  }
  UINT halign = dc->text_align & 6, valign = dc->text_align & 24;
  if (halign == TA_CENTER)
    left -= width / 2;
  else if (halign == TA_RIGHT)
    left -= width;
  if (valign == TA_BASELINE)
    top -= m.ascent;
  else if (valign == TA_BOTTOM)
    top -= m.height;
  if (dc->text_align & TA_UPDATECP)
    dc->position.x = LONG(std::clamp<int64_t>(halign == TA_RIGHT ? left : left + width, INT32_MIN, INT32_MAX));

  GdiSurface *s = dc_surface(dc);
  if (!s) return TRUE;
  const GdiRegionData &clip = dc_clip(dc);
  RECT cell = rect_from_size(left, top, width, m.height);
  if (dc->bk_mode == OPAQUE) {
    uint32_t bk = dc_pixel(dc, dc->bk_colour);
    for (const RECT &c : clip.rects) raster_apply(*s, rect_intersect(c, cell), nullptr, 0, bk, 0xF0);
  }
  RECT inked = text_draw(face, *s, clip, left, top, text, count, dc_pixel(dc, dc->text_colour));
  // The glyphs' ink may reach left of the pen or past the advance (italics,
  // overhanging letters): the whole ink box is marked as changed with the
  // cell.
  RECT changed = rect_union(cell, inked);
  for (const RECT &c : clip.rects) dc_touch(dc, rect_intersect(c, changed));
  return TRUE;
}
