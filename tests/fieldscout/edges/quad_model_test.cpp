// The quad model: corner order, hit tests with their cursor codes, and the constraints of the
// three kinds of drag.
#include "edges/quad_model.h"

#include "com/object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using fieldscout::QuadBounds;
using fieldscout::QuadModel;
using fieldscout::QuadPoint;
using fieldscout::QuadPointF;

// A window that answers only its client rectangle.
class ClientWindow : public vl::ComObject<IWindow> {
 public:
  explicit ClientWindow(UiRect client) : client_(client) {}
  HRESULT STDMETHODCALLTYPE GetClientRect(UiRect* rect) override {
    *rect = client_;
    return S_OK;
  }
// The signature's own parentheses shield its commas, so one macro parameter also takes methods
// such as RunModal(LONG, LONG*). Every method stubbed this way ends in Unexpected(), so a model
// that starts asking the window for more than its client rectangle fails its test instead of
// working on made-up answers.
#define VL_UNUSED(sig) \
  HRESULT STDMETHODCALLTYPE sig override { return Unexpected(); }
  VL_UNUSED(GetId(EditorAtom*))
  VL_UNUSED(GetHandle(HWND*))
  VL_UNUSED(GetNativeWindow(HWND*))
  VL_UNUSED(GetRootWindow(IWindow**))
  VL_UNUSED(GetParent(IWindow**))
  VL_UNUSED(RunModal(LONG, LONG*))
  VL_UNUSED(EndDialog(LONG))
  VL_UNUSED(Destroy())
  VL_UNUSED(GetWindowRect(UiRect*))
  VL_UNUSED(SetWindowRect(const UiRect*))
  VL_UNUSED(SetRect(const UiRect*, LONG))
  VL_UNUSED(GetDpi(LONG*))
  VL_UNUSED(SetText(LPCWSTR))
  VL_UNUSED(GetText(BSTR*))
  VL_UNUSED(Show(LONG, LONG))
  VL_UNUSED(IsVisible())
  VL_UNUSED(Enable(LONG))
  VL_UNUSED(IsEnabled())
  VL_UNUSED(SetStyle(ULONG, ULONG))
  VL_UNUSED(SetExtendedStyle(ULONG))
  VL_UNUSED(SetEventHandler(IWindowEventHandler*, IWindowEventHandler*))
  VL_UNUSED(AddEventHandler(IWindowEventHandler*))
  VL_UNUSED(QueryControl(REFIID, LONG, void**))
  VL_UNUSED(SetTimer(ULONG_PTR, LONG, LONG))
  VL_UNUSED(KillTimer(ULONG_PTR))
  VL_UNUSED(PostMessage(UINT, ULONG_PTR, LONG_PTR))
  VL_UNUSED(CaptureMouse())
  VL_UNUSED(ReleaseMouse())
  VL_UNUSED(HasMouseCapture())
  VL_UNUSED(InvalidateRect(const UiRect*, LONG))
  VL_UNUSED(GetSystemMetric(LONG, LONG*))
  VL_UNUSED(HasFocus())
  VL_UNUSED(SetFocus(LONG))
#undef VL_UNUSED

 private:
  // ADD_FAILURE marks the test as failed without leaving it, so the caller still gets an error
  // code and runs on.
  static HRESULT Unexpected() {
    ADD_FAILURE() << "unexpected window call";
    return E_NOTIMPL;
  }
  UiRect client_;
};

// A fixed list of points served through IPolygon. The two changing methods just answer E_NOTIMPL
// and, unlike the window's stubs, record no failure.
class PointList : public vl::ComObject<IPolygon> {
 public:
  explicit PointList(std::vector<UiPointF> points) : points_(std::move(points)) {}
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    *count = static_cast<LONG>(points_.size());
    return S_OK;
  }
  // at() throws std::out_of_range for an index past the end. A negative index ends the same way,
  // because the cast turns it into a huge size_t.
  HRESULT STDMETHODCALLTYPE GetPoint(LONG index, UiPointF* point) override {
    *point = points_.at(static_cast<size_t>(index));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clear() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE AddPoint(const UiPointF*, LONG, LONG) override { return E_NOTIMPL; }

 private:
  std::vector<UiPointF> points_;
};

// Compares corner by corner in order, so a quad with the right points in another order fails.
// `expected` must hold at least four points, since only the model's side is checked.
void ExpectCorners(const QuadModel& q, const std::vector<QuadPointF>& expected) {
  // The loop indexes up to 3, so a wrong size has to stop here. ASSERT_EQ returns from this helper
  // only, and the calling test goes on.
  ASSERT_EQ(q.corners.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(q.corners[k].x, expected[k].x);
    EXPECT_FLOAT_EQ(q.corners[k].y, expected[k].y);
  }
}

