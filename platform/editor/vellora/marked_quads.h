// The sheet outlines the active tool marks on the pages, as the editor sees them: the closed
// four-edge outlines the view's overlays stroke when the pages view is painted.
#pragma once

#include "editor/host/host.h"

#include <set>
#include <vector>

namespace vellora {

struct MarkedQuad {
  LONG page = -1;             // from 0
  double corners[4][2] = {};  // in page units, in the order they are stroked (from the top left)
  double screen[4][2] = {};   // where the view shows them, window pixels
};

// The outlines on the pages the view shows now, or (everyPage) on every page of its document (of
// `only` among them when given: a page is painted to be looked at), each page brought into the
// window in turn and the view's layout restored after; in page order.
std::vector<MarkedQuad> MarkedQuads(IDocumentView* view, bool everyPage, const std::set<LONG>* only = nullptr);
// Whether the quad is its page's crop box: the mark of a page on which no sheet was found.
bool IsPageBox(IDocumentView* view, const MarkedQuad& quad);

}  // namespace vellora
