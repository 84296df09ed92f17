// KREngine.dll's exports.
#include "kestrel/kestrel.h"

extern "C" VL_EXPORT HRESULT InitializeEngine(LPCWSTR, LPCWSTR, LPCWSTR, BSTR, BSTR, SHORT, IEngine** engine) {
  if (!engine) return E_POINTER;
  *engine = nullptr;
  return E_NOTIMPL;
}

extern "C" VL_EXPORT HRESULT DeinitializeEngine() { return S_OK; }
