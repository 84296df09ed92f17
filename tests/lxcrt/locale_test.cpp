// The locale list: Find, the default locale, the locales' texts and the era table.
#include "lxcrt/lxlocale.h"
#include "lxcrt/number.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks how names are resolved to locales, which locale becomes the default and which texts a
// locale gives. Most tests share one list with en-US as its default; the tests of the default
// build their own, because it depends on the constructor argument or the environment. Text copies
// by the stored length, so an LXString can be compared with a literal.
std::u16string Text(const LXString& s) { return std::u16string(s.c_str(), size_t(s.length())); }

// The list is built on first use and stays alive, so locales taken from it can be compared by
// address across calls.
LXLocaleList& List() {
  static LXLocaleList list(true, u"en-US");
  return list;
}

TEST(LXLocaleList, FindTable) {
  struct Row {
    const char16_t* name;
    const char16_t* found;  // null: nothing
  };
  // Case and underscores don't matter, and the locale reports its own spelling. An unknown region
  // falls back to the language, so de-XX gives de, but an unknown language gives nothing even when
  // the region is known.
  const Row rows[] = {
      {u"en-GB", u"en-GB"}, {u"en_GB", u"en-GB"}, {u"EN-gb", u"en-GB"}, {u"de", u"de"},
      {u"de_AT", u"de-AT"}, {u"de-XX", u"de"},    {u"xx-GB", nullptr},  {u"", nullptr},
      {u"zh-Hans-CN", u"zh-Hans-CN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name, row.name + std::char_traits<char16_t>::length(row.name)));
    LXLocaleRef locale = List().Find(row.name);
    if (!row.found) {
      EXPECT_FALSE(locale);
      // The reference is empty here, so the checks below must not dereference it.
      continue;
    }
    ASSERT_TRUE(locale);
    EXPECT_EQ(std::u16string(locale->Name()), row.found);
  }
}

TEST(LXLocaleList, AnUnknownRegionFindsTheFirstLocaleOfTheLanguage) {
  LXLocaleRef found = List().Find(u"en-XX");
  ASSERT_TRUE(found);
  int32_t first = -1;
  // Searches in list order and stops at the first English locale. Comparing the pointers
  // afterwards shows that Find returned that very entry, not an equal one.
  for (int32_t i = 0; i < List().Count() && first < 0; ++i) {
    if (Text(List().At(i)->IsoLanguageName(false)) == u"en") first = i;
  }
  ASSERT_GE(first, 0);
  EXPECT_EQ(found.get(), List().At(first).get());
}

TEST(LXLocaleList, IsSortedByEnglishLanguageName) {
  ASSERT_GT(List().Count(), 100);
  for (int32_t i = 1; i < List().Count(); ++i) {
    const LXString a = List().At(i - 1)->EnglishLanguageName();
    const LXString b = List().At(i)->EnglishLanguageName();
    // Equal neighbours are allowed, as locales of one language may share its English name.
    ASSERT_FALSE(LXLessOrdinal(b.c_str(), b.length(), a.c_str(), a.length())) << i;
  }
  // Indexes just outside either end give an empty reference.
  EXPECT_FALSE(List().At(-1));
  EXPECT_FALSE(List().At(List().Count()));
}

TEST(LXLocaleList, DefaultLocale) {
  struct Row {
    const char16_t* userDefault;
    const char16_t* expected;
  };
  // An unknown or empty user default falls back to en-US.
  const Row rows[] = {{u"de-DE", u"de-DE"}, {u"xx-YY", u"en-US"}, {u"", u"en-US"}};
  for (const Row& row : rows) {
    LXLocaleList list(true, row.userDefault);
    LXLocaleRef locale = list.Default();
    ASSERT_TRUE(locale);
    EXPECT_EQ(std::u16string(locale->Name()), row.expected);
  }
}

TEST(LXLocaleList, TheSystemDefaultComesFromTheEnvironment) {
  struct Row {
    const char* lcAll;
    const char* lang;
    const char16_t* expected;
  };
  // LC_ALL wins over LANG if it names a locale; empty, C and POSIX count as unset. Encoding and
  // modifier are cut off, so fr_CA.UTF-8@euro gives fr-CA. With nothing usable in either, en-US
  // remains.
  const Row rows[] = {
      {"", "de_DE.UTF-8", u"de-DE"}, {"fr_CA.UTF-8@euro", "de_DE", u"fr-CA"},
      {"C.UTF-8", "pt_BR", u"pt-BR"}, {"POSIX", "C", u"en-US"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.lang);
    // The variables must be set before the list is made. They stay changed for tests that run
    // later in the process.
    setenv("LC_ALL", row.lcAll, 1);
    setenv("LANG", row.lang, 1);
    LXLocaleList list(true);
    EXPECT_EQ(std::u16string(list.Default()->Name()), row.expected);
  }
}

TEST(LXLocaleList, TheBuiltInJapaneseEras) {
  ASSERT_EQ(List().EraCount(), 5);
  const LXJapaneseEra* first = List().EraAt(0);
  const LXJapaneseEra* last = List().EraAt(4);
  // Year, month and day are packed into one number: 1868, 1, 1 gives 18680101. The first and last
  // of the five eras are checked, and the index after the last gives null.
  EXPECT_EQ(first->year * 10000 + first->month * 100 + first->day, 18680101);
  EXPECT_EQ(std::u16string(first->text), u"明治_明_Meiji_M");
  EXPECT_EQ(last->year * 10000 + last->month * 100 + last->day, 20190501);
  EXPECT_EQ(std::u16string(last->text), u"令和_令_Reiwa_R");
  EXPECT_EQ(List().EraAt(5), nullptr);
}

TEST(LXLocale, Texts) {
  LXLocaleRef us = List().Find(u"en-US");
  LXLocaleRef de = List().Find(u"de-DE");
  LXLocaleRef in = List().Find(u"hi-IN");
  // The table below calls methods on these three, so a missing locale has to end the test here.
  ASSERT_TRUE(us && de && in);
  struct Row {
    const char* name;
    LXString text;
    const char16_t* expected;
  };
  // Months count from 0 and weekdays from Sunday as 0, and an index outside the range is clamped:
  // month 12 gives December. AmPm takes an hour, so 12 is the first PM value. Number items are not
  // clamped: outside 0 to 10 they give an empty text.
  const Row rows[] = {
      {"ISO 639", us->IsoLanguageName(false), u"en"},
      {"ISO 639-2", de->IsoLanguageName(true), u"deu"},
      {"ISO 3166", de->GetText(LXLocaleItem::IsoRegionName), u"DE"},
      {"English name", de->EnglishLanguageName(), u"German"},
      {"native language name", de->NativeName(true), u"Deutsch"},
      {"native display name", us->NativeName(false), u"English (United States)"},
      {"AM", us->AmPm(11), u"AM"},
      {"PM", us->AmPm(12), u"PM"},
      {"month", us->MonthName(0, false), u"January"},
      {"abbreviated month", us->MonthName(8, true), u"Sep"},
      {"month clamped high", us->MonthName(12, false), u"December"},
      {"month clamped low", us->MonthName(-3, false), u"January"},
      {"German month", de->MonthName(2, false), u"März"},
      {"Sunday", us->DayName(0, false), u"Sunday"},
      {"abbreviated Monday", us->DayName(1, true), u"Mon"},
      {"day clamped", us->DayName(9, false), u"Saturday"},
      {"decimal separator", de->NumberItem(0), u","},
      {"group separator", de->NumberItem(1), u"."},
      {"negative sign", us->NumberItem(4), u"-"},
      {"international currency", de->NumberItem(7), u"EUR"},
      {"English currency name", de->NumberItem(9), u"Euro"},
      {"native digits", us->NumberItem(10), u"0123456789"},
      {"unknown number item", us->NumberItem(11), u""},
      {"negative number item", us->NumberItem(-1), u""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Text(row.text), row.expected);
  }
  EXPECT_EQ(us->GetGrouping(false), 3);
  EXPECT_EQ(Text(in->GetText(LXLocaleItem::Grouping)), u"3;2;0");
  // The groups before the closing zero are joined as decimal digits: 3;2;0 becomes 3 * 10 + 2.
  EXPECT_EQ(in->GetGrouping(false), 32);
}

TEST(LXNumberFormat, ProcessFormatIsMadeOnceFromTheDefaultLocale) {
  const LXNumberFormat& a = LXNumberFormat::Process();
  // The same address twice shows that one shared object is returned, not a fresh one per call.
  EXPECT_EQ(&a, &LXNumberFormat::Process());
  EXPECT_EQ(a.leadingZero, 1);
  EXPECT_EQ(a.negativeOrder, 1);
  // The separator depends on the default locale, so the test just requires that there is one.
  EXPECT_NE(a.decimalSeparator[0], u'\0');
}

}  // namespace
