// Global memory: a fixed block's handle is its address; a movable block's handle names a record with
// the block and its lock count.
#include "win32/global.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "win32/error.h"

namespace {

struct Block {
  void* data;
  size_t size;
  bool movable;
  unsigned locks;
};

std::mutex g_lock;
// Keyed by handle: the data address for fixed blocks, the record's address for movable ones.
std::unordered_map<HGLOBAL, Block*>& Blocks() {
  static auto* blocks = new std::unordered_map<HGLOBAL, Block*>;
  return *blocks;
}

Block* Find(HGLOBAL h) {
  auto it = Blocks().find(h);
  if (it == Blocks().end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return it->second;
}

void* Allocate(size_t bytes, bool zero) {
  return zero ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
}

}  // namespace

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes) {
  // Flags other than these (sharing, discarding) mean nothing any more and are ignored, as on Windows.
  void* data = Allocate(bytes, flags & GMEM_ZEROINIT);
  auto* block = data ? new (std::nothrow) Block{data, bytes, (flags & GMEM_MOVEABLE) != 0, 0} : nullptr;
  if (!block) {
    std::free(data);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  HGLOBAL h = block->movable ? static_cast<HGLOBAL>(block) : data;
  std::lock_guard lock(g_lock);
  Blocks()[h] = block;
  return h;
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) {
  std::lock_guard lock(g_lock);
  Block* b = Find(memory);
  if (!b) return nullptr;
  if (flags & GMEM_MODIFY) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A fixed block, or a locked movable one, may only move when the caller allows it.
  bool mayMove = b->movable ? b->locks == 0 || (flags & GMEM_MOVEABLE) : (flags & GMEM_MOVEABLE) != 0;
  void* data;
  if (bytes <= b->size) {
    data = b->data;
  } else {
    if (!mayMove) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    data = std::realloc(b->data, bytes);
    if (!data) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    if (flags & GMEM_ZEROINIT) std::memset(static_cast<char*>(data) + b->size, 0, bytes - b->size);
  }
  b->size = bytes;
  if (data == b->data || b->movable) {
    b->data = data;
    return memory;
  }
  // A fixed block that moved has a new handle.
  b->data = data;
  Blocks().erase(memory);
  Blocks()[data] = b;
  return data;
}

LPVOID WINAPI GlobalLock(HGLOBAL memory) {
  std::lock_guard lock(g_lock);
  Block* b = Find(memory);
  if (!b) return nullptr;
  if (b->movable) ++b->locks;
  return b->data;
}

BOOL WINAPI GlobalUnlock(HGLOBAL memory) {
  std::lock_guard lock(g_lock);
  Block* b = Find(memory);
  if (!b) return FALSE;
  if (!b->movable) return TRUE;
  if (b->locks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--b->locks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL memory) {
  if (!memory) return nullptr;
  std::lock_guard lock(g_lock);
  Block* b = Find(memory);
  if (!b) return memory;
  Blocks().erase(memory);
  std::free(b->data);
  delete b;
  return nullptr;
}

SIZE_T WINAPI GlobalSize(HGLOBAL memory) {
  std::lock_guard lock(g_lock);
  Block* b = Find(memory);
  return b ? b->size : 0;
}

HGLOBAL WINAPI GlobalHandle(LPCVOID memory) {
  std::lock_guard lock(g_lock);
  for (auto& [h, b] : Blocks())
    if (b->data == memory) return h;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

}  // extern "C"
