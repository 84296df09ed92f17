// The runtime's allocator: small blocks from per-thread heaps shared by every module of the
// process that links lxcrt, larger ones from the process heap or virtual memory. A block from
// one module may be freed by another.
#pragma once

#include "win32/types.h"

// Null for n <= 0 or when memory cannot be had.
void* LXMalloc(LONG_PTR n);
// Null for negative n; LXMalloc(n) for a null p. The old block is freed whenever a new one is
// returned; when the new one cannot be had, p stays valid and null is returned.
void* LXRealloc(void* p, LONG_PTR n);
// As LXRealloc, but a large block is kept in place when it shrinks only a little.
void* LXReallocKeep(void* p, LONG_PTR n);
// Ignores null.
void LXFree(void* p);
// The bytes usable behind p (0 for null).
SIZE_T LXUsableSize(const void* p);

// The allocator of the runtime as one object, for code that takes an allocator.
struct SharedSmallBlockAllocator {
  static void* Allocate(LONG_PTR n) { return LXMalloc(n); }
  static void* Reallocate(void* p, LONG_PTR n) { return LXRealloc(p, n); }
  static void* ReallocateKeep(void* p, LONG_PTR n) { return LXReallocKeep(p, n); }
  static void Free(void* p) { LXFree(p); }
};
