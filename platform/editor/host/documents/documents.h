// PDF documents of the stand-in editor and the drawing objects the PDF core hands out.
#pragma once

#include "editor/sdk/documents.h"

#include <filesystem>
#include <string>

namespace vl::editor {

// Opens a PDF file; HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it is missing, E_FAIL when the
// engine cannot read it.
HRESULT OpenPdfDocument(const std::filesystem::path& file, IPdfDocument** document);
// A new document without pages.
HRESULT NewPdfDocument(IPdfDocument** document);

HRESULT NewRenderTarget(IRenderTarget** target);
HRESULT NewDrawOptions(IDrawOptions** options);
// A bitmap of the format (3, 5 or 6) filled with `argb`; E_INVALIDARG for a size beyond the caps.
HRESULT NewHostBitmap(LONG width, LONG height, LONG format, ULONG argb, IHostBitmap** bitmap);

// Undo groups of the stand-in's documents (E_INVALIDARG for a document of another editor): the
// changes between begin and end are one step; undoing it restores the document as it was.
HRESULT BeginDocumentGroup(IPdfDocument* document, const std::string& title);
// The document's place in its undo history, for a later roll-back (0 before the first group).
HRESULT DocumentHistoryPosition(IPdfDocument* document, int* position);
HRESULT EndDocumentGroup(IPdfDocument* document);
// Ends the outermost group and undoes back to `position` (DocumentHistoryPosition before it began):
// the document is as it was then, and nothing is left to undo of the group.
HRESULT RollBackDocumentGroup(IPdfDocument* document, int position);
// S_FALSE when there is nothing to undo.
HRESULT UndoDocumentGroup(IPdfDocument* document);
// From now on CheckPermission(action, kind, ...) of the document answers 0.
void DenyDocumentPermission(IPdfDocument* document, LONG action, LONG kind);

// Bytes of `rows` rows of `rowSize` bytes, or 0 when the product exceeds kMaxPixelBytes.
unsigned long long CheckedPixelBytes(long long rowSize, long long rows);

}  // namespace vl::editor
