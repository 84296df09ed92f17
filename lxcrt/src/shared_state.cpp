// The state every lxcrt module of one process shares: a named mapping per process (the process id
// is in its name), set up under a named mutex. The first module to attach initialises it in its
// view; later modules use that view; the last to detach tears it down.
#include "lxcrt/shared_state.h"

#include "lxcrt/src/alloc_internal.h"
#include "win32/windows.h"

#include <cstdio>
#include <cstring>

namespace lxcrt {
namespace {

LXModuleAttachment g_attachment;
bool g_hasAvx2 = false;
SYSTEM_INFO g_systemInfo;

constexpr SIZE_T kChunkSize = 0x10000;
constexpr SIZE_T kChunkHeapsOffset = 21864;

struct MappingHead {
  uint64_t viewAddress;
  uint64_t mappingHandle;
};

}  // namespace

// A view address found in the mapping is trusted only when it is a live view of this very object
// in this process: a process that ended without detaching leaves its address behind, and a later
// process that gets the same id would find it.
bool IsLiveViewOf(char* ourView, uint64_t stored) {
  if (stored == 0 || stored == reinterpret_cast<uint64_t>(ourView)) return stored != 0;
  MEMORY_BASIC_INFORMATION info{};
  char* other = reinterpret_cast<char*>(stored);
  if (VirtualQuery(other, &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT || info.Type != MEM_MAPPED || info.BaseAddress != other ||
      info.RegionSize < kMappingSize)
    return false;
  // Both views show the same bytes only when they map the same object. The reserved field is
  // written by nobody else (we hold the mutex).
  auto* ours = reinterpret_cast<volatile uint32_t*>(ourView + 1172);
  auto* theirs = reinterpret_cast<volatile uint32_t*>(other + 1172);
  const uint32_t saved = *ours;
  bool same = true;
  for (uint32_t probe : {0x4C584352u, 0xB3A7C5EDu}) {
    *ours = probe;
    same = same && *theirs == probe;
  }
  *ours = saved;
  return same;
}

namespace {

void InitializeState(char* view, HANDLE mapping) {
  memset(view, 0, kMappingSize);
  auto* head = reinterpret_cast<MappingHead*>(view);
  auto* state = reinterpret_cast<LXSharedState*>(view + 16);
  state->table.capacity = kThreadTableInline;
  state->table.entries = 0;
  state->table.next = nullptr;
  state->table.heaps = state->tableHeaps;
  state->useCount = 0;
  if (!InitializeAllocatorState(state)) return;
  head->mappingHandle = reinterpret_cast<uint64_t>(mapping);
  head->viewAddress = reinterpret_cast<uint64_t>(view);
}

void Attach() {
  g_hasAvx2 = __builtin_cpu_supports("avx2");
  GetSystemInfo(&g_systemInfo);

  LXModuleAttachment& a = g_attachment;
  a.state = nullptr;
  a.mutex = nullptr;
  char mutexName[64];
  char mappingName[64];
  LXSharedStateNames(GetCurrentProcessId(), mutexName, mappingName);
  a.mutex = CreateMutexA(nullptr, FALSE, mutexName);
  if (!a.mutex) return;
  // Only this process's modules look for the two objects, and they find them by name inside the
  // process: out of the system's namespace at once, nothing stays behind when the process is killed.
  VlRemoveObjectName(a.mutex);
  WaitForSingleObject(a.mutex, INFINITE);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kMappingSize, mappingName);
  if (mapping) VlRemoveObjectName(mapping);
  char* view = mapping ? static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kMappingSize))
                       : nullptr;
  if (!view) {
    if (mapping) CloseHandle(mapping);
    ReleaseMutex(a.mutex);
    return;
  }
  auto* head = reinterpret_cast<MappingHead*>(view);
  if (head->viewAddress != 0 && IsLiveViewOf(view, head->viewAddress)) {
    a.state = reinterpret_cast<LXSharedState*>(head->viewAddress + 16);
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  } else {
    InitializeState(view, mapping);
    if (head->viewAddress == 0) {
      UnmapViewOfFile(view);
      CloseHandle(mapping);
      ReleaseMutex(a.mutex);
      return;
    }
    a.state = reinterpret_cast<LXSharedState*>(view + 16);
  }
  a.state->useCount++;
  ReleaseMutex(a.mutex);
}

