// Default services of the worker's system table. Until the shared Win32/COM layer provides them,
// the few calls the worker needs are answered here with their Windows results.
#include "WorkerSystem.h"

#include <dlfcn.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>

namespace {

thread_local DWORD g_lastError = 0;
std::atomic<ULONG> g_serverProcessRefs{0};
std::atomic<UINT> g_errorMode{0};
thread_local int g_comInits = 0;

constexpr HRESULT CO_E_CLASSSTRING_VALUE = VL_HR(0x800401F3);
constexpr HRESULT REGDB_E_CLASSNOTREG_VALUE = VL_HR(0x80040154);

std::string Utf8FromWide(const WCHAR* text) {
  std::string out;
  for (const WCHAR* p = text; *p; ++p) {
    uint32_t c = *p;
    if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (uint32_t(p[1]) - 0xDC00);
      ++p;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Windows-style module path: backslashes become slashes.
std::string ModulePath(const WCHAR* name) {
  std::string path = Utf8FromWide(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

HRESULT DefaultCoInitialize(void*) { return g_comInits++ == 0 ? S_OK : S_FALSE; }
void DefaultCoUninitialize() {
  if (g_comInits > 0) --g_comInits;
}
HRESULT DefaultCoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void** ppv) {
  if (ppv) *ppv = nullptr;
  return REGDB_E_CLASSNOTREG_VALUE;
}
ULONG DefaultAddRefServerProcess() { return ++g_serverProcessRefs; }
ULONG DefaultReleaseServerProcess() { return --g_serverProcessRefs; }

int HexValue(WCHAR c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Braced GUID text only: "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", any case.
HRESULT DefaultCLSIDFromString(const WCHAR* text, CLSID* clsid) {
  if (!clsid) return E_INVALIDARG;
  if (!text) return CO_E_CLASSSTRING_VALUE;
  static constexpr char kShape[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
  uint8_t nibbles[32];
  int n = 0;
  for (int i = 0; i < 38; ++i) {
    if (text[i] == 0) return CO_E_CLASSSTRING_VALUE;
    if (kShape[i] == 'x') {
      int v = HexValue(text[i]);
      if (v < 0) return CO_E_CLASSSTRING_VALUE;
      nibbles[n++] = uint8_t(v);
    } else if (text[i] != WCHAR(kShape[i])) {
      return CO_E_CLASSSTRING_VALUE;
    }
  }
  if (text[38] != 0) return CO_E_CLASSSTRING_VALUE;
  auto take = [&](int from, int count) {
    uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 4) | nibbles[from + i];
    return v;
  };
  clsid->Data1 = take(0, 8);
  clsid->Data2 = uint16_t(take(8, 4));
  clsid->Data3 = uint16_t(take(12, 4));
  for (int i = 0; i < 8; ++i) clsid->Data4[i] = uint8_t(take(16 + 2 * i, 2));
  return S_OK;
}

// Length-prefixed UTF-16 with a terminating zero, as automation strings are laid out.
BSTR DefaultSysAllocString(const WCHAR* text) {
  if (!text) return nullptr;
  size_t len = 0;
  while (text[len]) ++len;
  auto* block = static_cast<uint8_t*>(std::malloc(sizeof(uint64_t) + (len + 1) * sizeof(WCHAR)));
  if (!block) return nullptr;
  uint32_t bytes = uint32_t(len * sizeof(WCHAR));
  std::memcpy(block + 4, &bytes, 4);
  auto* s = reinterpret_cast<WCHAR*>(block + 8);
  std::memcpy(s, text, (len + 1) * sizeof(WCHAR));
  return s;
}
void DefaultSysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<uint8_t*>(text) - 8);
}

DWORD DefaultGetCurrentProcessId() { return DWORD(getpid()); }
UINT DefaultSetErrorMode(UINT mode) { return g_errorMode.exchange(mode); }

DWORD DefaultGetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size) {
  const char* value = std::getenv(Utf8FromWide(name).c_str());
  if (!value) {
    g_lastError = ERROR_ENVVAR_NOT_FOUND;
    return 0;
  }
  // Values the worker reads are ASCII numbers; other bytes pass as single units.
  DWORD len = DWORD(std::strlen(value));
  if (len + 1 > size) return len + 1;
  for (DWORD i = 0; i < len; ++i) buffer[i] = WCHAR(static_cast<unsigned char>(value[i]));
  buffer[len] = 0;
  return len;
}

void DefaultOutputDebugStringA(const char* text) {
  std::fputs(text ? text : "", stderr);
  std::fflush(stderr);
}

HMODULE DefaultGetModuleHandleW(const WCHAR* name) {
  if (!name) return reinterpret_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
  std::string path = ModulePath(name);
  void* h = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) g_lastError = ERROR_MOD_NOT_FOUND;
  return reinterpret_cast<HMODULE>(h);
}

HMODULE DefaultLoadLibraryW(const WCHAR* name) {
  std::string path = name ? ModulePath(name) : std::string();
  // An empty name would be the program itself to dlopen; Windows finds no module.
  void* h = path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) g_lastError = ERROR_MOD_NOT_FOUND;
  return reinterpret_cast<HMODULE>(h);
}

