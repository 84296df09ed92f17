// The editor's drawing context over a pixel buffer: pens, brushes and an IDrawContext that paints
// lines, polygons and (rounded, filled, gradient) rectangles into 32-bit BGRA rows.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/draw_context.h"

#include <cstdint>
#include <vector>

namespace vl::editor {

// Rows top-down, four bytes per pixel (blue, green, red, alpha); the caller owns the memory and
// keeps it alive while a context paints into it.
struct PixelSurface {
  uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes per row, at least width * 4
  int dpi = 96;
};

// A context that paints into surface; clip limits painting to a rectangle of it (left, top, right,
// bottom; null: the whole surface).
ComPtr<IDrawContext> NewPixelDrawContext(const PixelSurface& surface, const int* clip = nullptr);
// As NewPixelDrawContext, also keeping in strokes every line and polygon it strokes, its points as
// given.
using Strokes = std::vector<std::vector<UiPointF>>;
ComPtr<IDrawContext> NewRecordingDrawContext(const PixelSurface& surface, Strokes* strokes);

// The objects of IInteractionServices::CreatePen and CreateBrush. A pen answers IPen; a brush
// answers IGradientBrush.
ComPtr<IUnknown> NewPen(uint32_t argb, double width);
ComPtr<IUnknown> NewBrush(uint32_t argb);

// The polygon of IInteractionServices::CreatePolygon.
ComPtr<IPolygon> NewPolygon();
// The picture of IInteractionServices::CreateDisplayImage (rows padded to 16 bytes); null for an
// empty or oversized request.
inline constexpr LONG kMaxDisplaySide = 16384;
ComPtr<IPixelBuffer> NewPixelBuffer(LONG width, LONG height);

// What a pen or brush made here holds (false for foreign objects).
struct PenInfo {
  uint32_t first = 0, second = 0;
  float width = 0;
  LONG dash = 0;
  LONG cap = kPenCapRound;
};
bool DescribePen(IUnknown* pen, PenInfo& info);

}  // namespace vl::editor
