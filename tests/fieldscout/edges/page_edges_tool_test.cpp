// The page-edges tool in the stand-in editor's pages view: scripted drags change the stored quad by
// the pointer's travel in page units, the drag limits, the quad commands and the editor's delete,
// what the view paints, the context menu and the information bar.
#include "core/commands.h"
#include "core/page_edges_tool.h"
#include "core/plugin.h"
#include "edges/page_edges_view.h"
#include "edges/page_quad_store.h"
#include "editor/host/commands/command_states.h"
#include "editor/host/host.h"
#include "editor/host/views/pages_view.h"

#include "com/object.h"
#include "support/hr_matchers.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using fieldscout::PageQuad;
using fieldscout::PageQuadEntry;
using fieldscout::PageQuadStore;
using fieldscout::QuadPointF;
using vl::ComPtr;
using vl::editor::Host;
using vl::test::HrIs;

constexpr double kBox[4] = {0, 0, 612, 792};
// Corners on whole points whose window positions are whole pixels at 96 dpi and 100 or 200 %.
const PageQuad kQuad = {QuadPointF{150, 600}, QuadPointF{450, 600}, QuadPointF{450, 192}, QuadPointF{150, 192}};

class PageEdgesToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vl::editor::HostConfig config;
    config.programFolder = vl::test::BinDir();
    config.userDataFolder = vl::test::ScratchPath("page-edges-tool-test");
    host_ = std::make_unique<Host>(config);
    plugin_ = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    ASSERT_THAT(plugin_->SetHost(host_->application()), HrIs(S_OK));
    std::string step;
    ASSERT_THAT(vl::editor::StartPlugin(*host_, plugin_.get(), step), HrIs(S_OK)) << step;
  }
  void TearDown() override {
    for (auto& view : views_) view->SetActiveTool(nullptr);
    views_.clear();
    docs_.clear();
    plugin_->Shutdown();
    plugin_ = nullptr;
    host_.reset();
  }

  fieldscout::PageEdgesTool* tool() { return plugin_->pageEdgesTool(); }

  // A document of blank pages (the first one turned by rotation), each marked with kQuad, shown
  // with the page-edges tool active.
  ComPtr<IDocumentView> Open(int pages = 1, LONG rotation = 0, LONG zoom = 100, LONG viewRotation = 0) {
    ComPtr<IPdfDocument> doc;
    EXPECT_THAT(host_->application()->NewDocument(0, doc.put()), HrIs(S_OK));
    ComPtr<IPageList> list;
    doc->GetPages(list.put());
    auto store = vl::MakeCom<PageQuadStore>();
    for (int i = 0; i < pages; ++i) {
      ComPtr<IPdfPage> page;
      EXPECT_THAT(list->InsertPage(-1, kBox, page.put()), HrIs(S_OK));
      if (i == 0 && rotation) page->SetRotation(rotation);
      store->SetPageQuad(page.get(), kQuad);
    }
    doc->SetCustomData(fieldscout::kPageQuadStoreCode, store->Identity());
    ComPtr<IDocumentView> view = host_->OpenView(doc.get());
    vl::editor::ViewLayout layout;
    layout.width = 1800, layout.height = 2400, layout.zoom = zoom, layout.rotation = viewRotation;
    EXPECT_THAT(vl::editor::SetViewLayout(view.get(), layout), HrIs(S_OK));
    EXPECT_THAT(view->SetActiveTool(static_cast<IEditorTool*>(tool())), HrIs(S_OK));
    tool()->ReloadViewQuads(view.get());
    docs_.push_back(doc);
    views_.push_back(view);
    return view;
  }
  static ComPtr<IPdfPage> PageOf(IDocumentView* view, LONG index) {
    ComPtr<IPdfDocument> doc;
    view->GetDocument(doc.put());
    ComPtr<IPageList> list;
    doc->GetPages(list.put());
    ComPtr<IPdfPage> page;
    list->GetPage(index, page.put());
    return page;
  }
  static const PageQuadEntry* Stored(IDocumentView* view, LONG index, ComPtr<PageQuadStore>& store) {
    store = nullptr;
    if (fieldscout::GetDocumentQuadStore(view, store) != S_OK) return nullptr;
    return store->FindPageQuad(PageOf(view, index).get());
  }
  // Where a page point is in the window.
  static std::pair<double, double> Screen(IDocumentView* view, LONG page, QuadPointF p) {
    ComPtr<IDocumentWindow> window;
    view->GetWindow(window.put());
    ComPtr<IPagesView> pages;
    window->GetPagesView(pages.put());
    ComPtr<IPagesLayout> layout;
    pages->GetLayout(layout.put());
    const double point[2] = {p.x, p.y};
    double at[2] = {0, 0};
    EXPECT_THAT(layout->PagePointToScreen(page, point, -1, at), HrIs(S_OK));
    return {at[0], at[1]};
  }
  HRESULT Steps(IDocumentView* view, const std::string& steps) { return vl::editor::RunViewSteps(*host_, view, steps); }
  static std::string Point(std::pair<double, double> p, double dx = 0, double dy = 0) {
    return std::to_string(std::lround(p.first + dx)) + "," + std::to_string(std::lround(p.second + dy));
  }

  std::unique_ptr<Host> host_;
  ComPtr<fieldscout::FieldScoutPlugin> plugin_;
  std::vector<ComPtr<IPdfDocument>> docs_;
  std::vector<ComPtr<IDocumentView>> views_;
};


