// Apartment counts and models, initialise spies, and the proxy/stub CLSID map. Each test runs
// its apartment work on a fresh thread so that the process's main STA is known.
#include "com/apartment.h"
#include "com/object.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using vl::test::HrIs;

// Drives COM apartment entry, exit and queries on threads that are started and joined one at a
// time. Because the join blocks the caller, a nested call runs while the outer thread still holds
// its apartment, which is how the tests set up a main STA, a second STA and an implicit MTA
// member. Spy tests register a RecordingSpy, make a series of calls and compare the text log it
// fills. Apartment counts belong to a thread, so balanced CoUninitialize calls matter within each
// body.
template <class F>
void OnThread(F f) {
  std::thread t(f);
  t.join();
}

// Turns spy callbacks into lines of text so that order and arguments can be compared in one step.
// It keeps only a pointer to the log, so the test's vector must outlive the callbacks.
class RecordingSpy final : public vl::ComObject<IInitializeSpy> {
 public:
  // By default the spy passes the result through; postInitResult takes effect only when replace is
  // true.
  explicit RecordingSpy(std::vector<std::string>* log, HRESULT postInitResult = 0, bool replace = false)
      : log_(log), post_(postInitResult), replace_(replace) {}
  // refs is the count before the call takes effect; PostInitialize gets the count after it.
  HRESULT STDMETHODCALLTYPE PreInitialize(DWORD coinit, DWORD refs) override {
    log_->push_back("PreInitialize(" + std::to_string(coinit) + "," + std::to_string(refs) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostInitialize(HRESULT hr, DWORD coinit, DWORD refs) override {
    log_->push_back("PostInitialize(" + Hex(hr) + "," + std::to_string(coinit) + "," + std::to_string(refs) + ")");
    // Whatever is returned here becomes the caller's result from CoInitializeEx, so a spy that
    // only watches must hand hr back.
    return replace_ ? post_ : hr;
  }
  HRESULT STDMETHODCALLTYPE PreUninitialize(DWORD refs) override {
    log_->push_back("PreUninitialize(" + std::to_string(refs) + ")");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostUninitialize(DWORD refs) override {
    log_->push_back("PostUninitialize(" + std::to_string(refs) + ")");
    return S_OK;
  }

 private:
  static std::string Hex(HRESULT hr) {
    // Eight digits and the terminator fit with room to spare.
    char b[16];
    std::snprintf(b, sizeof b, "%08X", static_cast<uint32_t>(hr));
    return b;
  }
  std::vector<std::string>* log_;
  HRESULT post_;
  bool replace_;
};

TEST(Apartment, InitializeCountsAndRefusesAnotherModel) {
  OnThread([] {
    EXPECT_THAT(CoInitialize(nullptr), HrIs(S_OK));
    // S_FALSE is still a success and adds a count, so it needs its own CoUninitialize.
    EXPECT_THAT(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), HrIs(S_FALSE));
    // A refused model adds no count. The thread holds two at this point, which the next two
    // CoUninitialize calls use up.
    EXPECT_THAT(CoInitializeEx(nullptr, COINIT_MULTITHREADED), HrIs(RPC_E_CHANGED_MODE));
    CoUninitialize();
    APTTYPE type;
    APTTYPEQUALIFIER q;
    EXPECT_THAT(CoGetApartmentType(&type, &q), HrIs(S_OK));  // one count left
    CoUninitialize();
    EXPECT_THAT(CoGetApartmentType(&type, &q), HrIs(CO_E_NOTINITIALIZED));
    CoUninitialize();  // unbalanced: ignored
    // With the count back at zero the thread may choose the other model.
    EXPECT_THAT(CoInitializeEx(nullptr, COINIT_MULTITHREADED), HrIs(S_OK));
    EXPECT_THAT(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), HrIs(RPC_E_CHANGED_MODE));
    CoUninitialize();
  });
}

TEST(Apartment, TypeTellsMainStaStaAndMta) {
  OnThread([] {
    APTTYPE type = APTTYPE(99);
    APTTYPEQUALIFIER q = APTTYPEQUALIFIER(99);
    EXPECT_THAT(CoGetApartmentType(&type, &q), HrIs(CO_E_NOTINITIALIZED));
    EXPECT_THAT(CoGetApartmentType(nullptr, &q), HrIs(E_INVALIDARG));

    ASSERT_THAT(CoInitialize(nullptr), HrIs(S_OK));
    EXPECT_THAT(CoGetApartmentType(&type, &q), HrIs(S_OK));
    EXPECT_EQ(type, APTTYPE_MAINSTA);
    // The outer thread is still inside the main STA, so this one becomes an ordinary STA.
    OnThread([] {
      APTTYPE t2;
      APTTYPEQUALIFIER q2;
      ASSERT_THAT(CoInitialize(nullptr), HrIs(S_OK));
      EXPECT_THAT(CoGetApartmentType(&t2, &q2), HrIs(S_OK));
      EXPECT_EQ(t2, APTTYPE_STA);
      CoUninitialize();
      // Leaving the STA first is what lets the same thread join the MTA.
      ASSERT_THAT(CoInitializeEx(nullptr, COINIT_MULTITHREADED), HrIs(S_OK));
      EXPECT_THAT(CoGetApartmentType(&t2, &q2), HrIs(S_OK));
      EXPECT_EQ(t2, APTTYPE_MTA);
      EXPECT_EQ(q2, APTTYPEQUALIFIER_NONE);
      OnThread([] {
        // A thread that never initialised lives in the process's MTA while it exists.
        APTTYPE t3;
        APTTYPEQUALIFIER q3;
        EXPECT_THAT(CoGetApartmentType(&t3, &q3), HrIs(S_OK));
        EXPECT_EQ(t3, APTTYPE_MTA);
        EXPECT_EQ(q3, APTTYPEQUALIFIER_IMPLICIT_MTA);
      });
      CoUninitialize();
    });
    CoUninitialize();
  });
}

TEST(Apartment, SpiesSeeEveryCallInOrderWithCounts) {
  OnThread([] {
    std::vector<std::string> log;
    auto spy = vl::MakeCom<RecordingSpy>(&log);
    ULARGE_INTEGER cookie;
    // Registering works before CoInitialize, so the spy sees the very first entry with a count of
    // 0.
    ASSERT_THAT(CoRegisterInitializeSpy(spy.get(), &cookie), HrIs(S_OK));
    // One reference is held by the local pointer and one by the registration.
    EXPECT_EQ(spy->RefCount(), 2u);

    EXPECT_THAT(CoInitialize(nullptr), HrIs(S_OK));
    EXPECT_THAT(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), HrIs(S_FALSE));
    EXPECT_THAT(CoInitializeEx(nullptr, COINIT_MULTITHREADED), HrIs(RPC_E_CHANGED_MODE));
    CoUninitialize();
    CoUninitialize();
    // The count is already zero, so this call must add nothing to the ten entries expected.
    CoUninitialize();  // not initialised: no calls

    // Initialise entries show the model and count before, then the result, model and count after.
    // CoInitialize reports model 2, the same as COINIT_APARTMENTTHREADED; COINIT_MULTITHREADED is
    // 0. The refused call is reported too, with the count at 2 on both sides.
    const std::vector<std::string> expected = {
        "PreInitialize(2,0)",  "PostInitialize(00000000,2,1)",
        "PreInitialize(2,1)",  "PostInitialize(00000001,2,2)",
        "PreInitialize(0,2)",  "PostInitialize(80010106,0,2)",
        "PreUninitialize(2)",  "PostUninitialize(1)",
        "PreUninitialize(1)",  "PostUninitialize(0)",
    };
    EXPECT_EQ(log, expected);

    EXPECT_THAT(CoRevokeInitializeSpy(cookie), HrIs(S_OK));
    EXPECT_EQ(spy->RefCount(), 1u);
    // A cookie works once; revoking it again is a bad argument.
    EXPECT_THAT(CoRevokeInitializeSpy(cookie), HrIs(E_INVALIDARG));
    // Starting from an empty log shows that the revoked spy hears nothing of the next pair of
    // calls.
    log.clear();
    EXPECT_THAT(CoInitialize(nullptr), HrIs(S_OK));
    CoUninitialize();
    EXPECT_TRUE(log.empty());
  });
}

