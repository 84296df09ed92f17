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
  // ReadField takes the cursor and this count by reference and moves both on, so the loop only has
  // to call it again.
  int32_t remaining = static_cast<int32_t>(text.size());
  std::u16string field;
  // Allows text.size() + 3 calls, which is enough for correct reading. A field other than the last
  // uses up at least its delimiter or line break, so n characters give at most n + 1 fields, and
  // one more call returns kNoData. For "x," that is two fields and a third call, with five
  // allowed.
  for (size_t guard = 0; guard <= text.size() + 2; ++guard) {
    HRESULT hr = ReadField(s, cursor, remaining, field);
    if (hr == kNoData) return out;
    out.emplace_back(field, hr);
  }
  ADD_FAILURE() << "no kNoData after the text";
  return out;
}

// The expected list pairs a field's text with its status. The last field of the data has kRowEnd
// even when no line break follows it.
struct FieldCase {
  const char* name;
  std::u16string text;
  Fields expected;
};

constexpr HRESULT FE = kFieldEnd;
constexpr HRESULT RE = kRowEnd;

// A trailing delimiter opens one more field, but a trailing line break opens no further row. A
// quote opens a quoted section at the start of a field or after a blank, and is ordinary text
// inside a word. Within a section two quotes stand for one: in "say ""hi""" the first pair gives
// the quote before hi, the next pair the one after it, and the last quote closes the section.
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
  // Set by hand because these tests call ReadField directly, without CountColumns, which would
  // detect a missing delimiter.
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
  // -1 marks data that is used up. 0 cannot do so, because a field is still due there: empty text
  // starts at 0 and gives one empty field.
  EXPECT_EQ(remaining, -1);
  EXPECT_THAT(ReadField(*s, cursor, remaining, field), vl::test::HrIs(kNoData));
  // The call that finds no data also clears the field, which still held "b" from the call before.
  EXPECT_EQ(field, u"");
  EXPECT_THAT(ReadField(*s, cursor, remaining, field), vl::test::HrIs(kNoData));
}

// Each row ends in a line break, so text appended to the result starts a new row: Rows(49, ...)
// followed by a row makes that one the 50th.
std::u16string Rows(int count, const std::u16string& row) {
  std::u16string t;
  for (int i = 0; i < count; ++i) t += row + u"\r\n";
  return t;
}

// Only the first 50 rows are counted, and the widest of them decides. Three fields in row 50 raise
// the result from 2 to 3, while five fields in row 60 leave it at 2. Empty text counts as one
// column, in line with the one empty field that ReadField gives for it.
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
    // A value that no count can have, so a call that left n unwritten would fail, for empty text
    // too.
    int32_t n = -7;
    s->CountColumns(c.text.data(), static_cast<int32_t>(c.text.size()), &n);
    EXPECT_EQ(n, c.expected);
  }
}

// The detected character is stored in the settings, so later reads split the text by the same
// delimiter that was used for counting.
TEST(CountColumns, DetectsAnUnsetDelimiterAndKeepsIt) {
  SettingsHolder s;
  const std::u16string text = u"a;b;c\n1;2;3\n";
  int32_t n = 0;
  s->CountColumns(text.data(), static_cast<int32_t>(text.size()), &n);
  EXPECT_EQ(s->delimiter, u';');
  EXPECT_EQ(n, 3);
}

// A candidate has to occur in the first line: the pipe in three of four lines loses to the comma
// fallback because "abc" has none. In the single line "a,b,c;d" the one semicolon beats the two
// commas. Empty text gives 0, not the fallback.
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
  // With another quote character the double quotation mark is ordinary text: it can be picked,
  // but a usual delimiter as regular as it comes first.
  const std::u16string text = u"\"a\";\"b\"\n\"c\";\"d\"\n";
  EXPECT_EQ(DetectDelimiter(text.data(), static_cast<int32_t>(text.size()), u'\''), u';');
  // Four quotation marks in both lines and otherwise only letters, so nothing else can be picked.
  const std::u16string alone = u"\"a\"\"b\"\n\"c\"\"d\"\n";
  EXPECT_EQ(DetectDelimiter(alone.data(), static_cast<int32_t>(alone.size()), u'\''), u'"');
  // No regular character: the fallback is the comma, unless the comma is the quote.
  const std::u16string none = u"abc\ndef\n";
  EXPECT_EQ(DetectDelimiter(none.data(), static_cast<int32_t>(none.size()), u'"'), u',');
  // The fallback must not equal the quote either, a pair that TableSettings::Load refuses.
  EXPECT_EQ(DetectDelimiter(none.data(), static_cast<int32_t>(none.size()), u','), u';');
}

