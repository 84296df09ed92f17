// Environment variables with Windows' buffer-size rules, and process/thread identity.
#include "win32/env.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "win32/error.h"
#include "win32/string.h"

namespace {

// The value is 10 characters long, so it needs 11 units with its terminator. A buffer that is too
// small gives the needed size with the terminator (11); a successful copy gives the length without
// it (10). A result below the passed size therefore means the text was written, and size 10 still
// fails because the terminator has no room.
TEST(GetEnvironmentVariableW, FollowsTheBufferSizeRules) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"VL_WIN32_TEST_VAR", u"0123456789"));
  struct Row {
    const char* name;
    DWORD size;
    DWORD expected;
    bool written;
  } rows[] = {
      {"no room", 0, 11, false},     {"room for the text only", 10, 11, false},
      {"exact fit", 11, 10, true},   {"larger", 16, 10, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    WCHAR buf[16];
    // The filler occurs nowhere in the value, so an unchanged first unit shows that a refused call
    // wrote nothing there.
    std::fill(std::begin(buf), std::end(buf), u'\xffff');
    EXPECT_EQ(GetEnvironmentVariableW(u"VL_WIN32_TEST_VAR", buf, r.size), r.expected);
    if (r.written) {
      EXPECT_EQ(std::u16string(buf), u"0123456789");
    } else {
      EXPECT_EQ(buf[0], u'\xffff');
    }
  }
  SetEnvironmentVariableW(u"VL_WIN32_TEST_VAR", nullptr);
}

TEST(GetEnvironmentVariableW, MissingVariableGives203) {
  // Setting the variable first gives the removal below something to remove, whatever the
  // environment held before.
  SetEnvironmentVariableW(u"VL_WIN32_TEST_GONE", u"x");
  ASSERT_TRUE(SetEnvironmentVariableW(u"VL_WIN32_TEST_GONE", nullptr));
  WCHAR buf[16] = {u'?'};
  SetLastError(0);
  EXPECT_EQ(GetEnvironmentVariableW(u"VL_WIN32_TEST_GONE", buf, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(buf[0], u'?');
}

TEST(SetEnvironmentVariableW, CarriesUnicodeAndRefusesBadNames) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"VL_WIN32_TEST_TEXT", u"Gr\u00fc\u00dfe \U0001F600"));
  WCHAR buf[32];
  // Six units for the letters and the space, plus a surrogate pair for the character above U+FFFF,
  // make 8.
  EXPECT_EQ(GetEnvironmentVariableW(u"VL_WIN32_TEST_TEXT", buf, 32), 8u);
  EXPECT_EQ(std::u16string(buf), u"Gr\u00fc\u00dfe \U0001F600");
  EXPECT_STREQ(getenv("VL_WIN32_TEST_TEXT"), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x98\x80");
  SetEnvironmentVariableW(u"VL_WIN32_TEST_TEXT", nullptr);
  for (const char16_t* bad : {u"", u"A=B"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

TEST(ProcessIdentity, MatchesTheSystemIds) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  DWORD other = 0;
  // The join comes before the comparison, so the other thread's write to the variable is complete
  // when it is read.
  std::thread([&] { other = GetCurrentThreadId(); }).join();
  EXPECT_NE(other, GetCurrentThreadId());
  EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
}

}  // namespace
