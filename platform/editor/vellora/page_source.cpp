#include "page_source.h"

#include "console.h"

#include "editor/host/documents/documents.h"
#include "verbs.h"

namespace vellora {
namespace {

template <class I>
vl::ComPtr<I> ExtensionOf(vl::editor::Host& host, const char16_t* name) {
  vl::Bstr bstr(name);
  vl::ComPtr<IUnknown> object;
  if (FAILED(host.application()->GetExtension(bstr.get(), object.put())) || !object) return {};
  return object.query<I>();
}

}  // namespace

std::string OpenPdfPage(const std::string& input, const std::string& password, int page,
                        vl::ComPtr<IPdfDocument>& doc, vl::ComPtr<IPdfPage>& pdfPage) {
  if (std::string error = OpenInputPdf(input, password, doc); !error.empty()) return error;
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  if (FAILED(doc->GetPages(pages.put())) || FAILED(pages->GetCount(&count)) || page > count ||
      FAILED(pages->GetPage(page - 1, pdfPage.put())))
    return "no such page in " + input + " (" + std::to_string(count) + " pages)";
  return {};
}

void FillRenderContext(vl::editor::Host& host, fieldscout::PageRenderContext& context) {
  context.application = vl::ComPtr<IHostApplication>(host.application());
  context.pdfCore = ExtensionOf<IPdfCoreServices>(host, u"WIM");
  context.utilities = ExtensionOf<IUtilityServices>(host, u"TEV");
  context.imaging = ExtensionOf<IImagingServices>(host, u"NOB");
}

}  // namespace vellora
