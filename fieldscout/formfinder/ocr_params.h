// Parameters of the editor's OCR operation for one rendered page.
#pragma once

#include <string>

#include "editor/sdk/sdk.h"

namespace fieldscout::formfinder {

// Fills the operation's root: the document to recognise under "Input", and under "Options" no
// deskew, table refinement or barcodes, output type 0 in the node's kind, the languages ("eng"
// when none are set) and, with a progress, a proxy over it.
HRESULT FillOcrParameters(IValueNode* root, IUnknown* input, const std::u16string& languages, IProgress* progress);

}  // namespace fieldscout::formfinder
