// vellora langs lists the OCR languages that a real PoolWorker reports.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

// Runs vellora with the arguments; stdout and the exit code.
std::string RunVellora(const std::string& arguments, int* code) {
  const std::string command = vl::test::BinDir() + "/vellora " + arguments + " 2>/dev/null";
  return vl::test::RunCommand(command, code);
}

bool GermanInstalled() {
  const char* prefix = std::getenv("TESSDATA_PREFIX");
  const std::string folder = prefix ? prefix : "/usr/share/tesseract-ocr/5/tessdata";
  return std::filesystem::exists(folder + "/deu.traineddata");
}

TEST(VelloraLangs, ListsDisplayNativeNameAndCodeInBothModes) {
  std::string expected = "display\tnative\tcode\nEnglish\tEnglish\teng\n";
  if (GermanInstalled()) expected += "German\tDeutsch\tdeu\n";
  for (const char* arguments : {"langs", "langs --push"}) {
    SCOPED_TRACE(arguments);
    int code = -1;
    // Only the two installed by the build's packages are pinned; others may follow.
    const std::string out = RunVellora(arguments, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out.substr(0, expected.size()), expected);
  }
}

TEST(VelloraLangs, Failures) {
  const struct {
    const char* name;
    std::string arguments;
    int code;
  } rows[] = {
      {"unknown option", "langs --bogus", 2},
      {"no language data", "langs --data '" + vl::test::ScratchPath("no-tessdata").string() + "'", 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    EXPECT_EQ(RunVellora(row.arguments, &code), "");
    EXPECT_EQ(code, row.code);
  }
}

}  // namespace
