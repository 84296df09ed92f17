// vellora import-table: the exit codes and files of good and failed imports.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

// Runs vellora with a user-data folder of this test process; its stderr and exit code.
std::string RunVellora(const std::string& arguments, int* code) {
  // The order of the redirections matters: stderr is first pointed at the pipe RunCommand reads,
  // and only then is stdout thrown away. Swapped, both would go to /dev/null and the message
  // checks would see an empty string.
  const std::string command = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("import-verb-user").string() + "' " + arguments + " 2>&1 >/dev/null";
  return vl::test::RunCommand(command, code);
}

TEST(VelloraImportTable, FailuresExplainThemselvesAndWriteNothing) {
  const auto csv = vl::test::ScratchPath("import-verb.csv");
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before vellora opens it.
  std::ofstream(csv) << "a,b\n1,2\n";
  const auto out = vl::test::ScratchPath("import-verb-failed.pdf");
  // It starts with a space so that it can be appended to an argument list; the "no output" row
  // leaves it off to provoke the usage message.
  const std::string o = " -o '" + out.string() + "'";
  const struct {
    const char* name;
    std::string arguments;
    const char* message;
  } rows[] = {
      {"missing input", "import-table '" + csv.string() + ".missing'" + o, "cannot read"},
      {"a folder as input", "import-table '" + csv.parent_path().string() + "'" + o, "cannot read"},
      {"no output", "import-table '" + csv.string() + "'", "usage"},
      {"unknown setting", "import-table '" + csv.string() + "'" + o + " --set NoSuchKey=1", "no setting NoSuchKey"},
      {"setting of the wrong kind", "import-table '" + csv.string() + "'" + o + " --set FontSize=big", "no setting"},
      {"delimiter equal to the quote", "import-table '" + csv.string() + "'" + o + " --set 'Delimiter=\"'",
       "not valid"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts at a value that is neither 0 nor 2, so a code that was never set cannot pass for an
    // answer.
    int code = -1;
    const std::string err = RunVellora(row.arguments, &code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    // The rows share one output path, so a file left by one failure would also fail the rows after
    // it.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The refused settings were not kept: the next import without them succeeds.
  int code = -1;
  // This run uses the same user-data folder as the failures, so a refused setting that had been
  // stored there would show up here.
  const std::string err = RunVellora("import-table '" + csv.string() + "'" + o, &code);
  EXPECT_EQ(code, 0) << err;
  EXPECT_TRUE(std::filesystem::exists(out));
}

TEST(VelloraImportTable, SettingsChangeTheTable) {
  const auto csv = vl::test::ScratchPath("import-verb-semicolons.csv");
  std::ofstream(csv) << "left;right\nx;y\n";
  const auto out = vl::test::ScratchPath("import-verb-landscape.pdf");
  int code = -1;
  // The semicolon needs its own quotes, or the shell would end the command at it.
  const std::string err = RunVellora("import-table '" + csv.string() + "' -o '" + out.string() +
                                         "' --set Page.Landscape=true --set Delimiter=';'",
                                     &code);
  ASSERT_EQ(code, 0) << err;
  // If pdfinfo cannot be started or prints nothing, info stays empty and the size check below
  // fails.
  FILE* pipe = popen(("pdfinfo '" + out.string() + "'").c_str(), "r");
  std::string info;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) info.append(buffer, n);
  if (pipe) pclose(pipe);
  // A4 is 210 x 297 mm; 297 / 25.4 * 72 gives 841.89 points and 210 gives 595.276. The long side
  // coming first shows that the page is landscape.
  EXPECT_NE(info.find("841.89 x 595.276"), std::string::npos) << info;
}

}  // namespace
