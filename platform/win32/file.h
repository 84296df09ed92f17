// File-system queries of the Win32 subset.
#pragma once

#include "win32/types.h"

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

extern "C" {
// FILE_ATTRIBUTE_DIRECTORY for a folder, FILE_ATTRIBUTE_NORMAL for anything else that exists;
// INVALID_FILE_ATTRIBUTES (ERROR_FILE_NOT_FOUND, or ERROR_INVALID_PARAMETER for null) otherwise.
// '\' and '/' both separate.
DWORD WINAPI GetFileAttributesW(LPCWSTR path);
// The folder for temporary files (TMPDIR when set, else /tmp), ending in '/'. Returns the
// characters written without the NUL; when the buffer is too small, the size it needs with the NUL.
DWORD WINAPI GetTempPathW(DWORD size, LPWSTR buffer);
}
