// Paths come from the environment CTest sets; the fallbacks suit a test binary run by hand.
#include "support/test_paths.h"

#include <cstdlib>

#include <gtest/gtest.h>
#include <unistd.h>

namespace vl::test {
namespace {
std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}
}  // namespace

std::string BinDir() { return FromEnv("VL_BIN_DIR", VL_DEFAULT_BIN_DIR); }
std::string SamplesDir() { return FromEnv("VL_SAMPLES", VL_DEFAULT_SOURCE_DIR "/../shared/samples"); }
std::string SourceDir() { return FromEnv("VL_SOURCE_DIR", VL_DEFAULT_SOURCE_DIR); }

std::filesystem::path ScratchPath(const std::string& name) {
  return std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()));
}

}  // namespace vl::test
