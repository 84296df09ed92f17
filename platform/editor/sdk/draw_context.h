// Painting into a window or control: the draw context a paint event hands out, the pens and
// brushes it paints with, and the editor's polygons of float points.
#pragma once

#include "editor/sdk/base.h"

// Points are pixels of the window, y down.
struct UiPointF {
  float x, y;
};

struct IPolygon : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetCount(LONG* count) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPoint(LONG index, UiPointF* point) = 0;
  virtual HRESULT STDMETHODCALLTYPE Clear() = 0;
  // count points from point; position -1 appends.
  virtual HRESULT STDMETHODCALLTYPE AddPoint(const UiPointF* point, LONG count, LONG position) = 0;
};
VL_DECLARE_IID(IPolygon, "FE0365AF-F837-466C-9BD7-DCBCD63B1F22");

// A picture the editor can paint: 32-bit blue, green, red, alpha rows, top-down
// (IInteractionServices::CreateDisplayImage). Rows may be padded: stride is at least width * 4.
struct IPixelBuffer : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetSize(LONG* width, LONG* height) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPixels(BYTE** pixels, LONG* stride) = 0;
};
VL_DECLARE_IID(IPixelBuffer, "6A0C2F3E-8B41-4D5A-9E27-3F1B6C8D0A94");

// A brush of IInteractionServices::CreateBrush that fades from its colour to a second one.
struct IGradientBrush : public IUnknown {
  // The gradient runs from start (the brush's colour) to end (argb).
  virtual HRESULT STDMETHODCALLTYPE SetGradient(const UiPointF* start, const UiPointF* end, ULONG argb) = 0;
};
VL_DECLARE_IID(IGradientBrush, "0FFDBDBD-B886-45D8-B42E-B273D27B5481");

// Dash styles of IPen::SetDashStyle.
enum PenDashStyle : LONG {
  kPenSolid = 0,
  kPenDash = 1,
  kPenDot = 2,
  kPenDashDot = 3,
};

// How IPen::SetCapStyle ends a stroke: flat at the end point, square (half the width past it) or
// round. A new pen ends in round caps.
enum PenCapStyle : LONG {
  kPenCapFlat = 0,
  kPenCapSquare = 1,
  kPenCapRound = 2,
};

// A pen of IInteractionServices::CreatePen. A dashed pen draws its dashes in the first colour and
// the gaps in the second (gaps are left clear when both colours are the same).
struct IPen : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetWidth(float width) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetWidth(float* width) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetColours(ULONG first, ULONG second) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDashStyle(LONG style) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetCapStyle(LONG style) = 0;
};
VL_DECLARE_IID(IPen, "C3A85E17-4D2B-4F90-8E6A-1B7D94F02C58");

// Pens and brushes are the objects of IInteractionServices::CreatePen and CreateBrush; a null one
// draws nothing of its part. Colours are ARGB.
struct IDrawContext : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE DrawLine(const UiPointF* from, const UiPointF* to, IUnknown* pen,
                                             double opacity) = 0;
  // rect: left, top, right, bottom; corners rounded with radii rx, ry (0: square).
  virtual HRESULT STDMETHODCALLTYPE DrawRect(const float* rect, IUnknown* brush, IUnknown* pen, LONG reserved1,
                                             LONG reserved2, float rx, float ry, double opacity) = 0;
  // The outline through count points (two points: a line); closed when count > 2.
  virtual HRESULT STDMETHODCALLTYPE DrawPolygon(const UiPointF* points, LONG count, IUnknown* pen, LONG reserved,
                                                double opacity) = 0;
  // The inside of the polygon (even-odd rule).
  virtual HRESULT STDMETHODCALLTYPE FillPolygon(const UiPointF* points, LONG count, IUnknown* brush,
                                                double opacity) = 0;
  // Dots per inch of the surface painted (low 16 bits).
  virtual HRESULT STDMETHODCALLTYPE GetDpi(LONG* dpi) = 0;
  // image (an IPixelBuffer) scaled into rect (left, top, right, bottom); the other arguments are
  // accepted and ignored.
  virtual HRESULT STDMETHODCALLTYPE DrawPixelBuffer(IUnknown* image, const float* rect, LONG reserved1,
                                                    IUnknown* reserved2, LONG reserved3, LONG reserved4,
                                                    LONG reserved5, LONG reserved6, double opacity) = 0;
  // The polygon's outline (closed) with pen.
  virtual HRESULT STDMETHODCALLTYPE StrokePolygon(IPolygon* polygon, LONG reserved1, IUnknown* pen, LONG reserved2,
                                                  LONG reserved3, double opacity, LONG reserved4) = 0;
};
VL_DECLARE_IID(IDrawContext, "15ACFB0F-5931-40CB-AABB-D6703E44A718");
