// How long the pool bears a silent worker, and how a worker's end reads to a person.
#pragma once

#include "win32/types.h"

#include <string>

namespace vl::pool {

// How long the pool waits without hearing from its worker (no call, no reply) before it takes the
// worker for hung and ends it: well above the quietest stretch of a slow page.
constexpr DWORD kDefaultWorkerSilenceMs = 5 * 60 * 1000;

// "stopped by signal 9 (SIGKILL)", "stopped answering for 2 s and was ended", "ended with exit code
// 4", or "could not be started" for a worker that never ran.
std::string DescribeWorkerEnd(bool started, int exitCode, int signal, bool silent, DWORD silenceMs);

}  // namespace vl::pool
