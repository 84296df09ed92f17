// Field reading over quoted and unquoted text, column counting and delimiter detection.
#include "gridpress/tokenizer.h"

#include "gridpress/table_settings.h"
#include "settings_holder.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gridpress {
namespace {

using test::SettingsHolder;
using Fields = std::vector<std::pair<std::u16string, HRESULT>>;

// Every field with its status up to (not including) kNoData; fails on a runaway loop.
Fields ReadAll(const TableSettings& s, const std::u16string& text) {
  Fields out;
  const WCHAR* cursor = text.data();
  int32_t remaining = static_cast<int32_t>(text.size());
  std::u16string field;
  for (size_t guard = 0; guard <= text.size() + 2; ++guard) {
    HRESULT hr = ReadField(s, cursor, remaining, field);
    if (hr == kNoData) return out;
    out.emplace_back(field, hr);
  }
  ADD_FAILURE() << "no kNoData after the text";
  return out;
}

struct FieldCase {
  const char* name;
  std::u16string text;
  Fields expected;
};

constexpr HRESULT FE = kFieldEnd;
constexpr HRESULT RE = kRowEnd;

TEST(ReadField, SplitsFieldsAndRows) {
  const FieldCase cases[] = {
      {"two CR LF rows", u"a,b,c\r\n1,2,3", {{u"a", FE}, {u"b", FE}, {u"c", RE}, {u"1", FE}, {u"2", FE}, {u"3", RE}}},
      {"trailing delimiter gives one more empty field", u"x,", {{u"x", FE}, {u"", RE}}},
      {"trailing CR LF gives no empty row", u"a\r\n", {{u"a", RE}}},
      {"trailing LF gives no empty row", u"a\n", {{u"a", RE}}},
      {"CR, LF and CR LF all end rows", u"a\rb\nc\r\nd", {{u"a", RE}, {u"b", RE}, {u"c", RE}, {u"d", RE}}},
      {"empty line is an empty row", u"a\n\nb", {{u"a", RE}, {u"", RE}, {u"b", RE}}},
      {"leading blanks before a quote are dropped, text after it skipped",
       u"  \"p,q\"  ,next", {{u"p,q", FE}, {u"next", RE}}},
      {"text before a quote after a space stays", u"ab \"cd\",x", {{u"ab cd", FE}, {u"x", RE}}},
      {"quote inside a word is ordinary", u"a\"b,c", {{u"a\"b", FE}, {u"c", RE}}},
      {"doubled quotes give one quote", u"\"say \"\"hi\"\"\"", {{u"say \"hi\"", RE}}},
      {"quoted section holds line breaks", u"\"l1\r\nl2\",z", {{u"l1\r\nl2", FE}, {u"z", RE}}},
      {"text after the closing quote is skipped", u"\"q\"tail,x", {{u"q", FE}, {u"x", RE}}},
      {"unquoted field runs to the end", u"abc", {{u"abc", RE}}},
      {"unterminated quoted section ends the data", u"\"open,x", {{u"open,x", RE}}},
      {"quote closing at the very end", u"\"ab\"", {{u"ab", RE}}},
      {"empty text is one empty field", u"", {{u"", RE}}},
  };
  SettingsHolder s;
  s->delimiter = u',';
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadAll(*s, c.text), c.expected);
  }
}

TEST(ReadField, ExhaustedDataKeepsGivingNoData) {
  SettingsHolder s;
  s->delimiter = u';';
  const std::u16string text = u"a;b";
  const WCHAR* cursor = text.data();
  int32_t remaining = 3;
  std::u16string field = u"stale";
  EXPECT_THAT(ReadField(*s, cursor, remaining, field), vl::test::HrIs(kFieldEnd));
  EXPECT_THAT(ReadField(*s, cursor, remaining, field), vl::test::HrIs(kRowEnd));
  EXPECT_EQ(remaining, -1);
  EXPECT_THAT(ReadField(*s, cursor, remaining, field), vl::test::HrIs(kNoData));
  EXPECT_EQ(field, u"");
  EXPECT_THAT(ReadField(*s, cursor, remaining, field), vl::test::HrIs(kNoData));
}

