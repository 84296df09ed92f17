// UTF-16 helpers: conversion, comparison, case, number parsing and formatting.
#include "win32/string.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <functional>

#include "win32/error.h"

namespace {

using vl::win32::Utf16ToUtf8;
using vl::win32::Utf8ToUtf16;

// Each byte that cannot be decoded gives its own U+FFFD: the cut-off pair E2 82 gives two, the
// encoded surrogate ED A0 80 three. For valid input, F0 9F 98 80 is U+1F600; less 0x10000 that is
// 0xF600, which splits into D83D and DE00.
TEST(Utf8ToUtf16, ConvertsAndReplacesInvalidInput) {
  struct Row {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"empty", "", u""},
      {"ascii", "abc", u"abc"},
      {"two bytes", "\xc3\xa9", u"\u00e9"},
      {"three bytes", "\xe2\x82\xac", u"\u20ac"},
      {"four bytes → surrogate pair", "\xf0\x9f\x98\x80", u"\xd83d\xde00"},
      {"stray byte", "a\xff" "b", u"a\xfffd" "b"},
      {"truncated sequence", "\xe2\x82", u"\xfffd\xfffd"},
      {"overlong", "\xc0\xaf", u"\xfffd\xfffd"},
      {"encoded surrogate", "\xed\xa0\x80", u"\xfffd\xfffd\xfffd"},
      {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  // The NUL row builds both strings with an explicit length, since a plain literal would end at
  // the NUL. Literals such as "a\xff" "b" are split because b is a hex digit and would join the
  // escape.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Utf8ToUtf16(r.utf8), r.utf16);
  }
}

TEST(Utf16ToUtf8, ConvertsAndReplacesLoneSurrogates) {
  EXPECT_EQ(Utf16ToUtf8(u"Gr\u00fc\u00dfe \U0001F600"), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");
  // EF BF BD is U+FFFD in UTF-8, so a lone surrogate is replaced and the text after it is kept.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xd800" "b")), "a\xef\xbf\xbd" "b");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xdc00")), "\xef\xbf\xbd");
  // The cast picks the pointer overload, for which null is an empty string.
  EXPECT_EQ(Utf16ToUtf8(static_cast<const WCHAR*>(nullptr)), "");
}

TEST(Compare, OrdersAndIgnoresCaseWhereAsked) {
  struct Row {
    const WCHAR* a;
    const WCHAR* b;
    int exact;
    int noCase;
  } rows[] = {
      {u"abc", u"abc", 0, 0},        {u"abc", u"ABC", 1, 0},   {u"abc", u"abd", -1, -1},
      {u"ab", u"abc", -1, -1},       {u"\u00e9t\u00e9", u"\u00c9T\u00c9", 1, 0},
      {nullptr, u"", 0, 0},          {u"eng", u"deu", 1, 1},
  };
  // Reduces a result to -1, 0 or 1, because only its sign is part of the contract.
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf16ToUtf8(r.a) + " vs " + Utf16ToUtf8(r.b));
    // The exact order follows code unit values: 'a' (0x61) sorts after 'A' (0x41), so "abc"
    // against "ABC" gives 1. A null string compares equal to an empty one.
    EXPECT_EQ(sign(lstrcmpW(r.a, r.b)), r.exact);
    EXPECT_EQ(sign(lstrcmpiW(r.a, r.b)), r.noCase);
  }
  // The length counts UTF-16 units: two for the surrogate pair and one for the x.
  EXPECT_EQ(lstrlenW(u"\U0001F600x"), 3);
  EXPECT_EQ(lstrlenW(nullptr), 0);
}

// An empty search text is not found, unlike with strstr, which would return the start of the text.
TEST(StrStrIW, FindsCaseInsensitiveSubstrings) {
  const WCHAR* text = u"Image Resolution is INCORRECT";
  struct Row {
    const WCHAR* find;
    int offset;  // -1: not found
  } rows[] = {{u"resolution", 6}, {u"incorrect", 20}, {u"image", 0}, {u"missing", -1}, {u"", -1},
              {u"INCORRECT!", -1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf16ToUtf8(r.find));
    const WCHAR* got = StrStrIW(text, r.find);
    EXPECT_EQ(got ? got - text : -1, r.offset);
  }
}

TEST(CharUpperW, UpperCasesInPlaceOrOneCharacter) {
  WCHAR s[] = u"deu-\u00e9\u00df\U0001F600";
  // Given a pointer, the call changes the text in place and returns that same pointer.
  EXPECT_EQ(CharUpperW(s), s);
  EXPECT_EQ(std::u16string(s), u"DEU-\u00c9\u00df\U0001F600");  // ß has no single-unit upper case
  // A value that fits in 16 bits is taken as a character and not as an address, so the result is
  // the upper-case character and must not be dereferenced.
  auto one = reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(uintptr_t{u'q'})));
  EXPECT_EQ(one, uintptr_t{u'Q'});
}

