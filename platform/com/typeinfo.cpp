// Type information from static descriptions.
#include "com/typeinfo.h"

extern "C" {
HRESULT DispGetIDsOfNames(ITypeInfo*, LPOLESTR*, UINT, DISPID*) { return E_NOTIMPL; }
HRESULT DispInvoke(void*, ITypeInfo*, DISPID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) { return E_NOTIMPL; }
}
namespace vl::com {
HRESULT CreateTypeInfo(const TypeDescription&, ITypeInfo** out) { if (out) *out = nullptr; return E_NOTIMPL; }
}
