// Not yet implemented.
#include "win32/memory.h"
#include "win32/error.h"
extern "C" {
LPVOID VirtualAlloc(LPVOID address, SIZE_T size, DWORD allocationType, DWORD protect) { SetLastError(120); return nullptr; }
BOOL VirtualFree(LPVOID address, SIZE_T size, DWORD freeType) { SetLastError(120); return 0; }
SIZE_T VirtualQuery(LPCVOID address, MEMORY_BASIC_INFORMATION* buffer, SIZE_T length) { SetLastError(120); return 0; }
HANDLE GetProcessHeap() { SetLastError(120); return nullptr; }
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes) { SetLastError(120); return nullptr; }
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes) { SetLastError(120); return nullptr; }
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block) { SetLastError(120); return 0; }
void GetSystemInfo(SYSTEM_INFO* info) { SetLastError(120); }
}
