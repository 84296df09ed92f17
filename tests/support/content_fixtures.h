// Small PDFs made by code for the page-content tests: pages that share a form or a Type3 font.
#pragma once

#include <string>

namespace vl::test {

// Writes a PDF of `pages` pages, each drawing the same form XObject (a grey filled square and a
// text "Form") and showing "aaa" in one Type3 font whose glyph is a filled black square. Returns
// the file name.
std::string WriteSharedResourcesPdf(const std::string& name, int pages);

// Writes a PDF of two pages with the same content: a form XObject (3 0 R: a grey square, a text
// "Form" and a transparency /Group) drawn twice, a form (4 0 R) that draws the first one, and a
// text "XXXX" filled with a tiling pattern (5 0 R) of black 5 x 5 squares in 10 x 10 cells.
std::string WriteSharedFormsAndPatternPdf(const std::string& name);

}  // namespace vl::test