std::u16string Rows(int count, const std::u16string& row) {
  std::u16string t;
  for (int i = 0; i < count; ++i) t += row + u"\r\n";
  return t;
}

TEST(CountColumns, WidestRowOfTheFirstFifty) {
  struct Case {
    const char* name;
    std::u16string text;
    int32_t expected;
  } cases[] = {
      {"uniform rows", Rows(5, u"a,b,c"), 3},
      {"widest row in the middle", u"a,b\r\n1,2,3,4\r\nx\r\n", 4},
      {"the 50th row counts", Rows(49, u"a,b") + u"1,2,3\r\n", 3},
      {"a wider 60th row is ignored", Rows(59, u"a,b") + u"1,2,3,4,5\r\n", 2},
      {"empty text", u"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SettingsHolder s;
    s->delimiter = u',';
    int32_t n = -7;
    s->CountColumns(c.text.data(), static_cast<int32_t>(c.text.size()), &n);
    EXPECT_EQ(n, c.expected);
  }
}

TEST(CountColumns, DetectsAnUnsetDelimiterAndKeepsIt) {
  SettingsHolder s;
  const std::u16string text = u"a;b;c\n1;2;3\n";
  int32_t n = 0;
  s->CountColumns(text.data(), static_cast<int32_t>(text.size()), &n);
  EXPECT_EQ(s->delimiter, u';');
  EXPECT_EQ(n, 3);
}

TEST(DetectDelimiter, PicksTheRegularCharacter) {
  struct Case {
    const char* name;
    std::u16string text;
    WCHAR expected;
  } cases[] = {
      {"comma", u"name,age,town\r\nAnn,31,Rome\r\nBob,42,Oslo\r\n", u','},
      {"semicolon beside a few commas", u"a;b;c\nx,1;2;3\n4;5,5;6\n7;8;9\n", u';'},
      {"tab beside spaces", u"first name\tlast\tage\nAnn Lee\tB\t3\nC\tD D\t4\n", u'\t'},
      {"pipe", u"id|v\n1|a b\n2|c\n", u'|'},
      {"a character missing from the first line is never chosen", u"abc\nd|e\nf|g\nh|i\n", u','},
      {"letters and digits are never chosen", u"a1b1c\nd1e1f\n\u00e9\u0416\u00e9\n", u','},
      {"the quote character is never chosen", u"\"a\";\"b\"\n\"c\";\"d\"\n", u';'},
      {"one line: the fewest occurrences win", u"a,b,c;d", u';'},
      {"empty text", u"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectDelimiter(c.text.data(), static_cast<int32_t>(c.text.size()), u'"'), c.expected);
  }
}

TEST(DetectDelimiter, ExcludesOnlyTheConfiguredQuote) {
  // With another quote character the double quotation mark is ordinary text and wins the tie
  // by its lower code unit.
  const std::u16string text = u"\"a\";\"b\"\n\"c\";\"d\"\n";
  EXPECT_EQ(DetectDelimiter(text.data(), static_cast<int32_t>(text.size()), u'\''), u'"');
}

TEST(DelimiterDetector, ModeAndMedianResolveTies) {
  DelimiterDetector d(50);
  struct Case {
    const char* name;
    std::vector<int32_t> counts;
    int32_t n;
    float mode;
    float median;
  } cases[] = {
      {"single mode, odd count", {1, 3, 3}, 3, 3.0f, 3.0f},
      {"tied modes give their median", {1, 2, 2, 3, 3}, 5, 2.5f, 2.0f},
      {"even count averages the middle pair", {4, 1, 3, 2}, 4, 2.5f, 2.5f},
      {"only the first n entries", {2, 2, 9, 9, 9}, 2, 2.0f, 2.0f},
      {"n out of range takes all entries", {2, 9, 9}, 0, 9.0f, 9.0f},
      {"no entries", {}, 3, -1.0f, -1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(d.Mode(c.counts, c.n), c.mode);
    EXPECT_FLOAT_EQ(d.Median(c.counts, c.n), c.median);
  }
}

}  // namespace
}  // namespace gridpress
