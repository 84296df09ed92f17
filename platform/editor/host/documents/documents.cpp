// Documents, pages and drawing over the PDF seam.
#include "editor/host/documents/documents.h"
#include "editor/host/content/content_model.h"
#include "editor/host/content/content_seam.h"
#include "editor/host/content/core_objects.h"

#include "com/object.h"
#include "editor/host/content/content_writer.h"
#include "editor/host/documents/documents_internal.h"
#include "editor/host/documents/pdf_open.h"
#include "editor/host/documents/pdf_open_seam.h"
#include "editor/host/documents/pdf_seam.h"
#include "editor/host/imaging/bitmap_formats.h"
#include "win32/string.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <cstring>
#include <system_error>
#include <vector>

namespace vl::editor {

// Opens, creates and saves PDF documents and draws their pages, with COM objects that pass the
// work on to C seams. An engine document is wrapped in a DocumentHandle, which PdfDocument, its
// page lists and its pages share, and is dropped here when the last holder goes. A page list
// registers each numbered page in livePages, so that asking again gives the same object. Fonts are
// embedded late, so both drawing and saving call WriteEmbeddedFonts before the engine reads the
// document. Free functions given a document or page interface reach the engine object by
// dynamic_cast, so they accept only this host's own objects.
DocumentHandle::~DocumentHandle() {
  // Comes first, while doc_ still points to a live engine document.
  ForgetEmbeddedFonts(doc_);
  vl_pdf_drop(doc_);
}

namespace {

// Carries one number from the caller to the drawing. PdfPage::DrawToBuffer reads it, and 1 asks
// for white paper under the page; DrawToBitmap ignores its target.
class RenderTarget : public ComObject<IRenderTarget> {
 public:
  HRESULT STDMETHODCALLTYPE SetFlag(LONG flag) override {
    flag_ = flag;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFlag(LONG* flag) override {
    if (!flag) return E_POINTER;
    *flag = flag_;
    return S_OK;
  }

 private:
  LONG flag_ = 0;
};

// Both settings are optional. A getter returns S_OK with a null pointer when nothing was set, so
// callers such as PdfPage::Draw must test the pointer as well as the result. What a getter hands
// out is a reference of the caller's own.
class DrawOptions : public ComObject<IDrawOptions> {
 public:
  HRESULT STDMETHODCALLTYPE SetObjectFilter(IObjectFilter* filter) override {
    filter_ = ComPtr<IObjectFilter>(filter);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetObjectFilter(IObjectFilter** filter) override {
    if (!filter) return E_POINTER;
    *filter = ComPtr<IObjectFilter>(filter_).detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetIntegerOption(IIntegerOption* option) override {
    option_ = ComPtr<IIntegerOption>(option);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetIntegerOption(IIntegerOption** option) override {
    if (!option) return E_POINTER;
    *option = ComPtr<IIntegerOption>(option_).detach();
    return S_OK;
  }

 private:
  ComPtr<IObjectFilter> filter_;
  ComPtr<IIntegerOption> option_;
};

LONG BytesPerPixel(LONG format) { return BitmapBytesPerPixel(format); }

// Pixels in one block, top row first, blue before red, with no padding between rows, so the stride
// is the width times the bytes per pixel. Conversion is the one operation that replaces the block,
// and locks_ holds it off. GetPixels does not count as a lock, so its pointer is good only until
// the next ConvertFormat to another format.
class HostBitmap : public ComObject<IHostBitmap> {
 public:
  HostBitmap(LONG width, LONG height, LONG format) : width_(width), height_(height), format_(format) {}
  // Must succeed before the bitmap is handed out. The size is not checked here: NewHostBitmap has
  // already limited it.
  HRESULT Init(ULONG argb) {
    stride_ = width_ * BytesPerPixel(format_);
    try {
      pixels_.resize(static_cast<size_t>(stride_) * static_cast<size_t>(height_));
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    BYTE a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    BYTE pixel[4] = {b, g, r, a};
    // The weights add up to 256, so the shift by 8 brings white back to exactly 255. Pure red
    // gives 255 * 77 = 19635, which becomes 76.
    if (format_ == kBitmapGrey8) pixel[0] = static_cast<BYTE>((r * 77 + g * 151 + b * 28) >> 8);
    LONG n = BytesPerPixel(format_);
    // The first n bytes of the pixel are copied: 0xFF112233 becomes 33 22 11 in a three-byte
    // format, and the alpha byte is stored only in a four-byte one. The steps end exactly at the
    // end of the block because rows have no padding.
    for (size_t i = 0; i < pixels_.size(); i += n) std::memcpy(&pixels_[i], pixel, n);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSize(LONG* width, LONG* height) override {
    if (!width || !height) return E_POINTER;
    *width = width_;
    *height = height_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFormat(LONG* format) override {
    if (!format) return E_POINTER;
    *format = format_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixels(BYTE** pixels, LONG* stride) override {
    if (!pixels || !stride) return E_POINTER;
    *pixels = pixels_.data();
    *stride = stride_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SavePng(LPCWSTR path) override {
    if (!path) return E_POINTER;
    LONG n = BytesPerPixel(format_);
    // Works on a copy, as the PNG writer takes red first and the bitmap's own pixels must stay
    // blue first.
    std::vector<BYTE> rgb(pixels_);
    if (n > 1)
      for (size_t i = 0; i < rgb.size(); i += n) std::swap(rgb[i], rgb[i + 2]);
    if (format_ == kBitmapBgrx32)
      for (size_t i = 3; i < rgb.size(); i += 4) rgb[i] = 0xFF;  // no alpha: the fourth byte is unused
    return vl_pdf_write_png(vl::win32::Utf16ToUtf8(path).c_str(), width_, height_, n, rgb.data(), stride_);
  }
  // The lock test comes before the test for the same format, so even a conversion that would
  // change nothing is refused while a lock is held.
  HRESULT STDMETHODCALLTYPE ConvertFormat(LONG format) override {
    if (!BitmapBytesPerPixel(format)) return E_INVALIDARG;
    if (locks_) return E_ACCESSDENIED;  // a holder's pointer would dangle
    if (format == format_) return S_OK;
    // Converted into a second block that is moved in only when complete; when memory runs out the
    // bitmap keeps its old pixels, format and stride.
    std::vector<BYTE> converted;
    try {
      ConvertBitmapPixels(pixels_.data(), width_, height_, stride_, format_, format, converted);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    pixels_ = std::move(converted);
    format_ = format;
    stride_ = width_ * BitmapBytesPerPixel(format);
    return S_OK;
  }
  // The rectangle is left, top, right, bottom, with right and bottom outside it, and an empty one
  // is refused. With 3 bytes per pixel and a stride of 30, the rectangle {2, 1, 5, 4} gives a 3 by
  // 3 area that starts at byte 1 * 30 + 2 * 3 = 36. The stride handed out is that of the whole
  // bitmap, so callers must step by it and not by the area's width. The mode is checked but not
  // recorded.
  HRESULT STDMETHODCALLTYPE LockBits(const LONG* rect, LONG mode, HostBitmapLock* lock) override {
    if (!rect || !lock) return E_POINTER;
    if (mode != 0 && mode != 1 && mode != 3) return E_INVALIDARG;
    const LONG left = rect[0], top = rect[1], right = rect[2], bottom = rect[3];
    if (left < 0 || top < 0 || right > width_ || bottom > height_ || left >= right || top >= bottom)
      return E_INVALIDARG;
    lock->width = right - left;
    lock->height = bottom - top;
    lock->stride = stride_;
    lock->pixels = pixels_.data() + static_cast<size_t>(top) * static_cast<size_t>(stride_) +
                   static_cast<size_t>(left) * static_cast<size_t>(BytesPerPixel(format_));
    ++locks_;
    return S_OK;
  }
  // Only lowers the count, without looking into the lock, so each successful LockBits needs
  // exactly one call before ConvertFormat works again.
  HRESULT STDMETHODCALLTYPE UnlockBits(HostBitmapLock* lock) override {
    if (!lock) return E_POINTER;
    if (!locks_) return E_UNEXPECTED;
    --locks_;
    return S_OK;
  }

 private:
  LONG width_, height_, format_, stride_ = 0;
  LONG locks_ = 0;
  std::vector<BYTE> pixels_;
};

// What a caller's object filter is shown during drawing. A single instance serves a whole draw and
// changes its kind before each question, so a filter must read the kind during the call and not
// keep the object for later.
class ContentObject : public ComObject<IPageContentObject> {
 public:
  HRESULT STDMETHODCALLTYPE GetKind(LONG* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  // The drawing asks only for the kind.
  HRESULT STDMETHODCALLTYPE GetSubObject(IObjectMatrix**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSubObject(IObjectMatrix*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetResourceIndex(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetResourceIndex(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetFlags(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetImage(LONG) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetImageSize(LONG*, LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE MapText(const double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetPathProperties(IPathProperties**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetChildren(IUnknown**) override { return E_NOTIMPL; }
  // Public because DrawHook::Ask sets it directly.
  LONG kind_ = kContentOther;
};

// What the filter device asks per object: the caller's filter, then the progress's cancellation.
struct DrawHook {
  // Both pointers are borrowed for the length of one draw: PdfPage::Draw holds a reference to the
  // filter, and the caller holds the progress. Either may be null.
  IObjectFilter* filter;
  IProgress* progress;
  ComPtr<ContentObject> object;
  // Answers -1 when cancelled, 0 when the filter refuses the object and 1 otherwise. A progress or
  // filter call that fails counts as no objection, so the object is drawn. It is noexcept because
  // it is called back from C code, which a C++ exception must not cross.
  static int Ask(void* opaque, int kind) noexcept {
    auto* self = static_cast<DrawHook*>(opaque);
    if (self->progress) {
      VARIANT_BOOL cancelled = VARIANT_FALSE;
      if (SUCCEEDED(self->progress->IsCancelled(&cancelled)) && cancelled) return -1;
    }
    if (!self->filter) return 1;
    self->object->kind_ = kind;
    VARIANT_BOOL answer = VARIANT_TRUE;
    if (FAILED(self->filter->Match(nullptr, 0, self->object.get(), &answer))) return 1;
    return answer == VARIANT_FALSE ? 0 : 1;
  }
};

// A page of a document. It owns one reference to the engine's page object and shares the document
// handle, so the engine document stays while a page is held. The object number taken at
// construction is its key in livePages for life, even when Rebind exchanges the engine object.
class PdfPage : public ComObject<IPdfPage, IPdfPageContent> {
 public:
  HRESULT STDMETHODCALLTYPE GetContentRoot(LONG, ICoreDocument** content) override {
    return NewPageContentRoot(doc_, page_, this, content);
  }
  HRESULT STDMETHODCALLTYPE GetDictionary(ICoreObject** dictionary) override {
    if (!dictionary) return E_POINTER;
    *dictionary = nullptr;
    if (doc_->closed()) return kClosedDocument;
    // NewCoreObject adopts the reference it is given, so a second one is taken here and the page
    // keeps its own.
    return NewCoreObject(doc_, vl_content_keep(page_), dictionary);
  }
  // Takes over the caller's reference to page; the destructor gives it back.
  PdfPage(std::shared_ptr<DocumentHandle> doc, pdf_obj* page)
      : doc_(std::move(doc)), page_(page), number_(vl_pdf_object_number(page)) {}
  // livePages holds plain pointers without a reference, so the entry must go before the page does.
  // It is erased only if it still points to this page, as another may have been registered under
  // the number.
  ~PdfPage() override {
    auto live = doc_->livePages.find(number_);
    if (live != doc_->livePages.end() && live->second == this) doc_->livePages.erase(live);
    vl_pdf_drop_object(page_);
  }

  // The crop box through the page's rotation: its bounds on the page as displayed.
  HRESULT DisplayedCropBox(double* shown) {
    float b[4];
    double r[6];
    if (HRESULT hr = vl_pdf_page_box(doc_->get(), page_, kBoxCrop, b); FAILED(hr)) return hr;
    if (HRESULT hr = GetPageMatrix(doc_, page_, r); FAILED(hr)) return hr;
    // The bounds start inside out, so that the first corner sets all four.
    shown[0] = shown[1] = 1e300, shown[2] = shown[3] = -1e300;
    // All four corners are needed, because a rotation moves the lowest corner elsewhere. A crop
    // box of 0 0 612 792 under the matrix {0, -1, 1, 0, 0, 0} maps x, y to y, -x, so the bounds
    // become 0, -612, 792, 0.
    for (double x : {double(b[0]), double(b[2])})
      for (double y : {double(b[1]), double(b[3])}) {
        const double sx = r[0] * x + r[2] * y + r[4], sy = r[1] * x + r[3] * y + r[5];
        shown[0] = std::min(shown[0], sx), shown[1] = std::min(shown[1], sy);
        shown[2] = std::max(shown[2], sx), shown[3] = std::max(shown[3], sy);
      }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetBox(LONG kind, double* box) override {
    if (!box) return E_POINTER;
    if (kind == kBoxDisplayed) {
      double shown[4];
      if (HRESULT hr = DisplayedCropBox(shown); FAILED(hr)) return hr;
      // The displayed box is moved to the origin and only its size is kept: the bounds 0, -612,
      // 792, 0 give 0 0 792 612. GetBoxMatrix undoes this move.
      box[0] = 0, box[1] = 0, box[2] = shown[2] - shown[0], box[3] = shown[3] - shown[1];
      return S_OK;
    }
    float b[4];
    if (HRESULT hr = vl_pdf_page_box(doc_->get(), page_, kind, b); FAILED(hr)) return hr;
    for (int i = 0; i < 4; ++i) box[i] = b[i];
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetRotation(LONG* degrees) override {
    if (!degrees) return E_POINTER;
    int r = 0;
    HRESULT hr = vl_pdf_page_rotation(doc_->get(), page_, &r);
    *degrees = r;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE SetRotation(LONG degrees) override {
    if (degrees % 90 != 0) return E_INVALIDARG;
    // Brings any multiple of 90 into 0 to 270. The remainder of a negative number is negative in
    // C++, hence the added turn: -90 gives 270, and 450 gives 90.
    return vl_pdf_set_page_rotation(doc_->get(), page_, ((degrees % 360) + 360) % 360);
  }
  HRESULT STDMETHODCALLTYPE DrawToBitmap(IHostBitmap* bitmap, const LONG* rect, const double* matrix, IRenderTarget*,
                                         IDrawOptions* options, IProgress* progress) override {
    if (!bitmap || !rect || !matrix) return E_INVALIDARG;
    LONG w = 0, h = 0, format = 0, stride = 0;
    BYTE* pixels = nullptr;
    bitmap->GetSize(&w, &h);
    bitmap->GetFormat(&format);
    if (FAILED(bitmap->GetPixels(&pixels, &stride)) || !pixels) return E_INVALIDARG;
    // Only the part of the rectangle inside the bitmap is drawn.
    LONG r[4] = {std::max<LONG>(rect[0], 0), std::max<LONG>(rect[1], 0), std::min(rect[2], w), std::min(rect[3], h)};
    // A rectangle wholly outside the bitmap is a success with nothing drawn.
    if (r[2] <= r[0] || r[3] <= r[1]) return S_OK;
    // origin is the address of pixel r[0], r[1]. It has to be computed from the clipped rectangle
    // that is passed along with it, or the drawing would land in the wrong place or before the
    // first pixel.
    BYTE* origin = pixels + static_cast<ptrdiff_t>(r[1]) * stride + static_cast<ptrdiff_t>(r[0]) * BytesPerPixel(format);
    return Draw(origin, stride, BytesPerPixel(format), r, matrix, options, progress);
  }
  // data is the address of the rectangle's top left pixel, not of a whole page image. Colour mode
  // 1 has three bytes per pixel and mode 0 has one.
  HRESULT STDMETHODCALLTYPE DrawToBuffer(BYTE* data, LONG rowSize, LONG colourMode, const LONG* rect,
                                         const double* matrix, IRenderTarget* target, IDrawOptions* options,
                                         IProgress* progress) override {
    if (!data || !rect || !matrix || (colourMode != 0 && colourMode != 1)) return E_INVALIDARG;
    LONG n = colourMode == 1 ? 3 : 1;
    // Widened first, since the difference of two LONG values can overflow a LONG.
    long long w = static_cast<long long>(rect[2]) - rect[0], h = static_cast<long long>(rect[3]) - rect[1];
    if (w < 0 || h < 0 || w > kMaxPixelSide || h > kMaxPixelSide || rowSize < w * n) return E_INVALIDARG;
    if (w == 0 || h == 0) return S_OK;
    // Height and row size are above zero by now, so 0 can only mean that the buffer is over the
    // limit.
    if (CheckedPixelBytes(rowSize, h) == 0) return E_INVALIDARG;
    // A target with flag 1 gets the page as it is printed: on white paper. Without it the rows keep
    // what the caller put there, so that undrawn pixels can be told apart.
    LONG flag = 0;
    // Whitens w * n bytes of each row and leaves any padding up to rowSize alone.
    if (target && SUCCEEDED(target->GetFlag(&flag)) && flag == 1)
      for (long long y = 0; y < h; ++y) std::memset(data + y * rowSize, 0xFF, static_cast<size_t>(w * n));
    return Draw(data, rowSize, n, rect, matrix, options, progress);
  }

  // A page no longer in the document has a negative index with a successful result;
  // PageList::DeletePages relies on that.
  HRESULT STDMETHODCALLTYPE GetIndex(LONG* index) override {
    if (!index) return E_POINTER;
    int i = -1;
    HRESULT hr = vl_pdf_page_index(doc_->get(), page_, &i);
    *index = i;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetMatrix(double* matrix) override { return GetPageMatrix(doc_, page_, matrix); }
  HRESULT STDMETHODCALLTYPE GetBoxMatrix(LONG kind, double* matrix) override {
    if (!matrix) return E_POINTER;
    if (kind < kBoxMedia || (kind > kBoxArt && kind != kBoxDisplayed)) return E_INVALIDARG;
    // The other boxes are already given in page space, so nothing has to be mapped.
    if (kind != kBoxDisplayed) {
      const double identity[6] = {1, 0, 0, 1, 0, 0};
      std::copy(identity, identity + 6, matrix);
      return S_OK;
    }
    // Displayed box → displayed page (moved back from the origin) → page space (the rotation undone;
    // a rotation's inverse is its transpose).
    double shown[4], r[6];
    if (HRESULT hr = DisplayedCropBox(shown); FAILED(hr)) return hr;
    if (HRESULT hr = GetPageMatrix(doc_, page_, r); FAILED(hr)) return hr;
    // The transpose of the rotation part, with r[1] and r[2] exchanged. Only r[0] to r[3] are
    // used, so this is the inverse only for a page matrix that has no translation.
    const double a = r[0], b = r[2], c = r[1], d = r[3];
    matrix[0] = a, matrix[1] = b, matrix[2] = c, matrix[3] = d;
    // The corner of the displayed bounds, sent back through the inverse. For the bounds 0, -612,
    // 792, 0 and the matrix {0, -1, 1, 0, 0, 0} the translation is 612, 0: the displayed origin is
    // the page point 612, 0.
    matrix[4] = shown[0] * a + shown[1] * c;
    matrix[5] = shown[0] * b + shown[1] * d;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetText(IPageTextOptions*, LONG, IPageText** text) override {
    return NewPageText(doc_, page_, text);
  }
  HRESULT STDMETHODCALLTYPE AddImage(const BYTE* pixels, ULONG size, LONG width, LONG height, LONG kind,
                                     const double* matrix) override {
    return AddPageImage(doc_, page_, pixels, size, width, height, kind, matrix);
  }
  // Added content is written into the page at once.
  HRESULT STDMETHODCALLTYPE AddContent(LONG) override { return doc_->closed() ? kClosedDocument : S_OK; }
  HRESULT STDMETHODCALLTYPE AddContent(IPageContent* content, LONG) override {
    if (!content) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    return AddPageContent(doc_->get(), page_, content);
  }

  pdf_obj* object() const { return page_; }
  int number() const { return number_; }
  // The engine's current object for the page (takes the reference).
  void Rebind(pdf_obj* page) {
    // The page already holds a reference to this very object, so the one handed in is surplus.
    if (page == page_) {
      vl_pdf_drop_object(page);
      return;
    }
    vl_pdf_drop_object(page_);
    page_ = page;
  }
  const std::shared_ptr<DocumentHandle>& document() const { return doc_; }

 private:
  // The common end of both drawing methods. origin must address the pixel at rect[0], rect[1], and
  // the rectangle must already have been checked against the memory behind it.
  HRESULT Draw(BYTE* origin, LONG stride, LONG components, const LONG* rect, const double* matrix,
               IDrawOptions* options, IProgress* progress) {
    DrawHook hook{nullptr, progress, MakeCom<ContentObject>()};
    if (!hook.object) return E_OUTOFMEMORY;
    ComPtr<IObjectFilter> filter;
    ComPtr<IIntegerOption> option;
    // The level used when the options give none or cannot be read. A given value is held within 0
    // to 8, so 12 draws as 8.
    LONG antialias = 8;
    if (options) {
      options->GetObjectFilter(filter.put());
      options->GetIntegerOption(option.put());
      LONG value = 0;
      if (option && SUCCEEDED(option->GetValue(0, 0, &value))) antialias = std::clamp<LONG>(value, 0, 8);
    }
    hook.filter = filter.get();
    float m[6];
    for (int i = 0; i < 6; ++i) m[i] = static_cast<float>(matrix[i]);
    int r[4] = {rect[0], rect[1], rect[2], rect[3]};
    // Content added to the page may use fonts whose programs are not yet in the document, and the
    // engine could not draw their glyphs.
    if (HRESULT hr = WriteEmbeddedFonts(doc_->get()); FAILED(hr)) return hr;
    // The hook lives on this stack frame, which is enough because it is used only until the call
    // returns.
    return vl_pdf_draw(doc_->get(), page_, m, r, components, origin, stride, antialias, &DrawHook::Ask, &hook);
  }

  std::shared_ptr<DocumentHandle> doc_;
  pdf_obj* page_;
  int number_;
};

// The page objects a document handed out; the document and its page lists keep them, so that one
// page is one object while the document lives (callers compare and key by it).
using KeptPages = std::vector<ComPtr<IPdfPage>>;

// Each GetPages call makes a new list, so a list holds no state of its own: the handle and the
// kept pages are shared with the document and its other lists. Counts and indexes are asked of the
// engine each time and stay right after another list has changed the pages.
class PageList : public ComObject<IPageList> {
 public:
  PageList(std::shared_ptr<DocumentHandle> doc, std::shared_ptr<KeptPages> kept)
      : doc_(std::move(doc)), kept_(std::move(kept)) {}
  HRESULT STDMETHODCALLTYPE GetCount(LONG* count) override {
    if (!count) return E_POINTER;
    int n = 0;
    HRESULT hr = vl_pdf_count_pages(doc_->get(), &n);
    *count = n;
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetPage(LONG index, IPdfPage** page) override {
    if (!page) return E_POINTER;
    *page = nullptr;
    LONG count = 0;
    if (HRESULT hr = GetCount(&count); FAILED(hr)) return hr;
    if (index < 0 || index >= count) return E_INVALIDARG;
    pdf_obj* obj = nullptr;
    if (HRESULT hr = vl_pdf_page_object(doc_->get(), index, &obj); FAILED(hr)) return hr;
    // The reference that vl_pdf_page_object gave passes to PageOf, which also settles it on
    // failure.
    return PageOf(obj, page);
  }
  // To delete pages 1 and 3 of five, 3 goes first and 1 still means the same page. An error ends
  // the loop, and pages deleted before it stay deleted.
  HRESULT STDMETHODCALLTYPE DeletePages(IIndexSet* pages) override {
    if (!pages) return E_INVALIDARG;
    LONG count = 0;
    if (HRESULT hr = GetCount(&count); FAILED(hr)) return hr;
    // From the end, so that the indexes still to delete keep their meaning.
    for (LONG i = count - 1; i >= 0; --i) {
      // Only S_OK selects a page; S_FALSE and errors both leave it in the document.
      if (pages->Contains(i) != S_OK) continue;
      if (HRESULT hr = vl_pdf_delete_page(doc_->get(), i); FAILED(hr)) return hr;
    }
    // A removed page lives on only with those who hold it.
    std::erase_if(*kept_, [](const ComPtr<IPdfPage>& kept) {
      // A page whose index cannot be read is kept. Letting go of a removed page that nobody else
      // holds destroys it, and its destructor clears its entry in livePages.
      LONG at = -1;
      return SUCCEEDED(kept->GetIndex(&at)) && at < 0;
    });
    return S_OK;
  }
  // index may be from -1 to count, and count puts the page after the last one. The new page is
  // returned only if the caller asks for it.
  HRESULT STDMETHODCALLTYPE InsertPage(LONG index, const double* box, IPdfPage** page) override {
    if (page) *page = nullptr;
    if (!box) return E_INVALIDARG;
    LONG count = 0;
    if (HRESULT hr = GetCount(&count); FAILED(hr)) return hr;
    if (index < -1 || index > count) return E_INVALIDARG;
    // Written as a negated comparison so that a NaN coordinate is refused too.
    if (!(box[2] > box[0] && box[3] > box[1])) return E_INVALIDARG;
    float b[4] = {float(box[0]), float(box[1]), float(box[2]), float(box[3])};
    pdf_obj* inserted = nullptr;
    // Without a page pointer no reference is asked for, so there is none to drop.
    if (HRESULT hr = vl_pdf_insert_page(doc_->get(), index, b, page ? &inserted : nullptr); FAILED(hr)) return hr;
    return page ? PageOf(inserted, page) : S_OK;
  }
  // Index 2 with count 3 inserts at 2, 3 and 4; a negative index is passed as -1 each time. An
  // error stops the loop and leaves the pages inserted so far.
  HRESULT STDMETHODCALLTYPE InsertPages(LONG index, LONG count, const double* box, LONG, LONG) override {
    if (count < 0) return E_INVALIDARG;
    for (LONG i = 0; i < count; ++i)
      if (HRESULT hr = InsertPage(index < 0 ? -1 : index + i, box, nullptr); FAILED(hr)) return hr;
    return S_OK;
  }

 private:
  // The one page object of a page, made on first sight; takes over the reference to obj.
  HRESULT PageOf(pdf_obj* obj, IPdfPage** page) {
    // Number 0 cannot serve as a key, so such a page is neither looked up nor registered, and it
    // gets a new object at each request.
    const int number = vl_pdf_object_number(obj);
    if (auto live = number ? doc_->livePages.find(number) : doc_->livePages.end(); live != doc_->livePages.end()) {
      // The engine may by now have another object under the same number, so the known page is
      // pointed to the current one before it is handed out again.
      static_cast<PdfPage*>(live->second)->Rebind(obj);
      live->second->AddRef();
      *page = live->second;
      return S_OK;
    }
    auto p = MakeCom<PdfPage>(doc_, obj);
    // No page was constructed to take over the reference, so it has to be dropped here.
    if (!p) {
      vl_pdf_drop_object(obj);
      return E_OUTOFMEMORY;
    }
    // The map gets a plain pointer, and the counted reference goes into kept_. That reference is
    // what keeps the page alive once its callers have released it.
    if (number) doc_->livePages[number] = p.get();
    kept_->emplace_back(p.get());
    *page = p.detach();
    return S_OK;
  }

  std::shared_ptr<DocumentHandle> doc_;
  std::shared_ptr<KeptPages> kept_;
};

// The document as callers see it. Most methods only forward the shared handle; the denied
// permissions, metadata record, custom data and kept pages belong to this object, and the lock
// belongs to the handle.
class PdfDocument : public ComObject<IPdfDocument, IDocumentLock, IPdfDocumentContent> {
 public:
  HRESULT STDMETHODCALLTYPE NewImage(IUnknown* bitmap, LONG, IImageObject** image) override {
    return NewDocumentImage(doc_, bitmap, image);
  }
  HRESULT STDMETHODCALLTYPE GetObjectByIndex(LONG index, IUnknown** object) override {
    return GetDocumentObject(doc_, index, object);
  }
  HRESULT STDMETHODCALLTYPE GetResourceItem(LONG index, IContentItem** item) override {
    return GetDocumentPattern(doc_, index, item);
  }
  HRESULT STDMETHODCALLTYPE AddObject(IUnknown* object, LONG* index) override {
    return AddDocumentObject(doc_, object, index);
  }
  HRESULT STDMETHODCALLTYPE GetCoreDocument(IUnknown** store) override { return NewCoreStore(doc_, store); }
  HRESULT STDMETHODCALLTYPE ParseContent(IUnknown* stream, ICoreObject* resources, ICoreDocument** content) override {
    return ParseStreamContent(doc_, stream, resources, content);
  }
  explicit PdfDocument(std::shared_ptr<DocumentHandle> doc) : doc_(std::move(doc)) {}

  HRESULT STDMETHODCALLTYPE LockRead(LONG timeout) override { return doc_->lock().LockRead(timeout); }
  HRESULT STDMETHODCALLTYPE UnlockRead() override { return doc_->lock().UnlockRead(); }
  HRESULT STDMETHODCALLTYPE LockWrite(LONG timeout) override { return doc_->lock().LockWrite(timeout); }
  HRESULT STDMETHODCALLTYPE UnlockWrite() override { return doc_->lock().UnlockWrite(); }
  LONG STDMETHODCALLTYPE GetState() override { return doc_->lock().State(); }
  HRESULT STDMETHODCALLTYPE EnterNested() override { return doc_->lock().EnterNested(); }
  HRESULT STDMETHODCALLTYPE LeaveNested(LONG count) override { return doc_->lock().LeaveNested(count); }

  HRESULT STDMETHODCALLTYPE GetPages(IPageList** pages) override {
    if (!pages) return E_POINTER;
    *pages = MakeCom<PageList>(doc_, keptPages_).detach();
    return *pages ? S_OK : E_OUTOFMEMORY;
  }
  // Saves to a neighbouring file, such as out.pdf.part for out.pdf, and renames it over the target
  // only when it is complete, so a failed save leaves the earlier file as it was. The same
  // directory keeps the rename within one file system.
  HRESULT STDMETHODCALLTYPE SaveAs(LPCWSTR path) override {
    if (!path || !*path) return E_INVALIDARG;
    std::filesystem::path target = vl::win32::Utf16ToUtf8(path);
    std::filesystem::path temp = target;
    temp += ".part";
    HRESULT hr = WriteEmbeddedFonts(doc_->get());
    if (SUCCEEDED(hr)) hr = vl_pdf_save(doc_->get(), temp.c_str());
    if (FAILED(hr)) {
      // The error_code forms are used so that no exception leaves a COM method; the failure
      // reported is that of the save, not of the clean-up.
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return hr;
    }
    std::error_code ec;
    std::filesystem::rename(temp, target, ec);
    return ec ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : S_OK;
  }
  HRESULT STDMETHODCALLTYPE NewContentWriter(IContentWriter** writer) override {
    return NewContentWriterObject(writer);
  }
  HRESULT STDMETHODCALLTYPE CreateFont(LPCWSTR family, IPdfFont** font) override {
    // 400 is the regular weight; CreateFontEx lets the caller choose.
    return NewWriterFont(doc_, doc_->get(), family, 400, font);
  }
  HRESULT STDMETHODCALLTYPE CreateFontEx(LPCWSTR family, LONG, LONG weight, IPdfFont** font) override {
    return NewWriterFont(doc_, doc_->get(), family, weight, font);
  }
  HRESULT STDMETHODCALLTYPE GetDocumentInfo(IDocumentInfo** info) override {
    return NewDocumentInfoObject(doc_, doc_->get(), info);
  }
  HRESULT STDMETHODCALLTYPE GetMetadata(IDocumentMetadata** metadata) override {
    return NewDocumentMetadataObject(metadata_, metadata);
  }

  const DocumentMetadataRecord& metadata() const { return *metadata_; }

  // Returns 1 or 0, not an HRESULT. A denial recorded by Deny goes before the permissions of the
  // file, and a permission query that fails counts as refused.
  LONG STDMETHODCALLTYPE CheckPermission(LONG action, LONG kind, LONG) override {
    if (denied_.count({action, kind})) return 0;
    // Creating form fields needs both editing and annotating; other changes need editing.
    const char* letters = kind == 2 ? "en" : "e";
    int allowed = 0;
    if (FAILED(vl_pdf_has_permissions(doc_->get(), letters, &allowed))) return 0;
    return allowed ? 1 : 0;
  }

  pdf_document* engine() const { return doc_->get(); }
  void Deny(LONG action, LONG kind) { denied_.insert({action, kind}); }

  HRESULT STDMETHODCALLTYPE GetStatus(IDocumentStatus** status) override {
    return NewDocumentStatus(doc_, this, status);
  }
  HRESULT STDMETHODCALLTYPE GetFontById(LONG id, IFontObject** font) override { return NewFontObject(doc_, id, font); }
  // The custom data is released at once and does not wait for the last reference to the document.
  // Pages handed out earlier still share the handle and test closed() where they must refuse.
  HRESULT STDMETHODCALLTYPE Close(LONG) override {
    doc_->Close();
    customData_.clear();
    return S_OK;
  }

  // An unknown code gives S_FALSE with a null pointer. That passes SUCCEEDED, so callers have to
  // compare with S_OK or test the pointer.
  HRESULT STDMETHODCALLTYPE GetCustomData(ULONG code, IUnknown** data) override {
    if (!data) return E_POINTER;
    *data = nullptr;
    auto found = customData_.find(code);
    if (found == customData_.end()) return S_FALSE;
    return found->second.copy_to(data);
  }
  HRESULT STDMETHODCALLTYPE SetCustomData(ULONG code, IUnknown* data) override {
    if (!data) return E_INVALIDARG;
    if (doc_->closed()) return kClosedDocument;
    // Data already stored under the code is replaced. Null is refused above, so RemoveCustomData
    // is the way to clear an entry.
    customData_[code] = ComPtr<IUnknown>(data);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveCustomData(ULONG code) override {
    // Moved out first: releasing the data may call back into the document.
    auto found = customData_.find(code);
    if (found == customData_.end()) return S_FALSE;
    ComPtr<IUnknown> gone = std::move(found->second);
    customData_.erase(found);
    return S_OK;
  }

  const std::shared_ptr<DocumentHandle>& document() const { return doc_; }

 private:
  std::shared_ptr<DocumentHandle> doc_;
  // Pairs of action and kind, matched exactly: denying one kind of an action leaves its other
  // kinds alone.
  std::set<std::pair<LONG, LONG>> denied_;
  std::shared_ptr<DocumentMetadataRecord> metadata_ = std::make_shared<DocumentMetadataRecord>();
  // Kept here, not with the engine document, which the data's own page references keep alive.
  std::map<ULONG, ComPtr<IUnknown>> customData_;
  // The strong references to pages sit here and not in the handle, because pages hold the handle
  // and the two would otherwise keep each other alive. A page list that outlives the document
  // keeps the pages too.
  std::shared_ptr<KeptPages> keptPages_ = std::make_shared<KeptPages>();
};

// Takes over doc in every case, so callers must not drop it after a failure.
HRESULT WrapDocument(pdf_document* doc, IPdfDocument** document) {
  std::shared_ptr<DocumentHandle> handle;
  try {
    handle = std::make_shared<DocumentHandle>(doc);
  } catch (const std::bad_alloc&) {
    // No handle exists yet to drop the engine document. Once there is one, its destructor does so,
    // and a failure to make the PdfDocument needs no further step.
    vl_pdf_drop(doc);
    return E_OUTOFMEMORY;
  }
  *document = MakeCom<PdfDocument>(std::move(handle)).detach();
  return *document ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// As in the functions after it, the cast yields null both for a null document and for another
// implementation of the interface, and both give E_INVALIDARG.
HRESULT BeginDocumentGroup(IPdfDocument* document, const std::string& title) {
  auto* own = dynamic_cast<PdfDocument*>(document);
  return own ? vl_pdf_begin_group(own->engine(), title.c_str()) : E_INVALIDARG;
}

HRESULT EndDocumentGroup(IPdfDocument* document) {
  auto* own = dynamic_cast<PdfDocument*>(document);
  return own ? vl_pdf_end_group(own->engine()) : E_INVALIDARG;
}

HRESULT DocumentHistoryPosition(IPdfDocument* document, int* position) {
  auto* own = dynamic_cast<PdfDocument*>(document);
  return own ? vl_pdf_history_position(own->engine(), position) : E_INVALIDARG;
}

HRESULT RollBackDocumentGroup(IPdfDocument* document, int position) {
  auto* own = dynamic_cast<PdfDocument*>(document);
  return own ? vl_pdf_roll_back_group(own->engine(), position) : E_INVALIDARG;
}

// S_FALSE means that there was nothing to undo; it passes SUCCEEDED, so callers who care must
// compare with S_OK.
HRESULT UndoDocumentGroup(IPdfDocument* document) {
  auto* own = dynamic_cast<PdfDocument*>(document);
  if (!own) return E_INVALIDARG;
  int undone = 0;
  if (HRESULT hr = vl_pdf_undo(own->engine(), &undone); FAILED(hr)) return hr;
  return undone ? S_OK : S_FALSE;
}

// Does nothing for a document that is not of this host. CheckPermission then answers 0 for this
// action and kind whatever the file allows.
void DenyDocumentPermission(IPdfDocument* document, LONG action, LONG kind) {
  if (auto* own = dynamic_cast<PdfDocument*>(document)) own->Deny(action, kind);
}

// The result shares ownership, so the handle stays usable after the document object itself is
// released.
DocumentRef DocumentOf(IUnknown* document) {
  auto* d = dynamic_cast<PdfDocument*>(static_cast<IUnknown*>(document));
  return d ? d->document() : nullptr;
}

// The returned object is borrowed from the page and is good only while the page lives and is not
// rebound. *doc is written only on success.
pdf_obj* PageObjectOf(IUnknown* page, DocumentRef* doc) {
  auto* p = dynamic_cast<PdfPage*>(static_cast<IUnknown*>(page));
  if (!p) return nullptr;
  if (doc) *doc = p->document();
  return p->object();
}

// Unlike PageObjectOf, this hands the caller a reference that has to be dropped. An index without
// a page gives null.
pdf_obj* KeepPageObject(const DocumentRef& doc, LONG index) {
  pdf_obj* obj = nullptr;
  return SUCCEEDED(vl_pdf_page_object(doc->get(), index, &obj)) ? obj : nullptr;
}

// Both factors are limited before they are multiplied. The result is 0 for a refused size and for
// an empty one alike, so callers deal with empty sizes first.
unsigned long long CheckedPixelBytes(long long rowSize, long long rows) {
  if (rowSize < 0 || rows < 0 || rowSize > kMaxPixelSide * 4LL || rows > kMaxPixelSide) return 0;
  unsigned long long bytes = static_cast<unsigned long long>(rowSize) * static_cast<unsigned long long>(rows);
  return bytes > kMaxPixelBytes ? 0 : bytes;
}

HRESULT OpenPdfDocument(const std::filesystem::path& file, IPdfDocument** document) {
  return OpenPdfDocument(file, std::string(), document);
}

// The checks run from cheap to costly, each with its own code for DescribePdfOpenFailure. From the
// opening on, each failure must drop the engine document, until WrapDocument takes it over.
HRESULT OpenPdfDocument(const std::filesystem::path& file, const std::string& password, IPdfDocument** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  std::error_code ec;
  // A directory is reported like a missing file. With ec given, a path that cannot be examined
  // gives false and not an exception.
  if (!std::filesystem::is_regular_file(file, ec)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  {
    // A PDF names itself in its first kilobyte; anything else is not worth the engine's repair.
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return errno == EACCES || errno == EPERM ? E_ACCESSDENIED : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    char head[1024];
    const size_t n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    // The mark may stand anywhere in the bytes read, so a file with other data before its header
    // still passes. A file shorter than the buffer is searched only as far as it goes.
    if (std::string_view(head, n).find("%PDF-") == std::string_view::npos) return kPdfNotAPdf;
  }
  pdf_document* doc = nullptr;
  if (HRESULT hr = vl_pdf_open_with_password(file.c_str(), password.c_str(), &doc); FAILED(hr)) return hr;
  int pages = 0;
  if (FAILED(vl_pdf_count_pages(doc, &pages)) || pages <= 0) {
    vl_pdf_drop(doc);
    return kPdfNoPageTree;
  }
  // A repaired file that was cut short still counts the pages it lost; every command would later
  // stop on one of them with no word of why.
  int missing = -1;
  // missing stays -1 when all pages are there; 0 already means that the first page is lost.
  if (HRESULT hr = vl_pdf_first_missing_page(doc, &missing); FAILED(hr) || missing >= 0) {
    vl_pdf_drop(doc);
    return FAILED(hr) ? hr : kPdfPageMissing;
  }
  return WrapDocument(doc, document);
}

// The number appears only for codes without a text of their own: 0x80004005 gives "the file cannot
// be read (0x80004005)".
std::string DescribePdfOpenFailure(HRESULT hr) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  switch (hr) {
    case HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND): return "no such file";
    case E_ACCESSDENIED: return "no permission to read the file";
    case kPdfNotAPdf: return "the file is not a PDF";
    case kPdfDamaged: return "the file is damaged beyond repair";
    case kPdfPasswordRequired: return "the file is encrypted: give its password with --password";
    case kPdfNoPageTree: return "no page can be found: the file's page tree is missing or damaged";
    case kPdfPageMissing: return "a page is missing: the file is cut short or damaged";
    case E_OUTOFMEMORY: return "not enough memory to read the file";
    default: return std::string("the file cannot be read (") + code + ")";
  }
}

// The page checks made when a file is opened are not made here, so callers should not count on a
// page being present.
HRESULT NewPdfDocument(IPdfDocument** document) {
  if (!document) return E_POINTER;
  *document = nullptr;
  pdf_document* doc = nullptr;
  if (HRESULT hr = vl_pdf_new(&doc); FAILED(hr)) return hr;
  return WrapDocument(doc, document);
}

HRESULT NewRenderTarget(IRenderTarget** target) {
  if (!target) return E_POINTER;
  *target = MakeCom<RenderTarget>().detach();
  return *target ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewDrawOptions(IDrawOptions** options) {
  if (!options) return E_POINTER;
  *options = MakeCom<DrawOptions>().detach();
  return *options ? S_OK : E_OUTOFMEMORY;
}

HRESULT NewHostBitmap(LONG width, LONG height, LONG format, ULONG argb, IHostBitmap** bitmap) {
  if (!bitmap) return E_POINTER;
  *bitmap = nullptr;
  if (!BitmapBytesPerPixel(format)) return E_INVALIDARG;
  if (width <= 0 || height <= 0 || width > kMaxPixelSide || height > kMaxPixelSide) return E_INVALIDARG;
  // Multiplied as long long, because a width that is allowed could still overflow a LONG once
  // multiplied by its bytes per pixel. Both sides are above zero here, so 0 means too large.
  if (CheckedPixelBytes(static_cast<long long>(width) * BytesPerPixel(format), height) == 0) return E_INVALIDARG;
  auto b = MakeCom<HostBitmap>(width, height, format);
  if (!b) return E_OUTOFMEMORY;
  // The pixels are allocated in Init because a constructor could not return the error. On failure
  // b releases the bitmap and the caller's pointer stays null.
  if (HRESULT hr = b->Init(argb); FAILED(hr)) return hr;
  *bitmap = b.detach();
  return S_OK;
}

}  // namespace vl::editor
