// The real PoolWorker program started by the pool stand-in: its command line, pull and push
// mode, and the executor ids of both kinds.
#include "pool/pool_server.h"
#include "pool/worker_start.h"

#include "com/com.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"
#include "worker_start_cases.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using vl::test::HrIs;

// Queues work items in a pool server owned by the test, starts the real worker program against it
// and compares what the server recorded: statuses, DoWork results, process ids and the exit code.
// In pull mode the worker asks for items until GetWork fails; in push mode the server calls DoWork
// on it, which gives a second result beside the reported status. Tests that loop over modes or
// inputs make a new server for each round, so records from one run do not mix with the next.
const char16_t kTestExecutor[] = u"TestExecutor.dll!{0A1B2C3D-0000-0000-0000-000000000000}";
const char16_t kRecognizeLower[] = u"{2c0321a4-8838-49df-99bd-ae32b372f67c}";
// The same digits as the first group of the CLSID in kTestExecutor; the tests take this status as
// the sign that the module's executor ran.
constexpr LONG kTestExecutorStatus = 0x0A1B2C3D;
constexpr HRESULT kNoMoreWork = E_ABORT;

std::string Worker() { return vl::test::BinDir() + "/PoolWorker"; }

std::string ClsidText(REFCLSID c) {
  // A GUID in braces is 38 characters, and the 39th place is for the terminator. The text is plain
  // ASCII, so narrowing it to char loses nothing.
  WCHAR t[39];
  StringFromGUID2(c, t, 39);
  return std::string(t, t + 38);
}

// The server is declared after coinit_ and so is destroyed first, while COM is still initialised.
// A failed assertion in SetUp keeps the test body from running.
class PoolWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(coinit_.hr(), HrIs(S_OK));
    ASSERT_THAT(server_.Start(), HrIs(S_OK));
  }
  vl::com::ScopedCoInit coinit_;
  vl::pool::PoolServer server_;
};

// A refused command line ends the worker before it contacts the pool; one that is taken runs the item.
TEST(PoolWorkerCommandLine, BadCommandLinesEndWithoutContactingTheServer) {
  for (const auto& c : pooltest::CommandLineCases()) {
    SCOPED_TRACE(c.name);
    vl::com::ScopedCoInit coinit;
    vl::pool::PoolServer server;
    ASSERT_THAT(server.Start(), HrIs(S_OK));
    // Work is waiting even for a command line that will be refused, so a handedOut() of 0 shows
    // that the worker did not ask, not that there was nothing to give.
    server.AddWork(1, kTestExecutor);
    int exitCode = -1;
    // S_OK here says that the worker was run, not that it liked its arguments; a refusal shows in
    // the exit code.
    ASSERT_THAT(server.RunWorkerWithArgs(Worker(), pooltest::WithServer(c.args, ClsidText(server.clsid())), &exitCode),
                HrIs(S_OK));
    if (c.refused == S_OK) {
      EXPECT_EQ(server.handedOut(), 1u);
      EXPECT_EQ(server.items()[0].statuses, std::vector<LONG>{kTestExecutorStatus});
    } else {
      // A process exit code keeps 8 bits: E_INVALIDARG, 0x80070057, would arrive as 0x57, which is
      // 87.
      EXPECT_EQ(exitCode, int(uint32_t(c.refused) & 0xFF));
      EXPECT_EQ(server.handedOut(), 0u);
      EXPECT_EQ(server.workerProcessId(), 0);
    }
  }
}

TEST_F(PoolWorkerTest, PullRunsEveryItemUntilGetWorkFails) {
  // Both are success codes, so a worker that compared GetWork's answer with S_OK alone would leave
  // the items undone in the second round.
  const HRESULT answers[] = {S_OK, S_FALSE};
  for (HRESULT answer : answers) {
    SCOPED_TRACE(answer);
    vl::pool::PoolServer server;
    ASSERT_THAT(server.Start(), HrIs(S_OK));
    server.SetGetWorkResult(answer);
    server.AddWork(1, kTestExecutor);
    server.AddWork(1, kTestExecutor);
    int exitCode = -1;
    ASSERT_THAT(server.RunWorker(Worker(), false, &exitCode), HrIs(S_OK));
    // The exit code keeps the low 8 bits of the HRESULT that ended the session.
    EXPECT_EQ(exitCode, int(uint32_t(kNoMoreWork) & 0xFF));
    ASSERT_EQ(server.items().size(), 2u);
    for (const auto& item : server.items()) EXPECT_EQ(item.statuses, std::vector<LONG>{kTestExecutorStatus});
  }
}

TEST_F(PoolWorkerTest, PushReturnsEachDoWorkResultToTheServer) {
  constexpr HRESULT kEngineNotFound = static_cast<HRESULT>(0x83FF007Eu);
  struct Row {
    const char* name;
    LONG kind;
    std::u16string id;
    // What DoWork returns and what the item is told are separate: the test executor's row has
    // S_FALSE for the one and its own status for the other.
    HRESULT doWork;
    std::vector<LONG> statuses;
  };
  const std::u16string noExport = u"NoExport.dll!{0A1B2C3D-0000-0000-0000-000000000000}";
  const Row rows[] = {
      {"executor module", 1, kTestExecutor, S_FALSE, {kTestExecutorStatus}},
      {"module without the export", 1, noExport, HRESULT_PROC_NOT_FOUND, {HRESULT_PROC_NOT_FOUND}},
      {"kind 1 without '!'", 1, u"TestExecutor.dll", E_INVALIDARG, {E_INVALIDARG}},
      // Reaches the real recognition executor, which reports that the test item names no engine.
      {"built-in CLSID in lower case", 0, kRecognizeLower, kEngineNotFound, {kEngineNotFound}},
  };
  // One worker gets the whole table, so items()[i] belongs to rows[i], and a row that fails must
  // not keep later rows from running.
  for (const Row& row : rows) server_.AddWork(row.kind, row.id);
  int exitCode = -1;
  ASSERT_THAT(server_.RunWorker(Worker(), true, &exitCode), HrIs(S_OK));
  // Failed items do not show in the exit code of a push worker.
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(server_.workerProcessId(), server_.spawnedProcessId());
  ASSERT_EQ(server_.items().size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_THAT(server_.items()[i].doWorkResult, HrIs(rows[i].doWork));
    EXPECT_EQ(server_.items()[i].statuses, rows[i].statuses);
  }
}

