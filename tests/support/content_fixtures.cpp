#include "support/content_fixtures.h"

#include "support/hr_matchers.h"
#include "support/pdf_objects.h"
#include "support/test_paths.h"

#include "com/comptr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <vector>

namespace vl::test {

std::string WriteSharedResourcesPdf(const std::string& name, int pages, int texts) {
  std::vector<std::string> objects;  // object i + 1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (int p = 0; p < pages; ++p) kids += std::to_string(7 + 2 * p) + " 0 R ";
  objects.push_back("<< /Type /Pages /Count " + std::to_string(pages) + " /Kids [" + kids + "] >>");
  const std::string form = "0.5 g 0 0 100 100 re f BT /Helv 12 Tf 10 40 Td (Form) Tj ET";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /Helv 6 0 R >> >> "
                    "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  const std::string glyph = "1000 0 0 0 1000 1000 d1 0 0 1000 1000 re f";
  objects.push_back("<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1000 1000] /FontMatrix [0.001 0 0 0.001 0 0] "
                    "/CharProcs << /sq 5 0 R >> /Encoding << /Type /Encoding /Differences [97 /sq] >> /FirstChar 97 "
                    "/LastChar 97 /Widths [1000] /Resources << >> >>");
  objects.push_back("<< /Length " + std::to_string(glyph.size()) + " >>\nstream\n" + glyph + "\nendstream");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  std::string content = "q 1 0 0 1 100 500 cm /Fm0 Do Q";
  for (int t = 0; t < texts; ++t) content += " BT /T3 20 Tf 100 " + std::to_string(300 - 25 * t) + " Td (aaa) Tj ET";
  for (int p = 0; p < pages; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 700] /Contents " + std::to_string(8 + 2 * p) +
                      " 0 R /Resources << /XObject << /Fm0 3 0 R >> /Font << /T3 4 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const std::string out = PdfFromObjects(objects);
  const std::string file = ScratchPath(name).string();
  std::ofstream(file, std::ios::binary) << out;
  return file;
}

std::string WriteSharedFormsAndPatternPdf(const std::string& name) {
  std::vector<std::string> objects;  // object i + 1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Count 2 /Kids [7 0 R 9 0 R] >>");
  const std::string form = "0.5 g 0 0 100 100 re f BT /Helv 12 Tf 10 40 Td (Form) Tj ET";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Group << /S /Transparency >> "
                    "/Resources << /Font << /Helv 6 0 R >> >> /Length " + std::to_string(form.size()) +
                    " >>\nstream\n" + form + "\nendstream");
  const std::string outer = "/Fm0 Do";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /XObject << /Fm0 3 0 R >> "
                    ">> /Length " + std::to_string(outer.size()) + " >>\nstream\n" + outer + "\nendstream");
  const std::string cell = "0 g 0 0 5 5 re f";
  objects.push_back("<< /PatternType 1 /PaintType 1 /TilingType 1 /BBox [0 0 10 10] /XStep 10 /YStep 10 "
                    "/Resources << >> /Length " + std::to_string(cell.size()) + " >>\nstream\n" + cell +
                    "\nendstream");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string content = "q 1 0 0 1 20 500 cm /Fm0 Do Q q 1 0 0 1 150 500 cm /Fm0 Do Q "
                              "q 1 0 0 1 280 500 cm /Fo Do Q /Pattern cs /P0 scn BT /Helv 60 Tf 20 300 Td (XXXX) Tj ET";
  for (int p = 0; p < 2; ++p) {
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 700] /Contents " + std::to_string(8 + 2 * p) +
                      " 0 R /Resources << /XObject << /Fm0 3 0 R /Fo 4 0 R >> /Font << /Helv 6 0 R >> "
                      "/Pattern << /P0 5 0 R >> >> >>");
    objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  }
  const std::string file = ScratchPath(name).string();
  std::ofstream(file, std::ios::binary) << PdfFromObjects(objects);
  return file;
}

std::string WritePathsBetweenTextsPdf(const std::string& name) {
  std::vector<std::string> objects;  // object i + 1
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Count 1 /Kids [5 0 R] >>");
  const std::string form = "0 0 10 10 re f BT /Helv 12 Tf 10 40 Td (Form) Tj ET 20 20 10 10 re f";
  objects.push_back("<< /Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /Helv 4 0 R >> >> "
                    "/Length " + std::to_string(form.size()) + " >>\nstream\n" + form + "\nendstream");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  const std::string content = "0 0 50 50 re f BT /Helv 20 Tf 20 300 Td (One) Tj ET 100 0 50 50 re f "
                              "BT /Helv 20 Tf 20 200 Td (Two) Tj ET q 1 0 0 1 200 500 cm /Fm0 Do Q";
  objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 700] /Contents 6 0 R "
                    "/Resources << /XObject << /Fm0 3 0 R >> /Font << /Helv 4 0 R >> >> >>");
  objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  const std::string file = ScratchPath(name).string();
  std::ofstream(file, std::ios::binary) << PdfFromObjects(objects);
  return file;
}

std::vector<LONG> ContentKinds(ICoreDocument* content) {
  vl::ComPtr<ICoreCollection> items;
  content->GetObjects(items.put());
  LONG n = 0;
  items->GetCount(&n);
  std::vector<LONG> kinds;
  for (LONG i = 0; i < n; ++i) {
    vl::ComPtr<IPageContentObject> object;
    items->GetItem(i, object.put());
    LONG kind = -1;
    object->GetKind(&kind);
    kinds.push_back(kind);
  }
  return kinds;
}

std::vector<unsigned char> RenderHalfScale(IPdfPage* page) {
  double box[4];
  page->GetBox(kBoxCrop, box);
  const double s = 0.5;
  const LONG w = static_cast<LONG>(std::lround((box[2] - box[0]) * s));
  const LONG h = static_cast<LONG>(std::lround((box[3] - box[1]) * s));
  std::vector<unsigned char> pixels(static_cast<size_t>(w * h), 0xFF);
  const double m[6] = {s, 0, 0, -s, -box[0] * s, box[3] * s};
  const LONG rect[4] = {0, 0, w, h};
  EXPECT_THAT(page->DrawToBuffer(pixels.data(), w, 0, rect, m, nullptr, nullptr, nullptr), HrIs(S_OK));
  return pixels;
}

}  // namespace vl::test
