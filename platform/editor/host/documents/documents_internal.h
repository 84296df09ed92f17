// Shared by the document files: the engine document behind IPdfDocument and its page objects.
#pragma once

#include "com/comptr.h"
#include "editor/host/documents/documents_lock.h"
#include "editor/sdk/sdk.h"

#include <map>
#include <memory>

typedef struct pdf_document pdf_document;
typedef struct pdf_obj pdf_obj;

namespace vl::editor {

// Owns one engine document; pages, texts and fields keep it alive.
class DocumentHandle {
 public:
  explicit DocumentHandle(pdf_document* doc) : doc_(doc) {}
  ~DocumentHandle();
  DocumentHandle(const DocumentHandle&) = delete;
  DocumentHandle& operator=(const DocumentHandle&) = delete;
  pdf_document* get() const { return doc_; }
  // After IPdfDocument::Close every call on the document and its objects fails.
  bool closed() const { return closed_; }
  void Close() { closed_ = true; }
  // The document's read/write lock (IDocumentLock of its IPdfDocument).
  DocumentLock& lock() { return lock_; }

  // The live page object of each page (not counted), by the page's object number: GetPage hands
  // out the same object for a page while anyone holds it, so callers can tell pages apart by their
  // pointers, also after an undo made the engine load the page's dictionary again.
  std::map<int, IPdfPage*> livePages;

 private:
  pdf_document* doc_;
  bool closed_ = false;
  DocumentLock lock_;
};
using DocumentRef = std::shared_ptr<DocumentHandle>;

constexpr HRESULT kClosedDocument = HRESULT_FROM_WIN32(6);  // ERROR_INVALID_HANDLE

// Page objects (text/page_text.cpp).
HRESULT NewPageText(const DocumentRef& doc, pdf_obj* page, IPageText** text);
HRESULT GetPageMatrix(const DocumentRef& doc, pdf_obj* page, double* matrix);
HRESULT NewFontObject(const DocumentRef& doc, LONG id, IFontObject** font);
HRESULT AddPageImage(const DocumentRef& doc, pdf_obj* page, const BYTE* pixels, ULONG size, LONG width, LONG height,
                     LONG kind, const double* matrix);
// The page of an index, kept for the caller; null when there is none.
pdf_obj* KeepPageObject(const DocumentRef& doc, LONG index);

HRESULT NewGeometryService(IGeometryService** service);

// The document's status and form (forms.cpp); `owner` is the IPdfDocument it answers GetDocument with.
HRESULT NewDocumentStatus(const DocumentRef& doc, IPdfDocument* owner, IDocumentStatus** status);
// The engine document behind an IPdfDocument of this host, or null.
DocumentRef DocumentOf(IUnknown* document);
// The page object behind an IPdfPage of this host, or null (borrowed).
pdf_obj* PageObjectOf(IUnknown* page, DocumentRef* doc);

}  // namespace vl::editor
