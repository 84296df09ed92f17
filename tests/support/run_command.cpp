#include "support/run_command.h"

#include "support/test_paths.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

namespace vl::test {

std::string RunCommand(const std::string& command, int* code) {
  // Programs that keep settings in the user's configuration folder (vellora without --user-data)
  // get the running test's own (test_paths.cpp); outside a test, one of this process's own.
  if (!std::getenv("XDG_CONFIG_HOME")) {
    const std::filesystem::path folder = ScratchPath("config-home");
    std::filesystem::create_directories(folder);
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  }
  *code = -1;
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int status = pclose(pipe);
  *code = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

}  // namespace vl::test
