// The runtime's allocator. Small requests come from per-thread heaps of 64 KiB blocks (4 MiB
// regions) cut into slots of 42 size classes; the owning thread pops and pushes slots with a
// compare-and-swap, other threads free under the owner's lock. Larger requests carry a 16-byte
// header and come from the process heap or from virtual memory.
//
// Under AddressSanitizer the small heaps stay in use (so the sanitizer runs test this code), and
// the data of every free or never-used slot is poisoned: a use after free or a write past a slot
// into a free neighbour is reported. The allocator's own header accesses are not instrumented.
#include "lxcrt/src/alloc_internal.h"

#include "lxcrt/errors.h"
#include "win32/windows.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LX_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define LX_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#define LX_NO_ASAN __attribute__((no_sanitize_address))
#else
#define LX_POISON(p, n) ((void)(p), (void)(n))
#define LX_UNPOISON(p, n) ((void)(p), (void)(n))
#define LX_NO_ASAN
#endif

namespace lxcrt {
namespace {

constexpr uint16_t kLargeMarker = 0xFFFF;
constexpr uint16_t kKindHeap = 2;
constexpr uint16_t kKindVirtual = 3;
constexpr SIZE_T kHeapLimit = 0x100000;
// Larger requests would overflow the rounding arithmetic.
constexpr LONG_PTR kMaxRequest = INTPTR_MAX / 2;

constexpr uint16_t kOnClassList = 1;
constexpr uint16_t kFull = 0;
constexpr uint16_t kFreeBlock = 2;
constexpr uint32_t kKeepFreeBlocks = 128;

struct LargeHeader {
  uint32_t unused;
  uint32_t sizeLow;
  uint32_t sizeHigh;
  uint16_t marker;
  uint16_t kind;
};
static_assert(sizeof(LargeHeader) == 16);

struct Region;

struct Block {
  Heap* owner;
  Block* next;
  Block* prev;
  std::atomic<uint32_t> freeState;  // high 16: first free slot's header offset, low 16: free count
  uint16_t capacity;
  uint16_t carve;
  uint16_t relink;
  uint16_t stride;
  uint16_t index;
  uint16_t cls;
  uint16_t status;
};
static_assert(offsetof(Block, status) + sizeof(uint16_t) <= 44);
static_assert(offsetof(Block, freeState) == 24);

// The region header sits in the region's first block, after the block fields.
struct RegionHeader {
  Region* next;
  Region* prev;
  uint32_t carved;
  uint32_t freeBlocks;  // free or never carved
};
constexpr SIZE_T kRegionHeaderOffset = 48;
static_assert(kRegionHeaderOffset + sizeof(RegionHeader) <= 76);

struct Region {};  // the address of the region's first block

RegionHeader* HeaderOf(Region* r) {
  return reinterpret_cast<RegionHeader*>(reinterpret_cast<char*>(r) + kRegionHeaderOffset);
}
Block* BlockAt(Region* r, uint32_t i) {
  return reinterpret_cast<Block*>(reinterpret_cast<char*>(r) + i * kBlockSize);
}
Region* RegionOf(Block* b) {
  return reinterpret_cast<Region*>(reinterpret_cast<char*>(b) - SIZE_T(b->index) * kBlockSize);
}
// Status and owner are read without a lock by the owner's free; they change under locks.
uint16_t GetStatus(const Block* b) { return __atomic_load_n(&b->status, __ATOMIC_RELAXED); }
void SetStatus(Block* b, uint16_t s) { __atomic_store_n(&b->status, s, __ATOMIC_RELAXED); }
Heap* GetOwner(const Block* b) { return __atomic_load_n(&b->owner, __ATOMIC_ACQUIRE); }
void SetOwner(Block* b, Heap* h) { __atomic_store_n(&b->owner, h, __ATOMIC_RELEASE); }

Block* BlockOf(const void* p) {
  return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kBlockSize - 1));
}
uint32_t FirstSlotHeader(const Block* b) { return b->index == 0 ? 76 : 44; }

}  // namespace

