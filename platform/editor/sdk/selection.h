// A document view's selection (IDocumentView::GetSelection): an area of a page taken as a
// snapshot, or objects of a page's content.
#pragma once

#include "editor/sdk/base.h"

struct ISelection : public IUnknown {
  // S_OK when the selection holds anything, S_FALSE when it is empty.
  virtual HRESULT STDMETHODCALLTYPE HasItems() = 0;
};
VL_DECLARE_IID(ISelection, "2E6A1C53-94B7-4F0D-8A21-C5D3E7F90B46");

// An area of one page, drawn on request. The area itself is fixed; the settings below say how it
// is drawn and are the caller's to change (and to put back).
struct ISnapshotSelection : public IUnknown {
  // Dots per inch of the drawing.
  virtual HRESULT STDMETHODCALLTYPE GetResolution(LONG* dpi) = 0;
  // E_INVALIDARG below 1.
  virtual HRESULT STDMETHODCALLTYPE SetResolution(LONG dpi) = 0;
  // How the area is drawn; 0 (the only one drawn): as the view shows the page.
  virtual HRESULT STDMETHODCALLTYPE GetOption(SHORT* option) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetOption(SHORT option) = 0;
  // Percent of the resolution (100.0: as set); E_INVALIDARG for a value that is not above 0.
  virtual HRESULT STDMETHODCALLTYPE GetScale(double* percent) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetScale(double percent) = 0;
  // The page the area lies on (index from 0); E_INVALIDARG for a page the document lacks.
  virtual HRESULT STDMETHODCALLTYPE GetPage(LONG* page) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetPage(LONG page) = 0;
  // Checks that the area can be drawn as set; pixels receives the number of pixels Render makes.
  // E_INVALIDARG when the drawing would exceed the editor's largest bitmap.
  virtual HRESULT STDMETHODCALLTYPE Prepare(LONGLONG* pixels) = 0;
  // The area as set, as the page shows it (its rotation applied), on white: a new 32-bit bitmap.
  // E_NOTIMPL for an option other than 0.
  virtual HRESULT STDMETHODCALLTYPE Render(IHostBitmap** bitmap) = 0;
};
VL_DECLARE_IID(ISnapshotSelection, "9CCBEF77-C177-4CC5-AC3E-18B08E29D628");

// Objects of one page's content, all of one kind (a PageContentKind: 2 and 3 are images).
struct IContentSelection : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  // The index-th object (IPageContentObject); S_FALSE and null past the end.
  virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, IUnknown** item) = 0;
};
VL_DECLARE_IID(IContentSelection, "D649A087-D8E2-4D6A-917A-625726293308");
