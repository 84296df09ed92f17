// VARIANT lifetime and conversion.
#include "com/variant.h"

#include "com/hresults.h"

extern "C" {
void VariantInit(VARIANTARG* v) { v->vt = VT_EMPTY; v->wReserved1 = v->wReserved2 = v->wReserved3 = 0; }
HRESULT VariantClear(VARIANTARG*) { return E_NOTIMPL; }
HRESULT VariantCopy(VARIANTARG*, const VARIANTARG*) { return E_NOTIMPL; }
HRESULT VariantCopyInd(VARIANT*, const VARIANTARG*) { return E_NOTIMPL; }
HRESULT VariantChangeType(VARIANTARG*, const VARIANTARG*, USHORT, VARTYPE) { return E_NOTIMPL; }
HRESULT VariantChangeTypeEx(VARIANTARG*, const VARIANTARG*, LCID, USHORT, VARTYPE) { return E_NOTIMPL; }
}
