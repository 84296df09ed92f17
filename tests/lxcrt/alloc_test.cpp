// The allocator: size classes, large blocks, reallocation, reuse across threads and a bounded
// stress run.
#include "lxcrt/alloc.h"
#include "lxcrt/shared_state.h"
#include "lxcrt/src/alloc_internal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

// Drives the allocator through tables of requested and usable sizes, then moves blocks between
// threads to check reuse, adoption and integrity. The debug calls tell whether a block is a small
// slot and which thread owns it, which the public functions don't show. BlockOf clears the low 16
// bits of an address, so two pointers into the same 64 KiB aligned block compare equal; the
// adoption test relies on this.
uintptr_t BlockOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(0xFFFF); }

TEST(LXMalloc, IsAttachedToTheSharedState) {
  ASSERT_NE(LXCurrentAttachment().state, nullptr);
  EXPECT_GE(LXSharedUseCount(), 1u);
}

TEST(LXMalloc, UsableSizeFollowsTheSizeClasses) {
  struct Row {
    LONG_PTR request;
    SIZE_T usable;
    bool small;
  };
  // Small usable sizes are 4 below a multiple of 16. They rise by 16 up to 284 and by 32 from
  // there to 1052, so 285 gives 316. Above 1052 a request is rounded up to a multiple of 16: 1053
  // gives 1056.
  const Row rows[] = {
      {1, 12, true},    {4, 12, true},     {12, 12, true},    {13, 28, true},    {28, 28, true},
      {29, 44, true},   {268, 268, true},  {269, 284, true},  {284, 284, true},  {285, 316, true},
      {1021, 1052, true}, {1052, 1052, true}, {1053, 1056, false}, {4000, 4000, false},
      {4001, 4016, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    void* p = LXMalloc(row.request);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LXUsableSize(p), row.usable);
    EXPECT_EQ(lxcrt::DebugIsSmall(p), row.small);
    // Writes the whole reported size, not just the requested part, so a size reported too large
    // would touch foreign memory.
    memset(p, 0xA5, LXUsableSize(p));
    LXFree(p);
  }
}

TEST(LXMalloc, SmallSlotsAreAlignedForTheirData) {
  for (LONG_PTR n : {1, 16, 100, 700, 1052}) {
    void* p = LXMalloc(n);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << n;
    LXFree(p);
  }
}

TEST(LXMalloc, ZeroAndNegativeSizesGiveNull) {
  EXPECT_EQ(LXMalloc(0), nullptr);
  EXPECT_EQ(LXMalloc(-1), nullptr);
  EXPECT_EQ(LXMalloc(INTPTR_MIN), nullptr);
  // With a null pointer the call is an allocation, so a negative size is refused as in LXMalloc.
  EXPECT_EQ(LXRealloc(nullptr, -5), nullptr);
  EXPECT_EQ(LXMalloc(INTPTR_MAX), nullptr);  // the rounding must not wrap
  LXFree(nullptr);
}

TEST(LXMalloc, RequestsAboveOneMegabyteGetVirtualMemoryInWholeBlocks) {
  struct Row {
    LONG_PTR request;
    SIZE_T usable;
  };
  // For virtual memory, 16 bytes are added, the sum is rounded up to 64 KiB and the 16 are taken
  // off again: 0x123456 becomes 0x123466, then 0x130000, leaving 0x130000 - 16.
  const Row rows[] = {
      {0x100000 - 32, 0x100000 - 32},       // the largest process-heap block is exactly 1 MiB
      {0x100000 - 15, 0x110000 - 16},       // one more granule exceeds it
      {0x100000, 0x110000 - 16},
      {0x123456, 0x130000 - 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.request);
    auto* p = static_cast<char*>(LXMalloc(row.request));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(LXUsableSize(p), row.usable);
    p[0] = 1;
    // Touches the last requested byte, to show that the memory is usable up to its far end.
    p[row.request - 1] = 2;
    LXFree(p);
  }
}

