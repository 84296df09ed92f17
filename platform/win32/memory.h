// Virtual memory (64 KiB-aligned regions), the process heap, memory queries and system information.
#pragma once

#include "win32/types.h"

constexpr DWORD MEM_COMMIT = 0x00001000;
constexpr DWORD MEM_RESERVE = 0x00002000;
constexpr DWORD MEM_DECOMMIT = 0x00004000;
constexpr DWORD MEM_RELEASE = 0x00008000;
constexpr DWORD MEM_FREE = 0x00010000;
constexpr DWORD MEM_PRIVATE = 0x00020000;
constexpr DWORD MEM_MAPPED = 0x00040000;
constexpr DWORD MEM_IMAGE = 0x01000000;

constexpr DWORD HEAP_NO_SERIALIZE = 0x00000001;
constexpr DWORD HEAP_GENERATE_EXCEPTIONS = 0x00000004;
constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
constexpr DWORD HEAP_REALLOC_IN_PLACE_ONLY = 0x00000010;

struct MEMORY_BASIC_INFORMATION {
  void* BaseAddress;
  void* AllocationBase;
  DWORD AllocationProtect;
  SIZE_T RegionSize;
  DWORD State;
  DWORD Protect;
  DWORD Type;
};

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;  // 9 = x64
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;  // 64 KiB
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

extern "C" {
// Regions start on 64 KiB boundaries. MEM_RESERVE alone gives inaccessible pages; MEM_COMMIT on
// reserved pages makes them usable (zero-filled).
LPVOID WINAPI VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect);
// MEM_RELEASE takes a region's base and size 0; MEM_DECOMMIT takes a page range inside a region.
BOOL WINAPI VirtualFree(LPVOID address, SIZE_T size, DWORD freeType);
// Describes the pages around address: views of file mappings and VirtualAlloc regions exactly, other
// memory from the process's map. Returns the bytes written (0 and ERROR_INVALID_PARAMETER past the top).
SIZE_T WINAPI VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length);

HANDLE WINAPI GetProcessHeap();
// 16-byte aligned blocks; HEAP_REALLOC_IN_PLACE_ONLY fails (null) rather than moving the block.
LPVOID WINAPI HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID WINAPI HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL WINAPI HeapFree(HANDLE heap, DWORD flags, LPVOID block);

void WINAPI GetSystemInfo(SYSTEM_INFO* info);
}
