// Global memory handles: fixed and movable blocks, lock counts, resizing.
#include "win32/global.h"

#include <gtest/gtest.h>

#include <cstring>

#include "win32/error.h"

namespace {

TEST(GlobalAlloc, MovableBlocksCountLocks) {
  HGLOBAL h = GlobalAlloc(GHND, 16);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 16u);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  // A movable handle is not the address of the data; the bytes are reached through GlobalLock.
  EXPECT_NE(static_cast<void*>(p), h);
  EXPECT_EQ(p[15], 0);
  // A second lock returns the same address and raises the count to 2, so two unlocks are needed to
  // get back to 0.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalHandle(p), h);
  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  // GlobalUnlock returns FALSE both when the count reaches 0 and when the block was not locked.
  // Only the last error tells them apart, and this start value proves that the call itself stores
  // NO_ERROR.
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
  EXPECT_EQ(GlobalFree(h), nullptr);
  SetLastError(0);
  EXPECT_EQ(GlobalSize(h), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(GlobalAlloc, FixedBlocksAreTheirOwnHandle) {
  HGLOBAL h = GlobalAlloc(GPTR, 8);
  ASSERT_NE(h, nullptr);
  // For a fixed block, locking returns the handle itself, and unlocking reports TRUE rather than
  // counting down to FALSE.
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_EQ(static_cast<unsigned char*>(h)[7], 0);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalReAlloc, GrowsKeepingContentAndZeroingTheRest) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "abcd", 4);
  // The lock has to be given up before the resize, because a block may need to move to grow and a
  // locked one may not. The address is fetched again afterwards.
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 1 << 16, GMEM_ZEROINIT), h);  // a movable handle stays the same
  EXPECT_EQ(GlobalSize(h), 1u << 16);
  auto* p = static_cast<unsigned char*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  EXPECT_EQ(p[(1 << 16) - 1], 0);
  // Locked and not allowed to move: a large growth fails and leaves the block.
  EXPECT_EQ(GlobalReAlloc(h, 1 << 24, 0), nullptr);
  EXPECT_EQ(GlobalSize(h), 1u << 16);
  GlobalUnlock(h);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalFree, GivesBackAnUnknownHandle) {
  int local;
  SetLastError(0);
  // GlobalFree returns null on success and the handle itself on failure, so null passed in comes
  // back as null.
  EXPECT_EQ(GlobalFree(&local), &local);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

}  // namespace
