// The process environment (UTF-8 underneath) and process/thread identity.
#include "win32/env.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "win32/error.h"
#include "win32/string.h"

namespace {
// getenv/setenv are not safe against each other; every access here goes through this lock.
std::mutex g_envLock;

// The name is checked before setenv or unsetenv sees it. A null name arrives here as an empty one
// and is refused the same way.
bool ValidName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }
}  // namespace

extern "C" {
DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string value;
  {
    std::lock_guard lock(g_envLock);
    const char* v = std::getenv(vl::win32::Utf16ToUtf8(name).c_str());
    if (!v) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    // Converted into our own string while the lock is held, because a later setenv may overwrite
    // or free what getenv points to.
    value = vl::win32::Utf8ToUtf16(v);
  }
  // For "abc", a size of 3 returns 4 and writes nothing, while a size of 4 writes it and returns
  // 3. An empty value that fits also returns 0; unlike a missing variable, it leaves the last
  // error alone.
  if (!buffer || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), (value.size() + 1) * sizeof(WCHAR));
  return static_cast<DWORD>(value.size());
}

DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string value;
  {
    std::lock_guard lock(g_envLock);
    const char* v = std::getenv(name);
    if (!v) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    value = v;
  }
  // Sizes here count UTF-8 bytes, not UTF-16 units: "é" needs 3 with its NUL, where the wide form
  // needs 2.
  if (!buffer || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return static_cast<DWORD>(value.size());
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  std::string n = name ? vl::win32::Utf16ToUtf8(name) : std::string();
  if (!ValidName(n)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(g_envLock);
  // The 1 makes setenv replace an existing value; with 0 it would keep the old one and still
  // report success.
  int rc = value ? setenv(n.c_str(), vl::win32::Utf16ToUtf8(value).c_str(), 1) : unsetenv(n.c_str());
  if (rc != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }
// The kernel's thread id, which in the main thread equals the process id.
DWORD WINAPI GetCurrentThreadId() { return static_cast<DWORD>(gettid()); }
}
