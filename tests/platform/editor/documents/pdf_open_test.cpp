// Opening PDF files that are not what they should be, in the host and from the command line: each
// failure says what is wrong with the file, and an encrypted file opens with its password.
#include "editor/host/documents/documents.h"
#include "editor/host/documents/pdf_open.h"

#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;
using vl::test::PdfFromObjects;

// The password that opens the encrypted file; its owner password is made from this one, as
// "owner-s3cret". It goes into shell commands without quotes, so it must hold no character the
// shell treats specially.
constexpr char kPassword[] = "s3cret";

// Puts a file of exactly these bytes into the scratch folder and returns its path. The stream is a
// temporary that closes at the end of its statement, so the content is written out before a caller
// opens the path.
std::filesystem::path Write(const std::string& name, const std::string& bytes) {
  const std::filesystem::path file = vl::test::ScratchPath(name);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return file;
}

// A PDF of one blank page. References count the list from 1: the catalog names object 2, the page
// tree, which names object 3, the page.
std::string OnePagePdf() {
  return PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>"});
}

// The files of the table, made once per test program.
struct Files {
  std::filesystem::path good, notPdf, empty, damaged, noPageTree, pageMissing, encrypted;
};

// The lambda runs at the first call only, and later calls get the same paths. A check that fails
// inside it is reported under whichever test called first.
const Files& TestFiles() {
  static const Files files = [] {
    Files f;
    f.good = Write("open-good.pdf", OnePagePdf());
    f.notPdf = Write("open-not-a-pdf.pdf", "Name,Date\nAda,1815\n");
    f.empty = Write("open-empty.pdf", "");
    // A header and then nothing the engine can rebuild a document from.
    f.damaged = Write("open-damaged.pdf", "%PDF-1.7\n" + std::string(600, '\x07') + "\n%%EOF\n");
    // The catalog's page tree is an object the file does not hold.
    f.noPageTree = Write("open-no-page-tree.pdf",
                         PdfFromObjects({"<< /Type /Catalog /Pages 9 0 R >>",
                                         "<< /Type /Page /MediaBox [0 0 200 200] >>"}));
    // A file cut short: the page tree counts a page whose object was in the part that is lost.
    f.pageMissing = Write("open-page-missing.pdf",
                          PdfFromObjects({"<< /Type /Catalog /Pages 2 0 R >>",
                                          "<< /Type /Pages /Kids [9 0 R] /Count 1 >>"}));
    f.encrypted = vl::test::ScratchPath("open-encrypted.pdf");
    // Without this a file left from an earlier run could stand in for the output of a qpdf run
    // that failed.
    std::filesystem::remove(f.encrypted);
    // Reads as qpdf --encrypt s3cret owner-s3cret 256 -- 'good' 'encrypted': user password, owner
    // password, key length, then input and output. The good file must be written before this runs,
    // as it is the input.
    const std::string command = "qpdf --encrypt " + std::string(kPassword) + " owner-" + kPassword + " 256 -- '" +
                                f.good.string() + "' '" + f.encrypted.string() + "' 2>&1";
    int code = -1;
    vl::test::RunCommand(command, &code);
    // EXPECT and not ASSERT: an ASSERT returns without a value, which a lambda that returns Files
    // does not allow.
    EXPECT_EQ(code, 0) << command;
    return f;
  }();
  return files;
}

// Opens each file of the table through the host. A missing and a wrong password share one result
// code, and a password given for a file that is not encrypted does no harm.
TEST(PdfOpen, EachFailureHasItsReasonAndAnEncryptedFileOpensWithItsPassword) {
  const Files& f = TestFiles();
  struct Row {
    const char* name;
    std::filesystem::path file;
    std::string password;
    HRESULT expected;
    const char* words;  // what a person is told; null for success
  } rows[] = {
      {"a sound file", f.good, "", S_OK, nullptr},
      {"a sound file with a password it does not need", f.good, "anything", S_OK, nullptr},
      {"a missing file", vl::test::ScratchPath("open-missing.pdf"), "", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND),
       "no such file"},
      {"a text file", f.notPdf, "", vl::editor::kPdfNotAPdf, "not a PDF"},
      {"an empty file", f.empty, "", vl::editor::kPdfNotAPdf, "not a PDF"},
      {"a damaged file", f.damaged, "", vl::editor::kPdfDamaged, "damaged beyond repair"},
      {"a lost page tree", f.noPageTree, "", vl::editor::kPdfNoPageTree, "page tree"},
      {"a page the page tree lists but the file lacks", f.pageMissing, "", vl::editor::kPdfPageMissing,
       "page is missing"},
      {"encrypted, no password", f.encrypted, "", vl::editor::kPdfPasswordRequired, "encrypted"},
      {"encrypted, a wrong password", f.encrypted, "wrong", vl::editor::kPdfPasswordRequired, "encrypted"},
      {"encrypted, its password", f.encrypted, kPassword, S_OK, nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ComPtr<IPdfDocument> doc;
    EXPECT_THAT(vl::editor::OpenPdfDocument(row.file, row.password, doc.put()), HrIs(row.expected));
    // The words choose the branch. A row with words must leave the document null, and the text for
    // its expected code must contain them: the empty file expects kPdfNotAPdf, whose text has to
    // include "not a PDF".
    if (row.words) {
      EXPECT_FALSE(doc);
      EXPECT_NE(vl::editor::DescribePdfOpenFailure(row.expected).find(row.words), std::string::npos)
          << vl::editor::DescribePdfOpenFailure(row.expected);
      // What follows needs an open document, which a row with words does not have.
      continue;
    }
    // The lines below go through this pointer, so a null one ends the whole test here, with the
    // rows after it not run.
    ASSERT_TRUE(doc);
    ComPtr<IPageList> pages;
    LONG count = 0;
    ASSERT_THAT(doc->GetPages(pages.put()), HrIs(S_OK));
    ASSERT_THAT(pages->GetCount(&count), HrIs(S_OK));
    // The rows that succeed all come from OnePagePdf, so one page is right for the encrypted file
    // too, and shows that its page tree was read with the password.
    EXPECT_EQ(count, 1);
  }
}

