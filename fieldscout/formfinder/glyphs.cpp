// Check-box glyph decisions and per-font samples.
#include "formfinder/glyphs.h"

namespace fieldscout::formfinder {

namespace {

// Tells whether a character is drawn as a box. A Unicode box character passes by its code alone;
// another code must be in the run's code set and also be marked in the table of its own font. Such
// a table is built from the font's name and flags when its id first comes up and is kept until
// ResetCheckBoxCodes, which therefore has to run before characters of another document are tested.
bool IsUnicodeBox(uint32_t c) {
  return c == 0x25A1 || c == 0x25FB || c == 0x2610 || (c >= 0x2750 && c <= 0x2752);
}

}  // namespace

GlyphSample GlyphSample::Make(Variant variant, int32_t fontId) {
  GlyphSample s;
  s.fontId_ = fontId;
  // kSymbolicPlain counts as symbolic but keeps an all-zero table, so no table code of such a font
  // is a box.
  s.symbolic_ = variant != Variant::kPlain;
  auto mark = [&s](std::initializer_list<int> codes) {
    for (int c : codes) s.table_[c] = 1;
  };
  switch (variant) {
    case Variant::kWingdings: mark({111, 112, 113, 114, 168}); break;
    case Variant::kWebdings: mark({99}); break;
    case Variant::kSymbol: mark({127}); break;
    case Variant::kWingdings2: mark({163}); break;
    case Variant::kPlain:
    case Variant::kSymbolicPlain: break;
  }
  return s;
}

bool GlyphSample::Lookup(uint32_t index, int32_t* value) const {
  if (index > 255) return false;
  *value = table_[index];
  return true;
}

bool IsSymbolOrDingbatsFont(const FontFacts& font) {
  // Nonzero flags decide alone: with 32, even a font named Symbol is not symbolic, as 32 & 4 is 0.
  if (font.descriptorFlags && *font.descriptorFlags != 0) return (*font.descriptorFlags & 0x4) != 0;
  return font.baseName == u"Symbol" || font.baseName == u"ZapfDingbats";
}

GlyphSample BuildGlyphSample(const FontFacts& font, int32_t fontId) {
  std::u16string name = font.name;
  // "ABCDEF+Wingdings" has its plus at index 6; dropping 7 units leaves "Wingdings".
  if (name.size() > 6 && name[6] == u'+') name.erase(0, 7);
  using V = GlyphSample::Variant;
  if (name == u"Wingdings" || name == u"Wingdings-Regular") return GlyphSample::Make(V::kWingdings, fontId);
  if (name == u"Webdings") return GlyphSample::Make(V::kWebdings, fontId);
  if (name == u"Symbol") return GlyphSample::Make(V::kSymbol, fontId);
  if (name == u"Wingdings2") return GlyphSample::Make(V::kWingdings2, fontId);
  return GlyphSample::Make(IsSymbolOrDingbatsFont(font) ? V::kSymbolicPlain : V::kPlain, fontId);
}

const std::array<uint32_t, 8>& CheckBoxGlyphs::TableCodes() {
  static const std::array<uint32_t, 8> codes = {99, 111, 112, 113, 114, 127, 163, 168};
  return codes;
}

void CheckBoxGlyphs::ResetCheckBoxCodes() {
  // Font ids belong to one document: a new run may read another one.
  samples_.clear();
  codes_.assign(65535, false);
  for (uint32_t c : TableCodes()) {
    codes_[c] = true;
    codes_[c + 0xF000] = true;
  }
  for (uint32_t c : {0x25FBu, 0x2610u, 0x2750u, 0x2751u, 0x2752u, 0x25A1u}) codes_[c] = true;
}

bool CheckBoxGlyphs::IsCheckBoxGlyph(uint32_t c, int32_t fontId) {
  // Code 0 stands for any unmapped glyph, so it is no box by itself (every unmapped character
  // would otherwise become a check box).
  if (IsUnicodeBox(c)) return true;
  if (c == 0 || c >= codes_.size() || !codes_[c]) return false;
  if (fontId == 0) return false;
  // Brings a private-use code back into the table's range: 0xF06F becomes 111.
  const uint32_t k = (c >= 0xF000 + 32 && c <= 0xF000 + 255) ? c - 0xF000 : c;
  auto it = samples_.find(fontId);
  if (it == samples_.end()) {
    // An unknown font gets a plain sample, which is stored too, so its id is not looked up again
    // before the next reset.
    std::optional<FontFacts> facts = lookup_ ? lookup_(fontId) : std::nullopt;
    GlyphSample sample = facts ? BuildGlyphSample(*facts, fontId)
                               : GlyphSample::Make(GlyphSample::Variant::kPlain, fontId);
    it = samples_.emplace(fontId, sample).first;
  }
  int32_t value = 0;
  // The code set mixes the boxes of several fonts, so the table has the last word: 111 is a box in
  // Wingdings but not in Webdings.
  return it->second.symbolic() && it->second.Lookup(k, &value) && value == 1;
}

}  // namespace fieldscout::formfinder
