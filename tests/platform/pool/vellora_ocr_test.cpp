// `vellora ocr` and `vellora langs` as a person runs them: the text, the JSON words or the languages
// on standard output and nothing else on standard error; a clear message and a non-zero exit for
// what cannot be recognised.
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Result {
  int exitCode = -1;
  std::string out, err;
};

Result Vellora(const std::string& args) {
  const std::string err = vl::test::ScratchPath("vellora-ocr-err.txt").string();
  const std::string command = vl::test::BinDir() + "/vellora " + args + " 2>" + err;
  Result run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) run.out.append(buf, n);
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (FILE* f = std::fopen(err.c_str(), "r")) {
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) run.err.append(buf, n);
    std::fclose(f);
  }
  std::remove(err.c_str());
  return run;
}

TEST(VelloraOcrTest, PrintsTheTextOrExplainsTheFailure) {
  const std::string page = vl::test::SamplesDir() + "/ocr/phototest.tif";
  struct Row {
    const char* name;
    std::string args;
    int exitCode;
    const char* out;  // found on standard output
    const char* err;  // found on standard error; a run that succeeds writes nothing there
  };
  const Row rows[] = {
      {"text", "ocr " + page + " --lang eng", 0, "The quick brown dog jumped over the\nlazy fox.", ""},
      {"json, push", "ocr " + page + " --json --push --dpi 200", 0, "{\"text\": \"This\", \"line\": 0, \"box\": [", ""},
      {"languages", "langs", 0, "English\tEnglish\teng\n", ""},
      {"missing image", "ocr " + vl::test::ScratchPath("none.png").string(), 1, "", "no such file"},
      {"unknown language", "ocr " + page + " --lang xyz", 1, "", "unknown language xyz"},
      // The worker reads "deu-CH" as no language it has; recognising in another would be a lie.
      {"refused regional code", "ocr " + page + " --lang deu-CH", 1, "", "unknown language deu-CH"},
      {"not an image", "ocr " + vl::test::SamplesDir() + "/ocr/phototest.txt", 1, "", "is not a PNG, JPEG or TIFF image"},
      {"bad resolution", "ocr " + page + " --dpi 0", 1, "", "--dpi wants"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result run = Vellora(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    if (row.exitCode) {
      EXPECT_TRUE(run.out.empty()) << run.out;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

}  // namespace
