// Texts: UTF-8/UTF-16 conversion, BSTRs, localized texts of ids, and UI layouts.
#include "editor/host/host_internal.h"
#include "win32/string.h"

#include <pugixml.hpp>

namespace vl::editor {

// The Win32 layer's conversions: invalid input becomes U+FFFD both ways.
std::string ToUtf8(std::u16string_view text) { return vl::win32::Utf16ToUtf8(text); }

std::u16string ToUtf16(std::string_view text) { return vl::win32::Utf8ToUtf16(text); }

BSTR NewBstr(std::u16string_view text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

std::u16string_view BstrView(BSTR text) { return text ? std::u16string_view(text, SysStringLen(text)) : u""; }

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
  if (!doc.load_buffer(text.data(), text.size())) return E_INVALIDARG;
  state.uiLayouts.push_back(std::move(text));
  return S_OK;
}

}  // namespace vl::editor
