// LXString, comparisons, the 16-bit search, fixed formatting, bit sets and bit counts.
#include "lxcrt/bits.h"
#include "lxcrt/errors.h"
#include "lxcrt/lxstring.h"
#include "lxcrt/shared_state.h"
#include "lxcrt/src/string_internal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Runs the lxcrt string, search, formatting and bit helpers over tables of inputs and compares
// results with expected values, or with a simpler routine on the same data. String tests change an
// LXString and then compare a copy taken by length(), so a wrong length shows up as well as wrong
// text. The scalar search and the arithmetic bit count act as the references for the faster forms.
// Tests share no state, so they can run in any order.
std::u16string Text(const LXString& s) { return std::u16string(s.c_str(), size_t(s.length())); }

// Capacity leaves out the terminator and comes out as length | 31: 31 units still fit in 31, while
// 32 moves to 63 and 1000 to 1023. The terminator sits at index length, one past the counted text.
TEST(LXString, GrowsInSteps0f32CodeUnits) {
  struct Row {
    int32_t length;
    int32_t capacity;
  };
  const Row rows[] = {{1, 31}, {31, 31}, {32, 63}, {63, 63}, {64, 95}, {1000, 1023}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    LXString s;
    ASSERT_TRUE(s.AppendRepeated(u'x', row.length));
    EXPECT_EQ(s.length(), row.length);
    EXPECT_EQ(s.capacity(), row.capacity);
    EXPECT_EQ(s.c_str()[row.length], u'\0');
  }
}

// An unwritten string has no buffer, which data() reports as null, yet c_str() must still point at
// a readable terminator.
TEST(LXString, EmptyStringReadsAsEmptyText) {
  LXString s;
  ASSERT_NE(s.c_str(), nullptr);
  EXPECT_EQ(s.c_str()[0], u'\0');
  EXPECT_EQ(s.data(), nullptr);
}

TEST(LXString, AppendSetLengthAndRepeat) {
  LXString s;
  EXPECT_TRUE(s.Append(u"abc"));
  // The count limits the source, so only "de" is taken.
  EXPECT_TRUE(s.Append(u"defgh", 2));
  EXPECT_TRUE(s.AppendRepeated(u'-', 3));
  EXPECT_EQ(Text(s), u"abcde---");
  EXPECT_TRUE(s.SetLength(2));
  EXPECT_EQ(Text(s), u"ab");
  // A negative length is refused and must leave the text untouched.
  EXPECT_FALSE(s.SetLength(-1));
  EXPECT_EQ(Text(s), u"ab");
  // Appending a part of itself survives the growth that moves the buffer.
  EXPECT_TRUE(s.AppendRepeated(u'z', 40));
  // The source lies in the string's own buffer. Doubling 42 units to 84 outgrows a capacity of 63,
  // so the old text must stay readable until it has been copied.
  EXPECT_TRUE(s.Append(s.c_str(), s.length()));
  EXPECT_EQ(s.length(), 84);
  // Index 42 is where the second copy starts: the two kept letters, then the first z.
  EXPECT_EQ(Text(s).substr(42, 3), u"abz");
}

TEST(LXString, FormatTable) {
  struct Row {
    const char16_t* expected;
    // Lambdas without captures convert to plain function pointers, so one table can hold Format
    // calls with different argument types.
    bool (*format)(LXString&);
  };
  // %s and %ls take 16-bit text, %hs and %S narrow text. In %5.2s the precision cuts "abc" to "ab"
  // before the width pads it to five. In %*d the 3 is consumed as the width and 9 is the value,
  // giving two spaces and a 9.
  const Row rows[] = {
      {u"hr = 8007000e.", [](LXString& s) { return s.Format(u"hr = %08x.", 0x8007000Eu); }},
      {u"83FF007E", [](LXString& s) { return s.Format(u"%08X", 0x83FF007Eu); }},
      {u"[  -42|7   ]", [](LXString& s) { return s.Format(u"[%5d|%-4u]", -42, 7u); }},
      {u"wide narrow", [](LXString& s) { return s.Format(u"%s %hs", u"wide", "narrow"); }},
      {u"ls S", [](LXString& s) { return s.Format(u"%ls %S", u"ls", "S"); }},
      {u"(null)", [](LXString& s) { return s.Format(u"%s", static_cast<const char16_t*>(nullptr)); }},
      {u"abc|   ab", [](LXString& s) { return s.Format(u"%.3s|%5.2s", u"abcdef", u"abc"); }},
      {u"x=Ä y", [](LXString& s) { return s.Format(u"x=%c %c", u'Ä', u'y'); }},
      {u"3.14 1e+10 2.5", [](LXString& s) { return s.Format(u"%.2f %g %.1f", 3.14159, 1e10, 2.5); }},
      {u"-9000000000 ff", [](LXString& s) { return s.Format(u"%lld %I64x", -9000000000LL, 255ULL); }},
      {u"100% *  9*", [](LXString& s) { return s.Format(u"100%% *%*d*", 3, 9); }},
      {u"", [](LXString& s) { return s.Format(u"%s", u""); }},
  };
  for (const Row& row : rows) {
    // Narrowed unit by unit, which is enough for a label in failure output.
    SCOPED_TRACE(std::string(row.expected, row.expected + std::char_traits<char16_t>::length(row.expected)));
    LXString s;
    // Earlier content shows that Format replaces the text and does not append to it.
    s.Append(u"old text");
    ASSERT_TRUE(row.format(s));
    EXPECT_EQ(Text(s), row.expected);
  }
}

