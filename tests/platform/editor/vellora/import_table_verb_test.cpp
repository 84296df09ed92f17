// vellora import-table: the exit codes and files of good and failed imports.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/run_command.h"
#include "support/test_paths.h"

namespace {

// Runs vellora with a user-data folder of this test process; its stderr and exit code.
std::string RunVellora(const std::string& arguments, int* code) {
  // The order of the redirections matters: stderr is pointed at the pipe first and stdout is
  // dropped after it, so the returned string holds error text alone. The user-data folder has one
  // fixed name, so settings stored by one run are there for the next, which lets the tests see
  // whether a refused import left a setting behind.
  const std::string command = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("import-verb-user").string() + "' " + arguments + " 2>&1 >/dev/null";
  return vl::test::RunCommand(command, code);
}

// The rows share one output path and must leave it absent; a file written by one would also fail
// the rows after it. The good import reuses that path and the same user folder, so it has to stay
// last.
TEST(VelloraImportTable, FailuresExplainThemselvesAndWriteNothing) {
  const auto csv = vl::test::ScratchPath("import-verb.csv");
  // The temporary stream is closed at the end of the statement, so the rows are on disk before
  // vellora starts.
  std::ofstream(csv) << "a,b\n1,2\n";
  const auto out = vl::test::ScratchPath("import-verb-failed.pdf");
  const std::string o = " -o '" + out.string() + "'";
  const auto binary = vl::test::ScratchPath("import-verb-binary.csv");
  {
    // The test's own executable serves as the input that is not text: its first 64 KiB, or less if
    // it is shorter, as gcount trims the buffer to what was read.
    std::ifstream exe("/proc/self/exe", std::ios::binary);
    std::string bytes(65536, '\0');
    exe.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::ofstream(binary, std::ios::binary) << bytes.substr(0, static_cast<size_t>(exe.gcount()));
  }
  // The arguments are shell text, so the quoting decides what vellora sees: 'Delimiter=\\t'
  // arrives as a backslash and a t, two characters, and "Quote=''" as two single quotes. A left
  // margin of 600 alone is wider than the 595.276 points of the portrait page.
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
      {"margins wider than the page", "import-table '" + csv.string() + "'" + o + " --set Margins.Left=600",
       "not valid"},
      {"no quote character", "import-table '" + csv.string() + "'" + o + " --set Quote=", "not valid"},
      {"a tab typed as backslash t", "import-table '" + csv.string() + "'" + o + " --set 'Delimiter=\\t'",
       "Delimiter takes one character"},
      {"a quote of two characters", "import-table '" + csv.string() + "'" + o + " --set \"Quote=''\"",
       "Quote takes one character"},
      {"a file that is not text", "import-table '" + binary.string() + "'" + o, "not text"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Begins at a value that no row expects, so a code left unset cannot pass.
    int code = -1;
    const std::string err = RunVellora(row.arguments, &code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // The refused settings were not kept: the next import without them succeeds.
  int code = -1;
  const std::string err = RunVellora("import-table '" + csv.string() + "'" + o, &code);
  EXPECT_EQ(code, 0) << err;
  // The failures left this same path absent; its appearing now shows that it can be written and
  // that the refusals kept it empty.
  EXPECT_TRUE(std::filesystem::exists(out));
}

// An output named like the input, however spelled, would put the table's PDF over the file it is
// made from: refused, and the file keeps its rows.
TEST(VelloraImportTable, AnOutputThatIsTheInputIsRefusedAndTheInputKept) {
  const auto csv = vl::test::ScratchPath("import-verb-same.csv");
  const std::string rows = "name,city\nAda,London\n";
  // Names the same file by a different string: for /s/t/f.csv it is /s/t/../t/f.csv, so comparing
  // the two arguments as text would not find them equal.
  const std::string roundabout =
      (csv.parent_path() / ".." / csv.parent_path().filename() / csv.filename()).string();
  const struct {
    const char* name;
    std::string arguments;
  } cases[] = {
      {"-o the input", "import-table '" + csv.string() + "' -o '" + csv.string() + "'"},
      {"-o the input by another path", "import-table '" + csv.string() + "' -o '" + roundabout + "'"},
      {"--preview the input", "import-table '" + csv.string() + "' --preview '" + csv.string() + "'"},
      {"open, the converter's output over its input", "open '" + csv.string() + "' -o '" + csv.string() + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written afresh for each case, so one that did overwrite the input cannot spoil the next.
    std::ofstream(csv, std::ios::binary | std::ios::trunc) << rows;
    int code = -1;
    const std::string err = RunVellora(c.arguments, &code);
    EXPECT_EQ(code, 2) << err;
    EXPECT_NE(err.find("is the input"), std::string::npos) << err;
    std::ifstream in(csv, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(kept == rows) << "the input was written over";
  }
}

TEST(VelloraImportTable, MessagesNameTheCause) {
  const auto csv = vl::test::ScratchPath("import-verb-causes.csv");
  std::ofstream(csv) << "a,b\n1,2\n";
  const auto binary = vl::test::ScratchPath("import-verb-causes.bin");
  {
    std::ofstream out(binary, std::ios::binary);
    // As 251 is prime and does not divide 7919, the bytes pass through the values 0 to 250 in a
    // cycle of 251: 0, 138, 25 and so on. Zero bytes and invalid UTF-8 turn up throughout, and the
    // content is the same on every run.
    for (int i = 0; i < 4096; ++i) out.put(static_cast<char>((i * 7919) % 251));
  }
  const auto empty = vl::test::ScratchPath("import-verb-causes-empty.csv");
  std::ofstream(empty, std::ios::trunc).flush();
  const auto out = vl::test::ScratchPath("import-verb-causes.pdf");
  const auto png = vl::test::ScratchPath("import-verb-causes.png");
  // The first row's margins add up to 600 points, less than the 841.89 of the portrait height but
  // more than the 595.276 left once the page is turned. The last row's margin is valid and only
  // the write fails, which sets up the check after the loop.
  const struct {
    const char* name;
    std::string arguments;
    const char* message;
  } rows[] = {
      // Valid for the stored portrait page; the dialog checks them against the landscape one.
      {"margins taller than the landscape page",
       "import-table '" + csv.string() + "' -o '" + out.string() +
           "' --set Page.Landscape=true --set Margins.Top=300 --set Margins.Bottom=300",
       "refuse"},
      {"a preview of a file that is not text", "import-table '" + binary.string() + "' --preview '" + png.string() + "'",
       "not text"},
      {"a preview of an empty file", "import-table '" + empty.string() + "' --preview '" + png.string() + "'",
       "is empty"},
      {"an output that cannot be written",
       "import-table '" + csv.string() + "' -o '" + out.string() + ".missing/x.pdf' --set Margins.Left=300",
       "cannot write"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    int code = -1;
    const std::string err = RunVellora(row.arguments, &code);
    EXPECT_EQ(code, 2);
    EXPECT_NE(err.find(row.message), std::string::npos) << err;
  }
  // The failed write kept the stored margins: a right margin of 300 still fits beside the left.
  int code = -1;
  // Had the left margin of 300 been stored, the two would need 600 of the 595.276 points across
  // the portrait page and this import would be refused.
  const std::string err = RunVellora("import-table '" + csv.string() + "' -o '" + out.string() +
                                         "' --set Margins.Right=300",
                                     &code);
  EXPECT_EQ(code, 0) << err;
}

TEST(VelloraImportTable, SettingsChangeTheTable) {
  const auto csv = vl::test::ScratchPath("import-verb-semicolons.csv");
  std::ofstream(csv) << "left;right\nx;y\n";
  const auto out = vl::test::ScratchPath("import-verb-landscape.pdf");
  int code = -1;
  // The semicolon is quoted because the shell would otherwise end the command there.
  const std::string err = RunVellora("import-table '" + csv.string() + "' -o '" + out.string() +
                                         "' --set Page.Landscape=true --set Delimiter=';'",
                                     &code);
  ASSERT_EQ(code, 0) << err;
  FILE* pipe = popen(("pdfinfo '" + out.string() + "'").c_str(), "r");
  std::string info;
  char buffer[4096];
  size_t n;
  while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) info.append(buffer, n);
  if (pipe) pclose(pipe);
  // pdfinfo prints the width first, so a page left in portrait would read 595.276 x 841.89 and not
  // match. A pipe that did not open leaves info empty and fails here too.
  EXPECT_NE(info.find("841.89 x 595.276"), std::string::npos) << info;
}

// Runs vellora as above; its standard output and exit code.
std::string RunVelloraOut(const std::string& arguments, int* code) {
  // The reverse of RunVellora: stdout is kept and stderr dropped, because the line naming the
  // detected delimiter goes to stdout.
  const std::string command = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("import-verb-user").string() + "' " + arguments + " 2>/dev/null";
  return vl::test::RunCommand(command, code);
}

// The order of the imports is the point: the comma found in the first file must not carry over to
// the second, though both runs use one user folder.
TEST(VelloraImportTable, EachFileStartsFromDetection) {
  const auto commas = vl::test::ScratchPath("import-verb-commas.csv");
  std::ofstream(commas) << "name,town\nAnn,Rome\n";
  const auto semicolons = vl::test::ScratchPath("import-verb-decimal-commas.csv");
  // The literals are split before each "e" because a hex escape takes in every hex digit that
  // follows, and \x9Fe would be one escape. The amount 1.234,50 puts a comma in the data of a file
  // separated by semicolons.
  std::ofstream(semicolons) << "Name;Stra\xC3\x9F" "e;Ort;Betrag\nJ\xC3\xBCrgen M\xC3\xBCller;K\xC3\xB6nigstra\xC3\x9F" "e 5;"
                               "K\xC3\xB6ln;1.234,50\n";
  const auto out = vl::test::ScratchPath("import-verb-detect.pdf");
  int code = -1;
  std::string said = RunVelloraOut("import-table '" + commas.string() + "' -o '" + out.string() + "'", &code);
  ASSERT_EQ(code, 0) << said;
  EXPECT_NE(said.find("delimiter ','"), std::string::npos) << said;
  said = RunVelloraOut("import-table '" + semicolons.string() + "' -o '" + out.string() + "'", &code);
  ASSERT_EQ(code, 0) << said;
  EXPECT_NE(said.find("delimiter ';', quote '\"', encoding UTF-8"), std::string::npos) << said;
  const std::string text = vl::test::RunCommand("pdftotext -layout '" + out.string() + "' -", &code);
  // A row that was not split would still show the semicolon after the name; the next check fails
  // if the amount was cut at its comma.
  EXPECT_EQ(text.find("J\xC3\xBCrgen M\xC3\xBCller;"), std::string::npos) << text;
  EXPECT_NE(text.find("1.234,50"), std::string::npos) << text;
  // A delimiter given on the command line is the one used.
  said = RunVelloraOut("import-table '" + semicolons.string() + "' -o '" + out.string() + "' --set Delimiter=,", &code);
  ASSERT_EQ(code, 0) << said;
  EXPECT_NE(said.find("delimiter ','"), std::string::npos) << said;
}

TEST(VelloraImportTable, EveryScriptComesBackOutOfThePdf) {
  const char* const cells[] = {"東京", "日本の首都", "القاهرة", "عاصمة مصر", "ירושלים", "בירת ישראל",
                               "서울특별시", "😀", "🎉", "Zürich", "Москва"};
  const auto csv = vl::test::ScratchPath("import-verb-scripts.csv");
  {
    std::ofstream out(csv);
    // The indexes place all eleven cells, with x as filler, so a change to the array's order or
    // length has to be followed here. One cell is quoted.
    out << "City,Note,Mood\n" << cells[0] << ',' << cells[1] << ',' << cells[7] << '\n' << cells[2] << ','
        << cells[3] << ',' << cells[8] << '\n' << cells[4] << ",\"" << cells[5] << "\",x\n" << cells[9] << ','
        << cells[6] << ',' << cells[10] << '\n';
  }
  const auto out = vl::test::ScratchPath("import-verb-scripts.pdf");
  int code = -1;
  const std::string err = RunVellora("import-table '" + csv.string() + "' -o '" + out.string() + "'", &code);
  ASSERT_EQ(code, 0) << err;
  // Not const, since the direction marks are cut out below; each of them is three bytes in UTF-8,
  // hence the erase of 3.
  std::string text = vl::test::RunCommand("pdftotext '" + out.string() + "' - 2>/dev/null", &code);
  ASSERT_EQ(code, 0);
  // The direction marks that pdftotext puts around runs are not text of the cells.
  for (const char* mark : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  // Each cell must be found as one unbroken run of bytes, so characters lost, replaced or
  // reordered on the way through the PDF fail the test.
  for (const char* cell : cells) EXPECT_NE(text.find(cell), std::string::npos) << cell << " in\n" << text;
  // Its fonts hold only the glyphs drawn (whole, the CJK collection alone is 16 MB), and their
  // programs are what their dictionaries say they are.
  EXPECT_LT(std::filesystem::file_size(out), 40u * 1024);
  const std::string check = vl::test::RunCommand("qpdf --check '" + out.string() + "' 2>&1", &code);
  EXPECT_EQ(code, 0) << check;
  // Both tools load the fonts and report trouble on stderr, so the captured text must be empty.
  // The pictures themselves are discarded, and 20 dpi keeps the drawing cheap.
  const std::string complaints =
      vl::test::RunCommand("pdftoppm -r 20 '" + out.string() + "' 2>&1 >/dev/null; pdftotext '" + out.string() +
                               "' /dev/null 2>&1",
                           &code);
  EXPECT_EQ(complaints, "");
}

}  // namespace
