// The thread's last error and the process error mode.
#pragma once

#include "win32/types.h"

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;
constexpr DWORD ERROR_DLL_INIT_FAILED = 1114;
constexpr DWORD ERROR_INVALID_ADDRESS = 487;
constexpr DWORD ERROR_NOT_LOCKED = 158;
constexpr DWORD ERROR_MAPPED_ALIGNMENT = 1132;
constexpr DWORD ERROR_INVALID_FLAGS = 1004;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

constexpr UINT SEM_FAILCRITICALERRORS = 0x0001;
constexpr UINT SEM_NOGPFAULTERRORBOX = 0x0002;
constexpr UINT SEM_NOOPENFILEERRORBOX = 0x8000;

extern "C" {
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD error);
// Recorded only: Linux shows no error boxes. Returns the previous mode.
UINT WINAPI SetErrorMode(UINT mode);
UINT WINAPI GetErrorMode();
}
