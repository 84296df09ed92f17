/*
 * Opens one page of a PDF and has the editor draw its crop box, into a new host bitmap or into
 * packed grey rows; it also loads the PixelSift module. Both ways of drawing share their steps:
 * Layout turns box, dpi and rotation into a pixel size and a matrix, DrawingObjects builds the
 * target and options, and the page then draws itself. The outputs are cleared first and filled
 * only once the drawing has succeeded. An empty box comes back as S_FALSE, so callers must compare
 * with S_OK and not just test for success.
 */
#include "page_source.h"

#include "console.h"

#include "com/object.h"
#include "editor/host/documents/documents.h"
#include "win32/error.h"
#include "win32/string.h"
#include "verbs.h"

#include <cmath>
#include <utility>

namespace vellora {
namespace {

// Leaves out the content objects of the kinds in a mask.
class KindFilter : public vl::ComObject<IObjectFilter> {
 public:
  explicit KindFilter(uint32_t leftOut) : leftOut_(leftOut) {}
  // Writes an answer only to refuse an object; for one that is kept, the answer stays as the
  // caller set it. The 0 to 10 range also keeps the shift valid. A mask of 5 has bits 0 and 2 set
  // and leaves out those two kinds.
  HRESULT STDMETHODCALLTYPE Match(const LONG*, LONG, IPageContentObject* object, VARIANT_BOOL* answer) override {
    if (!answer) return E_INVALIDARG;
    LONG kind = 0;
    if (object && SUCCEEDED(object->GetKind(&kind)) && kind >= 0 && kind <= 10 && (leftOut_ & (1u << kind)))
      *answer = VARIANT_FALSE;
    return S_OK;
  }

 private:
  uint32_t leftOut_;
};

class FixedLevel : public vl::ComObject<IIntegerOption> {
 public:
  explicit FixedLevel(LONG level) : level_(level) {}
  HRESULT STDMETHODCALLTYPE GetValue(LONG, LONG, LONG* value) override {
    if (!value) return E_POINTER;
    *value = level_;
    return S_OK;
  }

