#include "support/run_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace vl::test {

std::string RunCommand(const std::string& command, int* code) {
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
