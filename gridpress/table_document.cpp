// The run's document over the editor's PDF document.
#include "gridpress/table_document.h"

#include "com/bstr.h"
#include "editor/sdk/sdk.h"

#include <new>

namespace gridpress {
namespace {

// Carries out the renderer's page, content and font requests on one PDF document of the editor.
// StartOnFirstPage, AppendPage and InsertFirstPage each leave the page they made in page_, and
// AddContent puts content there, so one of them must succeed first. Paper sizes come from the
// utilities, the default progress from the application and text options from a source that may be
// absent. The free SetDocumentInfo writes the names and the producer text into the document.
constexpr LONG kEntryTitle = 0;
constexpr LONG kEntryCreator = 4;
constexpr LONG kEntryProducer = 5;
constexpr LONG kPlaceOnTop = 2;

// The page calls take a rectangle as four doubles in this order, the same one InsertFirstPage
// fills directly with 0, 0, width, height.
void Box(const ContentBox& box, double out[4]) {
  out[0] = box.left;
  out[1] = box.bottom;
  out[2] = box.right;
  out[3] = box.top;
}

}  // namespace

EditorTableDocument::EditorTableDocument(IHostApplication* application, IUtilityServices* utilities,
                                         ITextOptionsSource* options, vl::ComPtr<IPdfDocument> document)
    : application_(application), utilities_(utilities), options_(options), document_(std::move(document)) {}

HRESULT EditorTableDocument::GetPaperSize(uint32_t paperIndex, double* width, double* height) {
  if (!utilities_) return E_POINTER;
  return utilities_->GetPaperSize(static_cast<LONG>(paperIndex), 0, width, height);
}

HRESULT EditorTableDocument::StartOnFirstPage(const ContentBox& box) {
  vl::ComPtr<IPageList> pages;
  HRESULT hr = document_->GetPages(pages.put());
  if (FAILED(hr)) return hr;
  if (!pages) return E_FAIL;
  LONG count = 0;
  hr = pages->GetCount(&count);
  if (FAILED(hr)) return hr;
  // Old pages go before the new one is inserted at index 0, so the range covers old pages only:
  // three pages give Include(0, 2). An empty document skips this step and therefore does not need
  // the utilities.
  if (count > 0) {
    vl::ComPtr<IIndexSet> set;
    hr = utilities_ ? utilities_->NewIndexSet(set.put()) : E_POINTER;
    if (SUCCEEDED(hr) && !set) hr = E_POINTER;
    if (SUCCEEDED(hr)) hr = set->Include(0, count - 1);
    if (SUCCEEDED(hr)) hr = pages->DeletePages(set.get());
    if (FAILED(hr)) return hr;
  }
  double b[4];
  Box(box, b);
  hr = pages->InsertPages(0, 1, b, 0, 0);
  if (FAILED(hr)) return hr;
  // Let go before GetPage, so that if it fails, later content is not sent to a page that was just
  // deleted.
  page_ = nullptr;
  return pages->GetPage(0, page_.put());
}

HRESULT EditorTableDocument::AppendPage(const ContentBox& box) {
  vl::ComPtr<IPageList> pages;
  HRESULT hr = document_->GetPages(pages.put());
  if (FAILED(hr)) return hr;
  if (!pages) return E_FAIL;
  double b[4];
  Box(box, b);
  vl::ComPtr<IPdfPage> page;
  // The new page arrives in a local: when the insert fails, page_ still holds the previous page.
  // Index -1 puts the page at the end.
  hr = pages->InsertPage(-1, b, page.put());
  if (FAILED(hr)) return hr;
  page_ = std::move(page);
  return S_OK;
}

HRESULT EditorTableDocument::AddContent(IPageContent* content) {
  if (!page_) return E_UNEXPECTED;
  return page_->AddContent(content, kPlaceOnTop);
}

HRESULT EditorTableDocument::NewContentWriter(IContentWriter** writer) { return document_->NewContentWriter(writer); }

HRESULT EditorTableDocument::CreateFont(LPCWSTR name, IPdfFont** font) { return document_->CreateFont(name, font); }

HRESULT EditorTableDocument::CreateFontEx(LPCWSTR name, LONG reserved, LONG weight, IPdfFont** font) {
  return document_->CreateFontEx(name, reserved, weight, font);
}

HRESULT EditorTableDocument::GetDefaultProgress(IProgress** progress) {
  if (!progress) return E_POINTER;
  *progress = nullptr;
  return application_ ? application_->GetDefaultProgress(progress) : S_OK;
}

HRESULT EditorTableDocument::NewTextOptions(ITextOptions** options) {
  if (!options) return E_POINTER;
  *options = nullptr;
  return options_ ? options_->NewTextOptions(options) : S_OK;
}

HRESULT EditorTableDocument::InsertFirstPage(double width, double height) {
  vl::ComPtr<IPageList> pages;
  HRESULT hr = document_->GetPages(pages.put());
  if (FAILED(hr)) return hr;
  if (!pages) return E_FAIL;
  const double box[4] = {0, 0, width, height};
  vl::ComPtr<IPdfPage> page;
  // Unlike StartOnFirstPage, this deletes nothing: pages already in the document stay, behind the
  // new one.
  hr = pages->InsertPage(0, box, page.put());
  if (FAILED(hr)) return hr;
  page_ = std::move(page);
  return S_OK;
}

void EditorTableDocument::SetDocumentInfo(std::u16string_view extension, std::u16string_view name,
                                          std::u16string_view path) {
  // The qualification is needed: inside the class the plain name finds this three-argument member,
  // which hides the free function.
  gridpress::SetDocumentInfo(document_.get(), extension, name, path);
}

IUnknown* EditorTableDocument::Object() { return document_.get(); }

HRESULT NewEditorTableDocument(IHostApplication* application, IUtilityServices* utilities,
                               ITextOptionsSource* options, std::unique_ptr<RunDocument>& document) {
  // Emptied first, so the caller holds no earlier document after any failure below.
  document.reset();
  if (!application) return E_POINTER;
  vl::ComPtr<IPdfDocument> pdf;
  HRESULT hr = application->NewDocument(0, pdf.put());
  if (FAILED(hr)) return hr;
  if (!pdf) return E_FAIL;
  // A failed allocation gives null here rather than an exception, and the return line turns that
  // into E_OUTOFMEMORY.
  document.reset(new (std::nothrow) EditorTableDocument(application, utilities, options, std::move(pdf)));
  return document ? S_OK : E_OUTOFMEMORY;
}

void SetDocumentInfo(IPdfDocument* document, std::u16string_view extension, std::u16string_view name,
                     std::u16string_view path) {
  if (!document) return;
  vl::ComPtr<IDocumentInfo> info;
  vl::ComPtr<IDocumentMetadata> metadata;
  document->GetDocumentInfo(info.put());
  document->GetMetadata(metadata.put());
  // Metadata and info entries are handled separately, so a document that offers only one of them
  // still gets that part.
  if (metadata) {
    vl::Bstr p(path), n(name);
    metadata->SetSourcePath(p.get());
    metadata->SetSourceName(n.get());
    metadata->SetDisplayName(n.get());
  }
  if (!info) return;
  std::u16string title(name);
  title += u'.';
  title += extension;
  info->SetEntry(kEntryTitle, title.c_str());
  vl::Bstr old;
  info->GetEntry(kEntryProducer, old.put());
  // The creator entry counts only when the producer entry is empty. With X found in either, the
  // result is kProducer followed by a comma, a space and X; with both empty it is kProducer alone.
  if (old.view().empty()) {
    // An empty view may still own an allocated string, so it is replaced before put() receives
    // another.
    old = vl::Bstr();
    info->GetEntry(kEntryCreator, old.put());
  }
  std::u16string producer(kProducer);
  if (!old.view().empty()) {
    producer += u", ";
    producer += old.view();
  }
  info->SetEntry(kEntryProducer, producer.c_str());
}

}  // namespace gridpress
