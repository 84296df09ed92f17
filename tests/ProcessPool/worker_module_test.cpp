// The worker's shell: command line, exception rule, log switch, the pull and push sessions and
// the worker object, against an in-process scripted server.
#include "WorkerErrors.h"
#include "WorkerLog.h"
#include "WorkerModule.h"

#include "com/apartment.h"
#include "WorkerSystem.h"
#include "com/classobj.h"
#include "support/hr_matchers.h"

#include "ExecutorDispatch.h"
#include "pool_doubles.h"
#include "worker_start_cases.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

namespace {

using pooltest::FakeGetLangsWork;
using pooltest::FakeRecognizeWork;
using pooltest::FakeServer;
using pooltest::ScopedSystem;
using vl::test::HrIs;

// The text constant below spells this same GUID, so the two must change together: tests pass the
// text in and expect this binary form at CoCreateInstance. The text is in lower case, so parsing
// has to ignore case.
constexpr CLSID kServerId = VL_GUID("5E1F0C3A-7B2D-4C9E-8A61-0F2B3C4D5E6F");
constexpr char16_t kServerText[] = u"{5e1f0c3a-7b2d-4c9e-8a61-0f2b3c4d5e6f}";
constexpr char16_t kRecognizeId[] = u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}";
constexpr char16_t kGetLangsId[] = u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}";
constexpr HRESULT CO_E_CLASSSTRING_ = VL_HR(0x800401F3);
// The recording CoCreateInstance returns this when no server is set, which makes it the sign that
// a command line was accepted and the session got as far as creating the server.
constexpr HRESULT REGDB_E_CLASSNOTREG_ = VL_HR(0x80040154);

// What the session asked of CoCreateInstance, and the server it hands back.
struct Connection {
  int calls = 0;
  CLSID clsid{};
  DWORD context = 0;
  IID iid{};
  IUnknown* server = nullptr;  // borrowed; null means "no server runs"
};
// The replacement for CoCreateInstance is a plain function with no state of its own, so it finds
// the running test's record through this pointer. It is null outside a fixture.
Connection* g_connection = nullptr;

// The request is recorded before the outcome is decided, so a refused creation counts as a call
// too.
HRESULT RecordingCoCreateInstance(REFCLSID clsid, IUnknown*, DWORD context, REFIID iid, void** ppv) {
  Connection& c = *g_connection;
  ++c.calls;
  c.clsid = clsid;
  c.context = context;
  c.iid = iid;
  *ppv = nullptr;
  if (!c.server) return REGDB_E_CLASSNOTREG_;
  // QueryInterface adds the reference that the caller releases; the pointer in the record stays
  // borrowed.
  return c.server->QueryInterface(iid, ppv);
}

class WorkerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_connection = &connection_;
    sys_->CoCreateInstance = RecordingCoCreateInstance;
    // The server here is an in-process double: nothing to marshal, and no apartment made.
    sys_->RegisterProxyStubs = [] { return S_OK; };
  }
  // The record is a member of the fixture and dies with it, so the pointer must not outlive the
  // test.
  void TearDown() override { g_connection = nullptr; }

  ScopedSystem sys_;
  Connection connection_;
};

