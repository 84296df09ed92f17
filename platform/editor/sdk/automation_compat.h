// Automation types the editor's interfaces use, for as long as the COM layer does not yet provide
// them; each block steps aside once the COM layer's own header is present.
#pragma once

#include "com/unknown.h"

#if !__has_include("com/bstr.h")
using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using VARIANT_BOOL = int16_t;
#define VARIANT_TRUE (static_cast<VARIANT_BOOL>(-1))
#define VARIANT_FALSE (static_cast<VARIANT_BOOL>(0))
#endif

#if !__has_include("com/variant.h")
using VARTYPE = uint16_t;
enum VARENUM : uint16_t { VT_EMPTY = 0, VT_I4 = 3, VT_BSTR = 8, VT_BOOL = 11, VT_UNKNOWN = 13, VT_LPWSTR = 31 };
struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    LONGLONG llVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    LPWSTR pwszVal;
    IUnknown* punkVal;
  };
};
using VARIANT = tagVARIANT;
#endif

#if !__has_include("com/dispatch.h")
struct ITypeInfo;
using DISPID = LONG;
struct DISPPARAMS;
struct EXCEPINFO;
struct IDispatch : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPWSTR* names, UINT count, LCID lcid,
                                                  DISPID* ids) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                           VARIANT* result, EXCEPINFO* excep, UINT* argErr) = 0;
};
VL_DECLARE_IID(IDispatch, "00020400-0000-0000-C000-000000000046");
#endif
