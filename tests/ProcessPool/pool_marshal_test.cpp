// The pool interfaces between two real processes: this test program starts itself again as the
// server peer (PoolMarshalPeer.Serve), which publishes a local server of a fresh CLSID.
#include "PoolProxyStubs.h"

#include "PoolInterfaces.h"

#include "com/com.h"
#include "com/marshal.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// Checks that calls on the pool interfaces keep their values, results and references when they
// cross a process boundary. Each fixture test spawns its own peer, gets a proxy to PeerServer and
// calls through it. The peer stores what it receives in g_peer, and the getters of PeerItem send
// it back, so a test proves a round trip by setting with one call and reading with another. Worker
// and LocalWork live on the test's side and are called by the peer. SetUp must register the
// proxy/stubs before the first remote call, and TearDown drops the proxy before it kills the peer.
extern char** environ;

namespace {

using vl::test::HrIs;

constexpr LONG kLongMin = std::numeric_limits<LONG>::min();
constexpr LONG kLongMax = std::numeric_limits<LONG>::max();
// No test registers this CLSID, so activation has to fail for it.
constexpr CLSID kMissingClsid = VL_GUID("0B9F4E61-5A22-4C7E-9E01-3C55D1A0F7B2");
// PeerServer::Configure compares the GUID it receives with this one and stores -12345 as the
// status on a mismatch, so a garbled GUID shows up as a wrong kind in GetExecutor.
constexpr GUID kConfigGuid = VL_GUID("11223344-5566-7788-99AA-BBCCDDEEFF00");

// Xors in one byte at a time and multiplies, wrapping modulo 2^32. With n == 0 the pointer isn't
// read, so the null data() an empty vector may give is fine. Both processes run the same function,
// so equal hashes stand for equal bytes without sending 10 MiB back.
uint32_t Fnv(const BYTE* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

// ---- the server peer's objects ----

struct PeerState {
  std::u16string text;
  // Kept beside the text because a null BSTR and an empty one are different answers. GetExecutor
  // returns null until Configure or GetInputImage has stored something.
  bool textNull = true;
  // Written by SetStatus, Configure and Signal, and read back as the kind of GetExecutor. During
  // RegisterWorker it ends up holding the worker's process id.
  LONG status = 0;
  UINT_PTR cookie = 0;
  // Starts at -1 so that a received array of length 0 differs from none received.
  LONG bytesLen = -1;
  uint32_t bytesHash = 0;
  double percent = 0;
  IProcessPoolWorker* worker = nullptr;  // borrowed during RegisterWorker
};
// Lives outside the COM objects because GetWork creates a new PeerItem for each call and
// GetInputParams a new PeerProgress. What one object receives can thus be read through another.
PeerState g_peer;

// Has no cancel flag of its own: a NaN percent means cancelled, and other values, such as 0, 100
// or -0.0, mean not cancelled.
class PeerProgress : public vl::ComObject<IWorkProgress> {
 public:
  HRESULT STDMETHODCALLTYPE Begin() override { return S_OK; }
  // Dies in the middle of the caller's call.
  HRESULT STDMETHODCALLTYPE End() override {
    // SIGKILL can't be handled, so no reply is sent and the caller sees its connection break while
    // it waits.
    kill(getpid(), SIGKILL);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetProgress(double percent, VARIANT_BOOL* cancel) override {
    g_peer.percent = percent;
    *cancel = std::isnan(percent) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Works from the stored percent, not from an argument, so a NaN that lost its nature on the way
  // would give VARIANT_FALSE here.
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* cancel) override {
    *cancel = std::isnan(g_peer.percent) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
};

class PeerItem : public vl::ComObject<IRecognizeImageWork> {
 public:
  // Reads back what the peer last received.
  HRESULT STDMETHODCALLTYPE GetExecutor(LONG* kind, BSTR* id) override {
    *kind = g_peer.status;
    *id = g_peer.textNull ? nullptr : SysAllocStringLen(g_peer.text.data(), UINT(g_peer.text.size()));
    return S_OK;
  }
  // The cookie comes back as the size of GetInputParams.
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR cookie) override {
    g_peer.cookie = cookie;
    return S_OK;
  }
  // Succeeds on purpose: an RPC_E_INVALIDMETHOD seen by the caller can then only come from the
  // marshalling layer, not from this object.
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return S_OK; }
  // Calls back into the caller's worker while its DoWork runs: the third level of nesting.
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    g_peer.status = status;
    // The worker is set only while RegisterWorker runs. Outside it the plain status stays; inside
    // it the caller's process id replaces the status, which shows that the callback reached the
    // other process.
    if (g_peer.worker) {
      LONG pid = 0;
      HRESULT hr = g_peer.worker->GetProcessId(&pid);
      if (FAILED(hr)) return hr;
      g_peer.status = pid;
    }
    return S_OK;
  }
  // S_FALSE rather than S_OK, so the test can tell that a success code arrives unchanged.
  HRESULT STDMETHODCALLTYPE Notify() override { return S_FALSE; }
  // Sends a null, an empty and a filled string in one reply, which OutBstrsKeepNullAndEmptyApart
  // tells apart.
  HRESULT STDMETHODCALLTYPE GetInitParams(BSTR* p1, BSTR* p2, BSTR* p3, LONG* p4) override {
    *p1 = nullptr;
    *p2 = SysAllocString(u"");
    *p3 = SysAllocString(u"Bin64\\x");
    *p4 = kLongMin;
    return S_OK;
  }
  // Echoes earlier calls: the cookie as the size, and the length and hash of the last SetResult in
  // the fifth and sixth fields, which the tests read as extractionFlag21 and reserved. The cast of
  // the hash to LONG keeps its bits, and the test casts it back. The caller owns the string and
  // the progress reference, which detach hands over.
  HRESULT STDMETHODCALLTYPE GetInputParams(BSTR* languages, RecognizeImageInputParams* params, UINT_PTR* size,
                                           IWorkProgress** progress) override {
    *languages = SysAllocString(u"eng,deu");
    *params = {kLongMin, kLongMax, 0, -1, g_peer.bytesLen, LONG(g_peer.bytesHash)};
    *size = g_peer.cookie;
    *progress = vl::MakeCom<PeerProgress>().detach();
    return S_OK;
  }
  // The last field is the length of the received name, so it depends on the argument while the
  // other six are fixed.
  HRESULT STDMETHODCALLTYPE GetInputImage(const WCHAR* name, RecognizeImageDescriptor* d) override {
    g_peer.text = name;
    g_peer.textNull = false;
    *d = {1, 2, 3, 4, 5, 6, LONG(g_peer.text.size())};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetResult(const BYTE* data, LONG length) override {
    g_peer.bytesLen = length;
    g_peer.bytesHash = Fnv(data, size_t(length));
    return S_OK;
  }

 protected:
  void* QueryExtra(REFIID iid) override {
    if (IsEqualIID(iid, __uuidof(IProcessPoolWork))) return static_cast<IProcessPoolWork*>(this);
    return nullptr;
  }
};

// One object answers four interfaces; the tests reach the other three by QueryInterface on the
// IProcessPoolServer proxy.
class PeerServer
    : public vl::ComObject<IProcessPoolServer, IProcessPoolManager, IProcessPoolClient, IProcessPoolAbortable> {
 public:
  // Returns S_FALSE with filled outputs, so marshalling must deliver them for success codes other
  // than S_OK. The reference from detach passes to the caller.
  HRESULT STDMETHODCALLTYPE GetWork(IUnknown** work, LONG* kind, BSTR* id) override {
    *work = static_cast<IRecognizeImageWork*>(vl::MakeCom<PeerItem>().detach());
    *kind = 1;
    *id = SysAllocString(u"TestExecutor.dll!{0}");
    return S_FALSE;
  }
  // Depth 2: the worker's DoWork, inside which the worker calls the item (depth 3), which calls
  // the worker again (depth 4).
  HRESULT STDMETHODCALLTYPE RegisterWorker(IProcessPoolWorker* worker) override {
    if (!worker) return E_POINTER;
    // Borrowed without AddRef, so it must be cleared before returning: a later SetStatus would
    // otherwise call through a pointer whose proxy may be gone.
    g_peer.worker = worker;
    auto item = vl::MakeCom<PeerItem>();
    HRESULT hr = worker->DoWork(static_cast<IRecognizeImageWork*>(item.get()), 7, u"RecognizeImage");
    g_peer.worker = nullptr;
    return hr;
  }
  // Returns b as its own HRESULT, which lets the caller choose the result. The values are stored
  // first, so they can be read back even after a chosen failure.
  HRESULT STDMETHODCALLTYPE Configure(REFGUID id, const WCHAR* text, LONG a, LONG b) override {
    g_peer.text = text;
    g_peer.textNull = false;
    g_peer.status = IsEqualGUID(id, kConfigGuid) ? a : -12345;
    return HRESULT(b);
  }
  HRESULT STDMETHODCALLTYPE SubmitWork(IProcessPoolWork* work) override {
    if (!work) return E_POINTER;
    // The work item lives in the test process, so this is a call back into it while the test waits
    // in SubmitWork.
    return work->SetStatus(99);
  }
  HRESULT STDMETHODCALLTYPE Signal(UINT_PTR cookie, LONG value) override {
    g_peer.cookie = cookie;
    g_peer.status = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Abort(UINT_PTR cookie) override {
    g_peer.cookie = cookie;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AbortLocal() override { return S_OK; }
};

class PeerFactory : public vl::ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    // The temporary pointer drops its reference at the end of the statement. On success the
    // reference taken by QueryInterface keeps the server alive; on failure the object goes away.
    return vl::MakeCom<PeerServer>()->QueryInterface(iid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// ---- the caller's side ----

class Worker : public vl::ComObject<IProcessPoolWorker> {
 public:
  HRESULT STDMETHODCALLTYPE GetProcessId(LONG* pid) override {
    *pid = LONG(getpid());
    return S_OK;
  }
  // Runs in the test process while RegisterWorker is still waiting. SetStatus(3) makes the peer
  // call GetProcessId here, and the peer then overwrites the 3 with that id, so the GetExecutor
  // that follows yields the process id. The S_FALSE at the end travels back as the result of
  // RegisterWorker.
  HRESULT STDMETHODCALLTYPE DoWork(IUnknown* work, LONG kind, const WCHAR* id) override {
    lastKind = kind;
    lastId = id;
    vl::ComPtr<IRecognizeImageWork> item;
    HRESULT hr = work->QueryInterface(IID_PPV_ARGS(item.put()));
    if (FAILED(hr)) return hr;
    hr = item->SetStatus(3);
    if (FAILED(hr)) return hr;
    LONG gotKind = 0;
    vl::Bstr gotId;
    hr = item->GetExecutor(&gotKind, gotId.put());
    statusSeen = gotKind;
    return FAILED(hr) ? hr : S_FALSE;
  }
  LONG lastKind = 0;
  std::u16string lastId;
  LONG statusSeen = 0;
};

// Only SetStatus succeeds, as it is the one call the peer makes on a submitted item.
class LocalWork : public vl::ComObject<IProcessPoolWork> {
 public:
  HRESULT STDMETHODCALLTYPE GetExecutor(LONG*, BSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetCookie(UINT_PTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetLocalObject() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatus(LONG status) override {
    statuses.push_back(status);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Notify() override { return E_NOTIMPL; }
  std::vector<LONG> statuses;
};

// A CLSID in text form has 32 hex digits, 4 hyphens and 2 braces, 38 characters, plus the
// terminator that makes the buffer 39. They are all ASCII, so narrowing each one loses nothing.
std::string ClsidText(REFCLSID c) {
  WCHAR t[39];
  StringFromGUID2(c, t, 39);
  return std::string(t, t + 38);
}

class PoolMarshalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(coinit_.hr(), HrIs(S_OK));
    ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
    ASSERT_THAT(CoCreateGuid(&clsid_), HrIs(S_OK));
    const std::string self = "/proc/self/exe";
    char exe[4096];
    // readlink writes no terminator, so one byte is held back for the zero stored at exe[n].
    ssize_t n = readlink(self.c_str(), exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    std::string filter = "--gtest_filter=PoolMarshalPeer.Serve";
    // The peer learns its CLSID from this variable. The string must outlive posix_spawn, because
    // envp points into its buffer.
    std::string env = "VL_MARSHAL_PEER_CLSID=" + ClsidText(clsid_);
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(env.data());
    envp.push_back(nullptr);
    char* argv[] = {exe, filter.data(), nullptr};
    ASSERT_EQ(posix_spawn(&peer_, exe, nullptr, nullptr, argv, envp.data()), 0);
    // Readiness, not timing: wait until the peer publishes its class.
    HRESULT hr = REGDB_E_CLASSNOTREG;
    // Only "not registered" is retried; another error ends the loop at once and fails the
    // assertion below. With 3000 tries and 10 ms between them, a peer that never comes up is given
    // up after about 30 seconds.
    for (int i = 0; i < 3000 && hr == REGDB_E_CLASSNOTREG; ++i) {
      hr = CoCreateInstance(clsid_, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(server_.put()));
      if (hr == REGDB_E_CLASSNOTREG) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_THAT(hr, HrIs(S_OK));
  }
  void TearDown() override {
    // Releases the proxy while the peer still runs, so the release doesn't meet a dead process.
    server_ = nullptr;
    // TearDown also runs after a failed SetUp, and peer_ is still 0 if that stopped before the
    // spawn; kill with pid 0 would signal the test's own process group.
    if (peer_ > 0) {
      kill(peer_, SIGKILL);
      // Reaps the killed child, which would otherwise stay a zombie until the test program ends.
      waitpid(peer_, nullptr, 0);
    }
  }
  // A failure is recorded but doesn't stop the test, since a function that returns a value can't
  // use ASSERT. The result is then null, so callers check it before use.
  template <class I>
  vl::ComPtr<I> Query() {
    vl::ComPtr<I> p;
    EXPECT_THAT(server_->QueryInterface(IID_PPV_ARGS(p.put())), HrIs(S_OK));
    return p;
  }
  vl::ComPtr<IRecognizeImageWork> Item() {
    vl::ComPtr<IUnknown> work;
    LONG kind = 0;
    vl::Bstr id;
    EXPECT_THAT(server_->GetWork(work.put(), &kind, id.put()), HrIs(S_FALSE));
    vl::ComPtr<IRecognizeImageWork> item;
    // GetWork may have failed above without ending the test, so a null pointer is possible here.
    if (work) {
      EXPECT_THAT(work->QueryInterface(IID_PPV_ARGS(item.put())), HrIs(S_OK));
    }
    return item;
  }

  // Declared before server_ and so destroyed after it: the apartment must outlast the proxies made
  // in it.
  vl::com::ScopedCoInit coinit_;
  CLSID clsid_{};
  pid_t peer_ = 0;
  vl::ComPtr<IProcessPoolServer> server_;
};

TEST(PoolMarshalPeer, Serve) {
  const char* text = std::getenv("VL_MARSHAL_PEER_CLSID");
  // In a normal run of the whole program the variable is unset, and without this the test would
  // serve forever.
  if (!text) GTEST_SKIP() << "runs only as the peer process";
  vl::com::ScopedCoInit coinit;
  // Comes before the class is published, because the waiting test may call as soon as activation
  // succeeds.
  ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
  std::u16string wide(text, text + std::strlen(text));
  CLSID clsid;
  ASSERT_THAT(CLSIDFromString(wide.c_str(), &clsid), HrIs(S_OK));
  DWORD cookie = 0;
  auto factory = vl::MakeCom<PeerFactory>();
  ASSERT_THAT(CoRegisterClassObject(clsid, factory.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              HrIs(S_OK));
  // Serves until the test kills it.
  vl::com::internal::WaitInApartment(INFINITE, [] { return false; });
}

// Uses no fixture, so no peer is started.
TEST(PoolMarshalLocal, NoRunningServerIsClassNotRegistered) {
  vl::com::ScopedCoInit coinit;
  vl::ComPtr<IProcessPoolServer> server;
  EXPECT_THAT(CoCreateInstance(kMissingClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(server.put())),
              HrIs(REGDB_E_CLASSNOTREG));
  EXPECT_EQ(server.get(), nullptr);
}

TEST_F(PoolMarshalTest, ScalarsAndStringsTravelBothWays) {
  auto manager = Query<IProcessPoolManager>();
  auto item = Item();
  ASSERT_TRUE(manager && item);
  struct Row {
    const char* name;
    const char16_t* text;
    LONG a;
    HRESULT b;
  };
  const Row rows[] = {
      {"empty text, long minimum, S_FALSE", u"", kLongMin, S_FALSE},
      {"text, long maximum, a failure", u"mapping\\name \u00e9\u4e2d", kLongMax, E_ACCESSDENIED},
      {"zero", u"x", 0, S_OK},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THAT(manager->Configure(kConfigGuid, row.text, row.a, LONG(row.b)), HrIs(row.b));
    // Both outputs start with values that no row expects, so a call that leaves them untouched
    // fails the checks.
    LONG kind = 1;
    BSTR id = reinterpret_cast<BSTR>(0xdeadbeef);
    ASSERT_THAT(item->GetExecutor(&kind, &id), HrIs(S_OK));
    EXPECT_EQ(kind, row.a);
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(std::u16string(id, SysStringLen(id)), std::u16string(row.text));
    SysFreeString(id);
  }
  // A null [in, string] pointer never leaves the caller.
  EXPECT_THAT(manager->Configure(kConfigGuid, nullptr, 1, 0), HrIs(RPC_X_NULL_REF_POINTER));

  // The largest value would come back changed if the cookie were cut to 32 bits on a 64-bit build.
  const UINT_PTR cookies[] = {0, 1, std::numeric_limits<UINT_PTR>::max()};
  for (UINT_PTR c : cookies) {
    SCOPED_TRACE(c);
    EXPECT_THAT(item->SetCookie(c), HrIs(S_OK));
    BSTR lang = nullptr;
    RecognizeImageInputParams params;
    UINT_PTR size = 0;
    vl::ComPtr<IWorkProgress> progress;
    ASSERT_THAT(item->GetInputParams(&lang, &params, &size, progress.put()), HrIs(S_OK));
    EXPECT_EQ(size, c);
    EXPECT_EQ(params.preprocessingMode24Off, kLongMin);
    EXPECT_EQ(params.preprocessingFlag11, kLongMax);
    EXPECT_EQ(params.extractionFlag9, -1);
    EXPECT_EQ(std::u16string(lang), u"eng,deu");
    SysFreeString(lang);
    EXPECT_NE(progress.get(), nullptr);
  }
}

TEST_F(PoolMarshalTest, OutBstrsKeepNullAndEmptyApart) {
  auto item = Item();
  ASSERT_TRUE(item);
  // The garbage start value shows that a null string is written to the output, not just left out.
  BSTR p1 = reinterpret_cast<BSTR>(0xdeadbeef), p2 = nullptr, p3 = nullptr;
  LONG p4 = 0;
  ASSERT_THAT(item->GetInitParams(&p1, &p2, &p3, &p4), HrIs(S_OK));
  EXPECT_EQ(p1, nullptr);
  ASSERT_NE(p2, nullptr);
  EXPECT_EQ(SysStringLen(p2), 0u);
  EXPECT_EQ(std::u16string(p3), u"Bin64\\x");
  EXPECT_EQ(p4, kLongMin);
  SysFreeString(p2);
  SysFreeString(p3);
}

TEST_F(PoolMarshalTest, ByteArraysOfEveryUsedSize) {
  auto item = Item();
  ASSERT_TRUE(item);
  // The last size is 10 * 2^20 = 10485760 bytes.
  const size_t sizes[] = {0, 1, 10u << 20};
  for (size_t n : sizes) {
    SCOPED_TRACE(n);
    std::vector<BYTE> data(n);
    // Gives 7, 38, 69 and so on, modulo 256. Neighbouring bytes differ, so shifted or swapped
    // blocks are likely to change the hash.
    for (size_t i = 0; i < n; ++i) data[i] = BYTE(i * 31 + 7);
    ASSERT_THAT(item->SetResult(data.data(), LONG(n)), HrIs(S_OK));
    BSTR lang = nullptr;
    RecognizeImageInputParams params;
    UINT_PTR size = 0;
    vl::ComPtr<IWorkProgress> progress;
    ASSERT_THAT(item->GetInputParams(&lang, &params, &size, progress.put()), HrIs(S_OK));
    SysFreeString(lang);
    EXPECT_EQ(params.extractionFlag21, LONG(n));
    EXPECT_EQ(uint32_t(params.reserved), Fnv(data.data(), n));
  }
  // Caller-side bounds: a negative length, and a null array with a length.
  EXPECT_THAT(item->SetResult(nullptr, -1), HrIs(RPC_S_INVALID_BOUND));
  EXPECT_THAT(item->SetResult(nullptr, 4), HrIs(RPC_X_NULL_REF_POINTER));
}

TEST_F(PoolMarshalTest, DoublesVariantBoolsAndDescriptors) {
  auto item = Item();
  ASSERT_TRUE(item);
  BSTR lang = nullptr;
  RecognizeImageInputParams params;
  UINT_PTR size = 0;
  vl::ComPtr<IWorkProgress> progress;
  ASSERT_THAT(item->GetInputParams(&lang, &params, &size, progress.put()), HrIs(S_OK));
  SysFreeString(lang);
  ASSERT_TRUE(progress);
  struct Row {
    double percent;
    VARIANT_BOOL cancel;
  };
  const Row rows[] = {{0, VARIANT_FALSE}, {100, VARIANT_FALSE}, {std::nan(""), VARIANT_TRUE}, {-0.0, VARIANT_FALSE}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.percent);
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so the call must have written the
    // result.
    VARIANT_BOOL cancel = 7;
    EXPECT_THAT(progress->SetProgress(row.percent, &cancel), HrIs(S_OK));
    EXPECT_EQ(cancel, row.cancel);
    cancel = 7;
    EXPECT_THAT(progress->IsCancelled(&cancel), HrIs(S_OK));
    EXPECT_EQ(cancel, row.cancel);
  }
  EXPECT_THAT(progress->Begin(), HrIs(S_OK));
  EXPECT_THAT(progress->IsCancelled(nullptr), HrIs(RPC_X_NULL_REF_POINTER));

  RecognizeImageDescriptor d;
  // Sets each LONG to -1, which none of the expected fields equals.
  std::memset(&d, 0xff, sizeof d);
  ASSERT_THAT(item->GetInputImage(u"Local\\vl-map", &d), HrIs(S_OK));
  EXPECT_EQ(d.width, 1);
  EXPECT_EQ(d.yResolution, 5);
  // The name Local\vl-map has 5 + 1 + 6 = 12 characters, and the peer puts that count in the last
  // field.
  EXPECT_EQ(d.pageIndex, 12);
}

TEST_F(PoolMarshalTest, RemoteQueryInterfaceAndDerivedSlots) {
  vl::ComPtr<IUnknown> work;
  LONG kind = 0;
  vl::Bstr id;
  ASSERT_THAT(server_->GetWork(work.put(), &kind, id.put()), HrIs(S_FALSE));
  EXPECT_EQ(kind, 1);
  EXPECT_EQ(std::u16string(id.get()), u"TestExecutor.dll!{0}");
  vl::ComPtr<IRecognizeImageWork> recognize;
  EXPECT_THAT(work->QueryInterface(IID_PPV_ARGS(recognize.put())), HrIs(S_OK));
  // A failed QueryInterface must null its output, so the pointer starts as garbage.
  void* langs = reinterpret_cast<void*>(0xdeadbeef);
  EXPECT_THAT(work->QueryInterface(__uuidof(IGetLangsWork), &langs), HrIs(E_NOINTERFACE));
  EXPECT_EQ(langs, nullptr);
  // The inherited SetStatus goes through IProcessPoolWork's code.
  ASSERT_THAT(recognize->SetStatus(42), HrIs(S_OK));
  LONG status = 0;
  vl::Bstr text;
  ASSERT_THAT(recognize->GetExecutor(&status, text.put()), HrIs(S_OK));
  EXPECT_EQ(status, 42);
  // One identity for every interface of the object.
  vl::ComPtr<IUnknown> identity;
  ASSERT_THAT(recognize->QueryInterface(IID_PPV_ARGS(identity.put())), HrIs(S_OK));
  // COM requires QueryInterface for IUnknown to give the same pointer whichever interface it is
  // asked through, and proxies have to keep that rule too.
  EXPECT_EQ(identity.get(), work.get());
  EXPECT_THAT(recognize->Notify(), HrIs(S_FALSE));
}

TEST_F(PoolMarshalTest, LocalMethodsFailThroughAProxy) {
  auto item = Item();
  auto abortable = Query<IProcessPoolAbortable>();
  ASSERT_TRUE(item && abortable);
  // The peer's own method would return S_OK, so this error shows that the call was stopped before
  // it got there.
  EXPECT_THAT(item->GetLocalObject(), HrIs(RPC_E_INVALIDMETHOD));
  EXPECT_THAT(abortable->AbortLocal(), HrIs(RPC_E_INVALIDMETHOD));
  EXPECT_THAT(abortable->Abort(5), HrIs(S_OK));
}

TEST_F(PoolMarshalTest, InterfacePointersInAndBack) {
  auto client = Query<IProcessPoolClient>();
  ASSERT_TRUE(client);
  auto local = vl::MakeCom<LocalWork>();
  EXPECT_THAT(client->SubmitWork(local.get()), HrIs(S_OK));
  EXPECT_EQ(local->statuses, std::vector<LONG>{99});
  // Unlike a null string, a null interface pointer does travel: E_POINTER is the peer's own
  // answer.
  EXPECT_THAT(client->SubmitWork(nullptr), HrIs(E_POINTER));
  EXPECT_THAT(client->Signal(~UINT_PTR(0), -1), HrIs(S_OK));
  // The peer released its proxy: only the test's reference is left.
  local->AddRef();
  // Release returns the count that is left. The pair goes from 1 to 2 and back to 1; a reference
  // still held for the peer would make it 2.
  EXPECT_EQ(local->Release(), 1u);
}

TEST_F(PoolMarshalTest, NestedCallbacksInPushMode) {
  auto worker = vl::MakeCom<Worker>();
  // S_FALSE starts in Worker::DoWork and passes through the peer's RegisterWorker.
  EXPECT_THAT(server_->RegisterWorker(worker.get()), HrIs(S_FALSE));
  EXPECT_EQ(worker->lastKind, 7);
  EXPECT_EQ(worker->lastId, u"RecognizeImage");
  // The item called back into this process's GetProcessId from inside SetStatus.
  EXPECT_EQ(worker->statusSeen, LONG(getpid()));
  worker->AddRef();
  EXPECT_EQ(worker->Release(), 1u);
}

TEST_F(PoolMarshalTest, PeerKilledMidCallGivesAnRpcError) {
  auto item = Item();
  ASSERT_TRUE(item);
  BSTR lang = nullptr;
  RecognizeImageInputParams params;
  UINT_PTR size = 0;
  vl::ComPtr<IWorkProgress> progress;
  ASSERT_THAT(item->GetInputParams(&lang, &params, &size, progress.put()), HrIs(S_OK));
  SysFreeString(lang);
  // The peer dies inside this call, so the error differs from the one that later calls get.
  EXPECT_THAT(progress->End(), HrIs(RPC_S_SERVER_UNAVAILABLE));
  // A different object of the same peer is cut off as well, as the whole process is gone.
  EXPECT_THAT(item->SetStatus(1), HrIs(RPC_E_DISCONNECTED));
  VARIANT_BOOL cancel;
  EXPECT_THAT(progress->IsCancelled(&cancel), HrIs(RPC_E_DISCONNECTED));
}

}  // namespace
