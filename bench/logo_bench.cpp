// A timed run of the find-logos operation on scanned-looking pages: logos of three kinds (flat
// icons and emblems, photographs, wordmarks drawn from fonts) taken from Debian packages, printed
// 0.4-2 inches long on 120 dpi renders of the shared sample pages, turned up to 8 degrees, half of
// the pages grey, blurred, noised and stored as JPEG of quality 70; and pages without a logo. The
// database holds the printed logos first and other icons after them, 1, 10, 50 and 200 in all.
//
// The logos come in two splits by source package: "tuned" (adwaita-icon-theme, libleptonica-dev,
// fonts-dejavu-core) is the one the finder's settings were chosen on, "measured" (tango-icon-theme,
// desktop-base, debconf, libpng-dev, fonts-noto-core) is only ever measured. Packages that are not
// installed are read from a folder of unpacked packages:
//   mkdir -p /tmp/logo-src && cd /tmp/logo-src && apt-get download desktop-base tango-icon-theme &&
//   for d in *.deb; do dpkg -x $d root; done
//   logo_bench [--misses] [SAMPLES_DIR [UNPACKED_ROOT [SIZES]]]   (UNPACKED_ROOT defaults to
//                                   /tmp/logo-src/root, SIZES to 1,10,50,200; --misses lists every
//                                   wrong and missed logo)
// A found outline counts when it names the printed logo and overlaps it with an IoU of at least 0.5;
// any other outline is wrong. Reports found, missed and wrong per split and kind, false hits on the
// pages without a logo, and the milliseconds of one search per page.
#include "core/atoms.h"
#include "core/operation_factory.h"
#include "core/page_render.h"
#include "core/plugin.h"
#include "core/values.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"
#include "logos/logo_add.h"
#include "logos/logo_list.h"
#include "pixelsift/pixelsift.h"
#include "support/logo_scenes.h"

#include <opencv2/freetype.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

