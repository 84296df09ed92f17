// PixelSift's sheet outline on photographs of real pages on real backgrounds, made by code:
// packaged PDF pages (rendered with pdftoppm) warped with known corners onto packaged photographs,
// turned up to 30 degrees with perspective, uneven light, shadow, blur, noise and JPEG, at the
// 72 dpi of the detect-scanned-pages operation (a 792 x 612 or 612 x 792 page picture, grey).
// Classes of sheets: ordinary backgrounds; patterned backgrounds brought close to the paper's
// brightness; leaves, a hand or a pen across one or two of the sheet's sides; haze (the picture
// blended towards grey); a sheet filling 80 to 95 % of the picture and touching its border.
// Pictures without a sheet: born-digital text pages, pages with raster figures (real ones and
// photographs pasted into text pages), building fronts with windows, photographs.
// Every source (page, background, leaves, photograph) belongs to one of two splits: the tuned
// one, and one that is only measured. Per class and split: the mean Jaccard index in the sheet's
// frame, the share at or above 0.95, misses, false detections and processor milliseconds per page.
//   quad_bench [--root DIR] [--variants N] [--seed N] [--keep DIR] [--only N] [-v]
// --root: where the packages' files are looked for (default /: the packages installed; a folder
// where their .deb files were unpacked works as well: desktop-base is not needed, the others are
// gnome-backgrounds, mate-backgrounds and python3-skimage). Missing files are left out and said
// so. The shared samples are read from $VL_SAMPLES when set.
#include "pixelsift/pixelsift.h"
#include "com/comptr.h"
#include "sheet_scenes.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <dlfcn.h>

#include <algorithm>
#include <ctime>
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
  bool measured;  // in the split that is only measured, never tuned on
};

