// TextTableConverter: file-type test, conversion through the operation, settings and schema.
#include "gridpress/text_table_converter.h"

#include "com/bstr.h"
#include "com/comptr.h"
#include "editor/sdk/sdk.h"
#include "editor/sdk/files.h"
#include "gridpress/atoms.h"
#include "gridpress/gridpress_dialog.h"
#include "gridpress/operation_options.h"
#include "gridpress/plugin.h"
#include "gridpress/settings_keys.h"
#include "win32/string.h"
#include "win32/module.h"
#include "win32/resource.h"

#include <string_view>

namespace gridpress {
namespace {

// Offers delimited text files to the editor as input for conversion to a PDF document. CanConvert
// accepts an item by the extension of its parent entry's path; Convert then sets up a fresh
// GridPressOperation with input, options and progress, runs it and hands out its first output.
// ShowSettings edits the options inside the caller's parameter tree, and GetParamsSchema builds a
// tree from the XML defaults embedded in the module. The host application and the utilities come
// from the plug-in and may be null, so they are tested before use.
constexpr char16_t kResourceType[] = u"XML";
constexpr int kDefaultsResource = 103;
constexpr char16_t kConverterId[] = u"GridPress.TextTableConverter";
constexpr char16_t kFilePattern[] = u"*.csv";
constexpr char16_t kMediaType[] = u"text/csv";
constexpr char16_t kTypeNameFallback[] = u"Delimited text files";
constexpr char16_t kCommandTitleFallback[] = u"Import delimited text as a table";

// A copy of a fixed text. Unlike the editor's own converters this reports a copy that could not
// be made instead of handing out a null text as success.
HRESULT CopyText(std::u16string_view text, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Changes only A to Z, whatever the locale: 'C' is 67 and becomes 99, 'c'. Other characters pass
// through.
char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

}  // namespace

bool LoadModuleResource(int id, std::string& bytes) {
  // Cleared first so that each failing return leaves the output empty.
  bytes.clear();
  HMODULE module = VL_THIS_MODULE();
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(static_cast<unsigned>(id)), kResourceType);
  if (!resource) return false;
  HGLOBAL loaded = LoadResource(module, resource);
  const DWORD size = SizeofResource(module, resource);
  const void* data = loaded ? LockResource(loaded) : nullptr;
  if (!data) return false;
  // The size is given explicitly because resource data has no terminating zero. The bytes are
  // copied; the locked memory belongs to the module and is not freed.
  bytes.assign(static_cast<const char*>(data), size);
  return true;
}

std::u16string DefaultSettingsText() {
  std::string bytes;
  if (!LoadModuleResource(kDefaultsResource, bytes)) return {};
  return vl::win32::Utf8ToUtf16(bytes);
}

// The path comes from the entry's parent folder, so an entry without a parent that is a folder
// gives E_NOINTERFACE.
HRESULT SplitFileName(IUnknown* entry, std::u16string& base, std::u16string& extension) {
  if (!entry) return E_INVALIDARG;
  auto item = vl::ComPtr<IUnknown>(entry).query<IFileItem>();
  if (!item) return E_NOINTERFACE;
  vl::ComPtr<IUnknown> parent;
  HRESULT hr = item->GetParent(parent.put());
  if (FAILED(hr)) return hr;
  auto folder = parent ? parent.query<IFileFolder>() : nullptr;
  if (!folder) return E_NOINTERFACE;
  vl::Bstr path;
  hr = folder->GetItemPath(entry, 0, 0, path.put());
  if (FAILED(hr)) return hr;
  // This view points into path, which must outlive it; the results are copied out below.
  const std::u16string_view text = path.view();
  const size_t dot = text.rfind(u'.');
  if (dot == std::u16string_view::npos) {
    base.assign(text);
    extension.assign(text);
    return S_OK;
  }
  extension.assign(text.substr(dot + 1));
  // The search runs backwards from the dot. For "C:\in\a.b.csv" the dot is at 9 and the separator
  // at 5, so the base is the three characters from 6, "a.b", and the extension is "csv".
  const size_t slash = text.find_last_of(u"/\\:", dot);
  const size_t start = slash == std::u16string_view::npos ? 0 : slash + 1;
  base.assign(text.substr(start, dot - start));
  return S_OK;
}

HRESULT TextTableConverter::GetKind(LONG* kind) {
  if (!kind) return E_INVALIDARG;
  *kind = 1;
  return S_OK;
}

HRESULT TextTableConverter::GetFixedText1(BSTR* text) { return CopyText(kConverterId, text); }

HRESULT TextTableConverter::GetFixedText2(BSTR* text) {
  if (!text) return E_INVALIDARG;
  return plugin_->GetTitle(text);
}

HRESULT TextTableConverter::GetFixedText3(BSTR* text) { return CopyText(kFilePattern, text); }
HRESULT TextTableConverter::GetFixedText4(BSTR* text) { return CopyText(kMediaType, text); }

HRESULT TextTableConverter::GetLocalizedText1(BSTR* text) {
  return LocalizedText(kIdConverterText, kTypeNameFallback, text);
}

HRESULT TextTableConverter::GetLocalizedText2(BSTR* text) {
  return LocalizedText(kIdCommandTip, kCommandTitleFallback, text);
}

// The fallback serves only when there is no application; a failed lookup is returned as an error,
// with the text left null.
HRESULT TextTableConverter::LocalizedText(int id, const char16_t* fallback, BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  IHostApplication* app = plugin_->application();
  if (!app) return CopyText(fallback, text);
  vl::Bstr editorText;
  const HRESULT hr = app->GetText(Atom(static_cast<GridPressId>(id)), editorText.put());
  if (FAILED(hr)) return hr;
  return CopyText(editorText.view(), text);
}

// An item that is no file gives S_FALSE; a path that cannot be found out gives S_OK with answer 0.
HRESULT TextTableConverter::CanConvert(IUnknown*, IUnknown*, IUnknown* item, IUnknown*, LONG* answer) {
  if (!item || !answer) return E_POINTER;
  *answer = 0;
  auto file = vl::ComPtr<IUnknown>(item).query<IFileItem>();
  if (!file) return S_FALSE;
  vl::ComPtr<IUnknown> entry;
  if (FAILED(file->GetParent(entry.put())) || !entry) return S_OK;
  std::u16string base, extension;
  if (FAILED(SplitFileName(entry.get(), base, extension))) return S_OK;
  const std::u16string_view wanted = kConverterExtension;
  // Comparing lengths first settles most other extensions before any letters are changed.
  if (extension.size() != wanted.size()) return S_OK;
  // "CSV" and "Csv" match as well, which relies on kConverterExtension being lower case.
  for (auto& c : extension) c = LowerAscii(c);
  *answer = extension == wanted ? 1 : 0;
  return S_OK;
}

HRESULT TextTableConverter::CanConvertEx(IUnknown* a, IUnknown* b, IUnknown* item, IUnknown*, IUnknown*, IUnknown*,
                                         LONG* answer) {
  // The answer is cleared here because CanConvert returns on a null item before it touches the
  // answer.
  if (!answer) return E_POINTER;
  *answer = 0;
  return CanConvert(a, b, item, nullptr, answer);
}

HRESULT TextTableConverter::Convert(IUnknown*, IUnknown* item, LONG flags, IValueTree* params, IProgress* progress,
                                    IUnknown*, IUnknown*, IPdfDocument** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  IUtilityServices* utilities = plugin_->utilities();
  if (!utilities) return E_POINTER;
  // Each call gets its own operation, so no input or options carry over between conversions.
  auto operation = vl::MakeCom<GridPressOperation>(plugin_);
  if (!operation) return E_OUTOFMEMORY;
  // Input, options and progress must all be in place before Do runs.
  HRESULT hr = utilities->AddOperationInput(operation.get(), item);
  if (FAILED(hr)) return hr;
  operation->CopyOperationOptions(params);
  if (progress) operation->AdoptProgress(progress);
  hr = operation->Do(flags);
  if (FAILED(hr)) return hr;
  vl::ComPtr<IUnknown> output;
  hr = utilities->GetOperationOutput(operation.get(), 0, output.put());
  if (FAILED(hr)) return hr;
  // The output call can succeed and still deliver nothing, so the pointer is tested separately.
  if (!output) return E_NOINTERFACE;
  // QueryInterface gives the caller a reference of its own, which outlasts the local output
  // pointer.
  return output->QueryInterface(__uuidof(IPdfDocument), reinterpret_cast<void**>(document));
}

HRESULT TextTableConverter::ShowSettings(IUnknown*, IValueTree* params) {
  if (!params) return E_INVALIDARG;
  vl::ComPtr<IValueNode> options;
  const HRESULT hr = OptionsOf(params, options.put());
  if (FAILED(hr)) return hr;
  vl::ComPtr<IValueTree> confirmed;
  // The dialog returns its result in a separate tree, so the caller's options change only after
  // OK.
  if (RunSettingsDialog(plugin_, options.get(), {}, layoutCache_, confirmed.put()) == kDialogOk && confirmed) {
    vl::ComPtr<IValueNode> root;
    if (SUCCEEDED(confirmed->GetRoot(root.put())) && root) options->CopyFrom(root.get());
  }
  return hr;  // a cancelled dialog is no failure
}

HRESULT TextTableConverter::GetParamsSchema(IUnknown*, IValueTree** schema) {
  if (!schema) return E_INVALIDARG;
  const std::u16string text = DefaultSettingsText();
  if (text.empty()) return S_OK;
  IUtilityServices* utilities = plugin_->utilities();
  if (!utilities) return S_OK;
  vl::Bstr root(kOperationRoot);
  if (!root) return E_OUTOFMEMORY;
  // The length is in bytes, not characters: a text of 10 UTF-16 units is passed as 20.
  utilities->ParseXmlTree(text.c_str(), ByteLength(text), root.get(), schema);
  return S_OK;
}

}  // namespace gridpress
