// Locale information follows the user's POSIX locale variables.
#include "win32/locale.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "win32/error.h"
#include "win32/string.h"

namespace {

// Pins the locale variables for one test and puts them back afterwards.
class LocaleTest : public ::testing::Test {
 protected:
  // Each value is copied before unsetenv, since the pointer from getenv may not outlive a change
  // to the environment. An empty optional records a variable that was not set, which is different
  // from one set to an empty string.
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
  }
  // Variables that were unset before the test are removed again rather than restored as empty.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  static constexpr const char* kVars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// GetLocaleInfoW counts the terminator, so "deu" gives 4 and the string takes 3 units. A result of
// 0 becomes a marker text that matches no expected value.
std::u16string Info(LCID lcid, LCTYPE type) {
  WCHAR buf[64];
  int n = GetLocaleInfoW(lcid, type, buf, 64);
  return n > 0 ? std::u16string(buf, static_cast<size_t>(n - 1)) : u"<failed>";
}

TEST_F(LocaleTest, FollowsThePosixVariables) {
  struct Row {
    const char* var;
    const char* value;
    LCID lcid;
    std::u16string iso3, iso2, country, native, english;
  } rows[] = {
      {"LANG", "de_DE.UTF-8", 0x0407, u"deu", u"de", u"DE", u"Deutsch", u"German"},
      {"LC_ALL", "fr_CA", 0x0C0C, u"fra", u"fr", u"CA", u"fran\u00e7ais", u"French"},
      {"LANG", "C.UTF-8", 0x0409, u"eng", u"en", u"US", u"English", u"English"},
      {"LANG", "", 0x0409, u"eng", u"en", u"US", u"English", u"English"},
  };
  // Each row removes its variable at the end, so the next starts with all three unset. The
  // identifier holds the language in its low 10 bits and the region variant above them: French
  // 0x0C with variant 3 gives 0x0C0C. Both "C.UTF-8" and an empty value fall back to US English.
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.var) + "=" + r.value);
    setenv(r.var, r.value, 1);
    EXPECT_EQ(GetUserDefaultLCID(), r.lcid);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME2), r.iso3);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SISO639LANGNAME), r.iso2);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SISO3166CTRYNAME), r.country);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME), r.native);
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE), r.english);
    unsetenv(r.var);
  }
}

TEST_F(LocaleTest, ExplicitLcidsAndBufferRules) {
  EXPECT_EQ(Info(0x0411, LOCALE_SISO639LANGNAME2), u"jpn");
  // With no buffer and size 0 the call only reports the needed size, here three letters plus the
  // terminator.
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SISO639LANGNAME2, nullptr, 0), 4);
  WCHAR small[3];
  SetLastError(0);
  EXPECT_EQ(GetLocaleInfoW(0x0407, LOCALE_SISO639LANGNAME2, small, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  // The unknown type is reported as such, although the buffer is as small as in the call before.
  EXPECT_EQ(GetLocaleInfoW(0x0407, 0x7777, small, 3), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
}

}  // namespace
