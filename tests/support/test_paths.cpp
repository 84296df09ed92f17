// Paths come from the environment CTest sets; the fallbacks suit a test binary run by hand.
// Scratch paths are removed when the test that asked for them ends (the ones asked for outside a
// test, by a suite's set-up, when the program ends), and each test gets a settings folder of its
// own: tests run one after another in one process must not see each other's files.
#include "support/test_paths.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <system_error>

#include <gtest/gtest.h>
#include <unistd.h>

namespace vl::test {
namespace {
std::string FromEnv(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

struct Scratch {
  std::mutex mutex;
  std::set<std::filesystem::path> ofTest, ofProgram;
  bool inTest = false;
};
Scratch& State() {
  static Scratch* state = new Scratch;  // outlives every static that might ask for a path
  return *state;
}

void RemoveAll(std::set<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  paths.clear();
}

class ScratchCleaner : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    {
      std::lock_guard<std::mutex> lock(State().mutex);
      State().inTest = true;
    }
    // Programs that keep settings in the user's configuration folder (vellora without
    // --user-data) get this test's own.
    const std::filesystem::path config = ScratchPath("config-home");
    std::error_code ignored;
    std::filesystem::remove_all(config, ignored);
    std::filesystem::create_directories(config, ignored);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    State().inTest = false;
    RemoveAll(State().ofTest);
  }
  void OnTestProgramEnd(const ::testing::UnitTest&) override {
    std::lock_guard<std::mutex> lock(State().mutex);
    RemoveAll(State().ofTest);
    RemoveAll(State().ofProgram);
  }
};

const bool kCleanerRegistered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ScratchCleaner);
  return true;
}();
}  // namespace

std::string BinDir() { return FromEnv("VL_BIN_DIR", VL_DEFAULT_BIN_DIR); }
std::string SamplesDir() { return FromEnv("VL_SAMPLES", VL_DEFAULT_SAMPLES_DIR); }
std::string SourceDir() { return FromEnv("VL_SOURCE_DIR", VL_DEFAULT_SOURCE_DIR); }

std::filesystem::path ScratchPath(const std::string& name) {
  (void)kCleanerRegistered;
  std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / (name + "-" + std::to_string(getpid()));
  std::lock_guard<std::mutex> lock(State().mutex);
  Scratch& state = State();
  if (!state.ofProgram.count(path)) (state.inTest ? state.ofTest : state.ofProgram).insert(path);
  return path;
}

}  // namespace vl::test
