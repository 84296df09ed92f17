// vellora: loads the plug-ins into the stand-in editor and runs them from the command line.
#include "verbs.h"

#include "win32/debug.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The plug-ins' debug output goes to the log the user switches on with VELLORA_DEBUG_LOG=FILE, and
// nowhere otherwise: on standard error it would mix with what a verb prints as its result.
FILE* g_debugLog = nullptr;

void WriteDebugLog(std::string_view text) {
  if (!g_debugLog) return;
  std::fwrite(text.data(), 1, text.size(), g_debugLog);
  std::fflush(g_debugLog);
}

void OpenDebugLog() {
  const char* path = std::getenv("VELLORA_DEBUG_LOG");
  if (path && *path) {
    g_debugLog = std::fopen(path, "a");
    if (!g_debugLog) std::fprintf(stderr, "vellora: the debug log %s cannot be opened: %s\n", path, std::strerror(errno));
  }
  vl::win32::SetDebugOutputSink(WriteDebugLog);
}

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
  OpenDebugLog();
  return verb->run(options);
}
