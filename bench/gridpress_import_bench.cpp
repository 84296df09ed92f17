// Timed runs of `vellora import-table` on generated CSVs of 8 columns: rows per second, pages and
// peak memory per size, and the time per row against the smallest size (linear cost: about 1).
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

std::filesystem::path ProgramFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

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
  int code = -1;
};

Result Import(const std::filesystem::path& vellora, const std::filesystem::path& csv, const std::filesystem::path& pdf,
              const std::filesystem::path& userData) {
  Result r;
  int pipefd[2];
  if (pipe(pipefd) != 0) return r;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    close(pipefd[0]);
    execl(vellora.c_str(), "vellora", "--user-data", userData.c_str(), "import-table", csv.c_str(), "-o", pdf.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) r.output.append(buffer, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const std::filesystem::path vellora = argc > 1 ? argv[1] : ProgramFolder() / ".." / "bin" / "vellora";
  const std::filesystem::path work = std::filesystem::temp_directory_path() / ("gridpress-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(work);
  std::printf("%8s %9s %9s %10s %8s %11s\n", "rows", "seconds", "rows/s", "peak MiB", "pages", "vs smallest");
  double firstPerRow = 0;
  int rc = 0;
  for (int rows : {25000, 50000, 100000}) {
    const auto csv = work / ("rows-" + std::to_string(rows) + ".csv");
    const auto pdf = work / ("rows-" + std::to_string(rows) + ".pdf");
    WriteCsv(csv, rows);
    const Result r = Import(vellora, csv, pdf, work / "user-data");
    if (r.code != 0) {
      std::fprintf(stderr, "import of %d rows failed (%d): %s\n", rows, r.code, r.output.c_str());
      rc = 1;
      break;
    }
    const long pages = std::strtol(r.output.substr(r.output.rfind(": ") + 2).c_str(), nullptr, 10);
    const double perRow = r.seconds / rows;
    if (firstPerRow == 0) firstPerRow = perRow;
    std::printf("%8d %9.2f %9.0f %10.1f %8ld %11.2f\n", rows, r.seconds, rows / r.seconds, r.peakKb / 1024.0, pages,
                perRow / firstPerRow);
  }
  std::filesystem::remove_all(work);
  return rc;
}
