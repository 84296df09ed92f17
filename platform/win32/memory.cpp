// Virtual memory on mmap (regions aligned to the 64 KiB Windows granularity), the process heap on
// malloc, and memory queries.
#include "win32/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/mapping.h"

namespace {

// Provides Win32 virtual memory, heap and system queries on top of mmap and malloc. VirtualAlloc
// reserves aligned regions and records them in a table under g_regionLock; later commits,
// decommits and releases are checked against that table. VirtualQuery does not read it: it asks
// the file-mapping code for a view first, then parses the process's own memory map. The heap calls
// are separate and accept the single handle that GetProcessHeap returns.
constexpr size_t kGranularity = 64 * 1024;
// Must stay a power of two, since addresses are rounded down with `& ~(kPage - 1)`.
constexpr size_t kPage = 4096;

struct Region {
  size_t size;
  DWORD protect;
};
std::mutex g_regionLock;
std::map<uintptr_t, Region>& Regions() {
  static auto* regions = new std::map<uintptr_t, Region>;
  return *regions;
}

// Looks at the low byte only, so 0x104 is treated as 0x04. A value that is not exactly one of the
// constants gives -1, which VirtualAlloc rejects.
int ToProt(DWORD protect) {
  switch (protect & 0xFF) {
    case PAGE_NOACCESS: return PROT_NONE;
    case PAGE_READONLY: return PROT_READ;
    case PAGE_READWRITE: return PROT_READ | PROT_WRITE;
    case PAGE_EXECUTE: return PROT_EXEC;
    case PAGE_EXECUTE_READ: return PROT_READ | PROT_EXEC;
    case PAGE_EXECUTE_READWRITE: return PROT_READ | PROT_WRITE | PROT_EXEC;
    default: return -1;
  }
}

// There is no write-only constant, so writable pages are reported as readable too, whatever `r`
// says.
DWORD FromProt(bool r, bool w, bool x) {
  if (x) return w ? PAGE_EXECUTE_READWRITE : r ? PAGE_EXECUTE_READ : PAGE_EXECUTE;
  if (w) return PAGE_READWRITE;
  return r ? PAGE_READONLY : PAGE_NOACCESS;
}

// Rounds up to a multiple: with 4096, 4097 becomes 8192 while 4096 and 0 stay as they are.
size_t RoundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

// The region of ours that contains address.
std::map<uintptr_t, Region>::iterator FindRegion(uintptr_t a) {
  auto& regions = Regions();
  auto it = regions.upper_bound(a);
  if (it == regions.begin()) return regions.end();
  --it;
  // The end is exclusive. Callers hold g_regionLock for as long as they use the iterator.
  return a < it->first + it->second.size ? it : regions.end();
}

// Its address serves as the heap handle; the value is never used.
char g_processHeap;

}  // namespace

