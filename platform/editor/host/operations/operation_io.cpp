// An operation's inputs and output, kept in its parameter tree: "Input" is an array of objects
// (or one object), "Output" an object.
#include "editor/host/host_internal.h"

#include "com/variant.h"

namespace vl::editor {
namespace {

// The way to the parameter nodes for all the functions below. With create true the node is added
// when missing. With create false a missing key can end in success with child null, so callers
// that only read must test child before using it.
HRESULT ParamsChild(IOperation* operation, LPCWSTR key, bool create, ComPtr<IValueNode>& child) {
  child = nullptr;
  if (!operation) return E_INVALIDARG;
  ComPtr<IValueTree> params;
  if (HRESULT hr = operation->GetParams(params.put()); FAILED(hr)) return hr;
  if (!params) return E_UNEXPECTED;
  ComPtr<IValueNode> root;
  if (HRESULT hr = params->GetRoot(root.put()); FAILED(hr)) return hr;
  if (!root) return E_UNEXPECTED;
  if (create) return root->GetOrAddChild(key, child.put());
  VARIANT path;
  VariantInit(&path);
  path.vt = VT_BSTR;
  path.bstrVal = SysAllocString(key);
  if (!path.bstrVal) return E_OUTOFMEMORY;
  HRESULT hr = root->GetByPath(path, child.put());
  VariantClear(&path);
  // Success codes other than S_OK are folded into S_OK here, so a caller learns whether the node
  // was found from child, not from the result.
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ItemOf(IValueNode* array, LONG index, ComPtr<IValueNode>& item) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = index;
  return array->GetItem(v, 0, item.put());
}

}  // namespace

HRESULT AddOperationInputTo(IOperation* operation, IUnknown* input) {
  if (!input) return E_INVALIDARG;
  ComPtr<IValueNode> list;
  if (HRESULT hr = ParamsChild(operation, u"Input", true, list); FAILED(hr)) return hr;
  if (list->GetKind() == kValueObject) {
    // One input held as a value becomes the first item of a list.
    ComPtr<IUnknown> first;
    // The object has to be taken out before SetKind turns the node into an array. Adding B to a
    // node that holds A alone thus gives the list A, B, with A still at index 0.
    list->GetObject(first.put());
    if (HRESULT hr = list->SetKind(kValueArray); FAILED(hr)) return hr;
    if (first) {
      ComPtr<IValueNode> item;
      if (HRESULT hr = list->AppendItem(kValueObject, item.put()); FAILED(hr)) return hr;
      item->SetObject(first.get());
    }
  }
  ComPtr<IValueNode> item;
  if (HRESULT hr = list->AppendItem(kValueObject, item.put()); FAILED(hr)) return hr;
  return item->SetObject(input);
}

// A missing "Input" node counts as 0 inputs and succeeds. A node of kind object counts as 1 only
// if it really holds an object.
HRESULT OperationInputCount(IOperation* operation, LONG* count) {
  if (!count) return E_POINTER;
  *count = 0;
  ComPtr<IValueNode> list;
  if (HRESULT hr = ParamsChild(operation, u"Input", false, list); FAILED(hr)) return hr;
  if (!list) return S_OK;
  if (list->GetKind() == kValueArray) *count = list->GetCount();
  if (list->GetKind() == kValueObject) {
    ComPtr<IUnknown> object;
    list->GetObject(object.put());
    *count = object ? 1 : 0;
  }
  return S_OK;
}

// Asking for an input that is not there is no error: a missing node, an index out of range or an
// item that is no object all give S_OK with *input null. Callers must test the pointer as well as
// the result.
HRESULT OperationInput(IOperation* operation, LONG index, IUnknown** input) {
  if (!input) return E_POINTER;
  *input = nullptr;
  ComPtr<IValueNode> list;
  if (HRESULT hr = ParamsChild(operation, u"Input", false, list); FAILED(hr)) return hr;
  if (!list) return S_OK;
  if (list->GetKind() == kValueObject) return index == 0 ? list->GetObject(input) : S_OK;
  if (list->GetKind() != kValueArray || index < 0 || index >= list->GetCount()) return S_OK;
  ComPtr<IValueNode> item;
  if (HRESULT hr = ItemOf(list.get(), index, item); FAILED(hr)) return hr;
  if (!item || item->GetKind() != kValueObject) return S_OK;
  return item->GetObject(input);
}

HRESULT SetOperationOutputOf(IOperation* operation, IUnknown* output) {
  ComPtr<IValueNode> node;
  if (HRESULT hr = ParamsChild(operation, u"Output", true, node); FAILED(hr)) return hr;
  // A node of another kind, such as an array of earlier outputs, is emptied first, so the new
  // output replaces what was there and is not added to it.
  if (node->GetKind() != kValueObject && node->GetKind() != kValueEmpty) node->SetKind(kValueEmpty);
  return node->SetObject(output);
}

// Stricter than OperationInput: a missing output gives E_FAIL, and an index other than 0 into a
// single object gives E_INVALIDARG. An array is also read, by index, though SetOperationOutputOf
// stores just one object.
HRESULT OperationOutput(IOperation* operation, LONG index, IUnknown** output) {
  if (!output) return E_POINTER;
  *output = nullptr;
  ComPtr<IValueNode> node;
  if (HRESULT hr = ParamsChild(operation, u"Output", false, node); FAILED(hr)) return hr;
  if (!node) return E_FAIL;
  if (node->GetKind() == kValueObject) return index == 0 ? node->GetObject(output) : E_INVALIDARG;
  if (node->GetKind() == kValueArray && index >= 0 && index < node->GetCount()) {
    ComPtr<IValueNode> item;
    if (HRESULT hr = ItemOf(node.get(), index, item); FAILED(hr)) return hr;
    if (item && item->GetKind() == kValueObject) return item->GetObject(output);
  }
  return E_FAIL;
}

}  // namespace vl::editor
