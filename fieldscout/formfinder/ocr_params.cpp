// OCR operation parameters.
#include "formfinder/ocr_params.h"

#include "core/values.h"
#include "formfinder/progress_proxy.h"

namespace fieldscout::formfinder {

namespace {

// Fills an operation's parameter tree from its root down. Child fetches or creates a node and
// gives back a null pointer when there is no parent; the setters then write the input, the
// switched-off options, the languages and the progress.
vl::ComPtr<IValueNode> Child(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child;
  if (node) node->GetOrAddChild(key, child.put());
  return child;
}

}  // namespace

HRESULT FillOcrParameters(IValueNode* root, IUnknown* input, const std::u16string& languages, IProgress* progress) {
  if (!root || !input) return E_INVALIDARG;
  vl::ComPtr<IValueNode> in = Child(root, u"Input");
  if (!in) return E_FAIL;
  // An array node takes the document through item index -1, an object or empty node takes it
  // directly, and a node of another kind is left as it is without an error.
  const LONG inKind = GetValueKind(in.get());
  if (inKind == kValueArray) {
    SetValueObject(GetArrayItem(in.get(), -1).get(), input);
  } else if (inKind == kValueObject || inKind == kValueEmpty) {
    SetValueObject(in.get(), input);
  }
  vl::ComPtr<IValueNode> options = Child(root, u"Options");
  if (!options) return E_FAIL;
  for (LPCWSTR key : {u"FixSkewAndRotation", u"RefineTableLines", u"DetectBarcodes"}) {
    SetValueBool(Child(options.get(), key).get(), false);
  }
  SetValueByType(Child(options.get(), u"OutputType").get(), 0);
  vl::ComPtr<IValueNode> langs = Child(options.get(), u"Languages");
  const LONG langKind = GetValueKind(langs.get());
  // Only a string or still empty node gets the languages; a node of another kind keeps its value.
  if (langs && (langKind == kValueString || langKind == kValueEmpty)) {
    langs->SetString(languages.empty() ? u"eng" : languages.c_str());
  }
  if (progress) {
    auto proxy = vl::MakeCom<HostInterfaceProxy>(progress);
    if (!proxy) return E_OUTOFMEMORY;
    SetValueObject(Child(options.get(), u"Progress").get(), static_cast<IProgress*>(proxy.get()));
  }
  return S_OK;
}

}  // namespace fieldscout::formfinder
