// vellora render: one page as the editor draws it for the plug-ins (content kinds left out as asked),
// written as a PNG, so that a person can look at what the plug-in sees.
#include "verbs.h"
#include "console.h"

#include "page_source.h"

#include "editor/host/documents/documents.h"
#include "win32/string.h"

#include <cstdio>
#include <cstdlib>

namespace vellora {
namespace {

// Base 0 lets strtol read 0x1F as hex and a leading zero as octal: 010 is 8. The result is written
// only when the whole text is a number in range, so a default survives a failure; callers pass
// limits that fit int32_t.
bool ParseInt(const std::string& text, long min, long max, int32_t& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 0);
  if (text.empty() || *end || v < min || v > max) return false;
  out = static_cast<int32_t>(v);
  return true;
}

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora render: %s%s\n", message, detail.c_str());
  return 2;
}

}  // namespace

int RunRender(const Options& options) {
  std::string input, output;
  int32_t page = 1, dpi = 150, mode = 0, rotation = 0, mask = 0;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--page" && hasValue) {
      if (!ParseInt(args[++i], 1, 1 << 30, page)) return Fail("--page wants a page number from 1");
    } else if (a == "--dpi" && hasValue) {
      if (!ParseInt(args[++i], 1, 10000, dpi)) return Fail("--dpi wants 1 to 10000");
    } else if (a == "--rotate" && hasValue) {
      // The range alone would let 45 pass; the remainder test leaves the four quarter turns, the
      // ones Layout has offsets for.
      if (!ParseInt(args[++i], 0, 270, rotation) || rotation % 90) return Fail("--rotate wants 0, 90, 180 or 270");
    } else if (a == "--filter" && hasValue) {
      // With 0x5 the kinds 0 and 2 are left out; 0x7FF, the upper limit, leaves out all eleven.
      if (!ParseInt(args[++i], 0, 0x7FF, mask)) return Fail("--filter wants a mask of content kinds 0 to 10");
    } else if (a == "--mode" && hasValue) {
      const std::string& m = args[++i];
      if (m == "grey" || m == "gray")
        mode = 0;
      else if (m == "rgb")
        mode = 1;
      else
        return Fail("--mode wants grey or rgb");
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      // Only the first bare name is taken; a second one, like an option lacking its value, falls
      // through to the error.
      input = a;
    } else {
      return Fail("unexpected argument ", a);
    }
  }
  if (input.empty() || output.empty()) return Fail("usage: render IN.pdf [--page N] ... -o OUT.png");
  if (std::string error = OutputOverInput(output, input); !error.empty()) return Fail(error.c_str());

  vl::editor::HostConfig config;
  config.userDataFolder = options.userDataDir;
  // Declared before the document, the page and the bitmap, so it is destroyed after them.
  vl::editor::Host host(config);
  vl::ComPtr<IPdfDocument> doc;
  vl::ComPtr<IPdfPage> pdfPage;
  if (std::string error = OpenPdfPage(input, options.password, page, doc, pdfPage); !error.empty()) return Fail(error.c_str());

  PageDrawing how;
  how.dpi = dpi;
  how.format = mode == 1 ? kBitmapBgr24 : kBitmapGrey8;
  how.rotation = rotation;
  how.leftOut = static_cast<uint32_t>(mask);
  vl::ComPtr<IHostBitmap> bitmap;
  LONG width = 0, height = 0;
  HRESULT hr = DrawPage(pdfPage.get(), how, bitmap, width, height);
  // S_FALSE is a success code and comes with no bitmap, so it must be caught before the bitmap is
  // used.
  if (hr == S_FALSE) {
    // A page without area: nothing to draw, which is no failure.
    std::printf("%s: page %d has no area at %d dpi: nothing rendered\n", input.c_str(), page, dpi);
    return 0;
  }
  // Layout gives this code for a side or byte total beyond the limits. It does so for a dpi below
  // 1 as well, but the parsing above has ruled that out. A side of 612 units at 10000 dpi would be
  // 85000 pixels.
  if (hr == E_INVALIDARG)
    return Fail(("the page is too large to render at " + std::to_string(dpi) + " dpi: the editor draws at most " +
                 std::to_string(kMaxPixelSide) + " pixels a side and " + std::to_string(kMaxPixelBytes) +
                 " bytes")
                    .c_str());
  if (hr != S_OK) return Fail("rendering failed ", Hex(hr));
  if (FAILED(hr = bitmap->SavePng(vl::win32::Utf8ToUtf16(output).c_str())))
    return Fail("cannot write ", output + " (" + Hex(hr) + ")");
  std::printf("%s: page %d at %d dpi, %d x %d pixels\n", output.c_str(), page, dpi, static_cast<int>(width), static_cast<int>(height));
  return 0;
}

}  // namespace vellora