struct Heap {
  Block* classList[kClassCount];
  Block* fullList;
  Region* openRegions;
  Region* exhaustedRegions;
  uint32_t freeBlockCount;
  CRITICAL_SECTION lock;
  uint32_t threadId;
  std::atomic<int32_t> refs;
};

namespace {

// Holds a heap's critical section for a scope; Unlock/Lock let a caller step out and back in.
class HeapLock {
 public:
  explicit HeapLock(Heap* h) : cs_(&h->lock) { EnterCriticalSection(cs_); }
  ~HeapLock() { if (held_) LeaveCriticalSection(cs_); }
  HeapLock(const HeapLock&) = delete;
  HeapLock& operator=(const HeapLock&) = delete;
  void Unlock() { LeaveCriticalSection(cs_); held_ = false; }
  void Lock() { EnterCriticalSection(cs_); held_ = true; }

 private:
  CRITICAL_SECTION* cs_;
  bool held_ = true;
};

LXSharedState* State() { return Attachment().state; }

// ---- lists ----

void ListUnlink(Block*& head, Block* b) {
  if (b->prev) b->prev->next = b->next; else head = b->next;
  if (b->next) b->next->prev = b->prev;
  b->next = b->prev = nullptr;
}
void ListPush(Block*& head, Block* b) {
  b->prev = nullptr;
  b->next = head;
  if (head) head->prev = b;
  head = b;
}
Block*& ListOf(Heap* h, Block* b) { return GetStatus(b) == kOnClassList ? h->classList[b->cls] : h->fullList; }

void RegionUnlink(Region*& head, Region* r) {
  RegionHeader* rh = HeaderOf(r);
  if (rh->prev) HeaderOf(rh->prev)->next = rh->next; else head = rh->next;
  if (rh->next) HeaderOf(rh->next)->prev = rh->prev;
  rh->next = rh->prev = nullptr;
}
void RegionPush(Region*& head, Region* r) {
  RegionHeader* rh = HeaderOf(r);
  rh->prev = nullptr;
  rh->next = head;
  if (head) HeaderOf(head)->prev = r;
  head = r;
}
void RegionAppend(Region*& head, Region* r) {
  RegionHeader* rh = HeaderOf(r);
  rh->next = nullptr;
  if (!head) {
    rh->prev = nullptr;
    head = r;
    return;
  }
  Region* last = head;
  while (HeaderOf(last)->next) last = HeaderOf(last)->next;
  HeaderOf(last)->next = r;
  rh->prev = last;
}
// Open regions are kept in ascending order of free blocks: r moves back past those with fewer.
void RegionSinkInOrder(Region*& head, Region* r) {
  RegionHeader* rh = HeaderOf(r);
  Region* after = rh->next;
  if (!after || HeaderOf(after)->freeBlocks >= rh->freeBlocks) return;
  RegionUnlink(head, r);
  while (HeaderOf(after)->next && HeaderOf(HeaderOf(after)->next)->freeBlocks < rh->freeBlocks)
    after = HeaderOf(after)->next;
  RegionHeader* ah = HeaderOf(after);
  rh->prev = after;
  rh->next = ah->next;
  if (ah->next) HeaderOf(ah->next)->prev = r;
  ah->next = r;
}
void RegionInsertOrdered(Region*& head, Region* r) {
  RegionPush(head, r);
  RegionSinkInOrder(head, r);
}

// ---- slot headers (the allocator's own bytes, never user data) ----

LX_NO_ASAN uint16_t ReadLink(Block* b, uint32_t headerOffset) {
  return reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(b) + headerOffset)[1];
}
LX_NO_ASAN void WriteHeader(Block* b, uint32_t headerOffset, uint16_t link) {
  uint16_t* h = reinterpret_cast<uint16_t*>(reinterpret_cast<char*>(b) + headerOffset);
  h[0] = 0;
  h[1] = link;
}
LX_NO_ASAN uint16_t ReadMarker(const void* p) { return static_cast<const uint16_t*>(p)[-2]; }

SIZE_T SlotSize(const Block* b) { return b->stride - 4; }

// ---- regions ----

void ReleaseRegion(Heap* h, Region* r) {
  RegionUnlink(h->openRegions, r);
  h->freeBlockCount -= kBlocksPerRegion;
  State()->regionCount.fetch_sub(1);
  SystemFree(r, kRegionSize);
}

