// Texts: UTF-8/UTF-16 conversion, BSTRs, localized texts of ids, and UI layouts.
#include "editor/host/host_internal.h"

#include <pugixml.hpp>

namespace vl::editor {

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins the two halves and steps over the second: 0xD83D and 0xDE00 give 0x3D << 10 plus
      // 0x200 plus 0x10000, which is U+1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;  // a lone surrogate
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot start a
    // character.
    int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // Makes sure that the last continuation byte lies inside the text before the loop reads it.
    bool ok = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
    for (int k = 1; ok && k <= extra; ++k) {
      unsigned char n = static_cast<unsigned char>(text[i + k]);
      if ((n & 0xC0) != 0x80) ok = false;
      c = (c << 6) | (n & 0x3F);
    }
    if (!ok || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) {
      // One replacement stands for one byte, and decoding resumes at the next: E2 41 42 gives
      // U+FFFD, A, B.
      out += u'\uFFFD';
      ++i;
      continue;
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

BSTR NewBstr(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

std::u16string_view BstrView(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

// The caller owns the BSTR and frees it with SysFreeString.
HRESULT LocalizedText(const std::u16string& id, BSTR* text) {
  if (!text) return E_POINTER;
  *text = nullptr;
  if (id.empty()) return E_INVALIDARG;
  const char16_t* english = EnglishText(id);
  *text = english ? NewBstr(english) : NewBstr(id);
  return *text ? S_OK : E_OUTOFMEMORY;
}

HRESULT ParseUiLayout(HostState& state, std::string text) {
  pugi::xml_document doc;
  // Parsed only to reject malformed XML; the tree is thrown away and the text itself is stored.
  // pugixml works on its own copy here, so the text is still intact when it is moved. On failure
  // the state is unchanged.
  if (!doc.load_buffer(text.data(), text.size())) return E_INVALIDARG;
  state.uiLayouts.push_back(std::move(text));
  return S_OK;
}

}  // namespace vl::editor
