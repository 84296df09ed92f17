// Tools in the stand-in editor: the registry and its count, the active tool of each view with its
// attach and detach, the messages scripted steps become, and RefreshTool's listener.
#include "editor/host/host.h"
#include "editor/host/views/pages_view.h"

#include "support/hr_matchers.h"
#include "support/tool_stub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

// Writes down every call the editor makes, with the view (by its slot in views) and the message.
class RecordingTool final : public vl::test::ToolStub {
 public:
  // The log and the view list are kept by reference, so both must outlive the tool. Views added to
  // the list later are still found.
  RecordingTool(std::string name, std::vector<std::string>& log, const std::vector<IDocumentView*>& views)
      : name_(std::move(name)), log_(log), views_(views) {}
  // The name is widened character by character, which is right for plain ASCII names such as
  // "pen".
  HRESULT STDMETHODCALLTYPE GetId(EditorAtom* id) override {
    *id = vl::editor::AtomOf(std::u16string(name_.begin(), name_.end()));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AttachView(IDocumentView* view) override {
    // The line is written before the result is returned, so a refused attach shows in the log too.
    log_.push_back(name_ + " attach " + Slot(view));
    return attachResult;
  }
  HRESULT STDMETHODCALLTYPE DetachView(IDocumentView* view) override {
    log_.push_back(name_ + " detach " + Slot(view));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnMessage(IPagesView* pages, IUnknown* message) override {
    auto hit = ComPtr<IUnknown>(message).query<IPagesViewHitTest>();
    if (!pages || !hit) return E_INVALIDARG;
    ComPtr<IDocumentView> view;
    pages->GetDocumentView(view.put());
    LONG code = 0;
    ToolMessageRecord record{};
    // Values that no step sends, so a ScreenToPage that wrote nothing would show up as -1,-1 in
    // the log.
    double at[2] = {-1, -1};
    hit->GetCode(&code);
    hit->GetRecord(&record);
    hit->ScreenToPage(at);
    std::string line = name_ + " " + Slot(view.get()) + " " + std::to_string(code);
    // Key and DPI messages log their own field of the record; other codes log the point, cut to
    // whole numbers. A click at 10,20 on the first view gives "pen v0 513 10,20".
    if (code == kToolKeyDown) line += " key " + std::to_string(record.key);
    else if (code == kToolDpiChanged) line += " dpi " + std::to_string(record.dpi);
    else line += " " + std::to_string(int(at[0])) + "," + std::to_string(int(at[1]));
    log_.push_back(line);
    return S_OK;
  }
  HRESULT attachResult = S_OK;

 private:
  std::string Slot(IDocumentView* view) const {
    // Views are matched by pointer. An unknown one becomes "v?", which makes the comparison with
    // the expected log fail instead of reading out of range.
    for (size_t i = 0; i < views_.size(); ++i)
      if (views_[i] == view) return "v" + std::to_string(i);
    return "v?";
  }
  std::string name_;
  std::vector<std::string>& log_;
  const std::vector<IDocumentView*>& views_;
};

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Two documents with one view each, so that a test can tell whether a tool or a message went
    // to the right view.
    for (int i = 0; i < 2; ++i) {
      ComPtr<IPdfDocument> doc;
      ASSERT_THAT(host_.application()->NewDocument(0, doc.put()), HrIs(S_OK));
      ComPtr<IPageList> pages;
      doc->GetPages(pages.put());
      const double letter[4] = {0, 0, 612, 792};
      pages->InsertPage(-1, letter, nullptr);
      docs_.push_back(doc);
      views_.push_back(host_.OpenView(doc.get()));
      // Index i means the same view in views_ and slots_. The raw pointers stay valid because
      // views_ holds the references.
      slots_.push_back(views_.back().get());
    }
    pen_ = vl::MakeCom<RecordingTool>("pen", log_, slots_);
    hand_ = vl::MakeCom<RecordingTool>("hand", log_, slots_);
  }
  void TearDown() override {
    // Taking a tool off its view calls DetachView, which writes to log_ and reads slots_. It has
    // to happen here, because host_ is declared first and so is destroyed after both.
    for (auto& view : views_) view->SetActiveTool(nullptr);
  }
  IUnknown* Pen() { return pen_->Identity(); }
  IUnknown* Hand() { return hand_->Identity(); }

