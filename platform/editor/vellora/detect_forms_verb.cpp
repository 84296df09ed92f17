// vellora detect-forms: PixelSift's form detector on one page as the identify run sees it (300 dpi
// grey, text left out); prints the records and can draw them over the render for a person to check.
#include "verbs.h"

#include "page_source.h"

#include "com/hresult_error.h"
#include "core/page_render.h"
#include "editor/host/documents.h"
#include "pixelsift/pixelsift.h"
#include "win32/module.h"
#include "win32/string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vellora {
namespace {

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora detect-forms: %s%s\n", message, detail.c_str());
  return 2;
}

const char* KindName(INT kind) {
  switch (kind) {
    case PSF_FORM_CHECK_BOX: return "check box";
    case PSF_FORM_RADIO_BUTTON: return "radio button";
    default: return "text field";
  }
}

// A frame three pixels wide of value `shade` (grey rows, `width` bytes apart).
void Frame(BYTE* pixels, LONG width, LONG height, const PSF_FORM_RECORD& r, BYTE shade) {
  for (int t = 0; t < 3; ++t) {
    LONG x0 = std::clamp<LONG>(r.left - t, 0, width - 1), x1 = std::clamp<LONG>(r.left + r.width - 1 + t, 0, width - 1);
    LONG y0 = std::clamp<LONG>(r.top - t, 0, height - 1), y1 = std::clamp<LONG>(r.top + r.height - 1 + t, 0, height - 1);
    for (LONG x = x0; x <= x1; ++x) pixels[y0 * width + x] = pixels[y1 * width + x] = shade;
    for (LONG y = y0; y <= y1; ++y) pixels[y * width + x0] = pixels[y * width + x1] = shade;
  }
}

}  // namespace

int RunDetectForms(const Options& options) {
  std::string input, output;
  long page = 1;
  bool radios = true;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--page" && hasValue) {
      char* end = nullptr;
      page = std::strtol(args[++i].c_str(), &end, 10);
      if (*end || page < 1) return Fail("--page wants a page number from 1");
    } else if (a == "--no-radio") {
      radios = false;
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Fail("unexpected argument ", a);
    }
  }
  if (input.empty()) return Fail("usage: detect-forms IN.pdf --page N [--no-radio] [-o OUT.png]");

  std::filesystem::path folder = options.pluginDir.empty() ? ProgramFolder() : options.pluginDir;
  HMODULE module = LoadLibraryW(vl::win32::Utf8ToUtf16((folder / "PixelSift.dll").string()).c_str());
  auto getInstance = module ? reinterpret_cast<PFN_PSF_GetInstance>(GetProcAddress(module, kPsfGetInstanceExport))
                            : nullptr;
  if (!getInstance) return Fail("cannot load PixelSift.dll from ", folder.string());
  int rc = 0;
  {
    vl::ComPtr<IPixelSiftInstance> pixelSift;
    if (FAILED(getInstance(pixelSift.put())) || !pixelSift) return Fail("PixelSift gave no instance");
    vl::editor::HostConfig config;
    config.userDataFolder = options.userDataDir;
    vl::editor::Host host(config);
    vl::ComPtr<IPdfDocument> doc;
    vl::ComPtr<IPdfPage> pdfPage;
    if (std::string error = OpenPdfPage(input, page, doc, pdfPage); !error.empty()) return Fail(error.c_str());

    fieldscout::PageRenderContext context;
    FillRenderContext(host, context);
    auto filter = vl::MakeCom<fieldscout::PageObjectFilter>(2);
    auto integer = vl::MakeCom<fieldscout::IntegerOption>(2);
    fieldscout::PageRenderRequest request;
    request.page = pdfPage.get();
    request.resolution = 300;
    request.objectFilter = filter.get();
    request.integerOption = integer.get();
    HRESULT hr;
    try {
      hr = fieldscout::RenderPageToBitmap(&context, &request);
    } catch (const vl::HResultError& e) {
      hr = e.hr();
    }
    BYTE* pixels = nullptr;
    if (hr != S_OK || !request.buffer || FAILED(request.buffer->GetData(&pixels)) || !pixels)
      return Fail("rendering failed ", Hex(hr));
    vl::ComPtr<IPixelSiftImage> image;
    vl::ComPtr<IFormDetector> detector;
    vl::ComPtr<IFormDetectionResult> result;
    pixelSift->WrapImageBuffer(pixels, request.width, request.height, request.width, PSF_FORMAT_GREY8, image.put());
    pixelSift->GetFormDetector(detector.put());
    if (!image || !detector) return Fail("PixelSift gave no image or detector");
    image->SetResolution(300);
    hr = detector->Detect(image.get(), radios ? PSF_DETECT_RADIO_BUTTONS : 0, result.put());
    if (FAILED(hr) || !result) return Fail("detection failed ", Hex(hr));
    INT n = 0;
    result->GetCount(&n);
    std::vector<PSF_FORM_RECORD> records(static_cast<size_t>(std::max<INT>(n, 0)));
    std::printf("page %ld: %d x %d pixels at 300 dpi, %d form element%s\n", page, request.width, request.height, n,
                n == 1 ? "" : "s");
    for (INT i = 0; i < n; ++i) {
      PSF_FORM_RECORD& r = records[i];
      result->GetItem(i, &r);
      std::printf("  %-12s flags 0x%x cells %d  px [%d %d %d x %d]  row %d\n", KindName(r.kind), r.flags,
                  r.combCells, r.left, r.top, r.width, r.height, r.rowId);
    }
    if (!output.empty()) {
      // The render dimmed, the records drawn black over it.
      std::vector<BYTE> shown(pixels, pixels + static_cast<size_t>(request.width) * request.height);
      for (BYTE& b : shown) b = static_cast<BYTE>(128 + b / 2);
      for (const PSF_FORM_RECORD& r : records) Frame(shown.data(), request.width, request.height, r, 0);
      vl::ComPtr<IHostBitmap> bitmap;
      BYTE* target = nullptr;
      LONG stride = 0;
      if (FAILED(vl::editor::NewHostBitmap(request.width, request.height, kBitmapGrey8, 0xFFFFFFFF, bitmap.put())) ||
          FAILED(bitmap->GetPixels(&target, &stride)))
        return Fail("no bitmap for the picture");
      for (LONG y = 0; y < request.height; ++y)
        std::copy_n(shown.data() + static_cast<size_t>(y) * request.width, request.width, target + static_cast<ptrdiff_t>(y) * stride);
      if (FAILED(hr = bitmap->SavePng(vl::win32::Utf8ToUtf16(output).c_str())))
        rc = Fail("cannot write ", output + " (" + Hex(hr) + ")");
      else
        std::printf("%s: the records over the page\n", output.c_str());
    }
  }
  FreeLibrary(module);
  return rc;
}

}  // namespace vellora
