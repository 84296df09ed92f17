// Resources compiled into their module by vl_add_resources() (cmake/vl.cmake) and found per module.
#pragma once

#include "win32/types.h"

inline LPCWSTR MAKEINTRESOURCEW(unsigned id) {
  return reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<WORD>(id)));
}
inline bool IS_INTRESOURCE(const void* p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

#define RT_RCDATA MAKEINTRESOURCEW(10)
#define RT_VERSION MAKEINTRESOURCEW(16)

extern "C" {
// Names and types are numeric (MAKEINTRESOURCEW), "#101" or text (case-insensitive).
// Missing → null and ERROR_RESOURCE_TYPE_NOT_FOUND / ERROR_RESOURCE_NAME_NOT_FOUND.
HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language);
HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource);
LPVOID WINAPI LockResource(HGLOBAL resourceData);  // the module's read-only bytes; no unlock needed
DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource);
BOOL WINAPI FreeResource(HGLOBAL resourceData);
}

// What the generated registration code hands over; a module registers its table once at load time.
struct VlResourceEntry {
  const char* type;  // text type ("XML") or null for a numeric one
  unsigned typeId;
  const char* name;  // text name or null for a numeric one
  unsigned nameId;
  const unsigned char* data;
  size_t size;
};

extern "C" {
// anchor: any address inside the registering module. Returns a cookie for the unregistration.
VL_EXPORT void* vl_win32_RegisterResources(const void* anchor, const VlResourceEntry* entries, size_t count);
VL_EXPORT void vl_win32_UnregisterResources(void* cookie);
}
