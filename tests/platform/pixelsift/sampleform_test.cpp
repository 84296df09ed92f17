// The form detector on a real form: the sample's fields flattened into its page, rendered at 300 dpi
// as a vector page and as a 200 dpi scan (noise, 1 degree skew) shown at 300 dpi. The widgets of the
// unflattened file say where the fields are.
#include "psf_module.h"
#include "support/hr_matchers.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace vl::test {
namespace {

constexpr double kPageHeight = 841.8898;  // points, the sample's media box
constexpr double kPx = 300.0 / 72.0;

std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> lines;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return lines;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe)) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    lines.push_back(line);
  }
  pclose(pipe);
  return lines;
}

bool RunTool(const std::string& command) {
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  // qpdf exits with 3 when it only warned.
  return WIFEXITED(rc) && (WEXITSTATUS(rc) == 0 || WEXITSTATUS(rc) == 3);
}

struct Widget {
  INT kind;
  cv::Rect2d box;  // pixels at 300 dpi, top from the top row
};

// The page's widgets from the file itself: rectangle, field type, the radio flag of the parent field.
std::vector<Widget> ReadWidgets(const std::string& pdf) {
  const std::string show = "mutool show '" + pdf + "' 'pages/1/Annots/*/";
  const std::vector<std::string> rects = Lines(show + "Rect'");
  const std::vector<std::string> types = Lines(show + "FT'");
  const std::vector<std::string> parentFlags = Lines(show + "Parent/Ff'");
  std::vector<Widget> widgets;
  if (rects.size() != types.size() || rects.size() != parentFlags.size()) return widgets;
  for (size_t i = 0; i < rects.size(); ++i) {
    std::istringstream in(rects[i]);
    std::string bracket;
    double x0, y0, x1, y1;
    in >> bracket >> x0 >> y0 >> x1 >> y1;
    const bool radio = parentFlags[i] != "null" && (std::atol(parentFlags[i].c_str()) & 0x8000);
    const INT kind = types[i] == "/Btn" ? (radio ? PSF_FORM_RADIO_BUTTON : PSF_FORM_CHECK_BOX) : PSF_FORM_TEXT_FIELD;
    widgets.push_back({kind, cv::Rect2d(x0 * kPx, (kPageHeight - y1) * kPx, (x1 - x0) * kPx, (y1 - y0) * kPx)});
  }
  return widgets;
}

class SampleFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_);
    ASSERT_EQ(root_->GetFormDetector(detector_.put()), S_OK);
    std::string folder = ::testing::TempDir() + "pixelsift_form_XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    folder_ = folder;
    source_ = SamplesDir() + "/pdf/libreoffice-form.pdf";
    flat_ = folder_ + "/flat.pdf";
    ASSERT_TRUE(RunTool("qpdf --generate-appearances --flatten-annotations=all '" + source_ + "' '" + flat_ + "'"));
  }
  void TearDown() override {
    if (!folder_.empty()) RunTool("rm -rf '" + folder_ + "'");
  }

  cv::Mat Render(int dpi) {
    const std::string png = folder_ + "/page" + std::to_string(dpi) + ".png";
    EXPECT_TRUE(RunTool("mutool draw -r " + std::to_string(dpi) + " -c gray -o '" + png + "' '" + flat_ + "' 1"));
    return cv::imread(png, cv::IMREAD_GRAYSCALE);
  }

  std::vector<PSF_FORM_RECORD> Detect(cv::Mat& grey) {
    ComPtr<IPixelSiftImage> image;
    EXPECT_EQ(root_->WrapImageBuffer(grey.data, grey.cols, grey.rows, static_cast<INT>(grey.step[0]),
                                     PSF_FORMAT_GREY8, image.put()),
              S_OK);
    EXPECT_EQ(image->SetResolution(300), S_OK);
    return DetectRecords(detector_.get(), image.get(), PSF_DETECT_RADIO_BUTTONS);
  }

  PsfModule module_;
  ComPtr<IPixelSiftInstance> root_ = module_.Root();
  ComPtr<IFormDetector> detector_;
  std::string folder_, source_, flat_;
};

// Buttons are drawn on their widget; the form draws a text field's frame up to 3 points around its
// widget, so a text field's box must hold the widget and stay within 4 points of it.
bool Matches(const Widget& w, const PSF_FORM_RECORD& r) {
  if (r.kind != w.kind) return false;
  const double sides[4] = {w.box.x - r.left, w.box.y - r.top, (r.left + r.width) - (w.box.x + w.box.width),
                           (r.top + r.height) - (w.box.y + w.box.height)};
  for (double outside : sides) {
    if (w.kind == PSF_FORM_TEXT_FIELD ? (outside < -1 * kPx || outside > 4 * kPx) : std::abs(outside) > 2 * kPx)
      return false;
  }
  return true;
}

cv::Rect2d Moved(const cv::Rect2d& box, const cv::Mat& m) {
  std::vector<cv::Point2d> corners{box.tl(), {box.x + box.width, box.y}, box.br(), {box.x, box.y + box.height}}, moved;
  cv::transform(corners, moved, m);
  return cv::boundingRect(std::vector<cv::Point2f>(moved.begin(), moved.end()));
}

TEST_F(SampleFormTest, FindsTheWidgetsOfTheVectorPageAndOfItsScan) {
  const std::vector<Widget> widgets = ReadWidgets(source_);
  ASSERT_EQ(widgets.size(), 9u);

  cv::Mat vector = Render(300);
  ASSERT_FALSE(vector.empty());

  // The scan: 200 dpi, a degree of skew and noise, then drawn at 300 dpi as the editor renders it.
  cv::Mat scan = Render(200);
  ASSERT_FALSE(scan.empty());
  const cv::Mat skew = cv::getRotationMatrix2D(cv::Point2f(scan.cols / 2.0f, scan.rows / 2.0f), 1.0, 1.0);
  cv::warpAffine(scan, scan, skew, scan.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(255));
  cv::RNG rng(5);
  cv::Mat noise(scan.size(), CV_16S), wide;
  rng.fill(noise, cv::RNG::NORMAL, 0, 8);
  scan.convertTo(wide, CV_16S);
  wide += noise;
  wide.convertTo(scan, CV_8U);
  cv::resize(scan, scan, vector.size(), 0, 0, cv::INTER_LINEAR);
  // The same skew over 300 dpi pixels.
  cv::Mat skew300 = skew.clone();
  skew300.at<double>(0, 2) *= 1.5;
  skew300.at<double>(1, 2) *= 1.5;

  struct Row {
    const char* name;
    cv::Mat* page;
    bool skewed;
  } rows[] = {{"vector page", &vector, false}, {"scan", &scan, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::vector<PSF_FORM_RECORD> found = Detect(*row.page);
    std::vector<bool> used(found.size());
    for (Widget w : widgets) {
      if (row.skewed) w.box = Moved(w.box, skew300);
      size_t hit = found.size();
      for (size_t i = 0; i < found.size() && hit == found.size(); ++i)
        if (!used[i] && Matches(w, found[i])) hit = i;
      if (hit == found.size()) {
        ADD_FAILURE() << "widget of kind " << w.kind << " at " << w.box << " not found";
        continue;
      }
      used[hit] = true;
    }
    for (size_t i = 0; i < found.size(); ++i)
      if (!used[i])
        ADD_FAILURE() << "found more: kind " << found[i].kind << " at " << found[i].left << "," << found[i].top << " "
                      << found[i].width << "x" << found[i].height;
  }
}

}  // namespace
}  // namespace vl::test
