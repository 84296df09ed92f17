// vellora detect-edges: FieldScout's detect-scanned-pages operation on a document, run by the
// editor as the plug-in's command hands it over (the stored options, the options dialog confirmed
// with the chosen pages), then each examined page's marked quad printed in page coordinates.
#include "verbs.h"
#include "in_process_plugin.h"
#include "console.h"

#include "core/plugin.h"
#include "edges/detect_scanned_pages_operation.h"
#include "edges/page_quad_store.h"
#include "editor/host/documents/documents.h"
#include "win32/string.h"

#include <cstdio>

namespace vellora {
namespace {

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora detect-edges: %s%s\n", message, detail.c_str());
  return 2;
}

}  // namespace

int RunDetectEdges(const Options& options) {
  std::string input, pages;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--pages" && i + 1 < args.size()) {
      pages = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Fail("unexpected argument ", a);
    }
  }
  if (input.empty()) return Fail("usage: detect-edges IN.pdf [--pages RANGE]");

  InProcessPlugin run(options);
  if (!run.error.empty()) return Fail("", run.error);
  vl::editor::Host& host = *run.host;
  auto& plugin = run.plugin;
  int rc = 0;
  {
    vl::ComPtr<IPdfDocument> doc;
    vl::ComPtr<IPageList> pageList;
    LONG count = 0;
    HRESULT hr = S_OK;
    if (std::string error = OpenInputPdf(input, options.password, doc); !error.empty())
      rc = Fail("", error);
    else if (FAILED(hr = doc->GetPages(pageList.put())) || FAILED(hr = pageList->GetCount(&count)))
      rc = Fail("cannot read the pages of ", input + " (" + Hex(hr) + ")");
    else if (std::string missing = MissingPage(pages, count); !missing.empty())
      rc = Fail("", missing);
    auto op = vl::MakeCom<fieldscout::DetectScannedPagesOperation>(plugin.get(), host.application());
    vl::ComPtr<IValueTree> params;
    vl::ComPtr<IValueNode> root, options;
    if (rc == 0 && (FAILED(op->GetParams(params.put())) || FAILED(params->GetRoot(root.put())) ||
                    FAILED(root->GetOrAddChild(u"Options", options.put()))))
      rc = Fail("the operation has no parameters");
    if (rc == 0) {
      vl::ComPtr<IDocumentView> view = host.OpenView(doc.get());
      vl::ComPtr<IValueNode> input, stored;
      root->GetOrAddChild(u"Input", input.put());
      input->SetObject(doc.get());
      if (IValueNode* settings = plugin->settingsRoot()) {
        VARIANT path;
        VariantInit(&path);
        path.vt = VT_LPWSTR;
        path.pwszVal = const_cast<LPWSTR>(u"OParamsDict.DetectEdges");
        settings->GetByPath(path, stored.put());
        if (stored) options->CopyFrom(stored.get());
      }
      // The command shows the options dialog for a document of more than one page.
      if (count > 1) {
        std::vector<vl::editor::UiStep> steps;
        if (!pages.empty()) steps.push_back(vl::editor::UiStep::SetText(u"PageRangeCtl.Custom", vl::editor::ToUtf16(pages)));
        host.ScriptDialog(u"detectedges.dlg", steps);
        vl::ComPtr<IWindow> owner;
        host.application()->GetMainWindow(owner.put());
        if (HRESULT shown = op->ShowSettings(owner.get(), 0); shown != S_OK)
          rc = Fail("the options dialog was not confirmed: ", Hex(shown) + (pages.empty() ? "" : " (--pages " + pages + ")"));
      }
    }
    if (rc == 0) {
      ProgressPrinter progress;
      progress.Attach(host);
      hr = host.application()->ExecuteOperation(op.get(), 0);
      progress.Detach();
      if (FAILED(hr)) {
        rc = Fail("the detection failed: ", Hex(hr));
      } else {
        vl::ComPtr<fieldscout::PageQuadStore> store;
        fieldscout::GetDocumentQuadStore(doc.get(), store);
        std::printf("%s: %s\n", input.c_str(), hr == S_OK ? "sheet edges found" : "no sheet edge found");
        for (LONG i = 0; store && i < count; ++i) {
          vl::ComPtr<IPdfPage> page;
          pageList->GetPage(i, page.put());
          const fieldscout::PageQuadEntry* entry = store->FindPageQuad(page.get());
          if (!entry) continue;
          double box[4] = {0, 0, 0, 0};
          page->GetBox(kBoxCrop, box);
          const auto& q = entry->quad;
          const bool wholeBox = q[0].x == static_cast<float>(box[0]) && q[0].y == static_cast<float>(box[3]) &&
                                q[2].x == static_cast<float>(box[2]) && q[2].y == static_cast<float>(box[1]);
          std::printf("  page %ld  TL (%.1f, %.1f)  TR (%.1f, %.1f)  BR (%.1f, %.1f)  BL (%.1f, %.1f)%s\n",
                      static_cast<long>(i + 1), q[0].x, q[0].y, q[1].x, q[1].y, q[2].x, q[2].y, q[3].x, q[3].y,
                      wholeBox ? "  (page box)" : "");
        }
      }
    }
    op = nullptr;
    if (doc) doc->Close(0);
  }
  return rc;
}

}  // namespace vellora