// --- dragging ---

struct DragCase {
  const char* name;
  LONG rotation, zoom;
  int corner;
  double dx, dy;             // pointer travel in window pixels
  double pageDx, pageDy;     // the corner's travel in page units
};

TEST_F(PageEdgesToolTest, ADragMovesTheGrabbedCornerByThePointersTravelInPageUnits) {
  // 96 dpi: 100 % is 4/3 pixels per point, 200 % 8/3; a page turned 90 degrees shows its x axis
  // downwards and its y axis to the right.
  const DragCase cases[] = {
      {"100%", 0, 100, 0, 40, 20, 30, -15},
      {"100% bottom right", 0, 100, 2, -40, -80, -30, 60},
      {"200%", 0, 200, 1, 40, 40, 15, -15},
      {"turned 90", 90, 100, 0, 40, 20, 15, 30},
  };
  for (const DragCase& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IDocumentView> view = Open(1, c.rotation, c.zoom);
    const auto from = Screen(view.get(), 0, kQuad[c.corner]);
    ASSERT_THAT(Steps(view.get(), "drag " + Point(from) + " " + Point(from, c.dx, c.dy)), HrIs(S_OK));
    ComPtr<PageQuadStore> store;
    const PageQuadEntry* entry = Stored(view.get(), 0, store);
    ASSERT_NE(entry, nullptr);
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(k);
      const double wantX = kQuad[k].x + (k == c.corner ? c.pageDx : 0);
      const double wantY = kQuad[k].y + (k == c.corner ? c.pageDy : 0);
      // The pointer's page position is cut to whole units.
      EXPECT_NEAR(entry->quad[k].x, wantX, k == c.corner ? 1.0 : 0.0);
      EXPECT_NEAR(entry->quad[k].y, wantY, k == c.corner ? 1.0 : 0.0);
    }
    EXPECT_FALSE(vl::editor::GetViewRecord(view.get()).captured) << "the release lets the mouse go";
    EXPECT_FALSE(vl::editor::GetViewRecord(view.get()).invalidated.empty()) << "the moved quad is painted again";
  }
}

