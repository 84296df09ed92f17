// PDF documents, their page lists and pages.
#pragma once

#include "editor/sdk/content.h"
#include "editor/sdk/drawing.h"
#include "editor/sdk/utility.h"

struct IPageText;
struct IPageTextOptions;
struct IDocumentStatus;
struct IFontObject;

// Page boxes as GetBox names them; a missing box falls back as PDF says (crop to media, the
// others to crop).
enum PageBoxKind : LONG {
  kBoxMedia = 0,
  kBoxCrop = 1,  // the page box the editor shows
  kBoxBleed = 2,
  kBoxTrim = 3,
  kBoxArt = 4,
  // The crop box as the page is displayed (its rotation applied), moved to the origin: 0, 0, width,
  // height in points of the displayed page, y upwards.
  kBoxDisplayed = 6,
};

// Page space is the page's own user space (points, y upwards), before the page's rotation.
struct IPdfPage : public IUnknown {
  // box: x0, y0, x1, y1.
  virtual HRESULT STDMETHODCALLTYPE GetBox(LONG kind, double* box) = 0;
  // Degrees clockwise: 0, 90, 180 or 270.
  virtual HRESULT STDMETHODCALLTYPE GetRotation(LONG* degrees) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRotation(LONG degrees) = 0;
  // Draws the page through `matrix` (six doubles a b c d e f, page space to device pixels) onto
  // the bitmap's pixels inside deviceRect (x0, y0, x1, y1), over what the bitmap holds.
  // HRESULT_CANCELLED when the progress reports cancellation.
  virtual HRESULT STDMETHODCALLTYPE DrawToBitmap(IHostBitmap* bitmap, const LONG* deviceRect, const double* matrix,
                                                 IRenderTarget* target, IDrawOptions* options,
                                                 IProgress* progress) = 0;
  // As DrawToBitmap into packed top-down rows of rowSize bytes: colourMode 0 grey (1 byte per
  // pixel), 1 blue, green, red (3 bytes per pixel). The rows cover deviceRect.
  virtual HRESULT STDMETHODCALLTYPE DrawToBuffer(BYTE* data, LONG rowSize, LONG colourMode, const LONG* deviceRect,
                                                 const double* matrix, IRenderTarget* target,
                                                 IDrawOptions* options, IProgress* progress) = 0;
  // The page's position in its document; -1 once it was removed.
  virtual HRESULT STDMETHODCALLTYPE GetIndex(LONG* index) = 0;
  // Page space to the page as displayed (its rotation applied, y upwards): a b c d e f.
  virtual HRESULT STDMETHODCALLTYPE GetMatrix(double* matrix) = 0;
  // The page's text layer, invisible text included; reserved is 0 or -1.
  virtual HRESULT STDMETHODCALLTYPE GetText(IPageTextOptions* options, LONG reserved, IPageText** text) = 0;
  // Draws packed top-down pixels (kind 1: 8-bit grey, 2: 24-bit blue, green, red) through `matrix` (the unit
  // square to page space) on top of the page's content; committed by AddContent.
  virtual HRESULT STDMETHODCALLTYPE AddImage(const BYTE* pixels, ULONG size, LONG width, LONG height, LONG kind,
                                             const double* matrix) = 0;
  // Writes what was added to the page into its content stream (flags: 2).
  virtual HRESULT STDMETHODCALLTYPE AddContent(LONG flags) = 0;
  // Appends a content writer's finished content; placement 2 draws it on top of what is there.
  virtual HRESULT STDMETHODCALLTYPE AddContent(IPageContent* content, LONG placement) = 0;
  // The box's own space to page space (a b c d e f): for kBoxDisplayed the displayed page back to
  // the page's user space; the identity for the other kinds.
  virtual HRESULT STDMETHODCALLTYPE GetBoxMatrix(LONG kind, double* matrix) = 0;
};
VL_DECLARE_IID(IPdfPage, "8C2A4E6B-1D3F-4A5C-9E7B-0F2D4C6A8E1B");

