// Executor dispatch: built-in executors by CLSID and executor modules by "module!{CLSID}".
#include "ExecutorDispatch.h"
#include "WorkerErrors.h"
#include "WorkerModule.h"
#include "WorkerSystem.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include "pool_doubles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using pooltest::FakeGetLangsWork;
using pooltest::FakeRecognizeWork;
using pooltest::PlainWork;
using pooltest::ScopedSystem;
using vl::test::HrIs;

constexpr HRESULT CO_E_CLASSSTRING_ = VL_HR(0x800401F3);
constexpr HRESULT REGDB_E_CLASSNOTREG_ = VL_HR(0x80040154);
// The first group, 0x0A1B2C3D, is also the status that the rows running TestExecutor.dll expect to
// receive.
constexpr char16_t kExecutorClsid[] = u"{0A1B2C3D-1111-2222-3333-444455556666}";

// Widens byte by byte without decoding, so the result is right only for ASCII text, which the
// build folder's path therefore has to be.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Ends in a slash so that a module name can be appended directly.
std::string BinFolder() { return vl::test::BinDir() + "/"; }

// The work item a row passes in; kNone stands for a null pointer.
enum class Item { kRecognize, kGetLangs, kPlain, kNone };

// One call of RunExecutor: kind 0 takes a bare CLSID as the id, kind 1 takes "module!{CLSID}". The
// expected code is the return value, and the statuses are what the passed item recorded.
struct DispatchCase {
  const char* name;
  LONG kind;
  std::u16string id;
  Item item;
  HRESULT expected;
  std::vector<LONG> statuses;  // reports the work item received: every outcome but a null item's
};

class ExecutorDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Bare module names resolve in the program's folder: here, the build's bin folder.
    sys_->ProgramFolder = [] {
      // Static because the lambda hands out a bare pointer into the string, which has to stay
      // valid after the lambda returns.
      static const std::string folder = BinFolder();
      return folder.c_str();
    };
  }
  ScopedSystem sys_;
};

// Shows which executor ran without needing an engine. FakeRecognizeWork refuses its init
// parameters with a code of its own; DoWork then skips the engine, passes that code to SetStatus
// and returns it, so the same value appears as result and as status.
TEST_F(ExecutorDispatchTest, KindAndIdSelectWhatRuns) {
  const std::u16string bin = Wide(BinFolder());
  // The failing rows differ from a working one in a single respect where possible. Kind 7 comes
  // with a valid CLSID, so only the kind can cause E_INVALIDARG, and the bad CLSID text merely
  // lacks its braces. An id that cannot be split gives E_INVALIDARG, while one that splits but has
  // an unreadable CLSID gives CO_E_CLASSSTRING.
  const DispatchCase cases[] = {
      {"RecognizeImage", 0, u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}", Item::kRecognize,
       FakeRecognizeWork::kInitRefused, {FakeRecognizeWork::kInitRefused}},
      {"GetLangs in lower case", 0, u"{b2b0e1c1-fc3a-428e-b68c-212f716704cc}", Item::kGetLangs,
       FakeGetLangsWork::kInitRefused, {FakeGetLangsWork::kInitRefused}},
      {"work lacks the work interface", 0, u"{B2B0E1C1-FC3A-428E-B68C-212F716704CC}", Item::kPlain, E_INVALIDARG,
       {E_INVALIDARG}},
      {"RecognizeImage given GetLangs work", 0, u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}", Item::kGetLangs,
       E_INVALIDARG, {E_INVALIDARG}},
      {"null work", 0, u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}", Item::kNone, E_INVALIDARG, {}},
      {"CLSID not in the table", 0, kExecutorClsid, Item::kRecognize, REGDB_E_CLASSNOTREG_,
       {REGDB_E_CLASSNOTREG_}},
      {"bad CLSID text", 0, u"2C0321A4-8838-49DF-99BD-AE32B372F67C", Item::kRecognize, CO_E_CLASSSTRING_,
       {CO_E_CLASSSTRING_}},
      {"unknown kind", 7, u"{2C0321A4-8838-49DF-99BD-AE32B372F67C}", Item::kRecognize, E_INVALIDARG, {E_INVALIDARG}},
      {"module by path", 1, bin + u"TestExecutor.dll!" + kExecutorClsid, Item::kPlain, S_FALSE, {0x0A1B2C3D}},
      {"module by bare name", 1, u"TestExecutor.dll!" + std::u16string(kExecutorClsid), Item::kPlain, S_FALSE,
       {0x0A1B2C3D}},
      {"no separator", 1, u"TestExecutor.dll", Item::kPlain, E_INVALIDARG, {E_INVALIDARG}},
      {"empty id", 1, u"", Item::kPlain, E_INVALIDARG, {E_INVALIDARG}},
      {"bad CLSID after the separator", 1, u"TestExecutor.dll!{nope}", Item::kPlain, CO_E_CLASSSTRING_,
       {CO_E_CLASSSTRING_}},
      // An empty name must never resolve to the worker program itself.
      {"empty module name", 1, u"!" + std::u16string(kExecutorClsid), Item::kPlain, HRESULT_MOD_NOT_FOUND,
       {HRESULT_MOD_NOT_FOUND}},
      // Relative paths would be looked up from the current folder.
      {"relative path", 1, u"../bin/TestExecutor.dll!" + std::u16string(kExecutorClsid), Item::kPlain,
       HRESULT_MOD_NOT_FOUND, {HRESULT_MOD_NOT_FOUND}},
      {"missing module", 1, bin + u"Missing.dll!" + kExecutorClsid, Item::kPlain, HRESULT_MOD_NOT_FOUND,
       {HRESULT_MOD_NOT_FOUND}},
      {"module lacks the export", 1, bin + u"NoExport.dll!" + kExecutorClsid, Item::kPlain, HRESULT_PROC_NOT_FOUND,
       {HRESULT_PROC_NOT_FOUND}},
  };
  // Each row gets new work items and a new WorkerModule, so recorded statuses and reference counts
  // cannot carry over from the row before.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recognize = vl::MakeCom<FakeRecognizeWork>();
    auto langs = vl::MakeCom<FakeGetLangsWork>();
    auto plain = vl::MakeCom<PlainWork>();
    IUnknown* work = c.item == Item::kRecognize ? recognize->Identity()
                     : c.item == Item::kGetLangs ? langs->Identity()
                     : c.item == Item::kPlain    ? plain->Identity()
                                                 : nullptr;
    pool::WorkerModule module;
    EXPECT_THAT(module.RunExecutor(work, c.kind, c.id.c_str()), HrIs(c.expected));
    // A null item falls through to the plain one, which was not passed to the call, so its list is
    // empty as that row expects.
    const std::vector<LONG>& got = c.item == Item::kRecognize ? recognize->statuses
                                   : c.item == Item::kGetLangs ? langs->statuses
                                                               : plain->statuses;
    EXPECT_EQ(got, c.statuses);
    // Each of the three items is held once by its local pointer. A sum of 3 means that the call
    // gave back what it took, whichever item was used.
    EXPECT_EQ(recognize->RefCount() + langs->RefCount() + plain->RefCount(), 3u) << "a reference leaked";
  }
}