void Detach() {
  LXModuleAttachment& a = g_attachment;
  if (!a.mutex) return;
  WaitForSingleObject(a.mutex, INFINITE);
  if (LXSharedState* state = a.state) {
    if (state->useCount-- == 1) {
      TearDownAllocatorState(state);
      auto* head = reinterpret_cast<MappingHead*>(reinterpret_cast<char*>(state) - 16);
      HANDLE mapping = reinterpret_cast<HANDLE>(head->mappingHandle);
      void* view = reinterpret_cast<void*>(head->viewAddress);
      head->viewAddress = 0;
      a.state = nullptr;
      CloseHandle(mapping);
      UnmapViewOfFile(view);
    } else {
      DropThreadHeapCache();
    }
  }
  a.state = nullptr;
  ReleaseMutex(a.mutex);
  CloseHandle(a.mutex);
  a.mutex = nullptr;
}

// Attach before any other static initialiser of the module, detach after every static destructor.
__attribute__((constructor(101))) void AttachAtModuleStart() { Attach(); }
__attribute__((destructor(101))) void DetachAtModuleEnd() { Detach(); }

ThreadChunk* NewChunk() {
  auto* c = static_cast<ThreadChunk*>(VirtualAlloc(nullptr, kChunkSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!c) return nullptr;
  c->next = nullptr;
  c->capacity = kThreadChunkCapacity;
  c->entries = 0;
  c->heaps = reinterpret_cast<Heap**>(reinterpret_cast<char*>(c) + kChunkHeapsOffset);
  return c;
}

// The first index whose id is not below threadId.
uint32_t LowerBound(ThreadChunk* c, uint32_t threadId) {
  uint32_t lo = 0, hi = c->entries;
  uint32_t* ids = c->Ids();
  while (lo < hi) {
    const uint32_t mid = (lo + hi) / 2;
    if (ids[mid] < threadId) lo = mid + 1; else hi = mid;
  }
  return lo;
}

}  // namespace

LXModuleAttachment& Attachment() { return g_attachment; }

Heap* ThreadTableFind(LXSharedState* state, uint32_t threadId) {
  for (ThreadChunk* c = &state->table; c; c = c->next) {
    const uint32_t i = LowerBound(c, threadId);
    if (i < c->entries && c->Ids()[i] == threadId) return c->heaps[i];
  }
  return nullptr;
}

bool ThreadTableInsert(LXSharedState* state, uint32_t threadId, Heap* heap) {
  ThreadChunk* c = &state->table;
  while (c->entries == c->capacity) {
    if (!c->next) {
      c->next = NewChunk();
      if (!c->next) return false;
    }
    c = c->next;
  }
  const uint32_t i = LowerBound(c, threadId);
  uint32_t* ids = c->Ids();
  memmove(ids + i + 1, ids + i, (c->entries - i) * sizeof *ids);
  memmove(c->heaps + i + 1, c->heaps + i, (c->entries - i) * sizeof *c->heaps);
  ids[i] = threadId;
  c->heaps[i] = heap;
  c->entries++;
  return true;
}

void ThreadTableRemove(LXSharedState* state, uint32_t threadId) {
  for (ThreadChunk* c = &state->table; c; c = c->next) {
    const uint32_t i = LowerBound(c, threadId);
    if (i < c->entries && c->Ids()[i] == threadId) {
      uint32_t* ids = c->Ids();
      memmove(ids + i, ids + i + 1, (c->entries - i - 1) * sizeof *ids);
      memmove(c->heaps + i, c->heaps + i + 1, (c->entries - i - 1) * sizeof *c->heaps);
      c->entries--;
      return;
    }
  }
}

void ThreadTableRelease(LXSharedState* state) {
  ThreadChunk* c = state->table.next;
  state->table.next = nullptr;
  while (c) {
    ThreadChunk* next = c->next;
    VirtualFree(c, 0, MEM_RELEASE);
    c = next;
  }
}

}  // namespace lxcrt

void LXSharedStateNames(DWORD processId, char (&mutexName)[64], char (&mappingName)[64]) {
  snprintf(mutexName, sizeof mutexName, "s.lxcrt.mks.%s%s.%d.%d.%X", "-", "-", 2, 0, unsigned(processId));
  memcpy(mappingName, mutexName, sizeof mappingName);
  mappingName[0] = 'm';
}

const LXModuleAttachment& LXCurrentAttachment() { return lxcrt::g_attachment; }

DWORD LXSharedUseCount() {
  const LXSharedState* s = lxcrt::g_attachment.state;
  return s ? s->useCount : 0;
}

DWORD LXSharedRegionCount() {
  const LXSharedState* s = lxcrt::g_attachment.state;
  return s ? s->regionCount.load() : 0;
}

bool LXHasAvx2() { return lxcrt::g_hasAvx2; }
