// Check-box glyphs: Unicode box characters, and symbol-font characters whose glyph is a box.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fieldscout::formfinder {

// Per font: whether its table applies and which of its codes 0..255 are boxes.
class GlyphSample {
 public:
  enum class Variant { kPlain, kSymbolicPlain, kWingdings, kWebdings, kSymbol, kWingdings2 };

  static GlyphSample Make(Variant variant, int32_t fontId);

  // False for an index above 255.
  bool Lookup(uint32_t index, int32_t* value) const;
  bool symbolic() const { return symbolic_; }
  int32_t fontId() const { return fontId_; }

 private:
  int32_t fontId_ = 0;
  bool symbolic_ = false;
  std::array<int32_t, 256> table_{};
};

// What the glyph test needs to know of a font.
struct FontFacts {
  std::u16string name;      // as the font names itself (may carry a subset tag "ABCDEF+")
  std::u16string baseName;  // the font's base font name
  std::optional<int64_t> descriptorFlags;  // /Flags of its descriptor, when it has one
};

// Sample of a font: named fonts of the table first, then the symbolic test.
GlyphSample BuildGlyphSample(const FontFacts& font, int32_t fontId);
bool IsSymbolOrDingbatsFont(const FontFacts& font);

// The run's check-box code set and the samples of the fonts met so far.
class CheckBoxGlyphs {
 public:
  // font id → facts, or nothing when the document does not know the id.
  using FontLookup = std::function<std::optional<FontFacts>(int32_t fontId)>;

  explicit CheckBoxGlyphs(FontLookup lookup) : lookup_(std::move(lookup)) { ResetCheckBoxCodes(); }

  // Rebuilt at the start of every run; the font samples start again too.
  void ResetCheckBoxCodes();
  // `fontId` of the character (0: none).
  bool IsCheckBoxGlyph(uint32_t code, int32_t fontId);

  static const std::array<uint32_t, 8>& TableCodes();

 private:
  FontLookup lookup_;
  std::vector<bool> codes_;
  std::map<int32_t, GlyphSample> samples_;
};

}  // namespace fieldscout::formfinder
