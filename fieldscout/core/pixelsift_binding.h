// Loads PixelSift on first need and hands out its root object.
#pragma once

#include "pixelsift/pixelsift.h"

namespace fieldscout {

class FieldScoutPlugin;

// S_OK and a new reference on the root; the failure of the load otherwise (the next call tries
// again): the module missing or no module (HRESULT_FROM_WIN32 of ERROR_MOD_NOT_FOUND,
// ERROR_BAD_EXE_FORMAT), without the export (ERROR_PROC_NOT_FOUND), or giving no root
// (ERROR_DLL_INIT_FAILED).
HRESULT GetPixelSiftInstance(FieldScoutPlugin& plugin, IPixelSiftInstance** root);

// True for the failures GetPixelSiftInstance gives when PixelSift could not be loaded.
bool IsPixelSiftLoadError(HRESULT hr);
// Reports a load failure of PixelSift as a library load error ("vevu.pluginload.err" in the
// message log and, unless quiet, a message box); false, and nothing reported, for any other result.
bool ReportPixelSiftLoadError(FieldScoutPlugin& plugin, HRESULT hr);

// PixelSift's pixel format for an editor bitmap format (3 grey, 5 three-byte, 4 and 6 the two
// four-byte layouts); E_INVALIDARG, and *format untouched, for any other.
HRESULT MapBitmapFormat(LONG editorFormat, INT* format);

}  // namespace fieldscout