namespace {

using vl::ComPtr;
namespace fs = std::filesystem;

// Turns a BGR picture into a host bitmap with four bytes per pixel. Logos go into the database and
// pages into the search through this one function, so both arrive in the same layout.
ComPtr<IHostBitmap> BitmapOf(const cv::Mat& bgr) {
  ComPtr<IHostBitmap> bitmap;
  vl::editor::NewHostBitmap(bgr.cols, bgr.rows, 6, 0xFFFFFFFF, bitmap.put());
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  // Copied row by row because the host bitmap's rows are `stride` bytes apart, which need not
  // equal the width times 4.
  for (int y = 0; y < bgr.rows; ++y) std::memcpy(pixels + static_cast<size_t>(y) * stride, bgra.ptr(y), bgra.cols * 4);
  return bitmap;
}

// The values index kKindNames and are the second half of the tally key, and the report loops over
// 0 to 2. A new kind needs a name at the same position and a wider loop there.
enum Kind { kFlat, kPhoto, kWordmark };
const char* const kKindNames[] = {"flat", "photo", "wordmark"};

// A logo's position in the printed list is also its number in the scenes and in the database, so
// the list must not be reordered once it is collected.
struct LogoSource {
  cv::Mat picture;  // 8-bit colour on white
  Kind kind;
  bool tuned;
  std::string name;
};

// Directory order is unspecified, so the paths are sorted to give the same fillers in the same
// order on each run. A folder that is absent gives an empty list, not an exception.
std::vector<fs::path> Sorted(const fs::path& folder, const std::string& ending) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().string().ends_with(ending)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// An icon as a logo picture: drawn larger as a user's 150 dpi capture would hold it.
cv::Mat IconPicture(const fs::path& file, int side) {
  cv::Mat m = vl::test::ReadPicture(file.string());
  if (m.empty()) return m;
  // Scales the longer side to `side` pixels: a 64-pixel icon with side 256 is enlarged 4 times.
  // Cubic interpolation smooths the enlargement, while area averaging avoids aliasing when a
  // picture is shrunk. A file that cannot be read gives an empty picture, which callers test for.
  const double f = side / static_cast<double>(std::max(m.cols, m.rows));
  cv::resize(m, m, cv::Size(), f, f, f > 1 ? cv::INTER_CUBIC : cv::INTER_AREA);
  return vl::test::TrimToInk(m);
}

cv::Mat Wordmark(cv::Ptr<cv::freetype::FreeType2>& ft, const std::string& text, int height, cv::Scalar colour) {
  int baseline = 0;
  const cv::Size size = ft->getTextSize(text, height, -1, &baseline);
  // The canvas has room for the text, the part below the baseline and 10 pixels on each side, so
  // strokes that reach past the measured box are not cut off. Thickness -1 fills the letters.
  cv::Mat m(size.height + baseline + 20, size.width + 20, CV_8UC3, cv::Scalar(255, 255, 255));
  ft->putText(m, text, {10, 10}, height, colour, -1, cv::LINE_AA, false);
  return vl::test::TrimToInk(m);
}

// Pairs word i with font i and colour i, each taken modulo the number there is. A word whose font
// is not installed is left out, so the count of logos depends on the machine.
void AddWordmarks(std::vector<LogoSource>& out, const std::vector<std::string>& fonts, const char* const* words,
                  size_t count, bool tuned) {
  for (size_t i = 0; i < count; ++i) {
    auto ft = cv::freetype::createFreeType2();
    const std::string& font = fonts[i % fonts.size()];
    if (!fs::exists(font)) continue;
    ft->loadFontData(font, 0);
    // The colours are in BGR order: dark grey, a blue and a red.
    const cv::Scalar colours[] = {{40, 40, 40}, {140, 60, 20}, {30, 30, 170}};
    cv::Mat m = Wordmark(ft, words[i], 90, colours[i % 3]);
    if (!m.empty()) out.push_back({m, kWordmark, tuned, fs::path(font).stem().string() + ":" + words[i]});
  }
}

// Cuts the picture into tiles that do not overlap, row by row, until `want` are found. Partial
// tiles at the right and bottom edges are not used.
std::vector<cv::Mat> Tiles(const cv::Mat& whole, cv::Size size, size_t want) {
  std::vector<cv::Mat> tiles;
  for (int y = 0; y + size.height <= whole.rows && tiles.size() < want; y += size.height)
    for (int x = 0; x + size.width <= whole.cols && tiles.size() < want; x += size.width) {
      // Cloned so that the tile owns its pixels instead of being a view that keeps the whole
      // picture in memory.
      cv::Mat tile = whole(cv::Rect(x, y, size.width, size.height)).clone();
      cv::Mat grey;
      cv::cvtColor(tile, grey, cv::COLOR_BGR2GRAY);
      cv::Scalar mean, dev;
      cv::meanStdDev(grey, mean, dev);
      // A grey-level deviation below 25 means a nearly even area such as sky, which holds too
      // little detail to serve as a logo.
      if (dev[0] >= 25) tiles.push_back(tile);
    }
  return tiles;
}

// The printed logos of both splits, then the icons that only fill the database.
void CollectLogos(const fs::path& unpacked, std::vector<LogoSource>& printed, std::vector<cv::Mat>& fillers) {
  // tuned: adwaita-icon-theme's symbolic icons (flat, rings and circles among them).
  const fs::path adwaita = "/usr/share/icons/Adwaita/64x64";
  // This list is used twice: for the printed logos here and, at the end of the function, to keep
  // the same icons out of the fillers.
  const char* const flatTuned[] = {
      "emblems/emblem-ok-symbolic.symbolic.png",    "emblems/emblem-important-symbolic.symbolic.png",
      "status/weather-clear-symbolic.symbolic.png", "places/user-home-symbolic.symbolic.png",
      "devices/printer-symbolic.symbolic.png",      "status/battery-full-symbolic.symbolic.png"};
  for (const char* f : flatTuned) {
    cv::Mat m = IconPicture(adwaita / f, 256);
    if (!m.empty()) printed.push_back({m, kFlat, true, f});
  }
  // tuned: libleptonica-dev photographs, cut to tiles.
  const cv::Mat dave = vl::test::ReadPicture("/usr/share/doc/libleptonica-dev/dave-orig.png");
  // Just the top 600 rows are used, which is four rows of 150-pixel tiles, and at most four tiles
  // are taken. The minimum keeps the crop inside a shorter picture.
  if (!dave.empty())
    for (const cv::Mat& t : Tiles(dave(cv::Rect(0, 0, dave.cols, std::min(dave.rows, 600))), {180, 150}, 4))
      printed.push_back({vl::test::TrimToInk(t), kPhoto, true, "dave-tile"});
  const char* const tunedWords[] = {"Meridian", "koala", "ORBIT", "Lanterna"};
  AddWordmarks(
      printed,
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
       "/usr/share/fonts/truetype/dejavu/DejaVuSans-ExtraLight.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
       "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed.ttf"},
      tunedWords, 4, true);

