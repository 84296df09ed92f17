// FieldScout's commands: registration with the editor's command registry.
#pragma once

namespace fieldscout {

class FieldScoutPlugin;

// Creates the plug-in's commands; grows with the command features.
void RegisterPluginCommands(FieldScoutPlugin& plugin);

}  // namespace fieldscout
