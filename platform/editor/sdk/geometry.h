// The editor's geometry service: rectangles of text and of fields in page units.
#pragma once

#include "editor/sdk/base.h"

struct PageTextLine;
struct PageTextQuad;

// Rectangles are four doubles x0, y0, x1, y1.
struct IGeometryService : public IUnknown {
  // S_OK when the rectangles overlap with a positive area, S_FALSE otherwise.
  virtual HRESULT STDMETHODCALLTYPE Intersects(const double* a, const double* b) = 0;
  // S_FALSE and an empty rectangle when they do not overlap.
  virtual HRESULT STDMETHODCALLTYPE Intersect(double* out, const double* a, const double* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE Union(double* out, const double* a, const double* b) = 0;
  virtual HRESULT STDMETHODCALLTYPE QuadToRect(const PageTextQuad* quad, double* out) = 0;
  // The rectangle of a text line: its box, widened to its text matrix's origin.
  virtual HRESULT STDMETHODCALLTYPE LineRect(const PageTextLine* line, double* out) = 0;
  // The line's box as doubles.
  virtual HRESULT STDMETHODCALLTYPE LineBounds(const PageTextLine* line, double* out) = 0;
  // x0 <= x1, y0 <= y1.
  virtual HRESULT STDMETHODCALLTYPE Normalize(double* rect) = 0;
};
VL_DECLARE_IID(IGeometryService, "4C6E8A0C-1F3B-4D01-836F-DF5A7C9E1BE7");
