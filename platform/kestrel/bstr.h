// BSTR helpers of the engine: every BSTR it hands out is made here.
#pragma once

#include "kestrel/kestrel.h"

#include <string>
#include <string_view>

namespace kr {

// A new BSTR holding text; E_OUTOFMEMORY leaves *out null.
HRESULT ReturnBstr(std::u16string_view text, BSTR* out);
std::u16string_view BstrView(const BSTR text);

std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace kr

namespace kr {
void FreeBstr(BSTR text);
}  // namespace kr
