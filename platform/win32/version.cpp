// Version blocks. The module's RT_VERSION resource holds "Key=Value" lines (FileVersion first); the
// block handed to callers is built from them and is self-contained, as VerQueryValueW points into it.
#include "win32/version.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "win32/error.h"
#include "win32/internal.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/string.h"

using namespace vl::win32::internal;

namespace {

// Turns the key lines of a module's version resource into one flat, pointer-free block and answers
// queries against a caller's copy of it. Both exported file functions run ReadBlock, which finds
// or briefly loads the module and has BuildBlock assemble the bytes, so the block is built afresh
// for each call. VerQueryValueW needs no module: it checks the magic and size, then walks the
// entries by their stored lengths. Callers ask for the size, fetch the block, then query it, and
// must keep that buffer alive while they use the results.
constexpr char kMagic[4] = {'V', 'L', 'V', 'B'};

// Layout: header, then per string: WORD key units, WORD value units (both with the NUL), key, value.
struct BlockHeader {
  char magic[4];
  // Bytes of header and strings together; the query loop takes it as its bound.
  DWORD totalSize;
  VS_FIXEDFILEINFO fixed;
  WORD translation[2];
  DWORD stringCount;
};

void ParseVersion(const std::string& text, DWORD& ms, DWORD& ls) {
  unsigned part[4] = {0, 0, 0, 0};
  size_t i = 0;
  for (int k = 0; k < 4 && i < text.size(); ++k) {
    unsigned v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + static_cast<unsigned>(text[i++] - '0');
    // A part has 16 bits, so 65537 is stored as 1.
    part[k] = v & 0xFFFF;
    if (i < text.size() && text[i] == '.') ++i;
    else break;
  }
  ms = (part[0] << 16) | part[1];
  ls = (part[2] << 16) | part[3];
}

std::vector<unsigned char> BuildBlock(HMODULE module, const ResourceBytes& res) {
  std::vector<std::pair<std::u16string, std::u16string>> strings;
  std::string text(reinterpret_cast<const char*>(res.data), res.size);
  std::string fileVersion;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // After an unterminated last line this lands beyond the text and ends the loop.
    pos = end + 1;
    size_t eq = line.find('=');
    // A line without a key is dropped, while "Key=" stays with an empty value.
    if (eq == std::string::npos || eq == 0) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    if (key == "FileVersion") fileVersion = value;
    strings.emplace_back(vl::win32::Utf8ToUtf16(key), vl::win32::Utf8ToUtf16(value));
  }
  BlockHeader h{};
  std::memcpy(h.magic, kMagic, 4);
  h.fixed.dwSignature = VS_FFI_SIGNATURE;
  h.fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
  ParseVersion(fileVersion, h.fixed.dwFileVersionMS, h.fixed.dwFileVersionLS);
  h.fixed.dwProductVersionMS = h.fixed.dwFileVersionMS;
  h.fixed.dwProductVersionLS = h.fixed.dwFileVersionLS;
  h.fixed.dwFileFlagsMask = 0x3F;
  h.fixed.dwFileOS = VOS_NT_WINDOWS32;
  h.fixed.dwFileType = module == GetModuleHandleW(nullptr) ? VFT_APP : VFT_DLL;
  h.translation[0] = VL_VERSION_LANGUAGE;
  h.translation[1] = VL_VERSION_CODEPAGE;
  h.stringCount = static_cast<DWORD>(strings.size());
  // Reserves room for the header, which is copied in last because totalSize is known only once the
  // strings are appended.
  std::vector<unsigned char> out(sizeof h);
  auto put = [&](const void* p, size_t n) {
    auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
  };
  for (auto& [k, v] : strings) {
    WORD kl = static_cast<WORD>(k.size() + 1), vlen = static_cast<WORD>(v.size() + 1);
    put(&kl, 2);
    put(&vlen, 2);
    put(k.c_str(), kl * sizeof(WCHAR));
    put(v.c_str(), vlen * sizeof(WCHAR));
  }
  h.totalSize = static_cast<DWORD>(out.size());
  std::memcpy(out.data(), &h, sizeof h);
  return out;
}

