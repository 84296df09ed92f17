// The page the drawing verbs show, and the editor's own drawing of it.
#pragma once

#include "com/comptr.h"
#include "editor/host/host.h"
#include "pixelsift/pixelsift.h"
#include "win32/module.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vellora {

// Opens page (1-based) of the PDF input (encrypted: with password): empty on success, else the
// message the verb prints.
std::string OpenPdfPage(const std::string& input, const std::string& password, int page,
                        vl::ComPtr<IPdfDocument>& doc, vl::ComPtr<IPdfPage>& pdfPage);

// How a page's crop box is drawn for display, on white paper.
struct PageDrawing {
  LONG dpi = 150;
  LONG format = kBitmapGrey8;  // of the bitmap: kBitmapGrey8, kBitmapBgr24 or kBitmapBgra32
  LONG rotation = 0;           // degrees clockwise: 0, 90, 180 or 270
  uint32_t leftOut = 0;        // the content kinds not drawn: bit k leaves out kind k (0 to 10)
  LONG antiAliasing = -1;      // 0 none ... 8 full; -1: the editor's default
};

// The drawing in a new bitmap (or, as packed grey rows, in grey): S_FALSE and nothing for an empty
// box, E_INVALIDARG for one larger than the editor draws.
HRESULT DrawPage(IPdfPage* page, const PageDrawing& how, vl::ComPtr<IHostBitmap>& bitmap, LONG& width,
                 LONG& height);
HRESULT DrawPageGrey(IPdfPage* page, const PageDrawing& how, std::vector<BYTE>& grey, LONG& width, LONG& height);

// PixelSift's root object for the verbs that look at pages and cameras with PixelSift itself, as an
// editor-side tool does: the module loaded from folder; released and freed at the end.
struct PixelSiftRoot {
  explicit PixelSiftRoot(const std::filesystem::path& folder);
  ~PixelSiftRoot();
  PixelSiftRoot(const PixelSiftRoot&) = delete;
  PixelSiftRoot& operator=(const PixelSiftRoot&) = delete;

  HMODULE module = nullptr;
  bool exported = false;  // the module was found and has its export
  HRESULT loaded = E_FAIL;
  vl::ComPtr<IPixelSiftInstance> root;
};

}  // namespace vellora
