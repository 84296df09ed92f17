// The engine's languages through the real PoolWorker program started by the pool stand-in, and the
// decoding of the GetLangs block on the editor's side.
#include "pool/langs_item.h"

#include "com/com.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using vl::test::HrIs;

// Checks the language list from both ends: blocks built by hand go through the decoder, then a
// real worker is started and asked for the languages it has installed. The builders append
// integers low byte first and text as UTF-16 with the low byte first, so a test block can be
// spoiled at a known offset. The worker tests share a fixture that holds COM open and fills in the
// options; they compare the outcome's HRESULT, its exit code and the decoded languages.
void Put32(std::vector<BYTE>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(BYTE(v >> (8 * i)));
}

// A GetLangs block written from the format: 'ASTR', its size, then 'STR_' entries.
std::vector<BYTE> Block(const std::vector<std::u16string>& strings) {
  std::vector<BYTE> b;
  Put32(&b, 0x41535452);
  Put32(&b, 0);
  for (const auto& s : strings) {
    Put32(&b, 0x5354525F);
    // An entry's size counts its own 8-byte header: u"eng" gives 8 + 2 * 3 = 14.
    Put32(&b, uint32_t(8 + 2 * s.size()));
    for (char16_t c : s) {
      b.push_back(BYTE(c));
      b.push_back(BYTE(c >> 8));
    }
  }
  // The table size covers the header too, so it is known only now and overwrites the zero put at
  // offset 4; a table with no strings says 8.
  const uint32_t size = uint32_t(b.size());
  for (int i = 0; i < 4; ++i) b[4 + i] = BYTE(size >> (8 * i));
  return b;
}

TEST(DecodeLanguageBlock, FourStringsPerLanguage) {
  const std::vector<BYTE> two = Block({u"English", u"English", u"English", u"eng", u"Afrikaans", u"", u"Afrikaans",
                                       u"afr"});
  // The extra byte comes after the size was filled in, so the header says one byte less than the
  // length passed to the decoder.
  std::vector<BYTE> trailing = Block({u"English", u"English", u"English", u"eng"});
  trailing.push_back(0);
  std::vector<BYTE> badTag = two;
  // Offset 8 is the first byte after the table header, where the tag of the first entry starts.
  badTag[8] = 'X';
  const struct {
    const char* name;
    std::vector<BYTE> block;
    HRESULT hr;
    size_t count;
  } cases[] = {
      {"two languages", two, S_OK, 2},
      {"no language", Block({}), S_OK, 0},
      {"three strings", Block({u"English", u"English", u"English"}), E_INVALIDARG, 0},
      {"bytes after the table", trailing, E_INVALIDARG, 0},
      {"an entry without its tag", badTag, E_INVALIDARG, 0},
      {"cut short", std::vector<BYTE>(two.begin(), two.end() - 3), E_INVALIDARG, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with one element so that a count of 0 shows the decoder emptied the vector, on
    // refusal as well as for an empty table.
    std::vector<vl::pool::OcrLanguage> languages(1);
    EXPECT_THAT(vl::pool::DecodeLanguageBlock(c.block.data(), c.block.size(), &languages), HrIs(c.hr));
    EXPECT_EQ(languages.size(), c.count);
  }
  std::vector<vl::pool::OcrLanguage> languages;
  ASSERT_THAT(vl::pool::DecodeLanguageBlock(two.data(), two.size(), &languages), HrIs(S_OK));
  EXPECT_EQ(languages[1].displayName, u"Afrikaans");
  EXPECT_EQ(languages[1].nativeName, u"");
  EXPECT_EQ(languages[1].internalName, u"Afrikaans");
  EXPECT_EQ(languages[1].code, u"afr");
}

// Looks for the language data on this machine, so the worker test expects German exactly when its
// file is there.
bool GermanInstalled() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  const std::string folder = prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
  return std::filesystem::exists(folder + "/deu.traineddata");
}

class ListLanguagesTest : public ::testing::Test {
 protected:
  vl::com::ScopedCoInit coinit_;
  vl::pool::ListLanguagesOptions Options(bool push) {
    vl::pool::ListLanguagesOptions o;
    o.push = push;
    o.workerPath = vl::test::BinDir() + "/PoolWorker";
    o.workerStderr = vl::test::ScratchPath("langs-worker.log");
    return o;
  }
};

TEST_F(ListLanguagesTest, TheWorkerListsTheInstalledLanguagesByDisplayName) {
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    vl::pool::ListLanguagesOutcome out;
    ASSERT_THAT(vl::pool::ListLanguages(Options(push), &out), HrIs(S_OK));
    EXPECT_TRUE(out.reported);
    // E_ABORT is 0x80004004, so a pull worker ends with 4.
    EXPECT_EQ(out.workerExitCode, push ? 0 : int(E_ABORT & 0xFF));
    ASSERT_FALSE(out.languages.empty());
    const auto& first = out.languages[0];
    EXPECT_EQ(first.displayName, u"English");
    EXPECT_EQ(first.nativeName, u"English");
    EXPECT_EQ(first.internalName, u"English");
    EXPECT_EQ(first.code, u"eng");
    bool german = false;
    for (const auto& l : out.languages) {
      EXPECT_NE(l.internalName, u"OSD");  // the engine's auxiliary data is no language
      if (l.code == u"deu") {
        german = true;
        EXPECT_EQ(l.displayName, u"German");
        EXPECT_EQ(l.nativeName, u"Deutsch");
      }
    }
    EXPECT_EQ(german, GermanInstalled());
  }
}

TEST_F(ListLanguagesTest, AMissingEngineIsReportedByTheWorker) {
  auto options = Options(false);
  options.engineFolder = vl::test::ScratchPath("no-engine");
  vl::pool::ListLanguagesOutcome out;
  EXPECT_THAT(vl::pool::ListLanguages(options, &out), HrIs(HRESULT(0x83FF007E)));
  EXPECT_TRUE(out.reported);
  EXPECT_TRUE(out.languages.empty());
}

}  // namespace
