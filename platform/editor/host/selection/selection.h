// The document view's selection in the stand-in editor: an area of a page (a snapshot that draws
// itself), or image and other objects of a page's content; the scripted ways in which tests and
// vellora make them, and "op.document.extractImage", the image under a content selection.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

namespace vl::editor {

struct HostState;

// The snapshot settings a new area selection starts with.
constexpr LONG kSnapshotDefaultDpi = 96;
constexpr double kSnapshotDefaultScale = 100.0;

// The user drags out an area of a page (x0, y0, x1, y1 in the page's space, y upwards): the view's
// selection becomes its snapshot. E_INVALIDARG for a page the document lacks or an empty area.
HRESULT SelectPageArea(IDocumentView* view, LONG page, const double rect[4]);
// The user clicks an object of the page's content: the index-th object of that kind (a
// PageContentKind) among the page's own objects, in drawing order, becomes the view's selection.
// S_FALSE, and the selection unchanged, when the page has no such object.
HRESULT SelectContentObject(IDocumentView* view, LONG page, LONG kind, LONG index);
// Nothing selected any more.
HRESULT ClearSelection(IDocumentView* view);

// The page's area (its space; null: the crop box) drawn as the page shows it at dpi dots per inch,
// on white, into a new 32-bit bitmap.
HRESULT RenderPageArea(IPdfPage* page, const double* rect, double dpi, IHostBitmap** bitmap);

// "op.document.extractImage"; E_INVALIDARG for another id.
HRESULT CreateSelectionOperation(HostState& state, EditorAtom id, IOperation** operation);

}  // namespace vl::editor
