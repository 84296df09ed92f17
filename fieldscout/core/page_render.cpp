/*
 * Draws a page through the editor's own drawing call. A request is validated, sized in pixels,
 * given a page-to-device matrix and checked against the limits; then one draw fills a new bitmap
 * or buffer, which the request receives if the draw succeeds. CopyHostInterfaces has to fill the
 * context first, because the editor services are taken from there. During the draw the editor is
 * given a PageRenderProgress, which passes cancellation questions on to the context's progress.
 */
#include "page_render.h"

#include "plugin.h"
#include "utilities.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace fieldscout {

PageRenderContext::~PageRenderContext() {
  application = nullptr;
  pdfCore = nullptr;
  pdfNames = nullptr;
  interaction = nullptr;
  utilities = nullptr;
  storage = nullptr;
  imaging = nullptr;
}

LONG PageRenderContext::AddRef() { return ++refCount; }

LONG PageRenderContext::Release() {
  // Kept in a local because refCount is gone after the delete. The count starts at 0, so an owner
  // must call AddRef before its first Release; otherwise it drops to -1 and nothing is deleted.
  const LONG left = --refCount;
  if (left == 0) delete this;
  return left;
}

namespace {

template <class I>
bool CopyInterface(vl::ComPtr<I>& field, I* from) {
  if (!from) return false;
  if (field.get() != from) field = vl::ComPtr<I>(from);
  return true;
}

}  // namespace

// Storage comes last: Init accepts a plug-in without it, and this call then fails with the other
// six pointers already in the context.
HRESULT CopyHostInterfaces(PageRenderContext* context, FieldScoutPlugin* plugin) {
  if (!context || !plugin) return E_INVALIDARG;
  if (!CopyInterface(context->utilities, plugin->utilities())) return E_INVALIDARG;
  if (!CopyInterface(context->application, plugin->application())) return E_INVALIDARG;
  if (!CopyInterface(context->pdfCore, plugin->pdfCore())) return E_INVALIDARG;
  if (!CopyInterface(context->interaction, plugin->interaction())) return E_INVALIDARG;
  if (!CopyInterface(context->pdfNames, plugin->pdfNames())) return E_INVALIDARG;
  if (!CopyInterface(context->imaging, plugin->imaging())) return E_INVALIDARG;
  if (!CopyInterface(context->storage, plugin->storage())) return E_INVALIDARG;
  return S_OK;
}

namespace {

// The returned pointer is borrowed from the context's field; an empty field raises E_POINTER with
// the interface's id.
template <class I>
I* Required(const vl::ComPtr<I>& field) {
  if (!field) vl::ThrowIfFailed(E_POINTER, __uuidof(I));
  return field.get();
}

// trunc(extent * scale + 0.5) in 64 bits; -1 when it is not a size the editor can make.
int64_t PixelExtent(double extent, double scale) {
  // 612 units at 150 dpi give 612 * 150 / 72 + 0.5 = 1275.5, so 1275 pixels.
  const double v = extent * scale + 0.5;
  // The negated test also refuses NaN. The range is checked before the cast, which is undefined
  // for a double that does not fit; values between -1 and 0 become 0.
  if (!(v > -1.0) || v >= static_cast<double>(kMaxPixelSide) + 1.0) return -1;
  return static_cast<int64_t>(v);
}

// Says in the editor's message log why a page is not rendered: its size at the resolution and the
// limit it passes (the failure itself is E_INVALIDARG).
void ReportPageTooLarge(PageRenderContext* context, int32_t dpi, double width, double height) {
  IUtilityServices* utilities = context->utilities.get();
  vl::ComPtr<IMessageLog> log;
  if (!utilities || FAILED(utilities->GetMessageLog(log.put())) || !log) return;
  WCHAR text[256];
  if (swprintf_s(text, 256,
                 u"The page is too large to render at %d dpi: %.0f x %.0f pixels, where at most %ld pixels a side "
                 u"and %llu bytes of pixels can be drawn.",
                 static_cast<int>(dpi), width, height, static_cast<long>(kMaxPixelSide), kMaxPixelBytes) > 0)
    log->AddMessage(1, text, 0, 0);
}

}  // namespace

