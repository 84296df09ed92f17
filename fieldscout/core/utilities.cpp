// Small utilities shared by FieldScout's classes.
#include "core/utilities.h"

#include "core/platform.h"
#include "core/plugin.h"

#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

namespace fieldscout {

// Gathers helpers for document status, identifiers, progress text, embedded resources and
// page-text options. Resource text passes from the module through an editor buffer to UTF-16, with
// the code page chosen from its XML declaration. Failure is reported in two ways: an absent object
// or resource mostly gives false or 0, while a failed editor call in the loaders throws through
// Check. A document whose status cannot be read counts as not refused.
bool IsDocumentRefused(IPdfDocument* document) {
  vl::ComPtr<IDocumentStatus> status;
  LONG level = 0;
  return document && SUCCEEDED(document->GetStatus(status.put())) && status && SUCCEEDED(status->GetLevel(&level)) &&
         level > 1;
}

int NewGuidText(std::u16string& text) {
  GUID guid{};
  if (FAILED(CoCreateGuid(&guid))) return 0;
  WCHAR buffer[40];
  // The text takes 8+1+4+1+4+1+16 = 35 characters plus the terminator, so 40 is enough.
  const int n = swprintf_s(buffer, 40, u"%.8X.%.4X.%.4X.%.2X%.2X%.2X%.2X%.2X%.2X%.2X%.2X",
                           static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                           static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                           guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  if (n <= 0) return 0;
  text.assign(buffer, buffer + n);
  return 1;
}

void AppendCounter(std::u16string& text, LONG reached, LONG total) {
  WCHAR counter[32];
  // Two LONGs of 11 characters each plus punctuation need 26 places at most. No space is put
  // before the counter, so 3 of 10 appends "(3/10)" directly.
  if (swprintf_s(counter, 32, u"(%d/%d)", static_cast<int>(reached), static_cast<int>(total)) > 0) text += counter;
}

bool LoadModuleResource(IUtilityServices* utilities, int id, LPCWSTR type, vl::ComPtr<IMemoryBuffer>& buffer) {
  buffer.reset();
  if (!utilities) return false;
  const BYTE* data = nullptr;
  DWORD size = 0;
  if (!FindModuleResource(id, type, data, size)) return false;
  vl::ComPtr<IMemoryBuffer> made;
  Check<IUtilityServices>(utilities->NewBuffer(size, made.put()));
  if (!made) return false;
  BYTE* bytes = nullptr;
  // An empty resource succeeds with an empty buffer, and its data pointer is not requested.
  if (size) {
    Check<IMemoryBuffer>(made->GetData(&bytes));
    if (!bytes) return false;
    std::memcpy(bytes, data, size);
  }
  // The caller's buffer is filled only after the copy, so on every failure it stays empty.
  buffer = std::move(made);
  return true;
}

// The code page an XML text is written in: UTF-8 unless its declaration names another encoding
// (XML's own default), so that texts outside ASCII survive whatever the ANSI code page is.
namespace {
UINT DeclaredCodePage(std::string_view xml) {
  if (xml.rfind("<?xml", 0) != 0) return CP_UTF8;
  // Cutting at "?>" keeps an "encoding=" in the document body from being taken for the
  // declaration's.
  const std::string_view declaration = xml.substr(0, xml.find("?>"));
  const size_t at = declaration.find("encoding=");
  if (at == std::string_view::npos || at + 10 > declaration.size()) return CP_UTF8;
  const char quote = declaration[at + 9];
  const size_t end = declaration.find(quote, at + 10);
  // The name starts after the 9 characters of "encoding=" and the quote. With "encoding=" at 20
  // and the closing quote at 35, the length is 35 - 20 - 10 = 5, as in "UTF-8". An unclosed quote
  // gives an empty name and thus UTF-8.
  std::string name(declaration.substr(at + 10, end == std::string_view::npos ? 0 : end - at - 10));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.empty() || name == "utf-8" || name == "utf8" ? CP_UTF8 : CP_ACP;
}
}  // namespace

bool LoadModuleResourceText(IUtilityServices* utilities, int id, std::u16string& text) {
  vl::ComPtr<IMemoryBuffer> buffer;
  if (!LoadModuleResource(utilities, id, u"XML", buffer)) return false;
  BYTE* bytes = nullptr;
  ULONG size = 0;
  Check<IMemoryBuffer>(buffer->GetSize(&size));
  if (size) Check<IMemoryBuffer>(buffer->GetData(&bytes));
  const auto* narrow = reinterpret_cast<LPCSTR>(bytes);
  const UINT codePage = DeclaredCodePage(std::string_view(narrow ? narrow : "", size));
  // The first call only measures. As the byte count is explicit, no terminator is counted. Text
  // that is empty or cannot be converted becomes an empty string, and the function still returns
  // true.
  const int length = size && bytes ? MultiByteToWideChar(codePage, 0, narrow, static_cast<int>(size), nullptr, 0) : 0;
  std::u16string wide(static_cast<size_t>(length > 0 ? length : 0), u'\0');
  if (length > 0) MultiByteToWideChar(codePage, 0, narrow, static_cast<int>(size), wide.data(), length);
  text = std::move(wide);
  return true;
}

HRESULT CreatePageTextOptions(FieldScoutPlugin* plugin, vl::ComPtr<IPageTextOptions>& options) {
  options.reset();
  IPdfCoreServices* core = plugin ? plugin->pdfCore() : nullptr;
  if (!core) throw vl::HResultError(E_POINTER, __uuidof(IPdfCoreServices));
  HRESULT hr = core->NewPageTextOptions(2, options.put());
  // The result alone does not prove that an object was made, so callers check options as well.
  if (!options) return hr;
  Check<IPageTextOptions>(options->SetFirstOption(160));
  Check<IPageTextOptions>(options->SetSecondOption(2));
  return S_OK;
}

}  // namespace fieldscout
