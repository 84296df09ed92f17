// The editor's document preview control: shows the pages of a document inside a dialog.
#pragma once

#include "editor/sdk/ui_window.h"

struct IDrawContext;

struct IPreviewView : public IUnknown {
  // zoom 0 keeps the current zoom.
  virtual HRESULT STDMETHODCALLTYPE ShowPage(LONG page, double zoom) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPage(LONG* page) = 0;
  // 1.0 shows a point as a pixel at 72 dpi.
  virtual HRESULT STDMETHODCALLTYPE GetZoom(double* zoom) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScroll(double* x, double* y) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetScroll(double x, double y) = 0;
  // The page's displayed box (IPdfPage::GetBox kind kBoxDisplayed) to the preview window's pixels
  // (y down), as the preview shows the page now: whole, fitted to the window and centred. page -1:
  // the page shown. matrix: a b c d e f.
  virtual HRESULT STDMETHODCALLTYPE GetPageMatrix(LONG page, LONG reserved, double* matrix) = 0;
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

// Phases of IPreviewPainter::PaintOverlay.
enum PreviewPaintPhase : LONG {
  kPreviewPaintOverPage = 4,  // the page is drawn; what is painted now lies over it
};

// The painter of IDocumentPreview::SetOverlayPainter. E_NOTIMPL and every other answer let the
// preview go on painting.
struct IPreviewPainter : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE PaintOverlay(IDocumentPreview* preview, LONG page, LONG phase,
                                                 IDrawContext* dc) = 0;
};
VL_DECLARE_IID(IPreviewPainter, "7B69BA01-71E9-4442-B065-5648B787C97E");

// The page navigator of a preview ("Navigator" in a dialog layout): page buttons under the pages.
// A page the user picks is told to the dialog as a notification kUiNotifySelection.
struct IPreviewControl : public IUnknown {
  // The current page stays when it is below count, else becomes 0.
  virtual HRESULT STDMETHODCALLTYPE SetPageCount(LONG count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPageCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentPage(LONG* page) = 0;
  // As the user's pick, without the notification. E_INVALIDARG outside 0 .. count - 1.
  virtual HRESULT STDMETHODCALLTYPE SelectPage(LONG page) = 0;
  // height: the strip the navigator needs; width: its buttons side by side.
  virtual HRESULT STDMETHODCALLTYPE GetPreferredSize(LONG* height, LONG* width) = 0;
  // Shows the page count and the current page anew.
  virtual HRESULT STDMETHODCALLTYPE Refresh() = 0;
};
VL_DECLARE_IID(IPreviewControl, "6CCBAA52-8111-4806-B7EA-E0672F8382CD");

// The frame around a preview and its navigator (a dialog layout's Group).
struct IPreviewNavigator : public IUnknown {
  // Of the group's client rectangle, the band its caption takes at the top.
  virtual HRESULT STDMETHODCALLTYPE MeasureRect(const UiRect* client, UiRect* caption) = 0;
};
VL_DECLARE_IID(IPreviewNavigator, "C3E2C472-5A54-4169-98DE-CED5FEDB39F2");
