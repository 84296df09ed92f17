// What the table importer needs of the editor's utilities: colour values and the paper list.
#pragma once

#include "editor/sdk/color.h"

namespace vl::editor {

HRESULT NewColorValue(IColorValue** color);
// The editor's 52 standard paper sizes in points, as portrait; index 4 is A4.
HRESULT PaperSize(LONG index, double* width, double* height);
constexpr LONG kPaperSizeCount = 52;

}  // namespace vl::editor
