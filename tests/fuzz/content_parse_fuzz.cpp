// A page's content stream as the editor's content model meets it: parsed into objects (forms,
// images, Type3 glyph procedures and patterns nested in it) and written back. The input is the
// stream itself; the same bytes also serve as the content of a form XObject that draws itself, a
// tiling pattern and a Type3 glyph, so that nesting and cycles are reached from every input.
#include "fuzz_support.h"

#include "editor/host/content/content_model.h"
#include "support/pdf_objects.h"

#include <string>
#include <vector>

namespace {

std::string Stream(const std::string& dict, const std::string& body) {
  return "<<" + dict + " /Length " + std::to_string(body.size()) + ">>\nstream\n" + body + "\nendstream";
}

// A one-page document around `content`.
std::string Document(const std::string& content) {
  const std::string resources =
      "/Resources << /XObject << /Fm1 5 0 R /Im1 6 0 R >> /Font << /F1 7 0 R /F2 9 0 R >>"
      " /Pattern << /P1 8 0 R >> /ExtGState << /G1 << /ca 0.5 >> >>"
      " /Shading << /Sh1 << /ShadingType 2 /ColorSpace /DeviceRGB /Coords [0 0 100 0]"
      " /Function << /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >> >> >> >>";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R " + resources + " >>",
      Stream("", content),
      Stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100] " + resources, content),
      Stream("/Type /XObject /Subtype /Image /Width 2 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8",
             std::string("\x10\xF0", 2)),
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 10 10] /FontMatrix [0.1 0 0 0.1 0 0]"
      " /CharProcs << /a 10 0 R >> /Encoding << /Type /Encoding /Differences [97 /a] >>"
      " /FirstChar 97 /LastChar 97 /Widths [10] " + resources + " >>",
      Stream("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 " +
                 resources,
             content),
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      Stream("", "10 0 d0 " + content),
  };
  return vl::test::PdfFromObjects(objects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pdf = Document(std::string(reinterpret_cast<const char*>(data), size));
  size_t objects = 0;
  const HRESULT hr = vl::editor::ParsePageContentFromPdf(reinterpret_cast<const uint8_t*>(pdf.data()), pdf.size(),
                                                         0, &objects);
  // The page exists, so "no such page" would be a wrong answer; a refusal is a failure code.
  VL_FUZZ_CHECK(hr != S_FALSE);
  return 0;
}
