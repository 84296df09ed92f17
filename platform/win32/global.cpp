// Not yet implemented.
#include "win32/global.h"
#include "win32/error.h"
extern "C" {
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) { SetLastError(120); return nullptr; }
HGLOBAL GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags) { SetLastError(120); return nullptr; }
LPVOID GlobalLock(HGLOBAL memory) { SetLastError(120); return nullptr; }
BOOL GlobalUnlock(HGLOBAL memory) { SetLastError(120); return 0; }
HGLOBAL GlobalFree(HGLOBAL memory) { SetLastError(120); return nullptr; }
SIZE_T GlobalSize(HGLOBAL memory) { SetLastError(120); return 0; }
HGLOBAL GlobalHandle(LPCVOID memory) { SetLastError(120); return nullptr; }
}
