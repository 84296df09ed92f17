// The editor's document preview control: shows the pages of a document inside a dialog.
#pragma once

#include "editor/sdk/ui_window.h"

struct IPreviewView : public IUnknown {
  // zoom 0 keeps the current zoom.
  virtual HRESULT STDMETHODCALLTYPE ShowPage(LONG page, double zoom) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPage(LONG* page) = 0;
  // 1.0 shows a point as a pixel at 72 dpi.
  virtual HRESULT STDMETHODCALLTYPE GetZoom(double* zoom) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScroll(double* x, double* y) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetScroll(double x, double y) = 0;
};
VL_DECLARE_IID(IPreviewView, "4C801254-9181-4C86-955C-D239E4BA5BA5");

struct IDocumentPreview : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) = 0;
  // Paints over the pages; null removes it.
  virtual HRESULT STDMETHODCALLTYPE SetOverlayPainter(IUnknown* painter) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetView(IPreviewView** view) = 0;
  // null shows the placeholder text. The preview keeps a reference.
  virtual HRESULT STDMETHODCALLTYPE SetDocument(IPdfDocument* document) = 0;
  // S_FALSE and null when no document is shown.
  virtual HRESULT STDMETHODCALLTYPE GetDocument(IPdfDocument** document) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPlaceholderText(LPCWSTR text) = 0;
};
VL_DECLARE_IID(IDocumentPreview, "8A9E66FC-509E-4B49-9CEA-9DF9BE968BBB");