TEST(PdfOpen, AFileThatMayNotBeReadSaysSo) {
  if (geteuid() == 0) {
    // Nothing is refused to the super-user: the test has no file it may not read.
    EXPECT_EQ(access(TestFiles().good.c_str(), R_OK), 0);
    return;
  }
  // A file of its own, because the change of mode below would spoil one that other tests read.
  const std::filesystem::path file = Write("open-no-permission.pdf", OnePagePdf());
  // Mode 0 takes the read permission from the owner as well, so the process that made the file is
  // refused.
  chmod(file.c_str(), 0);
  ComPtr<IPdfDocument> doc;
  EXPECT_THAT(vl::editor::OpenPdfDocument(file, std::string(), doc.put()), HrIs(E_ACCESSDENIED));
  EXPECT_NE(vl::editor::DescribePdfOpenFailure(E_ACCESSDENIED).find("no permission"), std::string::npos);
  // Gives the owner access again, since Write could not truncate a file of mode 0 in a later run.
  // The checks above are EXPECTs, so this line is reached even when they fail.
  chmod(file.c_str(), 0600);
}

// vellora as a person runs it, standard error included.
std::string RunVellora(const std::string& arguments, int* code, const std::string& stderrTo = "2>&1") {
  // The arguments go in as they are, so callers quote their own paths. The user data folder lies
  // in scratch space, away from that of the person who runs the tests. The redirection comes last
  // and by default joins standard error to the text returned.
  const std::string command = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("open-verb-user").string() + "' " + arguments + " " + stderrTo;
  return vl::test::RunCommand(command, code);
}

// Keeps a path with spaces, such as "frame 1.png", one argument for the shell. The path itself
// must hold no single quote.
std::string Quoted(const std::filesystem::path& file) { return "'" + file.string() + "'"; }

// The same broken files through the program's verbs. Here a wrong password is told apart from a
// missing one, "not its password" against "encrypted", although OpenPdfDocument returns
// kPdfPasswordRequired for both.
TEST(VelloraOpen, ACommandOnABadFileSaysWhatIsWrongAndFails) {
  const Files& f = TestFiles();
  const std::string out = Quoted(vl::test::ScratchPath("open-verb-out.pdf"));
  const std::string png = Quoted(vl::test::ScratchPath("open-verb-out.png"));
  struct Row {
    const char* name;
    std::string arguments;
    const char* says;
  } rows[] = {
      {"identify, encrypted", "identify-fields " + Quoted(f.encrypted) + " -o " + out, "encrypted"},
      {"detect-edges, encrypted", "detect-edges " + Quoted(f.encrypted), "encrypted"},
      {"render, encrypted", "render " + Quoted(f.encrypted) + " --page 1 -o " + png, "encrypted"},
      {"identify, wrong password", "--password wrong identify-fields " + Quoted(f.encrypted) + " -o " + out,
       "not its password"},
      {"detect-edges, lost page tree", "detect-edges " + Quoted(f.noPageTree), "page tree"},
      {"detect-edges, a page missing", "detect-edges " + Quoted(f.pageMissing), "page is missing"},
      {"identify, a page missing", "identify-fields " + Quoted(f.pageMissing) + " -o " + out, "page is missing"},
      {"apply-edges, a page missing", "apply-edges " + Quoted(f.pageMissing) + " -o " + out, "page is missing"},
      {"identify, not a PDF", "identify-fields " + Quoted(f.notPdf) + " -o " + out, "not a PDF"},
      {"identify, damaged", "identify-fields " + Quoted(f.damaged) + " -o " + out, "damaged beyond repair"},
      {"capture from a folder that is not there",
       "capture --camera " + Quoted("file:" + vl::test::ScratchPath("open-verb-no-camera").string()) + " -o " + out,
       "no such folder or video file"},
  };
  for (const Row& row : rows) {
    // Names the row in a failure message, since the checks below are the same lines for each row.
    SCOPED_TRACE(row.name);
    int code = -1;
    const std::string text = RunVellora(row.arguments, &code);
    EXPECT_NE(code, 0) << text;
    EXPECT_NE(text.find(row.says), std::string::npos) << text;
    EXPECT_EQ(text.find("(0x"), std::string::npos) << "words, not a bare code: " << text;
  }
}

