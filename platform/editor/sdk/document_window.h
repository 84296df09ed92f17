// The window a document is shown in, as a command target leads to it.
#pragma once

#include "editor/sdk/base.h"

struct IDocumentWindow : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPagesView(IPagesView** view) = 0;
};
VL_DECLARE_IID(IDocumentWindow, "2A7E9C53-D41B-4F86-8B0A-6C3F5E1D9B27");