// Files as they come from spreadsheets, databases, system tables and hand-made lists, in
// several scripts; each names the delimiter a reader would see.
TEST(DetectDelimiter, RealDialects) {
  // The system table has six colons in each line, but also five slashes, so regularity alone does
  // not decide that case.
  std::u16string passwd;
  for (const char16_t* user : {u"root", u"daemon", u"bin", u"sys", u"sync", u"games", u"man", u"lp"})
    passwd += std::u16string(user) + u":x:0:0:" + user + u":/var/" + user + u":/usr/sbin/nologin\n";
  std::u16string numbers, tagged, dates, slashDates, times, pairs;
  for (int i = 0; i < 20; ++i) {
    // Only the shape of these values matters, not their meaning: the first generated date has
    // month 00.
    const std::u16string digit(1, static_cast<char16_t>(u'0' + i % 10));
    numbers += u"3." + digit + u"14\n";
    tagged += u"Item #" + digit + u"\n";
    dates += u"2026-0" + digit + u"-1" + digit + u"\n";
    slashDates += u"1" + digit + u"/0" + digit + u"/2024\n";
    // Like the pairs below, these lines have exactly one colon each, yet here it stands between
    // digits and must not split the column. In the pairs it separates words and is the delimiter.
    times += u"1" + digit + u":3" + digit + u"\n";
    pairs += std::u16string(i % 3 ? u"town: Rome" : u"name: Ann Lee") + u"\n";
  }
  // The cases weigh a usual delimiter against other characters that are just as regular, such as a
  // space or a full stop once per line. In the quoted case a record runs over a line break; taken
  // as two lines, its second half would have no comma. In the lone header "Kundennr.;Name;Straße"
  // two semicolons win over a single full stop.
  struct Case {
    const char* name;
    std::u16string text;
    WCHAR expected;
  } cases[] = {
      {"semicolons with decimal commas and spaces",
       u"Name;Stra\u00dfe;Ort;Betrag\nJ\u00fcrgen M\u00fcller;K\u00f6nigstra\u00dfe 5;K\u00f6ln;1.234,50\n"
       u"Anna Schmidt;Hauptstra\u00dfe 12;M\u00fcnchen;99,95\nKarl Weber;Am Markt 1;Ulm;0,50\n",
       u';'},
      {"Arabic words in tab-separated columns",
       u"\u0627\u0644\u0627\u0633\u0645\t\u0627\u0644\u0645\u062f\u064a\u0646\u0629\t\u0627\u0644\u0639\u0645\u0631\n"
       u"\u0645\u062d\u0645\u062f\t\u0627\u0644\u0642\u0627\u0647\u0631\u0629\t34\n"
       u"\u0641\u0627\u0637\u0645\u0629\t\u0628\u064a\u0631\u0648\u062a\t29\n",
       u'\t'},
      {"Arabic letters recur in every line of a comma file",
       u"\u0639\u0644\u064a,\u0645\u0635\u0631\n\u0639\u0645\u0631,\u0644\u064a\u0628\u064a\u0627\n"
       u"\u0639\u0627\u062f\u0644,\u062a\u0648\u0646\u0633\n",
       u','},
      {"Hebrew with quoted commas",
       u"\u05e9\u05dd,\u05db\u05ea\u05d5\u05d1\u05ea\n\u05d3\u05d5\u05d3,\"\u05d7\u05d9\u05e4\u05d4, \u05d9\u05e9\u05e8\u05d0\u05dc\"\n"
       u"\u05e9\u05e8\u05d4,\"\u05ea\u05dc \u05d0\u05d1\u05d9\u05d1, \u05d9\u05e9\u05e8\u05d0\u05dc\"\n",
       u','},
      {"Japanese in pipes", u"\u540d\u524d|\u90fd\u5e02|\u5e74\u9f62\n\u7530\u4e2d|\u6771\u4eac|41\n\u4f50\u85e4|\u5927\u962a|35\n",
       u'|'},
      {"quoted fields full of semicolons and a line break",
       u"id,comment\n1,\"a;b;c;d\"\n2,\"e;f\ng;h;i\"\n3,\"j;k;l;m\"\n", u','},
      {"a space once per line beside the comma", u"first name,town\nAnn Lee,Rome\nBob Ray,Oslo\nCy Do,Lima\n", u','},
      {"a full stop once per line beside the semicolon", u"a.b;c\nd.e;f\ng.h;i\n", u';'},
      {"a header alone", u"id,name,e-mail address: work", u','},
      {"a header alone with semicolons", u"Kundennr.;Name;Stra\u00dfe", u';'},
      {"one column of decimal numbers", numbers, u','},
      {"one column with a '#' in every line", tagged, u','},
      {"colon-separated system table", passwd, u':'},
      {"slashes", u"name/town/age\nAnn/Rome/31\nBob/Oslo/42\nCy/Lima/7\n", u'/'},
      {"hyphens between words and numbers", u"id-name-score\n1-Ann-31\n2-Bob-42\n3-Cy-7\n", u'-'},
      {"dollar signs", u"id$name$amount\n1$Ann$3.50\n2$Bob$4.25\n3$Cy$1.00\n", u'$'},
      {"two fields on a colon", pairs, u':'},
      {"the unit separator", u"id\u001Fname\u001Ftown\n1\u001FAnn\u001FRome\n2\u001FBob\u001FOslo\n", 0x1F},
      {"one column of dates", dates, u','},
      {"one column of dates with slashes", slashDates, u','},
      {"one column of times", times, u','},
      {"nothing regular", u"x;y\nz\nw,v,u\nq\n", u','},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectDelimiter(c.text.data(), static_cast<int32_t>(c.text.size()), u'"'), c.expected);
  }
}

// When several values are equally frequent, the mode is the median of those values: in {1, 2, 2,
// 3, 3} both 2 and 3 occur twice, giving 2.5, while the median of the whole list is 2. In {4, 1,
// 3, 2} all four tie, so both results are the mean of the middle pair 2 and 3. That list is
// unsorted, so callers need not sort.
TEST(DelimiterDetector, ModeAndMedianResolveTies) {
  DelimiterDetector d(50);
  struct Case {
    const char* name;
    std::vector<int32_t> counts;
    // How many leading entries count. With 2, the three nines in {2, 2, 9, 9, 9} are ignored; 0 is
    // out of range and takes the whole list. An empty list gives -1, which no number of
    // occurrences can be.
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
