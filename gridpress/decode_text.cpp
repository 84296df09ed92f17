// Byte decoding through the editor's multi-language object.
#include "gridpress/decode_text.h"

#include "editor/sdk/codepage.h"

#include <algorithm>
#include <climits>
#include <new>

namespace gridpress {
namespace {

constexpr INT kDetectEntries = 64;

// UTF-16 of one byte order. Only a real byte-order mark is dropped: a detector may name UTF-16
// for text without one, and its first character must survive. An odd last byte has no partner.
void DecodeUtf16(const BYTE* bytes, size_t count, bool bigEndian, std::u16string& text) {
  const BYTE mark0 = bigEndian ? 0xFE : 0xFF;
  const BYTE mark1 = bigEndian ? 0xFF : 0xFE;
  const size_t start = (count >= 2 && bytes[0] == mark0 && bytes[1] == mark1) ? 2 : 0;
  const size_t units = (count - start) / 2;
  text.resize(units);
  for (size_t i = 0; i < units; ++i) {
    const BYTE a = bytes[start + 2 * i];
    const BYTE b = bytes[start + 2 * i + 1];
    text[i] = bigEndian ? static_cast<char16_t>((a << 8) | b) : static_cast<char16_t>((b << 8) | a);
  }
}

// Control characters that text files use: layout, the end-of-file mark, and the separators of
// delimited data (start of heading, and the file, group, record and unit separators).
bool IsTextControl(char16_t c) {
  return c == u'\t' || c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x1A || c == 0x01 ||
         (c >= 0x1C && c <= 0x1F);
}

// Control characters that no text file holds, beside an odd stray one: more than one in twenty
// characters of the text's start means the bytes are something else.
bool LooksBinary(const std::u16string& text) {
  constexpr size_t kLooked = 65536;
  const size_t n = std::min(text.size(), kLooked);
  size_t controls = 0;
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if ((c < 0x20 && !IsTextControl(c)) || c == 0x7F) ++controls;
  }
  return controls >= 2 && controls * 20 > n;
}

HRESULT Finished(std::u16string& text, HRESULT result) {
  if (LooksBinary(text)) {
    text.clear();
    return kNotText;
  }
  std::replace(text.begin(), text.end(), u'\0', u'\uFFFD');
  return result;
}

}  // namespace

HRESULT DecodeText(IMultiLanguage2* detector, const BYTE* bytes, size_t count, std::u16string& text) {
  text.clear();
  if (!detector) return E_POINTER;
  if (count == 0) return S_OK;
  if (!bytes) return E_POINTER;
  // The detector and the converter count in 32-bit sizes.
  if (count > static_cast<size_t>(INT_MAX)) return E_OUTOFMEMORY;

  DetectEncodingInfo encodings[kDetectEntries] = {};
  INT size = static_cast<INT>(count);
  INT found = kDetectEntries;
  const CHAR* src = reinterpret_cast<const CHAR*>(bytes);
  const HRESULT detected = detector->DetectInputCodepage(0, CP_UTF8, src, &size, encodings, &found);
  const bool failed = FAILED(detected) ||
                      (encodings[0].nDocPercent < 0 && found < 2 && detected != S_FALSE);
  UINT codePage = CP_ACP;
  HRESULT result = S_OK;
  if (!failed) {
    if (found < 1) return S_FALSE;
    codePage = encodings[0].nCodePage;
    result = detected;
  }

  try {
    if (codePage == CP_UTF16LE || codePage == CP_UTF16BE) {
      DecodeUtf16(bytes, count, codePage == CP_UTF16BE, text);
      return Finished(text, result);
    }
    const INT srcBytes = static_cast<INT>(count);
    const INT needed = detector->MultiByteToWideChar(codePage, 0, src, srcBytes, nullptr, 0);
    if (needed > 0) {
      text.resize(static_cast<size_t>(needed));
      const INT written = detector->MultiByteToWideChar(codePage, 0, src, srcBytes, text.data(), needed);
      text.resize(written > 0 ? static_cast<size_t>(written) : 0);
    }
  } catch (const std::bad_alloc&) {
    text.clear();
    return E_OUTOFMEMORY;
  }
  // A lone U+FEFF is kept: it is the text, not a mark in front of one.
  if (text.size() >= 2 && text[0] == 0xFEFF) text.erase(0, 1);
  return Finished(text, result);
}

}  // namespace gridpress
