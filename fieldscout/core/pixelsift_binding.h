// Loads PixelSift on first need and hands out its root object.
#pragma once

#include "pixelsift/pixelsift.h"

namespace fieldscout {

class FieldScoutPlugin;

// S_OK and a new reference on the root; S_FALSE and null when PixelSift gives none; the failure of
// the load otherwise (the next call tries again).
HRESULT GetPixelSiftInstance(FieldScoutPlugin& plugin, IPixelSiftInstance** root);

// PixelSift's pixel format for an editor bitmap format (3 grey, 5 three-byte, 4 and 6 the two
// four-byte layouts); E_INVALIDARG, and *format untouched, for any other.
HRESULT MapBitmapFormat(LONG editorFormat, INT* format);

}  // namespace fieldscout
