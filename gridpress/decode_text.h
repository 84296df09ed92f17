// Turns the bytes of an input file into UTF-16 text: byte-order marks, UTF-8, UTF-16 in either
// byte order, and the code pages the detector names.
#pragma once

#include "win32/types.h"

#include <cstddef>
#include <string>

struct IMultiLanguage2;

namespace gridpress {

// What DecodeText answers for bytes that are not text (control characters throughout).
constexpr HRESULT kNotText = static_cast<HRESULT>(0x8007000B);  // ERROR_BAD_FORMAT

// The detector's own result when it named an encoding (S_OK or S_FALSE); S_OK after a failed
// detection (the bytes are then read as the system's ANSI code page); S_FALSE with an empty
// text when the detector named nothing; kNotText, with an empty text, for binary data. A NUL in
// the text becomes U+FFFD, so that no cell ends at it.
HRESULT DecodeText(IMultiLanguage2* detector, const BYTE* bytes, size_t count, std::u16string& text);

}  // namespace gridpress
