// The task allocator: memory handed across COM boundaries (LPWSTR results, out arrays).
#pragma once

#include "win32/types.h"

extern "C" {
LPVOID CoTaskMemAlloc(SIZE_T cb);
LPVOID CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void CoTaskMemFree(LPVOID pv);
}
