// The editor's clipboard image: one process-wide slot that vellora and tests fill, read by
// IImagingServices::GetClipboardImage.
#pragma once

#include "com/comptr.h"
#include "editor/sdk/sdk.h"

namespace vl::editor {

// Null empties the clipboard. The clipboard holds its own copy of the pixels.
HRESULT SetClipboardImage(IHostBitmap* bitmap);
// S_OK with a new bitmap of the clipboard's image; S_FALSE and null when it holds none.
HRESULT GetClipboardImage(IHostBitmap** bitmap);

}  // namespace vl::editor
