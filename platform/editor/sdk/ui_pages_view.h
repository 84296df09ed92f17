// The pages view of a document window: where its pages are shown, the overlays painted over
// them, and its window.
#pragma once

#include "editor/sdk/base.h"
#include "editor/sdk/draw_context.h"
#include "editor/sdk/ui_window.h"

// One page on screen: its index, the view's rotation (degrees clockwise) and zoom (percent).
struct VisiblePageEntry {
  LONG page;
  LONG rotation;
  LONG zoom;
};

struct IVisiblePages : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetEntry(LONG index, VisiblePageEntry* entry) = 0;
};
VL_DECLARE_IID(IVisiblePages, "8F3B6C20-1D4E-4A97-B5C8-E09A7D62F134");

// Screen is the pages view's window (pixels, y down); page space the page's user space (y up,
// before rotation). Points are x, y; page rectangles x0, y0, x1, y1.
struct IPagesLayout : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetVisiblePages(IVisiblePages** pages) = 0;
  virtual HRESULT STDMETHODCALLTYPE PagePointToScreen(LONG page, const double* point, LONG reserved,
                                                      double* screen) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScreenPointToPage(LONG page, const double* screen, LONG reserved,
                                                      double* point) = 0;
  // The visible page under a screen point and the point on it; S_FALSE and page -1 for none.
  virtual HRESULT STDMETHODCALLTYPE PageAtPoint(const double* screen, LONG* page, double* point) = 0;
  virtual HRESULT STDMETHODCALLTYPE PageToScreen(LONG page, const double* rect, LONG reserved, UiRect* screen) = 0;
  // Where the page is on screen.
  virtual HRESULT STDMETHODCALLTYPE GetPageRect(LONG page, UiRect* rect) = 0;
};
VL_DECLARE_IID(IPagesLayout, "2C71E4A8-9B05-4D3F-8A6E-53F1B0C79D24");

// Painted after the pages, in the order the overlays were added.
struct IViewOverlay : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Draw(IPagesView* view, IUnknown* reserved, IDrawContext* context,
                                         IVisiblePages* pages) = 0;
};
VL_DECLARE_IID(IViewOverlay, "A6D0F3B9-7E28-4C15-9F4B-0D8C26E1A753");

// The data of "e.pagesView.endLayoutChanging": how far the pages moved on screen.
struct IPagesViewScroll : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetScrollOffset(LONG* dx, LONG* dy) = 0;
};
VL_DECLARE_IID(IPagesViewScroll, "47E9A2C5-B316-4D8E-A0F7-9C52D1E8B06A");

struct IPagesView : public IUnknown {
  // A notice over the pages: text, reserved, text and frame colours (ARGB), duration in ms (-1:
  // until the user closes it), reserved.
  virtual HRESULT STDMETHODCALLTYPE ShowNotice(LPCWSTR text, LONG reserved1, ULONG textColour, ULONG frameColour,
                                               LONG duration, LONG reserved2) = 0;
  // The document view the pages view belongs to.
  virtual HRESULT STDMETHODCALLTYPE GetDocumentView(IDocumentView** view) = 0;
  // overlay answers IViewOverlay.
  virtual HRESULT STDMETHODCALLTYPE AddOverlay(LONG kind, IUnknown* overlay, LONG flags) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveOverlay(LONG kind, IUnknown* overlay) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetLayout(IPagesLayout** layout) = 0;
  // Paints the whole view again.
  virtual HRESULT STDMETHODCALLTYPE Redraw() = 0;
  // Marks part of the window for the next paint.
  virtual HRESULT STDMETHODCALLTYPE InvalidateRect(const UiRect* rect) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWindow(IWindow** window) = 0;
};
VL_DECLARE_IID(IPagesView, "E6B0FA64-165F-49AA-9B16-BD76BEBE7713");