extern "C" {

LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) {
  int prot = ToProt(protect);
  if (size == 0 || prot < 0 || !(allocationType & (MEM_COMMIT | MEM_RESERVE))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(g_regionLock);
  if (address) {
    // Committing pages of a region reserved before.
    auto a = reinterpret_cast<uintptr_t>(address) & ~(kPage - 1);
    auto it = FindRegion(a);
    // Covers each page the range touches: address 0x10FFF with size 2 starts at 0x10000, ends at
    // 0x12000, and gives 0x2000.
    size_t len = RoundUp(reinterpret_cast<uintptr_t>(address) + size, kPage) - a;
    // An explicit address works only for committing, and the whole page range must lie in one
    // recorded region.
    if (!(allocationType & MEM_COMMIT) || it == Regions().end() || a + len > it->first + it->second.size) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return nullptr;
    }
    // Changing the protection keeps the contents, so committing pages already in use does not
    // clear them.
    if (mprotect(reinterpret_cast<void*>(a), len, prot) != 0) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return reinterpret_cast<void*>(a);
  }
  size = RoundUp(size, kPage);
  // Over-allocate, then trim to a 64 KiB boundary.
  size_t span = size + kGranularity;
  void* raw = mmap(nullptr, span, (allocationType & MEM_COMMIT) ? prot : PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto r = reinterpret_cast<uintptr_t>(raw);
  // For size 0x3000 the span is 0x13000. If mmap returns 0x7000, the base is 0x10000: 0x9000 bytes
  // are cut in front and 0x7000 behind, from 0x13000 to 0x1A000. The extra 64 KiB ensures that an
  // aligned base with room for the size exists.
  uintptr_t base = RoundUp(r, kGranularity);
  if (base > r) munmap(raw, base - r);
  if (r + span > base + size) munmap(reinterpret_cast<void*>(base + size), r + span - (base + size));
  Regions()[base] = Region{size, protect};
  return reinterpret_cast<void*>(base);
}

BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) {
  std::lock_guard lock(g_regionLock);
  auto a = reinterpret_cast<uintptr_t>(address);
  auto it = FindRegion(a);
  if (it == Regions().end()) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return FALSE;
  }
  if (freeType == MEM_RELEASE) {
    // A release covers a whole region, so a size or an inner address is refused.
    if (size != 0 || a != it->first) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    munmap(address, it->second.size);
    Regions().erase(it);
    return TRUE;
  }
  if (freeType == MEM_DECOMMIT) {
    uintptr_t start = a & ~(kPage - 1);
    // Size 0 runs to the region's end. In a region at 0x10000 of size 0x4000, address 0x11800 with
    // size 0x1000 gives 0x11000 to 0x13000, both touched pages in full.
    uintptr_t end = size ? RoundUp(a + size, kPage) : it->first + it->second.size;
    if (end > it->first + it->second.size) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    // Fresh pages on the next commit, as Windows gives them zeroed.
    void* p = mmap(reinterpret_cast<void*>(start), end - start, PROT_NONE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
    // The region's entry stays in the table, so the pages remain reserved and can be committed
    // again.
    return p != MAP_FAILED;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return FALSE;
}

SIZE_T WINAPI VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) {
  if (!buffer || length < sizeof(MEMORY_BASIC_INFORMATION)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  auto a = reinterpret_cast<uintptr_t>(address);
  MEMORY_BASIC_INFORMATION info{};
  void* viewBase;
  size_t viewLength;
  bool writable;
  // Views go first because the process map lists them with a path containing '/', which the code
  // below would report as MEM_IMAGE.
  if (vl::win32::internal::FindView(address, viewBase, viewLength, writable)) {
    info.BaseAddress = reinterpret_cast<void*>(a & ~(kPage - 1));
    info.AllocationBase = viewBase;
    info.AllocationProtect = writable ? PAGE_READWRITE : PAGE_READONLY;
    // Counts from the queried page to the view's end: for a view at 0x10000 of length 0x2800,
    // address 0x11234 gives base 0x11000 and size 0x2000.
    info.RegionSize = reinterpret_cast<uintptr_t>(viewBase) + RoundUp(viewLength, kPage) -
                      reinterpret_cast<uintptr_t>(info.BaseAddress);
    info.State = MEM_COMMIT;
    info.Protect = info.AllocationProtect;
    info.Type = MEM_MAPPED;
    *buffer = info;
    return sizeof info;
  }
  // Everything else from the process's own map.
  FILE* maps = std::fopen("/proc/self/maps", "re");
  if (!maps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  char line[512];
  uintptr_t previousEnd = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long lo, hi;
    char perms[8] = {};
    if (std::sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) != 3) continue;
    // The map is sorted by address, so the first range starting above the address means it lies in
    // a gap. Between 0x1000-0x3000 and 0x8000-0x9000, address 0x5000 gives a free block at 0x3000
    // of size 0x5000.
    if (a < lo) {
      info.BaseAddress = reinterpret_cast<void*>(previousEnd);
      info.RegionSize = lo - previousEnd;
      info.State = MEM_FREE;
      info.Protect = PAGE_NOACCESS;
      found = true;
      break;
    }
    previousEnd = hi;
    if (a >= hi) continue;
    bool r = perms[0] == 'r', w = perms[1] == 'w', x = perms[2] == 'x';
    info.BaseAddress = reinterpret_cast<void*>(a & ~(kPage - 1));
    info.AllocationBase = reinterpret_cast<void*>(lo);
    info.RegionSize = hi - reinterpret_cast<uintptr_t>(info.BaseAddress);
    info.Protect = FromProt(r, w, x);
    info.AllocationProtect = info.Protect;
    // Pages without any access count as reserved, which is how VirtualAlloc leaves them after a
    // bare MEM_RESERVE and VirtualFree after MEM_DECOMMIT.
    bool reserved = !r && !w && !x;
    info.State = reserved ? MEM_RESERVE : MEM_COMMIT;
    // File-backed ranges carry a path; anonymous ones have no name or a bracketed one such as
    // [heap].
    info.Type = std::strchr(line, '/') ? MEM_IMAGE : MEM_PRIVATE;
    if (reserved) info.Protect = 0;
    found = true;
    break;
  }
  std::fclose(maps);
  if (!found) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  *buffer = info;
  return sizeof info;
}

HANDLE WINAPI GetProcessHeap() { return &g_processHeap; }

LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) {
  if (heap != &g_processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Zero bytes are raised to one, since malloc and calloc may return null for size 0 and that
  // would look like a failure.
  void* p = (flags & HEAP_ZERO_MEMORY) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) {
  if (heap != &g_processHeap || !block) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  size_t old = malloc_usable_size(block);
  if (flags & HEAP_REALLOC_IN_PLACE_ONLY) {
    // The block never moves here; it can only stay when it is already large enough.
    if (bytes > old) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    return block;
  }
  // Size 0 becomes 1 because realloc with 0 may free the block and return null. When realloc
  // fails, the old block stays valid and still belongs to the caller.
  void* p = std::realloc(block, bytes ? bytes : 1);
  if (!p) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & HEAP_ZERO_MEMORY) && bytes > old) std::memset(static_cast<char*>(p) + old, 0, bytes - old);
  return p;
}

BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block) {
  if (heap != &g_processHeap) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // A null block is accepted: free ignores it and the call returns TRUE.
  std::free(block);
  return TRUE;
}

void WINAPI GetSystemInfo(SYSTEM_INFO* info) {
  if (!info) return;
  *info = SYSTEM_INFO{};
  info->wProcessorArchitecture = 9;
  info->dwPageSize = static_cast<DWORD>(kPage);
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x10000});
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(uintptr_t{0x7FFFFFFEFFFF});
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  info->dwNumberOfProcessors = n > 0 ? static_cast<DWORD>(n) : 1;
  // Shifting a 64-bit value by 64 is undefined, hence the separate case; 8 processors give 0xFF.
  info->dwActiveProcessorMask = info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0}
                                                                  : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = 8664;
  info->dwAllocationGranularity = static_cast<DWORD>(kGranularity);
  info->wProcessorLevel = 6;
}

}  // extern "C"
