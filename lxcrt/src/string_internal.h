// The search and formatting engines behind lxstring.h, visible to the tests.
#pragma once

#include "win32/types.h"

#include <cstdarg>

namespace lxcrt {

const WCHAR* FindChar16Scalar(const WCHAR* array, WCHAR value, SIZE_T count);
// 8, then 4, then 1 element at a time.
const WCHAR* FindChar16Sse2(const WCHAR* array, WCHAR value, SIZE_T count);
// 16 at a time while at least 16 remain, then as FindChar16Sse2. Only where the processor has it.
const WCHAR* FindChar16Avx2(const WCHAR* array, WCHAR value, SIZE_T count);

// Wide printf: writes at most capacity units (terminator included) when out is not null; returns
// the full length of the text, or -1 for a bad format.
int64_t FormatWide(WCHAR* out, SIZE_T capacity, const WCHAR* format, va_list args);

}  // namespace lxcrt
