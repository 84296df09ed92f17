// Runs PoolWorker (beside this program) under valgrind, as the pool would run PoolWorker itself:
// the argument vector it was given is passed on unchanged, program name slot included, so the
// worker still finds the server's CLSID text first. Exit code: the worker's, or valgrind's 99 when
// it found errors.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 1 || !argv[0][0] || std::string(argv[0]).find('/') != std::string::npos) return 2;
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = 0;
  const std::string folder = std::string(self).substr(0, std::string(self).rfind('/'));
  // valgrind keeps the name it was given as the program's argv[0] and finds it on the PATH: a link
  // named like the first argument, in a folder of its own.
  char scratch[] = "/tmp/vl-valgrind-XXXXXX";
  if (!mkdtemp(scratch)) return 2;
  const std::string link = std::string(scratch) + "/" + argv[0];
  if (symlink((folder + "/PoolWorker").c_str(), link.c_str()) != 0) return 2;
  const char* path = std::getenv("PATH");
  setenv("PATH", (std::string(scratch) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  std::vector<std::string> args = {"valgrind", "-q", "--error-exitcode=99", "--leak-check=no"};
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
  std::vector<char*> list;
  for (auto& a : args) list.push_back(a.data());
  list.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  const int rc = posix_spawnp(&pid, "valgrind", nullptr, nullptr, list.data(), environ);
  if (rc == 0) waitpid(pid, &status, 0);
  unlink(link.c_str());
  rmdir(scratch);
  if (rc != 0) return 3;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