Region* MapRegion(Heap* h) {
  void* mem = SystemAllocate(kRegionSize);
  if (!mem) {
    h->openRegions = nullptr;
    return nullptr;
  }
  Region* r = static_cast<Region*>(mem);
  Block* first = BlockAt(r, 0);
  SetOwner(first, h);
  first->index = 0;
  SetStatus(first, kFreeBlock);
  RegionHeader* rh = HeaderOf(r);
  rh->carved = 0;
  rh->freeBlocks = kBlocksPerRegion;
  LX_POISON(reinterpret_cast<char*>(r) + 80, kRegionSize - 80);
  RegionPush(h->openRegions, r);
  h->freeBlockCount += kBlocksPerRegion;
  State()->regionCount.fetch_add(1);
  return r;
}

void FormatBlock(Block* b, Heap* h, int k) {
  const uint16_t slot = State()->slotSize[k];
  SetOwner(b, h);
  b->next = b->prev = nullptr;
  b->stride = uint16_t(slot + 4);
  b->capacity = uint16_t((b->index == 0 ? 65460 : 65492) / b->stride);
  b->carve = 0;
  b->relink = slot > 512 ? uint16_t((slot + 4095) / slot) : 8;
  b->cls = uint16_t(k);
  SetStatus(b, kOnClassList);
  b->freeState.store(b->capacity, std::memory_order_relaxed);
}

// Takes a block for class k from the heap's first open region (under the heap's lock).
Block* TakeBlockFromRegion(Heap* h, int k) {
  Region* r = h->openRegions;
  if (!r) return nullptr;
  RegionHeader* rh = HeaderOf(r);
  Block* b = nullptr;
  if (rh->carved + rh->freeBlocks == kBlocksPerRegion) {
    b = BlockAt(r, rh->carved);
    if (rh->carved != 0) LX_UNPOISON(b, 48);
    b->index = uint16_t(rh->carved++);
  } else {
    for (uint32_t i = 0; i < rh->carved; ++i) {
      if (GetStatus(BlockAt(r, i)) == kFreeBlock) {
        b = BlockAt(r, i);
        break;
      }
    }
    if (!b) return nullptr;  // counts are inconsistent: never expected
  }
  if (--rh->freeBlocks == 0) {
    RegionUnlink(h->openRegions, r);
    RegionPush(h->exhaustedRegions, r);
  }
  h->freeBlockCount--;
  FormatBlock(b, h, k);
  ListPush(h->classList[k], b);
  return b;
}

// An entirely free block goes back to its region (under the owner's lock).
void ReturnBlockToRegion(Heap* h, Block* b) {
  ListUnlink(ListOf(h, b), b);
  SetStatus(b, kFreeBlock);
  Region* r = RegionOf(b);
  RegionHeader* rh = HeaderOf(r);
  rh->freeBlocks++;
  h->freeBlockCount++;
  if (rh->freeBlocks == 1) {
    RegionUnlink(h->exhaustedRegions, r);
    RegionPush(h->openRegions, r);
    if (h->freeBlockCount >= kKeepFreeBlocks) {
      for (Region* o = HeaderOf(r)->next; o; o = HeaderOf(o)->next) {
        if (HeaderOf(o)->freeBlocks == kBlocksPerRegion) {
          ReleaseRegion(h, o);
          break;
        }
      }
    }
  } else if (rh->freeBlocks == kBlocksPerRegion && h->freeBlockCount >= kKeepFreeBlocks) {
    ReleaseRegion(h, r);
  } else {
    RegionSinkInOrder(h->openRegions, r);
  }
}

// After a push: an entirely free block returns to its region, a block off its class list with
// enough free slots goes back to the head of it. Under the owner's lock.
bool NeedsRelink(const Block* b, uint32_t freeCount) {
  return freeCount == b->capacity || (GetStatus(b) != kOnClassList && freeCount >= b->relink);
}
void Relink(Heap* h, Block* b) {
  const uint32_t freeCount = b->freeState.load() & 0xFFFF;
  if (freeCount == b->capacity) {
    ReturnBlockToRegion(h, b);
  } else if (GetStatus(b) != kOnClassList && freeCount >= b->relink) {
    ListUnlink(h->fullList, b);
    SetStatus(b, kOnClassList);
    ListPush(h->classList[b->cls], b);
  }
}

