// The identify-form-fields operation: its parameters, options and run.
#include "formfinder/field_finder_operation.h"

#include "core/pixelsift_binding.h"
#include "core/platform.h"
#include "core/plugin.h"
#include "core/utilities.h"
#include "core/values.h"

#include <cstring>

namespace fieldscout {
namespace {

bool ReadFlag(IValueNode* options, LPCWSTR key) {
  vl::ComPtr<IValueNode> node = GetChildByPath(options, key);
  if (GetValueKind(node.get()) != kValueBool) return false;
  VARIANT_BOOL value = VARIANT_FALSE;
  return SUCCEEDED(node->GetBool(&value)) && value != VARIANT_FALSE;
}

}  // namespace

void ReadFieldFinderOptions(IValueNode* options, FieldFinderOptions& out) {
  out.considerFieldsWithContent = ReadFlag(options, u"ConsiderFieldsWithContent");
  out.considerOnlyNameAbove = ReadFlag(options, u"ConsiderOnlyNameAbove");
  out.identifyRadioGroups = ReadFlag(options, u"IdentifyRadioGroups");
  vl::ComPtr<IValueNode> languages = GetChildByPath(options, u"Languages");
  if (GetValueKind(languages.get()) == kValueString) {
    vl::Bstr text = vl::Bstr::adopt(GetValueString(languages.get()));
    out.languages = std::u16string(text.view());
  } else {
    out.languages.reset();
  }
}

HRESULT LoadOperationParams(FieldScoutPlugin* plugin, LPCWSTR root, vl::ComPtr<IValueTree>& cache,
                            IValueTree** params) {
  if (!params) return E_POINTER;
  *params = nullptr;
  if (!cache && plugin) {
    IUtilityServices* utilities = plugin->utilities();
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!utilities || !FindModuleResource(103, u"XML", data, size)) return E_FAIL;
    vl::ComPtr<IMemoryBuffer> buffer;
    Check<IUtilityServices>(utilities->NewBuffer(size, buffer.put()));
    BYTE* bytes = nullptr;
    if (!buffer || FAILED(buffer->GetData(&bytes)) || (!bytes && size)) return E_FAIL;
    if (size) std::memcpy(bytes, data, size);
    // The editor's parser reads UTF-16: the bytes are decoded as the settings defaults are.
    const auto* text = reinterpret_cast<LPCSTR>(bytes);
    int length = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), nullptr, 0);
    std::u16string wide(static_cast<size_t>(length > 0 ? length : 0), u'\0');
    if (length > 0) MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(size), wide.data(), length);
    vl::Bstr rootName{std::u16string_view(root)};
    Check<IUtilityServices>(utilities->ParseXmlTree(
        wide.c_str(), static_cast<LONG>(wide.size() * sizeof(char16_t)), rootName.get(), cache.put()));
  }
  if (!cache) return E_FAIL;
  return cache.copy_to(params);
}

HRESULT FieldFinderOperation::GetId(EditorAtom* id) {
  if (!id) return E_POINTER;
  *id = id_;
  return S_OK;
}

HRESULT FieldFinderOperation::GetParams(IValueTree** params) {
  return vl::ComBoundary([&] { return LoadOperationParams(plugin_, u"OperationRoot", params_, params); });
}

HRESULT FieldFinderOperation::ShowSettings(IWindow*, LONG) {
  // The options dialog needs the editor's dialog manager, which the stand-in does not offer yet.
  return E_NOTIMPL;
}

HRESULT FieldFinderOperation::Do(LONG) {
  return vl::ComBoundary([&]() -> HRESULT {
    if (!plugin_) return E_FAIL;
    vl::ComPtr<IPixelSiftInstance> pixelSift;
    HRESULT hr = GetPixelSiftInstance(*plugin_, pixelSift.put());
    if (!pixelSift) return hr;
    vl::ComPtr<IValueTree> params;
    if (HRESULT p = GetParams(params.put()); FAILED(p)) return p;
    vl::ComPtr<IValueNode> root;
    Check<IValueTree>(params->GetRoot(root.put()));
    vl::ComPtr<IValueNode> options = GetChildByPath(root.get(), u"Options");
    ReadFieldFinderOptions(options.get(), options_);
    vl::ComPtr<IUnknown> input = GetValueObject(GetChildByPath(root.get(), u"Input").get());
    if (!input) return E_INVALIDARG;
    // An input that is no PDF document gives S_FALSE. The document family is not in the editor's
    // interfaces yet, so no input can be one and the page run starts with it.
    return S_FALSE;
  });
}

}  // namespace fieldscout
