// Timed run: one sample page at 300 dpi grey through FieldScout's RenderPageToBitmap, against
// the PDF engine's own command-line renderer on the same page. Prints both and their ratio.
//   render_bench [FILE.pdf] [RUNS]
#include "com/hresult_error.h"
#include "core/page_render.h"
#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Renders the first page of one PDF repeatedly in two ways, in process and by running mutool
// through the shell, and takes the mean time of each. ExtensionOf fetches from the host the
// services that RenderPageToBitmap gets through its context, and yields a null pointer where the
// host returns no object. Seconds measures both loops against a start time taken just before each.
template <class I>
vl::ComPtr<I> ExtensionOf(vl::editor::Host& host, const char16_t* name) {
  vl::Bstr bstr(name);
  vl::ComPtr<IUnknown> object;
  host.application()->GetExtension(bstr.get(), object.put());
  return object ? object.query<I>() : vl::ComPtr<I>();
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::string file = argc > 1 ? argv[1] : std::string(VL_SAMPLES_DIR) + "/pdf/pdflatex-image.pdf";
  int runs = argc > 2 ? std::atoi(argv[2]) : 10;
  vl::editor::Host host;
  vl::ComPtr<IPdfDocument> doc;
  if (FAILED(vl::editor::OpenPdfDocument(file, doc.put()))) {
    std::fprintf(stderr, "cannot open %s\n", file.c_str());
    return 1;
  }
  vl::ComPtr<IPageList> pages;
  vl::ComPtr<IPdfPage> page;
  doc->GetPages(pages.put());
  pages->GetPage(0, page.put());
  fieldscout::PageRenderContext context;
  context.pdfCore = ExtensionOf<IPdfCoreServices>(host, u"WIM");
  context.utilities = ExtensionOf<IUtilityServices>(host, u"TEV");
  context.imaging = ExtensionOf<IImagingServices>(host, u"NOB");

  // Opening the file and fetching the extensions stay outside the timed part. The context is
  // shared by the runs, while each run gets a request of its own.
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i) {
    fieldscout::PageRenderRequest request;
    request.target = 1;
    request.page = page.get();
    request.resolution = 300;
    if (fieldscout::RenderPageToBitmap(&context, &request) != S_OK) return 1;
  }
  double ours = Seconds(start) / runs;

  // mutool counts pages from 1, so its page 1 is the page that GetPage(0) returned above.
  std::string command = "mutool draw -q -r 300 -c gray -o /tmp/render_bench.pgm '" + file + "' 1";
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    if (std::system(command.c_str()) != 0) return 1;
  double tool = Seconds(start) / runs;
  // Times are held in seconds: 0.25 prints as 250.0 ms, and 0.25 against 0.5 gives the ratio 0.50.
  std::printf("RenderPageToBitmap %.1f ms, command-line renderer %.1f ms (includes process start and PGM "
              "writing), ratio %.2f\n",
              ours * 1000, tool * 1000, ours / tool);
  return 0;
}
