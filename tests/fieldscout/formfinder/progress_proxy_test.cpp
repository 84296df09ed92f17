// The OCR progress proxy forwards positions and swallows texts.
#include "formfinder/progress_proxy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hr_matchers.h"

namespace {

using fieldscout::formfinder::HostInterfaceProxy;
using vl::test::HrIs;

// Logs each call by name and gives answers that can be told apart: the getters write 7, 3 and 5,
// and two methods fail with different codes. A proxy that made up its own results would not match
// them.
class RecordingProgress : public vl::ComObject<IProgress> {
 public:
  std::vector<std::string> calls;
  HRESULT STDMETHODCALLTYPE GetTotal(double* t) override { calls.push_back("GetTotal"); *t = 7; return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTotal(double) override { calls.push_back("SetTotal"); return S_OK; }
  HRESULT STDMETHODCALLTYPE GetPosition(double* p) override { calls.push_back("GetPosition"); *p = 3; return S_OK; }
  // Fails on purpose, so that the test can see the inner object's result come back through the
  // proxy.
  HRESULT STDMETHODCALLTYPE SetPosition(double) override { calls.push_back("SetPosition"); return E_ABORT; }
  HRESULT STDMETHODCALLTYPE SetText(LPCWSTR) override { calls.push_back("SetText"); return S_OK; }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR) override { calls.push_back("SetTitle"); return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText(LPCWSTR) override { calls.push_back("SetExtraText"); return S_OK; }
  HRESULT STDMETHODCALLTYPE SetExtraText2(LPCWSTR) override { calls.push_back("SetExtraText2"); return S_OK; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG* f) override { calls.push_back("GetFlags"); *f = 5; return S_OK; }
  HRESULT STDMETHODCALLTYPE SetFlags(LONG) override { calls.push_back("SetFlags"); return S_OK; }
  HRESULT STDMETHODCALLTYPE ModifyFlags(LONG, LONG) override { calls.push_back("ModifyFlags"); return S_OK; }
  HRESULT STDMETHODCALLTYPE Begin() override { calls.push_back("Begin"); return S_OK; }
  HRESULT STDMETHODCALLTYPE End() override { calls.push_back("End"); return S_OK; }
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* c) override { calls.push_back("IsCancelled"); *c = -1; return S_OK; }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** s) override {
    calls.push_back("GetCancelSource");
    *s = nullptr;
    return E_NOTIMPL;
  }
};

// Calls each method of the interface once. A braced list is evaluated from left to right, so a
// result's index is its place in the list: 3 is SetPosition, 4 to 7 are the four text setters, 14
// is GetCancelSource. The tests rely on these numbers, so a new call belongs at the end.
void CallAll(IProgress* p, std::vector<HRESULT>& results) {
  double d = 0;
  LONG l = 0;
  VARIANT_BOOL b = 0;
  ICancelSource* s = nullptr;
  results = {p->GetTotal(&d), p->SetTotal(1), p->GetPosition(&d), p->SetPosition(2), p->SetText(u"t"),
             p->SetTitle(u"t"), p->SetExtraText(u"e"), p->SetExtraText2(u"e"), p->GetFlags(&l), p->SetFlags(1),
             p->ModifyFlags(1, 1), p->Begin(), p->End(), p->IsCancelled(&b), p->GetCancelSource(&s)};
}

TEST(HostInterfaceProxy, ForwardsAllButTexts) {
  auto inner = vl::MakeCom<RecordingProgress>();
  auto proxy = vl::MakeCom<HostInterfaceProxy>(inner.get());
  std::vector<HRESULT> results;
  CallAll(proxy.get(), results);
  // Eleven of the fifteen calls arrive, in the order they were made; the four text setters are
  // missing.
  EXPECT_EQ(inner->calls, (std::vector<std::string>{"GetTotal", "SetTotal", "GetPosition", "SetPosition", "GetFlags",
                                                    "SetFlags", "ModifyFlags", "Begin", "End", "IsCancelled",
                                                    "GetCancelSource"}));
  EXPECT_THAT(results[3], HrIs(E_ABORT));   // the inner result comes back
  EXPECT_THAT(results[14], HrIs(E_NOTIMPL));
  // A swallowed text still reports success, so the caller can't tell that it went nowhere.
  EXPECT_THAT(results[4], HrIs(S_OK));
  double total = 0;
  // Checks that the inner object's value, and not just its result code, passes through the out
  // parameter.
  EXPECT_THAT(proxy->GetTotal(&total), HrIs(S_OK));
  EXPECT_EQ(total, 7);
  vl::ComPtr<IProgress> asProgress = proxy.query<IProgress>();
  EXPECT_TRUE(asProgress);
}

// With no inner object the proxy stays callable. Forwarded methods answer S_FALSE, which still
// passes a SUCCEEDED test, while the text setters answer S_OK as they do with an inner object.
TEST(HostInterfaceProxy, WithoutInnerAnswersFalse) {
  auto proxy = vl::MakeCom<HostInterfaceProxy>(nullptr);
  std::vector<HRESULT> results;
  CallAll(proxy.get(), results);
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    // The text setters' places in the list built by CallAll.
    const bool text = i >= 4 && i <= 7;
    EXPECT_THAT(results[i], HrIs(text ? S_OK : S_FALSE));
  }
}

}  // namespace