 private:
  LONG level_;
};

// Pixels of extent page units at scale: rounded, -1 beyond the editor's largest side.
int64_t Pixels(double extent, double scale) {
  // 612 units at 150 dpi give 1275.5 here, cut to 1275 below. The negated test also catches NaN,
  // which must not reach the integer cast; values between -1 and 1 become 0, an empty side.
  const double v = extent * scale + 0.5;
  if (!(v > -1.0) || v >= static_cast<double>(kMaxPixelSide) + 1.0) return -1;
  return static_cast<int64_t>(v);
}

// The device size of the drawing and the page-to-device matrix (y down, turned clockwise).
HRESULT Layout(IPdfPage* page, const PageDrawing& how, LONG device[4], double matrix[6], LONG bytesPerPixel) {
  if (!page || how.dpi < 1) return E_INVALIDARG;
  double box[4];
  if (HRESULT hr = page->GetBox(kBoxCrop, box); FAILED(hr)) return hr;
  const double s = how.dpi / 72.0;
  int64_t width = Pixels(box[2] - box[0], s), height = Pixels(box[3] - box[1], s);
  if (width < 0 || height < 0) return E_INVALIDARG;
  if (width == 0 || height == 0) return S_FALSE;
  // The offsets of the rotation below rely on the size after the turn.
  if (how.rotation == 90 || how.rotation == 270) std::swap(width, height);
  if (static_cast<unsigned long long>(width * bytesPerPixel) * static_cast<unsigned long long>(height) > kMaxPixelBytes)
    return E_INVALIDARG;
  // Moves the box's top left corner to the origin and flips y: at 72 dpi a box from 0,0 to 612,792
  // sends its top left (0,792) to 0,0 and its bottom left (0,0) to 0,792.
  double m[6] = {s, 0, 0, -s, -box[0] * s, box[3] * s};
  if (how.rotation != 0) {
    const double phi = how.rotation * M_PI / 180.0, cs = std::cos(phi), sn = std::sin(phi);
    // Turning about the origin swings the drawing to negative coordinates; these offsets bring it
    // back. At 90 degrees the page above is 792 wide, and its top left corner lands at 792,0, the
    // top right of the drawing.
    const double tx = how.rotation == 90 || how.rotation == 180 ? static_cast<double>(width) : 0;
    const double ty = how.rotation == 180 || how.rotation == 270 ? static_cast<double>(height) : 0;
    const double o[6] = {m[0], m[1], m[2], m[3], m[4], m[5]};
    for (int row = 0; row < 3; ++row) {
      m[row * 2] = o[row * 2] * cs - o[row * 2 + 1] * sn + (row == 2 ? tx : 0);
      m[row * 2 + 1] = o[row * 2] * sn + o[row * 2 + 1] * cs + (row == 2 ? ty : 0);
    }
  }
  device[0] = device[1] = 0;
  device[2] = static_cast<LONG>(width);
  device[3] = static_cast<LONG>(height);
  std::copy(m, m + 6, matrix);
  return S_OK;
}

HRESULT DrawingObjects(const PageDrawing& how, vl::ComPtr<IRenderTarget>& target, vl::ComPtr<IDrawOptions>& options) {
  HRESULT hr = vl::editor::NewRenderTarget(target.put());
  if (SUCCEEDED(hr)) hr = target->SetFlag(1);
  if (SUCCEEDED(hr)) hr = vl::editor::NewDrawOptions(options.put());
  if (SUCCEEDED(hr)) hr = options->SetObjectFilter(vl::MakeCom<KindFilter>(how.leftOut).get());
  if (SUCCEEDED(hr) && how.antiAliasing >= 0)
    hr = options->SetIntegerOption(vl::MakeCom<FixedLevel>(how.antiAliasing).get());
  return hr;
}

}  // namespace

std::string OpenPdfPage(const std::string& input, const std::string& password, int page,
                        vl::ComPtr<IPdfDocument>& doc, vl::ComPtr<IPdfPage>& pdfPage) {
  if (std::string error = OpenInputPdf(input, password, doc); !error.empty()) return error;
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  // The count is read before page is compared with it, and stays 0 in the message when the list
  // cannot be had. Only the upper limit is tested here: page must be 1 or more.
  if (FAILED(doc->GetPages(pages.put())) || FAILED(pages->GetCount(&count)) || page > count ||
      FAILED(pages->GetPage(page - 1, pdfPage.put())))
    return "no such page in " + input + " (" + std::to_string(count) + " pages)";
  return {};
}

HRESULT DrawPage(IPdfPage* page, const PageDrawing& how, vl::ComPtr<IHostBitmap>& bitmap, LONG& width,
                 LONG& height) {
  bitmap = nullptr;
  width = height = 0;
  LONG device[4];
  double matrix[6];
  const LONG bytes = how.format == kBitmapBgra32 ? 4 : how.format == kBitmapBgr24 ? 3 : 1;
  // S_FALSE must stop here too, because it leaves device and matrix unset.
  if (HRESULT hr = Layout(page, how, device, matrix, bytes); hr != S_OK) return hr;
  vl::ComPtr<IRenderTarget> target;
  vl::ComPtr<IDrawOptions> options;
  vl::ComPtr<IHostBitmap> drawn;
  HRESULT hr = DrawingObjects(how, target, options);
  if (SUCCEEDED(hr)) hr = vl::editor::NewHostBitmap(device[2], device[3], how.format, 0xFFFFFFFF, drawn.put());
  if (SUCCEEDED(hr)) hr = page->DrawToBitmap(drawn.get(), device, matrix, target.get(), options.get(), nullptr);
  if (FAILED(hr)) return hr;
  bitmap = std::move(drawn);
  width = device[2];
  height = device[3];
  return hr;
}

HRESULT DrawPageGrey(IPdfPage* page, const PageDrawing& how, std::vector<BYTE>& grey, LONG& width, LONG& height) {
  grey.clear();
  width = height = 0;
  LONG device[4];
  double matrix[6];
  if (HRESULT hr = Layout(page, how, device, matrix, 1); hr != S_OK) return hr;
  vl::ComPtr<IRenderTarget> target;
  vl::ComPtr<IDrawOptions> options;
  HRESULT hr = DrawingObjects(how, target, options);
  // Widening before the multiplication keeps the product from overflowing LONG. A row takes
  // exactly width bytes, with no padding.
  std::vector<BYTE> rows(static_cast<size_t>(device[2]) * static_cast<size_t>(device[3]), 0);
  if (SUCCEEDED(hr))
    hr = page->DrawToBuffer(rows.data(), device[2], 0, device, matrix, target.get(), options.get(), nullptr);
  if (FAILED(hr)) return hr;
  grey = std::move(rows);
  width = device[2];
  height = device[3];
  return hr;
}

PixelSiftRoot::PixelSiftRoot(const std::filesystem::path& folder) {
  module = LoadLibraryW(vl::win32::Utf8ToUtf16((folder / "PixelSift.dll").string()).c_str());
  auto getInstance =
      module ? reinterpret_cast<PFN_PSF_GetInstance>(GetProcAddress(module, kPsfGetInstanceExport)) : nullptr;
  exported = getInstance != nullptr;
  // GetLastError belongs to whichever call failed, LoadLibraryW or GetProcAddress, so no other
  // system call may come in between. A success that yields no object is turned into E_FAIL next.
  loaded = getInstance ? getInstance(root.put()) : HRESULT_FROM_WIN32(GetLastError());
  if (SUCCEEDED(loaded) && !root) loaded = E_FAIL;
}

PixelSiftRoot::~PixelSiftRoot() {
  // The object's code lives in the module, so its release must come before FreeLibrary.
  root = nullptr;
  if (module) FreeLibrary(module);
}

}  // namespace vellora
