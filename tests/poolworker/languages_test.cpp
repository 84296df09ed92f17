// Language entries and tables, code matching, the language-list text and the GetLangs block.
#include "LanguageTables.h"
#include "Languages.h"
#include "WorkerSystem.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ocr::LanguageCollection;
using vl::test::HrIs;

// Puts the default system table back when the test's scope ends, also when a failed ASSERT leaves
// it early. Declare it before replacing an entry, or the fake would leak into later tests.
class ScopedSystem {
 public:
  ~ScopedSystem() { System() = DefaultSystem(); }
  WorkerSystem* operator->() { return &System(); }
};

// Keeps the low byte of each unit, which is enough for the ASCII texts used as trace labels.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A collection built as the loader builds it, from (internal name, display name) pairs.
vl::ComPtr<LanguageCollection> Collection(std::initializer_list<std::pair<const char16_t*, const char16_t*>> langs) {
  auto c = vl::MakeCom<LanguageCollection>();
  for (const auto& [internal, display] : langs) c->Insert(ocr::MakeLanguageEntry(internal, display));
  return c;
}

TEST(LanguageTablesTest, RowsAsListed) {
  EXPECT_EQ(std::u16string(ocr::LanguageCodeTable[0].code), u"abk");
  EXPECT_EQ(std::u16string(ocr::LanguageCodeTable[209].name), u"OcrB");
  EXPECT_EQ(std::u16string(ocr::NativeLanguageNameTable[202].nativeName), u"Dansk (Fraktur)");
  int empty = 0;
  // Each comparison adds 0 or 1, so the sum is the number of rows with an empty native name.
  for (const auto& row : ocr::NativeLanguageNameTable) empty += row.nativeName[0] == 0;
  EXPECT_EQ(empty, 9);
}

TEST(LanguageEntryTest, CodeAndNativeNameFromTheTablesThenTheLocales) {
  // Static, because the lambda below must stay free of captures to be stored as a function
  // pointer.
  static std::u16string asked;
  ScopedSystem sys;
  sys->GetLocaleNativeLanguageName = [](const WCHAR* iso3, WCHAR* buffer, int size) {
    asked = iso3;
    const std::u16string name = u"Afrikaans (locale)";
    // The size includes the terminator: the name has 18 characters, so it needs room for 19 and
    // returns 19. Too little room returns 0.
    if (int(name.size()) + 1 > size) return 0;
    std::copy(name.begin(), name.end(), buffer);
    buffer[name.size()] = 0;
    return int(name.size()) + 1;
  };
  struct Case {
    const char16_t* internal;
    const char16_t* display;
    const char16_t* code;
    const char16_t* native;
    const char16_t* shownAs;
  };
  // The fake locale names any code it is asked about. The empty native name of Klingon therefore
  // shows that no locale answer is used when the table has no code; the internal name then serves
  // as the code. Afrikaans has a code but takes its native name from the locale.
  const Case cases[] = {
      {u"German", u"German", u"deu", u"Deutsch", u"German"},
      {u"english", u"", u"eng", u"English", u"english"},  // table names match ignoring case
      {u"AzeriLatin", u"Azeri (Latin)", u"aze_latn", u"Azərbaycan dili", u"Azeri (Latin)"},
      {u"Afrikaans", u"Afrikaans", u"afr", u"Afrikaans (locale)", u"Afrikaans"},
      {u"Klingon", u"Klingon", u"Klingon", u"", u"Klingon"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.internal));
    asked.clear();
    ocr::LanguageEntry e = ocr::MakeLanguageEntry(c.internal, c.display);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.nativeName, c.native);
    EXPECT_EQ(e.displayName, c.shownAs);
    EXPECT_EQ(e.internalName, c.internal);
  }
  ocr::MakeLanguageEntry(u"Afrikaans", u"");
  // The locale is asked by the code from the table, not by the internal name.
  EXPECT_EQ(asked, u"afr");
}

TEST(LanguageCollectionTest, SortedByDisplayNameWithEqualNamesBeforeEarlierOnes) {
  auto c = vl::MakeCom<LanguageCollection>();
  c->Insert({u"German", u"", u"a", u"1"});
  c->Insert({u"English", u"", u"b", u"2"});
  c->Insert({u"Eng", u"", u"c", u"3"});
  c->Insert({u"English", u"", u"d", u"4"});
  c->Insert({u"Zulu", u"", u"e", u"5"});
  std::u16string order;
  for (const auto& e : c->entries()) order += e.code;
  // Eng sorts before the longer names it begins. The second English goes ahead of the first, so
  // the codes read 3, 4, 2, 1, 5.
  EXPECT_EQ(order, u"34215");
}

