// The shared test support's scratch paths: what one test made is gone when it ends, and each test
// has a settings folder of its own, also when the tests run one after another in one process.
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Steps run by ScratchPathTest in a child process of this binary, one after another.
bool InChild() { return std::getenv("VL_SCRATCH_CHILD") != nullptr; }

TEST(ScratchChild, LeavesAFileAndASetting) {
  if (!InChild()) GTEST_SKIP() << "a step of ScratchPathTest";
  std::ofstream(vl::test::ScratchPath("scratch-probe")) << "left";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  std::ofstream(fs::path(config) / "settings.dat") << "PageRange=1-2";
  std::printf("child pid %d\n", static_cast<int>(getpid()));
}

TEST(ScratchChild, FindsNeitherOfThem) {
  if (!InChild()) GTEST_SKIP() << "a step of ScratchPathTest";
  EXPECT_FALSE(fs::exists(vl::test::ScratchPath("scratch-probe")));
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ASSERT_TRUE(config);
  EXPECT_TRUE(fs::is_directory(config));
  EXPECT_TRUE(fs::is_empty(config));
}

TEST(ScratchPathTest, ATestsFilesAndSettingsGoWithItAndNothingStaysBehind) {
  if (InChild()) GTEST_SKIP();
  int code = -1;
  const std::string out = vl::test::RunCommand(
      "VL_SCRATCH_CHILD=1 '" + fs::read_symlink("/proc/self/exe").string() +
          "' --gtest_filter='ScratchChild.LeavesAFileAndASetting:ScratchChild.FindsNeitherOfThem' 2>&1",
      &code);
  EXPECT_EQ(code, 0) << out;
  const size_t at = out.find("child pid ");
  ASSERT_NE(at, std::string::npos) << out;
  const std::string suffix = "-" + std::to_string(std::atoi(out.c_str() + at + 10));
  for (const auto& entry : fs::directory_iterator(::testing::TempDir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_FALSE(name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        << name << " stayed behind";
  }
}

}  // namespace
