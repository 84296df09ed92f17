// Typed value accessors. The editor's results are not examined: a value of another kind, or none,
// leaves the caller's tree untouched.
#include "core/values.h"

#include "core/platform.h"

namespace fieldscout {
namespace {

// Reads and writes nodes of the editor's value tree without raising errors. The typed accessors
// compare the node's kind before the call, so a mismatch gives null or leaves the node alone.
// Setters also accept an empty node, which has no kind to protect yet. Lookups return owning
// pointers that are null when nothing was found.
VARIANT IndexDescriptor(LONG index) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  // Index 0x10003 therefore addresses item 3, and -1 becomes 65535.
  v.lVal = index & 0xFFFF;  // the editor reads the low 16 bits
  return v;
}

}  // namespace

LONG GetValueKind(IValueNode* node) { return node ? node->GetKind() : kValueEmpty; }

// An empty path yields the node itself with a reference of its own, so the result can be released
// like any child.
vl::ComPtr<IValueNode> GetChildByPath(IValueNode* node, LPCWSTR path) {
  if (!node) return nullptr;
  if (!path || !*path) return vl::ComPtr<IValueNode>(node);
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_LPWSTR;
  v.pwszVal = const_cast<LPWSTR>(path);  // borrowed: the variant is not cleared
  vl::ComPtr<IValueNode> child;
  node->GetByPath(v, child.put());
  return child;
}

vl::ComPtr<IValueNode> GetChildByIndex(IValueNode* node, LONG index) {
  if (!node) return nullptr;
  vl::ComPtr<IValueNode> child;
  node->GetByPath(IndexDescriptor(index), child.put());
  return child;
}

// A null node also reports kValueEmpty, so it needs its own test before the call.
vl::ComPtr<IValueNode> GetArrayItem(IValueNode* node, LONG index) {
  LONG kind = GetValueKind(node);
  if (!node || (kind != kValueArray && kind != kValueEmpty)) return nullptr;
  vl::ComPtr<IValueNode> item;
  node->GetItem(IndexDescriptor(index), 0, item.put());
  return item;
}

std::vector<std::u16string> GetDictionaryKeys(IValueNode* node) {
  std::vector<std::u16string> keys;
  if (GetValueKind(node) != kValueDictionary) return keys;
  LONG count = node->GetCount();
  for (LONG i = 0; i < count; ++i) {
    BSTR name = nullptr;
    node->GetKeyName(i, &name);
    // A key without a name is kept as an empty string, so positions in the list match the editor's
    // key indices. SysStringLen preserves embedded nulls.
    keys.emplace_back(name ? name : u"", name ? SysStringLen(name) : 0);
    SysFreeString(name);
  }
  return keys;
}

// The caller owns the returned string and frees it with SysFreeString. Null means another kind, no
// node or no text.
BSTR GetValueString(IValueNode* node) {
  if (GetValueKind(node) != kValueString) return nullptr;
  BSTR text = nullptr;
  node->GetString(&text);
  return text;
}

vl::ComPtr<IStream> GetValueStream(IValueNode* node) {
  vl::ComPtr<IStream> stream;
  if (GetValueKind(node) == kValueStream) node->GetStream(stream.put());
  return stream;
}

vl::ComPtr<IUnknown> GetValueObject(IValueNode* node) {
  vl::ComPtr<IUnknown> object;
  if (GetValueKind(node) == kValueObject) node->GetObject(object.put());
  return object;
}

void SetValueObject(IValueNode* node, IUnknown* object) {
  LONG kind = GetValueKind(node);
  if (node && (kind == kValueObject || kind == kValueEmpty)) node->SetObject(object);
}

void SetValueBool(IValueNode* node, bool value) {
  LONG kind = GetValueKind(node);
  if (node && (kind == kValueBool || kind == kValueEmpty)) node->SetBool(value ? VARIANT_TRUE : VARIANT_FALSE);
}

// Converts the number to the kind the node already has: 5 becomes 5.0 in a double and VARIANT_TRUE
// in a bool. An empty node becomes an int, while strings, arrays and other kinds stay as they are.
void SetValueByType(IValueNode* node, LONG value) {
  if (!node) return;
  switch (node->GetKind()) {
    case kValueEmpty:
    case kValueInt:
      node->SetInt(value);
      break;
    case kValueBool:
      node->SetBool(value ? VARIANT_TRUE : VARIANT_FALSE);
      break;
    case kValueInt64:
      node->SetInt64(static_cast<LONGLONG>(value));
      break;
    case kValueDouble:
      node->SetDouble(static_cast<double>(value));
      break;
    default:
      break;
  }
}

bool IsProgressCancelled(IProgress* progress, HRESULT* result) {
  if (!progress) return false;
  VARIANT_BOOL cancelled = VARIANT_FALSE;
  progress->IsCancelled(&cancelled);
  bool stop = cancelled != VARIANT_FALSE;
  // The cancel source is asked only when the progress object itself reports no cancellation;
  // either one is enough to stop.
  if (!stop) {
    vl::ComPtr<ICancelSource> source;
    progress->GetCancelSource(source.put());
    LONG flag = 0;
    if (source) source->IsCancelled(&flag);
    stop = flag != 0;
  }
  // Writes the result only on cancellation, so the caller's earlier value survives otherwise.
  if (stop && result) *result = HRESULT_CANCELLED;
  return stop;
}

}  // namespace fieldscout
