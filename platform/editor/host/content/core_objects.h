// The editor's core objects: dictionaries, arrays and streams of a document as ICoreObject, the
// writers the name service hands out (new dictionaries, streams, filter chains) and the
// document's store they are made in.
#pragma once

#include "editor/host/documents/documents_internal.h"

namespace vl::editor {

// A core object over an engine object (adopted; the document may be null for a dictionary that
// belongs to none yet).
HRESULT NewCoreObject(const DocumentRef& doc, pdf_obj* adopted, ICoreObject** out);
// The engine object behind a core object of this host (borrowed). A dictionary of no document
// becomes one of `doc` first; null for another document's object or a foreign one.
pdf_obj* CoreObjectOf(IUnknown* object, const DocumentRef& doc);

// IPdfDocumentContent::GetCoreDocument.
HRESULT NewCoreStore(const DocumentRef& doc, IUnknown** store);
// IPdfNameServices::NewStream, NewDictionary and NewFilterChain.
HRESULT NewCoreStream(IUnknown* store, IUnknown** stream);
HRESULT NewCoreDictionary(IUnknown** dictionary);
HRESULT NewFilterChain(IUnknown** filters);
// Whether a filter chain of NewFilterChain compresses with Flate; false for null.
HRESULT FilterChainFlate(IUnknown* filters, bool* flate);

}  // namespace vl::editor