// No server stands behind any row. An accepted command line therefore ends in REGDB_E_CLASSNOTREG
// after exactly one creation call, and a refused one ends in its own HRESULT with no call.
TEST_F(WorkerSessionTest, CommandLineDecidesWhetherTheServerIsContacted) {
  // The array ends with a zero character, which the - 1 leaves out: 38 characters remain, the 36
  // of the GUID and two braces.
  const std::string server(std::begin(kServerText), std::end(kServerText) - 1);
  for (const auto& c : pooltest::CommandLineCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::u16string> args;
    for (const std::string& a : pooltest::WithServer(c.args, server)) args.emplace_back(a.begin(), a.end());
    std::vector<const char16_t*> argv;
    // Pointers are taken only once args is complete. Growing the vector moves its strings, and a
    // short string keeps its characters inside the object, so earlier pointers would dangle.
    for (const auto& a : args) argv.push_back(a.c_str());
    const bool connects = c.refused == S_OK;
    // Assigning in place starts the row with a zero count and leaves g_connection valid.
    connection_ = Connection{};
    pool::WorkerModule module;
    EXPECT_THAT(module.Run(int(argv.size()), argv.data()), HrIs(connects ? REGDB_E_CLASSNOTREG_ : c.refused));
    EXPECT_EQ(connection_.calls, connects ? 1 : 0);
    if (connects) {
      EXPECT_EQ(connection_.clsid, kServerId);
      EXPECT_EQ(connection_.context, DWORD(CLSCTX_LOCAL_SERVER));
      EXPECT_EQ(connection_.iid, __uuidof(IProcessPoolServer));
    }
  }
}

// A missing mode is reported under processPoolServerId and a mode of 2 under
// serverSideWorkQueueProcessing. An exception of another type would escape the handlers and fail
// the test.
TEST(ParseCommandLineTest, InvalidArgumentsNameTheToken) {
  const char16_t* onlyClsid[] = {kServerText};
  const char16_t* badMode[] = {kServerText, u"2"};
  try {
    pool::ParseCommandLine(1, onlyClsid);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "processPoolServerId");
  }
  try {
    pool::ParseCommandLine(2, badMode);
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "serverSideWorkQueueProcessing");
  }
}

TEST(WorkerExceptionRuleTest, EachKindBecomesItsHResult) {
  struct Case {
    const char* name;
    void (*raise)();
    HRESULT expected;
  };
  // A Win32 code keeps its low 16 bits under 0x80070000: 5 becomes 0x80070005, which is
  // E_ACCESSDENIED, and 0x12345 becomes 0x80072345. A code that is already negative as an HRESULT,
  // such as 0x8007000E, passes unchanged.
  const Case cases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, E_OUTOFMEMORY},
      {"invalid argument", [] { throw std::invalid_argument("x"); }, E_INVALIDARG},
      {"Win32 5", [] { throw pool::Win32Error(5); }, E_ACCESSDENIED},
      {"Win32 above 16 bits", [] { throw pool::Win32Error(0x12345); }, VL_HR(0x80072345)},
      {"Win32 negative stays", [] { throw pool::Win32Error(0x8007000Eu); }, E_OUTOFMEMORY},
      // A failure whose system error is 0 must not turn into success.
      {"Win32 0", [] { throw pool::Win32Error(0); }, E_FAIL},
      {"COM error", [] { throw vl::HResultError(E_UNEXPECTED); }, E_UNEXPECTED},
      {"other exception", [] { throw std::runtime_error("x"); }, E_FAIL},
      {"not an exception class", [] { throw 42; }, E_FAIL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(pool::GuardWorkerCall([&]() -> HRESULT {
                  c.raise();
                  // Reached only if raise did not throw; no row expects S_OK, so that would fail
                  // the row.
                  return S_OK;
                }),
                HrIs(c.expected));
  }
}

TEST(WorkerLogTest, SwitchIsOnForANonZeroNumberOfOneToFifteenCharacters) {
  for (const auto& c : pooltest::LogSwitchCases()) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // A std::string cannot be built from null. An unset variable and an empty one both arrive as
    // length 0 with empty text, and both leave the log off.
    const std::string value = c.value ? c.value : "";
    const std::u16string wide(value.begin(), value.end());
    // As GetEnvironmentVariableW reports it into 16 characters: the length, or the size it needs.
    const DWORD length = !c.value ? 0 : value.size() < 16 ? DWORD(value.size()) : DWORD(value.size() + 1);
    // Fifteen characters give length 15 and the text is passed. Sixteen give length 17, and empty
    // text is passed because the buffer could not have held the value.
    EXPECT_EQ(pool::LogSwitchFromValue(length < 16 ? wide.c_str() : u"", length), c.logs);
  }
}

