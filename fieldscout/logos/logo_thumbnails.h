// The logo list's thumbnails: each logo's picture as a display image that the list fits into its
// picture box beside the name.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

namespace fieldscout {

struct LogoThumbnailSize {
  LONG width, height;
};
// 150 × 100 pixels at 96 dpi, scaled with the dpi (at least 96).
LogoThumbnailSize LogoThumbnailSizeAt(LONG dpi);

// A display image of the picture's size holding its pixels (grey and 24-bit pictures become opaque
// 32-bit ones), row by row with each side's own stride; null when the picture cannot be read.
vl::ComPtr<IUnknown> MakeLogoThumbnail(IInteractionServices* interaction, IHostBitmap* picture);

}  // namespace fieldscout
