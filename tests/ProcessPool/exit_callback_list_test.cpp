// Order, passes and the run counter of the exit-callback list.
#include "ExitCallbackList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// B runs before A because it was added later. C and D, added while B runs, wait until A has
// finished the first pass, and then run in reverse order too: B, A, D, C.
TEST(ExitCallbackListTest, RunsLastAddedFirstAndAddsDuringARunInTheNextPass) {
  pool::ExitCallbackList list;
  std::string order;
  list.Add([&] { order += 'A'; });
  list.Add([&] {
    order += 'B';
    list.Add([&] { order += 'C'; });
    list.Add([&] { order += 'D'; });
  });
  list.Run(list.RunCounter());
  EXPECT_EQ(order, "BADC");
  // The counter is read afresh, so a stale number cannot be why nothing runs.
  list.Run(list.RunCounter());
  EXPECT_EQ(order, "BADC") << "callbacks run at most once";
}

// A refused run keeps the callback: the matching counter still runs it afterwards.
TEST(ExitCallbackListTest, CounterThatDoesNotMatchRunsNothing) {
  pool::ExitCallbackList list;
  int runs = 0;
  list.Add([&] { ++runs; });
  list.Run(list.RunCounter() + 1);
  EXPECT_EQ(runs, 0);
  list.Run(list.RunCounter());
  EXPECT_EQ(runs, 1);
}

// Finish(false) drops the callback instead of keeping it for later, so the count stays 0 even
// after a Run with the matching counter.
TEST(ExitCallbackListTest, ExitStepRunsCallbacksOnlyInAProgram) {
  struct Case {
    bool isProgram;
    int runs;
  };
  for (const Case& c : {Case{true, 1}, Case{false, 0}}) {
    SCOPED_TRACE(c.isProgram);
    pool::ExitCallbackList list;
    int runs = 0;
    list.Add([&] { ++runs; });
    list.Finish(c.isProgram);
    EXPECT_EQ(runs, c.runs);
    list.Run(list.RunCounter());
    EXPECT_EQ(runs, c.runs) << "a finished list runs nothing";
  }
  // This test program links the list statically.
  EXPECT_TRUE(pool::ModuleIsProgram());
}

}  // namespace
