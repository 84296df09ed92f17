// Debug output: one call is one message, written to a replaceable sink (stderr by default).
#pragma once

#include <string_view>

#include "win32/types.h"

extern "C" {
void WINAPI OutputDebugStringA(LPCSTR text);
void WINAPI OutputDebugStringW(LPCWSTR text);  // passed on as UTF-8
}

namespace vl::win32 {
using DebugOutputSink = void (*)(std::string_view text);
// Null restores stderr. Returns the previous sink. Calls to the sink are serialised.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);
}  // namespace vl::win32