TEST_F(PoolWorkerTest, EmptyModuleNameNeverLoadsTheWorkerItself) {
  // Nothing stands before the '!'. Taking the empty name for the running program would move the
  // failure on to the missing export, so the test insists on the module-not-found code.
  server_.AddWork(1, u"!{0A1B2C3D-0000-0000-0000-000000000000}");
  int exitCode = -1;
  ASSERT_THAT(server_.RunWorker(Worker(), true, &exitCode), HrIs(S_OK));
  ASSERT_EQ(server_.items().size(), 1u);
  EXPECT_THAT(server_.items()[0].doWorkResult, HrIs(HRESULT_MOD_NOT_FOUND));
  EXPECT_EQ(server_.items()[0].statuses, std::vector<LONG>{HRESULT_MOD_NOT_FOUND});
}

// One worker, several items: a bad item fails alone (its engine failure is not held against the
// next item's other parameters), and every item hears its outcome, whatever ended it.
TEST_F(PoolWorkerTest, EveryItemHearsItsOwnOutcomeInBothModes) {
  constexpr HRESULT kEngineNotFound = static_cast<HRESULT>(0x83FF007Eu);
  const char16_t kGetLangs[] = u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}";
  const std::u16string noExport = u"NoExport.dll!{0A1B2C3D-0000-0000-0000-000000000000}";
  for (bool push : {false, true}) {
    SCOPED_TRACE(push ? "push" : "pull");
    vl::pool::PoolServer server;
    ASSERT_THAT(server.Start(), HrIs(S_OK));
    const vl::pool::EngineInit good = vl::pool::EngineInitFor(Worker(), "", "");
    // The item with the bad engine folder goes first on purpose: the language item after it
    // succeeds only if the same worker can still load the good engine.
    server.AddWork(0, kRecognizeLower);  // names no engine
    server.LastItem().init.engineFolder = u"/no/such/engine";
    server.LastItem().recognize = std::make_shared<vl::pool::RecognizeInput>();
    server.AddWork(0, kGetLangs);
    server.LastItem().init = good;
    server.AddWork(0, kRecognizeLower);  // an image of no bytes: its mapping cannot be made
    server.LastItem().init = good;
    server.LastItem().recognize = std::make_shared<vl::pool::RecognizeInput>();
    server.AddWork(1, noExport);
    int exitCode = -1;
    ASSERT_THAT(server.RunWorker(Worker(), push, &exitCode), HrIs(S_OK));
    const auto& items = server.items();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].statuses, std::vector<LONG>{kEngineNotFound});
    EXPECT_EQ(items[1].statuses, std::vector<LONG>{S_OK});
    EXPECT_FALSE(items[1].result.empty());
    // Differs from the first item's code, which shows that this item got past loading the engine
    // and failed on its own empty image.
    EXPECT_EQ(items[2].statuses, std::vector<LONG>{HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)});
    EXPECT_EQ(items[3].statuses, std::vector<LONG>{HRESULT_PROC_NOT_FOUND});
    // DoWork results are compared in push mode alone, where the server makes that call; for these
    // four items it must equal the one status reported.
    if (push) {
      for (const auto& item : items) EXPECT_EQ(item.doWorkResult, item.statuses.at(0));
    }
  }
}

TEST(PoolWorkerLog, EnableLogSwitchValues) {
  // The process id keeps test processes running at the same time from sharing a log file.
  const std::string file = ::testing::TempDir() + "pool_worker_log_" + std::to_string(getpid()) + ".txt";
  for (const auto& row : pooltest::LogSwitchCases()) {
    SCOPED_TRACE(row.value ? row.value : "(unset)");
    vl::com::ScopedCoInit coinit;
    vl::pool::PoolServer server;
    ASSERT_THAT(server.Start(), HrIs(S_OK));
    server.AddWork(1, kTestExecutor);
    server.SetWorkerStderr(file);
    if (row.value)
      setenv("LPP_ENABLE_LOG", row.value, 1);
    else
      unsetenv("LPP_ENABLE_LOG");
    int exitCode = -1;
    HRESULT hr = server.RunWorker(Worker(), false, &exitCode);
    // The worker inherits the variable when it starts, so it can go once the run is over. Clearing
    // it before the assertion keeps a failed run from leaving it set for later tests.
    unsetenv("LPP_ENABLE_LOG");
    ASSERT_THAT(hr, HrIs(S_OK));
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("LPP!") != std::string::npos, row.logs) << text.str();
    // The item ran either way.
    EXPECT_EQ(server.items()[0].statuses, std::vector<LONG>{kTestExecutorStatus});
  }
  std::remove(file.c_str());
}

}  // namespace
