// QuadModel: the editable four-corner outline of a page or a captured picture, with its edge
// handles, hit tests and the three kinds of drag (corner, edge, whole quad) under its bounds.
#pragma once

#include "editor/sdk/draw_context.h"
#include "editor/sdk/ui_window.h"

#include <utility>
#include <vector>

namespace fieldscout {

struct QuadPointF {
  float x = 0, y = 0;
};

// Integer pointer positions in the model's units.
struct QuadPoint {
  int x = 0, y = 0;
};

// A short segment along one edge, centred on the edge's midpoint.
struct QuadEdgeHandle {
  QuadPointF mid, start, end;
};

struct QuadBounds {
  int left = 0, top = 0, right = 0, bottom = 0;  // top is the smaller y
};

// The editor's cursor ids the hit tests answer with.
enum QuadCursor : int {
  kQuadCursorNone = -1,
  kQuadCursorEvenCorner = -6,
  kQuadCursorOddCorner = -7,
  kQuadCursorOddEdge = -8,
  kQuadCursorEvenEdge = -9,
  kQuadCursorInside = -10,
};

// What the crop-area control paints and hit-tests a quad with (its drawing objects are borrowed).
struct QuadControlStyle {
  IUnknown* edgePen = nullptr;
  IUnknown* handlePen = nullptr;
  IUnknown* cornerBrush = nullptr;  // answers IGradientBrush when it has a gradient
  ULONG cornerBrushEndColour = 0;
  int handleRadius = 0;
  float handlePenWidth = 0;
};

class QuadModel {
 public:
  QuadModel();
  // Corners copied as given (already top-left, top-right, bottom-right, bottom-left).
  QuadModel(const std::vector<QuadPointF>& corners, const QuadBounds& bounds);
  QuadModel(const QuadModel&) = default;
  QuadModel& operator=(const QuadModel&) = default;
  QuadModel(QuadModel&& other) noexcept;
  QuadModel& operator=(QuadModel&& other) noexcept;

  // Over a window's client rectangle deflated by radius; the polygon's four points when it has
  // exactly four, else the deflated rectangle's corners. Nothing happens without a window.
  void ResetQuad(IPolygon* polygon, IWindow* window, int radius);
  void SortQuadCorners(QuadPointF centroid);
  void RebuildEdgeHandles();

  std::pair<bool, int> HitQuadCorner(QuadPoint point, bool update, double zoom);
  std::pair<bool, int> HitQuadEdgeSegment(QuadPoint point, bool update, float penWidth);
  // The crop-area control's hit test: a cursor code.
  int HitTestQuad(const QuadControlStyle& control, QuadPoint point, bool update);
  // The page view's: found flag and cursor code; rotationSteps = total page rotation / 90.
  std::pair<bool, int> HitTestPageQuad(QuadPoint point, bool update, int rotationSteps, double zoom);

  bool IsQuadConvex() const;
  bool CornersTooClose(int k) const;

  bool MoveQuadCorner(int k, QuadPoint point);
  bool DragQuadEdge(int j, QuadPoint point);
  bool MoveQuadWhole(QuadPointF point);

  // Corner i, its outgoing edge to corner j and its handle, as the crop-area control paints them.
  void PaintQuadCorner(const QuadControlStyle& control, IDrawContext* drawContext, int i, int j) const;

  // The outline counts as inside.
  bool Contains(QuadPointF p) const;
  bool InBounds(QuadPointF p) const;

  std::vector<QuadPointF> corners;
  std::vector<QuadEdgeHandle> handles;
  QuadBounds bounds;
  int radius = 0;
  int selectedCorner = -1;
  int selectedEdge = -1;
  QuadPointF dragAnchor;
};

}  // namespace fieldscout
