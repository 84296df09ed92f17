// vellora apply-edges: the sheet edges found as detect-edges finds them, then FieldScout's
// apply-edges command on them: each marked page becomes an upright page cropped to its sheet.
// Prints per page what was done, as the document shows it, and saves the document.
#include "verbs.h"
#include "console.h"
#include "marked_quads.h"
#include "started_plugin.h"

#include "editor/host/documents/documents.h"
#include "editor/host/views/pages_view.h"
#include "win32/string.h"

#include <cmath>
#include <cstdio>

namespace vellora {
namespace {

// One run goes from arguments to a saved file: detection leaves marked quads in the view, each
// marked page's crop box is recorded, the information bar's button is pressed, and the boxes read
// afterwards are compared with the recorded ones to tell what happened to each page. The stages
// share rc, which stays 0 until something fails; later stages check it, while the closing steps at
// the end run either way. Fail prints the message and returns 2, so a caller can report and set
// the exit code in one expression.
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
    // An option given last has no value and matches no branch, since the input branch refuses a
    // leading dash, so it ends as an unexpected argument. A second input name is refused the same
    // way.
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

  StartedPlugin run(options);
  if (!run.error.empty()) return Fail("", run.error);
  vl::editor::Host& host = *run.host;
  int rc = 0;
  {
    // This block ends before run does, so the document, view and page list are released while the
    // host still exists.
    vl::ComPtr<IPdfDocument> doc;
    LONG count = 0;
    if (std::string error = OpenInputPages(input, options.password, pages, doc, count); !error.empty())
      rc = Fail("", error);
    vl::ComPtr<IDocumentView> view;
    if (rc == 0) view = host.OpenView(doc.get());

    // The sheets, as the detect-scanned-pages command finds them.
    ProgressPrinter progress;
    if (rc == 0) {
      progress.Attach(host);
      const std::string error = DetectSheets(host, run.loaded.plugin.get(), view.get(), count, pages);
      progress.Finish();
      if (!error.empty()) rc = Fail(error.c_str());
    }

    // The marked sheets applied, as the information bar's apply button does it.
    vl::ComPtr<IPageList> pageList;
    HRESULT hr = S_OK;
    if (rc == 0 && FAILED(hr = doc->GetPages(pageList.put())))
      rc = Fail("cannot read the pages of ", input + " (" + Hex(hr) + ")");
    if (rc == 0) {
      // State taken before the button is pressed; afterwards the old crop box could no longer be
      // read from the page.
      struct Marked {
        LONG page;
        bool wholeBox;
        double box[4];
      };
      std::vector<Marked> marked;
      // Only the pages examined can carry a mark: a long document's other pages are not painted.
      const auto examined = ParsePages(pages, count);
      for (const MarkedQuad& quad : MarkedQuads(view.get(), true, examined ? &*examined : nullptr)) {
        Marked m{quad.page, IsPageBox(view.get(), quad), {0, 0, 0, 0}};
        vl::ComPtr<IPdfPage> page;
        if (SUCCEEDED(pageList->GetPage(quad.page, page.put()))) page->GetBox(kBoxCrop, m.box);
        marked.push_back(m);
      }
      // With nothing marked, hr keeps the success of GetPages, so the run goes on to save the
      // document.
      if (!marked.empty()) hr = vl::editor::PressInfoBarButton(view.get(), u"cmd.apply.marked.edges");
      progress.Detach();
      std::printf("%s:\n", input.c_str());
      // The pages are reported even when the button press failed; that failure sets rc only after
      // the loop.
      for (const Marked& m : marked) {
        vl::ComPtr<IPdfPage> page;
        double box[4] = {0, 0, 0, 0};
        if (SUCCEEDED(pageList->GetPage(m.page, page.put()))) page->GetBox(kBoxCrop, box);
        const bool cropped = box[0] != m.box[0] || box[1] != m.box[1] || box[2] != m.box[2] || box[3] != m.box[3];
        if (m.wholeBox) {
          std::printf("  page %ld  unchanged (its sheet is the page box)\n", static_cast<long>(m.page + 1));
          continue;
        }
        // The rectified picture is the page's first object, its text carried on above it.
        vl::ComPtr<IPdfPageContent> content = page ? page.query<IPdfPageContent>() : nullptr;
        vl::ComPtr<ICoreDocument> root;
        vl::ComPtr<ICoreCollection> objects;
        LONG n = 0, width = 0, height = 0, texts = 0;
        if (content && SUCCEEDED(content->GetContentRoot(2, root.put())) && root &&
            SUCCEEDED(root->GetObjects(objects.put())) && objects)
          objects->GetCount(&n);
        // When the content or its objects cannot be read, n stays 0, so width stays 0 too and the
        // page is reported as FAILED. The same happens when the first object is not an image.
        for (LONG k = 0; k < n; ++k) {
          vl::ComPtr<IPageContentObject> object;
          LONG kind = -1;
          if (FAILED(objects->GetItem(k, object.put())) || FAILED(object->GetKind(&kind))) continue;
          if (k == 0 && kind == kContentImage) object->GetImageSize(&width, &height);
          texts += kind == kContentText;
        }
        if (!cropped || width <= 0 || box[2] <= box[0]) {
          std::printf("  page %ld  FAILED (left as it was)\n", static_cast<long>(m.page + 1));
          continue;
        }
        // Pixels per inch across the crop box, at 72 points an inch: 1700 px over 612 points gives
        // 1700 * 72 / 612 = 200. The check above keeps the divisor positive.
        const long dpi = std::lround(width * 72.0 / (box[2] - box[0]));
        std::printf("  page %ld  rectified %ldx%ld px at %ld dpi, %ld text objects carried, crop box "
                    "(%.1f %.1f %.1f %.1f)\n",
                    static_cast<long>(m.page + 1), static_cast<long>(width), static_cast<long>(height), dpi,
                    static_cast<long>(texts), box[0], box[1], box[2], box[3]);
      }
      if (marked.empty()) std::printf("  no page marked\n");
      if (FAILED(hr)) rc = Fail("applying the edges failed: ", Hex(hr));
    }
    // A page line saying FAILED leaves rc at 0, so the file is still saved; a failed button press
    // is not followed by a save.
    if (rc == 0) {
      if (HRESULT saved = doc->SaveAs(vl::editor::ToUtf16(output).c_str()); FAILED(saved))
        rc = Fail("cannot save ", output + " (" + Hex(saved) + ")");
      else
        std::printf("saved %s\n", output.c_str());
    }
    // Reached after failures too, hence the null checks. The tool is detached while the view is
    // still held, and the view is let go before its document is closed.
    if (view) view->SetActiveTool(nullptr);
    view = nullptr;
    if (doc) doc->Close(0);
  }
  return rc;
}

}  // namespace vellora
