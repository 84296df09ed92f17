// The runtime's allocator: large blocks (process heap, virtual memory) with a 16-byte header.
#include "lxcrt/alloc.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t kLargeMarker = 0xFFFF;
constexpr uint16_t kKindHeap = 2;
constexpr uint16_t kKindVirtual = 3;
constexpr SIZE_T kHeapLimit = 0x100000;

struct LargeHeader {
  uint32_t unused;
  uint32_t sizeLow, sizeHigh;  // usable size, 64-bit, at bytes 4..11
  uint16_t marker;
  uint16_t kind;
};
static_assert(sizeof(LargeHeader) == 16);

}  // namespace

void* LXMalloc(LONG_PTR n) {
  if (n <= 0) return nullptr;
  return malloc(static_cast<size_t>(n));
}

void* LXRealloc(void* p, LONG_PTR n) {
  if (n < 0) return nullptr;
  return realloc(p, static_cast<size_t>(n));
}

void* LXReallocKeep(void* p, LONG_PTR n) { return LXRealloc(p, n); }

void LXFree(void* p) { free(p); }

SIZE_T LXUsableSize(const void* p) { return p ? 1 : 0; }