TEST(Apartment, PostInitializeResultIsWhatTheCallerGets) {
  OnThread([] {
    std::vector<std::string> log;
    // The spy is told to replace the result, so a successful entry is reported as E_FAIL.
    auto spy = vl::MakeCom<RecordingSpy>(&log, E_FAIL, true);
    ULARGE_INTEGER cookie;
    ASSERT_THAT(CoRegisterInitializeSpy(spy.get(), &cookie), HrIs(S_OK));
    EXPECT_THAT(CoInitialize(nullptr), HrIs(E_FAIL));
    CoUninitialize();  // the apartment was entered all the same
    EXPECT_THAT(CoRevokeInitializeSpy(cookie), HrIs(S_OK));
    EXPECT_THAT(CoRegisterInitializeSpy(nullptr, &cookie), HrIs(E_INVALIDARG));
  });
}

TEST(Apartment, SpyCookieBelongsToItsThread) {
  OnThread([] {
    std::vector<std::string> log;
    auto spy = vl::MakeCom<RecordingSpy>(&log);
    ULARGE_INTEGER cookie;
    ASSERT_THAT(CoRegisterInitializeSpy(spy.get(), &cookie), HrIs(S_OK));
    // The other thread has its own registrations, so the same cookie value means nothing there.
    OnThread([cookie] { EXPECT_THAT(CoRevokeInitializeSpy(cookie), HrIs(E_INVALIDARG)); });
    // Left registered: the thread's end releases it.
  });
}

