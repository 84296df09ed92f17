// A one-page PDF written byte by byte: a 48-point text line, a filled square, a shading clipped
// to a square, an inline grey image and a marker in the top-left corner, each in its own place
// on a 612 x 792 page so that pixel checks can tell them apart.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace vl::test {

struct FixtureRegion {
  const char* what;
  int x0, y0, x1, y1;  // device pixels at 72 dpi, y downwards
};

// Where each object lands at 72 dpi with the page box as the device rectangle.
inline const FixtureRegion kFixtureText{"text", 50, 57, 250, 92};
inline const FixtureRegion kFixturePath{"path", 60, 202, 140, 282};
inline const FixtureRegion kFixtureShading{"shading", 310, 202, 390, 282};
inline const FixtureRegion kFixtureImage{"image", 310, 402, 390, 482};
inline const FixtureRegion kFixtureMarker{"marker", 5, 5, 45, 45};

inline std::filesystem::path WriteFixturePdf(const std::filesystem::path& file) {
  std::string content =
      "BT /F1 48 Tf 50 705 Td (HELLO) Tj ET\n"
      "0 g 50 500 100 100 re f\n"
      "0 742 50 50 re f\n"
      "q 300 500 100 100 re W n /Sh1 sh Q\n"
      "q 100 0 0 100 300 300 cm BI /W 2 /H 2 /CS /G /BPC 8 ID ";
  content += std::string(4, '\x10');
  content += "\nEI Q\n";
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
      "/Shading << /Sh1 6 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /ShadingType 2 /ColorSpace /DeviceGray /Coords [300 0 400 0] /Function << /FunctionType 2 /Domain [0 1] "
      "/C0 [0] /C1 [0.1] /N 1 >> >>",
  };
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  // Tests run in parallel processes: each writes its own copy and renames it into place whole.
  auto temp = file;
  temp += "." + std::to_string(::getpid());
  std::ofstream(temp, std::ios::binary) << pdf;
  std::filesystem::rename(temp, file);
  return file;
}

}  // namespace vl::test