FARPROC DefaultGetProcAddress(HMODULE module, const char* name) {
  void* p = module && name ? dlsym(module, name) : nullptr;
  if (!p) {
    g_lastError = ERROR_PROC_NOT_FOUND;
    return nullptr;
  }
  FARPROC f;
  std::memcpy(&f, &p, sizeof f);
  return f;
}

DWORD DefaultGetLastError() { return g_lastError; }
void DefaultSetLastError(DWORD code) { g_lastError = code; }

// The proxy/stubs come with the cross-process COM layer; in one process nothing needs them.
HRESULT DefaultRegisterProxyStubs() { return S_OK; }

const char* DefaultProgramFolder() {
  static const std::string folder = [] {
    std::string path;
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) path.assign(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash + 1);
  }();
  return folder.c_str();
}

int CopyOut(const UChar* text, int length, WCHAR* buffer, int size) {
  if (length <= 0 || length + 1 > size) return 0;
  for (int i = 0; i < length; ++i) buffer[i] = WCHAR(text[i]);
  buffer[length] = 0;
  return length + 1;
}

int DefaultGetUserLanguageIso3(WCHAR* buffer, int size) {
  const char* iso3 = uloc_getISO3Language(uloc_getDefault());
  int n = iso3 ? int(std::strlen(iso3)) : 0;
  if (n == 0 || n + 1 > size) return 0;
  for (int i = 0; i < n; ++i) buffer[i] = WCHAR(iso3[i]);
  buffer[n] = 0;
  return n + 1;
}

int DefaultGetLocaleNativeLanguageName(const WCHAR* iso3, WCHAR* buffer, int size) {
  std::string wanted = Utf8FromWide(iso3);
  for (char& c : wanted) c = char(std::tolower(static_cast<unsigned char>(c)));
  for (int32_t i = 0, n = uloc_countAvailable(); i < n; ++i) {
    const char* locale = uloc_getAvailable(i);
    if (wanted != uloc_getISO3Language(locale)) continue;
    UChar name[128];
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = uloc_getDisplayLanguage(locale, locale, name, 128, &status);
    if (U_SUCCESS(status) && status != U_USING_DEFAULT_WARNING) return CopyOut(name, len, buffer, size);
  }
  return 0;
}

constexpr WorkerSystem kDefault{
    DefaultCoInitialize,        DefaultCoUninitialize,          DefaultCoCreateInstance,
    DefaultAddRefServerProcess, DefaultReleaseServerProcess,    DefaultCLSIDFromString,
    DefaultSysAllocString,      DefaultSysFreeString,           DefaultGetCurrentProcessId,
    DefaultSetErrorMode,        DefaultGetEnvironmentVariableW, DefaultOutputDebugStringA,
    DefaultGetModuleHandleW,    DefaultLoadLibraryW,            DefaultGetProcAddress,
    DefaultGetLastError,        DefaultSetLastError,            DefaultRegisterProxyStubs,
    DefaultProgramFolder,       DefaultGetUserLanguageIso3,     DefaultGetLocaleNativeLanguageName,
};

WorkerSystem g_system = kDefault;

}  // namespace

WorkerSystem& System() { return g_system; }
const WorkerSystem& DefaultSystem() { return kDefault; }
