// Identity, QueryInterface and reference-count rules of the object base and ComPtr.
#include "com/object.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

namespace {

using vl::test::HrIs;

// Checks that an object with two interfaces has one IUnknown identity, counts the references taken
// through either and is destroyed with the last of them. Both implements IAlpha and IBeta and
// keeps g_live equal to its live instances; the tests read that counter after an inner scope has
// released their pointers. No class here implements IGamma, so a query for it has to fail. The
// last test parses GUID literals and stands apart.
struct IAlpha : IUnknown {
  virtual int STDMETHODCALLTYPE Alpha() = 0;
};
struct IBeta : IUnknown {
  virtual int STDMETHODCALLTYPE Beta() = 0;
};
struct IGamma : IUnknown {};

}  // namespace

VL_DECLARE_IID(IAlpha, "6F1D6A32-0C7E-4B7E-9E3F-3A6B7C1D2E01");
VL_DECLARE_IID(IBeta, "6F1D6A32-0C7E-4B7E-9E3F-3A6B7C1D2E02");
VL_DECLARE_IID(IGamma, "6F1D6A32-0C7E-4B7E-9E3F-3A6B7C1D2E03");

namespace {

int g_live = 0;

class Both final : public vl::ComObject<IAlpha, IBeta> {
 public:
  Both() { ++g_live; }
  ~Both() override { --g_live; }
  int STDMETHODCALLTYPE Alpha() override { return 1; }
  int STDMETHODCALLTYPE Beta() override { return 2; }
};

TEST(ComObject, QueryInterfaceKeepsOneIdentityAndCountsReferences) {
  {
    auto obj = vl::MakeCom<Both>();
    ASSERT_TRUE(obj);
    EXPECT_EQ(obj->RefCount(), 1u);

    vl::ComPtr<IBeta> beta;
    EXPECT_THAT(obj->QueryInterface(__uuidof(IBeta), beta.put_void()), HrIs(S_OK));
    EXPECT_EQ(beta->Beta(), 2);

    vl::ComPtr<IUnknown> u1, u2;
    EXPECT_THAT(beta->QueryInterface(IID_IUnknown, u1.put_void()), HrIs(S_OK));
    // The pointer from query is a temporary, so its reference is gone when the statement ends.
    EXPECT_THAT(obj.query<IAlpha>()->QueryInterface(IID_IUnknown, u2.put_void()), HrIs(S_OK));
    EXPECT_EQ(u1.get(), u2.get());
    // One reference each for obj, beta, u1 and u2.
    EXPECT_EQ(obj->RefCount(), 4u);

    // Starts non-null to show that a failed query clears it.
    void* out = reinterpret_cast<void*>(0xdeadbeef);
    EXPECT_THAT(obj->QueryInterface(__uuidof(IGamma), &out), HrIs(E_NOINTERFACE));
    EXPECT_EQ(out, nullptr);
    EXPECT_THAT(obj->QueryInterface(__uuidof(IAlpha), nullptr), HrIs(E_POINTER));
    EXPECT_EQ(obj->RefCount(), 4u);
  }
  EXPECT_EQ(g_live, 0);
}

TEST(ComPtr, AdoptDetachAndPutBalanceReferences) {
  Both* raw = new Both;
  // The object starts at zero references; adopt takes over this one without adding another.
  raw->AddRef();
  {
    auto held = vl::ComPtr<Both>::adopt(raw);
    EXPECT_EQ(raw->RefCount(), 1u);
    vl::ComPtr<Both> copy = held;
    EXPECT_EQ(raw->RefCount(), 2u);
    // detach passes the reference on uncounted, so out must release it.
    Both* out = copy.detach();
    EXPECT_EQ(raw->RefCount(), 2u);
    out->Release();
    vl::ComPtr<IAlpha> a;
    EXPECT_THAT(held->QueryInterface(IID_PPV_ARGS(a.put())), HrIs(S_OK));
    EXPECT_EQ(raw->RefCount(), 2u);
  }
  EXPECT_EQ(g_live, 0);
}

TEST(Guid, LiteralParsesFieldsAndCompares) {
  constexpr GUID g = VL_GUID("3077CBDA-34BB-4DBE-BE4D-4DA035CB49BA");
  static_assert(g.Data1 == 0x3077CBDAu && g.Data2 == 0x34BB && g.Data3 == 0x4DBE);
  static_assert(g.Data4[0] == 0xBE && g.Data4[7] == 0xBA);
  EXPECT_TRUE(IsEqualGUID(g, VL_GUID("3077cbda-34bb-4dbe-be4d-4da035cb49ba")));
  EXPECT_FALSE(IsEqualGUID(g, GUID_NULL));
}

}  // namespace