TEST(LanguageCollectionTest, GetItemChecksPointersAndIndex) {
  auto c = Collection({{u"English", u"English"}, {u"German", u"German"}});
  int count = 0;
  EXPECT_THAT(c->GetCount(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(c->GetCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 2);
  EXPECT_THAT(c->GetItem(0, nullptr, nullptr, nullptr), HrIs(E_POINTER));

  // Non-null markers show that a bad index clears the out pointers rather than leaving them. Index
  // 2 is the first one past a list of two.
  BSTR code = reinterpret_cast<BSTR>(0xdeadbeef), display = code, native = code;
  EXPECT_THAT(c->GetItem(2, &code, &display, &native), HrIs(E_INVALIDARG));
  EXPECT_EQ(code, nullptr);
  EXPECT_EQ(display, nullptr);
  EXPECT_EQ(native, nullptr);
  EXPECT_THAT(c->GetItem(-1, &code, nullptr, nullptr), HrIs(E_INVALIDARG));

  native = reinterpret_cast<BSTR>(0xdeadbeef);
  // One null out pointer is simply skipped, unlike the call above where all three are null.
  ASSERT_THAT(c->GetItem(1, &code, nullptr, &native), HrIs(S_OK));
  EXPECT_EQ(std::u16string(code), u"deu");
  EXPECT_EQ(std::u16string(native), u"Deutsch");
  // The strings returned belong to the caller.
  System().SysFreeString(code);
  System().SysFreeString(native);
}

TEST(LanguageListTest, ParsesCodesInTextOrder) {
  // Collection order (by display name): AzeriCyrillic, AzeriLatin, English, French, German.
  auto c = Collection({{u"German", u""}, {u"French", u""}, {u"English", u""}, {u"AzeriLatin", u""},
                       {u"AzeriCyrillic", u""}});
  struct Case {
    const char16_t* text;
    bool dropNegated;
    std::vector<int> expected;
  };
  // The numbers are positions in the sorted collection, so German is 4 although it was inserted
  // first. A negated code is either dropped or kept as the bitwise complement: ~4 is -5. This
  // marks position 0 as well, where a minus sign could not.
  const Case cases[] = {
      {u"deu, fra", true, {4, 3}},
      {u"!deu eng", true, {2}},
      {u"!deu eng", false, {~4, 2}},
      {u"~fra;eng+deu", false, {~3, 2, 4}},
      {u"aze", true, {0}},          // prefix: the first of aze_cyrl and aze_latn
      {u"AZE_LATN", true, {1}},     // exact, ignoring case
      {u"eng eng", true, {2, 2}},   // duplicates stay
      {u"x y ! e", true, {}},       // tokens shorter than two characters
      {u"", true, {}},
      {u"xyz en engl", true, {}},   // no match
      {u"\teng\r\n", true, {2}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.text));
    // Starts with a stray element, so a parser that appended without clearing would fail.
    std::vector<int> got{99};
    ocr::ParseLanguageList(t.text, c.get(), &got, t.dropNegated);
    EXPECT_EQ(got, t.expected);
  }
}

// What the list leaves out is what the pool refuses: the same tokens, by the same rule.
TEST(LanguageListTest, NamesTheCodesThatMatchNoLanguage) {
  auto c = Collection({{u"German", u""}, {u"English", u""}, {u"AzeriLatin", u""}});
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> unmatched;
  };
  // Tokens are reported whole and as written. One that is too short, such as "x", is silently left
  // out by the parser but named here.
  const Case cases[] = {
      {u"deu, eng", {}},
      {u"deu-CH", {u"deu-CH"}},          // no code goes on with "-CH"
      {u"aze", {}},                      // prefix up to "_"
      {u"aze-latn eng", {u"aze-latn"}},  // "-" is not "_"
      {u"!xyz eng", {}},                 // negated codes are not looked at
      {u"x eng yy", {u"x", u"yy"}},      // too short, and unknown
      {u"", {}},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.text));
    EXPECT_EQ(ocr::UnmatchedLanguageCodes(t.text, c.get()), t.unmatched);
  }
}

