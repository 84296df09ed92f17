// The run's document over the editor's IPdfDocument: pages, content and fonts of the document,
// paper sizes and progress of the editor. And the naming of a finished document.
#pragma once

#include "com/comptr.h"
#include "gridpress/operation_run.h"

#include <memory>
#include <string_view>

struct IHostApplication;
struct IPdfDocument;
struct IPdfPage;
struct ITextOptionsSource;
struct IUtilityServices;

namespace gridpress {

class EditorTableDocument final : public RunDocument {
 public:
  EditorTableDocument(IHostApplication* application, IUtilityServices* utilities, ITextOptionsSource* options,
                      vl::ComPtr<IPdfDocument> document);

  HRESULT GetPaperSize(uint32_t paperIndex, double* width, double* height) override;
  HRESULT StartOnFirstPage(const ContentBox& box) override;
  HRESULT AppendPage(const ContentBox& box) override;
  HRESULT AddContent(IPageContent* content) override;
  HRESULT NewContentWriter(IContentWriter** writer) override;
  HRESULT CreateFont(LPCWSTR name, IPdfFont** font) override;
  HRESULT CreateFontEx(LPCWSTR name, LONG reserved, LONG weight, IPdfFont** font) override;
  HRESULT GetDefaultProgress(IProgress** progress) override;
  HRESULT NewTextOptions(ITextOptions** options) override;
  HRESULT InsertFirstPage(double width, double height) override;
  void SetDocumentInfo(std::u16string_view extension, std::u16string_view name, std::u16string_view path) override;
  IUnknown* Object() override;

 private:
  vl::ComPtr<IHostApplication> application_;
  vl::ComPtr<IUtilityServices> utilities_;
  vl::ComPtr<ITextOptionsSource> options_;
  vl::ComPtr<IPdfDocument> document_;
  vl::ComPtr<IPdfPage> page_;  // the page content goes to
};

// A new document of the editor as the run's document.
HRESULT NewEditorTableDocument(IHostApplication* application, IUtilityServices* utilities,
                               ITextOptionsSource* options, std::unique_ptr<RunDocument>& document);

// Names the document after its source: display and source names, title name + "." + extension,
// and the producer text in front of what the producer (or else the creator) entry said.
// Failures of the editor calls are not examined.
void SetDocumentInfo(IPdfDocument* document, std::u16string_view extension, std::u16string_view name,
                     std::u16string_view path);

}  // namespace gridpress