  // measured: tango-icon-theme, desktop-base and debconf (flat), libpng-dev and desktop-base's
  // wallpapers (photographs), fonts-noto-core and desktop-base's lettering (wordmarks).
  const fs::path tango = unpacked / "usr/share/icons/Tango/32x32";
  for (const char* f : {"apps/internet-web-browser.png", "status/dialog-information.png", "places/start-here.png"}) {
    cv::Mat m = IconPicture(tango / f, 192);
    if (!m.empty()) printed.push_back({m, kFlat, false, f});
  }
  for (const fs::path& f : {unpacked / "usr/share/icons/desktop-base/256x256/emblems/emblem-debian-symbolic.png",
                            fs::path("/usr/share/pixmaps/debian-logo.png")}) {
    cv::Mat m = IconPicture(f, 220);
    if (!m.empty()) printed.push_back({m, kFlat, false, f.filename().string()});
  }
  cv::Mat png = vl::test::ReadPicture("/usr/share/doc/libpng-dev/examples/pngtest.png");
  if (!png.empty()) {
    cv::resize(png, png, cv::Size(), 2.0, 2.0, cv::INTER_CUBIC);
    printed.push_back({vl::test::TrimToInk(png), kPhoto, false, "pngtest"});
  }
  for (const char* theme : {"joy-theme", "spacefun-theme", "futureprototype-theme"}) {
    cv::Mat wall = vl::test::ReadPicture((unpacked / "usr/share/desktop-base" / theme / "grub/grub-4x3.png").string());
    if (wall.empty()) continue;
    // Each wallpaper is brought to 640x480 first, so the fixed crop of the middle 320x240 is valid
    // whatever the original size. A 200x150 tile fits into that crop only once, so a theme whose
    // middle is too even adds no logo.
    cv::resize(wall, wall, cv::Size(640, 480), 0, 0, cv::INTER_AREA);
    for (const cv::Mat& t : Tiles(wall(cv::Rect(160, 120, 320, 240)), {200, 150}, 1))
      printed.push_back({t, kPhoto, false, theme});
  }
  const char* const measuredWords[] = {"Halvard", "quince", "NORDIC"};
  AddWordmarks(
      printed,
      {"/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
       "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf"},
      measuredWords, 3, false);
  {
    // This picture is lettering, so it is counted with the wordmarks although it is loaded like an
    // icon.
    cv::Mat m = IconPicture(unpacked / "usr/share/desktop-base/debian-logos/logo-text-256.png", 256);
    if (!m.empty()) printed.push_back({m, kWordmark, false, "logo-text-256"});
  }

  // Fillers: the other symbolic icons of adwaita-icon-theme.
  for (const char* folder : {"actions", "status", "devices", "places", "mimetypes", "apps", "categories", "emblems"})
    for (const fs::path& f : Sorted(adwaita / folder, ".png")) {
      bool used = false;
      // An icon stored a second time as a filler would have another number, and a search that
      // named that copy would be counted as wrong. Comparing path endings works because the list
      // holds paths relative to the icon folder.
      for (const char* t : flatTuned) used = used || f.string().ends_with(t);
      if (!used && fillers.size() < 400) fillers.push_back(IconPicture(f, 256));
    }
}

// A page and the logos pasted on it. An empty list marks a page where any outline is a false hit.
struct Scene {
  cv::Mat page;
  std::vector<vl::test::PlacedLogo> logos;
};