// The failed export lookup must not unload the module. The handle is looked up by the same full
// path that the id carried.
TEST_F(ExecutorDispatchTest, ModuleWithoutTheExportStaysLoaded) {
  std::u16string path = Wide(BinFolder()) + u"NoExport.dll";
  std::u16string id = path + u"!" + kExecutorClsid;
  auto plain = vl::MakeCom<PlainWork>();
  pool::WorkerModule module;
  EXPECT_THAT(module.RunExecutor(plain->Identity(), 1, id.c_str()), HrIs(HRESULT_PROC_NOT_FOUND));
  EXPECT_NE(System().GetModuleHandleW(path.c_str()), nullptr);
}

// Both lookups fail while the last error is 0. Converting 0 to an HRESULT gives S_OK, so a plain
// conversion would report success for a module that was never found; E_FAIL is expected instead.
TEST_F(ExecutorDispatchTest, LookupFailureWithoutASystemErrorIsStillAFailure) {
  sys_->GetModuleHandleW = [](const WCHAR*) { return HMODULE(nullptr); };
  sys_->LoadLibraryW = [](const WCHAR*) { return HMODULE(nullptr); };  // leaves GetLastError at 0
  std::u16string id = u"TestExecutor.dll!" + std::u16string(kExecutorClsid);
  pool::WorkerModule module;
  // The null work item does not get in the way: the result is E_FAIL and not the E_INVALIDARG of
  // the null work row, so the module lookup fails first.
  EXPECT_THAT(module.RunExecutor(nullptr, 1, id.c_str()), HrIs(E_FAIL));
}

// The module name keeps its colon and backslashes, since only "!" separates. The two kinds of bad
// id throw different types: HResultError for an unreadable CLSID, std::invalid_argument for a
// missing separator.
TEST(ParseDynamicExecutorIdTest, SplitsAtTheFirstSeparator) {
  pool::DynamicExecutorId id = pool::ParseDynamicExecutorId(u"C:\\x\\a.dll!{0A1B2C3D-1111-2222-3333-444455556666}");
  EXPECT_EQ(id.moduleName, u"C:\\x\\a.dll");
  EXPECT_EQ(id.executorId, VL_GUID("0A1B2C3D-1111-2222-3333-444455556666"));
  // The CLSID is everything after the first "!", so a second one makes it invalid.
  EXPECT_THROW(pool::ParseDynamicExecutorId(u"a!b!{0A1B2C3D-1111-2222-3333-444455556666}"), vl::HResultError);
  // Written out instead of using EXPECT_THROW because the message text is checked as well as the
  // type.
  try {
    pool::ParseDynamicExecutorId(u"a.dll");
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Invalid dynamic executor id");
  }
}

}  // namespace
