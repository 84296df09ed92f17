// Result codes and the thread's last error.
#include "win32/error.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(HresultFromWin32, MapsWin32CodesLikeWindows) {
  struct Row {
    DWORD error;
    uint32_t expected;
  } rows[] = {
      {0, 0x00000000u},           {ERROR_FILE_NOT_FOUND, 0x80070002u}, {ERROR_MOD_NOT_FOUND, 0x8007007Eu},
      {ERROR_PROC_NOT_FOUND, 0x8007007Fu}, {ERROR_CANCELLED, 0x800704C7u},
      {0x80070005u, 0x80070005u},  // already an HRESULT
  };
  // An error code is placed in the low 16 bits under 0x80070000, so 126 (0x7E) becomes 0x8007007E.
  // Zero stays zero, and a value with the top bit set passes through unchanged.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.error);
    EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(r.error)), r.expected);
  }
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND), HRESULT_MOD_NOT_FOUND);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_CANCELLED), HRESULT_CANCELLED);
}

TEST(LastError, IsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // The start value differs from ERROR_SUCCESS, so the check below passes only if the thread
  // really stored its own initial error.
  DWORD seen = 0xdeadbeef;
  std::thread([&] { seen = GetLastError(); SetLastError(ERROR_TIMEOUT); }).join();
  EXPECT_EQ(seen, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(ErrorMode, IsRecordedAndReturnsThePreviousMode) {
  UINT original = SetErrorMode(0x8003);
  EXPECT_EQ(GetErrorMode(), 0x8003u);
  // This call both checks the recorded mode and restores the original one for later tests.
  EXPECT_EQ(SetErrorMode(original), 0x8003u);
}

}  // namespace