TEST(WorkerLogTest, LineHasPrefixFileLineAndText) {
  // Static, so that the lambda can reach it without a capture and still convert to a function
  // pointer. Being static it also survives a repeated run, hence the clear below.
  static std::string captured;
  ScopedSystem sys;
  sys->OutputDebugStringA = [](const char* text) { captured += text; };
  captured.clear();
  pool::SendLogLine("LPP!", "/src/a.cpp", 42, pool::FormatLogText("hr = %08x.", 0x80070057u));
  pool::SendLogLine("LPP!", "/src/a.cpp", 7, pool::FormatLogText("%s", ""));
  EXPECT_EQ(captured, "LPP!/src/a.cpp(42): hr = 80070057.\nLPP!/src/a.cpp(7): \n");
  // With the exclamation mark this makes 1001 characters, which must come back whole, so
  // formatting may not cut at a smaller fixed size.
  std::string longText(1000, 'x');
  EXPECT_EQ(pool::FormatLogText("%s!", longText.c_str()), longText + "!");
}

TEST_F(WorkerSessionTest, PullRunsEveryItemUntilGetWorkFails) {
  auto recognize = vl::MakeCom<FakeRecognizeWork>();
  auto langs = vl::MakeCom<FakeGetLangsWork>();
  auto server = vl::MakeCom<FakeServer>();
  constexpr HRESULT kStop = VL_HR(0x80041234);
  // Each row is the answer to one GetWork call. Only the last one is a failure, and its HRESULT
  // becomes the session's result.
  server->script = {
      {S_OK, vl::ComPtr<IUnknown>(recognize->Identity()), 0, kRecognizeId},
      // S_FALSE still hands out an item to run.
      {S_FALSE, vl::ComPtr<IUnknown>(langs->Identity()), 0, kGetLangsId},
      // A failing dispatch does not end the session, and the item hears of it.
      {S_OK, vl::ComPtr<IUnknown>(langs->Identity()), 7, u"whatever"},
      {kStop, {}, 0, u""},
  };
  connection_.server = server->Identity();
  pool::WorkerModule module;
  EXPECT_THAT(pool::RunWorkerSession(module, kServerId, false), HrIs(kStop));
  EXPECT_EQ(server->next, server->script.size());
  EXPECT_EQ(recognize->statuses, std::vector<LONG>{FakeRecognizeWork::kInitRefused});
  // The same double is handed out in two rows, so it hears twice: once from its own refused start
  // and once from the dispatch that could not use its text.
  EXPECT_EQ(langs->statuses, (std::vector<LONG>{FakeGetLangsWork::kInitRefused, E_INVALIDARG}));
  // The script holds a reference for each row, two of them on langs. Once they are dropped, a
  // count above 1 would be a reference the session leaked.
  server->script.clear();
  // Only the script and this test hold the items now.
  EXPECT_EQ(recognize->RefCount(), 1u);
  EXPECT_EQ(langs->RefCount(), 1u);
  EXPECT_EQ(server->RefCount(), 1u);
}

TEST_F(WorkerSessionTest, PushServesTheServerInsideRegisterWorker) {
  auto recognize = vl::MakeCom<FakeRecognizeWork>();
  auto server = vl::MakeCom<FakeServer>();
  std::vector<HRESULT> results;
  LONG pid = 0;
  // The lambda captures locals by reference, which holds because it runs inside RunWorkerSession.
  // The S_FALSE it returns must come out as the session's result.
  server->push = [&](IProcessPoolWorker* worker) {
    EXPECT_THAT(worker->GetProcessId(&pid), HrIs(S_OK));
    results.push_back(worker->DoWork(recognize->Identity(), 0, kRecognizeId));
    results.push_back(worker->DoWork(recognize->Identity(), 1, u"no separator"));
    results.push_back(worker->DoWork(nullptr, 0, kGetLangsId));
    return S_FALSE;
  };
  connection_.server = server->Identity();
  pool::WorkerModule module;
  EXPECT_THAT(pool::RunWorkerSession(module, kServerId, true), HrIs(S_FALSE));
  EXPECT_EQ(server->registerCalls, 1);
  EXPECT_EQ(pid, LONG(getpid()));
  EXPECT_EQ(results, (std::vector<HRESULT>{FakeRecognizeWork::kInitRefused, E_INVALIDARG, E_INVALIDARG}));
  // Three DoWork calls leave two entries: the call with a null item failed with E_INVALIDARG but
  // had no item to tell.
  EXPECT_EQ(recognize->statuses, (std::vector<LONG>{FakeRecognizeWork::kInitRefused, E_INVALIDARG}));
}

