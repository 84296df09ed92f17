// Critical sections, interlocked operations, one-time initialisation and named mutexes between
// processes.
#include "win32/sync.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "helper_process.h"
#include "win32/error.h"
#include "win32/handle.h"
#include "win32/mapping.h"
#include "win32/string.h"

namespace {

using namespace vl::test::win32;

// The process id keeps test runs that go on at the same time apart, and what keeps the tests of
// one run apart; named objects are visible to other processes.
std::string UniqueName(const char* what) { return "vl-test-" + std::to_string(getpid()) + "-" + what; }
std::u16string Wide(const std::string& s) { return vl::win32::Utf8ToUtf16(s); }

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  ASSERT_TRUE(InitializeCriticalSectionAndSpinCount(&cs, 4000));
  EnterCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The attempt has to come from another thread, because the owner's own attempt would succeed
  // recursively. It leaves at once when it gets in, so the probe changes nothing, and the join
  // comes before got is read.
  auto otherThreadGetsIt = [&] {
    bool got = false;
    std::thread([&] {
      got = TryEnterCriticalSection(&cs);
      if (got) LeaveCriticalSection(&cs);
    }).join();
    return got;
  };
  EXPECT_FALSE(otherThreadGetsIt());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(otherThreadGetsIt());  // still held once
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(otherThreadGetsIt());
  DeleteCriticalSection(&cs);
}

// Increment and decrement return the new value, the others the old one. The exchange returns 5 and
// stores 9; the add returns 9 and leaves 12. The compare-exchange takes the new value before the
// one to compare with.
TEST(Interlocked, ReturnsWindowsValues) {
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 3), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 12);  // no match: unchanged
  EXPECT_EQ(v, 12);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 12), 12);
  EXPECT_EQ(v, 1);
  void* p = nullptr;
  int x;
  EXPECT_EQ(InterlockedCompareExchangePointer(&p, &x, nullptr), nullptr);
  EXPECT_EQ(p, &x);
}

TEST(Interlocked, CountsFromManyThreads) {
  LONG count = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i) InterlockedIncrement(&count);
    });
  for (auto& t : threads) t.join();
  // Four threads of 10000 increments each; a lost update would leave less.
  EXPECT_EQ(count, 40000);
}

// Atomic because the callbacks run on whichever thread calls first. It is shared by the tests, so
// each sets it to zero before use.
std::atomic<int> g_onceCalls;
BOOL WINAPI InitOk(PINIT_ONCE, void* parameter, void** context) {
  ++g_onceCalls;
  *context = parameter;
  return TRUE;
}
// Counts the call although it fails, so a test can tell a repeated attempt from a skipped one.
BOOL WINAPI InitFails(PINIT_ONCE, void*, void**) {
  ++g_onceCalls;
  return FALSE;
}

TEST(InitOnceExecuteOnce, RunsOnceAndHandsOutTheContext) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  g_onceCalls = 0;
  // The low two bits of a context are reserved by the one-time initialisation API, so the address
  // handed out must be a multiple of four.
  alignas(4) static int target;
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      void* ctx = nullptr;
      // Counts a failed call and a wrong context alike. Threads that did not run the callback must
      // get the same pointer as the one that did.
      if (!InitOnceExecuteOnce(&once, InitOk, &target, &ctx) || ctx != &target) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(g_onceCalls, 1);
  EXPECT_EQ(wrong, 0);
}

TEST(InitOnceExecuteOnce, AFailureLetsTheNextCallerTryAgain) {
  INIT_ONCE once = INIT_ONCE_STATIC_INIT;
  g_onceCalls = 0;
  EXPECT_FALSE(InitOnceExecuteOnce(&once, InitFails, nullptr, nullptr));
  EXPECT_TRUE(InitOnceExecuteOnce(&once, InitOk, nullptr, nullptr));
  // The second call completed the initialisation, so this one succeeds without running InitFails,
  // and the count stays at 2.
  EXPECT_TRUE(InitOnceExecuteOnce(&once, InitFails, nullptr, nullptr));
  EXPECT_EQ(g_onceCalls, 2);
}

