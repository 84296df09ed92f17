// The worker's place, its engine's and the server's start, shared by the pool's work items.
#include "pool/worker_start.h"
#include "pool/worker_end.h"

#include "win32/string.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

namespace vl::pool {
namespace {

// Settles the paths a pool run needs, starts the server and puts a worker's end into words. An
// empty worker path falls back to the running program's folder, while an empty engine folder falls
// back to the worker's, so the worker's path must be settled before EngineInitFor is called.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "/PoolWorker" gives an empty folder, which still works because callers append a part that
  // starts with '/'.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string ProgramFolder() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  buf[n] = 0;
  return Folder(buf);
}

}  // namespace

std::string WorkerProgram(const std::string& workerPath) {
  return workerPath.empty() ? ProgramFolder() + "/PoolWorker" : workerPath;
}

EngineInit EngineInitFor(const std::string& worker, const std::string& engineFolder, const std::string& dataFolder) {
  EngineInit init;
  init.engineFolder = win32::Utf8ToUtf16(engineFolder.empty() ? Folder(worker) + "/kestrel" : engineFolder);
  init.dataFolder = win32::Utf8ToUtf16(dataFolder);
  return init;
}

HRESULT StartPool(PoolServer& server, const std::string& workerStderr) {
  if (HRESULT hr = server.Start(); FAILED(hr)) return hr;
  server.SetWorkerStderr(workerStderr);
  return S_OK;
}

std::string DescribeWorkerEnd(bool started, int exitCode, int signal, bool silent, DWORD silenceMs) {
  if (!started) return "could not be started";
  // Silence is tested before the signal, so a worker ended for silence is described that way even
  // if a signal is also passed.
  if (silent) {
    // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, and 1 ms gives 1 rather than 0.
    const DWORD seconds = (silenceMs + 999) / 1000;
    return "stopped answering for " + std::to_string(seconds) + " s and was ended";
  }
  if (signal) {
    // Gives the name without "SIG", or null for a number it does not know; then only the number is
    // shown.
    const char* abbrev = sigabbrev_np(signal);
    return "stopped by signal " + std::to_string(signal) + (abbrev ? std::string(" (SIG") + abbrev + ")" : "");
  }
  return "ended with exit code " + std::to_string(exitCode);
}

}  // namespace vl::pool
