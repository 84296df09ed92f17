// The multi-language object of the stand-in editor: code-page detection and conversion over ICU.
#pragma once

#include "editor/sdk/codepage.h"

namespace vl::editor {

// A new object answering IMultiLanguage and IMultiLanguage2, one reference held by the caller.
HRESULT CreateMultiLanguage(REFIID iid, void** out);

}  // namespace vl::editor
