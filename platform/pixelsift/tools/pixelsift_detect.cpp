// pixelsift-detect: runs PixelSift.dll's form detector on a page image and prints what it found, so
// that a person can look at it (with -o, drawn over the page).
#include "pixelsift/pixelsift.h"
#include "com/comptr.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// readlink writes no terminating zero, so the string is cut to the length it returns. When the
// link cannot be read, n is -1, the string is empty, no slash is found and the answer is ".". A
// program at /opt/sift/pixelsift-detect gives /opt/sift.
std::string ExeDir() {
  char path[PATH_MAX] = {};
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  std::string s(path, n > 0 ? static_cast<size_t>(n) : 0);
  const size_t slash = s.rfind('/');
  return slash == std::string::npos ? "." : s.substr(0, slash);
}

// The kind is tested before the flags, and the flags in a fixed order, so a text field that
// carries both the comb and the table-row flag is printed as comb.
const char* KindName(const PSF_FORM_RECORD& r) {
  if (r.kind == PSF_FORM_CHECK_BOX) return "check-box";
  if (r.kind == PSF_FORM_RADIO_BUTTON) return "radio";
  if (r.flags & PSF_FORM_COMB) return "comb";
  if (r.flags & PSF_FORM_FILL_LINE) return "fill-line";
  if (r.flags & PSF_FORM_TABLE_ROW) return "table-cell";
  return "text-box";
}

int Usage() {
  std::fprintf(stderr, "usage: pixelsift-detect PAGE.png [--dpi N] [--no-radio] [-o OUT.png]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const char* input = nullptr;
  const char* output = nullptr;
  int dpi = 300;
  BYTE flags = PSF_DETECT_RADIO_BUTTONS;
  for (int i = 1; i < argc; ++i) {
    // An option that needs a value but stands last fails the i + 1 test and falls through to the
    // '-' case, which prints the usage. The same case refuses a second page name.
    if (!std::strcmp(argv[i], "-o") && i + 1 < argc) {
      output = argv[++i];
    } else if (!std::strcmp(argv[i], "--dpi") && i + 1 < argc) {
      dpi = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--no-radio")) {
      flags = 0;
    } else if (argv[i][0] == '-' || input) {
      return Usage();
    } else {
      input = argv[i];
    }
  }
  // atoi gives 0 for text that is no number, so "--dpi abc" ends here too.
  if (!input || dpi <= 0) return Usage();

  cv::Mat page = cv::imread(input, cv::IMREAD_GRAYSCALE);
  if (page.empty()) {
    std::fprintf(stderr, "pixelsift-detect: cannot read %s\n", input);
    return 1;
  }
  const std::string module = ExeDir() + "/PixelSift.dll";
  void* lib = dlopen(module.c_str(), RTLD_NOW);
  // A module that did not load and one that lacks the export both leave get null, so the single
  // test below covers the two.
  auto get = lib ? reinterpret_cast<PFN_PSF_GetInstance>(dlsym(lib, kPsfGetInstanceExport)) : nullptr;
  if (!get) {
    std::fprintf(stderr, "pixelsift-detect: cannot load %s\n", module.c_str());
    return 1;
  }
  int rc = 1;
  {
    // The block ends before dlclose so that these pointers release their objects while the
    // module's code is still mapped. page is declared outside it, so the pixels outlive image.
    vl::ComPtr<IPixelSiftInstance> root;
    vl::ComPtr<IPixelSiftImage> image;
    vl::ComPtr<IFormDetector> detector;
    vl::ComPtr<IFormDetectionResult> result;
    // Each step runs only if the ones before it succeeded, so hr keeps the first failure and no
    // null pointer is called through.
    HRESULT hr = get(root.put());
    if (SUCCEEDED(hr))
      hr = root->WrapImageBuffer(page.data, page.cols, page.rows, static_cast<INT>(page.step[0]), PSF_FORMAT_GREY8,
                                 image.put());
    if (SUCCEEDED(hr)) hr = image->SetResolution(dpi);
    if (SUCCEEDED(hr)) hr = root->GetFormDetector(detector.put());
    if (SUCCEEDED(hr)) hr = detector->Detect(image.get(), flags, result.put());
    INT count = 0;
    if (SUCCEEDED(hr)) hr = result->GetCount(&count);
    if (FAILED(hr)) {
      std::fprintf(stderr, "pixelsift-detect: detection failed: 0x%08X\n", static_cast<unsigned>(hr));
    } else {
      cv::Mat overlay;
      // The overlay needs three channels, as coloured outlines would be lost on a grey page.
      cv::cvtColor(page, overlay, cv::COLOR_GRAY2BGR);
      std::printf("%d elements\n", count);
      for (INT i = 0; i < count; ++i) {
        PSF_FORM_RECORD r{};
        result->GetItem(i, &r);
        std::printf("%3d %-10s left %5d top %5d width %5d height %4d cells %2d row %2d\n", i, KindName(r), r.left,
                    r.top, r.width, r.height, r.combCells, r.rowId);
        // Scalars are in B, G, R order: check boxes green, radio buttons magenta, fill lines
        // orange, the rest blue. Comb is not tested here, so a comb that is also a fill line
        // prints as comb but is drawn orange.
        const cv::Scalar colour = r.kind == PSF_FORM_CHECK_BOX      ? cv::Scalar(0, 160, 0)
                                  : r.kind == PSF_FORM_RADIO_BUTTON ? cv::Scalar(200, 0, 200)
                                  : (r.flags & PSF_FORM_FILL_LINE)  ? cv::Scalar(0, 128, 255)
                                                                    : cv::Scalar(255, 0, 0);
        cv::rectangle(overlay, cv::Rect(r.left, r.top, r.width, r.height), colour, 3);
      }
      rc = 0;
      // The list is already printed by now; a failed write only changes the exit code to 1.
      if (output && !cv::imwrite(output, overlay)) {
        std::fprintf(stderr, "pixelsift-detect: cannot write %s\n", output);
        rc = 1;
      }
    }
  }
  dlclose(lib);
  return rc;
}