TEST(LXString, FormatFailureLeavesTheStringAsItWas) {
  LXString s;
  s.Append(u"keep");
  EXPECT_FALSE(s.Format(u"%y", 1));
  // The text before the lone % is valid, so this also shows that a partial result never reaches
  // the string.
  EXPECT_FALSE(s.Format(u"tail %"));
  EXPECT_EQ(Text(s), u"keep");
}

TEST(LXString, FormatSizesTheBufferFromTheMeasuredLength) {
  LXString s;
  // Zero padding to width 100 makes the output far longer than the format text.
  ASSERT_TRUE(s.Format(u"%0100d", 5));
  EXPECT_EQ(s.length(), 100);
  // 100 | 31 is 127, the same step rule as for appended text.
  EXPECT_EQ(s.capacity(), 100 | 31);
}

TEST(LXCompareNoCase, Table) {
  struct Row {
    const char16_t* a;
    const char16_t* b;
    int32_t count;
    int sign;
  };
  // The count is an upper limit, not a promise about length. In the row with count 2 and a result
  // of -1 the first pair folds to equal, so the second letter decides.
  const Row rows[] = {
      {u"abc", u"ABD", 3, -1},
      {u"abc", u"ABC", 3, 0},
      {u"ABD", u"abc", 3, 1},
      {u"abX", u"abY", 2, 0},         // only count units compare
      {u"z", u"\u00e4", 1, -1},       // below 128 sorts before 128 and above
      {u"\u00e4", u"z", 1, 1},
      {u"\u00e4bc", u"\u00c4BC", 3, 0},  // system upper-casing above 127
      {u"\u00e4a", u"\u00c4b", 2, -1},
      {u"[", u"a", 1, 1},             // '[' (0x5B) against 'A' (0x41) after mapping
      {u"ab", u"ab", 10, 0},          // both texts end before count
      {u"ab", u"abc", 10, -1},
  };
  for (const Row& row : rows) {
    const int r = LXCompareNoCase(row.a, row.b, row.count);
    // Only the sign of the result is checked, so it is reduced to -1, 0 or 1 first.
    EXPECT_EQ((r > 0) - (r < 0), row.sign) << row.count;
  }
}

TEST(LXLessOrdinal, Table) {
  struct Row {
    const char16_t* a;
    int32_t aLength;
    const char16_t* b;
    int32_t bLength;
    bool less;
  };
  // A length of -1 means the text ends at its NUL. With explicit lengths of 2, "abc" and "abz" are
  // equal and therefore not less. "B" sorts before "a" because code units compare without case
  // mapping.
  const Row rows[] = {
      {u"abc", -1, u"abd", -1, true}, {u"abd", -1, u"abc", -1, false}, {u"ab", -1, u"abc", -1, true},
      {u"abc", -1, u"ab", -1, false}, {u"abc", 2, u"abz", 2, false},   {u"B", -1, u"a", -1, true},
      {u"", -1, u"", -1, false},
  };
  for (const Row& row : rows) EXPECT_EQ(LXLessOrdinal(row.a, row.aLength, row.b, row.bLength), row.less);
}