TEST(NamedMutex, ValidatesNames) {
  struct Row {
    const char* name;
    std::u16string text;
    DWORD error;  // 0: accepted
  } rows[] = {
      // Of the shape FieldScout's logo database uses, not its name: its tests hold that one meanwhile.
      {"braced GUID with a prefix", u"VEVU:{192D21BC-6AEF-498D-9391-" + Wide(std::to_string(getpid())) + u"}", 0},
      {"Local namespace", u"Local\\" + Wide(UniqueName("local")), 0},
      {"Global namespace", u"Global\\" + Wide(UniqueName("global")), 0},
      {"dots and dashes", Wide("s.lxcrt.mks.--.2.0.") + Wide(std::to_string(getpid())), 0},
      {"path separator", u"a\\..\\b", ERROR_INVALID_NAME},
      {"slashes stay inside the name", u"../../etc/passwd", 0},
      {"empty", u"", ERROR_INVALID_NAME},
      {"prefix only", u"Local\\", ERROR_INVALID_NAME},
      {"control character", u"a\nb", ERROR_INVALID_NAME},
      {"too long", std::u16string(201, u'x'), ERROR_INVALID_NAME},
  };
  // A backslash is accepted only as part of a Local or Global prefix, and something has to follow
  // it. Forward slashes are ordinary characters of the name.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // A value no call would leave behind: on success the creation itself has to reset the last
    // error to ERROR_SUCCESS, as callers tell a new mutex from an existing one by it.
    SetLastError(0xdeadbeef);
    HANDLE m = CreateMutexW(nullptr, FALSE, r.text.c_str());
    if (r.error) {
      EXPECT_EQ(m, nullptr);
      EXPECT_EQ(GetLastError(), r.error);
    } else {
      ASSERT_NE(m, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
      EXPECT_TRUE(CloseHandle(m));
    }
  }
}

TEST(NamedMutex, OpenExistingReportsItAndOwnershipIsPerThread) {
  std::u16string name = Wide(UniqueName("exists"));
  SetLastError(0);
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  HANDLE a = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The narrow form with the same name must reach the same object. Its request for initial
  // ownership is ignored because the mutex already exists.
  HANDLE b = CreateMutexA(nullptr, TRUE, vl::win32::Utf16ToUtf8(name).c_str());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);  // and not owned a second time

  DWORD otherWait = 0;
  BOOL otherRelease = TRUE;
  DWORD otherError = 0;
  // The last error belongs to a thread, so it is read in here and carried out; reading it after
  // the join would give this thread's value.
  std::thread([&] {
    otherWait = WaitForSingleObject(b, 0);
    otherRelease = ReleaseMutex(b);
    otherError = GetLastError();
  }).join();
  EXPECT_EQ(otherWait, WAIT_TIMEOUT);
  EXPECT_FALSE(otherRelease);
  EXPECT_EQ(otherError, ERROR_NOT_OWNER);

  EXPECT_TRUE(ReleaseMutex(a));
  // One release was enough, which shows that the second creation added no hold of its own.
  EXPECT_FALSE(ReleaseMutex(a));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(b));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_FAILED);
  // The last handle is gone, so is the object.
  EXPECT_EQ(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()), nullptr);
}

