// vellora detect-edges: FieldScout's detect-scanned-pages command on a document (its options
// dialog confirmed with the chosen pages), then each examined page's marked quad, as the page-edges
// tool shows it, printed in page coordinates.
#include "verbs.h"
#include "console.h"
#include "marked_quads.h"
#include "started_plugin.h"

#include "editor/host/documents/documents.h"
#include "win32/string.h"

#include <algorithm>
#include <cstdio>

namespace vellora {
namespace {

int Fail(const char* message, const std::string& detail = {}) {
  std::fprintf(stderr, "vellora detect-edges: %s%s\n", message, detail.c_str());
  return 2;
}

}  // namespace

namespace {

// The plug-in's stored options of the detection, as the editor keeps them.
vl::ComPtr<IValueNode> StoredDetectOptions(vl::editor::Host& host, IEditorPlugin* plugin) {
  vl::ComPtr<IValueNode> settings, stored;
  if (FAILED(host.application()->GetPluginSettings(plugin, -1, settings.put())) || !settings) return {};
  VARIANT path;
  VariantInit(&path);
  path.vt = VT_LPWSTR;
  path.pwszVal = const_cast<LPWSTR>(u"OParamsDict.DetectEdges");
  settings->GetByPath(path, stored.put());
  return stored;
}

vl::ComPtr<IValueNode> CopyOf(vl::editor::Host& host, IValueNode* node) {
  vl::Bstr name(u"TEV");
  vl::ComPtr<IUnknown> object;
  vl::ComPtr<IValueTree> tree;
  vl::ComPtr<IValueNode> copy;
  if (!node || FAILED(host.application()->GetExtension(name.get(), object.put())) || !object) return {};
  auto utilities = object.query<IUtilityServices>();
  if (!utilities || FAILED(utilities->NewValueTree(tree.put())) || !tree || FAILED(tree->GetRoot(copy.put())) ||
      !copy || FAILED(copy->CopyFrom(node)))
    return {};
  return copy;
}

}  // namespace

std::string DetectSheets(vl::editor::Host& host, IEditorPlugin* plugin, IDocumentView* view, LONG count,
                         const std::string& pages) {
  // The command shows the options dialog for a document of more than one page.
  if (count > 1) {
    std::vector<vl::editor::UiStep> steps;
    if (!pages.empty()) steps.push_back(vl::editor::UiStep::SetText(u"PageRangeCtl.Custom", vl::editor::ToUtf16(pages)));
    host.ScriptDialog(u"detectedges.dlg", steps);
  }
  // The command keeps the dialog's choices as the stored options; a run of the verb leaves them.
  const vl::ComPtr<IValueNode> kept = CopyOf(host, StoredDetectOptions(host, plugin).get());
  const HRESULT hr = host.ExecuteCommand(u"cmd.document.detectScannedPages", view);
  if (vl::ComPtr<IValueNode> stored = StoredDetectOptions(host, plugin); stored && kept) stored->CopyFrom(kept.get());
  const auto log = host.uiScriptLog();
  if (std::any_of(log.begin(), log.end(), [](const std::string& line) { return line.find("not confirmed") != std::string::npos; })) {
    // The dialog refuses a typed range that names none of the document's pages.
    if (pages.empty()) return "the options dialog was not confirmed";
    return "the page range \"" + pages + "\" selects no page of the document (it has " + std::to_string(count) +
           (count == 1 ? " page" : " pages") + "): nothing was run";
  }
  if (FAILED(hr)) return "the detection failed: " + Hex(hr);
  return {};
}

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

  StartedPlugin run(options);
  if (!run.error.empty()) return Fail("", run.error);
  vl::editor::Host& host = *run.host;
  int rc = 0;
  {
    vl::ComPtr<IPdfDocument> doc;
    LONG count = 0;
    if (std::string error = OpenInputPages(input, options.password, pages, doc, count); !error.empty())
      rc = Fail("", error);
    vl::ComPtr<IDocumentView> view;
    if (rc == 0) {
      view = host.OpenView(doc.get());
      ProgressPrinter progress;
      progress.Attach(host);
      const std::string error = DetectSheets(host, run.loaded.plugin.get(), view.get(), count, pages);
      progress.Detach();
      if (!error.empty()) rc = Fail(error.c_str());
    }
    if (rc == 0) {
      // A quad that is the page's box marks a page on which no sheet was found.
      // Only the pages examined can carry a mark: a long document's other pages are not painted.
      const auto examined = ParsePages(pages, count);
      const std::vector<MarkedQuad> quads = MarkedQuads(view.get(), true, examined ? &*examined : nullptr);
      std::vector<bool> wholeBox;
      for (const MarkedQuad& quad : quads) wholeBox.push_back(IsPageBox(view.get(), quad));
      const bool found = std::find(wholeBox.begin(), wholeBox.end(), false) != wholeBox.end();
      std::printf("%s: %s\n", input.c_str(), found ? "sheet edges found" : "no sheet edge found");
      for (size_t i = 0; i < quads.size(); ++i) {
        const auto& q = quads[i].corners;
        std::printf("  page %ld  TL (%.1f, %.1f)  TR (%.1f, %.1f)  BR (%.1f, %.1f)  BL (%.1f, %.1f)%s\n",
                    static_cast<long>(quads[i].page + 1), q[0][0], q[0][1], q[1][0], q[1][1], q[2][0], q[2][1],
                    q[3][0], q[3][1], wholeBox[i] ? "  (page box)" : "");
      }
    }
    if (view) view->SetActiveTool(nullptr);
    view = nullptr;
    if (doc) doc->Close(0);
  }
  return rc;
}

}  // namespace vellora
