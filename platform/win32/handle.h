// Kernel object handles (mutexes, file mappings) and their closing.
#pragma once

#include "win32/types.h"

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

extern "C" {
// An unknown handle → FALSE and ERROR_INVALID_HANDLE.
BOOL WINAPI CloseHandle(HANDLE handle);
}