  vl::editor::Host host_;
  std::vector<ComPtr<IPdfDocument>> docs_;
  std::vector<ComPtr<IDocumentView>> views_;
  std::vector<IDocumentView*> slots_;
  std::vector<std::string> log_;
  ComPtr<RecordingTool> pen_, hand_;
};

TEST_F(ToolsTest, RegisteredToolsAreCountedAndFoundByIndex) {
  IHostApplication* app = host_.application();
  LONG count = -1;
  ASSERT_THAT(app->GetToolCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 0);
  EXPECT_THAT(app->RegisterTool(nullptr), HrIs(E_INVALIDARG));
  ASSERT_THAT(app->RegisterTool(Pen()), HrIs(S_OK));
  ASSERT_THAT(app->RegisterTool(Hand()), HrIs(S_OK));
  ASSERT_THAT(app->GetToolCount(&count), HrIs(S_OK));
  EXPECT_EQ(count, 2);
  ComPtr<IUnknown> tool;
  ASSERT_THAT(app->GetTool(1, tool.put()), HrIs(S_OK));
  EXPECT_EQ(tool.get(), Hand());
  auto* poison = reinterpret_cast<IUnknown*>(0xdeadbeef);
  // The two nearest indexes outside the valid range, which is 0 to 1 with two tools registered.
  for (LONG bad : {-1, 2}) {
    SCOPED_TRACE(bad);
    // Starting from a non-null value shows that a refused call clears the output; being raw, the
    // pointer is never released.
    IUnknown* out = poison;
    EXPECT_THAT(app->GetTool(bad, &out), HrIs(E_INVALIDARG));
    EXPECT_EQ(out, nullptr);
  }
  EXPECT_THAT(app->GetTool(0, nullptr), HrIs(E_POINTER));
  EXPECT_THAT(app->GetToolCount(nullptr), HrIs(E_POINTER));
  app->GetToolCount(&count);
  EXPECT_EQ(count, 2) << "refused calls register nothing";
}

TEST_F(ToolsTest, EachViewHasItsOwnActiveToolAndTheOldOneLeavesFirst) {
  IDocumentView* first = slots_[0];
  IDocumentView* second = slots_[1];
  ComPtr<IUnknown> active;
  EXPECT_THAT(first->GetActiveTool(active.put()), HrIs(S_FALSE));
  EXPECT_EQ(active.get(), nullptr);

  ASSERT_THAT(first->SetActiveTool(Pen()), HrIs(S_OK));
  ASSERT_THAT(second->SetActiveTool(Pen()), HrIs(S_OK));
  EXPECT_THAT(first->SetActiveTool(Pen()), HrIs(S_FALSE)) << "already active: no second attach";
  ASSERT_THAT(first->SetActiveTool(Hand()), HrIs(S_OK));
  ASSERT_THAT(second->SetActiveTool(nullptr), HrIs(S_OK));
  // Three facts in one log: a tool may serve two views at once, the repeated SetActiveTool added
  // no line, and on a change the old tool is detached before the new one is attached.
  EXPECT_EQ(log_, (std::vector<std::string>{"pen attach v0", "pen attach v1", "pen detach v0", "hand attach v0",
                                            "pen detach v1"}));
  ASSERT_THAT(first->GetActiveTool(active.put()), HrIs(S_OK));
  EXPECT_EQ(active.get(), Hand());
  EXPECT_THAT(second->GetActiveTool(active.put()), HrIs(S_FALSE));

  // Something that is no tool is refused and the view keeps its tool.
  auto notATool = vl::MakeCom<vl::ComObject<IUnknown>>();
  // The refusal comes before the old tool is touched: the hand tool is still there to be detached
  // in the next step.
  EXPECT_THAT(first->SetActiveTool(notATool->Identity()), HrIs(E_INVALIDARG));
  // A tool that refuses the view does not become active.
  pen_->attachResult = E_ACCESSDENIED;
  log_.clear();
  EXPECT_THAT(first->SetActiveTool(Pen()), HrIs(E_ACCESSDENIED));
  // The old tool has already left when the new one refuses, so the view ends up with no active
  // tool and does not fall back to the hand.
  EXPECT_EQ(log_, (std::vector<std::string>{"hand detach v0", "pen attach v0"}));
  EXPECT_THAT(first->GetActiveTool(active.put()), HrIs(S_FALSE));
}