// Pushes a slot; withLock says whether the owner's lock is held (then the relink happens too).
// Returns false when the push needs the lock and it is not held.
bool PushSlot(Block* b, void* p, bool withLock) {
  const uint32_t offset = uint32_t(static_cast<char*>(p) - reinterpret_cast<char*>(b)) - 4;
  uint32_t old = b->freeState.load(std::memory_order_relaxed);
  for (;;) {
    const uint32_t count = (old & 0xFFFF) + 1;
    if (!withLock && NeedsRelink(b, count)) return false;
    WriteHeader(b, offset, uint16_t(old >> 16));
    if (b->freeState.compare_exchange_weak(old, (offset << 16) | count, std::memory_order_release,
                                           std::memory_order_relaxed))
      break;
  }
  if (withLock) Relink(GetOwner(b), b);
  return true;
}

// Pops a slot of a block with free slots (under the owner's lock).
void* PopSlot(Block* b) {
  uint32_t old = b->freeState.load(std::memory_order_acquire);
  for (;;) {
    const uint32_t head = old >> 16;
    uint32_t header;
    uint32_t newHead;
    bool carving = false;
    if (head != 0) {
      header = head;
      newHead = ReadLink(b, head);
    } else {
      header = FirstSlotHeader(b) + uint32_t(b->carve) * b->stride;
      newHead = 0;
      carving = true;
    }
    if (b->freeState.compare_exchange_weak(old, (newHead << 16) | ((old & 0xFFFF) - 1),
                                           std::memory_order_acquire, std::memory_order_relaxed)) {
      if (carving) {
        WriteHeader(b, header, 0);
        b->carve++;
      }
      char* data = reinterpret_cast<char*>(b) + header + 4;
      LX_UNPOISON(data, SlotSize(b));
      return data;
    }
  }
}

// ---- heaps ----

Heap* NewHeap(uint32_t threadId) {
  void* mem = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(Heap));
  if (!mem) return nullptr;
  Heap* h = new (mem) Heap();
  if (!InitializeCriticalSectionAndSpinCount(&h->lock, 128)) LXFatalError(__FILE__, __LINE__);
  h->threadId = threadId;
  h->refs.store(1);
  return h;
}

void DeleteHeap(Heap* h) {
  DeleteCriticalSection(&h->lock);
  h->~Heap();
  HeapFree(GetProcessHeap(), 0, h);
}

// Every entirely free block, and every full block with enough free slots, is relinked.
void Trim(Heap* h) {
  for (Block* b = h->fullList; b;) {
    Block* next = b->next;
    if (NeedsRelink(b, b->freeState.load() & 0xFFFF)) Relink(h, b);
    b = next;
  }
  for (int k = 0; k < kClassCount; ++k) {
    for (Block* b = h->classList[k]; b;) {
      Block* next = b->next;
      if ((b->freeState.load() & 0xFFFF) == b->capacity) ReturnBlockToRegion(h, b);
      b = next;
    }
  }
}

void SetRegionOwner(Region* r, Heap* h) {
  const uint32_t carved = HeaderOf(r)->carved;
  for (uint32_t i = 0; i < carved; ++i) SetOwner(BlockAt(r, i), h);
  SetOwner(BlockAt(r, 0), h);
}

void AppendBlocks(Block*& to, Block* from, Heap* owner) {
  if (!from) return;
  for (Block* b = from; b; b = b->next) SetOwner(b, owner);
  if (!to) {
    to = from;
    return;
  }
  Block* last = to;
  while (last->next) last = last->next;
  last->next = from;
  from->prev = last;
}

