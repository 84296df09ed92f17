// The identify commands' outcome reports.
#pragma once

#include "editor/sdk/sdk.h"

#include <string_view>

namespace fieldscout {

class FieldScoutPlugin;

// "cmd.fieldScout" (rangeFlag false) and "cmd.fieldScoutRgn" (true, one region of one page): the
// operation with the document and the stored options, its dialog, the run, the outcome shown, and
// the confirmed options stored back (not the region's page range).
HRESULT RunFieldIdentifyCommand(FieldScoutPlugin& plugin, IDocumentView* view, bool rangeFlag);

// "vevu.pluginload.err" with the library's name as argument 1, into the editor's message log and,
// unless the editor runs quietly, a message box. Never fails.
void ReportLibraryLoadError(FieldScoutPlugin& plugin, std::u16string_view library);

}  // namespace fieldscout
