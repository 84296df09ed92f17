// Numbered-argument patterns of editor texts.
#include "core/text_formatter.h"

#include <gtest/gtest.h>

namespace {

using fieldscout::NumberedTextFormatter;

// A doubled sign becomes a single one only in a pattern that also has a numbered reference: "100%%
// done" stays as it is, while "%1: 100%%" with "Page" gives "Page: 100%". References run from 1 to
// 99, so %100 shows nothing even though an argument 100 was added, and %0 remains plain text.
TEST(NumberedTextFormatter, RendersPatterns) {
  struct Row {
    const char* name;
    std::u16string pattern;
    std::vector<std::pair<int, std::u16string>> arguments;
    std::u16string shown;
  } rows[] = {
      {"reference between texts", u"Cannot load %1 now.", {{1, u"PixelSift.dll"}}, u"Cannot load PixelSift.dll now."},
      {"reference never given", u"Cannot load %1 now.", {}, u"Cannot load  now."},
      {"doubled sign without reference stays", u"100%% done", {{1, u"x"}}, u"100%% done"},
      {"doubled sign beside a reference", u"%1: 100%%", {{1, u"Page"}}, u"Page: 100%"},
      {"sign then reference", u"%%%1", {{1, u"A"}}, u"%A"},
      {"only %0 and a lone sign", u"%0 and %", {{1, u"x"}}, u"%0 and %"},
      {"two-digit reference", u"<%12>", {{12, u"twelve"}, {1, u"one"}}, u"<twelve>"},
      {"arguments in any order", u"%2-%1", {{1, u"a"}, {2, u"b"}}, u"b-a"},
      {"number 0 and negatives are ignored", u"[%1]", {{0, u"zero"}, {-3, u"neg"}}, u"[]"},
      {"huge reference refers to nothing", u"x%99999999999999999999y", {{1, u"a"}}, u"xy"},
      {"reference above the limit", u"%100|%99", {{100, u"hundred"}, {99, u"ninety-nine"}}, u"|ninety-nine"},
      {"digits after 31 are text", u"%" + std::u16string(31, u'0') + u"1", {{1, u"a"}}, u"%" + std::u16string(31, u'0') + u"1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto f = NumberedTextFormatter::create(row.pattern);
    for (const auto& [number, text] : row.arguments) f.AddArgument(number, text);
    // Rendering is done only when due, so text() must also be right for a pattern that had nothing
    // to render.
    if (f.stale()) f.Render();
    EXPECT_EQ(f.text(), row.shown);
  }
}

TEST(NumberedTextFormatter, AddingAnArgumentMakesItStale) {
  auto f = NumberedTextFormatter::create(u"%1");
  EXPECT_TRUE(f.stale());
  // Rendering without arguments still clears the stale state. The argument added next sets it
  // again, and result() holds "a" only after the second Render.
  f.Render();
  EXPECT_FALSE(f.stale());
  f.AddArgument(1, u"a");
  EXPECT_TRUE(f.stale());
  f.Render();
  EXPECT_EQ(f.result(), u"a");
}

}  // namespace
