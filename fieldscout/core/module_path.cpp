// Module file names and resources of FieldScout's own module.
#include "core/utilities.h"

#include "core/platform.h"
#include "win32/path.h"

#include <vector>

namespace fieldscout {

// Looks up module file names and the plug-in's embedded resources through Win32, with false for a
// failed lookup.
HMODULE ThisModule() { return VL_THIS_MODULE(); }

bool GetModuleFilePath(HMODULE module, std::u16string& path) {
  std::vector<WCHAR> buffer;
  for (DWORD size = 256;; size += 256) {
    buffer.resize(size);
    DWORD length = GetModuleFileNameW(module, buffer.data(), size);
    if (length == 0) return false;
    // A length equal to size means the name was cut off: a 300-character path fails at 256 and
    // fits at 512.
    if (length < size) {
      path.assign(buffer.data(), length);
      return true;
    }
  }
}

bool GetExecutablePath(HMODULE module, std::u16string& path) {
  std::u16string read;
  if (!GetModuleFilePath(module, read)) return false;
  WCHAR canonical[MAX_PATH];
  // A path that cannot be canonicalized is returned as it was read.
  if (PathCanonicalizeW(canonical, read.c_str())) read = canonical;
  path = std::move(read);
  return true;
}

bool FindModuleResource(int id, LPCWSTR type, const BYTE*& data, DWORD& size) {
  HMODULE module = ThisModule();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), type);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  size = SizeofResource(module, resource);
  // The bytes belong to the loaded module, so the caller must not free them.
  data = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
  return data != nullptr;
}

}  // namespace fieldscout
