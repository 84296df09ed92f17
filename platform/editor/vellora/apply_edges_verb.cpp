// vellora apply-edges: the sheet edges found as detect-edges finds them, then FieldScout's
// apply-edges operation on them: each marked page becomes an upright page cropped to its sheet.
// Prints per page what was done and saves the document.
#include "verbs.h"
#include "in_process_plugin.h"
#include "console.h"

#include "core/plugin.h"
#include "edges/apply_edges_operation.h"
#include "edges/detect_scanned_pages_operation.h"
#include "edges/page_quad_store.h"
#include "editor/host/documents/documents.h"
#include "win32/string.h"

#include <cstdio>

namespace vellora {
namespace {

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora apply-edges: %s%s\n", message, detail.c_str());
  return 2;
}

}  // namespace

int RunApplyEdges(const Options& options) {
  std::string input, output, pages;
  const auto& args = options.arguments;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--pages" && i + 1 < args.size()) {
      pages = args[++i];
    } else if (a == "-o" && i + 1 < args.size()) {
      output = args[++i];
    } else if (input.empty() && !a.empty() && a[0] != '-') {
      input = a;
    } else {
      return Fail("unexpected argument ", a);
    }
  }
  if (input.empty() || output.empty()) return Fail("usage: apply-edges IN.pdf -o OUT.pdf [--pages RANGE]");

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
    vl::ComPtr<IDocumentView> view;
    if (rc == 0) view = host.OpenView(doc.get());

    // The sheets, as the detect-scanned-pages command finds them.
    auto detect = vl::MakeCom<fieldscout::DetectScannedPagesOperation>(plugin.get(), host.application());
    vl::ComPtr<IValueTree> params;
    vl::ComPtr<IValueNode> root, detectOptions;
    if (rc == 0 && (FAILED(detect->GetParams(params.put())) || FAILED(params->GetRoot(root.put())) ||
                    FAILED(root->GetOrAddChild(u"Options", detectOptions.put()))))
      rc = Fail("the detection has no parameters");
    if (rc == 0) {
      vl::ComPtr<IValueNode> inputNode, stored;
      root->GetOrAddChild(u"Input", inputNode.put());
      inputNode->SetObject(doc.get());
      if (IValueNode* settings = plugin->settingsRoot()) {
        VARIANT path;
        VariantInit(&path);
        path.vt = VT_LPWSTR;
        path.pwszVal = const_cast<LPWSTR>(u"OParamsDict.DetectEdges");
        settings->GetByPath(path, stored.put());
        if (stored) detectOptions->CopyFrom(stored.get());
      }
      if (count > 1) {
        std::vector<vl::editor::UiStep> steps;
        if (!pages.empty())
          steps.push_back(vl::editor::UiStep::SetText(u"PageRangeCtl.Custom", vl::editor::ToUtf16(pages)));
        host.ScriptDialog(u"detectedges.dlg", steps);
        vl::ComPtr<IWindow> owner;
        host.application()->GetMainWindow(owner.put());
        if (HRESULT shown = detect->ShowSettings(owner.get(), 0); shown != S_OK)
          rc = Fail("the options dialog was not confirmed: ", Hex(shown));
      }
    }
    ProgressPrinter progress;
    if (rc == 0) {
      progress.Attach(host);
      hr = host.application()->ExecuteOperation(detect.get(), 0);
      progress.Finish();
      if (FAILED(hr)) rc = Fail("the detection failed: ", Hex(hr));
    }
    detect = nullptr;

    // The marked sheets applied, as the apply-edges command does it.
    auto apply = vl::MakeCom<fieldscout::ApplyEdgesOperation>(plugin.get(), host.application());
    if (rc == 0) {
      vl::ComPtr<IValueTree> applyParams;
      vl::ComPtr<IValueNode> applyRoot, applyInput;
      if (FAILED(apply->GetParams(applyParams.put())) || FAILED(applyParams->GetRoot(applyRoot.put())) ||
          FAILED(applyRoot->GetOrAddChild(u"Input", applyInput.put()))) {
        rc = Fail("the apply-edges operation has no parameters");
      } else {
        applyInput->SetObject(doc.get());
        hr = host.application()->ExecuteOperation(apply.get(), 0);
        progress.Detach();
        std::printf("%s:\n", input.c_str());
        for (const fieldscout::AppliedPage& page : apply->pages()) {
          if (page.result == S_OK) {
            const double* c = page.cropBox;
            std::printf("  page %ld  rectified %ldx%ld px at %ld dpi, %ld text objects carried, crop box "
                        "(%.1f %.1f %.1f %.1f)\n",
                        static_cast<long>(page.index + 1), static_cast<long>(page.width),
                        static_cast<long>(page.height), static_cast<long>(page.dpi),
                        static_cast<long>(page.textObjects), c[0], c[1], c[2], c[3]);
          } else if (page.result == S_FALSE) {
            std::printf("  page %ld  unchanged (its sheet is the page box)\n", static_cast<long>(page.index + 1));
          } else {
            std::printf("  page %ld  FAILED at %s (%s)\n", static_cast<long>(page.index + 1), page.step.c_str(),
                        Hex(page.result).c_str());
          }
        }
        if (apply->pages().empty()) std::printf("  no page marked\n");
        if (FAILED(hr)) rc = Fail("applying the edges failed: ", Hex(hr));
      }
    }
    apply = nullptr;
    if (rc == 0) {
      if (HRESULT saved = doc->SaveAs(vl::editor::ToUtf16(output).c_str()); FAILED(saved))
        rc = Fail("cannot save ", output + " (" + Hex(saved) + ")");
      else
        std::printf("saved %s\n", output.c_str());
    }
    view = nullptr;
    if (doc) doc->Close(0);
  }
  return rc;
}

}  // namespace vellora