// A 200 × 100 quad at (100, 100) in bounds (0, 0, 400, 300), handle radius 5.
QuadModel Rectangle() {
  QuadModel q({{100, 100}, {300, 100}, {300, 200}, {100, 200}}, QuadBounds{0, 0, 400, 300});
  q.radius = 5;
  // The constructor ran before the radius was set and left the handles collapsed to their
  // midpoints. Without this call the edge hit tests would have no segment of any length to aim at.
  q.RebuildEdgeHandles();
  return q;
}

TEST(QuadModelTest, ConstructionKeepsTheCornersAndCollapsesTheHandlesWithoutARadius) {
  QuadModel empty;
  EXPECT_EQ(empty.corners.size(), 4u);
  EXPECT_EQ(empty.handles.size(), 4u);
  EXPECT_EQ(empty.selectedCorner, -1);
  EXPECT_EQ(empty.selectedEdge, -1);

  // The top right corner comes first here, an order that ResetQuad would change. Edge 0 then runs
  // from (300, 100) to (100, 100) with its midpoint at x 200, and with no radius both ends of its
  // handle fall on that point.
  QuadModel q({{300, 100}, {100, 100}, {100, 200}, {300, 200}}, QuadBounds{0, 0, 400, 300});
  ExpectCorners(q, {{300, 100}, {100, 100}, {100, 200}, {300, 200}});  // no sorting
  EXPECT_FLOAT_EQ(q.handles[0].mid.x, 200);
  EXPECT_FLOAT_EQ(q.handles[0].start.x, 200);
  EXPECT_FLOAT_EQ(q.handles[0].end.x, 200);

  QuadModel r = Rectangle();
  // Edge k starts at corner k: edge 1 is the right side from (300, 100) to (300, 200). With radius
  // 5 its handle is 15 long and spans y 142.5 to 157.5.
  EXPECT_FLOAT_EQ(r.handles[1].mid.y, 150);
  EXPECT_FLOAT_EQ(r.handles[1].start.y, 150 - 7.5f);  // half of 3 × radius along the edge
  EXPECT_FLOAT_EQ(r.handles[1].end.y, 150 + 7.5f);

  QuadModel moved(std::move(r));
  EXPECT_TRUE(r.corners.empty());  // NOLINT: a move leaves the source's arrays empty
  EXPECT_TRUE(r.handles.empty());
  EXPECT_EQ(moved.corners.size(), 4u);
}

TEST(QuadModelTest, ResetOrdersCornersTopLeftTopRightBottomRightBottomLeft) {
  struct Row {
    const char* name;
    std::vector<UiPointF> polygon;  // empty: none
    std::vector<QuadPointF> expected;
  };
  // The client rectangle of 200 × 100 drawn in by the radius 10 on each side. It is the fallback
  // for any polygon that does not have exactly four points.
  const std::vector<QuadPointF> deflated = {{10, 10}, {190, 10}, {190, 90}, {10, 90}};
  const std::vector<QuadPointF> quad = {{20, 15}, {170, 25}, {180, 80}, {30, 70}};
  const Row rows[] = {
      {"no polygon", {}, deflated},
      {"three points", {{1, 1}, {2, 2}, {3, 1}}, deflated},
      {"five points", {{1, 1}, {2, 2}, {3, 1}, {4, 4}, {5, 5}}, deflated},
      {"in order", {{20, 15}, {170, 25}, {180, 80}, {30, 70}}, quad},
      {"reversed", {{30, 70}, {180, 80}, {170, 25}, {20, 15}}, quad},
      {"shuffled", {{180, 80}, {20, 15}, {30, 70}, {170, 25}}, quad},
  };
  auto window = vl::MakeCom<ClientWindow>(UiRect{0, 0, 200, 100});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuadModel q;
    vl::ComPtr<PointList> polygon;
    // A row without points leaves the pointer null, so it tests a missing polygon and not one
    // whose count is 0.
    if (!row.polygon.empty()) polygon = vl::MakeCom<PointList>(row.polygon);
    q.ResetQuad(polygon.get(), window.get(), 10);
    // The bounds are the client rectangle less the radius (bottom 100 − 10 = 90), also in the rows
    // where the corners come from the polygon.
    EXPECT_EQ(q.bounds.left, 10);
    EXPECT_EQ(q.bounds.bottom, 90);
    EXPECT_EQ(q.radius, 10);
    ExpectCorners(q, row.expected);
  }
  // With no window there is no rectangle to measure, and the call must leave the model as it was:
  // the radius stays 5 and does not become 10.
  QuadModel untouched = Rectangle();
  untouched.ResetQuad(nullptr, nullptr, 10);
  EXPECT_EQ(untouched.radius, 5);
}

