// GUID text both ways and fresh GUIDs.
#include "com/guid_text.h"
#include "com/hresults.h"
#include "com/memory.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vl::test::HrIs;

// Converts GUIDs to text and back, using this value as the known result for parsing and as a
// non-zero filler for outputs that should be cleared. Parsing accepts braced text in either case,
// and formatting writes braces and upper case. Fresh GUIDs are checked for difference and for
// their version bits.
constexpr GUID kGuid = VL_GUID("3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA");

TEST(GuidText, ParsesBracedTextInEitherCase) {
  struct Row {
    const char* name;
    const char16_t* text;
  } rows[] = {
      {"upper", u"{3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA}"},
      {"lower", u"{3077cbda-34bb-4dbe-be4d-4da035cb49ba}"},
      {"mixed", u"{3077cBdA-34Bb-4dBE-bE4d-4Da035cB49bA}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CLSID c;
    EXPECT_THAT(CLSIDFromString(row.text, &c), HrIs(S_OK));
    EXPECT_TRUE(IsEqualGUID(c, kGuid));
    // Both parsers must agree on the same text.
    IID i;
    EXPECT_THAT(IIDFromString(row.text, &i), HrIs(S_OK));
    EXPECT_TRUE(IsEqualGUID(i, kGuid));
  }
}

TEST(GuidText, MalformedTextGivesClassString) {
  // Some rows, such as the short group and the moved dash, keep the full 38 characters, so a
  // length check alone would not reject them.
  struct Row {
    const char* name;
    const char16_t* text;
  } rows[] = {
      {"empty", u""},
      {"no braces", u"3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA"},
      {"missing close", u"{3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA"},
      {"trailing text", u"{3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA}x"},
      {"short group", u"{3077CBD-34BB-4DBE-BE4D-4DA035CB49BAA}"},
      {"dash moved", u"{3077CBDA-34BB4-DBE-BE4D-4DA035CB49BA}"},
      {"non-hex", u"{3077CBDA-34BB-4DBE-BE4D-4DA035CB49BG}"},
      {"sign inside", u"{+077CBDA-34BB-4DBE-BE4D-4DA035CB49BA}"},
      {"truncated", u"{3077CBDA-34BB"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts non-zero, so the comparison proves that a failed parse writes GUID_NULL.
    CLSID c = kGuid;
    EXPECT_THAT(CLSIDFromString(row.text, &c), HrIs(CO_E_CLASSSTRING));
    EXPECT_TRUE(IsEqualGUID(c, GUID_NULL));
  }
  CLSID c = kGuid;
  // Null text is not malformed: it succeeds and gives GUID_NULL, unlike the empty string above.
  EXPECT_THAT(CLSIDFromString(nullptr, &c), HrIs(S_OK));
  EXPECT_TRUE(IsEqualGUID(c, GUID_NULL));
}

TEST(GuidText, FormatsBracedUpperCaseAndRoundTrips) {
  // 38 characters and the terminator; the returned count includes both.
  OLECHAR buf[39];
  std::fill(std::begin(buf), std::end(buf), u'#');
  EXPECT_EQ(StringFromGUID2(VL_GUID("3077cbda-34bb-4dbe-be4d-0da035cb49ba"), buf, 39), 39);
  EXPECT_EQ(std::u16string(buf), u"{3077CBDA-34BB-4DBE-BE4D-0DA035CB49BA}");

  // One unit too short for the terminator: the call returns 0 and writes nothing.
  OLECHAR small[38];
  small[0] = u'#';
  EXPECT_EQ(StringFromGUID2(kGuid, small, 38), 0);
  EXPECT_EQ(small[0], u'#');

  LPOLESTR text = nullptr;
  ASSERT_THAT(StringFromCLSID(GUID_NULL, &text), HrIs(S_OK));
  EXPECT_EQ(std::u16string(text), u"{00000000-0000-0000-0000-000000000000}");
  CLSID back = kGuid;
  EXPECT_THAT(CLSIDFromString(text, &back), HrIs(S_OK));
  EXPECT_TRUE(IsEqualGUID(back, GUID_NULL));
  // StringFromCLSID allocates the text, and the caller frees it.
  CoTaskMemFree(text);
}

TEST(GuidText, CreateGuidGivesDistinctVersionFourGuids) {
  GUID a, b;
  ASSERT_THAT(CoCreateGuid(&a), HrIs(S_OK));
  ASSERT_THAT(CoCreateGuid(&b), HrIs(S_OK));
  EXPECT_FALSE(IsEqualGUID(a, b));
  for (const GUID& g : {a, b}) {
    // The top four bits of Data3 hold the version, here 4 for random GUIDs.
    EXPECT_EQ(g.Data3 >> 12, 4);
    // The top two bits must be binary 10, which masks to 0x80.
    EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
  }
  EXPECT_THAT(CoCreateGuid(nullptr), HrIs(E_INVALIDARG));
}

}  // namespace
