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
// Linux only: takes a named mutex's or file mapping's name out of the system's namespace. Handles
// and views keep working and this process still opens it by its name while any of them is alive;
// other processes no longer find it, and nothing of it is left behind when its holders die. TRUE
// for an unnamed object (nothing to remove); an unknown handle → FALSE and ERROR_INVALID_HANDLE.
BOOL WINAPI VlRemoveObjectName(HANDLE object);
}
