// Command registration; each feature adds its commands here.
#include "core/commands.h"

namespace fieldscout {

void RegisterPluginCommands(FieldScoutPlugin&) {}

}  // namespace fieldscout