// The rows form a chain in which one row's result is the next one's input, so their order matters.
// 300 gives 304, not the small class 316, because the block was already large after the step to
// 2000.
TEST(LXRealloc, MovesSmallSlotsAndKeepsTheBytes) {
  auto* p = static_cast<char*>(LXMalloc(10));
  memcpy(p, "0123456789", 10);
  struct Row {
    LONG_PTR size;
    SIZE_T usable;
  };
  // Once large, a block stays a large one of its kind.
  for (Row row : {Row{20, 28}, Row{5, 12}, Row{2000, 2000}, Row{300, 304}, Row{0x200000, 0x210000 - 16},
                  Row{0x100000 - 16, 0x100000 - 16}}) {
    SCOPED_TRACE(row.size);
    auto* q = static_cast<char*>(LXRealloc(p, row.size));
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(LXUsableSize(q), row.usable);
    // Five bytes are compared because the step to size 5 preserves no more than that.
    EXPECT_EQ(memcmp(q, "01234", 5), 0);
    p = q;
  }
  LXFree(p);
}

TEST(LXRealloc, NullPointerAllocatesAndZeroSizeFrees) {
  void* p = LXRealloc(nullptr, 40);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(LXUsableSize(p), 44u);
  // The block is gone after this call, so there is no LXFree.
  EXPECT_EQ(LXRealloc(p, 0), nullptr);
}

