// Loads PixelSift on first need and hands out its root object.
#pragma once

#include "pixelsift/pixelsift.h"

namespace fieldscout {

class FieldScoutPlugin;

// S_OK and a new reference on the root; S_FALSE and null when PixelSift gives none; the failure of
// the load otherwise (the next call tries again).
HRESULT GetPixelSiftInstance(FieldScoutPlugin& plugin, IPixelSiftInstance** root);

}  // namespace fieldscout