// A heap whose last reference went: merged into the orphan heap (under the orphan's lock).
void MergeIntoOrphan(LXSharedState* state, Heap* h) {
  Heap* orphan = state->orphan;
  ThreadTableRemove(state, h->threadId);
  Trim(h);
  for (Region* r = h->openRegions; r;) {
    Region* next = HeaderOf(r)->next;
    if (HeaderOf(r)->freeBlocks == kBlocksPerRegion) ReleaseRegion(h, r);
    r = next;
  }
  for (int k = 0; k < kClassCount; ++k) AppendBlocks(orphan->classList[k], h->classList[k], orphan);
  AppendBlocks(orphan->fullList, h->fullList, orphan);
  for (Region* lists : {h->openRegions, h->exhaustedRegions}) {
    for (Region* r = lists; r; r = HeaderOf(r)->next) SetRegionOwner(r, orphan);
  }
  while (Region* r = h->openRegions) {
    RegionUnlink(h->openRegions, r);
    RegionAppend(orphan->openRegions, r);
  }
  while (Region* r = h->exhaustedRegions) {
    RegionUnlink(h->exhaustedRegions, r);
    RegionAppend(orphan->exhaustedRegions, r);
  }
  orphan->freeBlockCount += h->freeBlockCount;
  DeleteHeap(h);
}

// Drops one reference of a thread heap; the last one merges it. Under the orphan's lock, so that
// a free from another thread never finds a heap that is going away.
void ReleaseHeap(LXSharedState* state, Heap* h) {
  HeapLock orphanLock(state->orphan);
  if (h->refs.fetch_sub(1) == 1) MergeIntoOrphan(state, h);
}

// ---- the calling thread's heap, cached per module ----

// The cached pointer is plain thread-local data; a separate thread-local object's destructor is the
// thread-exit hook (stores made inside a destructor to the object itself may be dropped).
thread_local Heap* t_heap = nullptr;

void DropCachedHeap() {
  Heap* h = t_heap;
  t_heap = nullptr;
  if (!h) return;
  if (LXSharedState* state = State()) ReleaseHeap(state, h);
}

struct ThreadExitHook {
  void Arm() {}
  ~ThreadExitHook() { DropCachedHeap(); }
};
thread_local ThreadExitHook t_exitHook;

Heap* CurrentHeap(LXSharedState* state, bool create) {
  if (t_heap) return t_heap;
  if (!create) return nullptr;
  const uint32_t tid = CurrentThreadId();
  HeapLock orphanLock(state->orphan);
  Heap* h = ThreadTableFind(state, tid);
  if (h) {
    h->refs.fetch_add(1);
  } else {
    h = NewHeap(tid);
    if (!h) return nullptr;
    if (!ThreadTableInsert(state, tid, h)) {
      DeleteHeap(h);
      return nullptr;
    }
  }
  t_exitHook.Arm();
  t_heap = h;
  return h;
}

// Adopts one region of the orphan heap for class k, or maps a new one (under both locks).
void AdoptOrMapRegion(Heap* h, Heap* orphan, int k) {
  Region* r = nullptr;
  if (Block* b = orphan->classList[k]) r = RegionOf(b);
  if (!r) r = orphan->openRegions;
  if (!r) {
    MapRegion(h);
    return;
  }
  RegionHeader* rh = HeaderOf(r);
  for (uint32_t i = 0; i < rh->carved; ++i) {
    Block* b = BlockAt(r, i);
    if (GetStatus(b) != kFreeBlock) {
      ListUnlink(ListOf(orphan, b), b);
      ListPush(ListOf(h, b), b);
    }
    SetOwner(b, h);
  }
  SetOwner(BlockAt(r, 0), h);
  bool open = false;
  for (Region* o = orphan->openRegions; o; o = HeaderOf(o)->next) open |= (o == r);
  RegionUnlink(open ? orphan->openRegions : orphan->exhaustedRegions, r);
  if (rh->freeBlocks > 0) RegionInsertOrdered(h->openRegions, r);
  else RegionPush(h->exhaustedRegions, r);
  orphan->freeBlockCount -= rh->freeBlocks;
  h->freeBlockCount += rh->freeBlocks;
}

