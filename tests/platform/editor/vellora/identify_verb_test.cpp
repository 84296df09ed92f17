// vellora identify-fields and detect-forms from the command line.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/pdf_objects.h"
#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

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

// --region finds the fields of one area of a page, as the region command does on the area a
// person drags out: the captioned box inside it, not the one below it; a page the document lacks
// is named.
TEST(VelloraIdentify, ARegionGetsTheFieldsInsideIt) {
  const std::string content =
      "BT /F1 12 Tf 72 705 Td (Name) Tj ET\n0 G 1 w 72 675 250 22 re S\n"
      "BT /F1 12 Tf 72 505 Td (City) Tj ET\n72 475 250 22 re S\n";
  const std::string form = vl::test::ScratchPath("identify-verb-region.pdf").string();
  std::ofstream(form, std::ios::binary) << vl::test::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  const std::string out = vl::test::ScratchPath("identify-verb-region-out.pdf").string();
  int code = -1;
  std::string text = RunVellora("identify-fields '" + form + "' -o '" + out + "' --region 1:50,650,400,730", &code);
  EXPECT_EQ(code, 0) << text;
  EXPECT_NE(text.find("  page 1  text        Name "), std::string::npos) << text;
  EXPECT_EQ(text.find("City"), std::string::npos) << text;
  EXPECT_NE(text.find("1 field widget,"), std::string::npos) << text;
  text = vl::test::RunCommand(vl::test::BinDir() + "/vellora --user-data '" +
                                  vl::test::ScratchPath("identify-verb-user").string() + "' identify-fields '" + form +
                                  "' -o '" + out + "' --region 2:50,650,400,730 2>&1",
                              &code);
  EXPECT_EQ(code, 2) << text;
  EXPECT_NE(text.find("page 2 does not exist: the document has 1 page"), std::string::npos) << text;
  std::remove(form.c_str());
  std::remove(out.c_str());
}

// A form page sends its text to PoolWorker for recognition: the worker ends without a word on
// standard error (the OCR library's cache warnings at an exit in the wrong order were one).
TEST(VelloraIdentify, ARecognisedFormPageLeavesStandardErrorToTheProgress) {
  const std::string out = vl::test::ScratchPath("identify-verb-form.pdf").string();
  const std::string err = vl::test::ScratchPath("identify-verb-form.err").string();
  int code = -1;
  const std::string text = vl::test::RunCommand(
      "LPP_ENABLE_LOG=1 " + vl::test::BinDir() + "/vellora --user-data '" +
          vl::test::ScratchPath("identify-verb-user").string() + "' identify-fields '" + vl::test::SamplesDir() +
          "/forms/G-1145.pdf' -o '" + out + "' 2>'" + err + "'",
      &code);
  EXPECT_EQ(code, 0) << text;
  std::FILE* f = std::fopen(err.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string lines;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) lines.append(buf, n);
  std::fclose(f);
  std::remove(err.c_str());
  std::remove(out.c_str());
  // The worker ran (its log is on), and nothing but its log and the progress is there.
  EXPECT_NE(lines.find("LPP!"), std::string::npos) << lines;
  size_t start = 0;
  for (size_t end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = lines.substr(start, end - start);
    EXPECT_TRUE(line.rfind("LPP!", 0) == 0 || line.find("% Page") != std::string::npos) << line;
  }
}

// Standard output and error together, with a user-data folder of the caller's.
std::string RunVelloraTold(const std::string& userData, const std::string& arguments, int* code,
                           const std::string& program = vl::test::BinDir() + "/vellora") {
  return vl::test::RunCommand(program + " --user-data '" + vl::test::ScratchPath(userData).string() + "' " +
                                  arguments + " 2>&1",
                              code);
}

// A document whose permissions forbid changing its form: nothing is run, and the user is told why.
TEST(VelloraIdentify, ADocumentThatForbidsFormChangesIsRefusedWithItsReason) {
  const std::string locked = vl::test::ScratchPath("identify-verb-locked.pdf").string();
  int code = -1;
  vl::test::RunCommand("qpdf --encrypt '' owner-pw 256 --modify=none -- '" + vl::test::SamplesDir() +
                           "/pdf/pdflatex-image.pdf' '" + locked + "' 2>&1",
                       &code);
  ASSERT_EQ(code, 0);
  const std::string out = vl::test::ScratchPath("identify-verb-locked-out.pdf").string();
  const std::string text =
      RunVelloraTold("identify-verb-locked-user", "identify-fields '" + locked + "' -o '" + out + "'", &code);
  EXPECT_NE(code, 0) << text;
  EXPECT_NE(text.find("the document does not allow form fields to be added"), std::string::npos) << text;
  EXPECT_EQ(text.find("field widgets"), std::string::npos) << text;
}

