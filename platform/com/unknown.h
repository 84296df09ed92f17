// IUnknown: the root of every interface.
#pragma once

#include "com/guid.h"

// Declares the three virtual functions that derived interfaces inherit as their first table slots;
// the typed QueryInterface takes the IID from the pointer's static type, so both match.
struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;

  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }
};
VL_DECLARE_IID(IUnknown, "00000000-0000-0000-C000-000000000046");

#define IID_PPV_ARGS(pp) __uuidof(decltype(**(pp))), reinterpret_cast<void**>(pp)
