// Layouts shared between the allocator and the process-shared state, and inspection helpers for
// the tests. Never used outside lxcrt and its tests.
#pragma once

#include "lxcrt/alloc.h"
#include "lxcrt/shared_state.h"

#include <atomic>
#include <cstddef>

namespace lxcrt {

constexpr int kClassCount = 42;
constexpr LONG_PTR kSmallLimit = 1052;
constexpr int kClassSteps = 264;  // request sizes 0, 4, ... 1052
constexpr SIZE_T kBlockSize = 0x10000;
constexpr int kBlocksPerRegion = 64;
constexpr SIZE_T kRegionSize = kBlockSize * kBlocksPerRegion;
constexpr int kThreadTableInline = 256;
constexpr int kThreadChunkCapacity = 5459;
constexpr SIZE_T kMappingSize = 4272;

struct Heap;

// The head of one chunk of the thread table; the ids follow the head, the heap array is elsewhere.
struct ThreadChunk {
  ThreadChunk* next;
  uint32_t capacity;
  uint32_t entries;
  Heap** heaps;
  uint32_t* Ids() { return reinterpret_cast<uint32_t*>(reinterpret_cast<char*>(this) + 24); }
};
static_assert(sizeof(ThreadChunk) == 24);

}  // namespace lxcrt

// Lives at offset 16 of the process's mapping.
struct LXSharedState {
  lxcrt::Heap* orphan;
  uint16_t slotSize[lxcrt::kClassCount];
  uint32_t classOf[lxcrt::kClassSteps];
  uint32_t useCount;
  std::atomic<uint32_t> regionCount;
  uint32_t reserved;
  lxcrt::ThreadChunk table;
  uint32_t tableIds[lxcrt::kThreadTableInline];
  lxcrt::Heap* tableHeaps[lxcrt::kThreadTableInline];
};
static_assert(offsetof(LXSharedState, slotSize) == 24 - 16);
static_assert(offsetof(LXSharedState, classOf) == 108 - 16);
static_assert(offsetof(LXSharedState, useCount) == 1164 - 16);
static_assert(offsetof(LXSharedState, regionCount) == 1168 - 16);
static_assert(offsetof(LXSharedState, table) == 1176 - 16);
static_assert(offsetof(LXSharedState, tableIds) == 1200 - 16);
static_assert(offsetof(LXSharedState, tableHeaps) == 2224 - 16);
static_assert(sizeof(LXSharedState) + 16 == lxcrt::kMappingSize);

namespace lxcrt {

// The module's attachment (shared_state.cpp).
LXModuleAttachment& Attachment();

// Size-class rule for a request rounded up to 4 bytes.
constexpr int ClassOfRounded(int s) { return s <= 268 ? (s + 3) / 16 : (s + 3) / 32 + 9; }

// Called by the first module to attach: the class tables and the orphan heap. False without memory.
bool InitializeAllocatorState(LXSharedState* state);
// Called by the last module to detach: trims, releases the table chunks and the orphan heap.
void TearDownAllocatorState(LXSharedState* state);
// Drops this module's cached heap of the calling thread.
void DropThreadHeapCache();

// Thread table (under the orphan heap's lock).
Heap* ThreadTableFind(LXSharedState* state, uint32_t threadId);
bool ThreadTableInsert(LXSharedState* state, uint32_t threadId, Heap* heap);
void ThreadTableRemove(LXSharedState* state, uint32_t threadId);
void ThreadTableRelease(LXSharedState* state);

// Whether the view address found in a mapping is a live view of the same object as ourView.
bool IsLiveViewOf(char* ourView, uint64_t stored);

// For tests: the thread id of the heap owning a small block (0 = orphan heap), or -1 for a large
// block or null.
int64_t DebugOwnerThread(const void* p);
// For tests: whether p is a small slot.
bool DebugIsSmall(const void* p);

// Memory straight from the system, 64 KiB aligned, committed read-write. Null on failure.
void* SystemAllocate(SIZE_T size);
void SystemFree(void* p, SIZE_T size);

uint32_t CurrentThreadId();

}  // namespace lxcrt
