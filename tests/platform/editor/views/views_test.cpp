// The stand-in editor's views: the drawing context over a pixel buffer, page placement in the
// pages view and the overlays painted over it, scripted input, and page objects that stay the same
// through an undo.
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "editor/host/views/draw_context.h"
#include "editor/host/views/pages_view.h"

#include "com/object.h"
#include "support/hr_matchers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

TEST(DrawContextTest, ACapEndsAStrokeFlatSquareOrRoundAndANewPenEndsRound) {
  // A 4-wide line from x 10 to 20 on row 10; (21.5, 8.5) is 1.5 past its end and 1.5 off its axis:
  // inside a square cap, outside a flat one and on a round one's edge.
  struct Row {
    const char* name;
    LONG cap;  // -1: as made
    bool pastTheEnd, corner;
  };
  const Row rows[] = {
      {"as made", -1, true, false},
      {"flat", kPenCapFlat, false, false},
      {"square", kPenCapSquare, true, true},
      {"round", kPenCapRound, true, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas(32, 20);
    ComPtr<IDrawContext> dc = vl::editor::NewPixelDrawContext(canvas.surface, nullptr);
    ASSERT_TRUE(dc);
    ComPtr<IUnknown> pen = vl::editor::NewPen(0xFF000000, 4);
    if (row.cap >= 0) {
      ASSERT_THAT(pen.query<IPen>()->SetCapStyle(row.cap), HrIs(S_OK));
    }
    const UiPointF from{10, 10}, to{20, 10};
    ASSERT_THAT(dc->DrawLine(&from, &to, pen.get(), 1.0), HrIs(S_OK));
    EXPECT_EQ(canvas.At(15, 9), 0xFF000000u);                   // on the line
    EXPECT_EQ(canvas.At(20, 10) == 0xFF000000u, row.pastTheEnd);  // half a pixel past the end, on the axis
    EXPECT_EQ(canvas.At(21, 8) == 0xFF000000u, row.corner);
    EXPECT_EQ(canvas.At(23, 10), 0xFFFFFFFFu);  // past every cap
  }
  ComPtr<IUnknown> pen = vl::editor::NewPen(0xFF000000, 4);
  EXPECT_THAT(pen.query<IPen>()->SetCapStyle(3), HrIs(E_INVALIDARG));
  vl::editor::PenInfo info;
  ASSERT_TRUE(vl::editor::DescribePen(pen.get(), info));
  EXPECT_EQ(info.cap, kPenCapRound);
}

// The calls the first test leaves out: lines, outlined square rectangles, a gradient, a polygon
// object's outline, a picture scaled into a rectangle, and the opacity.
TEST(DrawContextTest, LinesOutlinesGradientsPolygonsAndPictures) {
  Canvas canvas(80, 60);
  ComPtr<IDrawContext> dc = vl::editor::NewPixelDrawContext(canvas.surface);
  ASSERT_TRUE(dc);
  ComPtr<IUnknown> blue = vl::editor::NewPen(0xFF0000FF, 2), frame = vl::editor::NewPen(0xFF000000, 2);
  ComPtr<IUnknown> black = vl::editor::NewPen(0xFF000000, 1);
  ComPtr<IUnknown> fade = vl::editor::NewBrush(0xFFFF0000);
  const UiPointF from{2, 2}, to{2, 40};
  ASSERT_THAT(dc->DrawLine(&from, &to, blue.get(), 0.5), HrIs(S_OK));
  // A gradient from red at the left to black at the right, inside a black frame two pixels wide.
  auto gradient = fade.query<IGradientBrush>();
  ASSERT_TRUE(gradient);
  const UiPointF start{10, 0}, end{30, 0};
  ASSERT_THAT(gradient->SetGradient(&start, &end, 0xFF000000), HrIs(S_OK));
  EXPECT_THAT(gradient->SetGradient(nullptr, &end, 0), HrIs(E_POINTER));
  const float box[4] = {10, 10, 30, 20};
  ASSERT_THAT(dc->DrawRect(box, fade.get(), frame.get(), 0, 0, 0, 0, 1.0), HrIs(S_OK));
  // A closed outline through the polygon's points.
  ComPtr<IPolygon> polygon = vl::editor::NewPolygon();
  const UiPointF corners[4] = {{40.5f, 5.5f}, {70.5f, 5.5f}, {70.5f, 25.5f}, {40.5f, 25.5f}};
  ASSERT_THAT(polygon->AddPoint(corners, 4, -1), HrIs(S_OK));
  ASSERT_THAT(dc->StrokePolygon(polygon.get(), 0, black.get(), 0, 0, 1.0, -1), HrIs(S_OK));
  // A 2 x 1 picture, green then blue, stretched over 20 x 10 pixels.
  ComPtr<IPixelBuffer> picture = vl::editor::NewPixelBuffer(2, 1);
  ASSERT_TRUE(picture);
  BYTE* pixels = nullptr;
  LONG stride = 0;
  ASSERT_THAT(picture->GetPixels(&pixels, &stride), HrIs(S_OK));
  const BYTE two[8] = {0x00, 0xFF, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF};
  std::copy(two, two + 8, pixels);
  const float target[4] = {40, 40, 60, 50};
  ASSERT_THAT(dc->DrawPixelBuffer(picture.get(), target, 0, nullptr, 2, 2, 1, 0, 1.0), HrIs(S_OK));
  EXPECT_THAT(dc->DrawPixelBuffer(blue.get(), target, 0, nullptr, 2, 2, 1, 0, 1.0), HrIs(E_INVALIDARG));

  const struct {
    const char* what;
    int x, y;
    uint32_t argb;
  } expected[] = {
      {"half-opaque line", 2, 20, 0xFF8080FF},
      {"beside the line", 5, 20, 0xFFFFFFFF},
      {"frame outside", 20, 9, 0xFF000000},
      {"frame inside", 20, 10, 0xFF000000},
      {"gradient near its start", 11, 15, 0xFFEC0000},
      {"gradient near its end", 28, 15, 0xFF130000},
      {"polygon top", 55, 5, 0xFF000000},
      {"polygon closing edge", 40, 15, 0xFF000000},
      {"inside the polygon", 55, 15, 0xFFFFFFFF},
      {"picture left", 45, 45, 0xFF00FF00},
      {"picture right", 55, 45, 0xFF0000FF},
      {"below the picture", 55, 51, 0xFFFFFFFF},
  };
  for (const auto& e : expected)
    EXPECT_EQ(canvas.At(e.x, e.y), e.argb) << e.what << std::hex << " got " << canvas.At(e.x, e.y);
}

// Shapes that reach far beyond the surface cover what they cover of it; coordinates that are no
// number paint nothing.
TEST(DrawContextTest, FarAndUndefinedCoordinates) {
  const float far = 1e30f, nan = std::nanf("");
  ComPtr<IUnknown> pen = vl::editor::NewPen(0xFF0000FF, 2), brush = vl::editor::NewBrush(0xFF00FF00);
  const struct Row {
    const char* name;
    float a[4];
    bool line;
    int x, y;
    uint32_t argb;
  } rows[] = {
      {"rectangle over everything", {-far, -far, far, far}, false, 3, 3, 0xFF00FF00},
      {"rectangle with no number", {nan, 0, 4, 4}, false, 1, 1, 0xFFFFFFFF},
      {"line across everything", {-far, 2.5f, far, 2.5f}, true, 1, 2, 0xFF0000FF},
      {"line to no number", {0, 2.5f, nan, 2.5f}, true, 1, 2, 0xFFFFFFFF},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Canvas canvas(6, 6);
    ComPtr<IDrawContext> dc = vl::editor::NewPixelDrawContext(canvas.surface);
    if (row.line) {
      const UiPointF ends[2] = {{row.a[0], row.a[1]}, {row.a[2], row.a[3]}};
      EXPECT_THAT(dc->DrawPolygon(ends, 2, pen.get(), 0, 1.0), HrIs(S_OK));
    } else {
      EXPECT_THAT(dc->DrawRect(row.a, brush.get(), nullptr, 0, 0, 0, 0, 1.0), HrIs(S_OK));
    }
    EXPECT_EQ(canvas.At(row.x, row.y), row.argb) << std::hex << canvas.At(row.x, row.y);
  }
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

// Paints one filled square and counts its calls.
class SquareOverlay final : public vl::ComObject<IViewOverlay> {
 public:
  SquareOverlay(uint32_t argb, float left) : brush_(vl::editor::NewBrush(argb)), left_(left) {}
  HRESULT STDMETHODCALLTYPE Draw(IPagesView* view, IUnknown*, IDrawContext* context, IVisiblePages* pages) override {
    ++draws;
    if (!view || !context || !pages) return E_POINTER;
    const float square[4] = {left_, 100, left_ + 40, 140};
    return context->DrawRect(square, brush_.get(), nullptr, 0, 0, 0, 0, 1.0);
  }
  int draws = 0;

 private:
  ComPtr<IUnknown> brush_;
  float left_;
};

TEST_F(PagesViewTest, OverlaysArePaintedOverThePagesInTheOrderAdded) {
  vl::editor::ViewLayout layout;
  layout.width = 700, layout.height = 900;
  ASSERT_THAT(vl::editor::SetViewLayout(view_.get(), layout), HrIs(S_OK));
  auto red = vl::MakeCom<SquareOverlay>(0xFFFF0000, 100), blue = vl::MakeCom<SquareOverlay>(0xFF0000FF, 120);
  ASSERT_THAT(pages_view_->AddOverlay(4, red->Identity(), 0), HrIs(S_OK));
  ASSERT_THAT(pages_view_->AddOverlay(4, blue->Identity(), 0), HrIs(S_OK));
  EXPECT_THAT(pages_view_->AddOverlay(4, red->Identity(), 0), HrIs(S_FALSE)) << "painted once however often added";
  EXPECT_THAT(pages_view_->AddOverlay(4, pages_view_.get(), 0), HrIs(E_INVALIDARG)) << "no overlay";
  vl::editor::ViewPicture picture;
  ASSERT_THAT(vl::editor::PaintView(view_.get(), picture), HrIs(S_OK));
  EXPECT_EQ(picture.Pixel(110, 120), 0xFFFF0000u);
  EXPECT_EQ(picture.Pixel(130, 120), 0xFF0000FFu) << "the later overlay over the earlier";
  EXPECT_EQ(picture.Pixel(300, 300), 0xFFFFFFFFu) << "the blank page";
  EXPECT_EQ(picture.Pixel(5, 300), 0xFF808080u) << "beside the page";
  EXPECT_EQ(red->draws, 1);

  EXPECT_THAT(pages_view_->RemoveOverlay(4, red->Identity()), HrIs(S_OK));
  EXPECT_THAT(pages_view_->RemoveOverlay(4, red->Identity()), HrIs(S_FALSE));
  EXPECT_THAT(pages_view_->RemoveOverlay(3, blue->Identity()), HrIs(S_FALSE)) << "another kind";
  ASSERT_THAT(vl::editor::PaintView(view_.get(), picture), HrIs(S_OK));
  EXPECT_EQ(picture.Pixel(110, 120), 0xFFFFFFFFu);
  EXPECT_EQ(red->draws, 1);
  EXPECT_EQ(blue->draws, 2);
}

// Strokes a line and a closed triangle.
class OutlineOverlay final : public vl::ComObject<IViewOverlay> {
 public:
  HRESULT STDMETHODCALLTYPE Draw(IPagesView*, IUnknown*, IDrawContext* context, IVisiblePages*) override {
    const UiPointF from{50.25f, 60}, to{80, 60.5f}, triangle[3] = {{100, 100}, {140, 100}, {120, 130}};
    context->DrawLine(&from, &to, pen_.get(), 1.0);
    return context->DrawPolygon(triangle, 3, pen_.get(), 0, 1.0);
  }

 private:
  ComPtr<IUnknown> pen_ = vl::editor::NewPen(0xFF00FF00, 2);
};

TEST_F(PagesViewTest, APaintGivesWhatTheOverlaysStrokedAsTheyGaveIt) {
  auto outline = vl::MakeCom<OutlineOverlay>();
  ASSERT_THAT(pages_view_->AddOverlay(4, outline->Identity(), 0), HrIs(S_OK));
  vl::editor::ViewPicture plain, recorded;
  vl::editor::Strokes strokes{{{1, 2}}};  // what an earlier paint left is replaced
  ASSERT_THAT(vl::editor::PaintView(view_.get(), plain), HrIs(S_OK));
  ASSERT_THAT(vl::editor::PaintView(view_.get(), recorded, strokes), HrIs(S_OK));
  EXPECT_EQ(recorded.bgra, plain.bgra) << "recording paints the same";
  ASSERT_EQ(strokes.size(), 2u);
  ASSERT_EQ(strokes[0].size(), 2u);
  EXPECT_EQ(strokes[0][0].x, 50.25f);
  EXPECT_EQ(strokes[0][1].y, 60.5f);
  ASSERT_EQ(strokes[1].size(), 3u);
  EXPECT_EQ(strokes[1][2].x, 120);
  EXPECT_EQ(strokes[1][2].y, 130);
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
  ComPtr<IPdfPage> before, again;
  ASSERT_THAT(pages_->GetPage(0, before.put()), HrIs(S_OK));
  ASSERT_THAT(pages_->GetPage(0, again.put()), HrIs(S_OK));
  EXPECT_EQ(again.get(), before.get()) << "asked twice";
  // One undo step that turns the page and puts a new one in front of it, so that the engine builds
  // the page tree again when it is undone.
  ASSERT_THAT(vl::editor::BeginDocumentGroup(doc_.get(), "turn"), HrIs(S_OK));
  ASSERT_THAT(before->SetRotation(90), HrIs(S_OK));
  const double box[4] = {0, 0, 300, 300};
  ComPtr<IPdfPage> inserted;
  ASSERT_THAT(pages_->InsertPage(0, box, inserted.put()), HrIs(S_OK));
  ASSERT_THAT(vl::editor::EndDocumentGroup(doc_.get()), HrIs(S_OK));
  LONG index = -1, rotation = -1;
  ASSERT_THAT(before->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, 1);
  ASSERT_THAT(host_.Undo(doc_.get()), HrIs(S_OK));
  // The held objects show the document as the undo left it, before anyone asks for a page again.
  EXPECT_THAT(before->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, 0);
  EXPECT_THAT(before->GetRotation(&rotation), HrIs(S_OK));
  EXPECT_EQ(rotation, 0);
  EXPECT_THAT(inserted->GetIndex(&index), HrIs(S_OK));
  EXPECT_EQ(index, -1) << "the undone page left the document";
  ComPtr<IPdfPage> after;
  ASSERT_THAT(pages_->GetPage(0, after.put()), HrIs(S_OK));
  EXPECT_EQ(after.get(), before.get());
  // Changes through the held object reach the document.
  ASSERT_THAT(vl::editor::BeginDocumentGroup(doc_.get(), "turn again"), HrIs(S_OK));
  ASSERT_THAT(before->SetRotation(180), HrIs(S_OK));
  ASSERT_THAT(vl::editor::EndDocumentGroup(doc_.get()), HrIs(S_OK));
  ASSERT_THAT(after->GetRotation(&rotation), HrIs(S_OK));
  EXPECT_EQ(rotation, 180);
}

}  // namespace
