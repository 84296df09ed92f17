// vellora detect-forms: PixelSift's form detector on one page as the identify run sees it (300 dpi
// grey, text left out); prints the records and can draw them, numbered and coloured by kind, over
// the page as a person sees it.
#include "verbs.h"
#include "console.h"

#include "page_source.h"

#include "editor/host/documents/documents.h"
#include "pixelsift/pixelsift.h"
#include "win32/module.h"
#include "win32/string.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

struct Colour {
  BYTE b, g, r;
};

// One colour per kind of record, so that a box, a table cell, a fill-in line and a button differ at
// a glance from each other and from the page's own black lines.
Colour ColourOf(const PSF_FORM_RECORD& r) {
  if (r.kind == PSF_FORM_CHECK_BOX) return {0, 140, 0};        // green
  if (r.kind == PSF_FORM_RADIO_BUTTON) return {160, 0, 160};   // purple
  if (r.flags & PSF_FORM_COMB) return {0, 120, 230};           // orange
  if (r.flags & PSF_FORM_FILL_LINE) return {230, 90, 0};       // blue
  if (r.flags & PSF_FORM_TABLE_ROW) return {150, 150, 0};      // teal
  return {0, 0, 220};                                          // red: a box
}

// A picture in BGR rows, `width` pixels wide.
struct Picture {
  std::vector<BYTE> bgr;
  LONG width = 0, height = 0;

  void Set(LONG x, LONG y, Colour c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    BYTE* p = bgr.data() + (static_cast<size_t>(y) * width + x) * 3;
    p[0] = c.b, p[1] = c.g, p[2] = c.r;
  }
  void Fill(LONG x0, LONG y0, LONG x1, LONG y1, Colour c) {
    for (LONG y = y0; y < y1; ++y)
      for (LONG x = x0; x < x1; ++x) Set(x, y, c);
  }
  // A frame three pixels wide around the record.
  void Frame(const PSF_FORM_RECORD& r, Colour c) {
    for (int t = 0; t < 3; ++t) {
      const LONG x0 = r.left - t, x1 = r.left + r.width - 1 + t, y0 = r.top - t, y1 = r.top + r.height - 1 + t;
      for (LONG x = x0; x <= x1; ++x) Set(x, y0, c), Set(x, y1, c);
      for (LONG y = y0; y <= y1; ++y) Set(x0, y, c), Set(x1, y, c);
    }
  }
  // The number in digits of a 3 x 5 pattern, `cell` pixels a dot, white on a patch of the colour,
  // its lower-left corner at (x, y).
  void Number(int n, LONG x, LONG y, Colour c, int cell) {
    static const char* const kDigits[10] = {"111101101101111", "010110010010111", "111001111100111", "111001111001111",
                                            "101101111001001", "111100111001111", "111100111101111", "111001001001001",
                                            "111101111101111", "111101111001111"};
    const std::string text = std::to_string(n);
    const LONG w = static_cast<LONG>(text.size()) * 4 * cell + cell, h = 7 * cell;
    Fill(x, y - h, x + w, y, c);
    for (size_t k = 0; k < text.size(); ++k) {
      const char* d = kDigits[text[k] - '0'];
      for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col)
          if (d[row * 3 + col] == '1')
            Fill(x + cell + static_cast<LONG>(k) * 4 * cell + col * cell, y - h + cell + row * cell,
                 x + cell + static_cast<LONG>(k) * 4 * cell + (col + 1) * cell, y - h + cell + (row + 1) * cell,
                 {255, 255, 255});
    }
  }
};

