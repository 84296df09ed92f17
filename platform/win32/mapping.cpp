// Not yet implemented.
#include "win32/mapping.h"
#include "win32/error.h"
extern "C" {
HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCWSTR name) { SetLastError(120); return nullptr; }
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh, DWORD sizeLow, LPCSTR name) { SetLastError(120); return nullptr; }
HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name) { SetLastError(120); return nullptr; }
HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name) { SetLastError(120); return nullptr; }
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) { SetLastError(120); return nullptr; }
BOOL UnmapViewOfFile(LPCVOID baseAddress) { SetLastError(120); return 0; }
}
