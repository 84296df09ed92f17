// PixelSift's sheet outline on photographs of real pages on real backgrounds, made by code:
// packaged PDF pages (rendered with pdftoppm) warped with known corners onto packaged photographs,
// turned up to 30 degrees with perspective, uneven light, shadow, blur, noise and JPEG, at the
// 72 dpi of the detect-scanned-pages operation (a 792 × 612 or 612 × 792 page picture, grey).
// Also pages without a sheet: the born-digital pages themselves (but for the one with a large
// photograph, whose photograph is a sheet to the detector) and photographs without paper.
// Reports the mean Jaccard index in the sheet's frame, the share at or above 0.95, misses, false
// detections and milliseconds per page.
//   quad_bench [--root DIR] [--variants N] [--seed N] [--keep DIR] [-v]
// --root: where the packages' files are looked for (default /: the packages installed; a folder
// where their .deb files were unpacked works as well). Missing files are left out and said so.
// The shared samples are read from $VL_SAMPLES when set.
#include "pixelsift/pixelsift.h"
#include "com/comptr.h"
#include "sheet_scenes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : exe.parent_path();
}

struct PdfPage {
  const char* path;  // under the root, or under the shared samples when it starts with "samples:"
  int page;
  bool photo = false;  // the page carries a large photograph, which stands out from its paper as a sheet
};

