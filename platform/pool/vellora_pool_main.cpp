// vellora-pool: runs work items through the worker program as the editor's process pool would.
//   vellora-pool [--push] [--worker PATH] KIND EXECUTOR_ID [KIND EXECUTOR_ID ...]
// Prints, per item, what the worker reported, and the worker's exit code.
#include "pool/pool_server.h"

#include "com/com.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Parses the options, queues each KIND EXECUTOR_ID pair on a PoolServer, has the server run one
// worker program, then prints what the items collected. COM is initialised before the server
// exists, and the server is started before work is added. A failure in any of these steps returns
// 1 and bad usage returns 2. The worker's own exit code is only printed, so the result is 0 even
// when that code is not.
std::string ProgramFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "./";
  buf[n] = 0;
  std::string p(buf);
  return p.substr(0, p.rfind('/') + 1);
}

// Each byte becomes one unit, so only ASCII text keeps its meaning in UTF-16. The unsigned char
// cast stops sign extension: byte 0xE9 gives 0x00E9, not 0xFFE9.
std::u16string Wide(const char* s) {
  std::u16string w;
  for (; *s; ++s) w.push_back(char16_t(static_cast<unsigned char>(*s)));
  return w;
}

std::string Narrow(const std::u16string& w) {
  std::string s;
  for (char16_t c : w) s.push_back(c < 0x80 ? char(c) : '?');
  return s;
}

int Usage() {
  std::fprintf(stderr, "usage: vellora-pool [--push] [--worker PATH] KIND EXECUTOR_ID [KIND EXECUTOR_ID ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool push = false;
  std::string worker = ProgramFolder() + "PoolWorker";
  int i = 1;
  // Options end at the first argument without a leading dash, so they must come before the pairs.
  // A final --worker with no path after it falls through to the usage text.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    if (!std::strcmp(argv[i], "--push")) {
      push = true;
    } else if (!std::strcmp(argv[i], "--worker") && i + 1 < argc) {
      worker = argv[++i];
    } else {
      return Usage();
    }
  }
  if (i >= argc || (argc - i) % 2) return Usage();
  // Declared before the server, so it is destroyed after it on every return path.
  vl::com::ScopedCoInit coinit;
  if (FAILED(coinit.hr())) {
    std::fprintf(stderr, "vellora-pool: CoInitialize failed (0x%08X)\n", unsigned(coinit.hr()));
    return 1;
  }
  vl::pool::PoolServer server;
  HRESULT hr = server.Start();
  if (FAILED(hr)) {
    std::fprintf(stderr, "vellora-pool: cannot publish the pool server (0x%08X)\n", unsigned(hr));
    return 1;
  }
  for (; i < argc; i += 2) server.AddWork(LONG(std::strtol(argv[i], nullptr, 10)), Wide(argv[i + 1]));
  int exitCode = -1;
  hr = server.RunWorker(worker, push, &exitCode);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vellora-pool: cannot run %s (0x%08X)\n", worker.c_str(), unsigned(hr));
    return 1;
  }
  for (size_t k = 0; k < server.items().size(); ++k) {
    const auto& item = server.items()[k];
    std::printf("item %zu: kind %d, executor %s%s\n", k, int(item.kind), Narrow(item.executorId).c_str(),
                k < server.handedOut() ? "" : " (not handed out)");
    for (LONG s : item.statuses) std::printf("  status 0x%08X\n", unsigned(s));
    // The DoWork result is shown only in push mode, and only for items that were handed out.
    if (push && k < server.handedOut()) std::printf("  DoWork 0x%08X\n", unsigned(item.doWorkResult));
    if (!item.result.empty()) std::printf("  result %zu bytes\n", item.result.size());
  }
  std::printf("worker %s mode, exit code %d\n", push ? "push" : "pull", exitCode);
  return 0;
}
