// A value node holding a small typed tree in memory, for settings tests until the editor's value
// trees exist. Keys are single names; calls the settings never make fail the test.
#pragma once

#include "com/bstr.h"
#include "com/object.h"
#include "com/variant.h"
#include "editor/sdk/values.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>
#include <vector>

namespace gridpress::test {

// Keeps a tree in which a node holds one scalar, children by name and an ordered list of items.
// The typed readers go through Find and Read, the typed writers through Write, Set and Add, so a
// named value is stored as the scalar of a child node. GetByPath, GetOrAddChild and AppendItem
// hand out nodes, on which a caller goes on with GetDouble or SetDouble. A missing name or index
// gives S_FALSE, not an error.
class MemoryNode final : public vl::ComObject<IValueNode> {
 public:
  using Scalar = std::variant<std::monostate, bool, LONG, double, std::u16string>;

  // Builders for fixtures.
  MemoryNode* Add(const std::u16string& key) {
    // operator[] inserts an empty pointer for a new key, which the next line fills. A known key
    // keeps its node and value, so adding twice is harmless.
    auto& c = children[key];
    if (!c) c = vl::MakeCom<MemoryNode>();
    return c.get();
  }
  // Returns this node, not the child, so chained calls set siblings; Add returns the child and so
  // goes one level down.
  MemoryNode* Set(const std::u16string& key, Scalar v) {
    Add(key)->value = std::move(v);
    return this;
  }
  // Null means there is no such child. A child made by Add alone gives a non-null pointer to a
  // monostate.
  const Scalar* Find(const std::u16string& key) const {
    auto it = children.find(key);
    return it == children.end() ? nullptr : &it->second->value;
  }

  // The kind is derived from the items, so an array without items reports itself as a dictionary.
  LONG STDMETHODCALLTYPE GetKind() override { return items.empty() ? kValueDictionary : kValueArray; }
  HRESULT STDMETHODCALLTYPE GetByPath(VARIANT d, IValueNode** node) override {
    *node = nullptr;
    if (d.vt == VT_I4) {
      // With two items, indexes 0 and 1 succeed, while 2 and -1 end in S_FALSE with a null node.
      if (d.lVal >= 0 && static_cast<size_t>(d.lVal) < items.size()) return items[d.lVal].copy_to(reinterpret_cast<MemoryNode**>(node));
      return S_FALSE;
    }
    if (d.vt != VT_BSTR) return E_INVALIDARG;
    // A null BSTR stands for an empty string, but std::u16string cannot be built from null. The
    // key is looked up whole, without splitting it at separators.
    auto it = children.find(std::u16string(d.bstrVal ? d.bstrVal : u""));
    if (it == children.end()) return S_FALSE;
    return it->second.copy_to(reinterpret_cast<MemoryNode**>(node));
  }
  LONG STDMETHODCALLTYPE GetCount() override { return static_cast<LONG>(items.size()); }
  HRESULT STDMETHODCALLTYPE GetDouble(double* v) override {
    // Nothing is converted: a node holding a LONG gives E_INVALIDARG and leaves *v as it was.
    if (auto* d = std::get_if<double>(&value)) {
      *v = *d;
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE SetDouble(double v) override {
    value = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOrAddChild(LPCWSTR key, IValueNode** node) override {
    return vl::ComPtr<MemoryNode>(Add(key)).copy_to(reinterpret_cast<MemoryNode**>(node));
  }

  // The stored type must be exactly T. A LONG read as double gives the fallback and S_FALSE, just
  // like a missing key.
  template <class T>
  HRESULT Read(LPCWSTR key, T fallback, T* out) {
    const Scalar* s = Find(key);
    if (s)
      if (auto* v = std::get_if<T>(s)) {
        *out = *v;
        return S_OK;
      }
    *out = fallback;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE ReadBool(LPCWSTR key, VARIANT_BOOL fallback, VARIANT_BOOL* value) override {
    // Read needs a real bool to match the stored type; the result is then turned back into
    // VARIANT_TRUE or VARIANT_FALSE.
    bool b = false;
    const HRESULT hr = Read<bool>(key, fallback != 0, &b);
    *value = b ? VARIANT_TRUE : VARIANT_FALSE;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ReadInt(LPCWSTR key, LONG fallback, LONG* value) override {
    return Read<LONG>(key, fallback, value);
  }
  HRESULT STDMETHODCALLTYPE ReadDouble(LPCWSTR key, double fallback, double* value) override {
    return Read<double>(key, fallback, value);
  }
  HRESULT STDMETHODCALLTYPE ReadString(LPCWSTR key, LPCWSTR fallback, BSTR* value) override {
    std::u16string s;
    // The fallback becomes a std::u16string here, so it must not be null.
    const HRESULT hr = Read<std::u16string>(key, fallback, &s);
    *value = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    return hr;
  }
  // The comparison makes a bool, the one type ReadBool matches; a bare VARIANT_BOOL is an integer.
  HRESULT STDMETHODCALLTYPE WriteBool(LPCWSTR key, VARIANT_BOOL v) override { return Write(key, v != 0); }
  HRESULT STDMETHODCALLTYPE WriteInt(LPCWSTR key, LONG v) override { return Write(key, v); }
  HRESULT STDMETHODCALLTYPE WriteDouble(LPCWSTR key, double v) override { return Write(key, v); }
  HRESULT STDMETHODCALLTYPE WriteString(LPCWSTR key, LPCWSTR v) override { return Write(key, std::u16string(v)); }
  // The node's own scalar stays; children and items go.
  HRESULT STDMETHODCALLTYPE Clear() override {
    items.clear();
    children.clear();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AppendItem(LONG kind, IValueNode** item) override {
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value. The new
    // item holds no double until SetDouble is called.
    EXPECT_EQ(kind, kValueDouble);
    items.push_back(vl::MakeCom<MemoryNode>());
    return items.back().copy_to(reinterpret_cast<MemoryNode**>(item));
  }

// The failure is recorded even if the caller ignores E_NOTIMPL, and names the signature. Commas
// inside the signature's parentheses don't split the macro argument.
#define VL_UNEXPECTED(sig) \
  sig override {           \
    ADD_FAILURE() << #sig; \
    return E_NOTIMPL;      \
  }
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetItem(VARIANT, LONG, IValueNode**))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetKeyName(LONG, BSTR*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetBool(VARIANT_BOOL*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetInt(LONG*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetInt64(LONGLONG*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetString(BSTR*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetStream(IStream**))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE GetObject(IUnknown**))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetBool(VARIANT_BOOL))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetInt(LONG))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetInt64(LONGLONG))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetString(LPCWSTR))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetStream(IStream*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetObject(IUnknown*))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE SetKind(LONG))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE RemoveChild(LPCWSTR))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE MergeDefaults(LPCWSTR, LONG, LPCWSTR))
  VL_UNEXPECTED(HRESULT STDMETHODCALLTYPE CopyFrom(IValueNode*))
#undef VL_UNEXPECTED

  Scalar value;
  std::map<std::u16string, vl::ComPtr<MemoryNode>> children;
  std::vector<vl::ComPtr<MemoryNode>> items;

 private:
  HRESULT Write(LPCWSTR key, Scalar v) {
    Set(key, std::move(v));
    return S_OK;
  }
};

}  // namespace gridpress::test
