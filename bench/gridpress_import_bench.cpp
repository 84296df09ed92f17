// Timed runs of `vellora import-table` on generated CSVs of 8 columns: rows per second, pages,
// output size and peak memory per size, and the time per row against the smallest size (linear
// cost: about 1). The largest file is then converted by the office suite's headless CSV-to-PDF
// (`soffice --headless --convert-to pdf`) for comparison, when it is installed. Last, files of
// one quoted cell of 1, 5 and 20 MB of words, each given at most five minutes.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Falls back to the current directory when the link cannot be read, so the default program path in
// main is then resolved from where the benchmark was started.
std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

// Each field is derived from the row number alone, so a given row count produces the same file on
// each run. The quoted City holds a comma and the text is partly non-ASCII, which makes the
// importer honour quotes and decode UTF-8. Row 1, for example, gets Amount 37.25, Code C7919 and
// Flag yes.
void WriteCsv(const std::filesystem::path& file, int rows) {
  std::ofstream out(file, std::ios::binary);
  out << "Id,Name,City,Amount,Date,Code,Comment,Flag\n";
  for (int i = 0; i < rows; ++i) {
    out << i << ",Name " << i % 977 << ",\"Städte, " << i % 31 << "\"," << (i * 37) % 100000 << ".25,2026-"
        << 1 + i % 12 << "-" << 1 + i % 28 << ",C" << (i * 7919) % 10007 << ",\"Кратко " << i % 13
        << "\"," << (i % 2 ? "yes" : "no") << "\n";
  }
}

struct Result {
  double seconds = 0;
  long peakKb = 0;
  std::string output;
  // Stays -1 when no pipe could be made and is -1 again when a signal ended the child. 127 means
  // the program could not be executed, and other values are the child's own exit code.
  int code = -1;
  pid_t watchdog = 0;
};

// Runs a program with its standard output captured; the child's peak memory is its own. A child
// still running after `limitSeconds` is killed (its code is then -1).
Result Run(const std::vector<std::string>& argv, int limitSeconds = 0) {
  Result r;
  int pipefd[2];
  if (pipe(pipefd) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    // Standard error is dropped, so what callers parse or print comes from standard output alone.
    const int devnull = ::open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which stay alive in the child until execvp
    // replaces it. The list must end with a null pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise write the parent's pending output a second time.
    _exit(127);
  }
  // The write end has to be closed here, before the watchdog is forked. A copy left open in the
  // parent or in the watchdog would keep the read loop from seeing the end of the output.
  close(pipefd[1]);
  if (limitSeconds > 0) {
    // The reading below ends when the child is gone; a watchdog process kills it in time.
    const pid_t watchdog = fork();
    if (watchdog == 0) {
      sleep(static_cast<unsigned>(limitSeconds));
      kill(pid, SIGKILL);
      _exit(0);
    }
    r.watchdog = watchdog;
  }
  char buffer[512];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  rusage usage{};
  // The child is reaped only after its output is drained: waiting first could deadlock once the
  // pipe is full and the child blocks on writing. wait4 also returns the usage of this one child,
  // where getrusage would mix in earlier children.
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Linux gives ru_maxrss in KiB, hence the division by 1024 wherever MiB are printed.
  r.peakKb = usage.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (r.watchdog > 0) {
    // Once the child is done the watchdog is ended early and reaped, so it neither sleeps on nor
    // remains as a zombie.
    kill(r.watchdog, SIGKILL);
    waitpid(r.watchdog, nullptr, 0);
  }
  return r;
}

Result Import(const std::filesystem::path& vellora, const std::filesystem::path& csv, const std::filesystem::path& pdf,
              const std::filesystem::path& userData, int limitSeconds = 0) {
  return Run({vellora.string(), "--user-data", userData.string(), "import-table", csv.string(), "-o", pdf.string()},
             limitSeconds);
}

// A header and one quoted cell of about `bytes` bytes of words.
void WriteHugeCell(const std::filesystem::path& file, size_t bytes) {
  std::ofstream out(file, std::ios::binary);
  out << "text\n\"";
  const std::string words = "lorem ipsum dolor sit amet, consectetur 12345 adipiscing elit sed do eiusmod tempor ";
  // Whole copies of the 84-byte phrase are written until the target is reached, so the cell may
  // run over by up to 83 bytes. For 1 MB (1048576) that is 12484 copies, or 1048656 bytes.
  for (size_t written = 0; written < bytes; written += words.size()) out << words;
  out << "\"\n";
}

// The page count pdfinfo reports, or -1.
long PdfPages(const std::filesystem::path& pdf) {
  const Result r = Run({"pdfinfo", pdf.string()});
  const size_t at = r.output.find("Pages:");
  // The 6 skips "Pages:", and strtol skips the padding before the number. A missing pdfinfo exits
  // with 127 and so also ends up as -1.
  return r.code == 0 && at != std::string::npos ? std::strtol(r.output.c_str() + at + 6, nullptr, 10) : -1;
}

