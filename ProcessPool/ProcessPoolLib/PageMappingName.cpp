// Page mapping names.
#include "PageMappingName.h"

#include "com/guid_text.h"

namespace pool {

// StringFromGUID2 counts the terminating zero, so a complete name returns 39, exactly the buffer's
// size.
HRESULT NewPageMappingName(WCHAR (&name)[kPageMappingNameLength + 1]) {
  GUID id{};
  HRESULT hr = CoCreateGuid(&id);
  if (FAILED(hr)) return hr;
  return StringFromGUID2(id, name, kPageMappingNameLength + 1) == kPageMappingNameLength + 1 ? S_OK : E_UNEXPECTED;
}

// Stops at the first wrong character, so a shorter text fails at its terminating zero and is not
// read beyond it. Hex digits of either case pass, and a longer text fails the final test.
bool IsPageMappingName(const WCHAR* name) {
  if (!name) return false;
  for (int i = 0; i < kPageMappingNameLength; ++i) {
    const WCHAR c = name[i];
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    const bool ok = i == 0 ? c == u'{'
                    : i == kPageMappingNameLength - 1 ? c == u'}'
                    : i == 9 || i == 14 || i == 19 || i == 24 ? c == u'-'
                                                            : hex;
    if (!ok) return false;
  }
  return name[kPageMappingNameLength] == 0;
}

}  // namespace pool
