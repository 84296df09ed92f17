// Class registration, look-up by CLSID and context, creation, and the server-process count.
#include "com/apartment.h"
#include "com/classobj.h"
#include "com/object.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using vl::test::HrIs;

// Registers a small class factory with COM, creates widgets through it and checks results and
// reference counts at the steps where ownership changes. A creation request looks up the
// registration by CLSID and context, calls WidgetFactory, and returns a Widget through the
// interface asked for. Registrations hold a reference on the factory until they are revoked or
// their apartment ends. The calling thread must therefore be in an apartment before registering,
// and the cookie is needed to undo it.
struct IWidget : IUnknown {
  virtual int STDMETHODCALLTYPE Value() = 0;
};

}  // namespace

// Gives IWidget the IID that __uuidof and IID_PPV_ARGS rely on below.
VL_DECLARE_IID(IWidget, "9C1B0A55-7F20-4E0B-8E1A-5D2C3B4A6F01");

namespace {

constexpr CLSID kClsid = VL_GUID("9C1B0A55-7F20-4E0B-8E1A-5D2C3B4A6F10");
// Never registered, so looking it up must fail in any context.
constexpr CLSID kOther = VL_GUID("9C1B0A55-7F20-4E0B-8E1A-5D2C3B4A6F11");

class Widget final : public vl::ComObject<IWidget> {
 public:
  // A recognisable value shows that the call reached this object through the interface.
  int STDMETHODCALLTYPE Value() override { return 42; }
};

class WidgetFactory final : public vl::ComObject<IClassFactory> {
 public:
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    // Checked before the first write through ppv; after that, failures leave null in the caller's
    // pointer.
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // The local pointer holds the new object during QueryInterface. On success the caller's
    // reference keeps it alive; on failure the object goes away when w does.
    auto w = vl::MakeCom<Widget>();
    return w->QueryInterface(riid, ppv);
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

// Puts the test's thread in an STA around each body. factory_ is built before SetUp and released
// after TearDown, so it outlives the apartment, and its count starts at 1.
class ClassObjects : public testing::Test {
 protected:
  void SetUp() override { ASSERT_THAT(CoInitialize(nullptr), HrIs(S_OK)); }
  void TearDown() override { CoUninitialize(); }
  vl::ComPtr<WidgetFactory> factory_ = vl::MakeCom<WidgetFactory>();
};

TEST_F(ClassObjects, RegisteredClassCreatesUntilRevoked) {
  DWORD cookie = 0xdeadbeef;
  ASSERT_THAT(CoRegisterClassObject(kClsid, factory_->Identity(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              HrIs(S_OK));
  EXPECT_NE(cookie, 0u);
  // The registration added its own reference to the one factory_ holds.
  EXPECT_EQ(factory_->RefCount(), 2u);

  // REGCLS_MULTIPLEUSE means a second creation works just like the first.
  for (int i = 0; i < 2; ++i) {
    vl::ComPtr<IWidget> w;
    ASSERT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(w.put())), HrIs(S_OK));
    EXPECT_EQ(w->Value(), 42);
  }
  vl::ComPtr<IClassFactory> cf;
  EXPECT_THAT(CoGetClassObject(kClsid, CLSCTX_ALL, nullptr, IID_PPV_ARGS(cf.put())), HrIs(S_OK));
  // Within the apartment the look-up returns the registered object itself, not a stand-alone copy
  // or a proxy.
  EXPECT_EQ(cf.get(), static_cast<IClassFactory*>(factory_.get()));
  // Dropped now, since its reference would otherwise upset the count checked after revoking.
  cf = nullptr;

  // A non-null start value makes it visible that a failed creation clears the pointer.
  void* out = reinterpret_cast<void*>(0xdeadbeef);
  // The class is found, but a Widget does not implement IClassFactory, so the error comes from its
  // QueryInterface.
  EXPECT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IClassFactory), &out),
              HrIs(E_NOINTERFACE));
  EXPECT_EQ(out, nullptr);

  EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(S_OK));
  EXPECT_EQ(factory_->RefCount(), 1u);
  // The cookie went stale with the first revoke.
  EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(CO_E_OBJNOTREG));
  EXPECT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWidget), &out),
              HrIs(REGDB_E_CLASSNOTREG));
}

