// Type information built from static C++ tables (there is no type library file here), and the
// standard late-bound call over it: ITypeInfo::Invoke calls through the interface table.
#pragma once

#include "com/dispatch.h"
#include "com/object.h"

#include <cstddef>

struct ITypeComp;
struct ITypeLib;
struct VARDESC;
struct ARRAYDESC;

using HREFTYPE = DWORD;

enum TYPEKIND : INT {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
};

enum FUNCKIND : INT { FUNC_VIRTUAL = 0, FUNC_PUREVIRTUAL = 1, FUNC_NONVIRTUAL = 2, FUNC_STATIC = 3, FUNC_DISPATCH = 4 };

enum INVOKEKIND : INT {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum CALLCONV : INT { CC_CDECL = 1, CC_STDCALL = 4 };

constexpr USHORT PARAMFLAG_NONE = 0x00;
constexpr USHORT PARAMFLAG_FIN = 0x01;
constexpr USHORT PARAMFLAG_FOUT = 0x02;
constexpr USHORT PARAMFLAG_FLCID = 0x04;
constexpr USHORT PARAMFLAG_FRETVAL = 0x08;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR, VT_SAFEARRAY
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;  // VT_USERDEFINED
  };
  VARTYPE vt;
};

struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};

struct PARAMDESCEX {
  ULONG cBytes;
  VARIANTARG varDefaultValue;
};

struct PARAMDESC {
  PARAMDESCEX* pparamdescex;  // set with PARAMFLAG_FHASDEFAULT
  USHORT wParamFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;  // byte offset of the method in the interface table
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;      // the type's own functions
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;   // size of the whole interface table, inherited slots included
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;  // TKIND_ALIAS
  IDLDESC idldescType;
};

struct ITypeInfo : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeComp(ITypeComp** ppTComp) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                                                BSTR* pBstrName, WORD* pwOrdinal) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddressOfMember(MEMBERID memid, INVOKEKIND invKind, void** ppv) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObj) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  virtual void STDMETHODCALLTYPE ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void STDMETHODCALLTYPE ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void STDMETHODCALLTYPE ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};
VL_DECLARE_IID(ITypeInfo, "00020401-0000-0000-C000-000000000046");

// The first slots of Windows' ITypeInfo2; the custom-data methods after them are not provided.
struct ITypeInfo2 : ITypeInfo {
  virtual HRESULT STDMETHODCALLTYPE GetTypeKind(TYPEKIND* pTypeKind) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeFlags(ULONG* pTypeFlags) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetFuncIndexOfMemId(MEMBERID memid, INVOKEKIND invKind, UINT* pFuncIndex) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetVarIndexOfMemId(MEMBERID memid, UINT* pVarIndex) = 0;
};
VL_DECLARE_IID(ITypeInfo2, "00020412-0000-0000-C000-000000000046");
VL_DECLARE_INTERFACE_BASE(ITypeInfo2, ITypeInfo);

extern "C" {
// Name -> member id through the type information (DISP_E_UNKNOWNNAME for an unknown name).
HRESULT DispGetIDsOfNames(ITypeInfo* ptinfo, LPOLESTR* rgszNames, UINT cNames, DISPID* rgdispid);
// The standard Invoke: ptinfo->Invoke on the object `_this` (the interface pointer the type
// information describes).
HRESULT DispInvoke(void* _this, ITypeInfo* ptinfo, DISPID dispidMember, WORD wFlags, DISPPARAMS* pparams,
                   VARIANT* pvarResult, EXCEPINFO* pexcepinfo, UINT* puArgErr);
}

namespace vl::com {

// A static description of a type. All of it must have static storage: the type information
// built from it borrows it.
struct ParamDefault {
  VARTYPE vt = VT_EMPTY;  // VT_EMPTY: no default
  LONGLONG i = 0;         // integer and bool kinds
  DOUBLE r = 0;           // VT_R4/VT_R8
  const char16_t* s = nullptr;  // VT_BSTR
};

// As type libraries write them: IUnknown* is {VT_UNKNOWN}, IFoo* is {VT_USERDEFINED, 1, href}
// (a pointer to an interface type is the interface itself), an [out] LONG* is {VT_I4, 1}.
struct TypeSpec {
  VARTYPE vt = VT_EMPTY;
  // How many VT_PTR levels wrap vt.
  unsigned char pointers = 0;
  HREFTYPE href = 0;  // VT_USERDEFINED: index into TypeDescription::refs
};

struct ParamDescription {
  const char16_t* name;
  TypeSpec type;
  USHORT flags = PARAMFLAG_FIN;
  ParamDefault def = {};
};

struct FuncDescription {
  MEMBERID memid;
  const char16_t* name;
  INVOKEKIND invkind = INVOKE_FUNC;
  const ParamDescription* params = nullptr;
  size_t paramCount = 0;
  TypeSpec result = {VT_HRESULT};
  // Slot in the interface table; -1 takes the next one after the previous function.
  int slot = -1;
};

struct TypeDescription {
  const char16_t* name;
  GUID guid;
  TYPEKIND kind = TKIND_INTERFACE;
  // Slots before the first own function: 3 below IUnknown, 7 below IDispatch.
  int inheritedSlots = 3;
  const FuncDescription* funcs = nullptr;
  size_t funcCount = 0;
  // The types VT_USERDEFINED refers to, by href.
  const TypeDescription* const* refs = nullptr;
  size_t refCount = 0;
  WORD typeFlags = 0;
  TypeSpec alias = {};  // TKIND_ALIAS: the aliased type
};

// A new reference to the type information of desc (also answers ITypeInfo2).
HRESULT CreateTypeInfo(const TypeDescription& desc, ITypeInfo** out);

// IDispatch answered from type information: GetTypeInfoCount gives 1 when there is type
// information and 0 otherwise; the calls go through DispGetIDsOfNames/DispInvoke on the object.
template <class I>
class DispatchFromTypeInfo : public I {
 public:
  using VlInterface = I;  // lets ComObject<DispatchFromTypeInfo<I>, ...> answer I's IID

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = DispatchTypeInfo() ? 1 : 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    ITypeInfo* ti = DispatchTypeInfo();
    if (iTInfo != 0 || !ti) return DISP_E_BADINDEX;
    ti->AddRef();
    *ppTInfo = ti;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID,
                                          DISPID* rgDispId) override {
    ITypeInfo* ti = DispatchTypeInfo();
    if (!ti) return E_NOTIMPL;
    return DispGetIDsOfNames(ti, rgszNames, cNames, rgDispId);
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    ITypeInfo* ti = DispatchTypeInfo();
    if (!ti) return E_NOTIMPL;
    return DispInvoke(static_cast<I*>(this), ti, dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo,
                      puArgErr);
  }

 protected:
  // The type information of I (borrowed; null when the module has none).
  virtual ITypeInfo* DispatchTypeInfo() { return nullptr; }
};

}  // namespace vl::com
