// The page-content model over the content seam: a page's content parsed into objects
// (ICoreDocument, ICoreCollection, IPageContentObject), the forms and patterns they draw with
// (IContentGroup, IContentItem) and copies of them, contents parsed from and written into streams
// of core objects (a Type3 font's glyph procedures), image objects, and the editor operations
// that install a content and crop pages.
#pragma once

#include "editor/host/documents/documents_internal.h"

#include <cstddef>
#include <cstdint>

namespace vl::editor {

struct HostState;

// The page's content parsed afresh; `owner` is the IPdfPage that GetOwnerPage answers.
HRESULT NewPageContentRoot(const DocumentRef& doc, pdf_obj* page, IPdfPage* owner, ICoreDocument** content);
// Makes `content` (a page content of this document) the page's content.
HRESULT WritePageContent(const DocumentRef& doc, pdf_obj* page, ICoreDocument* content);
// An image object of a 24-bit bitmap.
HRESULT NewDocumentImage(const DocumentRef& doc, IUnknown* bitmap, IImageObject** image);

// IPdfDocumentContent::GetObjectByIndex, GetResourceItem and AddObject.
HRESULT GetDocumentObject(const DocumentRef& doc, LONG index, IUnknown** object);
HRESULT GetDocumentPattern(const DocumentRef& doc, LONG index, IContentItem** item);
HRESULT AddDocumentObject(const DocumentRef& doc, IUnknown* object, LONG* index);
// IPdfDocumentContent::ParseContent.
HRESULT ParseStreamContent(const DocumentRef& doc, IUnknown* stream, ICoreObject* resources, ICoreDocument** content);

// "op.replaceContent" and "op.document.cropPages"; E_INVALIDARG for another id.
HRESULT CreateContentOperation(HostState& state, EditorAtom id, IOperation** operation);

// Parses the content of page `index` of a PDF held in memory and writes it back to bytes, as the
// editor does, without changing the document; for fuzzing the parser. S_FALSE when there is no
// such page.
HRESULT ParsePageContentFromPdf(const uint8_t* data, size_t size, int index, size_t* objectCount);

}  // namespace vl::editor
