// The real PoolWorker program: its command line, exit code and "LPP!" log lines.
#include "support/test_paths.h"
#include "worker_start_cases.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct RunResult {
  int exitCode = -1;
  std::string log;  // what the program wrote to stderr
};

// Starts PoolWorker with exactly `args` as its argument vector, as the pool does.
RunResult RunPoolWorker(std::vector<std::string> args, const char* logSwitch) {
  std::string program = vl::test::BinDir() + "/PoolWorker";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("LPP_ENABLE_LOG=", 0) != 0) env.emplace_back(*e);
  if (logSwitch) env.push_back(std::string("LPP_ENABLE_LOG=") + logSwitch);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int fds[2];
  RunResult r;
  if (pipe(fds) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return r;
  }
  char buf[4096];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) r.log.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

const std::string kClsid = "{5E1F0C3A-7B2D-4C9E-8A61-0F2B3C4D5E6F}";

// Log lines end in "(<line>): <text>\n"; this finds a line with the given text.
bool HasLine(const std::string& log, const std::string& text) {
  return log.find("): " + text + "\n") != std::string::npos;
}

// Without a server for the CLSID, a command line that is taken ends with REGDB_E_CLASSNOTREG
// after the session's first line; one that is refused ends with its HRESULT before it.
TEST(PoolWorkerProgramTest, CommandLinesDecideWhetherTheSessionStarts) {
  for (const auto& c : pooltest::CommandLineCases()) {
    SCOPED_TRACE(c.name);
    const HRESULT expected = c.refused == S_OK ? VL_HR(0x80040154) : c.refused;
    RunResult r = RunPoolWorker(pooltest::WithServer(c.args, kClsid), "1");
    EXPECT_EQ(r.exitCode, int(uint32_t(expected) & 0xFF));
    EXPECT_EQ(r.log.rfind("LPP!", 0), 0u) << r.log;
    char last[32];
    std::snprintf(last, sizeof last, "hr = %08x.", unsigned(expected));
    EXPECT_TRUE(HasLine(r.log, last)) << r.log;
    EXPECT_EQ(HasLine(r.log, "."), c.refused == S_OK) << r.log;
  }
}

TEST(PoolWorkerProgramTest, LogSwitchValues) {
  for (const auto& c : pooltest::LogSwitchCases()) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // No server runs for this CLSID: the session logs its start and the connection failure.
    RunResult r = RunPoolWorker({kClsid, "0"}, c.value);
    EXPECT_EQ(r.exitCode, 0x54);  // REGDB_E_CLASSNOTREG
    if (c.logs) {
      EXPECT_TRUE(HasLine(r.log, ".")) << r.log;
      EXPECT_TRUE(HasLine(r.log, "hr = 80040154.")) << r.log;
      EXPECT_NE(r.log.find("WorkerModule.cpp("), std::string::npos) << r.log;
    } else {
      EXPECT_EQ(r.log, "");
    }
  }
}

}  // namespace
