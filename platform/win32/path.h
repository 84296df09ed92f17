// Path text helpers of the Win32 subset.
#pragma once

#include "win32/types.h"

extern "C" {
// Removes "." and ".." segments and doubled separators from path into out (MAX_PATH characters,
// the NUL counted); '\' and '/' both separate and the separator the path uses first is kept.
// FALSE (ERROR_INSUFFICIENT_BUFFER) when the result does not fit, or for null arguments.
BOOL WINAPI PathCanonicalizeW(LPWSTR out, LPCWSTR path);
}