// A page the plug-in cannot render (a poster of 200 inches a side) ends the run with the reason
// the plug-in logged, on standard error with the failure, not a bare code after the editor's calls.
TEST(VelloraIdentify, AFailureTheIdentifyRunLoggedIsToldWithItsReason) {
  const std::string poster = vl::test::ScratchPath("identify-verb-poster.pdf").string();
  std::ofstream(poster, std::ios::binary | std::ios::trunc) << vl::test::PdfFromObjects(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] >>"});
  const std::string out = vl::test::ScratchPath("identify-verb-poster-out.pdf").string();
  int code = -1;
  const std::string said = vl::test::RunCommand(
      vl::test::BinDir() + "/vellora --user-data '" + vl::test::ScratchPath("identify-verb-poster-user").string() +
          "' identify-fields '" + poster + "' -o '" + out + "' 2>&1 >/dev/null",
      &code);
  EXPECT_EQ(code, 2) << said;
  EXPECT_NE(said.find("the identify command failed: The page is too large to render"), std::string::npos) << said;
  EXPECT_EQ(said.find("IUndoHistory"), std::string::npos) << said;
}

// A typed range that selects no page of the document is refused, as the options dialog refuses
// it, and is not kept for the next run.
TEST(VelloraIdentify, ARangeThatSelectsNoPageIsRefusedAndNotStored) {
  const std::string onePage = "'" + vl::test::SamplesDir() + "/pdf/pdflatex-image.pdf'";
  const std::string out = vl::test::ScratchPath("identify-verb-range-out.pdf").string();
  for (const char* pages : {"abc", "1-999"}) {
    SCOPED_TRACE(pages);
    const std::string user = std::string("identify-verb-range-") + (pages[0] == 'a' ? "letters" : "beyond");
    int code = -1;
    std::string text = RunVelloraTold(user, "identify-fields " + onePage + " --pages " + pages + " -o '" + out + "'", &code);
    EXPECT_NE(code, 0) << text;
    EXPECT_NE(text.find(std::string("the page range \"") + pages + "\" selects no page of the document (it has 1 page)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("No form fields were found."), std::string::npos) << text;
    text = RunVelloraTold(user, "settings", &code);
    EXPECT_EQ(code, 0) << text;
    EXPECT_EQ(text.find(pages), std::string::npos) << text;
  }
}

// Without the OCR worker a form page cannot be read: the failure says that recognition is missing,
// not only its code. The host runs from a folder of its own, which has no PoolWorker.
TEST(VelloraIdentify, WithoutTheOcrWorkerTheFailureNamesTheMissingRecognition) {
  const std::filesystem::path folder = vl::test::ScratchPath("identify-verb-no-worker");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(std::filesystem::path(vl::test::BinDir()) / "vellora-host", folder / "vellora-host");
  const std::string out = vl::test::ScratchPath("identify-verb-no-worker-out.pdf").string();
  int code = -1;
  const std::string text = RunVelloraTold(
      "identify-verb-no-worker-user",
      "--plugin-dir '" + vl::test::BinDir() + "' identify-fields '" + vl::test::SamplesDir() +
          "/pdf/libreoffice-form.pdf' -o '" + out + "'",
      &code, (folder / "vellora-host").string());
  std::filesystem::remove_all(folder);
  EXPECT_NE(code, 0) << text;
  EXPECT_NE(text.find("text recognition is missing"), std::string::npos) << text;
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
      {"a region and a page range", "identify-fields " + sample + " -o x.pdf --region 1:0,0,9,9 --pages 1", 2},
      {"a setting that does not exist", "identify-fields " + sample + " -o x.pdf --set Nothing=1", 2},
      // The options dialog would drop the code, and the run would recognise in English instead.
      {"an OCR language the editor lacks", "identify-fields " + sample + " -o x.pdf --set Languages=eng+xyz", 2},
      {"a missing file", "identify-fields /nonexistent/in.pdf -o x.pdf", 2},
      {"detect-forms without a file", "detect-forms --page 1", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    RunVellora(row.arguments, &code);
    EXPECT_EQ(code, row.code);
  }
}

TEST(VelloraDetectForms, PrintsTheRecordsOfAFormPage) {
  int code = -1;
  std::string text = RunVellora("detect-forms '" + vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf' --page 1", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text.rfind("page 1: 2480 x", 0), 0u) << text;
}

// The picture shows the page as a person sees it with the records in colour: an RGB image, where
// the text-less grey render with black frames made records and page lines look alike.
TEST(VelloraDetectForms, DrawsTheRecordsInColourOverThePageAsSeen) {
  const std::string png = vl::test::ScratchPath("detect-forms-picture.png").string();
  std::remove(png.c_str());
  int code = -1;
  const std::string text =
      RunVellora("detect-forms '" + vl::test::SamplesDir() + "/pdf/libreoffice-form.pdf' --page 1 -o '" + png + "'", &code);
  ASSERT_EQ(code, 0) << text;
  EXPECT_NE(text.find("  0 "), std::string::npos) << "records are listed with their numbers: " << text;
  EXPECT_NE(text.find("numbered as listed"), std::string::npos) << text;
  std::FILE* f = std::fopen(png.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  unsigned char header[26] = {};
  const size_t n = std::fread(header, 1, sizeof header, f);
  std::fclose(f);
  ASSERT_EQ(n, sizeof header);
  EXPECT_EQ(header[24], 8) << "bit depth";
  EXPECT_EQ(header[25], 2) << "colour type: RGB";
}

}  // namespace
