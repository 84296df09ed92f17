// Packing of the FileVersion text into GetVersion's value.
#include "core/version.h"

#include <gtest/gtest.h>

namespace {

// Runs PackFileVersion over a table of texts, expecting major << 16 | minor << 8 | build. Minor
// and build saturate at 255 instead of carrying into the next part, so 1.2.300 gives 0x102FF.
TEST(FieldScoutVersion, PacksTheLeadingDigitsAndDots) {
  struct Row {
    const char* name;
    std::u16string_view text;
    // Major stops at 0x7FFF to keep the signed value positive; major 0 zeroes everything, so 0.9.1
    // gives 0, not 0x901.
    LONG packed;
  } rows[] = {
      {"four parts count as three", u"5.2.1.7", (5 << 16) | (2 << 8) | 1},
      {"major 0 gives 0", u"0.9.1", 0},
      {"empty", u"", 0},
      {"two parts", u"1.2", (1 << 16) | (2 << 8)},
      {"major only", u"7", 7 << 16},
      {"ends at the first other character", u"3.4.5 beta", (3 << 16) | (4 << 8) | 5},
      {"letters inside a part", u"1.2.3abc.9", (1 << 16) | (2 << 8) | 3},
      {"leading text", u"v1.2.3", 0},
      {"comma separated", u"2, 0, 0, 1", 2 << 16},
      {"a build above 255 stays in its part", u"1.2.300", (1 << 16) | (2 << 8) | 255},
      {"a minor above 255 stays in its part", u"1.256.0", (1 << 16) | (255 << 8)},
      {"a huge major stays positive", u"99999999.1.1", (0x7FFF << 16) | (1 << 8) | 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(fieldscout::PackFileVersion(row.text), row.packed);
  }
}

TEST(FieldScoutVersion, AModuleWithoutVersionBlockGivesZero) {
  // A null module yields the same 0 as empty text.
  EXPECT_EQ(fieldscout::ReadModuleVersion(nullptr), 0);
}

}  // namespace
