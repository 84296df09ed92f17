// Adding a logo: the picture from a bitmap, a page area or the clipboard, its name asked for, its
// picture prepared and its key points computed by PixelSift, and the new entry handed to the list.
#pragma once

#include "editor/sdk/sdk.h"

#include <functional>
#include <string>

namespace fieldscout {

class FieldScoutPlugin;
class LogoList;

inline constexpr HRESULT kLogoAddCancelled = HRESULT_CANCELLED;
// The resolution page areas are drawn at for a logo picture.
inline constexpr LONG kLogoRenderDpi = 150;

// Asks for the logo's name, starting from the given one: S_OK with the answer (trimmed), or
// kLogoAddCancelled with the name unchanged.
using LogoNamePrompt = std::function<HRESULT(std::u16string& name)>;

// S_OK when the logo was added. Only a failure (negative) shows "vevu.cannotAddLogo.msg"; a
// cancelled prompt gives kLogoAddCancelled and no message. The bitmap is not changed: the stored
// picture is a 32-bit copy of it, trimmed by PixelSift to its drawn part when that is at least 3×3.
HRESULT AddLogoFromBitmap(FieldScoutPlugin& plugin, LogoList& list, IHostBitmap* bitmap, const LogoNamePrompt& prompt);
// The clipboard's image; E_INVALIDARG, silently, without one.
HRESULT AddLogoFromClipboard(FieldScoutPlugin& plugin, LogoList& list, const LogoNamePrompt& prompt);
// The page's area (x0, y0, x1, y1 in page units; null for the whole page) drawn at kLogoRenderDpi
// in 32-bit colour with the page's rotation: what the logo-from-file dialog and a selection give.
// S_FALSE, silently, when nothing could be drawn.
HRESULT AddLogoFromPageArea(FieldScoutPlugin& plugin, LogoList& list, IPdfPage* page, const double* rect,
                            const LogoNamePrompt& prompt);

}  // namespace fieldscout