// A print run through a scanner, harsher than the tests' own: half the pages grey, blur, noise,
// and the JPEG artefacts of quality 70.
void ScanLike(cv::Mat& page, unsigned seed) {
  std::mt19937 random(seed);
  vl::test::ScanHarshly(page, seed, std::uniform_real_distribution<double>(0.4, 1.0)(random), seed % 2);
}

struct Tally {
  int found = 0, missed = 0, wrong = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const bool misses = argc > 1 && std::strcmp(argv[1], "--misses") == 0;
  // Drops the flag so that the positional arguments have the same indices with and without it.
  if (misses) --argc, ++argv;
  // The folder on the command line wins over the VL_SAMPLES environment variable, which wins over
  // the path built in at compile time.
  std::string samples = argc > 1 ? argv[1] : (std::getenv("VL_SAMPLES") ? std::getenv("VL_SAMPLES") : VL_SAMPLES_DIR);
  const fs::path unpacked = argc > 2 ? argv[2] : "/tmp/logo-src/root";
  std::vector<size_t> sizes;
  for (const char* at = argc > 3 ? argv[3] : "1,10,50,200"; *at;) {
    char* end = nullptr;
    const unsigned long size = std::strtoul(at, &end, 10);
    // strtoul leaves `end` at `at` when there is no number to read, which catches stray text:
    // "10x" yields 10, then fails at "x". The upper limit matches the 200 pictures required below.
    if (end == at || size == 0 || size > 200) {
      std::fprintf(stderr, "logo_bench: database sizes are numbers from 1 to 200, ascending: %s\n", argv[3]);
      return 2;
    }
    // The database only grows during a run, so a size that does not exceed the one before is
    // dropped: "50,10,200" measures 50 and 200.
    if (sizes.empty() || size > sizes.back()) sizes.push_back(size);
    at = *end == ',' ? end + 1 : end;
  }
  constexpr int kDpi = 120;
  vl::editor::HostConfig config;
  // Goes up two levels from the executable and into bin, so a benchmark at build/bench/logo_bench
  // uses build/bin.
  config.programFolder = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  config.userDataFolder = fs::temp_directory_path() / ("logo-bench-" + std::to_string(getpid()));
  // A folder left by an earlier process with the same id would bring its own logos along. The
  // numbering below relies on starting from an empty database.
  fs::remove_all(config.userDataFolder);

  std::vector<LogoSource> printed;
  std::vector<cv::Mat> fillers;
  CollectLogos(unpacked, printed, fillers);
  int perSplit[2] = {0, 0};
  for (const LogoSource& s : printed) ++perSplit[s.tuned ? 0 : 1];
  std::printf("printed logos: %d tuned, %d measured; %zu filler icons\n", perSplit[0], perSplit[1], fillers.size());
  // Only a warning: without the unpacked packages the run goes on and reports whatever logos it
  // has.
  if (perSplit[1] == 0)
    std::fprintf(stderr, "logo_bench: no measured-only logos under %s (see the header for how to unpack them)\n",
                 unpacked.c_str());
  // Checked even when smaller sizes are asked for. It guarantees that the fill loop below, which
  // goes up to 200, never indexes past the end of the fillers.
  if (printed.size() + fillers.size() < 200) {
    std::fprintf(stderr, "logo_bench: only %zu logo pictures\n", printed.size() + fillers.size());
    return 2;
  }

