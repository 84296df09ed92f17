// The test program re-runs itself as a second process (fork + exec) to act on named objects.
#pragma once

#include <string>

namespace vl::test::win32 {

// Runs the helper `mode` on `name` in a new process and returns its exit code (-1 if it did not exit).
int RunHelper(const std::string& mode, const std::string& name);

// Starts it without waiting; Wait() returns the exit code.
int StartHelper(const std::string& mode, const std::string& name);
int WaitHelper(int pid);

// Exit codes of the helpers.
constexpr int kHelperOk = 0;
constexpr int kHelperFailed = 10;
constexpr int kHelperTimedOut = 11;
constexpr int kHelperGotIt = 12;

// Iterations of the "count" and "churn" helpers.
constexpr int kCountIterations = 3000;
constexpr int kChurnIterations = 400;

// Ends a helper that stays until killed, with SIGKILL; returns whether it was killed.
bool KillHelper(int pid);

}  // namespace vl::test::win32
