// The worker's debug log: "LPP!<source path>(<line>): <text>\n" through OutputDebugStringA, on
// only when "LPP_ENABLE_LOG" holds a non-zero number.
#pragma once

#include "win32/types.h"

#include <string>

namespace pool {

// Read once per process on first need.
bool IsWorkerLogEnabled();
// The switch's rule on the value GetEnvironmentVariableW gave (length as it returned it).
bool LogSwitchFromValue(const WCHAR* value, DWORD length);

// printf-style into a growable 8-bit text: measured first, the buffer sized to (length + 32)
// rounded down to a multiple of 32; a failed measurement gives an empty text.
std::string FormatLogText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends one line with the given prefix ("LPP!" for the host, "" for the executors).
void SendLogLine(const char* prefix, const char* file, int line, const std::string& text);

// Decimal conversion with the C run time's wide string-to-long rules: leading white space, an
// optional sign, digits; no digits gives 0 without error; overflow is the only error.
long WideToLong(const WCHAR* text, bool* rangeError);

}  // namespace pool

#define LPP_LOG(...)                                                                 \
  do {                                                                               \
    if (::pool::IsWorkerLogEnabled())                                                \
      ::pool::SendLogLine("LPP!", __FILE__, __LINE__, ::pool::FormatLogText(__VA_ARGS__)); \
  } while (0)