TEST_F(PageEdgesToolTest, DragsStayWithinTheLimits) {
  ComPtr<IDocumentView> view = Open();
  // Top left pulled past the bottom right: the corner stops where the quad would stop being convex.
  const auto topLeft = Screen(view.get(), 0, kQuad[0]);
  const auto farCorner = Screen(view.get(), 0, {600, 20});
  ASSERT_THAT(Steps(view.get(), "drag " + Point(topLeft) + " " + Point(farCorner)), HrIs(S_OK));
  ComPtr<PageQuadStore> store;
  const PageQuadEntry* entry = Stored(view.get(), 0, store);
  ASSERT_NE(entry, nullptr);
  fieldscout::QuadModel model(std::vector<QuadPointF>(entry->quad.begin(), entry->quad.end()), {});
  EXPECT_TRUE(model.IsQuadConvex());
  EXPECT_LT(entry->quad[0].x, 450);

  // The whole quad dragged far to the right stops with its right edge 300 units beyond the page,
  // keeping its shape.
  const PageQuad before = entry->quad;
  const auto inside = Screen(view.get(), 0, {300, 400});
  ASSERT_THAT(Steps(view.get(), "drag " + Point(inside) + " " + Point(inside, 1400, 0)), HrIs(S_OK));
  entry = Stored(view.get(), 0, store);
  ASSERT_NE(entry, nullptr);
  const float shift = entry->quad[0].x - before[0].x;
  EXPECT_GT(shift, 0);
  float right = -1e9f;
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(entry->quad[k].x - before[k].x, shift);
    EXPECT_FLOAT_EQ(entry->quad[k].y, before[k].y);
    right = std::max(right, entry->quad[k].x);
  }
  EXPECT_FLOAT_EQ(right, 612 + 300);
}

