// The pages view of a document window, as far as plug-ins use it.
#pragma once

#include "editor/sdk/base.h"

struct IPagesView : public IUnknown {
  // A notice over the pages: text, reserved, text and frame colours (ARGB), duration in ms (-1:
  // until the user closes it), reserved.
  virtual HRESULT STDMETHODCALLTYPE ShowNotice(LPCWSTR text, LONG reserved1, ULONG textColour, ULONG frameColour,
                                               LONG duration, LONG reserved2) = 0;
  // The document view the pages view belongs to.
  virtual HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) = 0;
};
VL_DECLARE_IID(IPagesView, "E6B0FA64-165F-49AA-9B16-BD76BEBE7713");
