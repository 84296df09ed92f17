// The document preview inside dialogs: where its page lies in the window, how it is painted with
// the plug-in's overlay, its page navigator and the frame around both.
#include "editor/host/ui/ui_internal.h"

#include "editor/host/documents/documents.h"
#include "editor/host/painting/dialog_paint.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vl::editor::ui {
namespace {

// Fits a document page into a preview window, paints it in layers and keeps the page choice of the
// navigator beside it. The page number and page count live in the Window objects, so the COM
// facets here are thin views that hold a reference to their window. Painting goes from grey ground
// to white sheet, page content and finally the plug-in's overlay, each layer relying on the one
// below being finished. PreviewPageMatrix supplies the placement that both the sheet and the page
// drawing use.
constexpr LONG kPreviewMargin = 6;     // pixels of grey around the fitted page
constexpr LONG kNavigatorHeight = 28;  // the strip of page buttons
constexpr LONG kCaptionBand = 16;      // a frame's caption

// A negative index stands for the preview's current page. The range is tested after that
// replacement, so a stored page beyond the document's end gives null as well.
ComPtr<IPdfPage> PageOf(Window& preview, LONG index) {
  if (!preview.document) return nullptr;
  ComPtr<IPageList> pages;
  LONG count = 0;
  if (FAILED(preview.document->GetPages(pages.put())) || FAILED(pages->GetCount(&count))) return nullptr;
  if (index < 0) index = preview.page;
  if (index < 0 || index >= count) return nullptr;
  ComPtr<IPdfPage> page;
  pages->GetPage(index, page.put());
  return page;
}

// Holds no page state of its own: it reads and writes page and pageCount in the window, which
// NavigatorPicked changes too.
class Navigator final : public ComObject<IPreviewControl> {
 public:
  explicit Navigator(Window& w) : w_(&w) {}
  HRESULT STDMETHODCALLTYPE SetPageCount(LONG count) override {
    if (count < 0) return E_INVALIDARG;
    w_->pageCount = count;
    // A current page that no longer exists falls back to the first: on page 5, a new count of 3
    // selects page 0.
    if (w_->page >= count) w_->page = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPageCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = w_->pageCount;
    return S_OK;
  }
  // Reports -1 while there are no pages, although the window's page field is then still 0 or more.
  HRESULT STDMETHODCALLTYPE GetCurrentPage(LONG* page) override {
    if (!page) return E_POINTER;
    *page = w_->pageCount > 0 ? w_->page : -1;
    return S_OK;
  }
  // Sets the page without a notification, unlike NavigatorPicked, so code that selects a page does
  // not trigger its own handler.
  HRESULT STDMETHODCALLTYPE SelectPage(LONG page) override {
    if (page < 0 || page >= w_->pageCount) return E_INVALIDARG;
    w_->page = page;
    return S_OK;
  }
  // The height comes first in the parameter list. The width is 4 * 28 + 80 = 192 pixels.
  HRESULT STDMETHODCALLTYPE GetPreferredSize(LONG* height, LONG* width) override {
    if (!height || !width) return E_POINTER;
    *height = kNavigatorHeight;
    *width = 4 * kNavigatorHeight + 80;  // first, back, the page text, forward, last
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Refresh() override { return S_OK; }

 private:
  ComPtr<Window> w_;
};

// Gives the caption the full width and the top 16 pixels of the client area: a client top of 10
// yields a caption from 10 to 26.
class Frame final : public ComObject<IPreviewNavigator> {
 public:
  explicit Frame(Window& w) : w_(&w) {}
  HRESULT STDMETHODCALLTYPE MeasureRect(const UiRect* client, UiRect* caption) override {
    if (!client || !caption) return E_POINTER;
    *caption = {client->left, client->top, client->right, client->top + kCaptionBand};
    return S_OK;
  }

