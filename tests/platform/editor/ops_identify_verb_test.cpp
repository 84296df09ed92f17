// vellora identify-fields and detect-forms from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

// Runs the command-line program as a child process and checks its exit code and what it prints.
// RunVellora puts a scratch user-data folder ahead of the caller's arguments, drops the error
// stream and returns the remaining output, with the exit code in *code. The arguments are shell
// text, so callers put single quotes around paths.
std::string RunVellora(const std::string& arguments, int* code) {
  const std::string command = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("identify-verb-user").string() + "' " + arguments + " 2>/dev/null";
  return vl::test::RunCommand(command, code);
}

TEST(VelloraIdentify, APageWithoutFormElementsReportsNothingFoundAndIsSaved) {
  const std::string out = vl::test::ScratchPath("identify-verb-out.pdf").string();
  int code = -1;
  std::string text = RunVellora(
      "identify-fields '" + vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf' --pages 2 -o '" + out + "'", &code);
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find("No form fields were found."), std::string::npos) << text;
  EXPECT_NE(text.find("0 field widgets"), std::string::npos) << text;
}

TEST(VelloraIdentify, ArgumentFailures) {
  const std::string sample = "'" + vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf'";
  struct Row {
    const char* name;
    std::string arguments;
    int code;
  } rows[] = {
      {"no output", "identify-fields " + sample, 2},
      {"a region without its rectangle", "identify-fields " + sample + " -o x.pdf --region 1", 2},
      {"a setting that does not exist", "identify-fields " + sample + " -o x.pdf --set Nothing=1", 2},
      {"a missing file", "identify-fields /nonexistent/in.pdf -o x.pdf", 2},
      {"detect-forms without a file", "detect-forms --page 1", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    // The output is ignored because the helper drops the error stream; the exit code is the whole
    // result. It starts at -1, which no row expects.
    RunVellora(row.arguments, &code);
    EXPECT_EQ(code, row.code);
  }
}

TEST(VelloraDetectForms, PrintsTheRecordsOfAFormPage) {
  int code = -1;
  std::string text = RunVellora("detect-forms '" + vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf' --page 1", &code);
  EXPECT_EQ(code, 0);
  // With start position 0, rfind can match only at the very beginning, so this is a prefix test.
  EXPECT_EQ(text.rfind("page 1: 2480 x", 0), 0u) << text;
}

// The picture shows the page as a person sees it with the records in colour: an RGB image, where
// the text-less grey render with black frames made records and page lines look alike.
TEST(VelloraDetectForms, DrawsTheRecordsInColourOverThePageAsSeen) {
  const std::string png = vl::test::ScratchPath("detect-forms-picture.png").string();
  // A picture left by an earlier run would satisfy the checks below even if this run wrote none.
  std::remove(png.c_str());
  int code = -1;
  const std::string text =
      RunVellora("detect-forms '" + vl::test::SamplesDir() + "/pdf/libreoffice-form.pdf' --page 1 -o '" + png + "'", &code);
  ASSERT_EQ(code, 0) << text;
  EXPECT_NE(text.find("  0 "), std::string::npos) << "records are listed with their numbers: " << text;
  EXPECT_NE(text.find("numbered as listed"), std::string::npos) << text;
  std::FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // A PNG opens with an 8-byte signature, 8 bytes of chunk length and type, then 8 of width and
  // height; byte 24 is therefore the bit depth and byte 25 the colour type.
  unsigned char header[26] = {};
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  ASSERT_EQ(n, sizeof header);
  EXPECT_EQ(header[24], 8) << "bit depth";
  EXPECT_EQ(header[25], 2) << "colour type: RGB";
}

}  // namespace