// Pages laid on backgrounds as sheets: manual pages of packages (tuned on), pages of the shared
// sample PDFs, one with a large photograph (measured only).
const PdfPage kPages[] = {
    {"usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 1, false},
    {"usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 4, false},
    {"usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf", 9, false},
    {"usr/share/doc/libtasn1-doc/libtasn1.pdf", 1, false},
    {"usr/share/doc/libtasn1-doc/libtasn1.pdf", 12, false},
    {"usr/share/doc/libtasn1-doc/libtasn1.pdf", 30, false},
    {"samples:pdf/pdflatex-4-pages.pdf", 2, true},
    {"samples:pdf/pdflatex-image.pdf", 1, true},
    {"samples:forms/income_statement.pdf", 1, true},
    {"samples:forms/G-1145.pdf", 1, true},
    {"samples:forms/fee_waiver.pdf", 1, true},
    {"samples:pdf/libreoffice-form.pdf", 1, true},
};

// Born-digital pages with raster figures: no sheet on them.
const PdfPage kFigurePages[] = {
    {"samples:pdf/pdflatex-image.pdf", 1, false},
    {"samples:pdf/grayscale-image.pdf", 1, false},
    {"samples:pdf/cmyk-image.pdf", 1, true},
    {"samples:pdf/imagemagick-images.pdf", 1, true},
    {"samples:pdf/inline-image.pdf", 1, true},
};

struct Picture {
  const char* path;
  bool measured;
};

constexpr char kSk[] = "usr/lib/python3/dist-packages/skimage/data/";
constexpr char kGnome[] = "usr/share/backgrounds/gnome/";
constexpr char kMate[] = "usr/share/backgrounds/mate/";

// Ordinary backgrounds: a brick wall, grass, gravel, a cup on a table, light and dark wood.
const Picture kPlainBackgrounds[] = {
    {"skimage/brick.png", false}, {"skimage/grass.png", false}, {"gnome/wood-l.webp", false},
    {"skimage/gravel.png", true}, {"skimage/coffee.png", true}, {"gnome/wood-d.webp", true},
    {"mate/nature/Wood.jpg", true},
};
// Patterned backgrounds (wallpapers, cloth-like and tiled patterns, sand), brought close to the
// paper's brightness.
const Picture kPatterns[] = {
    {"mate/desktop/MATE-Stripes-Light.png", false}, {"gnome/truchet-l.webp", false},
    {"gnome/licorice-l.webp", false}, {"mate/nature/Dune.jpg", false},
    {"gnome/pixels-l.webp", true}, {"gnome/grid-l.webp", true},
    {"mate/abstract/Silk.png", true}, {"mate/nature/Blinds.jpg", true},
};
// Textures of leaves lying over a sheet.
const Picture kLeaves[] = {
    {"mate/nature/Garden.jpg", false}, {"mate/nature/GreenMeadow.jpg", false},
    {"mate/nature/FreshFlower.jpg", true}, {"mate/nature/YellowFlower.jpg", true},
};
// Photographs without a sheet.
const Picture kPhotos[] = {
    {"skimage/chelsea.png", false}, {"skimage/astronaut.png", false}, {"skimage/rocket.jpg", false},
    {"skimage/camera.png", false},  {"skimage/motorcycle_left.png", true}, {"mate/nature/Storm.jpg", true},
    {"mate/nature/TwoWings.jpg", true}, {"mate/nature/Aqua.jpg", true}, {"mate/nature/LadyBird.jpg", true},
};

std::string Expand(const char* path) {
  const std::string p = path;
  if (!p.rfind("skimage/", 0)) return kSk + p.substr(8);
  if (!p.rfind("gnome/", 0)) return kGnome + p.substr(6);
  if (!p.rfind("mate/", 0)) return kMate + p.substr(5);
  return p;
}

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

double ProcessMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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
    // Processor time of the whole process (all of OpenCV's threads): on a busy machine the wall
    // clock says more about the other programs than about the detector.
    const double start = ProcessMs();
    hr = engine_->DetectQuad(image.get(), found);
    ms = ProcessMs() - start;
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


enum Kind { kOrdinary, kLight, kOccluded, kHazy, kFilling, kKinds };
const char* const kKindNames[kKinds] = {"ordinary backgrounds", "light patterned", "occluded edges", "haze",
                                        "filling the frame"};
enum Empty { kTextPages, kFigures, kFigurePasted, kBuildings, kPlainPhotos, kEmpties };
const char* const kEmptyNames[kEmpties] = {"born-digital text pages", "pages with raster figures",
                                           "pages with a photo pasted", "building windows", "photographs"};

struct Tally {
  int n = 0, good = 0, misses = 0, falses = 0;
  double sumJ = 0, ms = 0;
};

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
      std::fprintf(stderr, "usage: quad_bench [--root DIR] [--variants N] [--seed N] [--keep DIR] [--only N] [-v]\n");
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
  };
  std::vector<Page> pages[2], figurePages[2];
  auto render = [&](const PdfPage& p, std::vector<Page>* into) {
    const fs::path pdf = Under(root, p.path);
    Page page{pdf.filename().string() + "#" + std::to_string(p.page), RenderPage(pdf, p.page, 100, scratch),
              RenderPage(pdf, p.page, 72, scratch)};
    if (page.hi.empty() || page.flat.empty())
      std::printf("left out (cannot render): %s page %d\n", pdf.c_str(), p.page);
    else
      into[p.measured].push_back(std::move(page));
  };
  for (const PdfPage& p : kPages) render(p, pages);
  for (const PdfPage& p : kFigurePages) render(p, figurePages);
  fs::remove_all(scratch);
  using Named = std::vector<std::pair<std::string, cv::Mat>>;
  auto load = [&](const auto& list, Named* into) {
    for (const Picture& p : list) {
      const fs::path file = Under(root, Expand(p.path).c_str());
      cv::Mat m = cv::imread(file.string(), cv::IMREAD_COLOR);
      if (m.empty()) {
        std::printf("left out (cannot read): %s\n", file.c_str());
        continue;
      }
      // Very large wallpapers are brought down first: only a picture's worth is ever used.
      const double shrink = 1600.0 / std::max(m.cols, m.rows);
      if (shrink < 1) cv::resize(m, m, cv::Size(), shrink, shrink, cv::INTER_AREA);
      cv::cvtColor(m, m, cv::COLOR_BGR2GRAY);
      into[p.measured].emplace_back(file.filename().string(), m);
    }
  };
  Named plain[2], patterns[2], leaves[2], photos[2];
  load(kPlainBackgrounds, plain);
  load(kPatterns, patterns);
  load(kLeaves, leaves);
  load(kPhotos, photos);

  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  Tally sheetTally[2][kKinds], emptyTally[2][kEmpties];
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

  for (int split = 0; split < 2; ++split) {
    // A light pattern drawn from the split's patterns, as light as paper give or take a little.
    auto lightPattern = [&](size_t i, cv::Size size, double paper) {
      const cv::Mat bg = vl::test::CoverWith(patterns[split][i % patterns[split].size()].second, size, rng);
      return vl::test::Lighten(bg, 255 * paper - 10 - 30 * u(rng), 10 + 15 * u(rng));
    };
    for (int kind = 0; kind < kKinds; ++kind) {
      const Named& own = kind == kOrdinary ? plain[split] : patterns[split];
      if (own.empty() || pages[split].empty()) continue;
      const size_t slots = kind == kOrdinary || kind == kLight ? own.size() : 4;
      for (const Page& page : pages[split])
        for (size_t slot = 0; slot < slots; ++slot)
          for (int v = 0; v < variants; ++v) {
            ++caseNo;
            const double aspect = static_cast<double>(page.hi.cols) / page.hi.rows;
            // A close-up is taken the page's way round.
            const bool across = kind == kFilling ? aspect > 1 : caseNo % 2;
            const cv::Size size = across ? cv::Size(792, 612) : cv::Size(612, 792);
            vl::test::SceneLook look = vl::test::RandomLook(rng);
            // Elsewhere the background is either kind in turn, the patterns made light.
            const bool usePattern = kind == kLight || (kind != kOrdinary && (slot + static_cast<size_t>(v)) % 2);
            const cv::Mat background = usePattern ? lightPattern(slot + static_cast<size_t>(v), size, look.paperTone)
                                                  : vl::test::CoverWith(plain[split][(slot + static_cast<size_t>(v)) %
                                                                                     plain[split].size()].second,
                                                                        size, rng);
            const vl::test::SheetCorners truth = kind == kFilling ? vl::test::PlaceFilling(size, 0.8 + 0.15 * u(rng), rng)
                                                                  : vl::test::PlaceSheet(size, aspect, 30, 0.08, rng);
            cv::Mat scene = vl::test::ComposeSheet(page.hi, background, truth, look);
            if (kind == kOccluded && !leaves[split].empty()) {
              const auto what = static_cast<vl::test::Occluder>(caseNo % 3);
              vl::test::Occlude(scene, truth, what, u(rng) < 0.5, leaves[split][slot % leaves[split].size()].second, rng);
            }
            if (kind == kHazy || (kind == kFilling && u(rng) < 0.5))
              vl::test::Haze(scene, kind == kHazy ? 0.4 + 0.25 * u(rng) : 0.25 + 0.25 * u(rng), 150 + 50 * u(rng));
            scene = vl::test::Degrade(scene, look, rng);
            if (only && caseNo != only) continue;
            vl::test::SheetCorners found{};
            double ms = 0;
            const HRESULT hr = detector.Detect(scene, found, ms);
            Tally& t = sheetTally[split][kind];
            ++t.n, t.ms += ms;
            double j = 0;
            if (hr == S_OK)
              j = vl::test::DocumentJaccard(truth, found, cv::Size2f(static_cast<float>(page.flat.cols),
                                                                     static_cast<float>(page.flat.rows)));
            else
              ++t.misses;
            t.sumJ += j;
            t.good += j >= 0.95;
            const std::string name = "sheet-" + std::to_string(caseNo);
            if (verbose || (j < 0.95 && !keep.empty()))
              std::printf("%-10s %-18s %-30s %-12s %s J=%.3f %.1f ms\n", name.c_str(), kKindNames[kind],
                          page.name.c_str(), split ? "measured" : "tuned", hr == S_OK ? "found " : "MISSED", j, ms);
            keepPicture(scene, &truth, hr == S_OK ? &found : nullptr, name);
          }
    }
    int empties = 0;
    auto noSheet = [&](Empty kind, cv::Mat scene, const std::string& what) {
      // Drawn all the same with --only: the next split's scenes come from the same random stream.
      if (only) return;
      vl::test::SheetCorners found{};
      double ms = 0;
      const HRESULT hr = detector.Detect(scene, found, ms);
      Tally& t = emptyTally[split][kind];
      ++t.n, t.ms += ms, ++empties;
      t.falses += hr == S_OK;
      const std::string name = std::string(split ? "measured" : "tuned") + "-empty-" + std::to_string(empties);
      if (verbose || hr == S_OK)
        std::printf("%-18s %-52s %s %.1f ms\n", name.c_str(), what.c_str(), hr == S_OK ? "FALSE SHEET" : "none", ms);
      keepPicture(scene, nullptr, hr == S_OK ? &found : nullptr, name);
    };
    for (const Page& page : pages[split])
      if (page.name.find("image") == std::string::npos) noSheet(kTextPages, page.flat.clone(), "born-digital " + page.name);
    for (const Page& page : figurePages[split]) noSheet(kFigures, page.flat.clone(), "born-digital " + page.name);
    // A photograph pasted into a born-digital page as its figure, in a box of its own shape.
    for (size_t i = 0; i < pages[split].size() && !photos[split].empty(); ++i) {
      cv::Mat page = pages[split][i].flat.clone();
      const cv::Mat& photo = photos[split][i % photos[split].size()].second;
      const int w = static_cast<int>(page.cols * (0.4 + 0.35 * u(rng)));
      const int h = std::min(page.rows - 20, w * photo.rows / photo.cols);
      const cv::Rect box(static_cast<int>(u(rng) * (page.cols - w)), static_cast<int>(u(rng) * (page.rows - h)), w, h);
      cv::resize(photo, page(box), box.size(), 0, 0, cv::INTER_AREA);
      noSheet(kFigurePasted, page, "page " + pages[split][i].name + " with " + photos[split][i % photos[split].size()].first);
    }
    for (size_t i = 0; i < plain[split].size(); ++i) {
      const cv::Size size = (i % 2) ? cv::Size(792, 612) : cv::Size(612, 792);
      const cv::Mat facade = vl::test::DrawFacade(vl::test::CoverWith(plain[split][i].second, size, rng), size, rng);
      noSheet(kBuildings, vl::test::Degrade(facade, vl::test::RandomLook(rng), rng), "windows on " + plain[split][i].first);
    }
    for (const auto& [name, photo] : photos[split]) {
      const cv::Size size = (empties % 2) ? cv::Size(792, 612) : cv::Size(612, 792);
      const cv::Mat picture = vl::test::CoverWith(photo, size, rng);
      noSheet(kPlainPhotos, vl::test::Degrade(picture, vl::test::RandomLook(rng), rng), "photo " + name);
    }
  }
  if (only) return 0;

  for (int split = 0; split < 2; ++split) {
    std::printf("\n%s split: %zu pages\n", split ? "measured-only" : "tuned", pages[split].size());
    std::printf("  %-26s %5s %7s %7s %6s %8s\n", "sheets", "n", "meanJ", ">=0.95", "misses", "cpu ms");
    Tally all;
    double lowest = 1;
    for (int kind = 0; kind < kKinds; ++kind) {
      const Tally& t = sheetTally[split][kind];
      if (!t.n) continue;
      std::printf("  %-26s %5d %7.3f %7.3f %6d %8.1f\n", kKindNames[kind], t.n, t.sumJ / t.n,
                  static_cast<double>(t.good) / t.n, t.misses, t.ms / t.n);
      all.n += t.n, all.sumJ += t.sumJ, all.good += t.good, all.misses += t.misses, all.ms += t.ms;
      lowest = std::min(lowest, t.sumJ / t.n);
    }
    if (all.n)
      std::printf("  %-26s %5d %7.3f %7.3f %6d %8.1f   lowest class %.3f\n", "all sheets", all.n, all.sumJ / all.n,
                  static_cast<double>(all.good) / all.n, all.misses, all.ms / all.n, lowest);
    std::printf("  %-26s %5s %7s %15s %8s\n", "without a sheet", "n", "false", "", "cpu ms");
    Tally none;
    for (int kind = 0; kind < kEmpties; ++kind) {
      const Tally& t = emptyTally[split][kind];
      if (!t.n) continue;
      std::printf("  %-26s %5d %7d %15s %8.1f\n", kEmptyNames[kind], t.n, t.falses, "", t.ms / t.n);
      none.n += t.n, none.falses += t.falses, none.ms += t.ms;
    }
    if (none.n)
      std::printf("  %-26s %5d %7d  (%.1f in ten) %8.1f\n", "all without a sheet", none.n, none.falses,
                  10.0 * none.falses / none.n, none.ms / none.n);
  }
  return 0;
}
