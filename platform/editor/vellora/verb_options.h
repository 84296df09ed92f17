// What every verb gets, and the verbs that run without the editor host (they need only the pool).
#pragma once

#include "win32/types.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vellora {

struct Options {
  std::filesystem::path pluginDir;     // --plugin-dir; default: the folder of this program
  std::filesystem::path userDataDir;   // --user-data; default: the host's own
  std::string password;                // --password: opens encrypted input documents
  std::vector<std::string> arguments;  // what the verb gets beyond the options
};

using VerbFunction = int (*)(const Options& options);

int RunOcr(const Options& options);
int RunLangs(const Options& options);
std::string Hex(HRESULT hr);

}  // namespace vellora
