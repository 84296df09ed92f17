// vellora fields lists the widgets of a document's form fields.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

// Runs vellora with the arguments; stdout and the exit code.
std::string RunVellora(const std::string& arguments, int* code) {
  // Standard error is dropped, so the tests compare standard output alone and see failures by the
  // exit code.
  const std::string command = vl::test::BinDir() + "/vellora " + arguments + " 2>/dev/null";
  return vl::test::RunCommand(command, code);
}

TEST(VelloraFields, ListsWidgetsWithPageTypeNameAndRectangle) {
  int code = -1;
  const std::string out = RunVellora("fields '" + vl::test::SamplesDir() + "/pdf/pdflatex-forms.pdf'", &code);
  EXPECT_EQ(code, 0);
  // Compares the whole output, so the header line, the tabs, the order of the widgets and the two
  // decimals are all part of what is tested.
  EXPECT_EQ(out,
            "page\ttype\tname\trectangle\n"
            "1\ttext\tName\t182.20 650.66 269.23 668.19\n"
            "1\tcheckbox\tCheck\t183.58 623.16 195.54 640.70\n"
            "1\tbutton\tSubmit\t153.69 598.70 189.24 613.20\n");
}

// An AES-256 copy (made by qpdf) lists the same names once its password is given, and none without.
TEST(VelloraFields, AnEncryptedDocumentListsItsNamesWithItsPassword) {
  const std::string source = vl::test::SamplesDir() + "/pdf/pdflatex-forms.pdf";
  const std::string encrypted = vl::test::ScratchPath("fields-aes256.pdf").string();
  int code = -1;
  // Needs qpdf on the path. The first password is the user's, the second the owner's, and 256 is
  // the key length in bits.
  vl::test::RunCommand("qpdf --encrypt user-pw owner-pw 256 -- '" + source + "' '" + encrypted + "' 2>&1", &code);
  ASSERT_EQ(code, 0);
  // The listing of the unencrypted source serves as the reference, so this test does not repeat
  // the expected rows.
  const std::string plain = RunVellora("fields '" + source + "'", &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(RunVellora("--password user-pw fields '" + encrypted + "'", &code), plain);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(RunVellora("fields '" + encrypted + "'", &code), "");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(RunVellora("--password wrong fields '" + encrypted + "'", &code), "");
  EXPECT_EQ(code, 1);
}

TEST(VelloraFields, Failures) {
  // A file that cannot be opened ends with 1, a wrong number of file arguments with 2; in each
  // case standard output stays empty.
  struct Row {
    const char* name;
    std::string arguments;
    int code;
  } rows[] = {
      {"missing file", "fields /nonexistent/in.pdf", 1},
      {"no file named", "fields", 2},
      {"two files", "fields a.pdf b.pdf", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reset for each row, so a code left by the row before cannot pass.
    int code = -1;
    EXPECT_EQ(RunVellora(row.arguments, &code), "");
    EXPECT_EQ(code, row.code);
  }
}

}  // namespace
