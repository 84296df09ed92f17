// Run-time registration of the pool interfaces' proxy/stubs per apartment, and its undoing.
#include "PoolProxyStubs.h"

#include "PoolInterfaces.h"

#include "com/com.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace {

using vl::test::HrIs;

// Checks that proxy/stub registration follows the COM apartment it was made in. The tests register
// and then look for two effects: the mapping from an interface's IID to the shared CLSID, and a
// class object for that CLSID, which this helper asks for and releases at once. The CLSID survives
// the end of an apartment but returns to GUID_NULL after an explicit unregister. Tests that depend
// on a thread's COM state start a thread of their own.
bool FactoryRegistered(REFCLSID clsid) {
  IPSFactoryBuffer* f = nullptr;
  HRESULT hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, __uuidof(IPSFactoryBuffer),
                                reinterpret_cast<void**>(&f));
  if (f) f->Release();
  return SUCCEEDED(hr);
}

TEST(RegisterProxyStubs, EveryInterfaceOfBothFilesMapsToOneClass) {
  vl::com::ScopedCoInit coinit;
  ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
  const CLSID clsid = pool::ProxyStubClsid();
  ASSERT_FALSE(IsEqualCLSID(clsid, GUID_NULL));
  const IID* iids[] = {&IID_IProcessPoolWork,   &IID_IProcessPoolClient, &IID_IProcessPoolManager,
                       &IID_IProcessPoolAbortable, &IID_IProcessPoolServer, &IID_IProcessPoolWorker,
                       &IID_IGetLangsWork,       &IID_IWorkProgress,      &IID_IRecognizeImageWork};
  for (const IID* iid : iids) {
    CLSID got{};
    EXPECT_THAT(CoGetPSClsid(*iid, &got), HrIs(S_OK));
    EXPECT_TRUE(IsEqualCLSID(got, clsid));
  }
  EXPECT_TRUE(FactoryRegistered(clsid));
  // A second call on the thread registers nothing new.
  EXPECT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
  EXPECT_TRUE(IsEqualCLSID(pool::ProxyStubClsid(), clsid));
}

TEST(RegisterProxyStubs, RegistersAgainAfterTheApartmentEndsWithTheSameClsid) {
  // Copied out because the block's apartment, and its class registration, end before the
  // comparison.
  CLSID first;
  {
    vl::com::ScopedCoInit coinit;
    ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
    first = pool::ProxyStubClsid();
  }
  vl::com::ScopedCoInit coinit;
  // The ended apartment took its class registration with it.
  EXPECT_FALSE(FactoryRegistered(first));
  ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
  EXPECT_TRUE(IsEqualCLSID(pool::ProxyStubClsid(), first));
  EXPECT_TRUE(FactoryRegistered(first));
}

// The list is built at the first registration after the exit callback's undoing: when it cannot be
// allocated, nothing is registered and the caller hears why.
TEST(RegisterProxyStubs, AListThatCannotBeAllocatedIsOutOfMemory) {
  vl::com::ScopedCoInit coinit;
  // Drops a list left by earlier tests, so the next registration has to allocate. The result is
  // ignored, since there may be nothing to undo.
  pool::UnregisterProxyStubs();
  pool::ProxyFileListAlloc = [](size_t, size_t) -> void* { return nullptr; };
  const HRESULT failed = pool::RegisterProxyStubs();
  // Put back before the first check, so a failed assertion can't leave later tests with an
  // allocator that returns null.
  pool::ProxyFileListAlloc = [](size_t count, size_t size) { return std::calloc(count, size); };
  EXPECT_THAT(failed, HrIs(E_OUTOFMEMORY));
  EXPECT_TRUE(IsEqualCLSID(pool::ProxyStubClsid(), GUID_NULL));
  ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
  EXPECT_TRUE(FactoryRegistered(pool::ProxyStubClsid()));
}

TEST(RegisterProxyStubs, NeedsAnApartment) {
  HRESULT hr = S_OK;
  // A new thread has not called CoInitialize, whatever the test's main thread did before.
  std::thread([&] { hr = pool::RegisterProxyStubs(); }).join();
  EXPECT_THAT(hr, HrIs(CO_E_NOTINITIALIZED));
}

TEST(RegisterProxyStubs, MultithreadedApartmentHasItsOwnFlag) {
  HRESULT hr = E_FAIL;
  bool mapped = false;
  std::thread([&] {
    vl::com::ScopedCoInit mta(COINIT_MULTITHREADED);
    hr = pool::RegisterProxyStubs();
    CLSID got{};
    // Read inside the thread, while its apartment still exists.
    mapped = SUCCEEDED(CoGetPSClsid(IID_IWorkProgress, &got)) && IsEqualCLSID(got, pool::ProxyStubClsid());
  }).join();
  EXPECT_THAT(hr, HrIs(S_OK));
  EXPECT_TRUE(mapped);
}

std::vector<int> g_calls;
void Record(int argument) { g_calls.push_back(argument); }

// Needs a fresh thread, so that its initialize count starts at 0. The count goes 1, 2, 1, 0, and
// the spies run only at 0, in the order they were installed: 5, then 6.
TEST(InstallApartmentSpy, CallsBackOnceAtTheLastUninitialize) {
  std::vector<int> places;
  std::thread([&] {
    g_calls.clear();
    CoInitialize(nullptr);
    places.push_back(pool::InstallApartmentSpy(&Record, 5));
    places.push_back(pool::InstallApartmentSpy(&Record, 6));
    CoInitialize(nullptr);
    CoUninitialize();  // not the last
    EXPECT_TRUE(g_calls.empty());
    CoUninitialize();
    EXPECT_EQ(g_calls, (std::vector<int>{5, 6}));
    CoInitialize(nullptr);
    CoUninitialize();  // each spy called back once only
    EXPECT_EQ(g_calls.size(), 2u);
  }).join();
  // The returned places count from 1.
  EXPECT_EQ(places, (std::vector<int>{1, 2}));
}

TEST(UnregisterProxyStubs, RemovesTheMappingsAndRevokes) {
  vl::com::ScopedCoInit coinit;
  ASSERT_THAT(pool::RegisterProxyStubs(), HrIs(S_OK));
  // Kept in a local because ProxyStubClsid gives GUID_NULL once the registration is undone, and
  // the factory check still needs the old value.
  const CLSID clsid = pool::ProxyStubClsid();
  EXPECT_THAT(pool::UnregisterProxyStubs(), HrIs(S_OK));
  CLSID got{};
  EXPECT_THAT(CoGetPSClsid(IID_IRecognizeImageWork, &got), HrIs(REGDB_E_IIDNOTREG));
  EXPECT_FALSE(FactoryRegistered(clsid));
  EXPECT_TRUE(IsEqualCLSID(pool::ProxyStubClsid(), GUID_NULL));
  // Nothing left to revoke.
  EXPECT_THAT(pool::UnregisterProxyStubs(), HrIs(CO_E_OBJNOTREG));
}

}  // namespace
