// `vellora ocr` and `vellora langs` as a person runs them: the text, the JSON words or the languages
// on standard output and nothing else on standard error; a clear message and a non-zero exit for
// what cannot be recognised.
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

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
  // A PNG whose data ends early: found out only once the worker was started for it.
  const std::string cut = vl::test::ScratchPath("vellora-ocr-cut.png").string();
  {
    std::ifstream in(vl::test::SamplesDir() + "/ocr/phototest-rotated-R.png", std::ios::binary);
    std::vector<char> head(200);
    in.read(head.data(), std::streamsize(head.size()));
    std::ofstream(cut, std::ios::binary).write(head.data(), in.gcount());
  }
  // A fax or a scanner's batch: a TIFF of two pages, of which the first is recognised.
  const std::string twoPages = vl::test::ScratchPath("vellora-ocr-two-pages.tif").string();
  {
    const cv::Mat grey = cv::imread(page, cv::IMREAD_GRAYSCALE);
    ASSERT_TRUE(cv::imwritemulti(twoPages, std::vector<cv::Mat>{grey, grey}));
  }
  struct Row {
    const char* name;
    std::string args;
    int exitCode;
    const char* out;  // found on standard output
    const char* err;  // found on standard error; a run that succeeds writes nothing else there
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
      {"an image cut short", "ocr " + cut, 1, "", "is not a PNG, JPEG or TIFF image"},
      {"bad resolution", "ocr " + page + " --dpi 0", 1, "", "--dpi wants"},
      {"two pages", "ocr " + twoPages, 0, "The quick brown dog jumped over the\nlazy fox.",
       "holds 2 pages; only its first page was recognised\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Result run = Vellora(row.args);
    // The result block has no confidence to print: a constant there would read as a measurement.
    EXPECT_EQ(run.out.find("confidence"), std::string::npos) << run.out;
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
    if (row.exitCode) {
      EXPECT_TRUE(run.out.empty()) << run.out;
    } else if (!*row.err) {
      EXPECT_EQ(run.err, "");
    }
  }
  std::remove(twoPages.c_str());
}

// Runs `vellora ocr` on the page and sends `signal` to its worker as soon as the worker runs.
Result OcrWithSignalledWorker(const std::string& extra, int signal) {
  Result run;
  const std::string out = vl::test::ScratchPath("vellora-ocr-signal-out.txt").string();
  const std::string err = vl::test::ScratchPath("vellora-ocr-signal-err.txt").string();
  const std::string program = vl::test::BinDir() + "/vellora";
  const std::string page = vl::test::SamplesDir() + "/ocr/phototest.tif";
  std::vector<std::string> args = {program, "ocr", page};
  if (!extra.empty()) args.push_back("--timeout"), args.push_back(extra);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t vellora = 0;
  const int spawned = posix_spawn(&vellora, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return run;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The worker once it runs PoolWorker (vellora may have other children: a spawn not yet done, or
  // the leak checker's helper at its exit).
  long worker = 0;
  while (!worker && std::chrono::steady_clock::now() < deadline) {
    std::ifstream children("/proc/" + std::to_string(vellora) + "/task/" + std::to_string(vellora) + "/children");
    for (long child = 0; !worker && children >> child;) {
      std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == "PoolWorker") worker = child;
    }
    if (!worker) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (worker) kill(pid_t(worker), signal);
  int status = 0;
  waitpid(vellora, &status, 0);
  run.exitCode = worker && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  for (auto [path, text] : {std::pair{&out, &run.out}, std::pair{&err, &run.err}}) {
    std::ifstream in(*path);
    text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::remove(path->c_str());
  }
  return run;
}

// A worker that dies is named as dead, by its signal; one that hangs is ended and named as hung.
TEST(VelloraOcrTest, SaysHowTheWorkerEnded) {
  struct Row {
    int signal;
    const char* timeout;
    const char* err;
  };
  const Row rows[] = {
      {SIGKILL, "", "PoolWorker stopped by signal 9 (SIGKILL)"},
      {SIGTERM, "", "PoolWorker stopped by signal 15 (SIGTERM)"},
      {SIGSTOP, "2", "PoolWorker stopped answering for 2 s and was ended"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    const Result run = OcrWithSignalledWorker(row.timeout, row.signal);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
  }
}

}  // namespace