TEST_F(ToolsTest, StepsReachTheActiveToolOfTheirViewAsMessagesInOrder) {
  ASSERT_THAT(slots_[0]->SetActiveTool(Pen()), HrIs(S_OK));
  ASSERT_THAT(slots_[1]->SetActiveTool(Hand()), HrIs(S_OK));
  // Drops the two attach lines so that the log holds nothing but messages.
  log_.clear();
  ASSERT_THAT(vl::editor::RunViewSteps(host_, slots_[0], "click 10,20; drag 100,100 140,60; key Delete; dpi 144"),
              HrIs(S_OK));
  ASSERT_THAT(vl::editor::RunViewSteps(host_, slots_[1], "rclick 5,6; key A"), HrIs(S_OK));
  // The four moves divide the way from 100,100 to 140,60 into equal parts of +10,-10, and the last
  // lands on the end point. A left click is a press and a release, whereas rclick sends the press
  // alone. Keys arrive as Windows virtual-key codes: 46 for Delete, 65 for A.
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "pen v0 513 10,20", "pen v0 514 10,20",
                      // a drag: hover, press, four moves along the way, release
                      "pen v0 512 100,100", "pen v0 513 100,100", "pen v0 512 110,90", "pen v0 512 120,80",
                      "pen v0 512 130,70", "pen v0 512 140,60", "pen v0 514 140,60",
                      "pen v0 256 key 46", "pen v0 6542 dpi 144",
                      "hand v1 516 5,6", "hand v1 256 key 65"}));
  // The DPI step changes the window of its own view only.
  EXPECT_EQ(vl::editor::GetViewLayout(slots_[0]).dpi, 144);
  // 96 is the value this view started with.
  EXPECT_EQ(vl::editor::GetViewLayout(slots_[1]).dpi, 96);
  log_.clear();
  // "jump" is not a known step, so the text is refused before any message goes out.
  EXPECT_THAT(vl::editor::RunViewSteps(host_, slots_[0], "jump 1,2"), HrIs(E_INVALIDARG));
  EXPECT_TRUE(log_.empty()) << "text that cannot be read sends nothing";
}

// What IHostApplication::RefreshTool hands back: the stand-in calls the listener at once.
class CountingListener final : public vl::ComObject<IToolClosedListener> {
 public:
  HRESULT STDMETHODCALLTYPE OnToolClosed() override {
    ++calls;
    return S_OK;
  }
  int calls = 0;
};

TEST_F(ToolsTest, RefreshToolCallsTheListener) {
  auto listener = vl::MakeCom<CountingListener>();
  EXPECT_THAT(host_.application()->RefreshTool(listener->Identity(), -1), HrIs(S_OK));
  // The count is read right after RefreshTool returns, so a listener called later would fail the
  // test.
  EXPECT_EQ(listener->calls, 1);
  EXPECT_THAT(host_.application()->RefreshTool(nullptr, -1), HrIs(E_INVALIDARG));
  // The pen is a valid object but does not offer IToolClosedListener, so it is refused just as
  // null is.
  EXPECT_THAT(host_.application()->RefreshTool(Pen(), -1), HrIs(E_INVALIDARG)) << "a tool is no listener";
}

}  // namespace
