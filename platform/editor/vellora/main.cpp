// vellora: loads the plug-ins into the stand-in editor and runs them from the command line.
#include "verbs.h"

#include <cstdio>
#include <cstring>

namespace {

int Usage() {
  std::fprintf(stderr, "usage: vellora [--user-data DIR] [--password PASSWORD] VERB ...\nverbs:\n");
  for (const auto& verb : vellora::Verbs()) std::fprintf(stderr, "  %s\n", verb.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vellora::Options options;
  const vellora::Verb* verb = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--plugin-dir" || arg == "--user-data") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vellora: %s needs a folder\n", arg.c_str());
        return 2;
      }
      (arg == "--plugin-dir" ? options.pluginDir : options.userDataDir) = argv[++i];
    } else if (arg == "--password") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "vellora: --password needs the document's password\n");
        return 2;
      }
      options.password = argv[++i];
    } else if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (!verb) {
      for (const auto& v : vellora::Verbs())
        if (arg == v.name) verb = &v;
      if (!verb) {
        std::fprintf(stderr, "vellora: unknown verb '%s'\n", arg.c_str());
        return Usage();
      }
    } else {
      options.arguments.push_back(arg);
    }
  }
  if (!verb) return Usage();
  return verb->run(options);
}
