// The identify commands' outcome reports.
#pragma once

#include "editor/sdk/sdk.h"

#include <string_view>

namespace fieldscout {

class FieldScoutPlugin;

// "vevu.pluginload.err" with the library's name as argument 1, into the editor's message log and,
// unless the editor runs quietly, a message box. Never fails.
void ReportLibraryLoadError(FieldScoutPlugin& plugin, std::u16string_view library);

}  // namespace fieldscout
