// Resources: each module registers its generated table at load time under its own handle.
#include "win32/resource.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/module.h"
#include "win32/string.h"

using namespace vl::win32::internal;

namespace {

// Keeps lists of resource entries per module and answers the Win32 resource calls from them.
// Registration adds a list to the module that contains the anchor address; a find call turns type
// and name into keys and scans that module's lists. The HRSRC it returns is a pointer to the
// matching entry, which LoadResource and SizeofResource check against the lists before they read
// it. One mutex guards the table. Entries and bytes are not copied, so they must outlive their
// registration and every use of a handle.
struct Registration {
  HMODULE module;
  const VlResourceEntry* entries;
  size_t count;
};

std::mutex g_lock;
// Built on first use, so modules can register in whatever order they load, and never destroyed, so
// they can still unregister while the process exits. Call it with g_lock held.
std::map<HMODULE, std::vector<Registration*>>& Tables() {
  static auto* tables = new std::map<HMODULE, std::vector<Registration*>>;
  return *tables;
}

// A resource type or name as callers give it: a number (MAKEINTRESOURCEW or "#123") or a text.
struct Key {
  bool numeric;
  unsigned id;
  std::u16string text;
};

Key MakeKey(LPCWSTR p) {
  if (IS_INTRESOURCE(p)) return {true, static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)), {}};
  if (p[0] == '#') {
    WCHAR* end;
    int err;
    ULONG v = vl::win32::WcsToUL(p + 1, &end, 10, &err);
    // "#10" becomes the number 10; "#", "#10a" and "#70000" each fail a test here and stay texts.
    if (!*end && end != p + 1 && !err && v <= 0xFFFF) return {true, v, {}};
  }
  return {false, 0, std::u16string(p)};
}

bool Matches(const Key& key, const char* text, unsigned id) {
  // A number matches only an entry without text, so the id stored beside a text name is not
  // compared.
  if (key.numeric) return !text && id == key.id;
  return text && vl::win32::CompareNoCase(key.text.c_str(), vl::win32::Utf8ToUtf16(text).c_str()) == 0;
}

const VlResourceEntry* Lookup(HMODULE module, LPCWSTR type, LPCWSTR name, DWORD& error) {
  if (!module) module = GetModuleHandleW(nullptr);
  if (!FindLinkMap(module)) {
    error = ERROR_INVALID_HANDLE;
    return nullptr;
  }
  if (!type || !name) {
    error = ERROR_INVALID_PARAMETER;
    return nullptr;
  }
  Key t = MakeKey(type), n = MakeKey(name);
  std::lock_guard lock(g_lock);
  auto it = Tables().find(module);
  if (it == Tables().end()) {
    error = ERROR_RESOURCE_DATA_NOT_FOUND;
    return nullptr;
  }
  bool typeSeen = false;
  for (const Registration* r : it->second)
    for (size_t i = 0; i < r->count; ++i) {
      const VlResourceEntry& e = r->entries[i];
      if (!Matches(t, e.type, e.typeId)) continue;
      typeSeen = true;
      if (Matches(n, e.name, e.nameId)) return &e;
    }
  // The flag separates an unknown type from a known type that has no entry of this name.
  error = typeSeen ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND;
  return nullptr;
}

// Compares addresses without reading the entry, so a stale or foreign HRSRC is turned down before
// it is dereferenced.
bool Registered(HMODULE module, const VlResourceEntry* entry) {
  if (!module) module = GetModuleHandleW(nullptr);
  std::lock_guard lock(g_lock);
  auto it = Tables().find(module);
  if (it == Tables().end()) return false;
  for (const Registration* r : it->second)
    if (entry >= r->entries && entry < r->entries + r->count) return true;
  return false;
}

}  // namespace

namespace vl::win32::internal {
bool FindResourceBytes(HMODULE module, const WCHAR* type, const WCHAR* name, ResourceBytes& out) {
  DWORD error = ERROR_SUCCESS;
  const VlResourceEntry* e = Lookup(module, type, name, error);
  if (!e) {
    SetLastError(error);
    return false;
  }
  out.data = e->data;
  out.size = e->size;
  return true;
}
}  // namespace vl::win32::internal

extern "C" {

void* vl_win32_RegisterResources(const void* anchor, const VlResourceEntry* entries, size_t count) {
  HMODULE module = vl::win32::ModuleFromAddress(anchor);
  if (!module) return nullptr;
  auto* r = new Registration{module, entries, count};
  std::lock_guard lock(g_lock);
  Tables()[module].push_back(r);
  return r;
}

void vl_win32_UnregisterResources(void* cookie) {
  if (!cookie) return;
  auto* r = static_cast<Registration*>(cookie);
  std::lock_guard lock(g_lock);
  auto it = Tables().find(r->module);
  if (it != Tables().end()) {
    std::erase(it->second, r);
    // Without this, a module whose lists are gone would report a missing type instead of missing
    // resource data.
    if (it->second.empty()) Tables().erase(it);
  }
  delete r;
}

HRSRC WINAPI FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type) {
  DWORD error = ERROR_SUCCESS;
  const VlResourceEntry* e = Lookup(module, type, name, error);
  if (!e) SetLastError(error);
  return reinterpret_cast<HRSRC>(const_cast<VlResourceEntry*>(e));
}

HRSRC WINAPI FindResourceExW(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language) {
  return FindResourceW(module, name, type);
}

HGLOBAL WINAPI LoadResource(HMODULE module, HRSRC resource) {
  auto* e = reinterpret_cast<const VlResourceEntry*>(resource);
  if (!e || !Registered(module, e)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return nullptr;
  }
  // The handle is the address of the bytes themselves, so LockResource returns it unchanged.
  return const_cast<unsigned char*>(e->data);
}

LPVOID WINAPI LockResource(HGLOBAL resourceData) { return resourceData; }

DWORD WINAPI SizeofResource(HMODULE module, HRSRC resource) {
  auto* e = reinterpret_cast<const VlResourceEntry*>(resource);
  if (!e || !Registered(module, e)) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return 0;
  }
  return static_cast<DWORD>(e->size);
}

// Nothing was allocated, and FreeResource on Windows reports success as FALSE.
BOOL WINAPI FreeResource(HGLOBAL resourceData) { return FALSE; }

}  // extern "C"