TEST(VelloraOpen, AnEncryptedFileIsReadWithThePasswordGiven) {
  const std::string out = vl::test::ScratchPath("open-verb-password-out.pdf").string();
  int code = -1;
  const std::string text = RunVellora(
      "--password " + std::string(kPassword) + " identify-fields " + Quoted(TestFiles().encrypted) + " -o '" + out + "'",
      &code);
  EXPECT_EQ(code, 0) << text;
  // The page inside the encrypted file is blank, so a run that read it finds no fields and says so
  // with a count of 0.
  EXPECT_NE(text.find("0 field widgets"), std::string::npos) << text;
}

// Written to a log or a pipe, the progress is one line per step, without the redraws a terminal
// shows in place.
TEST(VelloraOpen, ProgressIntoAFileIsALinePerStep) {
  const std::filesystem::path log = vl::test::ScratchPath("open-verb-progress.log");
  const std::string out = vl::test::ScratchPath("open-verb-progress-out.pdf").string();
  int code = -1;
  // Standard error goes to the log and standard output to nowhere, so the log holds the progress
  // alone. Pages 1-2 of a sample with four make the steps count to 2, not to 4.
  RunVellora("identify-fields '" + vl::test::SamplesDir() + "/pdf/pdflatex-4-pages.pdf' --pages 1-2 -o '" + out + "'",
             &code, "2>'" + log.string() + "' >/dev/null");
  ASSERT_EQ(code, 0);
  std::ifstream in(log);
  // The extra parentheses keep this from being read as a function declaration. The iterator made
  // without a stream marks the end of the input.
  const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written.find('\r'), std::string::npos) << written;
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts the text at each newline: "a\nb\n" gives "a" from 0 to 1 and "b" from 2 to 3, then the
  // search from 4 finds nothing. Text after the last newline is not taken as a line.
  for (size_t end; (end = written.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(written.substr(start, end - start));
  // With fewer than two lines the comparison of neighbours below would check nothing.
  ASSERT_GE(lines.size(), 2u) << written;
  EXPECT_NE(written.find("Page (1/2)"), std::string::npos) << written;
  EXPECT_NE(written.find("Page (2/2)"), std::string::npos) << written;
  // A redraw written as a line of its own would repeat the line before it, so equal neighbours
  // mean that one step took two lines.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]) << "a step is one line: " << written;
}

// A picture or a page written over what it is made from would lose that: the document, or a
// file camera's video or one of its folder's pictures. Refused, and the input left as it was.
TEST(VelloraOpen, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  const std::filesystem::path pdf = vl::test::ScratchPath("same-out.pdf");
  const std::filesystem::path folder = vl::test::ScratchPath("same-out-camera");
  std::filesystem::create_directories(folder);
  // The space in the name also tries how the path travels through the shell and the program.
  const std::filesystem::path frame = folder / "frame 1.png";
  const std::filesystem::path video = vl::test::ScratchPath("same-out-video.avi");
  struct Row {
    const char* name;
    // The file that serves as input and output at once, and whose bytes must be the same
    // afterwards.
    std::filesystem::path kept;
    std::string arguments;
  } rows[] = {
      {"render", pdf, "render " + Quoted(pdf) + " --page 1 -o " + Quoted(pdf)},
      {"view", pdf, "view " + Quoted(pdf) + " -o " + Quoted(pdf)},
      {"detect-forms", pdf, "detect-forms " + Quoted(pdf) + " --page 1 -o " + Quoted(pdf)},
      {"capture over a picture of the folder", frame,
       "capture --camera " + Quoted("file:" + folder.string()) + " -o " + Quoted(frame)},
      {"capture over the video", video, "capture --camera " + Quoted("file:" + video.string()) + " -o " + Quoted(video)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The document rows get a PDF that opens, so they cannot be refused for a broken input. The
    // camera rows get plain text. The file is written anew for each row, so what one command did
    // to it cannot reach the next.
    const std::string bytes = row.kept == pdf ? OnePagePdf() : std::string("not a PDF: the camera's own bytes");
    std::ofstream(row.kept, std::ios::binary | std::ios::trunc) << bytes;
    int code = -1;
    const std::string text = RunVellora(row.arguments, &code);
    EXPECT_NE(code, 0) << text;
    EXPECT_NE(text.find("nothing was written"), std::string::npos) << text;
    std::ifstream in(row.kept, std::ios::binary);
    const std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Compared inside EXPECT_TRUE, a mismatch prints the message instead of both files' bytes.
    EXPECT_TRUE(now == bytes) << "the input was written over";
  }
}

}  // namespace