TEST(NamedMutex, AThreadEndingWhileHoldingItAbandonsIt) {
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(UniqueName("thread")).c_str());
  ASSERT_NE(m, nullptr);
  // The thread takes the mutex and ends without releasing it; the join makes sure that it has
  // ended before the wait below.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0); }).join();
  // An abandoned result still grants ownership, so the release that follows must succeed.
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(NamedMutex, TwoProcessesSerialiseAndTheSurvivorSeesItAbandoned) {
  const std::string name = UniqueName("procs");
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  ASSERT_NE(m, nullptr);

  // Held here: the other process cannot take it.
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  // The helper's attempt fails by timing out, not with an error: it could open the mutex but not
  // take it.
  EXPECT_EQ(RunHelper("try", name), kHelperTimedOut);
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(RunHelper("try", name), kHelperGotIt);

  // The other process ends while holding it.
  ASSERT_EQ(RunHelper("hold", name), kHelperOk);
  EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_ABANDONED);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursive, now a normal hold
  // The abandoned wait and the one after it each added a hold, so two releases are needed.
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// Once its name is removed only this process finds the mutex, and it is still one mutex here.
TEST(NamedMutex, ARemovedNameIsThisProcesssAlone) {
  const std::string name = UniqueName("hidden");
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(RunHelper("try", name), kHelperGotIt);
  EXPECT_TRUE(VlRemoveObjectName(m));
  EXPECT_EQ(RunHelper("try", name), kHelperFailed);  // no such mutex for another process
  // Opened after the name was removed, so it can be found only through what this process itself
  // keeps.
  HANDLE again = OpenMutexW(SYNCHRONIZE, FALSE, Wide(name).c_str());
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
  // Waits through the second handle while the first holds, on another thread because this one
  // would get in recursively. The timeout shows that both handles lead to one mutex.
  std::thread other([&] { EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT); });
  other.join();
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(again);
  CloseHandle(m);
}

TEST(NamedMutex, UpdatesUnderItFromTwoProcessesAreNotLost) {
  const std::string name = UniqueName("count");
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  HANDLE f = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(long),
                                Wide(name + ".counter").c_str());
  ASSERT_NE(m, nullptr);
  ASSERT_NE(f, nullptr);
  auto* counter = static_cast<volatile long*>(MapViewOfFile(f, FILE_MAP_READ, 0, 0, 0));
  ASSERT_NE(counter, nullptr);
  // Both helpers are started before either is waited for, so that their updates can overlap.
  int a = StartHelper("count", name);
  int b = StartHelper("count", name);
  EXPECT_EQ(WaitHelper(a), kHelperOk);
  EXPECT_EQ(WaitHelper(b), kHelperOk);
  // The mapping starts out zero-filled, so the sum is exactly the updates of the two helpers.
  EXPECT_EQ(*counter, 2L * kCountIterations);
  UnmapViewOfFile(const_cast<long*>(counter));
  CloseHandle(f);
  CloseHandle(m);
}

// The mapping "<name>.flag" the helpers report through (two longs).
struct HelperFlag {
  // The view is made only when the mapping was, so a failure of either leaves value null; tests
  // check that before they go on.
  explicit HelperFlag(const std::string& name)
      : mapping(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 2 * sizeof(long),
                                   Wide(name + ".flag").c_str())),
        value(mapping ? static_cast<volatile long*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0)) : nullptr) {}
  ~HelperFlag() {
    if (value) UnmapViewOfFile(const_cast<long*>(value));
    if (mapping) CloseHandle(mapping);
  }
  // Polls every 5 ms for at most 2000 rounds, about ten seconds, so a helper that never reports
  // fails the test and does not hang it. Without a view it returns false at once.
  bool WaitRaised() const {
    for (int i = 0; i < 2000 && value && value[0] == 0; ++i) Sleep(5);
    return value && value[0] != 0;
  }
  // Declared before value because members are initialised in this order and value is mapped from
  // it.
  HANDLE mapping;
  volatile long* value;
};

