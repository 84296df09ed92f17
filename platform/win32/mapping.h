// Pagefile-backed file mappings; named ones are shared by the processes of this user. The object lives
// while any process holds a handle to it (as on Windows), whatever the processes' fate.
#pragma once

#include "win32/handle.h"
#include "win32/types.h"

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_EXECUTE = 0x10;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;

constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

extern "C" {
// Only INVALID_HANDLE_VALUE (no file) is supported; size 0 → ERROR_INVALID_PARAMETER. An existing
// name returns that object (its own size) with ERROR_ALREADY_EXISTS. Names as for CreateMutexW.
HANDLE WINAPI CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCWSTR name);
HANDLE WINAPI CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect, DWORD sizeHigh,
                                 DWORD sizeLow, LPCSTR name);
HANDLE WINAPI OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name);  // missing → ERROR_FILE_NOT_FOUND
HANDLE WINAPI OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// The offset is a multiple of 64 KiB (else ERROR_MAPPED_ALIGNMENT); bytes 0 = to the end. Beyond the
// object's size → ERROR_ACCESS_DENIED. The view stays valid after the handle is closed.
LPVOID WINAPI MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
BOOL WINAPI UnmapViewOfFile(LPCVOID baseAddress);  // not a view → ERROR_INVALID_ADDRESS
}
