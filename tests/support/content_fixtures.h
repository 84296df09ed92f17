// Small PDFs made by code for the page-content tests (pages that share a form or a Type3 font),
// and what those tests read back from them.
#pragma once

#include "editor/sdk/sdk.h"

#include <string>
#include <vector>

namespace vl::test {

// Writes a PDF of `pages` pages, each drawing the same form XObject (a grey filled square and a
// text "Form") and showing "aaa" in one Type3 font (4 0 R) whose glyph is a filled black square,
// in `texts` text objects one below the other. Returns the file name.
std::string WriteSharedResourcesPdf(const std::string& name, int pages, int texts = 1);

// Writes a PDF of two pages with the same content: a form XObject (3 0 R: a grey square, a text
// "Form" and a transparency /Group) drawn twice, a form (4 0 R) that draws the first one, and a
// text "XXXX" filled with a tiling pattern (5 0 R) of black 5 x 5 squares in 10 x 10 cells.
std::string WriteSharedFormsAndPatternPdf(const std::string& name);

// Writes a PDF of one page drawing a path, a text, a path, a text and then a form XObject (3 0 R)
// of a path, a text and a path.
std::string WritePathsBetweenTextsPdf(const std::string& name);

// The kinds of a parsed content's objects, in drawing order.
std::vector<LONG> ContentKinds(ICoreDocument* content);

// The page's crop box drawn at half a pixel a point (36 dpi) in grey, rows top down.
std::vector<unsigned char> RenderHalfScale(IPdfPage* page);

}  // namespace vl::test
