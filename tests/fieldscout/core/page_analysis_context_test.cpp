#include "core/page_analysis_context.h"

#include "support/hr_matchers.h"
#include "support/null_progress.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

class ScriptedCancelSource : public vl::ComObject<ICancelSource> {
 public:
  HRESULT STDMETHODCALLTYPE IsCancelled(LONG* cancelled) override {
    *cancelled = cancelled_;
    return S_OK;
  }
  LONG cancelled_ = 0;
};

// Answers "cancelled" from the given ask onwards, through itself or through its cancel source.
class ScriptedProgress : public vl::test::NullProgress {
 public:
  HRESULT STDMETHODCALLTYPE IsCancelled(VARIANT_BOOL* answer) override {
    ++asks;
    *answer = (!viaSource && cancelAtAsk && asks >= cancelAtAsk) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCancelSource(ICancelSource** out) override {
    source->cancelled_ = (viaSource && cancelAtAsk && asks >= cancelAtAsk) ? 1 : 0;
    *out = source.get();
    source->AddRef();
    return S_OK;
  }
  int cancelAtAsk = 0;  // 0: never
  bool viaSource = false;
  int asks = 0;
  ComPtr<ScriptedCancelSource> source = vl::MakeCom<ScriptedCancelSource>();
};

struct PollCase {
  const char* name;
  bool withProgress;
  int cancelAtAsk;
  bool viaSource;
  bool cancelledBefore;
  std::vector<bool> stops;  // the answer of each poll in turn
  int asks;                 // how often the progress was asked in all
};

TEST(PageAnalysisContextTest, PollCancelAsksEveryThirdPollAndStaysCancelled) {
  const PollCase cases[] = {
      {"no cancellation", true, 0, false, false, {false, false, false, false, false, false, false}, 2},
      {"progress cancels at first ask", true, 1, false, false, {false, false, true, true, true}, 1},
      {"cancel source cancels at second ask", true, 2, true, false, {false, false, false, false, false, true, true}, 2},
      {"no progress never stops", false, 0, false, false, {false, false, false, false}, 0},
      {"flag set earlier stops without progress", false, 0, false, true, {true, true}, 0},
      {"flag set earlier never asks", true, 1, false, true, {true, true, true}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fieldscout::PageAnalysisContext context;
    auto progress = vl::MakeCom<ScriptedProgress>();
    progress->cancelAtAsk = c.cancelAtAsk;
    progress->viaSource = c.viaSource;
    if (c.withProgress) context.progress = ComPtr<IProgress>(progress.get());
    context.cancelled = c.cancelledBefore ? 1 : 0;
    for (size_t i = 0; i < c.stops.size(); ++i) {
      SCOPED_TRACE(i + 1);
      HRESULT hr = S_OK;
      EXPECT_EQ(fieldscout::PollCancel(&context, &hr), c.stops[i]);
      EXPECT_THAT(hr, HrIs(c.stops[i] ? fieldscout::kCancelledByUser : S_OK));
    }
    EXPECT_EQ(progress->asks, c.asks);
  }
}

TEST(PageAnalysisContextTest, CreateRejectsMissingPlugin) {
  fieldscout::PageAnalysisContext* context = nullptr;
  EXPECT_THAT(fieldscout::CreatePageAnalysisContext(nullptr, &context, false, nullptr), HrIs(E_INVALIDARG));
  EXPECT_EQ(context, nullptr);
}

TEST(PageAnalysisContextTest, ReadWithoutDocumentClearsTheOldOne) {
  fieldscout::PageAnalysisContext context;
  fieldscout::ReadProgressAndPageRange(&context, nullptr);
  EXPECT_FALSE(context.document);
  EXPECT_FALSE(context.pageRange);
}

}  // namespace