// Manual pages of packages, and pages of the shared sample PDFs.
const PdfPage kPages[] = {
    {"usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 1},
    {"usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 4},
    {"usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 9},
    {"usr/share/doc/libtasn1-doc/libtasn1.pdf", 1},
    {"usr/share/doc/libtasn1-doc/libtasn1.pdf", 12},
    {"usr/share/doc/libtasn1-doc/libtasn1.pdf", 30},
    {"samples:pdf/pdflatex-4-pages.pdf", 2},
    {"samples:pdf/pdflatex-image.pdf", 1, true},
    {"samples:forms/income_statement.pdf", 1},
    {"samples:forms/G-1145.pdf", 1},
};

// Backgrounds a sheet is laid on: a brick wall, grass, gravel, a cup on a table, light and dark wood.
const char* const kBackgrounds[] = {
    "usr/lib/python3/dist-packages/skimage/data/brick.png",
    "usr/lib/python3/dist-packages/skimage/data/grass.png",
    "usr/lib/python3/dist-packages/skimage/data/gravel.png",
    "usr/lib/python3/dist-packages/skimage/data/coffee.png",
    "usr/share/backgrounds/gnome/wood-l.webp",
    "usr/share/backgrounds/gnome/wood-d.webp",
};

// Photographs without a sheet.
const char* const kPhotos[] = {
    "usr/lib/python3/dist-packages/skimage/data/chelsea.png",
    "usr/lib/python3/dist-packages/skimage/data/astronaut.png",
    "usr/lib/python3/dist-packages/skimage/data/rocket.jpg",
    "usr/lib/python3/dist-packages/skimage/data/camera.png",
    "usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png",
    "usr/lib/python3/dist-packages/skimage/data/coffee.png",
    "usr/lib/python3/dist-packages/skimage/data/brick.png",
    "usr/lib/python3/dist-packages/skimage/data/grass.png",
    "usr/share/backgrounds/gnome/wood-l.webp",
    "usr/share/backgrounds/gnome/wood-d.webp",
};

fs::path Under(const fs::path& root, const char* path) {
  constexpr char kSamples[] = "samples:";
  if (std::strncmp(path, kSamples, sizeof kSamples - 1)) {
    std::error_code ec;
    return fs::exists(root / path, ec) ? root / path : fs::path("/") / path;
  }
  const char* samples = std::getenv("VL_SAMPLES");
  return fs::path(samples && *samples ? samples : VL_SAMPLES_DIR) / (path + sizeof kSamples - 1);
}

// A PDF page rendered in grey at `dpi` through pdftoppm; empty when that fails.
cv::Mat RenderPage(const fs::path& pdf, int page, int dpi, const fs::path& scratch) {
  const fs::path stem = scratch / ("page-" + std::to_string(std::hash<std::string>{}(pdf.string() + "#" +
                                                                                    std::to_string(page) + "@" +
                                                                                    std::to_string(dpi))));
  const std::string command = "pdftoppm -gray -singlefile -png -r " + std::to_string(dpi) + " -f " +
                              std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf.string() + "' '" +
                              stem.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  return cv::imread(stem.string() + ".png", cv::IMREAD_GRAYSCALE);
}

class Detector {
 public:
  Detector() {
    const std::string path = (ProgramFolder() / "PixelSift.dll").string();
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_) {
      std::fprintf(stderr, "quad_bench: cannot load %s: %s\n", path.c_str(), dlerror());
      return;
    }
    auto get = reinterpret_cast<PFN_PSF_GetInstance>(dlsym(module_, kPsfGetInstanceExport));
    if (!get || FAILED(get(root_.put())) || FAILED(root_->GetGeometryEngine(engine_.put()))) engine_ = nullptr;
  }
  ~Detector() {
    engine_ = nullptr;
    root_ = nullptr;
    if (module_) dlclose(module_);
  }
  bool ok() const { return engine_ != nullptr; }

  // S_OK with the corners, S_FALSE without; the time taken in `ms`.
  HRESULT Detect(cv::Mat& grey, vl::test::SheetCorners& corners, double& ms) {
    vl::ComPtr<IPixelSiftImage> image;
    HRESULT hr = root_->WrapImageBuffer(grey.data, grey.cols, grey.rows, static_cast<INT>(grey.step), PSF_FORMAT_GREY8,
                                        image.put());
    if (FAILED(hr)) return hr;
    image->SetResolution(72);
    PSF_POINTF found[4] = {};
    const auto start = std::chrono::steady_clock::now();
    hr = engine_->DetectQuad(image.get(), found);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    for (size_t k = 0; k < 4; ++k) corners[k] = {found[k].x, found[k].y};
    return hr;
  }

 private:
  void* module_ = nullptr;
  vl::ComPtr<IPixelSiftInstance> root_;
  vl::ComPtr<IGeometryEngine> engine_;
};

void Draw(cv::Mat& colour, const vl::test::SheetCorners& q, const cv::Scalar& c) {
  for (size_t k = 0; k < 4; ++k) cv::line(colour, q[k], q[(k + 1) % 4], c, 1, cv::LINE_AA);
}

}  // namespace

int main(int argc, char** argv) {
  fs::path root = "/";
  fs::path keep;
  int variants = 2;
  unsigned seed = 20261216;
  bool verbose = false;
  int only = 0;  // a single sheet case, by number
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--root") && i + 1 < argc)
      root = argv[++i];
    else if (!std::strcmp(argv[i], "--variants") && i + 1 < argc)
      variants = std::max(1, std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc)
      seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
    else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc)
      keep = argv[++i];
    else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
      only = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "-v"))
      verbose = true;
    else {
      std::fprintf(stderr, "usage: quad_bench [--root DIR] [--variants N] [--seed N] [--keep DIR] [-v]\n");
      return 2;
    }
  }
  Detector detector;
  if (!detector.ok()) return 1;
  const fs::path scratch = fs::temp_directory_path() / ("quad_bench-" + std::to_string(getpid()));
  fs::create_directories(scratch);
  if (!keep.empty()) fs::create_directories(keep);

  struct Page {
    std::string name;
    cv::Mat hi, flat;  // at 100 dpi for warping, at 72 dpi as the born-digital page
    bool photo;
  };
  std::vector<Page> pages;
  for (const PdfPage& p : kPages) {
    const fs::path pdf = Under(root, p.path);
    Page page{pdf.filename().string() + "#" + std::to_string(p.page), RenderPage(pdf, p.page, 100, scratch),
              RenderPage(pdf, p.page, 72, scratch), p.photo};
    if (page.hi.empty() || page.flat.empty()) {
      std::printf("left out (cannot render): %s page %d\n", pdf.c_str(), p.page);
      continue;
    }
    pages.push_back(std::move(page));
  }
  auto load = [&](const char* path, std::vector<std::pair<std::string, cv::Mat>>& into) {
    const fs::path file = Under(root, path);
    cv::Mat m = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (m.empty())
      std::printf("left out (cannot read): %s\n", file.c_str());
    else
      into.emplace_back(file.filename().string(), m);
  };
  std::vector<std::pair<std::string, cv::Mat>> backgrounds, photos;
  for (const char* b : kBackgrounds) load(b, backgrounds);
  for (const char* p : kPhotos) load(p, photos);
  fs::remove_all(scratch);

  std::mt19937 rng(seed);
  double sumJ = 0, totalMs = 0;
  int sheets = 0, good = 0, misses = 0, timed = 0;
  int caseNo = 0;
  auto keepPicture = [&](const cv::Mat& scene, const vl::test::SheetCorners* truth, const vl::test::SheetCorners* found,
                         const std::string& name) {
    if (keep.empty()) return;
    cv::Mat colour;
    cv::cvtColor(scene, colour, cv::COLOR_GRAY2BGR);
    if (truth) Draw(colour, *truth, {0, 200, 0});
    if (found) Draw(colour, *found, {0, 0, 255});
    cv::imwrite((keep / (name + ".png")).string(), colour);
  };

  for (const Page& page : pages) {
    for (const auto& [bgName, bg] : backgrounds) {
      for (int v = 0; v < variants; ++v) {
        ++caseNo;
        const cv::Size size = (caseNo % 2) ? cv::Size(792, 612) : cv::Size(612, 792);
        const double aspect = static_cast<double>(page.hi.cols) / page.hi.rows;
        const vl::test::SheetCorners truth = vl::test::PlaceSheet(size, aspect, 30, 0.08, rng);
        const vl::test::SceneLook look = vl::test::RandomLook(rng);
        const cv::Mat background = vl::test::CoverWith(bg, size, rng);
        cv::Mat scene = vl::test::ComposeScene(page.hi, background, truth, look, rng);
        if (only && caseNo != only) continue;
        vl::test::SheetCorners found{};
        double ms = 0;
        const HRESULT hr = detector.Detect(scene, found, ms);
        totalMs += ms, ++timed, ++sheets;
        double j = 0;
        if (hr == S_OK)
          j = vl::test::DocumentJaccard(truth, found, cv::Size2f(static_cast<float>(page.flat.cols),
                                                                 static_cast<float>(page.flat.rows)));
        else
          ++misses;
        sumJ += j;
        if (j >= 0.95) ++good;
        const std::string name = "sheet-" + std::to_string(caseNo);
        if (verbose || (j < 0.95 && !keep.empty()))
          std::printf("%-12s %-32s on %-18s %s J=%.3f %.1f ms\n", name.c_str(), page.name.c_str(), bgName.c_str(),
                      hr == S_OK ? "found " : "MISSED", j, ms);
        keepPicture(scene, &truth, hr == S_OK ? &found : nullptr, name);
      }
    }
  }

  int empties = 0, falses = 0;
  auto noSheet = [&](cv::Mat scene, const std::string& what) {
    vl::test::SheetCorners found{};
    double ms = 0;
    const HRESULT hr = detector.Detect(scene, found, ms);
    totalMs += ms, ++timed, ++empties;
    const std::string name = "empty-" + std::to_string(empties);
    if (hr == S_OK) ++falses;
    if (verbose || hr == S_OK) std::printf("%-12s %-52s %s %.1f ms\n", name.c_str(), what.c_str(), hr == S_OK ? "FALSE SHEET" : "none", ms);
    keepPicture(scene, nullptr, hr == S_OK ? &found : nullptr, name);
  };
  if (only) return 0;
  for (const Page& page : pages)
    if (!page.photo) noSheet(page.flat.clone(), "born-digital " + page.name);
  for (const auto& [name, photo] : photos) {
    const cv::Size size = (empties % 2) ? cv::Size(792, 612) : cv::Size(612, 792);
    const cv::Mat picture = vl::test::CoverWith(photo, size, rng);
    noSheet(vl::test::Degrade(picture, vl::test::RandomLook(rng), rng), "photo " + name);
  }

  std::printf("sheets: %d (%zu pages x %zu backgrounds x %d)\n", sheets, pages.size(), backgrounds.size(), variants);
  if (sheets) {
    std::printf("mean Jaccard (sheet frame): %.3f\n", sumJ / sheets);
    std::printf("share >= 0.95: %.3f (%d of %d)\n", static_cast<double>(good) / sheets, good, sheets);
    std::printf("misses: %d\n", misses);
  }
  std::printf("pages without a sheet: %d, false detections: %d\n", empties, falses);
  if (timed) std::printf("ms per page (72 dpi): %.1f\n", totalMs / timed);
  return 0;
}
