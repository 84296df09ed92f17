// Reads and packs the FileVersion of the module's version block.
#include "core/version.h"

#include "core/platform.h"
#include "core/utilities.h"

#include <algorithm>
#include <vector>

namespace fieldscout {

LONG PackFileVersion(std::u16string_view text) {
  uint32_t parts[3] = {0, 0, 0};
  int part = 0;
  for (char16_t c : text) {
    if (c == u'.') {
      if (++part == 3) break;
    } else if (c >= u'0' && c <= u'9') {
      // Saturate: a longer run of digits cannot wrap into a small number.
      parts[part] = parts[part] > 0xFFFFFF ? 0xFFFFFFF : parts[part] * 10 + (c - u'0');
    } else {
      break;
    }
  }
  if (parts[0] == 0) return 0;
  // Each part keeps to its own bits: a minor or build number above 255 counts as 255 rather than
  // spilling into the part above it (1.2.300 stays below 1.3).
  const uint32_t major = std::min<uint32_t>(parts[0], 0x7FFF), minor = std::min<uint32_t>(parts[1], 0xFF),
                 build = std::min<uint32_t>(parts[2], 0xFF);
  return static_cast<LONG>((major << 16) | (minor << 8) | build);
}

LONG ReadModuleVersion(HMODULE module) {
  std::u16string path;
  if (!GetModuleFilePath(module, path)) return 0;
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return 0;
  std::vector<BYTE> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return 0;
  WORD* translation = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                      &length) ||
      !translation || length < 2 * sizeof(WORD))
    return 0;
  WCHAR key[64];
  if (swprintf_s(key, 64, u"\\StringFileInfo\\%04x%04x\\FileVersion", translation[0], translation[1]) <= 0) return 0;
  WCHAR* value = nullptr;
  if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &length) || !value)
    return 0;
  return PackFileVersion(std::u16string_view(value, length ? length : std::char_traits<char16_t>::length(value)));
}

}  // namespace fieldscout
