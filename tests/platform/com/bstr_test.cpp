// BSTR lengths, embedded NULs, reallocation and comparison.
#include "com/bstr.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Allocates, reallocates and compares BSTRs, reading back length, text and terminator. A BSTR
// points at its text, with a 32-bit byte count stored just before it, so lengths come from that
// prefix and embedded NULs count as text. Tests that hold raw BSTRs free them by hand, while
// vl::Bstr objects own theirs.
TEST(Bstr, LengthsCountEmbeddedNulsAndTextEndsWithNul) {
  struct Row {
    const char* name;
    // Carries its own length, because a plain pointer to text with an embedded NUL would lose what
    // follows it.
    std::u16string text;
  } rows[] = {
      {"empty", std::u16string()},
      {"plain", u"Courier New"},
      {"embedded NUL", std::u16string(u"ab\0cd", 5)},
      {"only NULs", std::u16string(3, u'\0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BSTR s = SysAllocStringLen(row.text.data(), UINT(row.text.size()));
    // Empty text still gets a real allocation; null is not the result for length 0.
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), row.text.size());
    EXPECT_EQ(SysStringByteLen(s), row.text.size() * 2);
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), row.text);
    EXPECT_EQ(s[row.text.size()], u'\0');
    uint32_t prefix;
    // "Courier New" has 11 units, so the prefix reads 22; the terminator is not counted.
    std::memcpy(&prefix, reinterpret_cast<char*>(s) - 4, 4);
    EXPECT_EQ(prefix, row.text.size() * 2);
    SysFreeString(s);
  }
}

TEST(Bstr, NullReadsAsEmptyAndAllocStringStopsAtNul) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);

  BSTR s = SysAllocString(u"ab\0cd");
  EXPECT_EQ(SysStringLen(s), 2u);
  SysFreeString(s);

  // A null source gives zeroed text of the asked length.
  BSTR z = SysAllocStringLen(nullptr, 3);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(std::u16string(z, 3), std::u16string(3, u'\0'));
  SysFreeString(z);
}

TEST(Bstr, ByteLenKeepsOddCountsAndNulTerminates) {
  BSTR s = SysAllocStringByteLen("abc", 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SysStringByteLen(s), 3u);
  // Three bytes hold one whole 16-bit unit, so the odd byte drops out of this count only.
  EXPECT_EQ(SysStringLen(s), 1u);
  // Two zero bytes follow the three data bytes, even though the count is odd.
  EXPECT_EQ(std::memcmp(s, "abc\0\0", 5), 0);
  SysFreeString(s);
}

TEST(Bstr, ReAllocReplacesTextEvenFromItsOwnBuffer) {
  BSTR s = SysAllocString(u"hello world");
  EXPECT_EQ(SysReAllocString(&s, u"bye"), TRUE);
  EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"bye");
  // The source is inside the string being replaced, so its text must be copied before the old
  // buffer is released.
  EXPECT_EQ(SysReAllocStringLen(&s, s + 1, 2), TRUE);
  EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"ye");
  // A null source leaves an empty string, not a null one.
  EXPECT_EQ(SysReAllocString(&s, nullptr), TRUE);
  EXPECT_EQ(SysStringLen(s), 0u);
  ASSERT_NE(s, nullptr);
  SysFreeString(s);
  EXPECT_EQ(SysReAllocString(nullptr, u"x"), FALSE);
}

TEST(Bstr, CompareByCodeUnitsWithNullAsEmpty) {
  // These owners must outlive the table, whose rows only borrow their pointers.
  vl::Bstr a(u"Courier New"), b(u"Courier New"), lower(u"courier new"), longer(u"Courier New2"), empty(u"");
  struct Row {
    const char* name;
    BSTR l, r;
    ULONG flags;
    HRESULT expected;
  } rows[] = {
      {"equal", a.get(), b.get(), 0, VARCMP_EQ},
      {"case differs", a.get(), lower.get(), 0, VARCMP_LT},
      {"case ignored", a.get(), lower.get(), NORM_IGNORECASE, VARCMP_EQ},
      {"prefix is less", a.get(), longer.get(), 0, VARCMP_LT},
      {"longer is greater", longer.get(), a.get(), 0, VARCMP_GT},
      {"null equals empty", nullptr, empty.get(), 0, VARCMP_EQ},
      {"null below text", nullptr, a.get(), 0, VARCMP_LT},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(VarBstrCmp(row.l, row.r, LOCALE_USER_DEFAULT, row.flags), row.expected);
  }
}

TEST(Bstr, OwnerCopiesMovesAndHandsOut) {
  vl::Bstr a(std::u16string_view(u"x\0y", 3));
  vl::Bstr copy = a;
  // Copying makes a second allocation, so the two owners can free independently.
  EXPECT_NE(copy.get(), a.get());
  EXPECT_EQ(copy.view(), a.view());
  vl::Bstr moved = std::move(copy);
  EXPECT_FALSE(copy);
  EXPECT_EQ(moved.size(), 3u);
  // detach gives up ownership, so the raw string has to be freed here.
  BSTR out = moved.detach();
  EXPECT_FALSE(moved);
  SysFreeString(out);
  vl::Bstr slot;
  *slot.put() = SysAllocString(u"out");
  EXPECT_EQ(slot.view(), u"out");
}

}  // namespace
