// Pixel layouts of the editor's bitmaps and the conversion between them.
#pragma once

#include "editor/sdk/sdk.h"

#include <vector>

namespace vl::editor {

// Bytes a pixel of format takes; 0 for a format the editor does not know.
LONG BitmapBytesPerPixel(LONG format);

// The pixels of a width x height bitmap (rows of stride bytes) in format to, rows packed tightly.
// Returns false for an unknown format.
bool ConvertBitmapPixels(const BYTE* pixels, LONG width, LONG height, LONG stride, LONG from, LONG to,
                         std::vector<BYTE>& out);

}  // namespace vl::editor
