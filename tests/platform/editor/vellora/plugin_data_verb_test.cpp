// vellora plugin-data: the plug-ins' data out into a folder and back, as a person runs it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

// The user folder is a parameter so that one test can act as two separate installations. Stderr is
// merged into the result, so a message is found on whichever stream it was written.
std::string RunVellora(const std::filesystem::path& userData, const std::string& arguments, int* code) {
  const std::string command =
      vl::test::BinDir() + "/vellora --user-data '" + userData.string() + "' " + arguments + " 2>&1";
  return vl::test::RunCommand(command, code);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(VelloraPluginData, ExportThenImportCarriesTheLogoDatabase) {
  const std::filesystem::path root = vl::test::ScratchPath("vellora-plugin-data");
  // Clears what an earlier run left, or an old logodb.dat could pass for a fresh export.
  std::filesystem::remove_all(root);
  const std::filesystem::path exchange = root / "exchange";
  // The export does not make its target folder, as the next test shows, so it is made here.
  std::filesystem::create_directories(exchange);
  int code = -1;
  std::string out = RunVellora(root / "a", "plugin-data export '" + exchange.string() + "'", &code);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("FieldScout.dll: exported"), std::string::npos) << out;
  // Fatal, because the first row below is built from this file's bytes.
  ASSERT_TRUE(std::filesystem::exists(exchange / "logodb.dat"));

  struct Row {
    const char* name;
    std::string folderFile;  // empty: none
    int code;
    const char* says;
    bool imported;
  } rows[] = {
      {"sound file", ReadFile(exchange / "logodb.dat"), 0, "FieldScout.dll: imported", true},
      {"no file", "", 0, "FieldScout.dll: nothing imported", false},
      {"damaged file", "garbage", 1, "failed: the data file there is damaged or empty, and was not taken", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path user = root / "b", folder = root / "in";
    // Both folders start out empty in each round. Otherwise the database imported by the first row
    // would still be there when the later rows check that none was taken.
    std::filesystem::remove_all(user);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    if (!row.folderFile.empty()) std::ofstream(folder / "logodb.dat", std::ios::binary) << row.folderFile;
    out = RunVellora(user, "plugin-data import '" + folder.string() + "'", &code);
    EXPECT_EQ(code, row.code);
    EXPECT_NE(out.find(row.says), std::string::npos) << out;
    const std::filesystem::path local = user / "LogoDB" / "logodb.dat";
    // Checked both ways: a refused or absent file must leave no database behind, not even an empty
    // one.
    EXPECT_EQ(std::filesystem::exists(local), row.imported);
    if (row.imported) {
      EXPECT_EQ(ReadFile(local), row.folderFile);
    }
  }
  // The comma expression runs the command first and then yields the code it set. An unknown action
  // gives 2, while a damaged file gave 1.
  EXPECT_EQ((RunVellora(root / "a", "plugin-data sideways x", &code), code), 2);
  std::filesystem::remove_all(root);
}

// An export into a folder that is not there names the folder and says so.
TEST(VelloraPluginData, AnExportIntoAMissingFolderNamesItAndTheCause) {
  const std::filesystem::path root = vl::test::ScratchPath("vellora-plugin-data-missing");
  std::filesystem::remove_all(root);
  // The space in the name also tests that the path survives quoting and is reported whole.
  const std::filesystem::path missing = root / "not made";
  int code = -1;
  const std::string said = vl::test::RunCommand(vl::test::BinDir() + "/vellora --user-data '" + (root / "user").string() +
                                                    "' plugin-data export '" + missing.string() + "' 2>&1",
                                                &code);
  EXPECT_EQ(code, 1) << said;
  EXPECT_NE(said.find("export into " + missing.string() + " failed: the folder does not exist"), std::string::npos)
      << said;
}

}  // namespace