HRESULT RenderPageToBitmap(PageRenderContext* context, PageRenderRequest* request) {
  if (!request) return E_POINTER;
  // Cleared before the other checks, so that a call that fails or raises leaves no earlier result
  // in the request.
  request->buffer = nullptr;
  request->bitmap = nullptr;
  request->width = request->height = 0;
  if (!context) return E_POINTER;
  const bool toBitmap = request->target == 1;
  const int32_t mode = request->colourMode;
  if (request->resolution < 1 || !request->page || !(mode == 0 || mode == 1 || (mode == 5 && toBitmap)))
    return E_INVALIDARG;

  double rect[4];
  if (request->rect)
    std::memcpy(rect, request->rect, sizeof rect);
  else
    Check<IPdfPage>(request->page->GetBox(1, rect));

  const double s = request->resolution / 72.0;
  const int64_t w = PixelExtent(rect[2] - rect[0], s), h = PixelExtent(rect[3] - rect[1], s);
  // A reversed rectangle or one beyond the editor's largest bitmap: refused, not wrapped round.
  if (w < 0 || h < 0) {
    if (rect[2] >= rect[0] && rect[3] >= rect[1])
      ReportPageTooLarge(context, request->resolution, (rect[2] - rect[0]) * s, (rect[3] - rect[1]) * s);
    return E_INVALIDARG;
  }
  if (w == 0 || h == 0) return S_FALSE;
  int64_t width = w, height = h;
  const int32_t rotation = request->rotation;
  if (rotation == 90 || rotation == 270) std::swap(width, height);

  // Page y grows upwards and device y downwards, hence -s. For the rectangle 0, 0, 612, 792 at 144
  // dpi, s is 2: the top left corner (0, 792) lands on (0, 0) and (612, 0) on (1224, 1584).
  AffineMatrix m{s, 0, 0, -s, -rect[0] * s, rect[3] * s};
  if (rotation != 0) {
    const double phi = rotation * std::numbers::pi / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    double tx = 0, ty = 0;
    // The turn about the origin leaves the image at negative coordinates; this shift, in the
    // swapped sizes, brings it back. In the same example at 90 degrees width is 1584, and the top
    // left corner moves to (1584, 0), a clockwise turn.
    if (rotation == 90) tx = static_cast<double>(width);
    if (rotation == 180) tx = static_cast<double>(width), ty = static_cast<double>(height);
    if (rotation == 270) ty = static_cast<double>(height);
    const AffineMatrix o = m;
    m = {o.a * cs - o.b * sn, o.a * sn + o.b * cs, o.c * cs - o.d * sn,
         o.c * sn + o.d * cs, o.e * cs - o.f * sn + tx, o.e * sn + o.f * cs + ty};
  }
  const LONG device[4] = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
  const double matrix[6] = {m.a, m.b, m.c, m.d, m.e, m.f};

  // Buffer rows have no padding: 1275 pixels in mode 1 take 3825 bytes.
  const int64_t rowSize = mode == 1 ? width * 3 : width;
  const int64_t bytesPerPixel = mode == 5 ? 4 : mode == 1 ? 3 : 1;
  // Two sides within their limit can still multiply to too many bytes, so the product is tested
  // before anything is allocated.
  if (static_cast<unsigned long long>(width * bytesPerPixel) * static_cast<unsigned long long>(height) >
      kMaxPixelBytes) {
    ReportPageTooLarge(context, request->resolution, static_cast<double>(width), static_cast<double>(height));
    return E_INVALIDARG;
  }

  IPdfCoreServices* core = Required(context->pdfCore);
  vl::ComPtr<IRenderTarget> target;
  Check<IPdfCoreServices>(core->NewRenderTarget(target.put()));
  vl::ComPtr<IDrawOptions> options;
  Check<IPdfCoreServices>(core->NewDrawOptions(options.put()));
  Check<IDrawOptions>(options->SetObjectFilter(request->objectFilter));
  Check<IDrawOptions>(options->SetIntegerOption(request->integerOption));

  auto progress = vl::MakeCom<PageRenderProgress>(context->progress.get());
  if (!progress) return E_OUTOFMEMORY;
  Check<IRenderTarget>(target->SetFlag(1));

  HRESULT hr;
  if (toBitmap) {
    // The same format numbers as in MapBitmapFormat: 3 grey, 5 three-byte, 6 four-byte.
    const LONG format = mode == 0 ? 3 : mode == 1 ? 5 : 6;
    vl::ComPtr<IHostBitmap> bitmap;
    Check<IImagingServices>(Required(context->imaging)
                                ->CreateBitmap(device[2], device[3], format, 0xFFFFFFFF, bitmap.put()));
    hr = request->page->DrawToBitmap(bitmap.get(), device, matrix, target.get(), options.get(), progress.get());
    // After a failed draw the bitmap stays with the local pointer and is released at the end of
    // the block.
    if (SUCCEEDED(hr)) request->bitmap = std::move(bitmap);
  } else {
    vl::ComPtr<IMemoryBuffer> buffer;
    const ULONG size = static_cast<ULONG>(rowSize * height);
    Check<IUtilityServices>(Required(context->utilities)->NewBuffer(size, buffer.put()));
    BYTE* data = nullptr;
    Check<IMemoryBuffer>(buffer->GetData(&data));
    ULONG got = 0;
    Check<IMemoryBuffer>(buffer->GetSize(&got));
    if (!data || got < size) return E_OUTOFMEMORY;
    // Gives pixels the drawing does not touch a defined value of 0.
    std::memset(data, 0, size);
    hr = request->page->DrawToBuffer(data, static_cast<LONG>(rowSize), mode, device, matrix, target.get(),
                                     options.get(), progress.get());
    if (SUCCEEDED(hr)) request->buffer = std::move(buffer);
  }
  // This is the size after rotation, so a quarter turn reports the sides swapped.
  if (SUCCEEDED(hr)) {
    request->width = device[2];
    request->height = device[3];
  }
  return hr;
}