TEST(LXReallocKeep, KeepsLargeBlocksThatShrinkALittle) {
  struct Row {
    const char* name;
    LONG_PTR from, to;
    bool kept;
    SIZE_T usable;
  };
  // A kept block reports its old usable size: 5000 rounds to 5008 and stays 5008 after shrinking
  // to 4000. Shrinking to 3000 moves it to a block of 3008. The virtual block has 0x190000 - 16
  // usable bytes, so growing by 100 still fits.
  const Row rows[] = {
      {"heap block 1000 smaller", 5000, 4000, true, 5008},
      {"heap block 2000 smaller", 5000, 3000, false, 3008},
      {"heap block same size", 5000, 5000, true, 5008},
      {"virtual block 60000 smaller", 0x180000, 0x180000 - 60000, true, 0x190000 - 16},
      {"virtual block grows within its rounding", 0x180000, 0x180000 + 100, true, 0x190000 - 16},
      {"virtual block still covering the smaller size", 0x180000, 0x180000 - 100000, true, 0x190000 - 16},
      {"virtual block shrinking into the process heap", 0x180000, 0x80000, false, 0x80000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* p = static_cast<char*>(LXMalloc(row.from));
    ASSERT_NE(p, nullptr);
    p[0] = 'x';
    auto* q = static_cast<char*>(LXReallocKeep(p, row.to));
    ASSERT_NE(q, nullptr);
    if (row.kept) {
      EXPECT_EQ(q, p);
    }
    EXPECT_EQ(LXUsableSize(q), row.usable);
    EXPECT_EQ(q[0], 'x');
    LXFree(q);
  }
}

TEST(LXFree, ASlotFreedOnAnotherThreadIsReusedByItsOwner) {
  // A size class no other test uses keeps the block to ourselves.
  void* p = LXMalloc(900);
  ASSERT_NE(p, nullptr);
  void* keep = LXMalloc(900);  // the block stays in use, so the freed slot stays in it
  // The join makes sure the foreign free is finished before the owner allocates again.
  std::thread([p] { LXFree(p); }).join();
  void* again = LXMalloc(900);
  EXPECT_EQ(again, p);
  LXFree(again);
  LXFree(keep);
}

TEST(LXFree, BlocksOfAnEndedThreadAreAdoptedByAnotherThread) {
  void* left = nullptr;
  int64_t owner = -1;
  // The owner is read inside the thread, as it changes once the thread has ended. The slot is left
  // allocated on purpose, to keep its block alive.
  std::thread([&] {
    left = LXMalloc(1000);
    owner = lxcrt::DebugOwnerThread(left);
  }).join();
  ASSERT_NE(left, nullptr);
  EXPECT_GT(owner, 0);
  EXPECT_EQ(lxcrt::DebugOwnerThread(left), 0);  // the orphan heap holds it now

  void* adopted = nullptr;
  int64_t newOwner = -1;
  uint32_t tid = 0;
  // Asking for the same size makes the new thread take over the orphaned block; the owner of the
  // old slot is read after that.
  std::thread([&] {
    tid = lxcrt::CurrentThreadId();
    adopted = LXMalloc(1000);
    newOwner = lxcrt::DebugOwnerThread(left);
  }).join();
  EXPECT_EQ(BlockOf(adopted), BlockOf(left));
  EXPECT_EQ(newOwner, int64_t(tid));
  LXFree(adopted);
  LXFree(left);
}

TEST(LXFree, CrossThreadFreesOfAFullBlockPutItBackInUse) {
  // Fill more than one block of the 1052-byte class on this thread, free all on another.
  std::vector<void*> slots;
  // 130 slots of 1052 bytes are 136760 bytes, more than two blocks of 64 KiB.
  for (int i = 0; i < 130; ++i) slots.push_back(LXMalloc(1052));
  std::thread([&] {
    for (void* p : slots) LXFree(p);
  }).join();
  std::vector<void*> again;
  for (int i = 0; i < 130; ++i) {
    again.push_back(LXMalloc(1052));
    ASSERT_NE(again.back(), nullptr);
  }
  for (void* p : again) LXFree(p);
}

#if defined(__SANITIZE_ADDRESS__)
// Under AddressSanitizer free slots are poisoned, so the sanitizer sees faults inside the heaps too.
TEST(LXFree, UseOfAFreedSmallSlotIsReportedUnderAddressSanitizer) {
  // The statement runs in a child process, so the fault ends that one alone. volatile keeps the
  // write from being optimized away.
  EXPECT_DEATH(
      {
        auto* p = static_cast<volatile char*>(LXMalloc(24));
        LXFree(const_cast<char*>(p));
        p[0] = 1;
      },
      "use-after-poison");
}
#endif

TEST(LXMalloc, StressManyThreadsAllocatingAndFreeingEachOthersBlocks) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 6000;
  constexpr int kShared = 64;
  std::atomic<void*> handoff[kShared] = {};
  std::atomic<int> corrupted{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A fixed seed per thread repeats the same sequence of actions in each run, though not the
      // same interleaving.
      std::mt19937 rng(t * 7919 + 1);
      std::vector<std::pair<unsigned char*, LONG_PTR>> own;
      for (int r = 0; r < kRounds; ++r) {
        const int action = int(rng() % 4);
        if (action < 2) {
          // Sizes stay within the small classes, except that in every fiftieth round they may
          // reach 5000 and so become large blocks.
          const LONG_PTR n = LONG_PTR(1 + rng() % (r % 50 == 0 ? 5000 : 1052));
          auto* p = static_cast<unsigned char*>(LXMalloc(n));
          if (!p) continue;
          // The fill byte is the low byte of the size, for example 44 for 300. The checks later
          // compare it as unsigned char, so values above 127 still match.
          memset(p, n & 0xFF, size_t(n));
          own.emplace_back(p, n);
        } else if (action == 2 && !own.empty()) {
          // Hand a block to any thread: whoever takes it frees it.
          auto [p, n] = own.back();
          own.pop_back();
          if (p[0] != (n & 0xFF) || p[n - 1] != (n & 0xFF)) corrupted++;
          // The atomic exchange gives a pointer to exactly one taker, so no block is freed twice.
          // An empty place yields null, which LXFree accepts.
          void* previous = handoff[rng() % kShared].exchange(p);
          LXFree(previous);
        } else if (!own.empty()) {
          const size_t i = rng() % own.size();
          auto [p, n] = own[i];
          if (p[0] != (n & 0xFF) || p[n - 1] != (n & 0xFF)) corrupted++;
          LXFree(p);
          // Fills the gap with the last entry, which is cheap as the order doesn't matter.
          own[i] = own.back();
          own.pop_back();
        }
      }
      for (auto [p, n] : own) LXFree(p);
    });
  }
  for (std::thread& t : threads) t.join();
  // Blocks still waiting in the table have no owner left, so they are freed here, after the joins.
  for (auto& h : handoff) LXFree(h.exchange(nullptr));
  EXPECT_EQ(corrupted.load(), 0);
}

}  // namespace
