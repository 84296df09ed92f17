// Virtual memory regions, the process heap and system information.
#include "win32/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "win32/error.h"
#include "win32/mapping.h"

namespace {

TEST(VirtualAlloc, RegionsStartOn64KiBAndAreZeroed) {
  // The sizes cover a single byte, exactly one page, one byte more than the 64 KiB granularity,
  // and several megabytes.
  for (SIZE_T size : {SIZE_T{1}, SIZE_T{4096}, SIZE_T{65537}, SIZE_T{4} << 20}) {
    SCOPED_TRACE(size);
    auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 65536, 0u);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[size - 1], 0);
    // Writing the last requested byte shows that the pages are usable up to the end of the region.
    p[size - 1] = 1;
    // MEM_RELEASE takes the region's base and a size of 0, and gives back the whole region.
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  }
}

TEST(VirtualAlloc, ReservedPagesBecomeUsableWhenCommitted) {
  auto* p = static_cast<unsigned char*>(VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE, PAGE_READWRITE));
  ASSERT_NE(p, nullptr);
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(p, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_RESERVE);
  // Only the second 64 KiB of the reserved megabyte is committed. Touching p[65536] before this
  // call would fault, since reserved pages have an address but no usable memory.
  ASSERT_EQ(VirtualAlloc(p + 65536, 65536, MEM_COMMIT, PAGE_READWRITE), p + 65536);
  p[65536] = 7;
  ASSERT_EQ(VirtualQuery(p + 65536, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  // Decommitting drops the contents but keeps the addresses reserved, so the same range can be
  // committed again below.
  EXPECT_TRUE(VirtualFree(p + 65536, 65536, MEM_DECOMMIT));
  ASSERT_EQ(VirtualAlloc(p + 65536, 65536, MEM_COMMIT, PAGE_READWRITE), p + 65536);
  EXPECT_EQ(p[65536], 0);  // decommitted pages come back zeroed
  SetLastError(0);
  EXPECT_FALSE(VirtualFree(p + 65536, 0, MEM_RELEASE));  // not the region's base
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
  SetLastError(0);
  // The region no longer exists, so the error is about the address, unlike the one for a pointer
  // inside a live region.
  EXPECT_FALSE(VirtualFree(p, 0, MEM_RELEASE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
}

// Its address gives VirtualQuery a place in the program's executable code; it is not called here.
void CodeProbe() {}

TEST(VirtualQuery, DescribesCodeAndData) {
  MEMORY_BASIC_INFORMATION info;
  ASSERT_EQ(VirtualQuery(reinterpret_cast<const void*>(&CodeProbe), &info, sizeof info), sizeof info);
  EXPECT_EQ(info.State, MEM_COMMIT);
  EXPECT_EQ(info.Protect, PAGE_EXECUTE_READ);
  int local = 0;
  ASSERT_EQ(VirtualQuery(&local, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Protect, PAGE_READWRITE);
  // A buffer one byte shorter than the structure is refused with a result of 0.
  EXPECT_EQ(VirtualQuery(&local, &info, sizeof info - 1), 0u);
}

TEST(Heap, AllocatesAlignedAndReallocatesInPlaceOnlyWhenAsked) {
  HANDLE heap = GetProcessHeap();
  auto* p = static_cast<unsigned char*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(p[99], 0);
  p[0] = 9;
  // Growing 100 bytes to 1 MiB without moving fails. The old block then still belongs to the
  // caller, so p stays valid and is used again.
  EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
  EXPECT_EQ(p[0], 9);  // the block stays as it was
  // After this success the block may have moved, so only q is read and freed from here on. The
  // flag makes the added bytes zero, while the old content is kept.
  auto* q = static_cast<unsigned char*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q[0], 9);
  EXPECT_EQ(q[4095], 0);
  EXPECT_TRUE(HeapFree(heap, 0, q));
}

TEST(GetSystemInfo, GivesWindowsGranularity) {
  SYSTEM_INFO info;
  // Filling the structure first means the page size and granularity below can match only if the
  // call stored them.
  std::memset(&info, 0xff, sizeof info);
  GetSystemInfo(&info);
  EXPECT_EQ(info.dwPageSize, 4096u);
  EXPECT_EQ(info.dwAllocationGranularity, 65536u);
  EXPECT_GE(info.dwNumberOfProcessors, 1u);
}

}  // namespace
