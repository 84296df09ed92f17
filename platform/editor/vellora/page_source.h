// The page the render verbs draw and the editor interfaces FieldScout's rasteriser draws with.
#pragma once

#include "com/comptr.h"
#include "core/page_render.h"
#include "editor/host/host.h"

#include <string>

namespace vellora {

// Opens page (1-based) of the PDF input (encrypted: with password): empty on success, else the
// message the verb prints.
std::string OpenPdfPage(const std::string& input, const std::string& password, int page,
                        vl::ComPtr<IPdfDocument>& doc, vl::ComPtr<IPdfPage>& pdfPage);

// The host's application and the three extensions a page render asks for.
void FillRenderContext(vl::editor::Host& host, fieldscout::PageRenderContext& context);

}  // namespace vellora
