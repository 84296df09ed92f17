// Page ranges: which pages of a document an operation works on, as the user chose them.
#pragma once

#include "editor/sdk/base.h"

struct IIndexSet;
struct IValueNode;

// The node a page range is bound to and stored into:
//   "Type" (integer, or boolean with true = 1): 0 every page, 6 the pages listed in "Text"
//   ("1-3,5", numbered from 1), 10 a region: page "Page" (index from 0) and rectangle "X0", "Y0",
//   "X1", "Y1" in page units.
enum PageRangeType : LONG {
  kPageRangeAll = 0,
  kPageRangeCustom = 6,
  kPageRangeRegion = 10,
};

struct IPageRangeControl : public IUnknown {
  // The document's page count, which the range is checked against.
  virtual HRESULT STDMETHODCALLTYPE SetType(LONG pageCount) = 0;
  // Loads the range from node; flags as the caller's dialog or operation uses them.
  virtual HRESULT STDMETHODCALLTYPE Bind(IValueNode* node, LONG flags) = 0;
  // The number of pages the range selects; 0: the range is invalid.
  virtual LONG STDMETHODCALLTYPE IsValid() = 0;
  virtual HRESULT STDMETHODCALLTYPE FillPageSet(IIndexSet* set) = 0;
  virtual BOOL STDMETHODCALLTYPE IsRegion() = 0;
  // rect: x0, y0, x1, y1.
  virtual HRESULT STDMETHODCALLTYPE GetRegion(LONG* page, double* rect) = 0;
  // Writes the range back into node.
  virtual HRESULT STDMETHODCALLTYPE Store(IValueNode* node) = 0;
};
VL_DECLARE_IID(IPageRangeControl, "0C2C7D4E-61A3-4F0B-9C55-3B8E2A71D604");
