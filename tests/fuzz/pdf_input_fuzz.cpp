// A PDF file as the editor meets it: open, every page's text with its lines and characters, and
// the interactive form's fields with their widgets. A damaged file is refused or read in part,
// never a crash; what the readers report stays inside the ranges they give.
#include "fuzz_support.h"

#include "editor/host/documents/documents.h"
#include "editor/host/host.h"

namespace {

constexpr LONG kPageLimit = 4;  // pages beyond it add time, not new paths

void ReadPageText(IPdfPage* page) {
  vl::ComPtr<IPageText> text;
  if (FAILED(page->GetText(nullptr, 0, text.put())) || !text) return;
  LONG lines = 0, chars = 0;
  text->GetLineCount(&lines);
  text->GetCharCount(&chars);
  VL_FUZZ_CHECK(lines >= 0 && chars >= 0);
  for (LONG i = 0; i < lines; ++i) {
    PageTextLine line{};
    VL_FUZZ_CHECK(SUCCEEDED(text->GetLine(i, &line)));
    VL_FUZZ_CHECK(line.first >= 0 && line.count >= 0 && line.first + line.count <= chars);
    BSTR s = nullptr;
    VL_FUZZ_CHECK(SUCCEEDED(text->GetString(line.first, line.count, &s)));
    SysFreeString(s);
  }
  for (LONG i = 0; i < chars; ++i) {
    double box[4];
    PageTextCharInfo info{};
    PageTextQuad quad{};
    text->GetCharBox(i, box);
    text->GetCharInfo(i, &info);
    text->GetCharQuad(i, &quad);
  }
}

void ReadForm(IPdfDocument* document) {
  vl::ComPtr<IDocumentStatus> form;
  if (FAILED(document->GetStatus(form.put())) || !form) return;
  LONG count = 0;
  form->GetFieldCount(&count);
  for (LONG i = 0; i < count; ++i) {
    vl::ComPtr<IFormField> field;
    if (FAILED(form->GetField(i, field.put())) || !field) continue;
    BSTR name = nullptr;
    field->GetFullName(&name);
    SysFreeString(name);
    LONG kind = 0, widgets = 0;
    ULONG flags = 0;
    field->GetKind(&kind);
    field->GetFlags(&flags);
    field->GetWidgetCount(&widgets);
    for (LONG j = 0; j < widgets; ++j) {
      vl::ComPtr<IAnnotationList> widget;
      if (FAILED(field->GetWidget(j, widget.put())) || !widget) continue;
      LONG page = -1;
      double rect[4];
      widget->GetPageIndex(&page);
      widget->GetRect(rect);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::filesystem::path file = vl::fuzz::Scratch() / "input.pdf";
  vl::fuzz::WriteFile(file, data, size);
  vl::ComPtr<IPdfDocument> document;
  if (FAILED(vl::editor::OpenPdfDocument(file, document.put())) || !document) return 0;
  vl::ComPtr<IPageList> pages;
  LONG count = 0;
  if (SUCCEEDED(document->GetPages(pages.put())) && pages) pages->GetCount(&count);
  for (LONG i = 0; i < std::min(count, kPageLimit); ++i) {
    vl::ComPtr<IPdfPage> page;
    if (SUCCEEDED(pages->GetPage(i, page.put())) && page) ReadPageText(page.get());
  }
  ReadForm(document.get());
  return 0;
}
