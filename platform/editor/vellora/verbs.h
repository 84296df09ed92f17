// vellora's verbs: each is one entry of the verb table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vellora {

struct Options {
  std::filesystem::path pluginDir;     // --plugin-dir; default: the folder of this program
  std::filesystem::path userDataDir;   // --user-data; default: the host's own
  std::vector<std::string> arguments;  // what the verb gets beyond the options
};

using VerbFunction = int (*)(const Options& options);

struct Verb {
  const char* name;
  const char* usage;
  VerbFunction run;
};

const std::vector<Verb>& Verbs();

int RunPlugins(const Options& options);

}  // namespace vellora
