// Global memory handles: fixed blocks (the handle is the pointer) and movable ones (locked to get it).
#pragma once

#include "win32/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GMEM_MODIFY = 0x0080;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;

extern "C" {
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// GMEM_ZEROINIT zero-fills the grown part. A locked movable block keeps its address unless
// GMEM_MOVEABLE is given. Failure → null and the old block stays.
HGLOBAL WINAPI GlobalReAlloc(HGLOBAL memory, SIZE_T bytes, UINT flags);
LPVOID WINAPI GlobalLock(HGLOBAL memory);
// Nonzero while still locked; FALSE with NO_ERROR at the last unlock, ERROR_NOT_LOCKED if it was not.
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);  // null on success; the handle and ERROR_INVALID_HANDLE otherwise
SIZE_T WINAPI GlobalSize(HGLOBAL memory);   // 0 and ERROR_INVALID_HANDLE for an unknown handle
HGLOBAL WINAPI GlobalHandle(LPCVOID memory);
}
