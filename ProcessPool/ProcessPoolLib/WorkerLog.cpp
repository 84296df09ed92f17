// The "LPP_ENABLE_LOG" switch and the log line format.
#include "WorkerLog.h"

#include "WorkerSystem.h"

#include "lxcrt/alloc.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

namespace pool {

long WideToLong(const WCHAR* text, bool* rangeError) {
  *rangeError = false;
  const WCHAR* p = text;
  while (*p == u' ' || (*p >= u'\t' && *p <= u'\r')) ++p;
  bool negative = false;
  if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
  // The value of a 32-bit long, as the worker's run time has it.
  long long value = 0;
  for (; *p >= u'0' && *p <= u'9'; ++p) {
    if (!*rangeError) {
      value = value * 10 + (*p - u'0');
      if (value > 2147483648LL) *rangeError = true;
    }
  }
  if (!negative && value > 2147483647LL) *rangeError = true;
  if (*rangeError) return negative ? -2147483647L - 1 : 2147483647L;
  return long(negative ? -value : value);
}

bool LogSwitchFromValue(const WCHAR* value, DWORD length) {
  if (length < 1 || length > 15) return false;
  bool rangeError = false;
  long number = WideToLong(value, &rangeError);
  return !rangeError && number != 0;
}

bool IsWorkerLogEnabled() {
  static const bool enabled = [] {
    WCHAR buffer[16] = {};
    DWORD n = System().GetEnvironmentVariableW(u"LPP_ENABLE_LOG", buffer, 16);
    return LogSwitchFromValue(buffer, n);
  }();
  return enabled;
}

std::string FormatLogText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // The line is formatted into a buffer of the runtime's allocator; one that cannot be had
  // leaves the line empty, as a failed measure does.
  const LONG_PTR size = length >= 0 ? (LONG_PTR(length) + 32) & ~LONG_PTR(31) : 0;
  if (char* buffer = size ? static_cast<char*>(LXMalloc(size)) : nullptr) {
    std::vsnprintf(buffer, size_t(size), format, args);
    text.assign(buffer, size_t(length));
    LXFree(buffer);
  }
  va_end(args);
  return text;
}

void SendLogLine(const char* prefix, const char* file, int line, const std::string& text) {
  std::string out = FormatLogText("%s%s(%d): %s\n", prefix, file, line, text.c_str());
  System().OutputDebugStringA(out.c_str());
}

}  // namespace pool
