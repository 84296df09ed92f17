// vellora: the stand-in editor's command line. The OCR verbs need only the process pool and run
// here; every other verb (and the usage) is the editor host's, in vellora-host beside this program,
// which this program becomes. So a recognition loads none of the host's libraries.
#include "verb_options.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  const std::string path(buf);
  return path.substr(0, path.rfind('/'));
}

}  // namespace

int main(int argc, char** argv) {
  // The same reading of the options as the host's: the first word that is not an option names the verb.
  vellora::Options options;
  vellora::VerbFunction run = nullptr;
  for (int i = 1; i < argc && !run; ++i) {
    const std::string arg = argv[i];
    if (arg == "--plugin-dir" || arg == "--user-data") {
      if (i + 1 >= argc) break;
      (arg == "--plugin-dir" ? options.pluginDir : options.userDataDir) = argv[++i];
    } else if (arg == "ocr" || arg == "langs") {
      run = arg == "ocr" ? vellora::RunOcr : vellora::RunLangs;
      for (++i; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    } else {
      break;
    }
  }
  if (run) return run(options);
  const std::string host = ProgramFolder() + "/vellora-host";
  execv(host.c_str(), argv);
  std::fprintf(stderr, "vellora: cannot run %s: %s\n", host.c_str(), std::strerror(errno));
  return 2;
}