// A holder killed while holding is seen as abandoned by the next waiter, whether the kernel saw the
// mutex on the holder's list or not, and whether the waiter was already waiting.
TEST(NamedMutex, AHolderKilledWhileHoldingNeverBlocksTheNextWaiter) {
  struct Case {
    const char* mode;
    bool waiting;
  };
  for (const Case c : {Case{"hold-stay", false}, Case{"hold-stay", true}, Case{"hold-unlisted", false},
                       Case{"hold-unlisted", true}}) {
    SCOPED_TRACE(std::string(c.mode) + (c.waiting ? " waiting" : ""));
    const std::string name = UniqueName("killed");
    // The cases share one name, so the destructor must drop the mapping after each round; a flag
    // left raised would end the next wait before its helper holds the mutex.
    HelperFlag flag(name);
    ASSERT_NE(flag.value, nullptr);
    HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
    ASSERT_NE(m, nullptr);
    const int pid = StartHelper(c.mode, name);
    ASSERT_TRUE(flag.WaitRaised());
    // Shows that the helper really holds the mutex before it is killed.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    std::atomic<DWORD> result{WAIT_FAILED};
    std::thread waiter;
    // Bounded at ten seconds, so a lost wake-up is reported as a failure and does not block the
    // run.
    if (c.waiting) waiter = std::thread([&] { result = WaitForSingleObject(m, 10000); });
    // Gives the waiter time to be blocked in its wait when the holder dies; this is a matter of
    // timing, not a guarantee.
    Sleep(50);
    ASSERT_TRUE(KillHelper(pid));
    if (c.waiting) {
      waiter.join();
      EXPECT_EQ(result.load(), WAIT_ABANDONED);
      // The waiter's thread ended holding it: abandoned once more.
      EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
    } else {
      EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
    }
    EXPECT_TRUE(ReleaseMutex(m));
    // After the release another process can take the mutex normally, so the recovery left no trace
    // of the dead holder.
    EXPECT_EQ(RunHelper("try", name), kHelperGotIt);
    CloseHandle(m);
  }
}

// A process that closes its only handle while holding the mutex still holds it: the name stays, and
// nobody else takes the mutex until that process ends.
TEST(NamedMutex, ClosingTheLastHandleWhileHoldingKeepsItHeld) {
  const std::string name = UniqueName("closeheld");
  HelperFlag flag(name);
  ASSERT_NE(flag.value, nullptr);
  const int pid = StartHelper("close-held", name);
  ASSERT_TRUE(flag.WaitRaised());
  HANDLE m = CreateMutexW(nullptr, FALSE, Wide(name).c_str());
  ASSERT_NE(m, nullptr);
  // The helper has closed its handle by now, so finding an existing mutex proves that the name
  // outlived it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
  EXPECT_EQ(RunHelper("try", name), kHelperTimedOut);
  // Written only after the checks that need the helper alive; the wait for its end follows.
  flag.value[0] = 2;
  EXPECT_EQ(WaitHelper(pid), kHelperOk);
  EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

// Processes that each create, take, release and close the mutex, so that it is made and let go of
// again and again, never hold it together and lose no update.
TEST(NamedMutex, ProcessesMakingAndClosingItNeverHoldItTogether) {
  const std::string name = UniqueName("churn");
  HelperFlag flag(name);
  ASSERT_NE(flag.value, nullptr);
  constexpr int kProcesses = 4;
  std::vector<int> pids;
  // This process never opens the mutex itself, since a handle here would keep it in existence and
  // the helpers would no longer create it anew.
  for (int i = 0; i < kProcesses; ++i) pids.push_back(StartHelper("churn", name));
  for (int pid : pids) EXPECT_EQ(WaitHelper(pid), kHelperOk);
  // With four processes the total is four times kChurnIterations; two holders at once could
  // overwrite each other's update and leave it lower.
  EXPECT_EQ(flag.value[0], long{kProcesses} * kChurnIterations);
}

TEST(WaitForSingleObject, TimesOutOnAHeldMutex) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  DWORD r = 0;
  // Waits on a second thread because this one owns the mutex and would be let in at once.
  std::thread([&] { r = WaitForSingleObject(m, 20); }).join();
  EXPECT_EQ(r, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

}  // namespace