TEST(Apartment, PsClsidMapNeedsComAndNullRemoves) {
  constexpr IID kIid = VL_GUID("4AB25E31-E23C-4FF4-A89D-0DCE78A0CD73");
  constexpr CLSID kPs = VL_GUID("00000000-1111-2222-3333-444444444444");
  OnThread([&] {
    // The map is shared by the process, yet changing it still requires the calling thread to be in
    // an apartment.
    EXPECT_THAT(CoRegisterPSClsid(kIid, kPs), HrIs(CO_E_NOTINITIALIZED));
    ASSERT_THAT(CoInitialize(nullptr), HrIs(S_OK));
    EXPECT_THAT(CoRegisterPSClsid(kIid, kPs), HrIs(S_OK));
    OnThread([&] {
      // Process-wide: another apartment sees it.
      ASSERT_THAT(CoInitialize(nullptr), HrIs(S_OK));
      CLSID got = GUID_NULL;
      EXPECT_THAT(CoGetPSClsid(kIid, &got), HrIs(S_OK));
      EXPECT_TRUE(IsEqualGUID(got, kPs));
      CoUninitialize();
    });
    // Besides testing removal, this takes the entry out of the process-wide map so that it does
    // not reach later tests.
    EXPECT_THAT(CoRegisterPSClsid(kIid, GUID_NULL), HrIs(S_OK));
    CLSID got;
    EXPECT_THAT(CoGetPSClsid(kIid, &got), HrIs(REGDB_E_IIDNOTREG));
    CoUninitialize();
  });
}

TEST(Apartment, WaitEndsWhenDoneOrTimedOut) {
  int polls = 0;
  // The condition is false twice and true on the third poll, and polling must stop there. With no
  // time limit, only the condition can end this wait.
  EXPECT_THAT(vl::com::internal::WaitInApartment(INFINITE, [&] { return ++polls == 3; }), HrIs(S_OK));
  EXPECT_EQ(polls, 3);
  // A zero timeout with an unmet condition returns S_FALSE, which is a success code, so callers
  // must compare and not just test for failure.
  EXPECT_THAT(vl::com::internal::WaitInApartment(0, [] { return false; }), HrIs(S_FALSE));
}

}  // namespace
