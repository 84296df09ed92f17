// FieldScout's atoms: three process-wide tables filled once per process at the first Init.
#pragma once

#include "editor/sdk/sdk.h"

#include <string_view>

namespace fieldscout {

// Each returns at once when its table is registered; otherwise it marks the table registered and
// registers every string in order. Results of the editor calls are not examined.
void RegisterPluginAtoms(IHostApplication* application);
void RegisterPdfNameAtoms(IPdfNameServices* names);
void RegisterOperationAtoms(IHostApplication* application);

// The atom of a listed string (0 before registration or for a string not in the table).
EditorAtom PluginAtom(std::u16string_view text);
EditorAtom PdfNameAtom(std::u16string_view text);
EditorAtom OperationAtom(std::u16string_view text);

}  // namespace fieldscout
