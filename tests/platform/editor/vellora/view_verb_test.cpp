// vellora view with the page-edges tool on a photographed page: the detected sheet outline is drawn where
// the stored quad is, the information bar says what to do, and a scripted drag of a corner moves
// that corner of the stored quad by the pointer's travel in page units.
#include "support/pdf_objects.h"
#include "support/run_command.h"
#include "support/test_paths.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct Corner {
  double x = 0, y = 0;  // page units
  long sx = 0, sy = 0;  // picture pixels
};
using Quad = std::array<Corner, 4>;

// A letter page that is one photograph: a light sheet, turned a little, with lines of "text" on
// a dark table, the picture drawn over the whole page at 72 dpi.
std::string PhotoPdf() {
  const std::string file = vl::test::ScratchPath("view-verb-photo.pdf").string();
  cv::Mat photo(792, 612, CV_8UC1, cv::Scalar(55));
  const std::vector<cv::Point> sheet = {{150, 120}, {470, 140}, {455, 650}, {135, 630}};
  cv::fillConvexPoly(photo, sheet, cv::Scalar(232), cv::LINE_AA);
  for (int row = 0; row < 24; ++row)
    cv::line(photo, {175 - row / 4, 170 + 19 * row}, {420 - row / 4, 185 + 19 * row}, cv::Scalar(90), 2);
  const std::string pixels(reinterpret_cast<const char*>(photo.data), photo.total());
  const std::string content = "q 612 0 0 792 0 0 cm /Im1 Do Q";
  std::ofstream(file, std::ios::binary) << vl::test::PdfFromObjects({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << /Im1 5 0 R >> >> "
      "/Contents 4 0 R >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 612 /Height 792 /ColorSpace /DeviceGray /BitsPerComponent 8 "
      "/Length " + std::to_string(pixels.size()) + " >>\nstream\n" + pixels + "\nendstream",
  });
  return file;
}

std::string RunView(const std::string& arguments, const std::string& png, int* code) {
  const std::string photo = PhotoPdf();
  const std::string command = vl::test::BinDir() + "/vellora --user-data '" +
                              vl::test::ScratchPath("view-verb-user").string() + "' view '" + photo +
                              "' --tool page-edges " + arguments + " -o '" + png + "' 2>/dev/null";
  std::remove(png.c_str());
  return vl::test::RunCommand(command, code);
}

// The quad line that follows marker ("detected" or "after the steps"):
//   page 1 quad  TL (x, y) at X,Y  TR (x, y) at X,Y  BR ...  BL ...
bool ReadQuad(const std::string& out, const std::string& marker, Quad& quad) {
  size_t at = out.find(marker);
  if (at == std::string::npos) return false;
  at = out.find("quad", at);
  if (at == std::string::npos) return false;
  const std::string line = out.substr(at, out.find('\n', at) - at);
  const char* names[4] = {"TL", "TR", "BR", "BL"};
  for (int k = 0; k < 4; ++k) {
    size_t p = line.find(std::string(names[k]) + " (");
    if (p == std::string::npos) return false;
    if (std::sscanf(line.c_str() + p + 3, "(%lf, %lf) at %ld,%ld", &quad[k].x, &quad[k].y, &quad[k].sx,
                    &quad[k].sy) != 4)
      return false;
  }
  return true;
}

// The quad pen's blue; the selected quad's dashes are blue and its gaps orange.
bool IsQuadPen(const cv::Vec3b& bgr) {
  const bool blue = bgr[0] > 220 && bgr[1] > 130 && bgr[1] < 200 && bgr[2] < 60;
  const bool orange = bgr[0] < 60 && bgr[1] > 20 && bgr[1] < 100 && bgr[2] > 220;
  return blue || orange;
}

// Whether a pixel of the quad's pen is within a pixel of (x, y).
bool QuadPenNear(const cv::Mat& picture, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx)
      if (IsQuadPen(picture.at<cv::Vec3b>(y + dy, x + dx))) return true;
  return false;
}

