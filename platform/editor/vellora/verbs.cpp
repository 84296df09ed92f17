// The verb table.
#include "verbs.h"

namespace vellora {

const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = {
      {"plugins", "plugins [--plugin-dir DIR]   load every plug-in, list it and shut it down", RunPlugins},
      {"settings", "settings [--plugin-dir DIR] [KEY=VALUE ...]   set and print the plug-ins' settings", RunSettings},
  };
  return verbs;
}

}  // namespace vellora
