// The editor's OCR language provider: the recognition languages the dialogs offer.
#pragma once

#include "editor/sdk/base.h"

// The same interface as the recognition workers' language list.
struct ILanguageCollection : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(int* count) = 0;
  // Any out argument may be null; an empty native name means the display name serves.
  virtual HRESULT STDMETHODCALLTYPE GetItem(int index, BSTR* code, BSTR* displayName, BSTR* nativeName) = 0;
};
VL_DECLARE_IID(ILanguageCollection, "7552DBB1-E6D5-464E-A2B7-25251425B71A");

struct IOcrLanguageProvider : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLanguages(ILanguageCollection** languages) = 0;
};
VL_DECLARE_IID(IOcrLanguageProvider, "F8A69455-BB0B-4EFD-8936-F3A78B1DF47F");