TEST(VelloraView, DrawsTheDetectedQuadAndADragMovesItsCornerInTheStore) {
  const std::string before = vl::test::ScratchPath("view-verb-before.png").string();
  int code = -1;
  const std::string detected = RunView("", before, &code);
  ASSERT_EQ(code, 0) << detected;
  Quad quad;
  ASSERT_TRUE(ReadQuad(detected, "detected", quad)) << detected;
  EXPECT_NE(detected.find("information bar pagesedges.ibar: Page edges are marked."), std::string::npos) << detected;

  cv::Mat picture = cv::imread(before, cv::IMREAD_COLOR);
  ASSERT_FALSE(picture.empty());
  // Along each edge, a third of the way from its first corner (away from the handles), the quad's
  // pen is painted over the page.
  for (int e = 0; e < 4; ++e) {
    SCOPED_TRACE(e);
    const Corner& a = quad[e];
    const Corner& b = quad[(e + 1) % 4];
    const int x = int(std::lround(a.sx + (b.sx - a.sx) / 3.0)), y = int(std::lround(a.sy + (b.sy - a.sy) / 3.0));
    ASSERT_TRUE(x > 0 && y > 0 && x + 1 < picture.cols && y + 1 < picture.rows);
    EXPECT_TRUE(QuadPenNear(picture, x, y)) << x << "," << y;
  }
  // The information bar is a strip across the top with dark words at its left.
  int dark = 0;
  for (int x = 8; x < 200; ++x)
    for (int y = 4; y < 24; ++y) dark += picture.at<cv::Vec3b>(y, x)[2] < 100;
  EXPECT_GT(dark, 40) << "the bar's text";

  // The bottom right corner dragged 40 pixels right and 30 down: at 100 % and 96 dpi a pixel is
  // three quarters of a unit, and page y grows upwards.
  const Corner br = quad[2];
  const std::string after = vl::test::ScratchPath("view-verb-after.png").string();
  std::ostringstream drag;
  drag << "--steps 'drag " << br.sx << "," << br.sy << " " << br.sx + 40 << "," << br.sy + 30 << "'";
  const std::string dragged = RunView(drag.str(), after, &code);
  ASSERT_EQ(code, 0) << dragged;
  Quad moved;
  ASSERT_TRUE(ReadQuad(dragged, "after the steps", moved)) << dragged;
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // The pointer's page position is cut to whole units.
    EXPECT_NEAR(moved[k].x, quad[k].x + (k == 2 ? 30 : 0), k == 2 ? 1.0 : 0.0);
    EXPECT_NEAR(moved[k].y, quad[k].y + (k == 2 ? -22.5 : 0), k == 2 ? 1.0 : 0.0);
  }
  picture = cv::imread(after, cv::IMREAD_COLOR);
  ASSERT_FALSE(picture.empty());
  const int x = int(std::lround(moved[1].sx + (moved[2].sx - moved[1].sx) * 0.6));
  const int y = int(std::lround(moved[1].sy + (moved[2].sy - moved[1].sy) * 0.6));
  EXPECT_TRUE(QuadPenNear(picture, x, y)) << "the right edge runs to the moved corner, " << x << "," << y;
}

// A long document whose page tree is one flat list of its pages, as many writers make it: the
// outline of the one page examined is read from the view without measuring every page of the
// document again for each page it paints. Until then this took minutes, silent after the
// progress had reached 100 %.
TEST(VelloraDetectEdges, OnePageOfALongDocumentIsAnswered) {
  const std::string file = vl::test::ScratchPath("detect-edges-long.pdf").string();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << vl::test::PdfOfFlatPageList(1500);
  int code = -1;
  const std::string out = vl::test::RunCommand(
      "timeout 240 " + vl::test::BinDir() + "/vellora --user-data '" +
          vl::test::ScratchPath("detect-edges-long-user").string() + "' detect-edges '" + file + "' --pages 2 2>&1",
      &code);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("  page 2  TL (0.0, 792.0)"), std::string::npos) << out;
  EXPECT_EQ(out.find("  page 1 "), std::string::npos) << "only the page examined: " << out;
}

}  // namespace
