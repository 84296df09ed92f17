// The settings dialog's preview thread: snapshots, stop and join, results handed over on the UI
// thread. Also run under ThreadSanitizer (label "tsan").
#include "gridpress/preview.h"

#include "editor/sdk/sdk.h"
#include "gridpress/render_progress.h"
#include "gridpress/table_settings.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace gridpress {
namespace {

using vl::test::HrIs;

struct Settings {
  TableSettings* p = new TableSettings();
  Settings() { p->AddRef(); }
  ~Settings() { p->Release(); }
  TableSettings& operator*() { return *p; }
  TableSettings* operator->() { return p; }
};

// A gate the render waits at until the test opens it.
class Gate {
 public:
  void Open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

bool Cancelled(TableSettings& s) {
  VARIANT_BOOL c = 0;
  s.renderProgress->IsCancelled(&c);
  return c != 0;
}

// Renders as the table renderer does it in preview mode: Begin, then rows until stopped.
HRESULT RenderUntilStopped(TableSettings& s) {
  s.renderProgress->Begin();
  while (!Cancelled(s)) std::this_thread::yield();
  return HRESULT_CANCELLED;
}

TEST(PreviewRunnerTest, RendersFromASnapshotAndHandsBackWhatItMeasured) {
  Settings dialog;
  dialog->delimiter = 0;
  dialog->leftMargin = 30;
  Gate started, release;
  double seenMargin = 0;
  bool seenPreviewMode = false;
  PreviewRunner runner([&](TableSettings& s, const std::u16string& text, vl::ComPtr<IPdfDocument>& doc) {
    started.Open();
    release.Wait();
    seenMargin = s.leftMargin;
    seenPreviewMode = s.previewMode;
    s.delimiter = u';';
    s.columnCount = 2;
    s.firstRow = {u"a", u"b"};
    s.availableWidth = 500;
    s.ClearColumnWidths();
    s.AddColumnWidth(200);
    s.AddColumnWidth(300);
    EXPECT_EQ(text, u"a;b\n");
    return S_OK;
  });
  std::promise<HRESULT> posted;
  ASSERT_THAT(runner.Start(*dialog, u"a;b\n", [&](HRESULT hr) { posted.set_value(hr); }), HrIs(S_OK));
  started.Wait();
  // The dialog changes its copy while the preview renders; the render never sees it.
  dialog->leftMargin = 99;
  dialog->AddColumnWidth(1);
  release.Open();
  EXPECT_THAT(posted.get_future().get(), HrIs(S_OK));
  EXPECT_EQ(seenMargin, 30);
  EXPECT_TRUE(seenPreviewMode);

  HRESULT result = E_FAIL;
  vl::ComPtr<IPdfDocument> doc;
  ASSERT_TRUE(runner.TakeResult(*dialog, result, doc));
  EXPECT_THAT(result, HrIs(S_OK));
  EXPECT_EQ(dialog->delimiter, u';');
  EXPECT_EQ(dialog->columnCount, 2);
  EXPECT_EQ(dialog->firstRow, (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(dialog->availableWidth, 500);
  ASSERT_EQ(dialog->ColumnWidthCount(), 2u);
  EXPECT_EQ(dialog->GetColumnWidth(1), 300);
  EXPECT_EQ(dialog->leftMargin, 99);  // settings of the dialog's own stay
  EXPECT_FALSE(runner.Joinable());
  EXPECT_FALSE(runner.TakeResult(*dialog, result, doc));
}

TEST(PreviewRunnerTest, AStopBeforeTheRenderBeginsIsNotLost) {
  Settings dialog;
  PreviewRunner runner([&](TableSettings& s, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
    // The stop arrives before the render's Begin; were Begin to clear it, this would never end.
    while (!s.renderProgress->Stopped()) std::this_thread::yield();
    return RenderUntilStopped(s);
  });
  std::vector<HRESULT> posts;
  ASSERT_THAT(runner.Start(*dialog, u"x", [&](HRESULT hr) { posts.push_back(hr); }), HrIs(S_OK));
  runner.Join();
  EXPECT_FALSE(runner.Joinable());
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_THAT(posts[0], HrIs(HRESULT_CANCELLED));
}

TEST(PreviewRunnerTest, JoinCancelsARunningRenderAndWaitsForIt) {
  Settings dialog;
  Gate running;
  std::atomic<bool> ended{false};
  PreviewRunner runner([&](TableSettings& s, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
    s.renderProgress->Begin();
    running.Open();
    const HRESULT hr = RenderUntilStopped(s);
    ended = true;
    return hr;
  });
  ASSERT_THAT(runner.Start(*dialog, u"x", nullptr), HrIs(S_OK));
  running.Wait();
  runner.Join();
  EXPECT_TRUE(ended);
  HRESULT result = S_OK;
  vl::ComPtr<IPdfDocument> doc;
  EXPECT_FALSE(runner.TakeResult(*dialog, result, doc));
  // The dialog's own stop flag is not the preview's: the next render starts unstopped.
  EXPECT_FALSE(dialog->renderProgress->Stopped());
}

TEST(PreviewRunnerTest, AMessageOfASupersededPreviewTakesNothing) {
  Settings dialog;
  Gate releaseSecond;
  int calls = 0;
  PreviewRunner runner([&](TableSettings& s, const std::u16string& text, vl::ComPtr<IPdfDocument>&) {
    if (++calls == 2) releaseSecond.Wait();
    s.ClearColumnWidths();
    s.AddColumnWidth(text == u"first" ? 1 : 2);
    return S_OK;
  });
  std::promise<HRESULT> first, second;
  ASSERT_THAT(runner.Start(*dialog, u"first", [&](HRESULT hr) { first.set_value(hr); }), HrIs(S_OK));
  first.get_future().get();
  ASSERT_THAT(runner.Start(*dialog, u"second", [&](HRESULT hr) { second.set_value(hr); }), HrIs(S_OK));
  HRESULT result = E_FAIL;
  vl::ComPtr<IPdfDocument> doc;
  // The first preview's message arrives while the second still renders.
  EXPECT_FALSE(runner.TakeResult(*dialog, result, doc));
  EXPECT_EQ(dialog->ColumnWidthCount(), 0u);
  releaseSecond.Open();
  second.get_future().get();
  ASSERT_TRUE(runner.TakeResult(*dialog, result, doc));
  ASSERT_EQ(dialog->ColumnWidthCount(), 1u);
  EXPECT_EQ(dialog->GetColumnWidth(0), 2);
}

TEST(PreviewRunnerTest, ResultsThatPostAndResultsThatDoNot) {
  struct Row {
    const char* name;
    HRESULT render;
    bool posts;
  } rows[] = {
      {"success posts", S_OK, true},
      {"S_FALSE stays silent", S_FALSE, false},
      {"failure posts", E_OUTOFMEMORY, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Settings dialog;
    PreviewRunner runner([&](TableSettings&, const std::u16string&, vl::ComPtr<IPdfDocument>&) { return row.render; });
    std::vector<HRESULT> posts;
    ASSERT_THAT(runner.Start(*dialog, u"x", [&](HRESULT hr) { posts.push_back(hr); }), HrIs(S_OK));
    runner.Join();
    EXPECT_EQ(posts.size(), row.posts ? 1u : 0u);
    if (row.posts && !posts.empty()) {
      EXPECT_THAT(posts[0], HrIs(row.render));
    }
  }
}

// A thread the system refuses is the system's error, never the code of a file that is not text,
// and leaves nothing to join.
TEST(PreviewRunnerTest, AThreadThatCannotStartIsReportedAsTheSystemsError) {
  struct Row {
    const char* name;
    int error;
    HRESULT expected;
  } rows[] = {
      {"no resources", EAGAIN, HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY)},
      {"not permitted", EPERM, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"bad attributes", EINVAL, HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Settings dialog;
    bool rendered = false;
    PreviewRunner runner(
        [&](TableSettings&, const std::u16string&, vl::ComPtr<IPdfDocument>&) {
          rendered = true;
          return S_OK;
        },
        [&](std::function<void()>) -> std::thread { throw std::system_error(row.error, std::generic_category()); });
    const HRESULT hr = runner.Start(*dialog, u"x", [](HRESULT) {});
    EXPECT_THAT(hr, HrIs(row.expected));
    EXPECT_NE(hr, static_cast<HRESULT>(0x8007000B));  // ERROR_BAD_FORMAT: "not text"
    EXPECT_FALSE(runner.Joinable());
    runner.Join();
    EXPECT_FALSE(rendered);
  }
}

}  // namespace
}  // namespace gridpress
