// The verb table.
#include "verbs.h"

namespace vellora {

const std::vector<Verb>& Verbs() {
  static const std::vector<Verb> verbs = {
      {"plugins", "plugins [--plugin-dir DIR]   load every plug-in, list it and shut it down", RunPlugins},
  };
  return verbs;
}

}  // namespace vellora