// The page at 300 dpi in grey as the identify run sees it, the object kinds of the mask left out
// (2: the text, as the identify run leaves it out; 0: all, as a person sees it). S_FALSE: nothing
// drawn.
HRESULT RenderGrey(IPdfPage* page, uint32_t mask, std::vector<BYTE>& grey, LONG& width, LONG& height) {
  PageDrawing how;
  how.dpi = 300;
  how.leftOut = mask;
  how.antiAliasing = 2;
  return DrawPageGrey(page, how, grey, width, height);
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
  if (std::string error = OutputOverInput(output, input); !error.empty()) return Fail(error.c_str());

  std::filesystem::path folder = options.pluginDir.empty() ? ProgramFolder() : options.pluginDir;
  PixelSiftRoot root(folder);
  if (!root.exported) return Fail("cannot load PixelSift.dll from ", folder.string());
  int rc = 0;
  {
    IPixelSiftInstance* pixelSift = root.root.get();
    if (!pixelSift) return Fail("PixelSift gave no instance");
    vl::editor::HostConfig config;
    config.userDataFolder = options.userDataDir;
    vl::editor::Host host(config);
    vl::ComPtr<IPdfDocument> doc;
    vl::ComPtr<IPdfPage> pdfPage;
    if (std::string error = OpenPdfPage(input, options.password, page, doc, pdfPage); !error.empty()) return Fail(error.c_str());

    std::vector<BYTE> pixels;
    LONG width = 0, height = 0;
    HRESULT hr = RenderGrey(pdfPage.get(), 2, pixels, width, height);
    if (hr != S_OK) return Fail("rendering failed ", Hex(hr));
    vl::ComPtr<IPixelSiftImage> image;
    vl::ComPtr<IFormDetector> detector;
    vl::ComPtr<IFormDetectionResult> result;
    pixelSift->WrapImageBuffer(pixels.data(), width, height, width, PSF_FORMAT_GREY8, image.put());
    pixelSift->GetFormDetector(detector.put());
    if (!image || !detector) return Fail("PixelSift gave no image or detector");
    image->SetResolution(300);
    hr = detector->Detect(image.get(), radios ? PSF_DETECT_RADIO_BUTTONS : 0, result.put());
    if (FAILED(hr) || !result) return Fail("detection failed ", Hex(hr));
    INT n = 0;
    result->GetCount(&n);
    std::vector<PSF_FORM_RECORD> records(static_cast<size_t>(std::max<INT>(n, 0)));
    std::printf("page %ld: %ld x %ld pixels at 300 dpi, %d form element%s\n", page, long(width), long(height), n,
                n == 1 ? "" : "s");
    for (INT i = 0; i < n; ++i) {
      PSF_FORM_RECORD& r = records[i];
      result->GetItem(i, &r);
      std::printf("  %3d %-12s flags 0x%x cells %d  px [%d %d %d x %d]  row %d\n", i, KindName(r.kind), r.flags,
                  r.combCells, r.left, r.top, r.width, r.height, r.rowId);
    }
    if (!output.empty()) {
      // The page with its text, lightened so that the records' colours stand out, each record framed
      // in the colour of its kind with its number at its top left.
      std::vector<BYTE> grey;
      LONG seenWidth = 0, seenHeight = 0;
      if ((hr = RenderGrey(pdfPage.get(), 0, grey, seenWidth, seenHeight)) != S_OK || seenWidth != width ||
          seenHeight != height)
        return Fail("rendering the page as seen failed ", Hex(hr));
      Picture picture;
      picture.width = width;
      picture.height = height;
      picture.bgr.resize(static_cast<size_t>(width) * height * 3);
      for (size_t k = 0; k < grey.size(); ++k)
        picture.bgr[k * 3] = picture.bgr[k * 3 + 1] = picture.bgr[k * 3 + 2] = static_cast<BYTE>(96 + grey[k] * 159 / 255);
      for (const PSF_FORM_RECORD& r : records) picture.Frame(r, ColourOf(r));
      for (size_t i = 0; i < records.size(); ++i)
        picture.Number(static_cast<int>(i), records[i].left - 2, records[i].top - 2, ColourOf(records[i]), 3);
      vl::ComPtr<IHostBitmap> bitmap;
      BYTE* target = nullptr;
      LONG stride = 0;
      if (FAILED(vl::editor::NewHostBitmap(width, height, kBitmapBgr24, 0xFFFFFFFF, bitmap.put())) ||
          FAILED(bitmap->GetPixels(&target, &stride)))
        return Fail("no bitmap for the picture");
      for (LONG y = 0; y < height; ++y)
        std::copy_n(picture.bgr.data() + static_cast<size_t>(y) * width * 3, width * 3,
                    target + static_cast<ptrdiff_t>(y) * stride);
      if (FAILED(hr = bitmap->SavePng(vl::win32::Utf8ToUtf16(output).c_str())))
        rc = Fail("cannot write ", output + " (" + Hex(hr) + ")");
      else
        std::printf("%s: the records over the page, numbered as listed (red box, teal table cell, blue fill-in "
                    "line, orange comb, green check box, purple radio button)\n",
                    output.c_str());
    }
  }
  return rc;
}

}  // namespace vellora