  int rc = 0;
  {
    // The host lives in an inner block so that it is destroyed before its user data folder is
    // deleted at the end.
    vl::editor::Host host(config);
    auto plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    if (FAILED(plugin->SetHost(host.application())) || FAILED(plugin->Init())) return 2;

    // Each sample file with the number of pages to take from it, nine in all. A file that does not
    // open is skipped, and a file with fewer pages ends its own loop early.
    const std::pair<const char*, int> sources[] = {{"pdflatex-4-pages.pdf", 4}, {"libreoffice-form.pdf", 1},
                                                   {"pdflatex-forms.pdf", 1},  {"pdflatex-image.pdf", 1},
                                                   {"annotated_pdf.pdf", 1},   {"habibi-rotated.pdf", 1}};
    std::vector<cv::Mat> pages;
    for (auto [file, count] : sources) {
      ComPtr<IPdfDocument> doc;
      ComPtr<IPageList> list;
      if (FAILED(vl::editor::OpenPdfDocument(samples + "/pdf/" + file, doc.put())) || FAILED(doc->GetPages(list.put())))
        continue;
      for (int i = 0; i < count; ++i) {
        ComPtr<IPdfPage> page;
        if (FAILED(list->GetPage(i, page.put()))) break;
        fieldscout::PageRenderContext context;
        fieldscout::CopyHostInterfaces(&context, plugin.get());
        // The request receives plain pointers, so this option and the page are held in local
        // variables until the rendering is over.
        auto option = vl::MakeCom<fieldscout::IntegerOption>(0);
        fieldscout::PageRenderRequest request;
        request.target = 1;
        request.page = page.get();
        request.resolution = kDpi;
        request.colourMode = 5;
        request.integerOption = option.get();
        // Tests for S_OK and not just for failure, so a success code such as S_FALSE also leaves
        // the page out.
        if (fieldscout::RenderPageToBitmap(&context, &request) != S_OK) continue;
        LONG w = 0, h = 0, stride = 0;
        BYTE* pixels = nullptr;
        request.bitmap->GetSize(&w, &h);
        request.bitmap->GetPixels(&pixels, &stride);
        cv::Mat bgr;
        // The inner matrix only wraps the bitmap's memory. The conversion writes into a new
        // matrix, so the stored page stays valid after the request and its bitmap are gone.
        cv::cvtColor(cv::Mat(h, w, CV_8UC4, pixels, static_cast<size_t>(stride)), bgr, cv::COLOR_BGRA2BGR);
        pages.push_back(bgr);
      }
      // The page list is released before the document it came from is closed.
      list = nullptr;
      doc->Close(0);
    }
    // Also protects the scene loop, which takes a page index modulo the number of pages.
    if (pages.empty()) {
      std::fprintf(stderr, "logo_bench: no sample pages under %s\n", samples.c_str());
      return 2;
    }

    // Every printed logo twice, on pages taken in turn, once small (0.4-0.8 inch) and once larger
    // (0.8-2 inches); and every page once without a logo.
    std::mt19937 random(2026);
    std::vector<Scene> scenes;
    unsigned seed = 1;
    // Runs on through both rounds, so a logo usually meets another page the second time. With 9
    // pages and 20 logos, logo 0 is printed on page 0 and then on page 2.
    size_t nextPage = 0;
    for (int round = 0; round < 2; ++round)
      for (size_t logo = 0; logo < printed.size(); ++logo) {
        Scene scene;
        scene.page = pages[nextPage++ % pages.size()].clone();
        const cv::Mat& picture = printed[logo].picture;
        const double inches = round == 0 ? std::uniform_real_distribution<double>(0.4, 0.8)(random)
                                         : std::uniform_real_distribution<double>(0.8, 2.0)(random);
        // Turns the wanted length into a factor for the picture's pixels: one inch at 120 dpi for
        // a picture 256 pixels long is 120 / 256, about 0.47.
        const double scale = inches * kDpi / std::max(picture.cols, picture.rows);
        const double degrees = std::uniform_real_distribution<double>(-8.0, 8.0)(random);
        // Distance the centre keeps from the page edges. Half the diagonal of a square is about
        // 0.71 of its side, so 0.75 plus 4 pixels holds the print at any angle. One inch gives 94
        // pixels; two inches give 184, so a page must measure at least 368 pixels each way for the
        // ranges below to be valid.
        const float half = static_cast<float>(0.75 * scale * std::max(picture.cols, picture.rows)) + 4;
        const float x = std::uniform_real_distribution<float>(half, static_cast<float>(scene.page.cols) - half)(random);
        const float y = std::uniform_real_distribution<float>(half, static_cast<float>(scene.page.rows) - half)(random);
        scene.logos.push_back(
            vl::test::PasteLogo(scene.page, picture, {static_cast<int>(logo), scale, degrees, {x, y}}));
        // Applied after pasting, so the logo is degraded together with the page around it.
        ScanLike(scene.page, seed++);
        scenes.push_back(std::move(scene));
      }
    // Scenes from this index on have no logo. The difference to the total is the number of clean
    // pages in the last table.
    const size_t withLogo = scenes.size();
    for (const cv::Mat& page : pages) {
      Scene scene;
      scene.page = page.clone();
      ScanLike(scene.page, seed++);
      scenes.push_back(std::move(scene));
    }

    std::printf("%zu page images (%zu with a printed logo), %d dpi\n", scenes.size(), withLogo, kDpi);
    std::fflush(stdout);
    std::printf("%-9s %-9s %-9s %6s %7s %6s %7s\n", "database", "split", "kind", "found", "missed", "wrong", "recall");
    std::vector<std::pair<size_t, double>> timing;
    std::vector<std::pair<size_t, int>> falseHits;
    // Declared outside the loop because each size adds just what is still lacking: going from 10
    // to 50 stores 40 more logos in the same database.
    size_t stored = 0;
    for (size_t size : sizes) {
      {
        fieldscout::LogoList list(*plugin, fieldscout::kDefaultLogoName, [](bool) {});
        list.Fill();
        for (; stored < size; ++stored) {
          // Printed logos are stored first and in list order, so the number a search returns can
          // be compared directly with a scene's logo index. Numbers from printed.size() on are
          // fillers.
          const cv::Mat& picture = stored < printed.size() ? printed[stored].picture : fillers[stored - printed.size()];
          fieldscout::AddLogoFromBitmap(*plugin, list, BitmapOf(picture).get(), {});
        }
        // The new logos are flushed, and the list goes out of scope, before the search operation
        // is created. A failed flush ends the run, since the results would not belong to the
        // stated size.
        if (FAILED(list.Flush())) return 2;
      }
      // A new operation for each size, so no search runs on an object that already worked with the
      // smaller database.
      auto factory = vl::MakeCom<fieldscout::PluginOperationFactory>(plugin.get());
      ComPtr<IOperation> op;
      factory->CreateOperation(host.application(), fieldscout::PluginAtom(u"op.findLogos"), op.put());
      ComPtr<IValueTree> params;
      ComPtr<IValueNode> root, input;
      op->GetParams(params.put());
      params->GetRoot(root.put());
      root->GetOrAddChild(u"Input", input.put());
      std::map<std::pair<int, int>, Tally> tallies;  // (split, kind)
      int clean = 0;
      double ms = 0;
      for (size_t s = 0; s < scenes.size(); ++s) {
        const Scene& scene = scenes[s];
        ComPtr<IHostBitmap> bitmap = BitmapOf(scene.page);
        input->SetObject(bitmap.get());
        // The clock covers the search alone; converting the page to a host bitmap and reading the
        // results stay outside it.
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = op->Do(0);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (FAILED(hr)) {
          std::fprintf(stderr, "logo_bench: the search failed with 0x%08X\n", static_cast<unsigned>(hr));
          // A failed search makes the exit code 1, and its scene enters no tally, neither as
          // missed nor as wrong. Its time is still part of the average.
          rc = 1;
          continue;
        }
        // The operation leaves its result in its own parameter tree. When there is no object at
        // this path, the count stays 0 and the printed logo is tallied as missed.
        ComPtr<IUnknown> object =
            fieldscout::GetValueObject(fieldscout::GetChildByPath(root.get(), u"Options.ResRegions").get());
        auto regions = object ? object.query<ILogoRegions>() : nullptr;
        INT n = 0;
        if (regions) regions->GetCount(&n);
        // One flag per printed logo, so a print is found at most once. A second outline on the
        // same print no longer matches and is counted as wrong.
        std::vector<bool> matched(scene.logos.size(), false);
        for (INT r = 0; r < n; ++r) {
          PSF_LOGO_REGION region{};
          regions->GetRegion(r, &region);
          cv::Point2f corners[4];
          for (int i = 0; i < 4; ++i) corners[i] = {region.corners[i].x, region.corners[i].y};
          bool hit = false;
          for (size_t t = 0; t < scene.logos.size(); ++t) {
            if (matched[t] || scene.logos[t].logo != region.logo) continue;
            if (vl::test::OutlineIoU(corners, scene.logos[t].corners) >= 0.5) matched[t] = hit = true;
          }
          if (hit) continue;
          if (misses) {
            const int at = scene.logos.empty() ? -1 : scene.logos[0].logo;
            const double overlap = at < 0 ? 0.0 : vl::test::OutlineIoU(corners, scene.logos[0].corners);
            std::printf("  wrong   db %zu page %zu: printed %s, found %d %s (IoU %.2f with the print, score %.2f)\n",
                        size, s, at < 0 ? "nothing" : printed[static_cast<size_t>(at)].name.c_str(), region.logo,
                        static_cast<size_t>(region.logo) < printed.size()
                            ? printed[static_cast<size_t>(region.logo)].name.c_str()
                            : "(filler)",
                        overlap, region.score);
          }
          // Outlines are counted here, not pages: three outlines on one clean page add 3.
          if (scene.logos.empty()) {
            ++clean;
          } else {
            // A wrong outline is charged to the split and kind of the logo printed on the page,
            // not of the logo it named. This also holds while the printed logo is not in the
            // database yet.
            const LogoSource& printedHere = printed[static_cast<size_t>(scene.logos[0].logo)];
            ++tallies[{printedHere.tuned ? 0 : 1, printedHere.kind}].wrong;
          }
        }
        for (size_t t = 0; t < scene.logos.size(); ++t) {
          // A logo that is not stored yet cannot be found and must not lower the recall. At size 1
          // only the two scenes with the first logo are judged.
          if (static_cast<size_t>(scene.logos[t].logo) >= size) continue;  // not in this database
          const LogoSource& source = printed[static_cast<size_t>(scene.logos[t].logo)];
          Tally& tally = tallies[{source.tuned ? 0 : 1, source.kind}];
          matched[t] ? ++tally.found : ++tally.missed;
          if (misses && !matched[t]) {
            const cv::Point2f* c = scene.logos[t].corners;
            // Corners 1 and 3 are both neighbours of corner 0, so these are the two side lengths
            // of the turned print. The longer one divided by the resolution gives inches.
            const double side = std::max(cv::norm(c[1] - c[0]), cv::norm(c[3] - c[0])) / kDpi;
            std::printf("  missed  db %zu page %zu: %s (%s), %.2f inch\n", size, s, source.name.c_str(),
                        source.tuned ? "tuned" : "measured", side);
          }
        }
      }
      for (int split = 0; split < 2; ++split) {
        Tally all;
        for (int kind = 0; kind < 3; ++kind) {
          auto it = tallies.find({split, kind});
          if (it == tallies.end()) continue;
          const Tally& t = it->second;
          all.found += t.found, all.missed += t.missed, all.wrong += t.wrong;
          if (t.found + t.missed == 0 && t.wrong == 0) continue;
          // Recall is found / (found + missed): 9 found and 1 missed give 0.90. Wrong outlines do
          // not enter it, and it is printed as 1.00 when there was nothing to find.
          std::printf("%-9zu %-9s %-9s %6d %7d %6d %7.2f\n", size, split ? "measured" : "tuned", kKindNames[kind],
                      t.found, t.missed, t.wrong, t.found + t.missed ? double(t.found) / (t.found + t.missed) : 1.0);
        }
        // The sum over the kinds, left out for a split without any result at this size.
        if (all.found + all.missed + all.wrong)
          std::printf("%-9zu %-9s %-9s %6d %7d %6d %7.2f\n", size, split ? "measured" : "tuned", "all", all.found,
                      all.missed, all.wrong,
                      all.found + all.missed ? double(all.found) / (all.found + all.missed) : 1.0);
      }
      std::fflush(stdout);
      // Divided by the count of all scenes, clean pages included.
      timing.push_back({size, ms / static_cast<double>(scenes.size())});
      falseHits.push_back({size, clean});
    }
    std::printf("\n%-9s %12s %22s\n", "database", "ms/page", "false hits (clean)");
    for (size_t i = 0; i < timing.size(); ++i)
      std::printf("%-9zu %12.1f %16d of %zu\n", timing[i].first, timing[i].second, falseHits[i].second,
                  scenes.size() - withLogo);
    // The plugin is shut down and released while the host still exists, and the registries are
    // cleared after that, just before the host itself is destroyed.
    plugin->Shutdown();
    plugin = nullptr;
    host.ClearRegistries();
  }
  fs::remove_all(config.userDataFolder);
  return rc;
}
