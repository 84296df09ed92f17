// Small PDFs made by code for the page-content tests: pages that share a form or a Type3 font.
#pragma once

#include <string>

namespace vl::test {

// Writes a PDF of `pages` pages, each drawing the same form XObject (a grey filled square and a
// text "Form") and showing "aaa" in one Type3 font whose glyph is a filled black square. Returns
// the file name.
std::string WriteSharedResourcesPdf(const std::string& name, int pages);

}  // namespace vl::test
