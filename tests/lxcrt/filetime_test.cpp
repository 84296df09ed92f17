// File times to calendar fields and picture formatting.
#include "lxcrt/filetime.h"
#include "lxcrt/lxlocale.h"
#include "lxcrt/src/time_internal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds fixed file times, counted in units of 100 ns from the start of 1601, to the field
// conversion and to the picture formatter, and compares the results with known dates and texts.
// The formatter tests take an English locale from one list that lives as long as the process. Most
// of them call the internal FormatPicture, which also takes the zone, and the public functions are
// checked for null arguments and for time pictures.
constexpr int64_t kMarch5th2024 = 133541032502500000;  // 2024-03-05 09:07:30.250, a Tuesday

TEST(LXFileTimeToFields, Table) {
  struct Row {
    int64_t time;
    LXCalendarFields fields;
  };
  // The fourth field is the weekday, with Sunday as 0. The dates cover leap years: 2000 has a 29
  // February, while in 1900 day 109266 is already 1 March. The last row is day 364, exactly 52
  // weeks after the start, so it is a Monday again.
  const Row rows[] = {
      {0, {1601, 1, 1, 1, 0, 0, 0, 0}},
      {kMarch5th2024, {2024, 3, 5, 2, 9, 7, 30, 250}},
      {125963423999990000, {2000, 2, 29, 2, 23, 59, 59, 999}},
      {94405824000000000, {1900, 3, 1, 4, 0, 0, 0, 0}},
      {157784112000000000, {2100, 12, 31, 5, 12, 0, 0, 0}},
      {314496000000000, {1601, 12, 31, 1, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.time);
    LXCalendarFields f{};
    ASSERT_TRUE(LXFileTimeToFields(row.time, &f));
    EXPECT_EQ(f.year, row.fields.year);
    EXPECT_EQ(f.month, row.fields.month);
    EXPECT_EQ(f.day, row.fields.day);
    EXPECT_EQ(f.dayOfWeek, row.fields.dayOfWeek);
    EXPECT_EQ(f.hour, row.fields.hour);
    EXPECT_EQ(f.minute, row.fields.minute);
    EXPECT_EQ(f.second, row.fields.second);
    EXPECT_EQ(f.millisecond, row.fields.millisecond);
  }
}

TEST(LXFileTimeToFields, NegativeTimeLeavesTheFieldsAlone) {
  // The marker values show whether a failing call wrote to the fields.
  LXCalendarFields f{7, 7, 7, 7, 7, 7, 7, 7};
  EXPECT_FALSE(LXFileTimeToFields(-1, &f));
  EXPECT_EQ(f.year, 7);
  int year = -5, month = -5, day = -5, dow = -5, hour = -5, minute = -5, second = -5;
  EXPECT_FALSE(LXFileTimeToDate(-1, &year, &month, &day, &dow));
  EXPECT_EQ(year, -5);
  EXPECT_TRUE(LXFileTimeToDate(kMarch5th2024, &year, &month, &day, &dow));
  // Packs the date into one number, so that a single check covers it: 2024 * 10000 + 3 * 100 + 5
  // is 20240305.
  EXPECT_EQ(year * 10000 + month * 100 + day, 20240305);
  EXPECT_EQ(dow, 2);
  EXPECT_TRUE(LXFileTimeToTime(kMarch5th2024, &hour, &minute, &second));
  EXPECT_EQ(hour * 10000 + minute * 100 + second, 90730);
}

LXLocaleRef English() {
  static LXLocaleList list(true, u"en-US");
  return list.Find(u"en-US");
}

TEST(LXFormatDateTime, PictureTable) {
  struct Row {
    const char16_t* picture;
    int64_t time;
    const char16_t* expected;
  };
  constexpr int64_t kQuarterPastMidnight = 133540713000000000;
  constexpr int64_t kQuarterPastNoon = 133541145000000000;
  // Three y's are read as yy and y, giving 24 and 4, while five give the full year once. A doubled
  // quote inside quotes yields one quote, and an unclosed quote runs to the end. gg gives nothing
  // here, and unknown characters are copied.
  const Row rows[] = {
      {u"dd.MM.yyyy HH:mm", kMarch5th2024, u"05.03.2024 09:07"},
      {u"d/M/y yy", kMarch5th2024, u"5/3/4 24"},
      {u"yyy|yyyyy", kMarch5th2024, u"244|2024"},
      {u"dddd, MMMM d", kMarch5th2024, u"Tuesday, March 5"},
      {u"ddd MMM", kMarch5th2024, u"Tue Mar"},
      {u"h:mm:ss tt", kMarch5th2024, u"9:07:30 AM"},
      {u"hh t", kQuarterPastMidnight, u"12 A"},
      {u"H:mm", kQuarterPastMidnight, u"0:15"},
      {u"hh tt", kQuarterPastNoon, u"12 PM"},
      {u"'o''clock' HH", kMarch5th2024, u"o'clock 09"},
      {u"gg yyyy", kMarch5th2024, u" 2024"},
      {u"[yyyy]-x", kMarch5th2024, u"[2024]-x"},
      {u"'open", kMarch5th2024, u"open"},
      {u"", kMarch5th2024, u""},
      {u"yyyy", -1, u""},
  };
  LXLocaleRef en = English();
  ASSERT_TRUE(en);
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.picture, row.picture + std::char_traits<char16_t>::length(row.picture)));
    LXString out;
    // Old content must be replaced, not appended to.
    out.Append(u"stale");
    EXPECT_EQ(std::u16string(lxcrt::FormatPicture(row.time, en.get(), row.picture, &out, false, false, 0)),
              row.expected);
  }
  LXString out;
  // A null locale or picture must still return a valid empty string, since std::u16string is built
  // from the result.
  EXPECT_EQ(std::u16string(LXFormatDateTime(kMarch5th2024, nullptr, u"yyyy", &out)), u"");
  EXPECT_EQ(std::u16string(LXFormatDateTime(kMarch5th2024, en.get(), nullptr, &out)), u"");
}

TEST(LXFormatDateTime, ZoneOffset) {
  struct Row {
    bool hasZone;
    int32_t bias;
    const char16_t* expected;
  };
  // The bias is in minutes and has the opposite sign of the printed offset: -345 is 5 * 60 + 45
  // and prints +05'45'. A zero bias prints nothing, as does a missing zone.
  const Row rows[] = {
      {true, -60, u"<+01'00'>"}, {true, 330, u"<-05'30'>"}, {true, -345, u"<+05'45'>"},
      {true, 0, u"<>"},          {false, -60, u"<>"},
  };
  LXLocaleRef en = English();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bias);
    LXString out;
    EXPECT_EQ(std::u16string(lxcrt::FormatPicture(kMarch5th2024, en.get(), u"<Z>", &out, false, row.hasZone, row.bias)),
              row.expected);
  }
}

TEST(LXFormatTime, TakesOnlyTimeTokens) {
  LXLocaleRef en = English();
  LXString out;
  // Date and zone letters are copied as they are, but quotes are still removed.
  EXPECT_EQ(std::u16string(LXFormatTime(kMarch5th2024, en.get(), u"HH:mm:ss tt dd MM Z 'yy'", &out)),
            u"09:07:30 AM dd MM Z yy");
}

}  // namespace
