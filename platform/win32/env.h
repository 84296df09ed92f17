// The process environment and process/thread identity.
#pragma once

#include "win32/types.h"

extern "C" {
// Found: the length without NUL. Buffer too small: the size needed including NUL (buffer untouched).
// Missing: 0 and ERROR_ENVVAR_NOT_FOUND (203).
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
// A null value removes the variable. An empty name or one with '=' → ERROR_INVALID_PARAMETER.
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI GetCurrentThreadId();
}
