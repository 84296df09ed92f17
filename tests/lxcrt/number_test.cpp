// Decimal and locale number parsing.
#include "lxcrt/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Runs the number parsers over tables of texts and checks both the value and how far the parser
// got. LXParseDecimal and LXParseUnsigned report the characters consumed; the locale parser
// searches the text for a number and reports whether it found one and how many fraction digits it
// had. Its formats are made by Format, which starts from the neutral format tested at the end.
TEST(LXParseDecimal, Table) {
  struct Row {
    const char16_t* text;
    int32_t limit;
    bool exponent;
    double value;
    int32_t consumed;
  };
  // A limit of -1 means no limit. In "  -12.5e2" the two blanks count too, which makes 9. A
  // negative count says that blanks or a sign were passed but no number followed: "  abc" gives
  // -2. A lone point counts as consumed, with value 0.
  const Row rows[] = {
      {u"  -12.5e2", -1, true, -1250, 9},
      {u"abc", -1, true, 0, 0},
      {u"  abc", -1, true, 0, -2},
      {u"1D3", -1, true, 1000, 3},
      {u"1D3", -1, false, 1, 1},
      {u"2.5e-3x", -1, true, 0.0025, 6},
      {u"1e+017", -1, true, 1e17, 6},     // leading zeros of the exponent are skipped
      {u"1e1234", -1, true, 1e123, 5},     // at most three exponent digits
      {u"5e", -1, true, 5, 1},             // an exponent needs a digit
      {u"\t\n+.75", -1, true, 0.75, 6},
      {u"12345", 3, true, 123, 3},
      {u".", -1, true, 0, 1},
      {u"-", -1, true, 0, -1},
      {u"", -1, true, 0, 0},
  };
  for (const Row& row : rows) {
    // A start value that no row expects shows that the count is written even when nothing is
    // parsed.
    int32_t consumed = 12345;
    const double v = LXParseDecimal(row.text, row.limit, &consumed, row.exponent);
    // The tolerance is relative, as scaling by powers of ten may round. For an expected 0 it is 0,
    // so the match must be exact.
    EXPECT_NEAR(v, row.value, std::fabs(row.value) * 1e-12) << row.limit;
    EXPECT_EQ(consumed, row.consumed);
  }
}

TEST(LXParseUnsigned, StopsAfterTenDigitsOrTheCount) {
  struct Row {
    const char16_t* text;
    int32_t count;
    uint32_t value;
    int32_t consumed;
  };
  // Ten digits can exceed 32 bits: 9999999999 gives 0xFFFFFFFF, while 4294967295 just fits. All
  // ten digits still count as consumed.
  const Row rows[] = {
      {u"123456789012", 20, 1234567890, 10}, {u"42abc", 20, 42, 2}, {u"98765", 3, 987, 3},
      {u"x1", 5, 0, 0},                      {u"9999999999", 10, 0xFFFFFFFF, 10},  // saturates, never wraps
      {u"4294967295", 10, 4294967295u, 10},
  };
  for (const Row& row : rows) {
    int32_t consumed = -7;
    EXPECT_EQ(LXParseUnsigned(row.text, row.count, &consumed), row.value);
    EXPECT_EQ(consumed, row.consumed);
  }
}

// Replaces three texts of the neutral format and leaves its other fields, such as a group size of
// 0. The texts must be shorter than the arrays they go into.
LXNumberFormat Format(const char16_t* decimal, const char16_t* group, const char16_t* negative) {
  LXNumberFormat f = LXNumberFormat::Neutral();
  // The arrays are cleared first because the copies below carry no terminator; the zeros left
  // behind them end the strings.
  memset(f.decimalSeparator, 0, sizeof f.decimalSeparator);
  memset(f.groupSeparator, 0, sizeof f.groupSeparator);
  memset(f.negativeSign, 0, sizeof f.negativeSign);
  // memcpy counts bytes, and a char16_t has two.
  memcpy(f.decimalSeparator, decimal, std::char_traits<char16_t>::length(decimal) * 2);
  memcpy(f.groupSeparator, group, std::char_traits<char16_t>::length(group) * 2);
  memcpy(f.negativeSign, negative, std::char_traits<char16_t>::length(negative) * 2);
  return f;
}

TEST(LXParseLocaleNumber, Table) {
  const LXNumberFormat english = Format(u".", u",", u"-");
  const LXNumberFormat german = Format(u",", u".", u"-");
  const LXNumberFormat french = Format(u",", u"\u202f", u"-");
  struct Row {
    const char* name;
    const LXNumberFormat* format;
    const char16_t* text;
    bool allowNegative;
    bool found;
    double value;
    int32_t fraction;
  };
  // A comma followed by three digits groups them in the English format, so "1,200" is 1200, but
  // "1,5" is read as 1.5 with one fraction digit. A minus may be separated from its digits by a
  // blank, and is ignored if negative numbers aren't allowed. The long number doesn't fit in 32
  // bits.
  const Row rows[] = {
      {"warning text", &english, u"resolution 300 dpi", false, true, 300, 0},
      {"comma decimal", &german, u"1.234,5", false, true, 1234.5, 1},
      {"thousands with a comma", &english, u"1,200 dpi", false, true, 1200, 0},
      {"thousands with a point", &german, u"1.200 dpi", false, true, 1200, 0},
      {"a comma that is no thousands separator", &english, u"1,5", false, true, 1.5, 1},
      {"point decimal", &english, u"x 72.25", false, true, 72.25, 2},
      {"starts with a fraction", &english, u"at .5 mm", false, true, 0.5, 1},
      {"negative allowed", &english, u"- 5", true, true, -5, 0},
      {"negative sign next to the digits", &german, u"x-7,5", true, true, -7.5, 1},
      {"negative not allowed", &english, u"-5", false, true, 5, 0},
      {"wider group separator", &french, u"1\u202f234,5", false, true, 1234.5, 1},
      {"long number", &english, u"1234567890123.25 units", false, true, 1234567890123.25, 2},
      {"no digit", &english, u"no number", true, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as the opposite of the expected result, so a parser that leaves it unset fails the
    // row.
    bool found = !row.found;
    int32_t fraction = -1;
    const double v = LXParseLocaleNumberWith(*row.format, row.text, row.allowNegative, &found, &fraction);
    EXPECT_EQ(found, row.found);
    EXPECT_DOUBLE_EQ(v, row.value);
    EXPECT_EQ(fraction, row.fraction);
  }
}

TEST(LXNumberFormat, NeutralFormat) {
  const LXNumberFormat f = LXNumberFormat::Neutral();
  EXPECT_EQ(std::u16string(f.decimalSeparator), u".");
  // There is no grouping at all: the separator is empty and the group size is 0.
  EXPECT_EQ(std::u16string(f.groupSeparator), u"");
  EXPECT_EQ(std::u16string(f.negativeSign), u"-");
  EXPECT_EQ(f.groupSize, 0);
  EXPECT_EQ(f.leadingZero, 1);
  EXPECT_EQ(f.negativeOrder, 1);
}

}  // namespace