// Base 0 reads the prefix: "0x1A" is hex, and "019" is octal, stopping at the 9 with value 1 after
// two units. "0x" with no digit after it is just the 0, so one unit is consumed. The limits are
// those of a 32-bit LONG, even where the platform's long is wider.
TEST(WcsToL, FollowsTheRunTimeRules) {
  struct Row {
    const WCHAR* text;
    int base;
    LONG value;
    int consumed;
    int err;
  } rows[] = {
      {u"123", 10, 123, 3, 0},
      {u"  -42x", 10, -42, 5, 0},
      {u"+7", 10, 7, 2, 0},
      {u"0x1A", 0, 26, 4, 0},
      {u"0X1a", 16, 26, 4, 0},
      {u"017", 0, 15, 3, 0},
      {u"019", 0, 1, 2, 0},
      {u"0x", 16, 0, 1, 0},
      {u"1x", 10, 1, 1, 0},
      {u"abc", 10, 0, 0, 0},
      {u"", 10, 0, 0, 0},
      {u"z", 36, 35, 1, 0},
      {u"2147483647", 10, INT32_MAX, 10, 0},
      {u"2147483648", 10, INT32_MAX, 10, ERANGE},
      {u"-2147483648", 10, INT32_MIN, 11, 0},
      {u"-2147483649", 10, INT32_MIN, 11, ERANGE},
      {u"99999999999999999999999", 10, INT32_MAX, 23, ERANGE},
      {u"5", 1, 0, 0, EINVAL},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf16ToUtf8(r.text) + " base " + std::to_string(r.base));
    WCHAR* end = nullptr;
    // Starts at a value no row expects, so the call has to store the result itself, zero on
    // success included.
    int err = -1;
    errno = 0;
    EXPECT_EQ(vl::win32::WcsToL(r.text, &end, r.base, &err), r.value);
    // Out-of-range digits are still consumed to the end, whereas text without a number, or a bad
    // base, leaves end at the start.
    EXPECT_EQ(end - r.text, r.consumed);
    EXPECT_EQ(err, r.err);
    EXPECT_EQ(errno, r.err);
  }
}

// A minus sign negates modulo 2^32, so "-1" gives 4294967295 and no error. Only a magnitude that
// does not fit is clamped and reported: 4294967296 becomes 4294967295 with ERANGE.
TEST(WcsToUL, ClampsAndNegatesLikeTheRunTime) {
  struct Row {
    const WCHAR* text;
    ULONG value;
    int err;
  } rows[] = {{u"4294967295", 4294967295u, 0}, {u"4294967296", 4294967295u, ERANGE}, {u"-1", 4294967295u, 0},
              {u"0xffffffff", 4294967295u, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf16ToUtf8(r.text));
    int err = -1;
    // Base 0 lets the hex row be recognised by its prefix; the null end pointer is allowed.
    EXPECT_EQ(vl::win32::WcsToUL(r.text, nullptr, 0, &err), r.value);
    EXPECT_EQ(err, r.err);
  }
  int err = -1;
  // One below the smallest 64-bit value clamps to that value.
  EXPECT_EQ(vl::win32::WcsToLL(u"-9223372036854775809", nullptr, 10, &err), INT64_MIN);
  EXPECT_EQ(err, ERANGE);
}

// The comma is never a decimal separator, so "2,5" stops after one unit with 2.0. An overflow
// gives infinity and ERANGE but still consumes the whole number.
TEST(WcsToD, ParsesWithAPointAndReportsRange) {
  struct Row {
    const WCHAR* text;
    double value;
    int consumed;
    int err;
  } rows[] = {{u"3.25", 3.25, 4, 0},     {u" -1e3x", -1000.0, 5, 0}, {u"1e999", HUGE_VAL, 5, ERANGE},
              {u"abc", 0.0, 0, 0},       {u"2,5", 2.0, 1, 0},         {u"7\u00e9", 7.0, 1, 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(Utf16ToUtf8(r.text));
    WCHAR* end = nullptr;
    int err = -1;
    EXPECT_EQ(vl::win32::WcsToD(r.text, &end, &err), r.value);
    EXPECT_EQ(end - r.text, r.consumed);
    EXPECT_EQ(err, r.err);
  }
}

TEST(FormatW, TakesUtf16ForWideStrings) {
  struct Row {
    const char* name;
    // Each row wraps its call in a function because the argument lists differ in number and type,
    // which a table of values could not hold.
    std::function<std::u16string()> format;
    std::u16string expected;
  } rows[] = {
      {"%s and %ls are wide", [] { return vl::win32::FormatW(u"%s|%ls", u"w\u00e9", u"\U0001F600"); },
       u"w\u00e9|\U0001F600"},
      {"%hs and %S are narrow", [] { return vl::win32::FormatW(u"%hs|%S", "n\xc3\xa9", "x"); }, u"n\u00e9|x"},
      {"width and precision on strings", [] { return vl::win32::FormatW(u"[%5.2s][%-4s]", u"abcdef", u"ab"); },
       u"[   ab][ab  ]"},
      {"null string", [] { return vl::win32::FormatW(u"%s", static_cast<const WCHAR*>(nullptr)); }, u"(null)"},
      {"integers", [] { return vl::win32::FormatW(u"%d|%5d|%-3d|%05d|%+d", -7, 42, 1, 42, 3); },
       u"-7|   42|1  |00042|+3"},
      {"hex and sizes", [] { return vl::win32::FormatW(u"%x|%08X|%#x|%I64d|%lld|%u", 255u, 0xBEEFu, 16u,
                                                       -5000000000LL, 1LL << 40, 4294967295u); },
       u"ff|0000BEEF|0x10|-5000000000|1099511627776|4294967295"},
      {"star width", [] { return vl::win32::FormatW(u"[%*d][%-*d]", 4, 7, 3, 8); }, u"[   7][8  ]"},
      {"doubles", [] { return vl::win32::FormatW(u"%.2f|%g|%e", 3.14159, 0.5, 1000.0); },
       u"3.14|0.5|1.000000e+03"},
      {"characters", [] { return vl::win32::FormatW(u"%c%c|%hc", u'\u00e9', u'x', 'n'); }, u"\u00e9x|n"},
      {"percent and a lone one at the end", [] { return vl::win32::FormatW(u"100%% 5%"); }, u"100% 5%"},
      {"%n writes nothing", [] { int n = 0; auto s = vl::win32::FormatW(u"a%nb", &n); return n == 0 ? s : u"!"; },
       u"ab"},
  };
  // In the string row, %5.2s first cuts "abcdef" to "ab" and then pads it on the left to five
  // units. The %n row hands back "!" if its variable was written, so a stored count fails the
  // comparison.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(r.format(), r.expected);
  }
}

