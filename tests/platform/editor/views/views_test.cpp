// The stand-in editor's views: the drawing context over a pixel buffer, page placement in the
// pages view, scripted input, and page objects that stay the same through an undo.
#include "editor/host/documents.h"
#include "editor/host/host.h"
#include "editor/host/views/draw_context.h"
#include "editor/host/views/pages_view.h"

#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vl::ComPtr;
using vl::test::HrIs;

struct Canvas {
  explicit Canvas(int w, int h) : pixels(size_t(w) * size_t(h) * 4, 0xFF), surface{pixels.data(), w, h, w * 4, 96} {}
  uint32_t At(int x, int y) const {
    const uint8_t* p = pixels.data() + (size_t(y) * size_t(surface.width) + size_t(x)) * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  std::vector<uint8_t> pixels;
  vl::editor::PixelSurface surface;
};

TEST(DrawContextTest, PaintsShapesWithPensAndBrushesIntoTheBuffer) {
  Canvas canvas(60, 40);
  const int clip[4] = {0, 0, 50, 40};
  ComPtr<IDrawContext> dc = vl::editor::NewPixelDrawContext(canvas.surface, clip);
  ASSERT_TRUE(dc);
  ComPtr<IUnknown> red = vl::editor::NewPen(0xFFFF0000, 3), green = vl::editor::NewBrush(0xFF00FF00);
  const UiPointF line[2] = {{0, 5}, {59, 5}};
  ASSERT_THAT(dc->DrawPolygon(line, 2, red.get(), 0, 1.0), HrIs(S_OK));
  // A circle: a square with corner radii of half its side.
  const float square[4] = {10, 15, 30, 35};
  ASSERT_THAT(dc->DrawRect(square, green.get(), nullptr, 0, 0, 10, 10, 1.0), HrIs(S_OK));
  const UiPointF triangle[3] = {{35, 15}, {48, 15}, {35, 35}};
  ASSERT_THAT(dc->FillPolygon(triangle, 3, green.get(), 0.5), HrIs(S_OK));
  LONG dpi = 0;
  EXPECT_THAT(dc->GetDpi(&dpi), HrIs(S_OK));
  EXPECT_EQ(dpi, 96);

  const struct {
    int x, y;
    uint32_t argb;
  } expected[] = {
      {20, 5, 0xFFFF0000},   // on the line
      {20, 9, 0xFFFFFFFF},   // beyond its width
      {55, 5, 0xFFFFFFFF},   // outside the clip
      {20, 25, 0xFF00FF00},  // the circle's centre
      {11, 16, 0xFFFFFFFF},  // its rounded-off corner
      {37, 17, 0xFF80FF80},  // half the brush over white
      {47, 33, 0xFFFFFFFF},  // beside the triangle
  };
  for (const auto& e : expected) EXPECT_EQ(canvas.At(e.x, e.y), e.argb) << e.x << "," << e.y;

  // Pens change width and dashes; the gaps of a two-coloured dashed pen take its second colour.
  auto pen = red.query<IPen>();
  ASSERT_TRUE(pen);
  EXPECT_THAT(pen->SetDashStyle(99), HrIs(E_INVALIDARG));
  ASSERT_THAT(pen->SetColours(0xFF0000FF, 0xFF000000), HrIs(S_OK));
  ASSERT_THAT(pen->SetDashStyle(kPenDash), HrIs(S_OK));
  ASSERT_THAT(pen->SetWidth(1), HrIs(S_OK));
  const UiPointF dashed[2] = {{0, 38.5f}, {40, 38.5f}};
  ASSERT_THAT(dc->DrawPolygon(dashed, 2, red.get(), 0, 1.0), HrIs(S_OK));
  int blue = 0, black = 0;
  for (int x = 0; x < 40; ++x) {
    blue += canvas.At(x, 38) == 0xFF0000FF;
    black += canvas.At(x, 38) == 0xFF000000;
  }
  EXPECT_GT(blue, 20);
  EXPECT_GT(black, 5);
}

TEST(DrawContextTest, RefusesABufferItCannotPaint) {
  Canvas canvas(4, 4);
  vl::editor::PixelSurface narrow = canvas.surface;
  narrow.stride = 8;
  EXPECT_FALSE(vl::editor::NewPixelDrawContext(narrow));
  narrow.pixels = nullptr;
  EXPECT_FALSE(vl::editor::NewPixelDrawContext(narrow));
}

class PagesViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_THAT(host_.application()->NewDocument(0, doc_.put()), HrIs(S_OK));
    doc_->GetPages(pages_.put());
    const double letter[4] = {0, 0, 612, 792}, wide[4] = {100, 0, 892, 612};
    pages_->InsertPage(-1, letter, nullptr);
    pages_->InsertPage(-1, wide, nullptr);
    view_ = host_.OpenView(doc_.get());
    ComPtr<IDocumentWindow> window;
    ASSERT_THAT(view_->GetWindow(window.put()), HrIs(S_OK));
    ASSERT_THAT(window->GetPagesView(pages_view_.put()), HrIs(S_OK));
    ASSERT_THAT(pages_view_->GetLayout(layout_.put()), HrIs(S_OK));
  }
  vl::editor::Host host_;
  ComPtr<IPdfDocument> doc_;
  ComPtr<IPageList> pages_;
  ComPtr<IDocumentView> view_;
  ComPtr<IPagesView> pages_view_;
  ComPtr<IPagesLayout> layout_;
};