TEST_F(PageEdgesToolTest, HoveringShowsTheCursorOfWhatIsUnderThePointer) {
  // Corners and edges of the unrotated page; a quarter turn of the page or of the view swaps the
  // even and odd codes.
  const QuadPointF topMid{300, 600}, rightMid{450, 396};
  const struct {
    const char* name;
    LONG pageRotation, viewRotation;
    std::vector<LONG> cursors;  // top left, top right, top edge, right edge, inside, beside the quad
  } cases[] = {
      {"upright", 0, 0, {-6, -7, -9, -8, -10, -1}},
      {"page turned 90", 90, 0, {-7, -6, -8, -9, -10, -1}},
      {"view turned 270", 0, 270, {-7, -6, -8, -9, -10, -1}},
      {"both turned 90", 90, 90, {-6, -7, -9, -8, -10, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IDocumentView> view = Open(1, c.pageRotation, 100, c.viewRotation);
    std::string steps;
    for (QuadPointF p : {kQuad[0], kQuad[1], topMid, rightMid, QuadPointF{300, 400}, QuadPointF{40, 40}})
      steps += "move " + Point(Screen(view.get(), 0, p)) + "; ";
    const size_t before = vl::editor::CursorLog(*host_).size();
    ASSERT_THAT(Steps(view.get(), steps), HrIs(S_OK));
    const auto& log = vl::editor::CursorLog(*host_);
    EXPECT_EQ(std::vector<LONG>(log.begin() + long(before), log.end()), c.cursors);
  }
}

TEST_F(PageEdgesToolTest, ADragSetsNoCursorUntilTheReleaseShowsTheDefault) {
  ComPtr<IDocumentView> view = Open();
  const auto corner = Screen(view.get(), 0, kQuad[1]);
  // Hover, press, four captured moves (one over the inside), release.
  ASSERT_THAT(Steps(view.get(), "drag " + Point(corner) + " " + Point(corner, -200, 100)), HrIs(S_OK));
  EXPECT_EQ(vl::editor::CursorLog(*host_), (std::vector<LONG>{-7, -1}));
}

// --- the commands ---

TEST_F(PageEdgesToolTest, DeleteResetAndDeleteAllChangeTheStoreAndRepaint) {
  ComPtr<IDocumentView> view = Open(2);
  IDocumentView* v = view.get();
  fieldscout::PageEdgesViewMarker* marker = tool()->MarkerOf(v);
  ASSERT_NE(marker, nullptr);

  // Reset: a moved corner goes back to the page box.
  const auto corner = Screen(v, 0, kQuad[0]);
  ASSERT_THAT(Steps(v, "drag " + Point(corner) + " " + Point(corner, 30, 30)), HrIs(S_OK));
  vl::editor::ClearViewRecord(v);
  EXPECT_THAT(fieldscout::RunResetQuadCommand(*plugin_, v), HrIs(S_OK));
  ComPtr<PageQuadStore> store;
  const PageQuadEntry* entry = Stored(v, 0, store);
  ASSERT_NE(entry, nullptr);
  const PageQuad box = fieldscout::BoxQuad(kBox);
  for (int k = 0; k < 4; ++k) {
    EXPECT_FLOAT_EQ(entry->quad[k].x, box[k].x);
    EXPECT_FLOAT_EQ(entry->quad[k].y, box[k].y);
  }
  EXPECT_EQ(vl::editor::GetViewRecord(v).redraws, 1);

  // The editor's delete key removes the selected quad only; the other page keeps its own.
  const auto inside = Screen(v, 0, {300, 400});
  ASSERT_THAT(Steps(v, "click " + Point(inside) + "; key Delete"), HrIs(S_OK));
  EXPECT_EQ(Stored(v, 0, store), nullptr);
  EXPECT_NE(Stored(v, 1, store), nullptr);
  EXPECT_EQ(marker->selectedPage, nullptr);
  EXPECT_GE(vl::editor::GetViewRecord(v).redraws, 2);
  EXPECT_TRUE(vl::editor::GetInfoBar(v).bars.at(0).shown);

  // Delete all: the store goes, the marker forgets its quads and the bar hides.
  EXPECT_THAT(fieldscout::RunDeleteAllQuadsCommand(*plugin_, v), HrIs(S_FALSE));
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(v, store), HrIs(S_FALSE));
  EXPECT_EQ(marker->modelCount(), 0u);
  EXPECT_FALSE(vl::editor::GetInfoBar(v).bars.at(0).shown);
}

TEST_F(PageEdgesToolTest, TheCommandsFollowTheTool) {
  ComPtr<IDocumentView> view = Open();
  IDocumentView* v = view.get();
  // The editor's delete is enabled only while a quad is selected.
  class DeleteCommand : public vl::ComObject<ICommand> {
   public:
    EditorAtom STDMETHODCALLTYPE GetId() override { return vl::editor::AtomOf(u"cmd.delete"); }
    HRESULT STDMETHODCALLTYPE SetCategory(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetIcon(IIcon*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCaption(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTooltip(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetStyle(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetHandler(ICommandHandler**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetHandler(ICommandHandler*) override { return E_NOTIMPL; }
  };
  auto command = vl::MakeCom<DeleteCommand>();
  auto handler = static_cast<ICommandHandler*>(tool());
  LONG state = 5;
  EXPECT_THAT(handler->GetState(command.get(), nullptr, v, &state), HrIs(S_OK));
  EXPECT_EQ(state, -1);
  const auto inside = Screen(v, 0, {300, 400});
  ASSERT_THAT(Steps(v, "click " + Point(inside)), HrIs(S_OK));
  EXPECT_THAT(handler->GetState(command.get(), nullptr, v, &state), HrIs(S_OK));
  EXPECT_EQ(state, 0);

  // The context menu offers the quad commands while the tool is active.
  std::vector<std::string> lines;
  ASSERT_THAT(host_->ShowContextMenu({u"cmd.copy"}, lines, false), HrIs(S_OK));
  EXPECT_EQ(lines.at(0),
            "cmd.addnewquad cmd.delete.selected.quad cmd.reset.selected.quad cmd.apply.allquads cmd.delete.allquads | "
            "cmd.copy");
  // A right click beside the quad drops the selection: the marked page offers no new quad.
  const auto beside = Screen(v, 0, {40, 40});
  ASSERT_THAT(Steps(v, "rclick " + Point(beside)), HrIs(S_OK));
  ASSERT_THAT(host_->ShowContextMenu({u"cmd.copy"}, lines, false), HrIs(S_OK));
  EXPECT_EQ(lines.at(0), "cmd.apply.allquads cmd.delete.allquads | cmd.copy");

  // Left for the hand tool, the commands do nothing and the menu has none of them.
  EXPECT_FALSE(fieldscout::LeavePageEdgesTool(plugin_.get(), v));
  EXPECT_THAT(fieldscout::RunAddQuadCommand(*plugin_, v), HrIs(S_FALSE));
  EXPECT_THAT(fieldscout::RunDeleteQuadCommand(*plugin_, v), HrIs(S_FALSE));
  EXPECT_THAT(fieldscout::RunResetQuadCommand(*plugin_, v), HrIs(S_FALSE));
  EXPECT_THAT(fieldscout::RunAddQuadCommand(*plugin_, nullptr), HrIs(E_INVALIDARG));
  ASSERT_THAT(host_->ShowContextMenu({u"cmd.copy"}, lines, false), HrIs(S_OK));
  EXPECT_EQ(lines.at(0), "cmd.copy");
  ComPtr<IUnknown> active;
  EXPECT_THAT(v->GetActiveTool(active.put()), HrIs(S_FALSE)) << "the editor has no hand tool";
}

// The quad commands show enabled exactly when they would act: the selected-quad commands need a
// selected quad, adding needs a page pointed at, and all of them the tool or its quads.
TEST_F(PageEdgesToolTest, TheQuadCommandsStatesFollowTheToolAndItsSelection) {
  ComPtr<IDocumentView> view = Open();
  IDocumentView* v = view.get();
  const char16_t* commands[] = {u"cmd.addnewquad", u"cmd.reset.selected.quad", u"cmd.delete.selected.quad",
                                u"cmd.apply.allquads", u"cmd.delete.allquads"};
  auto states = [&] {
    std::vector<LONG> out;
    for (const char16_t* id : commands) {
      LONG state = -1;
      EXPECT_THAT(vl::editor::CommandState(*host_, id, v, &state), HrIs(S_OK));
      out.push_back(state);
    }
    return out;
  };
  EXPECT_EQ(states(), (std::vector<LONG>{2, 2, 2, 0, 0})) << "marked quads, nothing pointed at";
  ASSERT_THAT(Steps(v, "click " + Point(Screen(v, 0, {300, 400}))), HrIs(S_OK));
  EXPECT_EQ(states(), (std::vector<LONG>{0, 0, 0, 0, 0})) << "a quad selected";
  ASSERT_THAT(Steps(v, "click " + Point(Screen(v, 0, {40, 40}))), HrIs(S_OK));
  EXPECT_EQ(states(), (std::vector<LONG>{0, 2, 2, 0, 0})) << "a page pointed at beside its quad";
  EXPECT_FALSE(fieldscout::LeavePageEdgesTool(plugin_.get(), v));
  EXPECT_EQ(states(), (std::vector<LONG>{2, 2, 2, 2, 2})) << "the tool left";
}

TEST_F(PageEdgesToolTest, AddingAQuadToAPageWithoutOneCreatesTheStore) {
  ComPtr<IDocumentView> view = Open();
  IDocumentView* v = view.get();
  ASSERT_THAT(fieldscout::RunDeleteAllQuadsCommand(*plugin_, v), HrIs(S_FALSE));
  // The command is enabled once the user pointed at a page.
  LONG state = -1;
  EXPECT_THAT(vl::editor::CommandState(*host_, u"cmd.addnewquad", v, &state), HrIs(S_OK));
  EXPECT_EQ(state, 2);
  const auto onPage = Screen(v, 0, {300, 400});
  ASSERT_THAT(Steps(v, "rclick " + Point(onPage)), HrIs(S_OK));
  EXPECT_THAT(vl::editor::CommandState(*host_, u"cmd.addnewquad", v, &state), HrIs(S_OK));
  EXPECT_EQ(state, 0);
  std::vector<std::string> lines;
  ASSERT_THAT(host_->ShowContextMenu({u"cmd.copy"}, lines, false), HrIs(S_OK));
  EXPECT_EQ(lines.at(0), "cmd.addnewquad | cmd.copy");
  EXPECT_THAT(fieldscout::RunAddQuadCommand(*plugin_, v), HrIs(S_OK));
  ComPtr<PageQuadStore> store;
  const PageQuadEntry* entry = Stored(v, 0, store);
  ASSERT_NE(entry, nullptr);
  EXPECT_FLOAT_EQ(entry->quad[0].x, 0);
  EXPECT_FLOAT_EQ(entry->quad[0].y, 792);
  EXPECT_TRUE(vl::editor::GetInfoBar(v).bars.at(0).shown);
  EXPECT_EQ(vl::editor::GetInfoBar(v).bars.at(0).buttons.size(), 2u);
}

// --- painting, DPI and the information bar ---

bool IsQuadBlue(uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return r < 60 && g > 130 && g < 200 && b > 220;
}

// The selected quad's dashes are blue, its gaps orange.
bool IsSelectedQuad(uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return IsQuadBlue(argb) || (r > 220 && g > 20 && g < 100 && b < 60);
}

TEST_F(PageEdgesToolTest, TheViewShowsTheMarkerWhereTheQuadIs) {
  ComPtr<IDocumentView> view = Open();
  IDocumentView* v = view.get();
  // A quarter along each edge: the line alone, away from the handles.
  auto along = [&](int edge) {
    const QuadPointF a = kQuad[edge], b = kQuad[(edge + 1) % 4];
    return Screen(v, 0, {a.x + (b.x - a.x) / 4, a.y + (b.y - a.y) / 4});
  };
  vl::editor::ViewPicture picture;
  ASSERT_THAT(vl::editor::PaintView(v, picture), HrIs(S_OK));
  for (int edge = 0; edge < 4; ++edge) {
    const auto p = along(edge);
    EXPECT_TRUE(IsQuadBlue(picture.Pixel(int(p.first), int(p.second)))) << "edge " << edge << std::hex << " "
                                                                         << picture.Pixel(int(p.first), int(p.second));
  }
  const auto centre = Screen(v, 0, {300, 400});
  EXPECT_EQ(picture.Pixel(int(centre.first), int(centre.second)), 0xFFFFFFFFu) << "the page shows through";

  // Moved quads are painted where they went: the old top edge is blank page again.
  const auto top = along(0);
  const auto topLeft = Screen(v, 0, kQuad[0]), topRight = Screen(v, 0, kQuad[1]);
  ASSERT_THAT(Steps(v, "drag " + Point(topLeft) + " " + Point(topLeft, 0, 60) + "; drag " + Point(topRight) + " " +
                           Point(topRight, 0, 60)),
              HrIs(S_OK));
  ASSERT_THAT(vl::editor::PaintView(v, picture), HrIs(S_OK));
  EXPECT_EQ(picture.Pixel(int(top.first), int(top.second)), 0xFFFFFFFFu);
  EXPECT_TRUE(IsSelectedQuad(picture.Pixel(int(top.first), int(top.second) + 60)))
      << std::hex << picture.Pixel(int(top.first), int(top.second) + 60);

  // Hidden quads are not painted.
  tool()->SetViewQuadsVisible(v, false);
  ASSERT_THAT(vl::editor::PaintView(v, picture), HrIs(S_OK));
  EXPECT_EQ(picture.Pixel(int(top.first), int(top.second) + 60), 0xFFFFFFFFu);
}

TEST_F(PageEdgesToolTest, ADpiChangeResizesTheMarkersOfItsOwnViewOnly) {
  ComPtr<IDocumentView> first = Open();
  ComPtr<IDocumentView> second = Open();
  ASSERT_THAT(Steps(first.get(), "dpi 192"), HrIs(S_OK));
  const auto* big = tool()->MarkerOf(first.get());
  const auto* small = tool()->MarkerOf(second.get());
  EXPECT_EQ((std::vector<int>{big->lineWidth, big->handleRadius, big->outlineWidth}), (std::vector<int>{4, 10, 2}));
  EXPECT_EQ((std::vector<int>{small->lineWidth, small->handleRadius, small->outlineWidth}),
            (std::vector<int>{2, 5, 1}));
  ASSERT_THAT(Steps(first.get(), "dpi 144"), HrIs(S_OK));
  EXPECT_EQ((std::vector<int>{big->lineWidth, big->handleRadius, big->outlineWidth}), (std::vector<int>{3, 8, 2}));
}

TEST_F(PageEdgesToolTest, TheInfoBarUpdateLeavesTheCallersViewAlone) {
  ComPtr<IDocumentView> view = Open();
  IDocumentView* v = view.get();
  v->AddRef();
  const ULONG before = v->Release();
  for (int i = 0; i < 3; ++i) fieldscout::UpdatePageEdgesInfoBar(plugin_.get(), v, i == 2);
  v->AddRef();
  EXPECT_EQ(v->Release(), before);
  const vl::editor::InfoBarView bar = vl::editor::GetInfoBar(v);
  ASSERT_EQ(bar.bars.size(), 1u);
  EXPECT_TRUE(bar.bars[0].shown) << "a shown bar stays shown while quads are marked";
  EXPECT_EQ(bar.bars[0].buttons.size(), 2u);
  EXPECT_FALSE(bar.bars[0].text.empty());
  EXPECT_EQ(bar.bars[0].flashes, 1);
  EXPECT_EQ(bar.relayouts, 3);
}

// The store is keyed by the page objects the editor hands out: a page asked for again, and a page
// of a document whose page tree an undo built anew, still finds its quad, and the quads keep
// counting for the information bar and for the tool's reload.
TEST_F(PageEdgesToolTest, QuadsSurviveASecondLookAtTheirPageAndAnUndo) {
  ComPtr<IDocumentView> view = Open(2);
  IDocumentView* v = view.get();
  ASSERT_THAT(v->SetActiveTool(nullptr), HrIs(S_OK));  // leaving the view would drop the quads
  IPdfDocument* doc = docs_.back().get();
  auto store = vl::MakeCom<PageQuadStore>();
  store->SetPageQuad(PageOf(v, 0).get(), kQuad);
  store->SetPageQuad(PageOf(v, 1).get(), fieldscout::BoxQuad(kBox));
  ASSERT_THAT(doc->SetCustomData(fieldscout::kPageQuadStoreCode, store->Identity()), HrIs(S_OK));

  ComPtr<IUndoHistory> history;
  ASSERT_THAT(v->GetUndoHistory(history.put()), HrIs(S_OK));
  const EditorAtom title = vl::editor::AtomOf(u"vevu.history.title");
  ComPtr<IPageList> list;
  doc->GetPages(list.put());
  ASSERT_THAT(history->BeginGroup(title, title, title), HrIs(S_OK));
  ASSERT_THAT(list->InsertPage(0, kBox, nullptr), HrIs(S_OK));
  ASSERT_THAT(PageOf(v, 2)->SetRotation(90), HrIs(S_OK));
  ASSERT_THAT(history->EndGroup(0), HrIs(S_OK));
  ASSERT_THAT(host_->Undo(doc), HrIs(S_OK));

  ComPtr<PageQuadStore> found;
  for (LONG index : {0, 1}) {
    SCOPED_TRACE(index);
    const PageQuadEntry* entry = Stored(v, index, found);
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(fieldscout::IsLivePage(entry->page.get()));
    EXPECT_FLOAT_EQ(entry->quad[0].x, index == 0 ? kQuad[0].x : 0);
  }
  EXPECT_EQ(found->entries().size(), 2u) << "no second entry for a page asked for again";
  EXPECT_TRUE(fieldscout::HasLiveQuads(v));
  ASSERT_THAT(v->SetActiveTool(static_cast<IEditorTool*>(tool())), HrIs(S_OK));
  tool()->ReloadViewQuads(v);
  EXPECT_EQ(tool()->MarkerOf(v)->modelCount(), 2u);
}

TEST_F(PageEdgesToolTest, LeavingTheViewDropsItsMarkerAndTheDocumentsQuads) {
  ComPtr<IDocumentView> view = Open();
  ASSERT_THAT(view->SetActiveTool(nullptr), HrIs(S_OK));
  EXPECT_EQ(tool()->MarkerOf(view.get()), nullptr);
  ComPtr<PageQuadStore> store;
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(view.get(), store), HrIs(S_FALSE));
  EXPECT_FALSE(vl::editor::GetInfoBar(view.get()).bars.empty() ? false : vl::editor::GetInfoBar(view.get()).bars[0].shown);
}

}  // namespace

// --- the editor's events ---

// What the views tell the plug-in reaches the page-edges tool of the view concerned: a selection
// change drops the selected quad, a scroll repaints the quad parts outside their pages, an undo
// leaves the tool (its quads may no longer fit the pages). Without the tool nothing happens.
TEST_F(PageEdgesToolTest, TheViewsEventsReachTheToolWhileItIsActive) {
  ComPtr<IDocumentView> view = Open(2);
  IDocumentView* v = view.get();
  fieldscout::PageEdgesViewMarker* marker = tool()->MarkerOf(v);
  ASSERT_NE(marker, nullptr);

  const auto inside = Screen(v, 0, {300, 400});
  ASSERT_THAT(Steps(v, "click " + Point(inside)), HrIs(S_OK));
  ASSERT_NE(marker->selectedPage, nullptr);
  ASSERT_THAT(v->SelectObject(nullptr), HrIs(S_OK));
  EXPECT_EQ(marker->selectedPage, nullptr);

  // A quad along the page box reaches past the page with its handles.
  ComPtr<PageQuadStore> store;
  ASSERT_THAT(fieldscout::GetDocumentQuadStore(v, store), HrIs(S_OK));
  store->SetPageQuad(PageOf(v, 0).get(), fieldscout::BoxQuad(kBox));
  tool()->ReloadViewQuads(v);
  vl::editor::ClearViewRecord(v);
  ASSERT_THAT(vl::editor::ScrollToPage(v, 1), HrIs(S_OK));
  EXPECT_FALSE(vl::editor::GetViewRecord(v).invalidated.empty());

  // An undone change: the tool leaves and the quads go.
  ComPtr<IUndoHistory> history;
  ASSERT_THAT(v->GetUndoHistory(history.put()), HrIs(S_OK));
  const EditorAtom title = vl::editor::AtomOf(u"vevu.history.title");
  ASSERT_THAT(history->BeginGroup(title, title, title), HrIs(S_OK));
  ASSERT_THAT(PageOf(v, 1)->SetRotation(90), HrIs(S_OK));
  ASSERT_THAT(history->EndGroup(0), HrIs(S_OK));
  EXPECT_TRUE(tool()->IsActiveIn(v)) << "a change alone keeps the tool";
  ASSERT_THAT(host_->Undo(docs_.back().get()), HrIs(S_OK));
  EXPECT_FALSE(tool()->IsActiveIn(v));
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(v, store), HrIs(S_FALSE));

  // Without the tool the events change nothing.
  auto other = vl::MakeCom<PageQuadStore>();
  other->SetPageQuad(PageOf(v, 0).get(), kQuad);
  docs_.back()->SetCustomData(fieldscout::kPageQuadStoreCode, other->Identity());
  ASSERT_THAT(history->BeginGroup(title, title, title), HrIs(S_OK));
  ASSERT_THAT(PageOf(v, 1)->SetRotation(180), HrIs(S_OK));
  ASSERT_THAT(history->EndGroup(0), HrIs(S_OK));
  vl::editor::ClearViewRecord(v);
  ASSERT_THAT(v->SelectObject(nullptr), HrIs(S_OK));
  ASSERT_THAT(vl::editor::ScrollToPage(v, 0), HrIs(S_OK));
  ASSERT_THAT(host_->Undo(docs_.back().get()), HrIs(S_OK));
  EXPECT_THAT(fieldscout::GetDocumentQuadStore(v, store), HrIs(S_OK));
  EXPECT_TRUE(vl::editor::GetViewRecord(v).invalidated.empty());
}