struct IPageList : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPage(LONG index, IPdfPage** page) = 0;
  // Removes the pages whose indexes the set contains.
  virtual HRESULT STDMETHODCALLTYPE DeletePages(IIndexSet* pages) = 0;
  // A new empty page of `box` (x0, y0, x1, y1) before `index`; -1 appends.
  virtual HRESULT STDMETHODCALLTYPE InsertPage(LONG index, const double* box, IPdfPage** page) = 0;
  // `count` new empty pages of `box` before `index`; -1 appends.
  virtual HRESULT STDMETHODCALLTYPE InsertPages(LONG index, LONG count, const double* box, LONG reserved1,
                                                LONG reserved2) = 0;
};
VL_DECLARE_IID(IPageList, "3D5F7A9C-2E4B-4C6D-8F1A-5B7D9E0C2A4F");

// The document information entries: 0 title, 1 author, 2 subject, 3 keywords, 4 creator, 5 producer.
struct IDocumentInfo : public IUnknown {
  // An entry that is not set reads as an empty text.
  virtual HRESULT STDMETHODCALLTYPE GetEntry(LONG index, BSTR* text) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetEntry(LONG index, LPCWSTR text) = 0;
};
VL_DECLARE_IID(IDocumentInfo, "9B3F61C2-7E04-4A8D-B5C9-2D81E6F03A57");

// What the editor keeps about a document beside its PDF: where it came from and how it is shown.
struct IDocumentMetadata : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetSourcePath(BSTR path) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetSourceName(BSTR name) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDisplayName(BSTR name) = 0;
};
VL_DECLARE_IID(IDocumentMetadata, "E4A07D39-1C5B-4F62-8E93-7B0C5A2D9F18");

struct IPdfDocument : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPages(IPageList** pages) = 0;
  // Writes the whole document to `path` (a temporary file beside it, then renamed).
  virtual HRESULT STDMETHODCALLTYPE SaveAs(LPCWSTR path) = 0;
  // 1 when the action on a kind of object is permitted, else 0: (7, 2, 0) changing form fields,
  // (1, 4, 0) changing page content.
  virtual LONG STDMETHODCALLTYPE CheckPermission(LONG action, LONG kind, LONG reserved) = 0;

  // The document's status and form.
  virtual HRESULT STDMETHODCALLTYPE GetStatus(IDocumentStatus** status) = 0;
  // Font ids are those of IPageText::GetCharInfo; S_FALSE and null for an id the document lacks.
  virtual HRESULT STDMETHODCALLTYPE GetFontById(LONG id, IFontObject** font) = 0;
  // Closes the document without saving; later calls on it fail.
  virtual HRESULT STDMETHODCALLTYPE Close(LONG flags) = 0;
  // A writer for page content of this document; one writer makes any number of page contents.
  virtual HRESULT STDMETHODCALLTYPE NewContentWriter(IContentWriter** writer) = 0;
  // A font of the family (a similar one when the system has none of that name), embedded on use.
  virtual HRESULT STDMETHODCALLTYPE CreateFont(LPCWSTR family, IPdfFont** font) = 0;
  // weight as in CSS: 400 regular, 700 bold.
  virtual HRESULT STDMETHODCALLTYPE CreateFontEx(LPCWSTR family, LONG reserved, LONG weight, IPdfFont** font) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetDocumentInfo(IDocumentInfo** info) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMetadata(IDocumentMetadata** metadata) = 0;

  // Objects kept with the open document under a four-character code ('PEQS'), never written into
  // the file; the document releases them when they are removed or it closes.
  // S_FALSE and null when the document holds nothing under code.
  virtual HRESULT STDMETHODCALLTYPE GetCustomData(ULONG code, IUnknown** data) = 0;
  // Replaces what was kept under code.
  virtual HRESULT STDMETHODCALLTYPE SetCustomData(ULONG code, IUnknown* data) = 0;
  // S_FALSE when nothing was kept under code.
  virtual HRESULT STDMETHODCALLTYPE RemoveCustomData(ULONG code) = 0;
};
VL_DECLARE_IID(IPdfDocument, "6E8A0C2D-4F1B-4D3E-A5C7-9B1D3F5E7A0C");