TEST_F(PagesViewTest, PagesAreWhereTheLayoutPutsThemAndPointsGoBothWays) {
  vl::editor::ViewLayout layout;
  layout.width = 900, layout.height = 1200, layout.zoom = 150, layout.dpi = 96, layout.rotation = 90;
  ASSERT_THAT(vl::editor::SetViewLayout(view_.get(), layout), HrIs(S_OK));
  // 150 % at 96 dpi: two pixels per point. Turned a quarter: the first page is 1584 x 1224.
  UiRect rect{};
  ASSERT_THAT(layout_->GetPageRect(0, &rect), HrIs(S_OK));
  EXPECT_EQ(rect.right - rect.left, 1584);
  EXPECT_EQ(rect.bottom - rect.top, 1224);
  EXPECT_EQ(rect.top, 16);
  const double topLeft[2] = {0, 792};  // the unrotated page's top left corner goes to the top right
  double screen[2], back[2];
  ASSERT_THAT(layout_->PagePointToScreen(0, topLeft, -1, screen), HrIs(S_OK));
  EXPECT_DOUBLE_EQ(screen[0], rect.right);
  EXPECT_DOUBLE_EQ(screen[1], rect.top);
  const double point[2] = {123, 456};
  ASSERT_THAT(layout_->PagePointToScreen(1, point, -1, screen), HrIs(S_OK));
  ASSERT_THAT(layout_->ScreenPointToPage(1, screen, -1, back), HrIs(S_OK));
  EXPECT_NEAR(back[0], 123, 1e-9);
  EXPECT_NEAR(back[1], 456, 1e-9);
  // Only the first page reaches into the window.
  ComPtr<IVisiblePages> visible;
  ASSERT_THAT(layout_->GetVisiblePages(visible.put()), HrIs(S_OK));
  LONG count = 0;
  visible->GetCount(&count);
  ASSERT_EQ(count, 1);
  VisiblePageEntry entry{};
  visible->GetEntry(0, &entry);
  EXPECT_EQ(entry.page, 0);
  EXPECT_EQ(entry.rotation, 90);
  EXPECT_EQ(entry.zoom, 150);
  LONG hit = 7;
  const double margin[2] = {5, 5};
  EXPECT_THAT(layout_->PageAtPoint(margin, &hit, nullptr), HrIs(S_FALSE));
  EXPECT_EQ(hit, -1);
  EXPECT_THAT(layout_->GetPageRect(2, &rect), HrIs(E_INVALIDARG));
}

TEST_F(PagesViewTest, StepsAreReadOrRefusedWhole) {
  std::vector<vl::editor::ViewStep> steps;
  std::string error;
  ASSERT_TRUE(vl::editor::ParseViewSteps("drag 10,20 50,60; key Delete; dpi 144; rclick 1.5,2", steps, error));
  ASSERT_EQ(steps.size(), 10u);  // a drag is a move, a press, four moves and a release
  EXPECT_EQ(steps[1].kind, vl::editor::ViewStep::kDown);
  EXPECT_DOUBLE_EQ(steps[5].x, 50);
  EXPECT_EQ(steps[7].key, 0x2E);
  EXPECT_EQ(steps[8].dpi, 144);
  for (const char* bad : {"drag 10,20", "key Nowhere", "dpi 96.5", "click 1;2", "jump 1,2", "move 1e9,1"}) {
    SCOPED_TRACE(bad);
    std::vector<vl::editor::ViewStep> none;
    EXPECT_FALSE(vl::editor::ParseViewSteps(bad, none, error));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(error.empty());
  }
  // Without an active tool the steps reach nobody and fail nothing.
  EXPECT_THAT(vl::editor::RunViewSteps(host_, view_.get(), "click 100,100; key Delete"), HrIs(S_OK));
}

TEST_F(PagesViewTest, APageIsOneObjectThroughAnUndo) {
  ComPtr<IPdfPage> before;
  ASSERT_THAT(pages_->GetPage(0, before.put()), HrIs(S_OK));
  ASSERT_THAT(vl::editor::BeginDocumentGroup(doc_.get(), "turn"), HrIs(S_OK));
  ASSERT_THAT(before->SetRotation(90), HrIs(S_OK));
  ASSERT_THAT(vl::editor::EndDocumentGroup(doc_.get()), HrIs(S_OK));
  ASSERT_THAT(host_.Undo(doc_.get()), HrIs(S_OK));
  ComPtr<IPdfPage> after;
  ASSERT_THAT(pages_->GetPage(0, after.put()), HrIs(S_OK));
  EXPECT_EQ(after.get(), before.get());
  LONG index = -1, rotation = -1;
  EXPECT_THAT(before->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, 0);
  EXPECT_THAT(before->GetRotation(&rotation), HrIs(S_OK));
  EXPECT_EQ(rotation, 0) << "the held page shows the document as the undo left it";
}

}  // namespace