void* SmallAllocate(LXSharedState* state, LONG_PTR n) {
  Heap* h = CurrentHeap(state, true);
  if (!h) return nullptr;
  const int k = int(state->classOf[(n + 3) / 4] & 0xFFFF);
  HeapLock lock(h);
  Block* b = h->classList[k];
  while (!b) {
    if (h->openRegions) {
      b = TakeBlockFromRegion(h, k);
      if (!b) return nullptr;
      break;
    }
    Heap* orphan = state->orphan;
    lock.Unlock();
    HeapLock orphanLock(orphan);
    lock.Lock();
    b = h->classList[k];
    if (b) break;
    if (!h->openRegions) AdoptOrMapRegion(h, orphan, k);
    b = h->classList[k];
    if (!b && !h->openRegions) return nullptr;  // no memory for a region
  }
  void* p = PopSlot(b);
  if ((b->freeState.load(std::memory_order_relaxed) & 0xFFFF) == 0) {
    ListUnlink(h->classList[k], b);
    SetStatus(b, kFull);
    ListPush(h->fullList, b);
  }
  return p;
}

void SmallFree(LXSharedState* state, void* p) {
  Block* b = BlockOf(p);
  LX_POISON(p, SlotSize(b));
  Heap* mine = CurrentHeap(state, false);
  if (mine && GetOwner(b) == mine) {
    if (PushSlot(b, p, false)) return;
    HeapLock lock(mine);
    PushSlot(b, p, true);
    return;
  }
  Heap* orphan = state->orphan;
  HeapLock orphanLock(orphan);
  Heap* owner = GetOwner(b);
  owner->refs.fetch_add(1);
  {
    HeapLock ownerLock(owner);
    orphanLock.Unlock();
    PushSlot(b, p, true);
  }
  if (owner != orphan) ReleaseHeap(state, owner);
  else owner->refs.fetch_sub(1);
}

// ---- large blocks ----

LargeHeader* LargeOf(const void* p) {
  return reinterpret_cast<LargeHeader*>(static_cast<char*>(const_cast<void*>(p)) - 16);
}
SIZE_T LargeUsable(const LargeHeader* h) { return (uint64_t(h->sizeHigh) << 32) | h->sizeLow; }
void SetLarge(LargeHeader* h, SIZE_T usable, uint16_t kind) {
  h->unused = 0;
  h->sizeLow = uint32_t(usable);
  h->sizeHigh = uint32_t(uint64_t(usable) >> 32);
  h->marker = kLargeMarker;
  h->kind = kind;
}
SIZE_T HeapBlockSize(LONG_PTR n) { return ((SIZE_T(n) + 15) & ~SIZE_T(15)) + 16; }
SIZE_T VirtualBlockSize(LONG_PTR n) { return ((SIZE_T(n) + 15) & ~(kBlockSize - 1)) + kBlockSize; }
uint16_t KindFor(LONG_PTR n) { return HeapBlockSize(n) > kHeapLimit ? kKindVirtual : kKindHeap; }

void* LargeAllocate(LONG_PTR n, uint16_t kind) {
  if (n > kMaxRequest) return nullptr;
  if (kind == kKindHeap) {
    const SIZE_T size = HeapBlockSize(n);
    auto* h = static_cast<LargeHeader*>(HeapAlloc(GetProcessHeap(), 0, size));
    if (!h) return nullptr;
    SetLarge(h, size - 16, kKindHeap);
    return h + 1;
  }
  const SIZE_T size = VirtualBlockSize(n);
  auto* h = static_cast<LargeHeader*>(SystemAllocate(size));
  if (!h) return nullptr;
  SetLarge(h, size - 16, kKindVirtual);
  return h + 1;
}

void LargeFree(void* p) {
  LargeHeader* h = LargeOf(p);
  if (h->kind == kKindHeap) HeapFree(GetProcessHeap(), 0, h);
  else if (h->kind == kKindVirtual) SystemFree(h, LargeUsable(h) + 16);
}

SIZE_T UsableOf(const void* p) {
  if (ReadMarker(p) == kLargeMarker) return LargeUsable(LargeOf(p));
  return SlotSize(BlockOf(p));
}

void* MoveTo(void* p, void* q, SIZE_T n) {
  if (!q) return nullptr;
  const SIZE_T old = UsableOf(p);
  memcpy(q, p, old < n ? old : n);
  LXFree(p);
  return q;
}