// The block of the named file: a loaded module's own, else the file is loaded just for the read.
bool ReadBlock(LPCWSTR fileName, std::vector<unsigned char>& block) {
  if (!fileName || !*fileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::string path = NativePath(fileName);
  HMODULE module = nullptr;
  void* temporary = nullptr;
  // A bare name is tried as a loaded module first; only if that fails is it taken as a file in the
  // current directory.
  if (path.find('/') == std::string::npos) {
    module = GetModuleHandleW(fileName);
    if (!module) path = std::filesystem::absolute(path).string();
  } else {
    path = std::filesystem::absolute(path).lexically_normal().string();
  }
  if (!module) module = FindLoadedModuleByPath(path);
  if (!module) {
    if (access(path.c_str(), F_OK) != 0) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return false;
    }
    temporary = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    // The dlopen handle serves only for dlclose; the resource lookup needs the HMODULE found by
    // path.
    if (temporary) module = FindLoadedModuleByPath(path);
    if (!module) {
      if (temporary) dlclose(temporary);
      SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
      return false;
    }
  }
  ResourceBytes res;
  bool found = FindResourceBytes(module, RT_VERSION, MAKEINTRESOURCEW(1), res);
  // The block owns its bytes, so it outlives the library; it has to be built before the dlclose
  // below.
  if (found) block = BuildBlock(module, res);
  if (temporary) dlclose(temporary);
  // Set after dlclose, so that nothing run by the unload can replace the error the caller reads.
  if (!found) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return found;
}

bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (vl::win32::ToUpper(a[i]) != vl::win32::ToUpper(b[i])) return false;
  return true;
}

}  // namespace

extern "C" {

DWORD WINAPI GetFileVersionInfoSizeW(LPCWSTR fileName, DWORD* handle) {
  if (handle) *handle = 0;
  std::vector<unsigned char> block;
  if (!ReadBlock(fileName, block)) return 0;
  return static_cast<DWORD>(block.size());
}

// Rebuilds the block and copies it whole or not at all; handle is ignored, and bytes of data past
// the block stay untouched.
BOOL WINAPI GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<unsigned char> block;
  if (!ReadBlock(fileName, block)) return FALSE;
  if (size < block.size()) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(data, block.data(), block.size());
  return TRUE;
}

BOOL WINAPI VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len) {
  if (!block || !subBlock || !buffer || !len) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto* base = static_cast<const unsigned char*>(block);
  BlockHeader h;
  // Copied out because the caller's buffer need not be aligned for the struct.
  std::memcpy(&h, base, sizeof h);
  if (std::memcmp(h.magic, kMagic, 4) != 0 || h.totalSize < sizeof h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<std::u16string_view> parts;
  std::u16string_view path(subBlock);
  for (size_t pos = 0; pos <= path.size();) {
    size_t end = path.find(u'\\', pos);
    if (end == std::u16string_view::npos) end = path.size();
    // Empty segments are dropped, so "\" leaves no parts and selects the fixed info.
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  if (parts.empty()) {
    *buffer = const_cast<unsigned char*>(base + offsetof(BlockHeader, fixed));
    *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  if (parts.size() == 2 && EqualNoCase(parts[0], u"VarFileInfo") && EqualNoCase(parts[1], u"Translation")) {
    *buffer = const_cast<unsigned char*>(base + offsetof(BlockHeader, translation));
    *len = sizeof h.translation;
    return TRUE;
  }
  // 0x0409 and 0x04B0 give "040904b0", the one string table name the block answers to.
  std::u16string table = vl::win32::FormatW(u"%04x%04x", h.translation[0], h.translation[1]);
  if (parts.size() == 3 && EqualNoCase(parts[0], u"StringFileInfo") && EqualNoCase(parts[1], table)) {
    size_t off = sizeof h;
    for (DWORD i = 0; i < h.stringCount; ++i) {
      WORD kl, vlen;
      if (off + 4 > h.totalSize) break;
      std::memcpy(&kl, base + off, 2);
      std::memcpy(&vlen, base + off + 2, 2);
      size_t keyOff = off + 4, valueOff = keyOff + kl * sizeof(WCHAR);
      // Stops before a value would run past the block. With the 44-byte FileVersion entry first,
      // off is 68, the value starts at 68 + 4 + 24 = 96 and ends at 112.
      if (kl == 0 || vlen == 0 || valueOff + vlen * sizeof(WCHAR) > h.totalSize) break;
      std::u16string key(kl - 1, u'\0');
      std::memcpy(key.data(), base + keyOff, (kl - 1) * sizeof(WCHAR));
      // Entries keep the order of the resource, so the first of two equal keys wins.
      if (EqualNoCase(key, parts[2])) {
        *buffer = const_cast<unsigned char*>(base + valueOff);
        *len = vlen;
        return TRUE;
      }
      off = valueOff + vlen * sizeof(WCHAR);
    }
  }
  *len = 0;
  // A failed lookup clears len but leaves buffer as it was.
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return FALSE;
}

}  // extern "C"
