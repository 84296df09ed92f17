// Colour values as the editor stores them in settings: text such as "#FF000000", or "none".
#pragma once

#include "editor/sdk/base.h"

struct IColorValue : public IUnknown {
  // E_INVALIDARG for a text that names no colour; the value is then unchanged.
  virtual HRESULT STDMETHODCALLTYPE FromString(LPCWSTR text) = 0;
  // S_OK when the value is "no colour", S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE IsNone() = 0;
  virtual HRESULT STDMETHODCALLTYPE GetArgb(ULONG* argb) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetArgb(ULONG argb) = 0;
  virtual HRESULT STDMETHODCALLTYPE ToString(BSTR* text) = 0;
};
VL_DECLARE_IID(IColorValue, "036AB9A1-1B5E-48FD-B99A-77A03AE08C8B");