void* Reallocate(void* p, LONG_PTR n, bool keep) {
  if (n < 0) return nullptr;
  if (!p) return LXMalloc(n);
  if (n == 0) {
    LXFree(p);
    return nullptr;
  }
  if (n > kMaxRequest) return nullptr;
  if (ReadMarker(p) != kLargeMarker) {
    if (n <= kSmallLimit) return MoveTo(p, LXMalloc(n), SIZE_T(n));
    return MoveTo(p, LargeAllocate(n, KindFor(n)), SIZE_T(n));
  }
  LargeHeader* h = LargeOf(p);
  const SIZE_T usable = LargeUsable(h);
  const uint16_t kind = KindFor(n);
  if (keep && SIZE_T(n) <= usable &&
      usable - SIZE_T(n) <= (h->kind == kKindHeap ? SIZE_T(1024) : kBlockSize))
    return p;
  if (keep && h->kind == kKindVirtual && kind == kKindVirtual && usable + 16 >= VirtualBlockSize(n))
    return p;
  if (kind == h->kind && kind == kKindHeap) {
    const SIZE_T size = HeapBlockSize(n);
    auto* nh = static_cast<LargeHeader*>(HeapReAlloc(GetProcessHeap(), 0, h, size));
    if (!nh) return nullptr;
    SetLarge(nh, size - 16, kKindHeap);
    return nh + 1;
  }
  return MoveTo(p, LargeAllocate(n, kind), SIZE_T(n));
}

}  // namespace

// ---- shared-state hooks ----

bool InitializeAllocatorState(LXSharedState* state) {
  state->classOf[0] = 0;
  for (int s = 4; s <= kSmallLimit; s += 4) {
    const int k = ClassOfRounded(s);
    state->classOf[s / 4] = uint32_t(k);
    state->slotSize[k] = uint16_t(s);
  }
  state->orphan = NewHeap(0);
  return state->orphan != nullptr;
}

void TearDownAllocatorState(LXSharedState* state) {
  DropThreadHeapCache();
  Heap* orphan = state->orphan;
  {
    HeapLock lock(orphan);
    Trim(orphan);
    ThreadTableRelease(state);
    // Blocks still in use are given up with their regions.
    for (Region* lists : {orphan->openRegions, orphan->exhaustedRegions}) {
      for (Region* r = lists; r;) {
        Region* next = HeaderOf(r)->next;
        state->regionCount.fetch_sub(1);
        SystemFree(r, kRegionSize);
        r = next;
      }
    }
    orphan->openRegions = orphan->exhaustedRegions = nullptr;
  }
  state->orphan = nullptr;
  DeleteHeap(orphan);
}

void DropThreadHeapCache() { DropCachedHeap(); }

int64_t DebugOwnerThread(const void* p) {
  if (!p || ReadMarker(p) == kLargeMarker) return -1;
  LXSharedState* state = State();
  if (!state) return -1;
  HeapLock lock(state->orphan);
  return GetOwner(BlockOf(p))->threadId;
}

bool DebugIsSmall(const void* p) { return p && ReadMarker(p) != kLargeMarker; }

void* SystemAllocate(SIZE_T size) { return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }

void SystemFree(void* p, SIZE_T size) {
  LX_UNPOISON(p, size);
  VirtualFree(p, 0, MEM_RELEASE);
}

uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

}  // namespace lxcrt

using namespace lxcrt;

void* LXMalloc(LONG_PTR n) {
  if (n <= 0) return nullptr;
  LXSharedState* state = State();
  if (n <= kSmallLimit && state) return SmallAllocate(state, n);
  return LargeAllocate(n, KindFor(n));
}

void* LXRealloc(void* p, LONG_PTR n) { return Reallocate(p, n, false); }

void* LXReallocKeep(void* p, LONG_PTR n) { return Reallocate(p, n, true); }

void LXFree(void* p) {
  if (!p) return;
  if (ReadMarker(p) == kLargeMarker) {
    LargeFree(p);
    return;
  }
  if (LXSharedState* state = State()) SmallFree(state, p);
}

SIZE_T LXUsableSize(const void* p) { return p ? UsableOf(p) : 0; }
