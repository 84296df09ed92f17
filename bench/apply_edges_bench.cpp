// Timed run: apply-edges on photographed pages made by code (the sample's pages rendered, warped
// onto a dark background with different tilts). Prints per page the corner error of the found
// sheet after rectification (pixels of the original page at the photo's resolution), the dpi the
// action chose and the seconds the application took, then the mean seconds per page.
//   apply_edges_bench [FILE.pdf]
#include "core/plugin.h"
#include "edges/apply_edges_operation.h"
#include "edges/detect_scanned_pages_operation.h"
#include "edges/page_quad_store.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The page size in points and the resolution of the made photo: at 100 dpi a point is 100/72,
// about 1.39 pixels, so a page becomes a picture of about 850 by 1100.
constexpr double kDpi = 100, kW = 612, kH = 792;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Leaves the result empty when the operation gives no parameter tree.
vl::ComPtr<IValueNode> Root(IOperation* op) {
  vl::ComPtr<IValueTree> tree;
  vl::ComPtr<IValueNode> root;
  op->GetParams(tree.put());
  if (tree) tree->GetRoot(root.put());
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = argc > 1 ? argv[1] : std::string(VL_SAMPLES_DIR) + "/pdf/pdflatex-4-pages.pdf";
  // One sheet outline per page, in points with y upward, ordered top left, top right, bottom
  // right, bottom left. The picture corners and the target rectangle below use the same order,
  // since corners are paired by index.
  const std::vector<std::vector<cv::Point2f>> sheets = {
      {{95, 735}, {535, 760}, {560, 70}, {70, 45}},
      {{60, 700}, {520, 740}, {540, 40}, {40, 80}},
      {{110, 760}, {500, 720}, {540, 60}, {90, 30}},
      {{40, 740}, {570, 750}, {560, 50}, {50, 40}},
  };
  vl::editor::HostConfig config;
  config.programFolder = VL_BIN_DIR;
  vl::editor::Host host(config);
  auto plugin = vl::MakeCom<fieldscout::FieldScoutPlugin>();
  std::string step;
  if (FAILED(plugin->SetHost(host.application())) || FAILED(vl::editor::StartPlugin(host, plugin.get(), step))) {
    std::fprintf(stderr, "FieldScout did not start: %s\n", step.c_str());
    return 1;
  }
  vl::ComPtr<IPdfDocument> source;
  if (FAILED(vl::editor::OpenPdfDocument(file, source.put()))) return 1;
  vl::ComPtr<IPageList> sourcePages;
  source->GetPages(sourcePages.put());
  LONG count = 0;
  sourcePages->GetCount(&count);
  const double s = kDpi / 72.0;
  const int w = int(kW * s), h = int(kH * s);
  double totalSeconds = 0, worstError = 0, sumError = 0;
  int pagesDone = 0;
  // Stops at whichever runs out first, the outlines or the source's pages.
  for (size_t k = 0; k < sheets.size() && LONG(k) < count; ++k) {
    vl::ComPtr<IPdfPage> page;
    sourcePages->GetPage(LONG(k), page.put());
    cv::Mat render(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
    // Flips y, as picture rows count downward: the page's top at y = 792 lands on row 0, its
    // bottom at y = 0 on the last row.
    const double m[6] = {s, 0, 0, -s, 0, kH * s};
    const LONG rect[4] = {0, 0, w, h};
    page->DrawToBuffer(render.data, w * 3, 1, rect, m, nullptr, nullptr, nullptr);
    cv::Mat photo(h, w, CV_8UC3, cv::Scalar(40, 38, 35));
    const cv::Point2f corners[4] = {{0, 0}, {float(w), 0}, {float(w), float(h)}, {0, float(h)}};
    cv::Point2f to[4];
    // Points to pixels with the same flip: the first outline's corner (95, 735) goes to about
    // (131.9, 79.2).
    for (int c = 0; c < 4; ++c) to[c] = {sheets[k][c].x * float(s), (float(kH) - sheets[k][c].y) * float(s)};
    // The transparent border keeps the dark background wherever the sheet does not reach, so the
    // photo must already be filled and have its final size.
    cv::warpPerspective(render, photo, cv::getPerspectiveTransform(corners, to), photo.size(), cv::INTER_LINEAR,
                        cv::BORDER_TRANSPARENT);
    cv::cvtColor(photo, photo, cv::COLOR_BGR2RGB);

    vl::ComPtr<IPdfDocument> doc;
    host.application()->NewDocument(0, doc.put());
    vl::ComPtr<IPageList> pages;
    doc->GetPages(pages.put());
    const double box[4] = {0, 0, kW, kH};
    vl::ComPtr<IPdfPage> shot;
    pages->InsertPage(-1, box, shot.put());
    // Stretches the photo over the full page, so the outlines in points are also the sheet's true
    // corners on this page.
    const double matrix[6] = {kW, 0, 0, kH, 0, 0};
    shot->AddImage(photo.data, ULONG(photo.total() * 3), w, h, 2, matrix);
    shot->AddContent(2);
    host.OpenView(doc.get());

    auto detect = vl::MakeCom<fieldscout::DetectScannedPagesOperation>(plugin.get(), host.application());
    vl::ComPtr<IValueNode> root = Root(detect.get()), input;
    root->GetOrAddChild(u"Input", input.put());
    input->SetObject(doc.get());
    root->WriteInt(u"Options.PageRange.Type", 6);
    root->WriteString(u"Options.PageRange.Text", u"1");
    // A success code other than S_OK also counts as nothing found, and the page stays out of the
    // means.
    if (detect->Do(0) != S_OK) {
      std::printf("page %zu: no sheet found\n", k + 1);
      continue;
    }
    vl::ComPtr<fieldscout::PageQuadStore> store;
    fieldscout::GetDocumentQuadStore(doc.get(), store);
    const fieldscout::PageQuadEntry* entry = store ? store->FindPageQuad(shot.get()) : nullptr;
    if (!entry) continue;
    // Where the true corners land after the warp that the found quad gives, against where the
    // rectified picture puts the page's corners; in pixels of the page at kDpi.
    double found[8], target[8], map[9];
    double fw = 0, fh = 0;
    for (int c = 0; c < 4; ++c) found[2 * c] = entry->quad[c].x, found[2 * c + 1] = entry->quad[c].y;
    // The longer of each pair of opposite sides gives the rectified size. A perfect find on the
    // first outline has a top of 440.7 and a bottom of 490.6, so fw is 490.6; fh is 690.4.
    fw = std::max(std::hypot(found[2] - found[0], found[3] - found[1]), std::hypot(found[4] - found[6], found[5] - found[7]));
    fh = std::max(std::hypot(found[6] - found[0], found[7] - found[1]), std::hypot(found[4] - found[2], found[5] - found[3]));
    const double rectangle[8] = {0, fh, fw, fh, fw, 0, 0, 0};
    std::copy(rectangle, rectangle + 8, target);
    double error = 0;
    if (fieldscout::PerspectiveMap(found, target, map)) {
      for (int c = 0; c < 4; ++c) {
        const double x = sheets[k][c].x, y = sheets[k][c].y;
        // The point multiplies the map as a row vector, and q is the perspective divisor, so u and
        // v are positions only after division by it.
        const double u = x * map[0] + y * map[3] + map[6], v = x * map[1] + y * map[4] + map[7],
                     q = x * map[2] + y * map[5] + map[8];
        // Scaled from the found sheet's size to the original page's.
        const double ex = (u / q) / fw * kW, ey = (v / q) / fh * kH;
        // Keeps the worst of the four corners. With fw at 490.6, a miss of 1 point across becomes
        // 612 / 490.6 = 1.25 points of the original page, or about 1.73 pixels.
        error = std::max(error, std::hypot(ex - rectangle[2 * c] / fw * kW, ey - rectangle[2 * c + 1] / fh * kH) * s);
      }
    }
    auto apply = vl::MakeCom<fieldscout::ApplyEdgesOperation>(plugin.get(), host.application());
    vl::ComPtr<IValueNode> applyInput;
    Root(apply.get())->GetOrAddChild(u"Input", applyInput.put());
    applyInput->SetObject(doc.get());
    // The clock covers the application alone; detection and parameter setup are already done.
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = apply->Do(0x2);
    const double seconds = Seconds(start);
    const LONG dpi = apply->pages().empty() ? 0 : apply->pages()[0].dpi;
    std::printf("page %zu: corner error %.2f px, %ld dpi, %.3f s%s\n", k + 1, error, long(dpi), seconds,
                hr == S_OK ? "" : "  (failed)");
    // Pages marked as failed are summed too; those skipped earlier in the loop are not.
    totalSeconds += seconds;
    sumError += error;
    worstError = std::max(worstError, error);
    ++pagesDone;
    doc->Close(0);
  }
  if (pagesDone)
    std::printf("mean %.3f s per page; corner error mean %.2f px, largest %.2f px (%d pages)\n",
                totalSeconds / pagesDone, sumError / pagesDone, worstError, pagesDone);
  source->Close(0);
  plugin->Shutdown();
  host.ClearRegistries();
  // A run that measured no page reports failure to the caller.
  return pagesDone ? 0 : 1;
}