TEST(LXFindChar16, AgreesWithTheScalarSearchAtEveryOffset) {
  using Finder = const WCHAR* (*)(const WCHAR*, WCHAR, SIZE_T);
  struct Variant {
    const char* name;
    Finder find;
    bool available;
  };
  // The AVX2 form may run only where the processor has those instructions; elsewhere the call
  // would fault, so its row is skipped.
  const Variant variants[] = {
      {"dispatching", LXFindChar16, true},
      {"sse2", lxcrt::FindChar16Sse2, true},
      {"avx2", lxcrt::FindChar16Avx2, LXHasAvx2()},
  };
  std::vector<WCHAR> base(80);
  // Values from 0x100 up never equal 0x41, so the only matches are the planted ones. Since start +
  // count stays at or below 72, writes stay inside the 80 units.
  for (size_t i = 0; i < base.size(); ++i) base[i] = WCHAR(0x100 + i);
  for (const Variant& v : variants) {
    if (!v.available) continue;
    SCOPED_TRACE(v.name);
    for (size_t start = 0; start < 8; ++start) {        // unaligned starts
      for (size_t count = 0; count + start <= 72; ++count) {
        for (size_t at = 0; at <= count; ++at) {           // at == count: not present
          std::vector<WCHAR> a = base;
          const WCHAR wanted = at < count ? WCHAR(0x41) : WCHAR(0);
          if (at < count) a[start + at] = wanted;
          if (at + 1 < count) a[start + at + 1] = wanted;  // the first match wins
          a[start + count] = WCHAR(0x41);                // a match just past the end is ignored
          const WCHAR* p = a.data() + start;
          ASSERT_EQ(v.find(p, WCHAR(0x41), count), lxcrt::FindChar16Scalar(p, WCHAR(0x41), count))
              << "count " << count << " at " << at;
        }
      }
    }
    // Zero is an ordinary value to find here: the search is bounded by count and does not stop at
    // a NUL.
    const WCHAR zeros[20] = {};
    EXPECT_EQ(v.find(zeros, 0, 20), zeros);
    EXPECT_EQ(v.find(zeros, 1, 20), nullptr);
  }
}

TEST(LXFormatFixed, FormatsIntoSixtyFourBytes) {
  char buffer[64];
  EXPECT_EQ(LXFormatFixed(buffer, "%s(%d)", "file.cpp", 42), 12);
  EXPECT_STREQ(buffer, "file.cpp(42)");
  // The 64 bytes include the terminator, so 63 characters fit and 64 give -1.
  EXPECT_EQ(LXFormatFixed(buffer, "%63d", 1), 63);
  EXPECT_EQ(LXFormatFixed(buffer, "%64d", 1), -1);
}

TEST(LXBitSet, ResizeAndFill) {
  struct Row {
    uint32_t bits;
    uint64_t lastWord;
  };
  // lastWord holds just the bits that belong to the set: 65 bits leave one in the second word, 130
  // leave two in the third. Fill must keep the bits above them clear, or the count below would
  // exceed the set's size.
  const Row rows[] = {{1, 0x1}, {63, 0x7FFFFFFFFFFFFFFF}, {64, ~0ull}, {65, 0x1}, {130, 0x3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.bits);
    LXBitSet set;
    ASSERT_TRUE(set.Resize(row.bits));
    // Rounds up to whole words: 65 bits give 128 / 64 = 2.
    const uint32_t words = (row.bits + 63) / 64;
    for (uint32_t i = 0; i < words; ++i) EXPECT_EQ(set.words[i], 0u);
    set.Fill(true);
    EXPECT_EQ(set.words[words - 1], row.lastWord);
    EXPECT_EQ(LXCountBits(set.words, words), row.bits);
    set.Fill(false);
    EXPECT_EQ(LXCountBits(set.words, words), 0u);
  }
}

TEST(LXBitSet, GrowingZeroesTheNewWordsAndZeroFrees) {
  LXBitSet set;
  ASSERT_TRUE(set.Resize(64));
  set.Fill(true);
  // 200 bits need four words; the first keeps its old value and the three new ones start at zero.
  ASSERT_TRUE(set.Resize(200));
  EXPECT_EQ(set.words[0], ~0ull);
  EXPECT_EQ(set.words[1] | set.words[2] | set.words[3], 0u);
  ASSERT_TRUE(set.Resize(0));
  EXPECT_EQ(set.words, nullptr);
  EXPECT_EQ(set.count, 0u);
}

TEST(LXCountBits, BothFormsAgree) {
  // A fixed seed makes a failing run repeatable.
  std::mt19937_64 rng(5);
  std::vector<uint64_t> words(257);
  for (uint64_t& w : words) w = rng();
  words[3] = 0;
  words[4] = ~0ull;
  // Five words take in the all-zero and all-one words set above, and zero words must count as 0.
  for (size_t n : {size_t(0), size_t(1), size_t(5), words.size()}) {
    EXPECT_EQ(LXCountBits(words.data(), n), LXCountBitsArithmetic(words.data(), n)) << n;
  }
  EXPECT_EQ(LXCountBitsArithmetic(&words[4], 1), 64u);
}

TEST(LXFatalError, EndsTheProcessAbnormally) {
  // The empty pattern accepts whatever the dying process prints; only the abnormal end matters.
  EXPECT_DEATH(LXFatalError(__FILE__, __LINE__), "");
}

TEST(LXCreateGuid, GivesADifferentGuidEachTime) {
  GUID a{}, b{};
  // The same GUID comes back both as the return value and through the pointer.
  const GUID r = LXCreateGuid(&a);
  LXCreateGuid(&b);
  EXPECT_EQ(r, a);
  EXPECT_NE(a, b);
  EXPECT_NE(a, GUID_NULL);
}

}  // namespace
