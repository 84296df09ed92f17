// The multi-language object of the stand-in editor: code-page detection and conversion over ICU.
#pragma once

#include "editor/sdk/codepage.h"

#include <string>

namespace vl::editor {

// A new object answering IMultiLanguage and IMultiLanguage2, one reference held by the caller.
HRESULT CreateMultiLanguage(REFIID iid, void** out);

// The code page that the last detection in this process named (0 before any), and its name.
UINT LastDetectedCodePage();
std::string CodePageName(UINT codePage);

}  // namespace vl::editor
