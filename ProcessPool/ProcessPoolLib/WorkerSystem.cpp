// Default services of the worker's system table: the platform's own calls, plus the few the
// platform does not offer yet (the system locales' native names through ICU; proxy/stub
// registration).
#include "WorkerSystem.h"

#include "PoolProxyStubs.h"

#include "com/com.h"
#include "win32/windows.h"

#include <unicode/uloc.h>

#include <cctype>
#include <cstring>
#include <string>

namespace {

// The proxy/stubs come with the cross-process COM layer; in one process nothing needs them.
HRESULT DefaultRegisterProxyStubs() { return pool::RegisterProxyStubs(); }

// Built on the first call and kept, so the returned pointer stays valid. "/opt/app/worker" gives
// "/opt/app/"; a failed or truncated path (n of 0 or 4096) gives "/".
const char* DefaultProgramFolder() {
  static const std::string folder = [] {
    WCHAR path[4096] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, 4096);
    const std::string file = n > 0 && n < 4096 ? vl::win32::Utf16ToUtf8(std::u16string_view(path, n)) : "";
    const size_t slash = file.rfind('/');
    return slash == std::string::npos ? std::string("/") : file.substr(0, slash + 1);
  }();
  return folder.c_str();
}

// `length` leaves out the terminator and the result includes it: 7 characters need a size of 8 and
// return 8. With a size of 7 the result is 0 and the buffer is untouched.
int CopyOut(const char16_t* text, int length, WCHAR* buffer, int size) {
  if (length <= 0 || length + 1 > size) return 0;
  for (int i = 0; i < length; ++i) buffer[i] = WCHAR(text[i]);
  buffer[length] = 0;
  return length + 1;
}

int DefaultGetUserLanguageIso3(WCHAR* buffer, int size) {
  return GetLocaleInfoW(0x0400 /* LOCALE_USER_DEFAULT */, LOCALE_SISO639LANGNAME2, buffer, size);
}

int DefaultGetLocaleNativeLanguageName(const WCHAR* iso3, WCHAR* buffer, int size) {
  std::string wanted;
  // ICU's codes are lower case, so "DEU" is compared as "deu".
  for (const WCHAR* p = iso3; *p; ++p) wanted += char(std::tolower(int(*p & 0x7F)));
  for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
    const char* locale = uloc_getAvailable(i);
    if (wanted != uloc_getISO3Language(locale)) continue;
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = uloc_getDisplayLanguage(locale, locale, name, 128, &status);
    // A locale without a name of its own is passed over for the next one with the same language.
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) return CopyOut(name, len, buffer, size);
  }
  return 0;
}

// Entries are matched by position and must follow the order of WorkerSystem's members. Several
// neighbours share a signature, such as CoAddRefServerProcess and CoReleaseServerProcess, so
// swapping them would still compile.
constexpr WorkerSystem kDefault{
    CoInitialize,
    CoUninitialize,
    CoCreateInstance,
    CoAddRefServerProcess,
    CoReleaseServerProcess,
    CLSIDFromString,
    SysAllocString,
    SysFreeString,
    GetCurrentProcessId,
    GetCurrentThreadId,
    SetErrorMode,
    GetEnvironmentVariableW,
    OutputDebugStringA,
    GetModuleHandleW,
    LoadLibraryW,
    LoadLibraryExW,
    FreeLibrary,
    GetProcAddress,
    GetLastError,
    SetLastError,
    GetFileAttributesW,
    GetTempPathW,
    DefaultRegisterProxyStubs,
    DefaultProgramFolder,
    DefaultGetUserLanguageIso3,
    DefaultGetLocaleNativeLanguageName,
};

// A writable copy, so replacing entries leaves kDefault intact for restoring.
WorkerSystem g_system = kDefault;

}  // namespace

WorkerSystem& System() { return g_system; }
const WorkerSystem& DefaultSystem() { return kDefault; }
