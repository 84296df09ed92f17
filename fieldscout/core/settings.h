// FieldScout's settings: its node in the editor's settings tree, filled from resource 103's defaults.
#pragma once

#include "win32/types.h"

namespace fieldscout {

class FieldScoutPlugin;

// (Re)loads the defaults text and the settings node and merges the defaults into it. Raises the
// typed call layer's errors.
void LoadPluginSettings(FieldScoutPlugin& plugin);

// flags: bit 0 keeps the settings, bit 1 keeps the presets.
HRESULT ResetPluginSettings(FieldScoutPlugin& plugin, LONG flags);

}  // namespace fieldscout
