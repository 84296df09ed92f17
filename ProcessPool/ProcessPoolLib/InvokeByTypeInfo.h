// IDispatch::Invoke for the worker's automation-capable objects: the member's function description
// is looked up (and cached) from the class's type information, the arguments are converted to the
// declared types and the method is called through the object's interface table.
#pragma once

#include "com/typeinfo.h"
#include "win32/sync.h"

#include <cstdint>
#include <unordered_map>

// A type as the call sees it: the base VARTYPE and how many indirections lead to it.
struct ResolvedParamType {
  VARTYPE vt = VT_EMPTY;
  int indirections = 0;
};

// The type information of one implementing class (one static holder per class) and the cache of
// function descriptions per member and call kind.
class TypeInfoHolder {
 public:
  // Gives a new reference to the class's type information for a locale.
  using Loader = HRESULT (*)(LCID lcid, ITypeInfo** typeInfo);

  explicit TypeInfoHolder(Loader loader) : loader_(loader) {}
  ~TypeInfoHolder() { Cleanup(); }
  TypeInfoHolder(const TypeInfoHolder&) = delete;
  TypeInfoHolder& operator=(const TypeInfoHolder&) = delete;

  // The cached or newly fetched description of the member for one call kind, or null (also when
  // the type information cannot be loaded). Borrowed: it stays until Cleanup.
  const FUNCDESC* FindFuncDesc(MEMBERID memid, LCID lcid, INVOKEKIND kind);
  // A new reference to the type information (loaded on first need).
  HRESULT GetTypeInfo(LCID lcid, ITypeInfo** typeInfo);
  // The type of a parameter or result of this class's functions.
  ResolvedParamType Resolve(const TYPEDESC& type);
  // Releases every cached description and the type information.
  void Cleanup();

 private:
  struct Cache {
    std::unordered_map<MEMBERID, FUNCDESC*> byKind[4];  // method, get, put, put by reference
    std::unordered_map<HREFTYPE, ResolvedParamType> refTypes;
  };
  // Under the process-wide lock.
  bool LoadLocked(LCID lcid);

  Loader loader_;
  ITypeInfo* typeInfo_ = nullptr;
  // Never loaded by this class's loader; released with the first at cleanup.
  ITypeInfo* secondTypeInfo_ = nullptr;
  Cache* cache_ = nullptr;
};

// Tries method, property get, put and put by reference in that order, only the kinds present in
// `flags`: the first success is returned, else the last attempt's result (S_OK when no kind is
// present). `iid` is not read and `excepInfo` not filled; `argErr` gets the declaration index of
// a parameter whose argument does not convert.
HRESULT InvokeByTypeInfo(TypeInfoHolder* holder, void* object, MEMBERID memid, REFIID iid, LCID lcid, WORD flags,
                         DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr);

// One argument of a call through an interface table.
struct CallWord {
  enum Kind : uint8_t {
    kInteger,  // integers and pointers: the low bytes of `bits`
    kFloat,    // a float in the low 32 bits
    kDouble,
    kMemory,   // a value larger than 8 bytes: `bits` is its address, `size` its byte count
  };
  uint64_t bits = 0;
  Kind kind = kInteger;
  uint16_t size = 0;
};

// Calls the function at `address` with the words as its arguments (the first is the object) in the
// platform's calling convention and returns its HRESULT. E_INVALIDARG for a word the call
// mechanism cannot pass.
HRESULT CallThroughVtable(const CallWord* words, UINT count, void* address);

// True when `p` looks like a COM object: its first word lies in readable memory and the first three
// entries of the table it points to lie in executable memory of a loaded image. Answered from the
// process's memory map; nothing unverified is read.
bool IsCodeObject(const void* p);

// IDispatch answered through InvokeByTypeInfo for the interface I of Derived, which provides
// `static TypeInfoHolder& DispatchHolder()`. List it in ComObject beside I.
template <class Derived, class I>
class DispatchFace : public IDispatch {
 public:
  using VlInterface = IDispatch;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override {
    if (!typeInfo) return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return Derived::DispatchHolder().GetTypeInfo(lcid, typeInfo);
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    vl::ComPtr<ITypeInfo> typeInfo;
    HRESULT hr = Derived::DispatchHolder().GetTypeInfo(lcid, typeInfo.put());
    if (FAILED(hr)) return hr;
    return DispGetIDsOfNames(typeInfo.get(), names, count, ids);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID memid, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) override {
    I* object = static_cast<I*>(static_cast<Derived*>(this));
    return InvokeByTypeInfo(&Derived::DispatchHolder(), object, memid, iid, lcid, flags, params, result, excepInfo,
                            argErr);
  }
};