TEST_F(WorkerSessionTest, SetUpFailuresEndTheSessionWithTheirHResult) {
  sys_->RegisterProxyStubs = [] { return E_UNEXPECTED; };
  pool::WorkerModule module;
  EXPECT_THAT(pool::RunWorkerSession(module, kServerId, false), HrIs(E_UNEXPECTED));
  EXPECT_EQ(connection_.calls, 0);

  // The real registration needs the thread's apartment, which Run would have made.
  vl::com::ScopedCoInit coinit;
  sys_->RegisterProxyStubs = DefaultSystem().RegisterProxyStubs;
  EXPECT_THAT(pool::RunWorkerSession(module, kServerId, true), HrIs(REGDB_E_CLASSNOTREG_));
  // The count is still 1 in total, because the failed registration above ended its session before
  // any creation.
  EXPECT_EQ(connection_.calls, 1);
}

TEST_F(WorkerSessionTest, CoInitializeFailureIsTheExitCode) {
  sys_->CoInitialize = [](void*) { return E_OUTOFMEMORY; };
  // The command line is a valid one, so the failure can only come from CoInitialize.
  const char16_t* argv[] = {kServerText, u"0"};
  pool::WorkerModule module;
  EXPECT_THAT(module.Run(2, argv), HrIs(E_OUTOFMEMORY));
  EXPECT_EQ(connection_.calls, 0);
}

std::atomic<int> g_serverLocks{0};

TEST(PoolWorkerObjectTest, AnswersItsInterfaceOnlyAndHoldsAModuleLock) {
  ScopedSystem sys;
  sys->CoAddRefServerProcess = [] { return ULONG(++g_serverLocks); };
  sys->CoReleaseServerProcess = [] { return ULONG(--g_serverLocks); };

  EXPECT_THAT(pool::CreatePoolWorkerObject(nullptr), HrIs(E_POINTER));
  // A garbage start value shows that the pointer is really written; further down, the refused
  // query must overwrite its own garbage with null.
  IProcessPoolWorker* worker = reinterpret_cast<IProcessPoolWorker*>(0xdeadbeef);
  ASSERT_THAT(pool::CreatePoolWorkerObject(&worker), HrIs(S_OK));
  EXPECT_EQ(g_serverLocks.load(), 1);

  void* p = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_THAT(worker->QueryInterface(__uuidof(IProcessPoolServer), &p), HrIs(E_NOINTERFACE));
  EXPECT_EQ(p, nullptr);
  EXPECT_THAT(worker->QueryInterface(__uuidof(IProcessPoolWorker), nullptr), HrIs(E_POINTER));
  for (const IID& iid : {__uuidof(IUnknown), __uuidof(IProcessPoolWorker)}) {
    ASSERT_THAT(worker->QueryInterface(iid, &p), HrIs(S_OK));
    // Each successful query added a reference. Releasing it here is what lets the last Release
    // below return 0 and drop the module lock.
    static_cast<IUnknown*>(p)->Release();
  }
  EXPECT_THAT(worker->GetProcessId(nullptr), HrIs(E_POINTER));
  EXPECT_EQ(worker->Release(), 0u);
  EXPECT_EQ(g_serverLocks.load(), 0);
}

}  // namespace
