// vellora view: a page of a document in the editor's pages view as a person would see it, after
// scripted mouse and key steps, written as a PNG: the page, the overlays of the active tool and the
// information bar. With the page-edges tool the sheet outlines found by detection are marked first.
#include "verbs.h"
#include "console.h"
#include "marked_quads.h"
#include "started_plugin.h"

#include "editor/host/documents/documents.h"
#include "editor/host/views/pages_view.h"
#include "win32/string.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vellora {
namespace {

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora view: %s%s\n", message, detail.c_str());
  return 2;
}

bool ParseInt(const std::string& text, long min, long max, long& out) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < min || v > max) return false;
  out = v;
  return true;
}

bool ToolIsActive(IDocumentView* view) {
  vl::ComPtr<IUnknown> active;
  return view->GetActiveTool(active.put()) == S_OK && active;
}

// The user's detect command on the view, with the options dialog (shown for documents of more than
// one page) confirmed for the shown page alone. It leaves the page-edges tool active with the
// detected outlines marked and the information bar shown.
HRESULT DetectPage(vl::editor::Host& host, IDocumentView* view, long page, LONG count) {
  if (count > 1)
    host.ScriptDialog(u"detectedges.dlg",
                      {vl::editor::UiStep::SetText(u"PageRangeCtl.Custom", vl::editor::ToUtf16(std::to_string(page)))});
  if (HRESULT hr = host.ExecuteCommand(u"cmd.document.detectScannedPages", view); FAILED(hr)) return hr;
  return ToolIsActive(view) ? S_OK : S_FALSE;
}

// The page's marked quad in page units, and where each corner is in the picture (the points a
// drag step starts from).
void PrintQuads(IDocumentView* view, long page) {
  for (const MarkedQuad& quad : MarkedQuads(view, false)) {
    if (quad.page != page - 1) continue;
    std::printf("  page %ld quad", page);
    static const char* const kCorners[4] = {"TL", "TR", "BR", "BL"};
    for (int k = 0; k < 4; ++k)
      std::printf("  %s (%.1f, %.1f) at %ld,%ld", kCorners[k], quad.corners[k][0], quad.corners[k][1],
                  std::lround(quad.screen[k][0]), std::lround(quad.screen[k][1]));
    std::printf("\n");
    return;
  }
  std::printf("  page %ld has no marked quad\n", page);
}

}  // namespace

int RunView(const Options& options) {
  std::string input, output, steps, tool;
  long page = 1, zoom = 100, rotation = 0, dpi = 96;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--page" && hasValue) {
      if (!ParseInt(args[++i], 1, 1 << 30, page)) return Fail("--page wants a page number from 1");
    } else if (a == "--zoom" && hasValue) {
      if (!ParseInt(args[++i], 10, 800, zoom)) return Fail("--zoom wants a percentage from 10 to 800");
    } else if (a == "--rotate" && hasValue) {
      if (!ParseInt(args[++i], 0, 270, rotation) || rotation % 90) return Fail("--rotate wants 0, 90, 180 or 270");
    } else if (a == "--dpi" && hasValue) {
      if (!ParseInt(args[++i], 48, 600, dpi)) return Fail("--dpi wants 48 to 600");
    } else if (a == "--tool" && hasValue) {
      tool = args[++i];
      if (tool != "page-edges") return Fail("--tool knows only page-edges");
    } else if (a == "--steps" && hasValue) {
      steps = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Fail("unexpected argument ", a);
    }
  }
  if (input.empty() || output.empty())
    return Fail("usage: view IN.pdf [--page N] [--tool page-edges] [--steps \"...\"] -o OUT.png");
  if (std::string error = OutputOverInput(output, input); !error.empty()) return Fail(error.c_str());
  std::vector<vl::editor::ViewStep> parsed;
  if (std::string error; !vl::editor::ParseViewSteps(steps, parsed, error)) return Fail(error.c_str());

  StartedPlugin run(options);
  if (!run.error.empty()) return Fail("", run.error);
  vl::editor::Host& host = *run.host;
  int rc = 0;
  {
    vl::ComPtr<IPdfDocument> doc;
    vl::ComPtr<IPageList> pages;
    LONG count = 0;
    HRESULT hr = S_OK;
    if (std::string error = OpenInputPdf(input, options.password, doc); !error.empty())
      rc = Fail("", error);
    else if (FAILED(hr = doc->GetPages(pages.put())) || FAILED(hr = pages->GetCount(&count)))
      rc = Fail("cannot read the pages of ", input + " (" + Hex(hr) + ")");
    else if (page > count)
      rc = Fail("the document has fewer pages than ", std::to_string(page));
    vl::ComPtr<IDocumentView> view;
    if (rc == 0) {
      view = host.OpenView(doc.get());
      vl::editor::ViewLayout layout;
      layout.zoom = zoom, layout.rotation = rotation, layout.dpi = dpi;
      // The window fits the shown page, with the margin around it.
      vl::ComPtr<IPdfPage> shown;
      double box[4] = {0, 0, 612, 792};
      LONG own = 0;
      if (SUCCEEDED(pages->GetPage(page - 1, shown.put()))) shown->GetBox(kBoxCrop, box), shown->GetRotation(&own);
      const double scale = zoom / 100.0 * dpi / 72.0;
      double w = (box[2] - box[0]) * scale, h = (box[3] - box[1]) * scale;
      if ((own + rotation) % 180) std::swap(w, h);
      layout.width = static_cast<LONG>(std::ceil(w)) + 2 * layout.margin;
      layout.height = static_cast<LONG>(std::ceil(h)) + 2 * layout.margin;
      vl::editor::SetViewLayout(view.get(), layout);
      vl::editor::ScrollToPage(view.get(), page - 1);
    }
    if (rc == 0 && tool == "page-edges") {
      hr = DetectPage(host, view.get(), page, count);
      if (FAILED(hr)) {
        rc = Fail("the detection failed: ", Hex(hr));
      } else if (hr != S_OK) {
        rc = Fail("the detection did not run: ", Hex(hr));
      } else {
        std::printf("%s: detected\n", input.c_str());
        PrintQuads(view.get(), page);
      }
    }
    if (rc == 0 && !parsed.empty()) {
      if (HRESULT ran = vl::editor::RunViewSteps(host, view.get(), parsed); FAILED(ran))
        rc = Fail("a step failed: ", Hex(ran));
      else if (tool == "page-edges") {
        std::printf("after the steps\n");
        PrintQuads(view.get(), page);
      }
    }
    if (rc == 0) {
      for (const vl::editor::InfoBarState& bar : vl::editor::GetInfoBar(view.get()).bars)
        if (bar.shown) std::printf("  information bar %s: %s\n", vl::editor::ToUtf8(bar.id).c_str(),
                                   vl::editor::ToUtf8(bar.text).c_str());
      vl::editor::ViewPicture picture;
      if (HRESULT painted = vl::editor::PaintView(view.get(), picture); FAILED(painted))
        rc = Fail("the view could not be painted: ", Hex(painted));
      else if (HRESULT saved = vl::editor::SaveViewPicture(picture, output); FAILED(saved))
        rc = Fail("cannot write ", output + " (" + Hex(saved) + ")");
      else
        std::printf("wrote %s (%dx%d)\n", output.c_str(), picture.width, picture.height);
    }
    if (view) view->SetActiveTool(nullptr);
    if (doc) doc->Close(0);
  }
  return rc;
}

}  // namespace vellora