TEST(Format, NarrowFormTakesUtf16ForLs) {
  EXPECT_EQ(vl::win32::Format("path=\"%ls\", error=%08X", u"C:\\Gr\u00fc\u00dfe", 0x8007007Eu),
            "path=\"C:\\Gr\xc3\xbc\xc3\x9f" "e\", error=8007007E");
  EXPECT_EQ(vl::win32::Format("%s|%S|%lc", "n", u"w", u'\u00e9'), "n|w|\xc3\xa9");
}

TEST(SwprintfS, WritesWhatFitsOrNothing) {
  WCHAR buf[8];
  EXPECT_EQ(swprintf_s(buf, 8, u"%s %d", u"abc", 12), 6);
  EXPECT_EQ(std::u16string(buf), u"abc 12");
  // "abc 12" needs six units and a NUL, so a size of 6 is one short. The buffer still holds the
  // earlier text, so the zero checked below shows that the failed call emptied it and did not
  // truncate.
  EXPECT_EQ(swprintf_s(buf, 6, u"%s %d", u"abc", 12), -1);
  EXPECT_EQ(buf[0], 0);
}

TEST(MultiByteToWideChar, ConvertsCodePagesWithLengthQueries) {
  struct Row {
    const char* name;
    UINT cp;
    std::string in;
    std::u16string out;
  } rows[] = {
      {"UTF-8", CP_UTF8, "\xe2\x82\xac", u"\u20ac"},
      {"1252 high range", 1252, "\x80\x9f\xe9", u"\u20ac\u0178\u00e9"},
      {"ANSI is 1252", CP_ACP, "\x92", u"\u2019"},
      {"Latin-1", 28591, "\x80\xe9", u"\u0080\u00e9"},
      {"UTF-8 invalid replaced", CP_UTF8, "a\xff", u"a\xfffd"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    int n = static_cast<int>(r.in.size());
    // A null buffer of size zero asks for the length only; the call after it must then write
    // exactly that many units.
    EXPECT_EQ(MultiByteToWideChar(r.cp, 0, r.in.data(), n, nullptr, 0), static_cast<int>(r.out.size()));
    WCHAR buf[16];
    ASSERT_EQ(MultiByteToWideChar(r.cp, 0, r.in.data(), n, buf, 16), static_cast<int>(r.out.size()));
    // With an explicit input length no NUL is written, so the text is built from the known size.
    EXPECT_EQ(std::u16string(buf, r.out.size()), r.out);
  }
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", -1, nullptr, 0), 3);  // -1 counts the NUL
  WCHAR small[1];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "ab", 2, small, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  // The flag turns into a failure what the last table row accepts: without it the same bytes
  // convert with U+FFFD.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
  SetLastError(0);
  // Code page 932 is not supported here, so even plain ASCII input is refused.
  EXPECT_EQ(MultiByteToWideChar(932, 0, "a", 1, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WideCharToMultiByte, ConvertsAndReportsDefaults) {
  char buf[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20ac", 1, buf, 16, nullptr, nullptr), 3);
  EXPECT_EQ(std::string(buf, 3), "\xe2\x82\xac");
  BOOL used = FALSE;
  // The euro sign has the 1252 byte 0x80, but U+4E00 has none, so it becomes '?' and sets used.
  EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u20ac\u4e00", 2, buf, 16, nullptr, &used), 2);
  EXPECT_EQ(std::string(buf, 2), "\x80?");
  EXPECT_TRUE(used);
}

}  // namespace
