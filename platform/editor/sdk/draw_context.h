// Painting into a window or control: the draw context a paint event hands out, the gradient of a
// brush, and the editor's polygons of float points.
#pragma once

#include "editor/sdk/base.h"

// Points are pixels of the window, y down.
struct UiPointF {
  float x, y;
};

struct IPolygon : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPoint(LONG index, UiPointF* point) = 0;
};
VL_DECLARE_IID(IPolygon, "FE0365AF-F837-466C-9BD7-DCBCD63B1F22");

// A brush of IInteractionServices::CreateBrush that fades from its colour to a second one.
struct IGradientBrush : public IUnknown {
  // The gradient runs from start (the brush's colour) to end (argb).
  virtual HRESULT STDMETHODCALLTYPE SetGradient(const UiPointF* start, const UiPointF* end, ULONG argb) = 0;
};
VL_DECLARE_IID(IGradientBrush, "0FFDBDBD-B886-45D8-B42E-B273D27B5481");

// Pens and brushes are the objects of IInteractionServices::CreatePen and CreateBrush; a null one
// draws nothing of its part.
struct IDrawContext : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DrawLine(const UiPointF* from, const UiPointF* to, IUnknown* pen,
                                             double opacity) = 0;
  // rect: left, top, right, bottom; corners rounded with radii rx, ry (0: square).
  virtual HRESULT STDMETHODCALLTYPE DrawRect(const float* rect, IUnknown* brush, IUnknown* pen, LONG reserved1,
                                             LONG reserved2, float rx, float ry, double opacity) = 0;
};
VL_DECLARE_IID(IDrawContext, "15ACFB0F-5931-40CB-AABB-D6703E44A718");
