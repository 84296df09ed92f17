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

// The image under the view's selection, added as AddLogoFromBitmap adds it: an area snapshot drawn
// at kLogoRenderDpi (RenderLogoSnapshot), or the image object of a content selection of an image
// kind, extracted by the editor's "op.document.extractImage". S_FALSE, silently, without a view or
// such a selection; a failed drawing or extraction is returned as it is, with no message.
HRESULT AddLogoFromSelection(FieldScoutPlugin& plugin, LogoList& list, IDocumentView* view, const LogoNamePrompt& prompt);
// True when AddLogoFromSelection has an image to take from the view: a selection that is not
// empty and is an area snapshot or a content selection of kind 2 or 3.
bool SelectionHoldsImage(IDocumentView* view);
// The snapshot drawn at kLogoRenderDpi, scale 100.0 and option 0 on the page its area lies on (the
// view's current page when it names none); its resolution, scale, option and page are put back
// afterwards, also when the drawing fails. The result is Render's.
HRESULT RenderLogoSnapshot(IDocumentView* view, ISnapshotSelection* snapshot, vl::ComPtr<IHostBitmap>& bitmap);

}  // namespace fieldscout