TEST(LanguageListTest, DefaultLanguageFollowsTheUserThenEnglishThenTheFirst) {
  // Static so that the lambda can read it without a capture; the loop sets it before each call.
  static const char16_t* user = nullptr;
  ScopedSystem sys;
  sys->GetUserLanguageIso3 = [](WCHAR* buffer, int size) {
    std::u16string s = user;
    std::copy(s.begin(), s.end(), buffer);
    buffer[s.size()] = 0;
    return int(s.size()) + 1;
  };
  auto withEnglish = Collection({{u"German", u""}, {u"English", u""}, {u"French", u""}});
  auto withoutEnglish = Collection({{u"German", u""}, {u"French", u""}});
  auto empty = vl::MakeCom<LanguageCollection>();
  struct Case {
    const char16_t* user;
    LanguageCollection* collection;
    int index;
    const char16_t* code;
  };
  // Sorted, the first collection is English 0, French 1, German 2, so "deu" gives 2 and an unknown
  // user language gives English at 0. Without English the first entry is French. An empty
  // collection gives -1.
  const Case cases[] = {
      {u"deu", withEnglish.get(), 2, u"deu"},
      {u"xyz", withEnglish.get(), 0, u"eng"},
      {u"", withEnglish.get(), 0, u"eng"},
      {u"xyz", withoutEnglish.get(), 0, u"fra"},
      {u"deu", empty.get(), -1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.user));
    user = c.user;
    // Filled beforehand so that the empty collection's case proves the code is overwritten even
    // when nothing is found.
    std::u16string code = u"junk";
    EXPECT_EQ(ocr::GetDefaultLanguage(c.collection, &code), c.index);
    EXPECT_EQ(code, c.code);
  }
  // An empty list's default index never reads out of bounds.
  EXPECT_EQ(ocr::GetLanguageInternalName(empty.get(), -1), u"English");
  // Index 3 is just past the end and gets the same fallback name as -1.
  EXPECT_EQ(ocr::GetLanguageInternalName(withEnglish.get(), 3), u"English");
  EXPECT_EQ(ocr::GetLanguageInternalName(withEnglish.get(), 1), u"French");
  EXPECT_EQ(ocr::FindLanguageByInternalName(withEnglish.get(), u"FRENCH"), 1);
  // Internal names must match in full, ignoring case; a beginning is not enough here, and an empty
  // name matches nothing.
  EXPECT_EQ(ocr::FindLanguageByInternalName(withEnglish.get(), u"Fren"), -1);
  EXPECT_EQ(ocr::FindLanguageByInternalName(withEnglish.get(), u""), -1);
}

TEST(GetLangsBlockTest, OneStringTableOfFourEntriesPerLanguage) {
  auto none = vl::MakeCom<LanguageCollection>();
  // Leftover bytes show that the block replaces the vector's content. With no language it is the
  // bare header, whose size of 8 counts itself.
  std::vector<uint8_t> out(3, 0xFF);
  ASSERT_THAT(ocr::BuildGetLangsBlock(none.get(), &out), HrIs(S_OK));
  EXPECT_EQ(out, (std::vector<uint8_t>{0x52, 0x54, 0x53, 0x41, 8, 0, 0, 0}));

  auto two = vl::MakeCom<LanguageCollection>();
  two->Insert({u"Ab", u"", u"I", u"c"});
  two->Insert({u"B", u"N", u"J", u"d"});
  ASSERT_THAT(ocr::BuildGetLangsBlock(two.get(), &out), HrIs(S_OK));
  // Sizes include the 8 header bytes and texts carry no terminator: "Ab" is 8 + 2 x 2 = 12. An
  // empty text still gets its entry of 8 bytes; leaving it out would shift the later ones, since a
  // reader tells the four texts apart by position.
  const std::vector<uint8_t> expected = {
      0x52, 0x54, 0x53, 0x41, 88, 0, 0, 0,                   // 'ASTR': 8 + 12 + 8 + 6 x 10
      0x5F, 0x52, 0x54, 0x53, 12, 0, 0, 0, 'A', 0, 'b', 0,   // display
      0x5F, 0x52, 0x54, 0x53, 8, 0, 0, 0,                    // native (empty)
      0x5F, 0x52, 0x54, 0x53, 10, 0, 0, 0, 'I', 0,           // internal
      0x5F, 0x52, 0x54, 0x53, 10, 0, 0, 0, 'c', 0,           // code
      0x5F, 0x52, 0x54, 0x53, 10, 0, 0, 0, 'B', 0,
      0x5F, 0x52, 0x54, 0x53, 10, 0, 0, 0, 'N', 0,
      0x5F, 0x52, 0x54, 0x53, 10, 0, 0, 0, 'J', 0,
      0x5F, 0x52, 0x54, 0x53, 10, 0, 0, 0, 'd', 0,
  };
  EXPECT_EQ(out, expected);
}

}  // namespace