// Walks the colon-separated entries and skips empty ones. With "/usr/bin:/bin" the first round
// takes characters 0 to 7, the second starts at 9 and, finding no further colon, takes the rest
// and ends the loop.
bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path vellora = argc > 1 ? argv[1] : ProgramFolder() / ".." / "bin" / "vellora";
  // The process id in the name keeps two runs at the same time out of each other's files.
  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("gridpress-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  std::printf("%8s %9s %9s %10s %8s %9s %11s\n", "rows", "seconds", "rows/s", "peak MiB", "pages", "KiB", "vs smallest");
  Result largest;
  std::filesystem::path largestCsv, largestPdf;
  double firstPerRow = 0;
  int rc = 0;
  // The smallest size must come first, because its time per row becomes the base of the last
  // column, and the largest must come last, because the comparison below uses the last result
  // kept.
  for (int rows : {25000, 50000, 100000}) {
    const auto csv = work / ("rows-" + std::to_string(rows) + ".csv");
    const auto pdf = work / ("rows-" + std::to_string(rows) + ".pdf");
    WriteCsv(csv, rows);
    const Result r = Import(vellora, csv, pdf, work / "user-data");
    if (r.code != 0) {
      std::fprintf(stderr, "import of %d rows failed (%d): %s\n", rows, r.code, r.output.c_str());
      rc = 1;
      // Leaves the loop instead of returning, so the work folder is still removed. The nonzero rc
      // also skips both later sections.
      break;
    }
    const std::string first = r.output.substr(0, r.output.find('\n'));
    // The page count is taken from the first output line, as the number after its last ": ". A
    // line ending in ": 812" gives 812.
    const long pages = std::strtol(first.substr(first.rfind(": ") + 2).c_str(), nullptr, 10);
    const double perRow = r.seconds / rows;
    // Zero marks the base as not set yet. If 25000 rows take 2 s (80 µs each) and 100000 take 8.8
    // s (88 µs each), the last column shows 1.10.
    if (firstPerRow == 0) firstPerRow = perRow;
    std::error_code ec;
    const double kib = static_cast<double>(std::filesystem::file_size(pdf, ec)) / 1024.0;
    std::printf("%8d %9.2f %9.0f %10.1f %8ld %9.0f %11.2f\n", rows, r.seconds, rows / r.seconds, r.peakKb / 1024.0, pages,
                kib, perRow / firstPerRow);
    largest = r;
    largestCsv = csv;
    largestPdf = pdf;
  }
  if (rc == 0 && !largestCsv.empty()) {
    if (!OnPath("soffice")) {
      std::printf("soffice is not installed: no comparison (install libreoffice-calc-nogui to run it)\n");
    } else {
      const auto outdir = work / "office";
      std::filesystem::create_directories(outdir);
      // A profile folder of its own keeps the run away from the user's settings and from an office
      // instance that is already open.
      const Result office = Run({"soffice", "-env:UserInstallation=file://" + (work / "office-profile").string(),
                                 "--headless", "--convert-to", "pdf", "--outdir", outdir.string(), largestCsv.string()});
      // The converter names its output after the input's stem, so rows-100000.csv becomes
      // rows-100000.pdf in the output folder.
      const auto officePdf = outdir / (largestCsv.stem().string() + ".pdf");
      std::error_code ec;
      if (office.code != 0 || !std::filesystem::exists(officePdf, ec)) {
        std::printf("soffice failed (%d): %s\n", office.code, office.output.c_str());
      } else {
        const double ownKib = static_cast<double>(std::filesystem::file_size(largestPdf, ec)) / 1024.0;
        const double officeKib = static_cast<double>(std::filesystem::file_size(officePdf, ec)) / 1024.0;
        // Both documents are counted with pdfinfo, so the ratio does not depend on what either
        // program reports about itself. Without a usable count the ratio is printed as 0.
        const long officePages = PdfPages(officePdf);
        const long ownPages = PdfPages(largestPdf);
        std::printf("soffice: %.2f s, %.1f peak MiB, %ld pages, %.0f KiB\n", office.seconds, office.peakKb / 1024.0,
                    officePages, officeKib);
        // Each ratio is the importer's figure divided by the office suite's, so a value below 1
        // means less time, fewer pages, a smaller file or less memory.
        std::printf("GridPress against soffice: time %.2f, pages %.2f, size %.2f, peak memory %.2f\n",
                    largest.seconds / office.seconds,
                    officePages > 0 ? static_cast<double>(ownPages) / static_cast<double>(officePages) : 0.0,
                    ownKib / officeKib, static_cast<double>(largest.peakKb) / static_cast<double>(office.peakKb));
      }
    }
  }
  if (rc == 0) {
    std::printf("%8s %9s %10s %8s\n", "cell MB", "seconds", "peak MiB", "pages");
    for (size_t mb : {1, 5, 20}) {
      const auto csv = work / ("cell-" + std::to_string(mb) + ".csv");
      const auto pdf = work / ("cell-" + std::to_string(mb) + ".pdf");
      WriteHugeCell(csv, mb << 20);
      const Result r = Import(vellora, csv, pdf, work / "user-data", 300);
      // A failure here is printed as a result and the next size is still tried; rc stays 0. A run
      // stopped by the time limit shows exit -1 after about 300 s.
      if (r.code != 0) {
        std::printf("%8zu %9s (exit %d after %.0f s)\n", mb, "failed", r.code, r.seconds);
        continue;
      }
      std::printf("%8zu %9.2f %10.1f %8ld\n", mb, r.seconds, r.peakKb / 1024.0, PdfPages(pdf));
    }
  }
  std::filesystem::remove_all(work);
  return rc;
}