TEST_F(ClassObjects, LookupHonoursContextAndClass) {
  DWORD cookie;
  // Registered for CLSCTX_LOCAL_SERVER only. A request matches when its context mask includes that
  // bit, which CLSCTX_SERVER does and CLSCTX_INPROC_SERVER does not.
  ASSERT_THAT(CoRegisterClassObject(kClsid, factory_->Identity(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              HrIs(S_OK));
  struct Row {
    const char* name;
    CLSID clsid;
    DWORD context;
    HRESULT expected;
  } rows[] = {
      {"local server found in-process", kClsid, CLSCTX_LOCAL_SERVER, S_OK},
      {"server mask", kClsid, CLSCTX_SERVER, S_OK},
      {"in-process only", kClsid, CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
      {"unknown class", kOther, CLSCTX_ALL, REGDB_E_CLASSNOTREG},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_THAT(CoCreateInstance(row.clsid, nullptr, row.context, __uuidof(IWidget), &out), HrIs(row.expected));
    // Rows that succeed hand over a reference, which must be given back.
    if (out) static_cast<IUnknown*>(out)->Release();
    if (FAILED(row.expected)) {
      EXPECT_EQ(out, nullptr);
    }
  }
  EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(S_OK));
}

TEST_F(ClassObjects, SingleUseServesOnceAndBadArgumentsAreRefused) {
  DWORD cookie;
  ASSERT_THAT(CoRegisterClassObject(kClsid, factory_->Identity(), CLSCTX_INPROC_SERVER, REGCLS_SINGLEUSE, &cookie),
              HrIs(S_OK));
  void* out = nullptr;
  EXPECT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWidget), &out), HrIs(S_OK));
  static_cast<IUnknown*>(out)->Release();
  // The single use is spent, so the class can no longer be found.
  EXPECT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWidget), &out),
              HrIs(REGDB_E_CLASSNOTREG));
  // The registration still exists after its one use, so its cookie has to be revoked as usual.
  EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(S_OK));

  EXPECT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWidget), nullptr), HrIs(E_POINTER));
  // A null object and a null cookie pointer are both refused; without a cookie the caller could
  // never revoke.
  EXPECT_THAT(CoRegisterClassObject(kClsid, nullptr, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
              HrIs(E_INVALIDARG));
  EXPECT_THAT(CoRegisterClassObject(kClsid, factory_->Identity(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, nullptr),
              HrIs(E_INVALIDARG));
}

TEST(ClassObjectsUninitialised, NeedComAndEndWithTheApartment) {
  auto factory = vl::MakeCom<WidgetFactory>();
  // Runs on its own thread and outside the fixture, so that it starts without an apartment.
  // Joining at once keeps the captured factory valid.
  std::thread([&] {
    DWORD cookie = 0;
    void* out = nullptr;
    EXPECT_THAT(CoRegisterClassObject(kClsid, factory->Identity(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                HrIs(CO_E_NOTINITIALIZED));
    EXPECT_THAT(CoCreateInstance(kClsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IWidget), &out),
                HrIs(CO_E_NOTINITIALIZED));

    ASSERT_THAT(CoInitialize(nullptr), HrIs(S_OK));
    ASSERT_THAT(CoRegisterClassObject(kClsid, factory->Identity(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie),
                HrIs(S_OK));
    // Leaves the apartment without revoking, so the clean-up has to come from here.
    CoUninitialize();
    // The apartment's registrations went with it: the reference is back and the cookie is stale.
    EXPECT_EQ(factory->RefCount(), 1u);
    EXPECT_THAT(CoRevokeClassObject(cookie), HrIs(CO_E_OBJNOTREG));
  }).join();
}

TEST(ServerProcess, CountsUpAndDownWithoutGoingBelowZero) {
  // The starting count is not assumed: checks are relative to the value after this first call. Two
  // additions and two releases end at base - 1, where the count began.
  const ULONG base = CoAddRefServerProcess();
  EXPECT_EQ(CoAddRefServerProcess(), base + 1);
  EXPECT_EQ(CoReleaseServerProcess(), base);
  EXPECT_EQ(CoReleaseServerProcess(), base - 1);
}

}  // namespace
