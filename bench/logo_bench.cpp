// A timed run of the find-logos operation: logo databases of 1, 10 and 50 logos cut from images
// that Debian packages ship, searched in 150 dpi pages of the shared samples on which some of those
// logos were printed (scaled 0.5-2x, turned up to 5 degrees, blurred and noised as a scan) and in
// clean pages. Reports recall and precision (a found outline counts when it is the printed logo and
// overlaps it with an IoU of at least 0.5) and the milliseconds of one search per page image.
//   logo_bench [SAMPLES_DIR]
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

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

using vl::ComPtr;

ComPtr<IHostBitmap> BitmapOf(const cv::Mat& bgr) {
  ComPtr<IHostBitmap> bitmap;
  vl::editor::NewHostBitmap(bgr.cols, bgr.rows, 6, 0xFFFFFFFF, bitmap.put());
  BYTE* pixels = nullptr;
  LONG stride = 0;
  bitmap->GetPixels(&pixels, &stride);
  cv::Mat bgra;
  cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
  for (int y = 0; y < bgr.rows; ++y) std::memcpy(pixels + static_cast<size_t>(y) * stride, bgra.ptr(y), bgra.cols * 4);
  return bitmap;
}

struct Scene {
  cv::Mat page;
  std::vector<vl::test::PlacedLogo> logos;
};

}  // namespace

int main(int argc, char** argv) {
  std::string samples = argc > 1 ? argv[1] : (std::getenv("VL_SAMPLES") ? std::getenv("VL_SAMPLES") : VL_SAMPLES_DIR);
  vl::editor::HostConfig config;
  config.programFolder = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin";
  config.userDataFolder = std::filesystem::temp_directory_path() / ("logo-bench-" + std::to_string(getpid()));
  std::filesystem::remove_all(config.userDataFolder);

  const std::vector<cv::Mat> pictures = vl::test::DebianLogoPictures(50);
  if (pictures.size() < 50) {
    std::fprintf(stderr, "logo_bench: only %zu logo pictures (libpng-dev and libleptonica-dev images)\n", pictures.size());
    return 2;
  }

  int rc = 0;
  {
    vl::editor::Host host(config);
    auto plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
    if (FAILED(plugin->SetHost(host.application())) || FAILED(plugin->Init())) return 2;

    // Pages at 150 dpi.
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
        auto option = vl::MakeCom<fieldscout::IntegerOption>(0);
        fieldscout::PageRenderRequest request;
        request.target = 1;
        request.page = page.get();
        request.resolution = 150;
        request.colourMode = 5;
        request.integerOption = option.get();
        if (fieldscout::RenderPageToBitmap(&context, &request) != S_OK) continue;
        LONG w = 0, h = 0, stride = 0;
        BYTE* pixels = nullptr;
        request.bitmap->GetSize(&w, &h);
        request.bitmap->GetPixels(&pixels, &stride);
        cv::Mat bgr;
        cv::cvtColor(cv::Mat(h, w, CV_8UC4, pixels, static_cast<size_t>(stride)), bgr, cv::COLOR_BGRA2BGR);
        pages.push_back(bgr);
      }
      list = nullptr;
      doc->Close(0);
    }
    if (pages.empty()) {
      std::fprintf(stderr, "logo_bench: no sample pages under %s\n", samples.c_str());
      return 2;
    }

    // Each page three times with one of the first ten logos printed on it, and once clean.
    std::mt19937 random(2024);
    std::vector<Scene> scenes;
    unsigned seed = 1;
    for (const cv::Mat& page : pages) {
      for (int v = 0; v < 4; ++v) {
        Scene scene;
        scene.page = page.clone();
        if (v < 3) {
          const int logo = std::uniform_int_distribution<int>(0, 9)(random);
          const double scale = std::uniform_real_distribution<double>(0.5, 2.0)(random);
          const double degrees = std::uniform_real_distribution<double>(-5.0, 5.0)(random);
          const cv::Mat& picture = pictures[static_cast<size_t>(logo)];
          const float half = static_cast<float>(0.75 * scale * std::max(picture.cols, picture.rows));
          const float x = std::uniform_real_distribution<float>(half, static_cast<float>(page.cols) - half)(random);
          const float y = std::uniform_real_distribution<float>(half, static_cast<float>(page.rows) - half)(random);
          scene.logos.push_back(vl::test::PasteLogo(scene.page, picture, {logo, scale, degrees, {x, y}}));
        }
        vl::test::PrintAndScan(scene.page, seed++);
        scenes.push_back(std::move(scene));
      }
    }

    std::printf("%zu page images (%zu with a printed logo), 150 dpi\n", scenes.size(), pages.size() * 3);
    std::printf("%-10s %8s %8s %8s %10s %10s %12s\n", "database", "found", "missed", "wrong", "recall", "precision",
                "ms/page");
    size_t stored = 0;
    for (size_t size : {1u, 10u, 50u}) {
      {
        fieldscout::LogoList list(*plugin, fieldscout::kDefaultLogoName, [](bool) {});
        list.Fill();
        for (; stored < size; ++stored)
          fieldscout::AddLogoFromBitmap(*plugin, list, BitmapOf(pictures[stored]).get(), {});
        if (FAILED(list.Flush())) return 2;
      }
      auto factory = vl::MakeCom<fieldscout::PluginOperationFactory>(plugin.get());
      ComPtr<IOperation> op;
      factory->CreateOperation(host.application(), fieldscout::PluginAtom(u"op.findLogos"), op.put());
      ComPtr<IValueTree> params;
      ComPtr<IValueNode> root, input;
      op->GetParams(params.put());
      params->GetRoot(root.put());
      root->GetOrAddChild(u"Input", input.put());
      int hits = 0, misses = 0, wrong = 0;
      double ms = 0;
      for (const Scene& scene : scenes) {
        ComPtr<IHostBitmap> bitmap = BitmapOf(scene.page);
        input->SetObject(bitmap.get());
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = op->Do(0);
        ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (FAILED(hr)) {
          std::fprintf(stderr, "logo_bench: the search failed with 0x%08X\n", static_cast<unsigned>(hr));
          rc = 1;
          continue;
        }
        ComPtr<IUnknown> object =
            fieldscout::GetValueObject(fieldscout::GetChildByPath(root.get(), u"Options.ResRegions").get());
        auto regions = object ? object.query<ILogoRegions>() : nullptr;
        INT n = 0;
        if (regions) regions->GetCount(&n);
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
          if (!hit) ++wrong;
        }
        for (size_t t = 0; t < scene.logos.size(); ++t) {
          if (static_cast<size_t>(scene.logos[t].logo) >= size) continue;  // not in this database
          matched[t] ? ++hits : ++misses;
        }
      }
      const double recall = hits + misses ? static_cast<double>(hits) / (hits + misses) : 1.0;
      const double precision = hits + wrong ? static_cast<double>(hits) / (hits + wrong) : 1.0;
      std::printf("%-10zu %8d %8d %8d %10.3f %10.3f %12.1f\n", size, hits, misses, wrong, recall, precision,
                  ms / static_cast<double>(scenes.size()));
    }
    plugin->Shutdown();
    plugin = nullptr;
    host.ClearRegistries();
  }
  std::filesystem::remove_all(config.userDataFolder);
  return rc;
}