HRESULT IntegerOption::GetValue(LONG, LONG, LONG* value) {
  if (!value) return E_POINTER;
  *value = value_;
  return S_OK;
}

HRESULT PageRenderProgress::GetTotal(double* total) {
  if (total) *total = total_;
  return S_OK;
}

HRESULT PageRenderProgress::SetTotal(double total) {
  // Refuses NaN as well as zero and negative totals.
  if (!(total > 0)) return E_INVALIDARG;
  total_ = total;
  // Keeps the position within the total: at position 80, a new total of 50 moves it to 50.
  position_ = std::min(position_, total);
  return S_OK;
}

HRESULT PageRenderProgress::GetPosition(double* position) {
  if (position) *position = position_;
  return S_OK;
}

HRESULT PageRenderProgress::SetPosition(double position) {
  position_ = std::min(total_, std::max(position, 0.0));
  return S_OK;
}

HRESULT PageRenderProgress::GetFlags(LONG* flags) {
  if (flags) *flags = flags_;
  return S_OK;
}

HRESULT PageRenderProgress::SetFlags(LONG flags) {
  flags_ = flags;
  return S_OK;
}

HRESULT PageRenderProgress::ModifyFlags(LONG value, LONG mask) {
  // Only bits in the mask change: flags 6 with value 1 and mask 3 become 5.
  flags_ = (value & mask) | (flags_ & ~mask);
  return S_OK;
}

// Calls do not nest: a second Begin answers S_FALSE, and a single End closes both.
HRESULT PageRenderProgress::Begin() {
  if (begun_) return S_FALSE;
  begun_ = true;
  return S_OK;
}

HRESULT PageRenderProgress::End() {
  if (!begun_) return S_FALSE;
  begun_ = false;
  return S_OK;
}

HRESULT PageRenderProgress::IsCancelled(VARIANT_BOOL* cancelled) {
  if (!cancelled) return S_OK;
  *cancelled = VARIANT_FALSE;
  // Empty when the context has no progress; the drawing then runs without being cancelled from
  // here.
  if (outer_) {
    VARIANT_BOOL answer = VARIANT_FALSE;
    // A failed question counts as not cancelled.
    if (SUCCEEDED(outer_->IsCancelled(&answer))) *cancelled = answer;
  }
  return S_OK;
}

// Succeeds with a null source, so callers must test the pointer and not just the result.
HRESULT PageRenderProgress::GetCancelSource(ICancelSource** source) {
  if (source) *source = nullptr;
  return S_OK;
}

// Writes the answer only to leave an object out; otherwise the caller's initial value stands. An
// object whose kind cannot be read is not left out.
HRESULT PageObjectFilter::Match(const LONG*, LONG, IPageContentObject* object, VARIANT_BOOL* answer) {
  if (!answer) return E_INVALIDARG;
  if (!object) return S_FALSE;
  if (mask_ != 0) {
    LONG kind = 0;
    // The kind is range-checked before the shift, which is undefined for negative or too large
    // counts. Mask 5 leaves out kinds 0 and 2.
    if (SUCCEEDED(object->GetKind(&kind)) && kind >= 0 && kind <= 10 && (mask_ & (1u << kind)))
      *answer = VARIANT_FALSE;
  }
  return S_OK;
}

}  // namespace fieldscout