TEST(QuadModelTest, CornerHitsWithinTheRadiusScaledByASaneZoom) {
  struct Row {
    const char* name;
    QuadPoint point;
    double zoom;
    bool found;
    int corner;
  };
  // The reach is radius / zoom with the limit included: at zoom 1 a point 5 away hits and one 6
  // away misses, and at zoom 2 the reach is 2.5, so 3 away misses. The last row is 4 below corner
  // 3.
  const Row rows[] = {
      {"on the corner", {300, 100}, 1, true, 1},
      {"exactly radius away", {305, 100}, 1, true, 1},
      {"a little farther", {306, 100}, 1, false, -1},
      {"zoom 2 halves the radius", {303, 100}, 2, false, -1},
      {"zoom 0 is taken as 1", {305, 100}, 0, true, 1},
      {"zoom 100 is taken as 1", {305, 100}, 100, true, 1},
      {"the last corner", {100, 204}, 1, true, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuadModel q = Rectangle();
    // With update set, the call stores its result in selectedCorner, and a miss stores -1. Each
    // row starts from a new quad so that no earlier selection can leak in.
    auto [found, k] = q.HitQuadCorner(row.point, true, row.zoom);
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(k, row.corner);
    EXPECT_EQ(q.selectedCorner, row.corner);
    // Without update the selection answers, whatever the point.
    auto [again, same] = q.HitQuadCorner({0, 0}, false, 1);
    EXPECT_EQ(again, row.found);
    EXPECT_EQ(same, row.corner);
  }
}

TEST(QuadModelTest, HitTestsAnswerTheEditorsCursorCodes) {
  struct Row {
    const char* name;
    QuadPoint point;
    int rotationSteps;
    bool found;
    int code;
  };
  // Corners and edge handles win over the interior: (200, 102) lies inside the quad but also 2
  // from the top handle, and answers -9. The rows turned by one or three quarter turns swap -6
  // with -7 and -8 with -9.
  const Row rows[] = {
      {"top-left corner", {100, 100}, 0, true, -6},
      {"top-right corner", {300, 100}, 0, true, -7},
      {"top edge handle", {200, 102}, 0, true, -9},
      {"right edge handle", {298, 150}, 0, true, -8},
      {"inside", {150, 170}, 0, true, -10},
      {"on the outline counts as inside", {150, 200}, 0, true, -10},
      {"outside", {50, 50}, 0, false, -1},
      {"top-left corner, page turned 90", {100, 100}, 1, true, -7},
      {"top-right corner, page turned 270", {300, 100}, 3, true, -6},
      {"top edge handle, page turned 90", {200, 102}, 1, true, -8},
      {"right edge handle, page turned 90", {298, 150}, 1, true, -9},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuadModel q = Rectangle();
    auto [found, code] = q.HitTestPageQuad(row.point, true, row.rotationSteps, 1.0);
    EXPECT_EQ(found, row.found);
    EXPECT_EQ(code, row.code);
  }
  // The first two corners are only half a unit apart. Such a quad answers no hit at all, even for
  // a point exactly on a corner.
  QuadModel degenerate({{5, 5}, {5.5f, 5}, {50, 50}, {5, 50}}, QuadBounds{0, 0, 100, 100});
  EXPECT_EQ(degenerate.HitTestPageQuad({5, 5}, true, 0, 1.0), std::make_pair(false, -1));

  // The crop-area control tests the handle segments against its pen width.
  fieldscout::QuadControlStyle control;
  control.handlePenWidth = 6;
  QuadModel q = Rectangle();
  // The top handle spans x 192.5 to 207.5 at y 100, so this point is 2 off the segment, within
  // half the pen width of 6.
  EXPECT_EQ(q.HitTestQuad(control, {205, 102}, true), -9);
  EXPECT_EQ(q.selectedEdge, 0);
  EXPECT_EQ(q.HitTestQuad(control, {205, 104}, true), -10);  // 4 px off a 6 px pen: inside only
  // The bottom right corner shares its code with the top left one, as diagonal opposites do.
  EXPECT_EQ(q.HitTestQuad(control, {300, 200}, true), -6);
  EXPECT_EQ(q.HitTestQuad(control, {10, 10}, true), -1);
}

TEST(QuadModelTest, CornerMovesKeepTheQuadConvexAndItsCornersApart) {
  struct Row {
    const char* name;
    int corner;
    QuadPoint to;
    bool moved;
  };
  // With radius 5 two corners must stay more than 10 apart: (300, 191) is 9 from corner 2 at (300,
  // 200), (300, 189) is 11. The point (200, 150) is the middle of the diagonal between corners 1
  // and 3. A target outside the bounds is refused, not pulled back to them.
  const Row rows[] = {
      {"a free move", 1, {320, 90}, true},
      {"three corners collinear", 1, {300, 200}, false},
      {"onto the line of two others", 0, {200, 150}, false},
      {"within twice the radius of another", 1, {300, 191}, false},
      {"just beyond twice the radius", 1, {300, 189}, true},
      {"folding over", 0, {350, 250}, false},
      {"outside the bounds", 2, {401, 200}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuadModel q = Rectangle();
    // Copied before the move, because a refused move must leave all four corners untouched, not
    // just the dragged one.
    const std::vector<QuadPointF> before = q.corners;
    EXPECT_EQ(q.MoveQuadCorner(row.corner, row.to), row.moved);
    if (row.moved) {
      EXPECT_FLOAT_EQ(q.corners[static_cast<size_t>(row.corner)].x, static_cast<float>(row.to.x));
    } else {
      ExpectCorners(q, before);
    }
  }
}

TEST(QuadModelTest, EdgeDragsSlideTheCornersAlongTheNeighbouringEdges) {
  // Slanted sides: the left side runs from (100, 100) down to (80, 200), the right from (300, 100)
  // to (320, 200).
  QuadModel slanted({{100, 100}, {300, 100}, {320, 200}, {80, 200}}, QuadBounds{0, 0, 400, 300});
  slanted.radius = 5;
  slanted.RebuildEdgeHandles();
  // The left side shifts 20 in x over its 100 of height, so 50 up along its extension moves the
  // corner 10 to the right, from 100 to 110. The right side mirrors this, from 300 to 290.
  ASSERT_TRUE(slanted.DragQuadEdge(0, {200, 50}));  // top edge 50 up
  ExpectCorners(slanted, {{110, 50}, {290, 50}, {320, 200}, {80, 200}});

  QuadModel upright = Rectangle();
  ASSERT_TRUE(upright.DragQuadEdge(0, {123, 60}));  // vertical sides: straight up, x ignored
  ExpectCorners(upright, {{100, 60}, {300, 60}, {300, 200}, {100, 200}});
  // This drag builds on the one before, so the top corners stay at y 60 while the right side
  // moves.
  ASSERT_TRUE(upright.DragQuadEdge(1, {350, 0}));  // right edge: only x counts
  ExpectCorners(upright, {{100, 60}, {350, 60}, {350, 200}, {100, 200}});

  QuadModel clamped = Rectangle();
  ASSERT_TRUE(clamped.DragQuadEdge(3, {-50, 150}));  // the bounds stop it
  ExpectCorners(clamped, {{0, 100}, {300, 100}, {300, 200}, {0, 200}});

  QuadModel collapsing = Rectangle();
  // The top edge would end 5 above the bottom corners, closer than twice the radius, and the whole
  // drag is refused.
  EXPECT_FALSE(collapsing.DragQuadEdge(0, {200, 195}));  // onto the bottom corners
  ExpectCorners(collapsing, Rectangle().corners);
}

TEST(QuadModelTest, AWholeDragStopsAtTheBoundsForEveryCornerAlike) {
  struct Row {
    const char* name;
    QuadPointF anchor, to;
    bool moved;
    float dx, dy;
  };
  // The quad's right side is at 300 and the bound at 400, so a pointer move of 250 yields only
  // 100. Towards (0, 0) the pointer moves by -150 each way, but left and top have just 100 to
  // give. A move of nothing returns false.
  const Row rows[] = {
      {"inside the bounds", {150, 150}, {170, 140}, true, 20, -10},
      {"pushed past the right bound", {150, 150}, {400, 150}, true, 100, 0},
      {"pushed past two bounds", {150, 150}, {0, 0}, true, -100, -100},
      {"already against the bound", {150, 150}, {150, 150}, false, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QuadModel q = Rectangle();
    // The drag distance is measured from this anchor to the target point, so it must be set before
    // the move.
    q.dragAnchor = row.anchor;
    EXPECT_EQ(q.MoveQuadWhole(row.to), row.moved);
    ExpectCorners(q, {{100 + row.dx, 100 + row.dy},
                      {300 + row.dx, 100 + row.dy},
                      {300 + row.dx, 200 + row.dy},
                      {100 + row.dx, 200 + row.dy}});
    // The anchor advances by the distance the quad really moved, not to the pointer: pushed right,
    // it ends at 250 while the pointer is at 400.
    EXPECT_FLOAT_EQ(q.dragAnchor.x, row.anchor.x + row.dx);
  }
}

// Records what is painted.
class RecordingContext : public vl::ComObject<IDrawContext> {
 public:
  // The points are copied, but the pen is kept as a bare pointer without a reference. It serves
  // for comparison only, and the test must keep the pen alive.
  HRESULT STDMETHODCALLTYPE DrawLine(const UiPointF* from, const UiPointF* to, IUnknown* pen, double) override {
    lines.push_back({*from, *to, pen});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawRect(const float* rect, IUnknown* brush, IUnknown* pen, LONG, LONG, float rx, float ry,
                                     double) override {
    rects.push_back({{rect[0], rect[1], rect[2], rect[3]}, brush, pen, rx, ry});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawPolygon(const UiPointF*, LONG, IUnknown*, LONG, double) override {
    ADD_FAILURE() << "the corner painter draws lines and rectangles only";
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FillPolygon(const UiPointF*, LONG, IUnknown*, double) override {
    ADD_FAILURE() << "the corner painter draws lines and rectangles only";
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetDpi(LONG* dpi) override {
    *dpi = 96;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawPixelBuffer(IUnknown*, const float*, LONG, IUnknown*, LONG, LONG, LONG, LONG,
                                            double) override {
    ADD_FAILURE() << "the corner painter draws lines and rectangles only";
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE StrokePolygon(IPolygon*, LONG, IUnknown*, LONG, LONG, double, LONG) override {
    ADD_FAILURE() << "the corner painter draws lines and rectangles only";
    return E_NOTIMPL;
  }
  struct Line {
    UiPointF from, to;
    IUnknown* pen;
  };
  struct Rect {
    float r[4];
    IUnknown* brush;
    IUnknown* pen;
    float rx, ry;
  };
  std::vector<Line> lines;
  std::vector<Rect> rects;
};

class Gradient : public vl::ComObject<IGradientBrush> {
 public:
  HRESULT STDMETHODCALLTYPE SetGradient(const UiPointF* s, const UiPointF* e, ULONG argb) override {
    start = *s, end = *e, colour = argb;
    return S_OK;
  }
  UiPointF start{}, end{};
  ULONG colour = 0;
};

TEST(QuadModelTest, ACornerIsPaintedAsItsEdgeItsHandleAndAGradientCircle) {
  QuadModel q({{10.4f, 20.6f}, {110, 20}, {110, 120}, {10, 120}}, QuadBounds{0, 0, 200, 200});
  q.radius = 4;
  q.RebuildEdgeHandles();
  // Three separate objects, so that comparing identities shows which pen or brush was used for
  // which shape.
  auto edgePen = vl::MakeCom<Gradient>(), handlePen = vl::MakeCom<Gradient>();  // any objects
  auto brush = vl::MakeCom<Gradient>();
  fieldscout::QuadControlStyle style{edgePen->Identity(), handlePen->Identity(), brush->Identity(), 0xFF00C8FF, 4, 2};
  auto dc = vl::MakeCom<RecordingContext>();
  q.PaintQuadCorner(style, dc.get(), 0, 1);
  // Stops the test before the indexing below if a line is missing. The order counts too: first the
  // edge from corner 0 to corner 1, then that edge's handle.
  ASSERT_EQ(dc->lines.size(), 2u);
  EXPECT_FLOAT_EQ(dc->lines[0].to.x, 110);
  EXPECT_EQ(dc->lines[0].pen, edgePen->Identity());
  EXPECT_FLOAT_EQ(dc->lines[1].from.x, q.handles[0].start.x);
  EXPECT_EQ(dc->lines[1].pen, handlePen->Identity());
  ASSERT_EQ(dc->rects.size(), 1u);
  // 10.9 becomes 10 and 21.1 becomes 21, so the box runs from 6 to 14 and from 17 to 25.
  const float expected[4] = {6, 17, 14, 25};  // (10.4 + 0.5, 20.6 + 0.5) truncated, ± 4
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(dc->rects[0].r[i], expected[i]);
  // A corner rounding of 4 on a box 8 wide turns the rectangle into a circle.
  EXPECT_FLOAT_EQ(dc->rects[0].rx, 4);
  EXPECT_EQ(dc->rects[0].brush, brush->Identity());
  // The gradient is laid over the same box: it starts at its left side and ends at its bottom.
  EXPECT_FLOAT_EQ(brush->start.x, 6);
  EXPECT_FLOAT_EQ(brush->end.y, 25);
  EXPECT_EQ(brush->colour, 0xFF00C8FFu);
}

}  // namespace
