// FieldScout's commands: registration with the editor's command registry.
#pragma once

namespace fieldscout {

class FieldScoutPlugin;

// Creates the plug-in's seven commands with the event sink as their handler; without the editor's
// command registry nothing is created. A failing creation or text lookup raises its error.
void RegisterPluginCommands(FieldScoutPlugin& plugin);

}  // namespace fieldscout
