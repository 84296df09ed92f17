// The host's form helpers for tests and vellora: the editor's own form operations, and filling a
// text field the way a reader does.
#pragma once

#include "editor/sdk/sdk.h"

#include <string>
#include <string_view>
#include <vector>

namespace vl::editor {

struct HostState;

// The editor's own operations of forms and OCR; E_INVALIDARG for other ids (and for the OCR when
// the host has no OCR provider).
HRESULT CreateEditorOperation(HostState& state, EditorAtom id, IOperation** operation);

// Sets a text field's value (by full name) through the engine's form filling, appearance included.
HRESULT FillTextField(IPdfDocument* document, std::u16string_view name, std::u16string_view value);
HRESULT ReadFieldValue(IPdfDocument* document, std::u16string_view name, std::u16string& value);

// The full names of the fields the view shows selected (IDocumentView::SelectObject with a field
// selection of this host), in the selection's order; empty for any other selection.
std::vector<std::u16string> SelectedFieldNames(IDocumentView* view);

}  // namespace vl::editor
