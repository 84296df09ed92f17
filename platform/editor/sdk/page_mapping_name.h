// The name of a page image's mapping in the editor's process pool, as a worker makes it and the
// pool accepts it: the text of a new GUID in braces (38 characters), which names no other object
// of either process.
#pragma once

#include "com/guid_text.h"

namespace vl::sdk {

constexpr int kPageMappingNameLength = 38;

// A fresh name; a failure of the GUID source is returned.
inline HRESULT NewPageMappingName(WCHAR (&name)[kPageMappingNameLength + 1]) {
  GUID id{};
  const HRESULT hr = CoCreateGuid(&id);
  if (FAILED(hr)) return hr;
  return StringFromGUID2(id, name, kPageMappingNameLength + 1) == kPageMappingNameLength + 1 ? S_OK : E_UNEXPECTED;
}

// Whether a name given by the other side is a page mapping's name.
inline bool IsPageMappingName(const WCHAR* name) {
  if (!name) return false;
  for (int i = 0; i < kPageMappingNameLength; ++i) {
    const WCHAR c = name[i];
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    const bool ok = i == 0                            ? c == u'{'
                    : i == kPageMappingNameLength - 1 ? c == u'}'
                    : i == 9 || i == 14 || i == 19 || i == 24 ? c == u'-'
                                                              : hex;
    if (!ok) return false;
  }
  return name[kPageMappingNameLength] == 0;
}

}  // namespace vl::sdk
