// Copies of the operation's options.
#include "gridpress/operation_options.h"

#include "com/bstr.h"
#include "com/comptr.h"
#include "com/variant.h"
#include "editor/sdk/values.h"
#include "gridpress/settings_keys.h"

namespace gridpress {

HRESULT ChildByKey(IValueNode* node, LPCWSTR key, IValueNode** child) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(key);
  if (!v.bstrVal) return E_OUTOFMEMORY;
  const HRESULT hr = node->GetByPath(v, child);
  // Frees the key string allocated above, whether or not the lookup succeeded.
  VariantClear(&v);
  return hr;
}

vl::ComPtr<IValueNode> ChildByKey(IValueNode* node, LPCWSTR key) {
  vl::ComPtr<IValueNode> child;
  // The result code is dropped, so callers cannot tell a failed lookup from a missing child; both
  // give null.
  if (node) ChildByKey(node, key, child.put());
  return child;
}

HRESULT OptionsOf(IValueTree* params, IValueNode** options) {
  if (!params || !options) return E_POINTER;
  *options = nullptr;
  vl::ComPtr<IValueNode> root;
  HRESULT hr = params->GetRoot(root.put());
  if (FAILED(hr)) return hr;
  if (!root) return E_POINTER;
  hr = ChildByKey(root.get(), kKeyOptions, options);
  // A lookup that succeeds without a node becomes an error, so callers that check only the result
  // code can use the node without a null test.
  if (SUCCEEDED(hr) && !*options) hr = E_POINTER;
  return hr;
}

HRESULT CopyOptions(IValueTree* from, IValueTree* to) {
  if (!from || !to) return S_FALSE;
  vl::ComPtr<IValueNode> source;
  HRESULT hr = OptionsOf(from, source.put());
  if (FAILED(hr)) return hr;
  vl::ComPtr<IValueNode> target;
  hr = OptionsOf(to, target.put());
  if (FAILED(hr)) return hr;
  // Both options nodes are found before anything is copied, so a failed lookup leaves the target
  // tree unchanged.
  return target->CopyFrom(source.get());
}

HRESULT CopyTableSettings(IValueNode* pluginSettings, IValueTree* params, bool toSettings) {
  if (!pluginSettings) return S_FALSE;
  vl::ComPtr<IValueNode> table;
  HRESULT hr = ChildByKey(pluginSettings, kKeyTableSettings, table.put());
  // A failed lookup is treated like a missing child: having no stored table settings is not an
  // error for the caller.
  if (FAILED(hr) || !table) return S_FALSE;
  vl::ComPtr<IValueNode> options;
  hr = OptionsOf(params, options.put());
  if (FAILED(hr)) return hr;
  // The copy runs table to options when settings are loaded and options to table when they are
  // stored.
  return toSettings ? table->CopyFrom(options.get()) : options->CopyFrom(table.get());
}

}  // namespace gridpress
