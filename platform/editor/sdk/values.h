// Value trees: settings, operation parameters and stored databases as typed trees.
#pragma once

#include "editor/sdk/base.h"

// Kinds a value node can hold.
enum ValueKind : LONG {
  kValueEmpty = 0,
  kValueBool = 1,
  kValueInt = 2,
  kValueInt64 = 3,
  kValueDouble = 4,
  kValueString = 5,
  kValueStream = 6,
  kValueObject = 7,
  kValueArray = 0x1001,
  kValueDictionary = 0x1002,
};

struct IValueNode : public IUnknown {
  virtual LONG STDMETHODCALLTYPE GetKind() = 0;
  // descriptor: VT_LPWSTR dotted path ("Options.PageRange") or VT_I4 index in the low 16 bits.
  virtual HRESULT STDMETHODCALLTYPE GetByPath(VARIANT descriptor, IValueNode** node) = 0;
  // index VT_I4 in the low 16 bits; 0xFFFF (-1) appends a new item to an array or empty node.
  virtual HRESULT STDMETHODCALLTYPE GetItem(VARIANT index, LONG reserved, IValueNode** node) = 0;
  virtual LONG STDMETHODCALLTYPE GetCount() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetKeyName(LONG index, BSTR* name) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBool(VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt(LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetInt64(LONGLONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDouble(double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetString(BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetStream(IStream** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetObject(IUnknown** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBool(VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt(LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetInt64(LONGLONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDouble(double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetString(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetStream(IStream* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetObject(IUnknown* value) = 0;
  // Makes the node an empty array or dictionary (or empty again: kValueEmpty).
  virtual HRESULT STDMETHODCALLTYPE SetKind(LONG kind) = 0;
  // Adds or finds the dictionary child named key.
  virtual HRESULT STDMETHODCALLTYPE GetOrAddChild(LPCWSTR key, IValueNode** node) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveChild(LPCWSTR key) = 0;
  // text: UTF-16 XML, byteLength its length in bytes; root: the element whose children are merged.
  virtual HRESULT STDMETHODCALLTYPE MergeDefaults(LPCWSTR text, LONG byteLength, LPCWSTR root) = 0;
  virtual HRESULT STDMETHODCALLTYPE CopyFrom(IValueNode* source) = 0;
  // Typed access by key (a dotted path below this node): a missing value, or one of another
  // kind, reads as the default (S_FALSE); writing makes the value, replacing what was there.
  virtual HRESULT STDMETHODCALLTYPE ReadBool(LPCWSTR key, VARIANT_BOOL fallback, VARIANT_BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadInt(LPCWSTR key, LONG fallback, LONG* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadDouble(LPCWSTR key, double fallback, double* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReadString(LPCWSTR key, LPCWSTR fallback, BSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteBool(LPCWSTR key, VARIANT_BOOL value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteInt(LPCWSTR key, LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteDouble(LPCWSTR key, double value) = 0;
  virtual HRESULT STDMETHODCALLTYPE WriteString(LPCWSTR key, LPCWSTR value) = 0;
  // Removes every item or child; the node keeps its kind.
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  // Appends a new item of the kind to an array (an empty node becomes one).
  virtual HRESULT STDMETHODCALLTYPE AppendItem(LONG kind, IValueNode** item) = 0;
};
VL_DECLARE_IID(IValueNode, "8535F6D2-D8B2-4168-9F3A-8FA2A925FC99");

struct IValueTree : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetRoot(IValueNode** root) = 0;
  virtual HRESULT STDMETHODCALLTYPE Load(IStream* stream, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE Save(IStream* stream) = 0;
};
VL_DECLARE_IID(IValueTree, "5F47481F-A550-445D-A55A-DF3FDD954D19");
