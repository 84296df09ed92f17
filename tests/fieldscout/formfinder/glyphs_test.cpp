// Check-box glyph decisions by code, font name and font flags.
#include "formfinder/glyphs.h"

#include <gtest/gtest.h>

namespace {

using namespace fieldscout::formfinder;

// Every row builds a fresh CheckBoxGlyphs, so no row can profit from a font looked up by an
// earlier one. Codes 111 and 0xF000 + 111 get the same answer in Wingdings, while in Helvetica 111
// stays a plain letter.
TEST(CheckBoxGlyphs, DecidesByCodeAndFont) {
  struct Row {
    const char* name;
    uint32_t code;
    std::u16string font;      // empty: the document does not know the font
    std::optional<int64_t> flags;
    std::u16string baseName;
    bool box;
  } rows[] = {
      {"ballot box in any font", 0x2610, u"Helvetica", 32, u"Helvetica", true},
      {"white square", 0x25A1, u"Helvetica", 32, u"Helvetica", true},
      {"shadowed square", 0x2751, u"Helvetica", 32, u"Helvetica", true},
      {"unmapped glyph is no box", 0, u"Helvetica", 32, u"Helvetica", false},
      {"Wingdings private-use 111", 0xF000 + 111, u"Wingdings", 4, u"Wingdings", true},
      {"Wingdings 111", 111, u"Wingdings", 4, u"Wingdings", true},
      {"Wingdings 168", 168, u"Wingdings-Regular", 4, u"Wingdings", true},
      {"Wingdings 110 is no box", 110, u"Wingdings", 4, u"Wingdings", false},
      {"Wingdings private-use 110", 0xF000 + 110, u"Wingdings", 4, u"Wingdings", false},
      {"subset tag is removed", 163, u"ABCDEF+Wingdings2", 4, u"Wingdings2", true},
      {"names are case-sensitive", 163, u"ABCDEF+wingdings2", 4, u"wingdings2", false},
      {"Webdings 99", 99, u"Webdings", 4, u"Webdings", true},
      {"Symbol 127", 127, u"Symbol", 0, u"Symbol", true},
      {"Symbol has only 127", 99, u"Symbol", 0, u"Symbol", false},
      {"letter o in a text font", 111, u"Helvetica", 32, u"Helvetica", false},
      {"symbolic font outside the table", 111, u"ZapfDingbats", 4, u"ZapfDingbats", false},
      {"font unknown to the document", 111, u"", std::nullopt, u"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The lookup stands in for the document: an empty font name becomes nullopt, the answer for a
    // font the document does not know.
    CheckBoxGlyphs glyphs([&row](int32_t) -> std::optional<FontFacts> {
      if (row.font.empty()) return std::nullopt;
      return FontFacts{row.font, row.baseName, row.flags};
    });
    // The id 7 is arbitrary but must not be 0, because id 0 means that there is no font to ask
    // for.
    EXPECT_EQ(glyphs.IsCheckBoxGlyph(row.code, 7), row.box);
  }
}

// The lookup would answer Wingdings, where 111 is a box, yet id 0 makes the answer false. Code
// 0x2610 needs no font and is still a box.
TEST(CheckBoxGlyphs, WithoutFontIdOnlyUnicodeBoxes) {
  CheckBoxGlyphs glyphs([](int32_t) -> std::optional<FontFacts> {
    return FontFacts{u"Wingdings", u"Wingdings", 4};
  });
  EXPECT_FALSE(glyphs.IsCheckBoxGlyph(111, 0));
  EXPECT_TRUE(glyphs.IsCheckBoxGlyph(0x2610, 0));
}

TEST(CheckBoxGlyphs, LooksEachFontUpOnce) {
  // Counts calls of the lookup, not glyphs: four questions about two fonts must leave it at 2.
  int lookups = 0;
  CheckBoxGlyphs glyphs([&lookups](int32_t id) -> std::optional<FontFacts> {
    ++lookups;
    if (id == 1) return FontFacts{u"Wingdings", u"Wingdings", 4};
    return std::nullopt;
  });
  EXPECT_TRUE(glyphs.IsCheckBoxGlyph(111, 1));
  // Another code of the same font is answered from the sample kept for font 1, without a second
  // lookup.
  EXPECT_TRUE(glyphs.IsCheckBoxGlyph(112, 1));
  EXPECT_FALSE(glyphs.IsCheckBoxGlyph(111, 2));
  EXPECT_FALSE(glyphs.IsCheckBoxGlyph(111, 2));  // an unknown font keeps its empty sample
  EXPECT_EQ(lookups, 2);
  // A new run may be on another document, whose font 1 is another font.
  glyphs.ResetCheckBoxCodes();
  // The reset dropped the sample of font 1, so this question costs the third lookup.
  EXPECT_TRUE(glyphs.IsCheckBoxGlyph(113, 1));
  EXPECT_EQ(lookups, 3);
}

// Flag value 4 gives true and 32 gives false whatever the font is called. The name decides when
// the flags are zero or absent.
TEST(IsSymbolOrDingbatsFont, FlagsBeforeNames) {
  struct Row {
    const char* name;
    FontFacts font;
    bool symbolic;
  } rows[] = {
      {"symbolic flag", {u"X", u"X", 4}, true},
      {"non-symbolic flag wins over the name", {u"Symbol", u"Symbol", 32}, false},
      {"zero flags fall back to the name", {u"Symbol", u"Symbol", 0}, true},
      {"no descriptor, ZapfDingbats", {u"ZapfDingbats", u"ZapfDingbats", std::nullopt}, true},
      {"no descriptor, other name", {u"Courier", u"Courier", std::nullopt}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsSymbolOrDingbatsFont(row.font), row.symbolic);
  }
}

TEST(GlyphSample, LookupStopsAt255) {
  const GlyphSample s = GlyphSample::Make(GlyphSample::Variant::kWingdings, 3);
  // The -1 is a value Lookup does not write here, so it shows whether the output was touched.
  int32_t v = -1;
  // Code 255 is still inside the sample: the call succeeds and writes 0. Code 256 is outside, so
  // the call returns false and leaves the output alone.
  EXPECT_TRUE(s.Lookup(255, &v));
  EXPECT_EQ(v, 0);
  v = -1;
  EXPECT_FALSE(s.Lookup(256, &v));
  EXPECT_EQ(v, -1);
  EXPECT_EQ(s.fontId(), 3);
}

}  // namespace