 private:
  ComPtr<Window> w_;
};

// Matrices are in PDF order (a, b, c, d, e, f) and act on row vectors. The product is built in r
// first, so out may be the same array as m or n.
void Multiply(const double m[6], const double n[6], double out[6]) {  // m, then n
  const double r[6] = {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3], m[2] * n[0] + m[3] * n[2],
                       m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
  std::memcpy(out, r, sizeof r);
}

// out must be a different array from m, since m is still read after the first elements are
// written. A singular matrix returns false with out untouched. Scale 2 with offset (10, 20)
// inverts to scale 0.5 with offset (-5, -10).
bool Invert(const double m[6], double out[6]) {
  const double det = m[0] * m[3] - m[1] * m[2];
  if (det == 0) return false;
  out[0] = m[3] / det, out[1] = -m[1] / det, out[2] = -m[2] / det, out[3] = m[0] / det;
  out[4] = (m[2] * m[5] - m[3] * m[4]) / det;
  out[5] = (m[1] * m[4] - m[0] * m[5]) / det;
  return true;
}

}  // namespace

// The cast comes before the pointer turns into void*, which carries no type: the caller must read
// it back as exactly this interface. The reference passes to the caller.
HRESULT NewPreviewControlFacet(Window& navigator, void** control) {
  auto n = MakeCom<Navigator>(navigator);
  *control = static_cast<IPreviewControl*>(n.detach());
  return *control ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewPreviewNavigatorFacet(Window& group, void** control) {
  auto f = MakeCom<Frame>(group);
  *control = static_cast<IPreviewNavigator*>(f.detach());
  return *control ? S_OK : E_OUTOFMEMORY;
}

// Maps the displayed box, y upwards from its lower left corner, to window pixels with y downwards,
// centred and in proportion. A window of 212 by 312 and a box of 100 by 200 give s = min(2, 1.5) =
// 1.5, left 31 and top 6, so the matrix is {1.5, 0, 0, -1.5, 31, 306}.
bool PreviewPageMatrix(Window& preview, LONG index, double matrix[6]) {
  ComPtr<IPdfPage> page = PageOf(preview, index);
  double box[4];
  if (!page || FAILED(page->GetBox(kBoxDisplayed, box)) || box[2] <= 0 || box[3] <= 0) return false;
  // At least one pixel is kept, so a window smaller than its margins still gives a positive scale.
  const double w = std::max<LONG>(preview.rect.right - preview.rect.left - 2 * kPreviewMargin, 1);
  const double h = std::max<LONG>(preview.rect.bottom - preview.rect.top - 2 * kPreviewMargin, 1);
  const double s = std::min(w / box[2], h / box[3]);
  const double left = kPreviewMargin + (w - box[2] * s) / 2, top = kPreviewMargin + (h - box[3] * s) / 2;
  const double m[6] = {s, 0, 0, -s, left, top + box[3] * s};
  std::memcpy(matrix, m, sizeof m);
  return true;
}

// The page is stored before the notification, so a handler that asks for the current page gets the
// new one. Picking the page already shown notifies again.
bool NavigatorPicked(Window& navigator, LONG page) {
  if (navigator.kind != Kind::Navigator || page < 0 || page >= navigator.pageCount) return false;
  navigator.page = page;
  navigator.Notify(kUiNotifySelection);
  return true;
}

void PaintPreview(Window& preview, IDrawContext* dc, const PixelSurface& surface) {
  const int width = std::min<int>(surface.width, preview.rect.right - preview.rect.left);
  const int height = std::min<int>(surface.height, preview.rect.bottom - preview.rect.top);
  if (width <= 0 || height <= 0) return;
  FillPixels(surface, 0, 0, width, height, 0xFFD9DCE1);
  double toWindow[6];
  ComPtr<IPdfPage> page = PageOf(preview, -1);
  if (!page || !PreviewPageMatrix(preview, -1, toWindow)) {
    PaintTextCentred(surface, width, height, preview.placeholderText, 0xFF50545A);
    return;
  }
  double fromBox[6], toBox[6], matrix[6];
  // The box matrix is inverted to lead from page space into the displayed box; Multiply then
  // appends the step into the window, which gives the one matrix that DrawToBitmap takes.
  if (FAILED(page->GetBoxMatrix(kBoxDisplayed, fromBox)) || !Invert(fromBox, toBox)) return;
  Multiply(toBox, toWindow, matrix);
  double box[4];
  page->GetBox(kBoxDisplayed, box);
  // The sheet, then the page drawn over it.
  const int x0 = static_cast<int>(std::lround(toWindow[4])), x1 = static_cast<int>(std::lround(toWindow[0] * box[2] + toWindow[4]));
  // toWindow[3] is negative, so the box's upper edge gives the smaller y. With the matrix {1.5, 0,
  // 0, -1.5, 31, 306} and a height of 200, the sheet runs from 6 to 306.
  const int y0 = static_cast<int>(std::lround(toWindow[5] + toWindow[3] * box[3])), y1 = static_cast<int>(std::lround(toWindow[5]));
  FillPixels(surface, x0, y0, x1, y1, 0xFFFFFFFF);
  ComPtr<IHostBitmap> bitmap;
  BYTE* pixels = nullptr;
  LONG stride = 0;
  if (SUCCEEDED(NewHostBitmap(width, height, kBitmapBgra32, 0x00000000, bitmap.put())) &&
      SUCCEEDED(bitmap->GetPixels(&pixels, &stride)) && pixels) {
    // The page is drawn on a copy of the surface, so that it blends with the sheet beneath. The
    // copy goes back only when drawing succeeds; otherwise the blank sheet stays.
    for (int y = 0; y < height; ++y) std::memcpy(pixels + size_t(y) * stride, surface.pixels + size_t(y) * surface.stride, size_t(width) * 4);
    const LONG rect[4] = {0, 0, width, height};
    if (SUCCEEDED(page->DrawToBitmap(bitmap.get(), rect, matrix, nullptr, nullptr, nullptr)))
      for (int y = 0; y < height; ++y)
        std::memcpy(surface.pixels + size_t(y) * surface.stride, pixels + size_t(y) * stride, size_t(width) * 4);
  }
  // Runs after the page's pixels are back in the surface, as that copy would overwrite anything
  // painted there earlier. A preview without a page has returned above and gets no overlay.
  if (auto painter = preview.painter ? preview.painter.query<IPreviewPainter>() : nullptr) {
    ComPtr<IDocumentPreview> self;
    QueryControlOf(preview, __uuidof(IDocumentPreview), self.put_void());
    painter->PaintOverlay(self.get(), preview.page, kPreviewPaintOverPage, dc);
  }
}

}  // namespace vl::editor::ui
